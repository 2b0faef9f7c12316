/*
 * Checks a bitmap holder that keeps a source image and derives from it the bits to display for a
 * zoom, a fit size and a viewport. Most sources are ramps whose pixel values encode their own
 * coordinates, so a displayed byte tells which source pixel it was sampled from. The sign of the
 * height gives the row order in memory: negative is top-down, positive bottom-up. SetBitmap copies
 * the caller's bytes while SwapBitmap exchanges buffers, and both leave the present image alone
 * when they refuse their arguments. Zoom and viewport persist between calls, so later steps of a
 * test build on earlier ones.
 */
#include "CBmpZoom.h"

#include <corra/corra.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The row goes into the high four bits and the column into the low four: (2, 1) holds 0x12. Values
// are unique only while width and height are at most 16. The stride must be no less than the
// width; bytes past the width stay 0.
std::vector<k8u> Ramp8(int width, int height, int stride)
{
    std::vector<k8u> bits(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[std::size_t(y) * stride + x] = static_cast<k8u>(y * 16 + x);
    return bits;
}

// Red is the lowest byte, so Rgb(6, 5, 4) is 0x040506. Arguments must stay below 256 or they spill
// into the next channel.
k32u Rgb(unsigned r, unsigned g, unsigned b)
{
    return r | (g << 8) | (b << 16);
}

TEST(BmpZoom, RefusesBadBitmapsAndKeepsThePreviousImage)
{
    CBmpZoom bmp;
    const std::vector<k8u> bits = Ramp8(4, 4, 4);
    ASSERT_EQ(bmp.SetBitmap(bits.data(), 4, -4, 8, 4), 1);
    struct Case {
        int width, height, bits, stride;
    };
    // A depth of 12 is not supported, four 32-bit pixels need 16 bytes so a stride of 15 is one
    // short, and the others have no usable width or height. The 4 x 4 image set above must survive
    // each refusal.
    for (const Case& c : { Case { 4, 4, 12, 0 }, Case { 4, 4, 32, 15 }, Case { 0, 4, 8, 0 },
             Case { -3, 4, 8, 0 }, Case { 4, 0, 8, 0 } }) {
        EXPECT_EQ(bmp.SetBitmap(bits.data(), c.width, c.height, c.bits, c.stride), 0)
            << c.width << "x" << c.height << "x" << c.bits << " stride " << c.stride;
        EXPECT_EQ(bmp.GetSrcWidth(), 4);
        EXPECT_EQ(bmp.GetSrcBitsPerPixel(), 8);
    }
    // A size whose copy would exceed the bound is refused before anything is allocated.
    EXPECT_EQ(bmp.SetBitmap(bits.data(), 1 << 20, -(1 << 12), 32, 0), 0);
    // The size asked for is 2^20 x 2^12 pixels of 4 bytes, 16 GiB, while the source vector holds
    // 16 bytes; the refusal has to come before any read as well.
    EXPECT_EQ(bmp.GetSrcWidth(), 4);
}

TEST(BmpZoom, UnzoomedEightBitImageIsPaddedGreyWithTheTopRowFirst)
{
    for (int height : { -10, 10 }) {
        CBmpZoom bmp;
        const std::vector<k8u> bits = Ramp8(10, 10, 12);
        // With stride 0 the rows are taken as padded to a multiple of 4 bytes: 10 becomes 12, the
        // stride the ramp was built with.
        ASSERT_EQ(bmp.SetBitmap(bits.data(), 10, height, 8, 0), 1);
        EXPECT_EQ(bmp.GetDisplayBitsPerPixel(), 8);
        EXPECT_EQ(bmp.GetDisplayStride(), 12);
        EXPECT_EQ(bmp.GetDisplayWidth(), 10);
        EXPECT_EQ(bmp.GetDisplayHeight(), 10);
        EXPECT_EQ(bmp.GetBitmapInfo().clrUsed, 256u);
        // Palette entry i is the grey (i, i, i); 77 is 0x4D in each channel.
        EXPECT_EQ(bmp.GetBitmapInfo().palette[77], 0x4D4D4Du);
        EXPECT_EQ(bmp.GetBitmapInfo().bitCount, 8);
        const k8u* top = bmp.GetDisplayBits();
        // Top-down sources keep their first row on top; bottom-up sources their last.
        const int topSourceRow = height < 0 ? 0 : 9;
        EXPECT_EQ(top[0], topSourceRow * 16) << height;
        // Row 9 of the display, column 3: source row 9 gives 147 for the top-down image, source
        // row 0 gives 3 for the bottom-up one.
        EXPECT_EQ(top[12 * 9 + 3], (9 - topSourceRow) * 16 + 3) << height;
        k32u pixel = 0;
        // GetSrcPixel counts y from the top of the picture, not from the start of memory: y 0 of
        // the bottom-up image reads the last stored row and gives 147.
        ASSERT_EQ(bmp.GetSrcPixel(3, 0, &pixel), 1);
        EXPECT_EQ(pixel, Rgb(top[3], top[3], top[3]));
    }
}

TEST(BmpZoom, HalfZoomSamplesEverySecondColumnAndRow)
{
    CBmpZoom bmp;
    const std::vector<k8u> bits = Ramp8(4, 4, 4);
    ASSERT_EQ(bmp.SetBitmap(bits.data(), 4, -4, 8, 4), 1);
    // Pixels are picked, not averaged: columns 0 and 2 of rows 0 and 2 remain, whose ramp values
    // are 0x00, 0x02, 0x20 and 0x22.
    bmp.SetZoom(50);
    EXPECT_EQ(bmp.GetZoomedWidth(), 2);
    EXPECT_EQ(bmp.GetDisplayWidth(), 2);
    EXPECT_EQ(bmp.GetDisplayHeight(), 2);
    const k8u* d = bmp.GetDisplayBits();
    const int stride = bmp.GetDisplayStride();
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[1], 0x02);
    EXPECT_EQ(d[stride], 0x20);
    EXPECT_EQ(d[stride + 1], 0x22);
}

TEST(BmpZoom, ZoomViewportAndFitFollowTheirRules)
{
    CBmpZoom bmp;
    const std::vector<k8u> bits = Ramp8(8, 8, 8);
    ASSERT_EQ(bmp.SetBitmap(bits.data(), 8, -8, 8, 8), 1);
    // 10001 is just above the largest zoom, since 10000 is accepted further down. A refused value
    // leaves the zoom at 100.
    for (int refused : { 0, -5, 10001 }) {
        bmp.SetZoom(refused);
        EXPECT_EQ(bmp.GetZoomPercent(), 100) << refused;
    }
    bmp.SetZoom(200);
    EXPECT_EQ(bmp.GetZoomedWidth(), 16);
    EXPECT_EQ(bmp.GetPixelViewWidth(), 2);
    // The rectangle is in zoomed pixels with its right and bottom ends exclusive: 10 - 4 = 6
    // columns, and rows 6 up to the image's end at 16, which makes 10.
    bmp.SetViewport({ 4, 6, 10, 100 });
    EXPECT_EQ(bmp.GetDisplayWidth(), 6);
    EXPECT_EQ(bmp.GetDisplayHeight(), 10) << "clipped to the zoomed height";
    EXPECT_EQ(bmp.GetDisplayBits()[0], 3 * 16 + 2) << "zoomed (4, 6) is source (2, 3)";
    bmp.SetViewport({ 20, 20, 30, 30 });
    EXPECT_FALSE(bmp.HasDisplayBits()) << "a viewport beyond the image shows nothing";
    // The viewport persists, so the one beyond the image has to be replaced before the fit size
    // can show anything.
    bmp.SetViewport({ 0, 0, 1000, 1000 });
    bmp.SetFitSize(3, 5);
    EXPECT_FALSE(bmp.IsPercentMode());
    EXPECT_EQ(bmp.GetZoomedWidth(), 3);
    EXPECT_EQ(bmp.GetZoomedHeight(), 5);
    bmp.SetFitSize(0, 0);
    EXPECT_FALSE(bmp.HasDisplayBits()) << "a zero fit size divides nothing";
    EXPECT_EQ(bmp.GetSrcPixel(0, 0, nullptr), 1) << "the source stays readable";
    // The largest zoom of a wide image keeps sizes representable and allocates only the viewport.
    bmp.SetBitmap(bits.data(), 8, -8, 8, 8);
    bmp.SetViewport({ 0, 0, 64, 64 });
    bmp.SetZoom(10000);
    // 8 * 10000 / 100 = 800. The whole zoomed picture would be 800 x 800, but the display bits are
    // only as large as the 64 x 64 viewport.
    EXPECT_EQ(bmp.GetZoomedWidth(), 800);
    EXPECT_EQ(bmp.GetDisplayWidth(), 64);
}

TEST(BmpZoom, SourcePixelsOfEachDepth)
{
    CBmpZoom bmp;
    // 16 bits: 5-5-5, red in bits 10-14.
    const k16u wide[2] = { static_cast<k16u>((31 << 10) | (1 << 5) | 2), 0 };
    ASSERT_EQ(bmp.SetBitmap(wide, 2, -1, 16, 0), 1);
    k32u pixel = 0;
    ASSERT_EQ(bmp.GetSrcPixel(0, 0, &pixel), 1);
    // A 5-bit channel is multiplied by 8 and not stretched to the full range, so 31 becomes 248
    // and not 255; 1 becomes 8 and 2 becomes 16.
    EXPECT_EQ(pixel, Rgb(248, 8, 16));
    EXPECT_EQ(bmp.GetDisplayBitsPerPixel(), 16);
    // 24 and 32 bits: blue, green, red bytes.
    const k8u bgr[8] = { 1, 2, 3, 4, 5, 6, 0, 0 };
    // Two 24-bit pixels take 6 bytes and the stride of 8 covers the padding. Pixel 1 starts at
    // byte 3, so it reads 4, 5, 6.
    ASSERT_EQ(bmp.SetBitmap(bgr, 2, -1, 24, 8), 1);
    ASSERT_EQ(bmp.GetSrcPixel(1, 0, &pixel), 1);
    EXPECT_EQ(pixel, Rgb(6, 5, 4));
    // The same bytes read as 32-bit pixels: pixel 1 now starts at byte 4 and reads blue 5, green
    // 6, red 0, while its fourth byte does not enter the colour.
    ASSERT_EQ(bmp.SetBitmap(bgr, 2, -1, 32, 8), 1);
    ASSERT_EQ(bmp.GetSrcPixel(1, 0, &pixel), 1);
    EXPECT_EQ(pixel, Rgb(0, 6, 5));
    // Each position lies one step outside the 2 x 1 image, one for each side.
    for (auto [x, y] : { std::pair { -1, 0 }, std::pair { 2, 0 }, std::pair { 0, 1 }, std::pair { 0, -1 } })
        EXPECT_EQ(bmp.GetSrcPixel(x, y, &pixel), 0) << x << "," << y;
}

// 32-bit pixel (x, y) of a ramp image: blue x, green y, red 7.
std::vector<k8u> Ramp32(int width, int height)
{
    // Rows of 4-byte pixels are a multiple of 4 bytes by themselves, so no padding is added and a
    // stride of 0 fits.
    std::vector<k8u> bits(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            k8u* p = &bits[(std::size_t(y) * width + x) * 4];
            p[0] = static_cast<k8u>(x);
            p[1] = static_cast<k8u>(y);
            p[2] = 7;
            p[3] = 0;
        }
    return bits;
}

TEST(BmpZoom, UnzoomedViewportsShowTheRightPixelsWithOrWithoutACopy)
{
    // Top-down 32-bit sources at 100 % are shown in place (the source's stride), bottom-up ones
    // and zoomed ones through the display copy; each gives the viewport's pixels the same way.
    struct Case {
        int height, percent;
        CBmpZoom::Rect viewport;
        int firstX, firstY; // source pixel at display (0, 0)
    };
    // In the bottom-up case display row 2 is stored row 6 - 1 - 2 = 3, and going down the screen
    // goes back through memory. At 200 % the viewport's corner (6, 4) is halved to source (3, 2).
    for (const Case& c : { Case { -6, 100, { 3, 2, 8, 5 }, 3, 2 }, Case { 6, 100, { 3, 2, 8, 5 }, 3, 3 },
             Case { -6, 200, { 6, 4, 12, 8 }, 3, 2 } }) {
        CBmpZoom bmp;
        std::vector<k8u> bits = Ramp32(10, 6);
        ASSERT_EQ(bmp.SetBitmap(bits.data(), 10, c.height, 32, 0), 1);
        bits.assign(bits.size(), 0); // the bitmap holds its own copy
        bmp.SetZoom(c.percent);
        bmp.SetViewport(c.viewport);
        // A source pixel covers step display pixels each way, and down is the change of stored row
        // for one source row further down the screen.
        const int step = c.percent / 100, down = c.height < 0 ? 1 : -1;
        ASSERT_EQ(bmp.GetDisplayWidth(), c.viewport.right - c.viewport.left);
        const k8u* shown = bmp.GetDisplayBits();
        ASSERT_NE(shown, nullptr);
        for (int y = 0; y < bmp.GetDisplayHeight(); ++y)
            for (int x = 0; x < bmp.GetDisplayWidth(); ++x) {
                // The stride has to be asked for: bits shown in place keep the source's stride,
                // while a display copy has its own.
                const k8u* p = shown + std::size_t(y) * bmp.GetDisplayStride() + std::size_t(x) * 4;
                EXPECT_EQ(p[0], c.firstX + x / step) << c.height << " at " << c.percent << " %: " << x;
                EXPECT_EQ(p[1], c.firstY + down * (y / step))
                    << c.height << " at " << c.percent << " %: " << y;
            }
    }
}

TEST(BmpZoom, LargePicturesAreSampledAlikeInEveryBand)
{
    // Display bits of several MiB are sampled by more than one thread, a band of rows each.
    const int width = 1100, height = 1000;
    std::vector<k8u> bits(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Coordinates up to 1099 don't fit a byte, so x takes the low 16 bits and y the high
            // 16, and the whole pixel is compared as one number.
            const k32u v = k32u(x) | k32u(y) << 16;
            std::memcpy(&bits[(std::size_t(y) * width + x) * 4], &v, 4);
        }
    CBmpZoom bmp;
    ASSERT_EQ(bmp.SetBitmap(bits.data(), width, -height, 32, 0), 1);
    bmp.SetFitSize(1000, 900);
    ASSERT_EQ(bmp.GetDisplayHeight(), 900);
    // Mismatches are counted and asserted once, because 900,000 separate expectations could flood
    // the log on a failure.
    int wrong = 0;
    for (int j = 0; j < 900; ++j)
        for (int i = 0; i < 1000; ++i) {
            k32u v;
            std::memcpy(&v, bmp.GetDisplayBits() + std::size_t(j) * bmp.GetDisplayStride() + i * 4, 4);
            // Positions are scaled down by integer division: column 999 comes from 999 * 1100 /
            // 1000 = 1098, row 899 from 899 * 1000 / 900 = 998. A band that counted its rows from
            // its own start would fail here.
            wrong += v != (k32u(i * width / 1000) | k32u(j * height / 900) << 16);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(BmpZoom, SwapTakesTheBufferOverAndHandsBackTheOldOne)
{
    CBmpZoom bmp;
    std::vector<k8u> first = Ramp32(10, 6);
    // Remembered because the vector's contents move: this address later shows where the first
    // buffer has gone.
    const k8u* firstData = first.data();
    ASSERT_EQ(bmp.SwapBitmap(first, 10, -6, 32, 0), 1);
    EXPECT_TRUE(first.empty()) << "nothing held before";
    EXPECT_EQ(bmp.GetDisplayBits(), firstData) << "shown in place, not copied";
    k32u pixel = 0;
    ASSERT_EQ(bmp.GetSrcPixel(4, 5, &pixel), 1);
    // The ramp holds blue = x, green = y and red 7, so pixel (4, 5) is red 7, green 5, blue 4.
    EXPECT_EQ(pixel, Rgb(7, 5, 4));

    std::vector<k8u> second = Ramp32(4, 3);
    second.resize(second.size() + 100); // a larger buffer than the image is fine
    ASSERT_EQ(bmp.SwapBitmap(second, 4, -3, 32, 16), 1);
    // The exchange hands over allocations and not bytes, so the caller can refill the returned
    // buffer for its next image.
    EXPECT_EQ(second.data(), firstData) << "the first buffer comes back";
    EXPECT_EQ(bmp.GetSrcWidth(), 4);

    // 4 x 3 pixels of 4 bytes need 48 bytes, so 10 are too few.
    std::vector<k8u> small(10);
    EXPECT_EQ(bmp.SwapBitmap(small, 4, -3, 32, 16), 0) << "smaller than the image";
    EXPECT_EQ(bmp.SwapBitmap(small, 4, -3, 12, 0), 0) << "a depth SetBitmap refuses";
    EXPECT_EQ(small.size(), 10u) << "nothing exchanged";
    EXPECT_EQ(bmp.GetSrcWidth(), 4);
    // The last pixel of the second image is still readable, so the refused calls did not disturb
    // its buffer either.
    ASSERT_EQ(bmp.GetSrcPixel(3, 2, &pixel), 1);
    EXPECT_EQ(pixel, Rgb(7, 2, 3));
}

// A 4 x 4 mosaic with irregular values; the expected colours below were worked out by hand.
const k8u kMosaic[16] = {
    10, 200, 30, 40, //
    50, 60, 170, 80, //
    95, 5, 110, 250, //
    130, 140, 15, 160, //
};

// The mode says which colour each site measured. In mode 1 even rows alternate green and blue and
// odd rows red and green. Modes 4 and 3 give the results of 1 and 2 with red and blue exchanged,
// as the cases at (1, 1) show.
TEST(BmpZoom, BayerPatternsReconstructAsWorkedOutByHand)
{
    struct Case {
        unsigned mode;
        int x, y;
        k32u rgb;
        const char* what;
    };
    // A site keeps its own value and takes the others as neighbour means. At (1, 1) red is (50 +
    // 170) / 2 = 110 and blue (200 + 5) / 2 = 102.5, given as 102; at (2, 1) blue is 495 / 4 =
    // 123.75, given as 124. A missing column is left out: green at (0, 1) is (10 + 95 + 60) / 3 =
    // 55. A missing row is replaced by the opposite one: green at (1, 0) is (10 + 30 + 60 + 60) /
    // 4 = 40.
    const Case cases[] = {
        { 1, 1, 1, Rgb(110, 60, 102), "green in a red row" },
        { 1, 2, 1, Rgb(170, 70, 124), "red site" },
        { 1, 1, 2, Rgb(91, 101, 5), "blue site" },
        { 1, 0, 1, Rgb(50, 55, 102), "red site, first column" },
        { 1, 3, 2, Rgb(92, 117, 250), "blue site, last column" },
        { 1, 1, 0, Rgb(110, 40, 200), "blue site, first row (S stands for N)" },
        { 1, 2, 3, Rgb(15, 130, 127), "red site, last row (N stands for S)" },
        { 1, 0, 0, Rgb(50, 10, 200), "green in a blue row, corner" },
        { 2, 1, 1, Rgb(60, 106, 61), "pattern 2: red site" },
        { 3, 1, 1, Rgb(61, 106, 60), "pattern 3: blue site" },
        { 4, 1, 1, Rgb(102, 60, 110), "pattern 4: green in a blue row" },
    };
    for (const Case& c : cases) {
        CBmpZoom bmp;
        bmp.SetBayerDecodeMode(c.mode);
        ASSERT_EQ(bmp.SetBitmap(kMosaic, 4, -4, 8, 4), 1);
        EXPECT_EQ(bmp.GetDisplayBitsPerPixel(), 24);
        k32u pixel = 0;
        ASSERT_EQ(bmp.GetSrcPixel(c.x, c.y, &pixel), 1);
        EXPECT_EQ(pixel, c.rgb) << "mode " << c.mode << ": " << c.what;
        // The display bits hold the same colour as blue, green, red bytes.
        const k8u* p = bmp.GetDisplayBits() + c.y * bmp.GetDisplayStride() + c.x * 3;
        // The colour asked for by position and the one in the display bits must agree, so both
        // paths are held to the same expected value.
        EXPECT_EQ(Rgb(p[2], p[1], p[0]), c.rgb) << "mode " << c.mode << ": " << c.what;
    }
}

TEST(BmpZoom, OnePixelWideOrHighMosaicsStayInside)
{
    const k8u line[4] = { 10, 20, 30, 40 };
    // With one row or column, a missing neighbour has no opposite one to stand in for it, which is
    // the hard case for the edge rules. The stride equals the width, so rows here are not padded
    // to 4 bytes.
    for (auto [w, h] : { std::pair { 4, 1 }, std::pair { 1, 4 }, std::pair { 1, 1 } }) {
        for (unsigned mode = 1; mode <= 4; ++mode) {
            CBmpZoom bmp;
            bmp.SetBayerDecodeMode(mode);
            ASSERT_EQ(bmp.SetBitmap(line, w, -h, 8, w), 1);
            k32u pixel = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(bmp.GetSrcPixel(x, y, &pixel), 1);
        }
    }
    CBmpZoom single;
    single.SetBayerDecodeMode(1);
    ASSERT_EQ(single.SetBitmap(line, 1, -1, 8, 1), 1);
    k32u pixel = 0;
    single.GetSrcPixel(0, 0, &pixel);
    EXPECT_EQ(pixel, Rgb(10, 10, 10)) << "a lone green site has only itself as neighbour";
}

TEST(BmpZoom, SavesEightAndThirtyTwoBitSourcesOnly)
{
    const std::string path = testing::TempDir() + "bmpzoom_save.bmp";
    CBmpZoom bmp;
    // One buffer serves both depths: 12 bytes a row are four 24-bit pixels, and the first 16 bytes
    // are a 4 x 4 image of 8 bits.
    const std::vector<k8u> bits = Ramp8(12, 4, 12);
    ASSERT_EQ(bmp.SetBitmap(bits.data(), 4, -4, 24, 12), 1);
    EXPECT_EQ(bmp.SaveImage(path.c_str()), kERROR);
    ASSERT_EQ(bmp.SetBitmap(bits.data(), 4, -4, 8, 4), 1);
    ASSERT_EQ(bmp.SaveImage(path.c_str()), kOK);
    std::ifstream file(path, std::ios::binary);
    // Thirty bytes reach just past the bit count, which a BMP file stores at offset 28 with its
    // low byte first.
    std::vector<char> header(30);
    ASSERT_TRUE(file.read(header.data(), 30));
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[28], 8) << "8-bit grey with a palette";
    std::remove(path.c_str());
}

} // namespace
