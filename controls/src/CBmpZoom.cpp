/*
 * Keeps one source picture and produces the display bits for the visible part of its zoomed form.
 * An accepted change of picture, zoom, viewport or decode mode ends in Update, which works out the
 * zoomed size, clips it to the viewport and fills the bitmap header. Update then either points
 * shown_ straight into the source or samples the nearest source pixels through a column and a row
 * table. Bayer decoding first converts the picture into a working buffer, which is sampled in
 * place of the source. Since shown_ may refer to source_ or display_, it must be fetched again
 * after a change.
 */
#include "CBmpZoom.h"

#include <algorithm>
#include <corra/corra.h>
#include <cstring>

namespace {

// Zoomed sizes beyond this are clamped; the display bits cover only the viewport, so a huge
// zoomed size costs nothing but must stay representable in the layout's int arithmetic.
constexpr std::int64_t kMaxZoomedSide = 1 << 30;

int bytesPerPixel(int bits)
{
    return bits / 8;
}

// Rounds a row up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and give 16. The
// product is formed in 64 bits, but the result must fit an int.
int alignedStride(std::int64_t width, int bits)
{
    return static_cast<int>(((width * bits / 8) + 3) & ~std::int64_t(3));
}

inline k32u rgbWord(unsigned r, unsigned g, unsigned b)
{
    return r | (g << 8) | (b << 16);
}

enum class Site { Red, Blue, GreenInRedRow, GreenInBlueRow };

// The colour sampled at (x, y) for a decode mode 1..4.
Site siteOf(unsigned mode, int x, int y)
{
    // Pattern per mode: even row (even column, odd column), odd row (even column, odd column).
    static constexpr Site patterns[4][4] = {
        { Site::GreenInBlueRow, Site::Blue, Site::Red, Site::GreenInRedRow }, // 1 GB / RG
        { Site::Blue, Site::GreenInBlueRow, Site::GreenInRedRow, Site::Red }, // 2 BG / GR
        { Site::Red, Site::GreenInRedRow, Site::GreenInBlueRow, Site::Blue }, // 3 RG / GB
        { Site::GreenInRedRow, Site::Red, Site::Blue, Site::GreenInBlueRow }, // 4 GR / BG
    };
    // The mode must be 1 to 4, or the index leaves the table; callers check this first. In mode 1
    // the pixel (1, 0) has index 1 and is blue, while (0, 1) has index 2 and is red.
    return patterns[mode - 1][(y & 1) * 2 + (x & 1)];
}

// Runs body(first, last) over the rows [0, rows) in bands of at least 1 MiB of display bits, on
// Corra's row pool where the picture is large enough to pay for it. The display bits are sampled
// from a picture that is rarely in the caches, so reading it from several cores shortens a frame.
template <class Body> void forRowBands(int rows, std::size_t rowBytes, const Body& body)
{
    constexpr kSize kMinBytesPerBand = 1 << 20;
    // The callback is a plain function without captures, so the body travels by address as the
    // context and is cast back inside. The const_cast just gets it through the void pointer; the
    // body is called as const.
    kParallel_RowBands(
        kSize(rows), kSize(rowBytes), kMinBytesPerBand,
        [](void* context, kSize y0, kSize y1) { (*static_cast<const Body*>(context))(int(y0), int(y1)); },
        const_cast<Body*>(&body));
}

} // namespace

CBmpZoom::CBmpZoom()
{
    // A grey ramp: entry i holds i in all three colour bytes, so 128 becomes 0x808080 and 8-bit
    // pixels show as grey levels.
    for (unsigned i = 0; i < 256; ++i)
        info_.palette[i] = i | (i << 8) | (i << 16);
}

CBmpZoom::~CBmpZoom() = default;

// Checks a picture's format before anything is changed. A negative height means that the top row
// is stored first. A stride of zero or less selects rows padded to 4 bytes, while a positive one
// must cover the pixels of a row. The byte count is worked out in 64 bits and capped, so the later
// int strides and buffer sizes hold it.
bool CBmpZoom::SourceBytes(
    int width, int height, int bitsPerPixel, int stride, std::int64_t* useStride, std::uint64_t* bytes) const
{
    if (width <= 0 || height == 0)
        return false;
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    const std::int64_t rowBytes = std::int64_t(width) * bitsPerPixel / 8;
    if (stride > 0 && stride < rowBytes)
        return false;
    *useStride = stride > 0 ? stride : alignedStride(width, bitsPerPixel);
    const std::int64_t rows = height < 0 ? -std::int64_t(height) : height;
    *bytes = static_cast<std::uint64_t>(*useStride) * static_cast<std::uint64_t>(rows);
    return *bytes <= kMaxBufferBytes && *useStride <= INT32_MAX;
}

void CBmpZoom::Adopted(int width, int height, int bitsPerPixel, std::int64_t stride)
{
    srcBits_ = bitsPerPixel;
    srcStride_ = static_cast<int>(stride);
    srcWidth_ = width;
    srcHeight_ = height < 0 ? -height : height;
    topDown_ = height < 0;
    // Update reads all the fields above, so it has to come last. It also renews shown_, which
    // could still refer to the former source buffer.
    Update();
}

// Copies stride times rows bytes, so the caller's buffer must include the padding of the last row
// too. An 8-bit picture 5 pixels wide with stride 0 is read as 8 bytes per row. Refused arguments
// leave the previous picture in place, but a failed allocation drops it.
int CBmpZoom::SetBitmap(const void* bits, int width, int height, int bitsPerPixel, int stride)
{
    std::int64_t useStride = 0;
    std::uint64_t bytes = 0;
    if (!bits || !SourceBytes(width, height, bitsPerPixel, stride, &useStride, &bytes))
        return 0;
    try {
        if (source_.size() != bytes)
            source_.resize(bytes);
    } catch (const std::bad_alloc&) {
        source_.clear();
        srcWidth_ = srcHeight_ = 0;
        // With the source empty, this run of Update clears the display state, so no pointer into
        // the lost picture remains.
        Update();
        return 0;
    }
    std::memcpy(source_.data(), bits, bytes);
    Adopted(width, height, bitsPerPixel, useStride);
    return 1;
}

// Takes over the caller's buffer without copying and hands back the previous source buffer in its
// place, so a caller can recycle two buffers from frame to frame. The buffer may be larger than
// needed; a smaller one is refused and left with the caller.
int CBmpZoom::SwapBitmap(std::vector<std::uint8_t>& bits, int width, int height, int bitsPerPixel, int stride)
{
    std::int64_t useStride = 0;
    std::uint64_t bytes = 0;
    if (!SourceBytes(width, height, bitsPerPixel, stride, &useStride, &bytes) || bits.size() < bytes)
        return 0;
    source_.swap(bits);
    Adopted(width, height, bitsPerPixel, useStride);
    return 1;
}

void CBmpZoom::SetZoom(int percent)
{
    if (percent < kMinZoomPercent || percent > kMaxZoomPercent)
        return;
    // The mode is compared as well, because asking for the old percentage after a fit size still
    // has to redraw.
    if (percentMode_ && zoomPercent_ == percent)
        return;
    percentMode_ = true;
    zoomPercent_ = percent;
    Update();
}

// Stretches the picture to exactly this size, without keeping its proportions. A zero side is
// accepted and yields an empty display.
void CBmpZoom::SetFitSize(int width, int height)
{
    if (width < 0 || height < 0)
        return;
    if (!percentMode_ && fitWidth_ == width && fitHeight_ == height)
        return;
    percentMode_ = false;
    fitWidth_ = width;
    fitHeight_ = height;
    Update();
}

int CBmpZoom::SetViewport(const Rect& viewport)
{
    const bool wasSet = viewportSet_;
    viewportSet_ = true;
    // The rectangle is in zoomed pixels. A first viewport equal to the default one must still run
    // Update, because until then the whole zoomed picture was used.
    if (!(viewport == viewport_) || !wasSet) {
        viewport_ = viewport;
        Update();
    }
    return 1;
}

void CBmpZoom::SetBayerDecodeMode(unsigned mode)
{
    bayerMode_ = mode;
    Update();
}

int CBmpZoom::GetPixelViewWidth() const
{
    // Whole display pixels per source pixel, at least 1: a source 100 wide zoomed to 250 gives 2,
    // and a reduced picture gives 1.
    return srcWidth_ > 0 ? std::max(1, zoomedWidth_ / srcWidth_) : 1;
}

int CBmpZoom::GetPixelViewHeight() const
{
    return srcHeight_ > 0 ? std::max(1, zoomedHeight_ / srcHeight_) : 1;
}

// Here y counts from the top of the picture. In a bottom-up picture of 4 rows, y = 0 therefore
// reads stored row 3. The caller must keep y within the picture.
const std::uint8_t* CBmpZoom::SourceRow(int y) const
{
    const int row = topDown_ ? y : srcHeight_ - 1 - y;
    return source_.data() + std::size_t(row) * std::size_t(srcStride_);
}

// Returns red in the lowest byte, then green and blue. Decoding applies just to 8-bit sources in
// modes 1 to 4; in other modes an 8-bit value becomes grey.
k32u CBmpZoom::SourcePixelRgb(int x, int y) const
{
    const std::uint8_t* row = SourceRow(y);
    switch (srcBits_) {
    case 8: {
        if (bayerMode_ >= 1 && bayerMode_ <= 4)
            return BayerPixel(x, y);
        const unsigned g = row[x];
        return rgbWord(g, g, g);
    }
    case 16: {
        k16u v;
        std::memcpy(&v, row + 2 * x, 2);
        // Five bits per channel are scaled by 8, so the brightest value is 248, not 255.
        return rgbWord(((v >> 10) & 31) * 8, ((v >> 5) & 31) * 8, (v & 31) * 8);
    }
    default: {
        const std::uint8_t* p = row + std::size_t(x) * bytesPerPixel(srcBits_);
        return rgbWord(p[2], p[1], p[0]);
    }
    }
}

// Rebuilds the two missing colours of a pixel from its eight neighbours. Rows beyond the top or
// bottom are mirrored, which keeps the colour pattern. Columns are clamped to the pixel itself, so
// the cases below leave the missing side out of their averages.
k32u CBmpZoom::BayerPixel(int x, int y) const
{
    const int w = srcWidth_, h = srcHeight_;
    // First row: S stands for N as well; last row: N for S; a single row has neither (itself).
    const int yn = y > 0 ? y - 1 : std::min(y + 1, h - 1);
    const int ys = y < h - 1 ? y + 1 : std::max(y - 1, 0);
    const int xw = std::max(x - 1, 0), xe = std::min(x + 1, w - 1);
    const std::uint8_t* rn = SourceRow(yn);
    const std::uint8_t* rc = SourceRow(y);
    const std::uint8_t* rs = SourceRow(ys);
    const unsigned v = rc[x], N = rn[x], S = rs[x], W = rc[xw], E = rc[xe];
    const unsigned NW = rn[xw], NE = rn[xe], SW = rs[xw], SE = rs[xe];
    // A picture one column wide counts as first, not last; its E value is then the pixel itself.
    const bool first = x == 0, last = !first && x == w - 1;

    unsigned r = 0, g = 0, b = 0;
    switch (siteOf(bayerMode_, x, y)) {
    case Site::Red:
    case Site::Blue: {
        unsigned own = v, green, other;
        // The green neighbours lie straight beside the pixel and the opposite colour lies on the
        // diagonals. Inside the picture, greens of 10, 20, 30 and 41 give (101 + 1) >> 2 = 25.
        if (first) {
            green = (N + S + E + 1) / 3;
            other = (NE + SE) >> 1;
        } else if (last) {
            green = (N + S + W + 1) / 3;
            other = (NW + SW) >> 1;
        } else {
            green = (N + S + W + E + 1) >> 2;
            other = (NW + NE + SW + SE + 1) >> 2;
        }
        g = green;
        if (siteOf(bayerMode_, x, y) == Site::Red) {
            r = own;
            b = other;
        } else {
            b = own;
            r = other;
        }
        break;
    }
    case Site::GreenInRedRow:
    case Site::GreenInBlueRow: {
        // At a green pixel the left and right neighbours have the colour of its row, and those
        // above and below have the other one. The halves are cut off: 10 and 13 give 11.
        const unsigned horizontal = first ? E : last ? W : (W + E) >> 1;
        const unsigned vertical = (N + S) >> 1;
        g = v;
        if (siteOf(bayerMode_, x, y) == Site::GreenInRedRow) {
            r = horizontal;
            b = vertical;
        } else {
            b = horizontal;
            r = vertical;
        }
        break;
    }
    }
    return rgbWord(r, g, b);
}

// Gives the colour after any Bayer decoding, independent of zoom and viewport. A null value
// pointer turns the call into a test of whether the position is inside the picture; on 0 nothing
// is written.
int CBmpZoom::GetSrcPixel(int x, int y, k32u* value) const
{
    if (source_.empty() || x < 0 || y < 0 || x >= srcWidth_ || y >= srcHeight_)
        return 0;
    if (value)
        *value = SourcePixelRgb(x, y);
    return 1;
}

// Writes the source picture, not the zoomed or decoded one. Formats other than 8 and 32 bits
// return kERROR before anything is constructed.
kStatus CBmpZoom::SaveImage(const char* path) const
{
    kType pixelType;
    if (srcBits_ == 8)
        pixelType = kTYPE_8U;
    else if (srcBits_ == 32)
        pixelType = kTYPE_RGB;
    else
        return kERROR;
    kImage wrapper = nullptr;
    kStatus status = kImage_Construct(&wrapper, pixelType, 0, 0);
    if (kSUCCESS(status))
        status = kImage_Attach(
            wrapper, const_cast<std::uint8_t*>(source_.data()), pixelType, srcWidth_, srcHeight_, srcStride_);
    if (kSUCCESS(status))
        status = kImage_Save(wrapper, path);
    // The wrapper is destroyed after a failed step too. The first failure is the one reported; a
    // failed destroy counts just when the other steps succeeded.
    if (wrapper) {
        const kStatus destroyed = kObject_Destroy(wrapper);
        if (kSUCCESS(status) && !kSUCCESS(destroyed))
            status = destroyed;
    }
    return status;
}

// Converts the whole source, not just the viewport, so that the sampling tables can index it like
// the source. Rows come out top first and without padding. It runs again on each Update that needs
// conversion, so scrolling a decoded picture repeats this work.
void CBmpZoom::FillWorking()
{
    const int px = bytesPerPixel(displayBits_) ? bytesPerPixel(displayBits_) : 1;
    workingStride_ = srcWidth_ * px;
    working_.resize(std::size_t(workingStride_) * std::size_t(srcHeight_));
    for (int y = 0; y < srcHeight_; ++y) {
        std::uint8_t* out = working_.data() + std::size_t(y) * std::size_t(workingStride_);
        for (int x = 0; x < srcWidth_; ++x) {
            const k32u rgb = SourcePixelRgb(x, y);
            const unsigned r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
            switch (displayBits_) {
            case 8:
                out[x] = static_cast<std::uint8_t>((r + g + b) / 3);
                break;
            case 16: {
                const k16u v = static_cast<k16u>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                std::memcpy(out + 2 * x, &v, 2);
                break;
            }
            default: {
                std::uint8_t* p = out + std::size_t(x) * px;
                p[0] = static_cast<std::uint8_t>(b);
                p[1] = static_cast<std::uint8_t>(g);
                p[2] = static_cast<std::uint8_t>(r);
                if (px == 4)
                    p[3] = 255;
            }
            }
        }
    }
}

void CBmpZoom::Update()
{
    // Cleared first, so that an early return below leaves no pointer to outdated bits.
    shown_ = nullptr;
    if (source_.empty()) {
        display_.clear();
        working_.clear();
        displayWidth_ = displayHeight_ = displayStride_ = 0;
        zoomedWidth_ = zoomedHeight_ = 0;
        info_.width = info_.height = 0;
        info_.sizeImage = 0;
        return;
    }

    std::int64_t zw, zh;
    if (percentMode_) {
        // The product is made in 64 bits and the fraction is cut off: 33 percent of 10 pixels is
        // 3.
        zw = std::int64_t(zoomPercent_) * srcWidth_ / 100;
        zh = std::int64_t(zoomPercent_) * srcHeight_ / 100;
    } else {
        zw = fitWidth_;
        zh = fitHeight_;
    }
    zoomedWidth_ = static_cast<int>(std::min(zw, kMaxZoomedSide));
    zoomedHeight_ = static_cast<int>(std::min(zh, kMaxZoomedSide));

    // Decoding modes show 24 bits whatever the source format. Modes 5 and 7 take this path too,
    // although their pixels are not interpolated.
    const bool decoding = bayerMode_ >= 1 && bayerMode_ <= 7 && bayerMode_ != 6;
    displayBits_ = decoding ? 24 : srcBits_;

    Rect clip { 0, 0, zoomedWidth_, zoomedHeight_ };
    if (viewportSet_) {
        clip.left = std::max(viewport_.left, 0);
        clip.top = std::max(viewport_.top, 0);
        clip.right = std::min(viewport_.right, zoomedWidth_);
        clip.bottom = std::min(viewport_.bottom, zoomedHeight_);
        // A viewport entirely past the picture would give a negative size. With a zoomed width of
        // 300 and a viewport from 350 to 450, right becomes 300 and left is pulled back to 300, so
        // the width is 0.
        clip.left = std::min(clip.left, clip.right);
        clip.top = std::min(clip.top, clip.bottom);
    }
    displayWidth_ = clip.right - clip.left;
    displayHeight_ = clip.bottom - clip.top;
    displayStride_ = alignedStride(displayWidth_, displayBits_);
    const std::uint64_t displayBytes = std::uint64_t(displayStride_) * std::uint64_t(displayHeight_);
    // Four bytes per pixel is the upper bound for the working buffer, so this check covers
    // FillWorking before it allocates.
    const std::uint64_t workingBytes = std::uint64_t(srcWidth_) * std::uint64_t(srcHeight_) * 4;
    if (displayBytes == 0 || displayBytes > kMaxBufferBytes || workingBytes > kMaxBufferBytes) {
        display_.clear();
        displayWidth_ = displayHeight_ = displayStride_ = 0;
        info_.width = info_.height = 0;
        info_.sizeImage = 0;
        return;
    }
    info_.width = displayWidth_;
    // The negative height declares the rows as top-down, the order in which they are produced
    // below.
    info_.height = -displayHeight_;
    info_.bitCount = static_cast<k16u>(displayBits_);
    info_.sizeImage = static_cast<k32u>(displayBytes);
    info_.clrUsed = displayBits_ == 8 ? 256 : 0;

    const bool convert = displayBits_ != srcBits_ || (srcBits_ == 8 && decoding);
    const bool unscaled = zoomedWidth_ == srcWidth_ && zoomedHeight_ == srcHeight_;
    const bool unclipped = displayWidth_ == srcWidth_ && displayHeight_ == srcHeight_;
    const int px = bytesPerPixel(displayBits_);
    // Bottom-up sources fail this test because their rows run the other way. The left edge must
    // start on a 4-byte boundary: with 8-bit pixels an offset of 8 qualifies and 6 does not.
    if (!convert && unscaled && topDown_ && srcStride_ % 4 == 0 && std::size_t(clip.left) * px % 4 == 0) {
        // The viewport's rows lie in the source as they are shown (rows and first pixel 4-byte
        // aligned, as a toolkit image wants them): point at them, copy nothing.
        display_ = {};
        working_ = {};
        // Rows now lie a source stride apart, so the stride and image size worked out for a packed
        // viewport have to be replaced.
        displayStride_ = srcStride_;
        info_.sizeImage = static_cast<k32u>(std::uint64_t(displayStride_) * std::uint64_t(displayHeight_));
        shown_
            = source_.data() + std::size_t(clip.top) * std::size_t(srcStride_) + std::size_t(clip.left) * px;
        return;
    }
    try {
        if (display_.size() != displayBytes)
            display_.resize(displayBytes);
    } catch (const std::bad_alloc&) {
        // The source is kept, so a later change to a smaller view can still be drawn.
        display_.clear();
        displayWidth_ = displayHeight_ = displayStride_ = 0;
        info_.width = info_.height = 0;
        info_.sizeImage = 0;
        return;
    }
    shown_ = display_.data();
    // Reached by whole 8-bit pictures that cannot be shown in place, such as bottom-up ones.
    // SourceRow puts the rows in top-down order.
    if (displayBits_ == 8 && unscaled && unclipped && !convert) {
        for (int y = 0; y < displayHeight_; ++y)
            std::memcpy(
                display_.data() + std::size_t(y) * displayStride_, SourceRow(y), std::size_t(srcWidth_));
        return;
    }

    // The tables depend on sizes and clip alone, so new frames of the same size reuse them. For a
    // source 100 wide zoomed to 250, zoomed column 7 maps to 7 * 100 / 250 = 2 and column 8 to 3.
    // Zoomed positions stay below the zoomed size, so the results stay inside the source.
    if (!(tableClip_ == clip) || tableZoomW_ != zoomedWidth_ || tableZoomH_ != zoomedHeight_
        || tableSrcW_ != srcWidth_ || tableSrcH_ != srcHeight_) {
        columnTable_.resize(std::size_t(displayWidth_));
        rowTable_.resize(std::size_t(displayHeight_));
        for (int i = 0; i < displayWidth_; ++i)
            columnTable_[i] = static_cast<int>(std::int64_t(clip.left + i) * srcWidth_ / zoomedWidth_);
        for (int j = 0; j < displayHeight_; ++j)
            rowTable_[j] = static_cast<int>(std::int64_t(clip.top + j) * srcHeight_ / zoomedHeight_);
        tableClip_ = clip;
        tableZoomW_ = zoomedWidth_;
        tableZoomH_ = zoomedHeight_;
        tableSrcW_ = srcWidth_;
        tableSrcH_ = srcHeight_;
    }

    if (convert)
        FillWorking();
    else
        working_.clear();

    const bool rowCopy = zoomedWidth_ == srcWidth_; // columns map one to one: copy row segments
    // Bands may run at the same time: each pass writes just output row j, while the tables, the
    // source and the working buffer are only read. They must therefore be complete before this
    // call.
    forRowBands(displayHeight_, std::size_t(displayStride_), [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            const int sy = rowTable_[j];
            const std::uint8_t* in
                = convert ? working_.data() + std::size_t(sy) * std::size_t(workingStride_) : SourceRow(sy);
            std::uint8_t* out = display_.data() + std::size_t(j) * std::size_t(displayStride_);
            // The height may still be scaled here, as after a fit size, so rowTable_ can repeat or
            // skip rows.
            if (rowCopy) {
                std::memcpy(out, in + std::size_t(clip.left) * px, std::size_t(displayWidth_) * px);
                continue;
            }
            switch (px) {
            case 1:
                for (int i = 0; i < displayWidth_; ++i)
                    out[i] = in[columnTable_[i]];
                break;
            case 4: {
                auto* o = reinterpret_cast<std::uint32_t*>(out);
                // Copied with memcpy because a source stride need not be a multiple of 4, so the
                // input pixel may be unaligned.
                for (int i = 0; i < displayWidth_; ++i)
                    std::memcpy(o + i, in + std::size_t(columnTable_[i]) * 4, 4);
                break;
            }
            default:
                for (int i = 0; i < displayWidth_; ++i)
                    std::memcpy(
                        out + std::size_t(i) * px, in + std::size_t(columnTable_[i]) * px, std::size_t(px));
            }
        }
    });
}
