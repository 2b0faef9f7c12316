/*
 * The image display's bitmap: a copy of the shown image and the zoomed, clipped bits that the
 * display paints. Plain logic without any window: the display wraps DisplayBits() in an image of
 * its toolkit without copying. Display rows run from the top of the image to its bottom.
 *
 * 8-bit mosaics can be reconstructed to colour by the bitmap itself (Bayer decode modes 1-4,
 * the 2 x 2 pattern read even row first, each from the even column: 1 green-blue / red-green,
 * 2 blue-green / green-red, 3 red-green / green-blue, 4 green-red / blue-green).
 *
 * Every buffer sized from image data (the copy, the display bits, the working image) is
 * computed in 64 bits and refused above kMaxBufferBytes.
 *
 * Display bits of a few MiB and more (a zoomed or fitted frame) are sampled on Corra's row pool,
 * each a band of rows; the calls themselves are not thread-safe and are made under the owner's lock.
 */
#ifndef VEXAL_CBMPZOOM_H
#define VEXAL_CBMPZOOM_H

#include <corra/types.h>
#include <cstdint>
#include <vector>
#include <vexal/VexalExport.h>

class VEXAL_API CBmpZoom {
public:
    static constexpr std::uint64_t kMaxBufferBytes = 256ull << 20;
    static constexpr int kMinZoomPercent = 1;
    static constexpr int kMaxZoomPercent = 10000;

    /* Rectangle in zoomed pixels, right and bottom exclusive. */
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    /* The 40-byte header of a device-independent bitmap and its 256-grey palette. The height is
     * negative: the display bits are stored top row first. */
    struct BitmapInfo {
        k32u size = 40;
        k32s width = 0;
        k32s height = 0;
        k16u planes = 1;
        k16u bitCount = 0;
        k32u compression = 0;
        k32u sizeImage = 0;
        k32s xPelsPerMeter = 0;
        k32s yPelsPerMeter = 0;
        k32u clrUsed = 0;
        k32u clrImportant = 0;
        k32u palette[256] = {}; // entry i: blue i, green i, red i, 0
    };

    CBmpZoom();
    virtual ~CBmpZoom();
    CBmpZoom(const CBmpZoom&) = delete;
    CBmpZoom& operator=(const CBmpZoom&) = delete;

    /** Copies an image (negative height: rows top-down); 0 for sizes or depths it cannot take. */
    int SetBitmap(const void* bits, int width, int height, int bitsPerPixel, int stride);
    /** As SetBitmap, but takes `bits` over instead of copying them and hands back the buffer it
     * held (for the caller to fill with the next image). 0, and nothing exchanged, for sizes or
     * depths SetBitmap refuses or a buffer smaller than the image. */
    int SwapBitmap(std::vector<std::uint8_t>& bits, int width, int height, int bitsPerPixel, int stride);
    /** Percent mode; ignored outside 1..10000 % or when already there. */
    void SetZoom(int percent);
    /** Fit mode with the given zoomed size; ignored when negative or unchanged. */
    void SetFitSize(int width, int height);
    /** Clips the display bits to `viewport` (zoomed pixels); 1. */
    int SetViewport(const Rect& viewport);
    void SetBayerDecodeMode(unsigned mode);
    unsigned GetBayerDecodeMode() const { return bayerMode_; }

    int GetSrcWidth() const { return srcWidth_; }
    int GetSrcHeight() const { return srcHeight_; }
    int GetZoomedWidth() const { return zoomedWidth_; }
    int GetZoomedHeight() const { return zoomedHeight_; }
    /** View pixels per source pixel along x (zoomed / source, at least 1). */
    int GetPixelViewWidth() const;
    int GetPixelViewHeight() const;
    int GetZoomPercent() const { return zoomPercent_; }
    bool IsPercentMode() const { return percentMode_; }
    Rect GetViewport() const { return viewport_; }

    int GetDisplayBitsPerPixel() const { return displayBits_; }
    bool HasDisplayBits() const { return shown_ != nullptr; }
    int GetDisplayWidth() const { return displayWidth_; }
    int GetDisplayHeight() const { return displayHeight_; }
    int GetDisplayStride() const { return displayStride_; }
    /** The display bits, GetDisplayStride() bytes a row. An unzoomed top-down source that needs no
     * conversion is not copied: its bits are then the viewport's part of the source, with the
     * source's stride, valid until the next change of the bitmap. */
    const std::uint8_t* GetDisplayBits() const { return shown_; }
    const BitmapInfo& GetBitmapInfo() const { return info_; }

    /** Whether a source image is held. */
    bool HasSource() const { return !source_.empty(); }
    int GetSrcBitsPerPixel() const { return srcBits_; }

    /** The source pixel at (x, y) as red | green << 8 | blue << 16; 0 without a source or outside. */
    int GetSrcPixel(int x, int y, k32u* value) const;
    /** Writes the source as a bitmap file (8- and 32-bit sources only); kOK or the first failure. */
    kStatus SaveImage(const char* path) const;

private:
    bool SourceBytes(int width, int height, int bitsPerPixel, int stride, std::int64_t* useStride,
        std::uint64_t* bytes) const;
    void Adopted(int width, int height, int bitsPerPixel, std::int64_t stride);
    void Update();
    void FillWorking();
    k32u SourcePixelRgb(int x, int y) const;
    k32u BayerPixel(int x, int y) const;
    const std::uint8_t* SourceRow(int y) const;

    // Source
    std::vector<std::uint8_t> source_;
    int srcBits_ = 0;
    int srcStride_ = 0;
    int srcWidth_ = 0;
    int srcHeight_ = 0;
    bool topDown_ = false;
    // Display
    std::vector<std::uint8_t> display_;
    const std::uint8_t* shown_ = nullptr; // display_ or a part of source_
    int displayBits_ = 0;
    int displayStride_ = 0;
    int displayWidth_ = 0;
    int displayHeight_ = 0;
    BitmapInfo info_;
    // Zoom
    bool percentMode_ = true;
    int zoomPercent_ = 100;
    int fitWidth_ = 1;
    int fitHeight_ = 1;
    int zoomedWidth_ = 0;
    int zoomedHeight_ = 0;
    Rect viewport_;
    bool viewportSet_ = false;
    unsigned bayerMode_ = 0;
    // Nearest-neighbour tables and what they were made for
    std::vector<int> columnTable_;
    std::vector<int> rowTable_;
    Rect tableClip_ { -1, -1, -1, -1 };
    int tableZoomW_ = -1, tableZoomH_ = -1, tableSrcW_ = -1, tableSrcH_ = -1;
    // Full-size source in the display depth, top row first (only when a conversion is needed)
    std::vector<std::uint8_t> working_;
    int workingStride_ = 0;
};

#endif
