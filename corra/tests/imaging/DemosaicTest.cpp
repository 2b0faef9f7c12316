// kIpp_Demosaic: hand-computed mosaics for every pattern and algorithm, the edges of narrow images,
// and the fast interior path against the per-pixel definition on random mosaics.
#include "ImagingTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

using imgtest::Owned;

namespace {

// Channels are int rather than k8u, so failures print numbers instead of characters and the
// reference arithmetic converts without casts.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the colour. It has to stay in the namespace of Rgb, where
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Reads an 8-bit colour pixel stored blue first, so the bytes are picked in reverse order. It
// serves kTYPE_RGB and kTYPE_ARGB destinations alike.
Rgb pixelAt(kImage image, kSize x, kSize y)
{
    const auto* p = static_cast<const k8u*>(kImage_At(image, x, y));
    return { p[2], p[1], p[0] };
}

// Builds an 8-bit source from values given row by row; there must be at least w * h of them. The
// caller owns the returned image, and the tests put it straight into an Owned.
kImage mosaic(kSize w, kSize h, k32s cfa, const std::vector<int>& values)
{
    kImage image = nullptr;
    EXPECT_EQ(kImage_Construct(&image, kTYPE_8U, w, h), kOK);
    EXPECT_EQ(kImage_SetCfa(image, cfa), kOK);
    // Pixels are addressed through kImage_At, so the stride of the new image does not matter.
    for (kSize y = 0; y < h; ++y)
        for (kSize x = 0; x < w; ++x)
            *static_cast<k8u*>(kImage_At(image, x, y)) = static_cast<k8u>(values[y * w + x]);
    return image;
}

// Demosaics into a destination made the way the image display makes it: Create, then Init with the
// source's (too small) stride.
kImage demosaic(kImage src, k32s algorithm, kType outType = kTYPE_RGB)
{
    const bool reduce = algorithm == kDEMOSAIC_REDUCE;
    // Reduce makes one pixel of a 2 x 2 cell, and the integer division drops an odd last column or
    // row: 7 x 5 becomes 3 x 2, and a one-pixel-wide source gives width 0.
    const kSize w = kImage_Width(src) / (reduce ? 2 : 1), h = kImage_Height(src) / (reduce ? 2 : 1);
    kImage dst = nullptr;
    EXPECT_EQ(kImage_Create(&dst), kOK);
    EXPECT_EQ(kImage_Init(dst, outType, w, h, kImage_Stride(src) / (reduce ? 2 : 1)), kOK);
    // Init has to raise the stride it was given: a destination row takes four bytes for a pixel,
    // while the 8-bit source needs one.
    EXPECT_GE(kImage_Stride(dst), w * 4);
    EXPECT_EQ(kIpp_Demosaic(src, dst, algorithm), kOK);
    return dst;
}

// The order matters: the expected colours in the tests are indexed by position in this array. The
// tables indexed by cfa - 1 also rely on the constants being 1 to 4 in this order.
const k32s kPatterns[] = { kCFA_BGGR, kCFA_GBRG, kCFA_GRBG, kCFA_RGGB };

// 4 x 4 mosaic whose values share no pattern, so each neighbour choice shows in the result.
const std::vector<int> kMosaic4 = { 12, 200, 34, 90, 250, 7, 180, 66, 45, 120, 3, 210, 99, 18, 160, 77 };

// One pixel position with its expected colour under the four patterns, in the order of kPatterns.
struct Expected {
    kSize x, y;
    Rgb colour[4]; // BGGR, GBRG, GRBG, RGGB
};

TEST(Demosaic, BilinearMatchesHandComputedPixelsForEveryPattern)
{
    // Interior (1,1) under BGGR is a red site, so red is its own 7; green is (200 + 250 + 180 +
    // 120) / 4 = 187.5, rounded to 188; blue is (12 + 34 + 45 + 3) / 4 = 23.5, rounded to 24. BGGR
    // and RGGB differ only by swapped red and blue, and so do GBRG and GRBG, which helps when a
    // row is added.
    const Expected cases[] = {
        { 0, 0, { { 7, 225, 12 }, { 250, 12, 200 }, { 200, 12, 250 }, { 12, 225, 7 } } }, // corner
        { 1, 0, { { 7, 200, 23 }, { 215, 18, 200 }, { 200, 18, 215 }, { 23, 200, 7 } } }, // top edge
        { 1, 1, { { 7, 188, 24 }, { 215, 7, 160 }, { 160, 7, 215 }, { 24, 188, 7 } } }, // interior
        { 2, 2, { { 42, 168, 3 }, { 170, 3, 165 }, { 165, 3, 170 }, { 3, 168, 42 } } }, // interior
        { 3, 3, { { 77, 185, 3 }, { 160, 77, 210 }, { 210, 77, 160 }, { 3, 185, 77 } } }, // far corner
    };
    for (int p = 0; p < 4; ++p) {
        Owned src(mosaic(4, 4, kPatterns[p], kMosaic4));
        Owned dst(demosaic(src, kDEMOSAIC_BILINEAR));
        for (const Expected& e : cases)
            EXPECT_EQ(pixelAt(dst, e.x, e.y), e.colour[p])
                << "pattern " << kPatterns[p] << " at " << e.x << "," << e.y;
    }
}

TEST(Demosaic, GradientFollowsTheSmallerGreenDifference)
{
    // RGGB (2,2): horizontal green difference 90, vertical 20, so green is the vertical mean 170;
    // blue is 170 plus the mean colour difference of the four diagonal blue sites (-518 / 4).
    Owned src(mosaic(4, 4, kCFA_RGGB, kMosaic4));
    Owned dst(demosaic(src, kDEMOSAIC_GRADIENT));
    // The mean difference -518 / 4 = -129.5 rounds away from zero to -130, so blue is 170 - 130 =
    // 40. Red is the site's own sample, 3.
    EXPECT_EQ(pixelAt(dst, 2, 2), (Rgb { 3, 170, 40 }));
    // (1,1) is a blue site whose horizontal difference (70) beats the vertical one (80).
    EXPECT_EQ(pixelAt(dst, 1, 1).g, 215);
    EXPECT_EQ(pixelAt(dst, 1, 1).b, 7);
}

TEST(Demosaic, GradientKeepsAGreyEdgeGreyWhereBilinearFringes)
{
    // Both directions are needed: a vertical edge tests the choice of the vertical green pair, a
    // horizontal edge that of the horizontal pair.
    const kSize n = 8;
    for (bool vertical : { true, false }) {
        std::vector<int> grey(n * n);
        for (kSize y = 0; y < n; ++y)
            for (kSize x = 0; x < n; ++x)
                grey[y * n + x] = (vertical ? x : y) < 4 ? 40 : 200;
        for (k32s cfa : kPatterns) {
            Owned src(mosaic(n, n, cfa, grey));
            Owned gradient(demosaic(src, kDEMOSAIC_GRADIENT));
            Owned bilinear(demosaic(src, kDEMOSAIC_BILINEAR));
            bool fringed = false;
            // Two pixels of margin are left out. A border site takes the plain mean of the greens
            // it has, so with a horizontal edge a non-green site at (0,3) gets (40 + 40 + 200) / 3
            // = 93 rather than 40, and the pixels next to the border use that green in their
            // colour differences.
            for (kSize y = 2; y + 2 < n; ++y) {
                for (kSize x = 2; x + 2 < n; ++x) {
                    const int v = grey[y * n + x];
                    // At x = 3 beside the vertical edge a non-green site sees a horizontal
                    // difference of 160 and a vertical one of 0, so green is 40; all colour
                    // differences are then zero and the pixel stays grey. Bilinear averages 40,
                    // 200, 40 and 40 there and gets 80.
                    EXPECT_EQ(pixelAt(gradient, x, y), (Rgb { v, v, v })) << cfa << " " << x << "," << y;
                    fringed = fringed || !(pixelAt(bilinear, x, y) == Rgb { v, v, v });
                }
            }
            EXPECT_TRUE(fringed) << "the edge must be hard for bilinear, else this test shows nothing";
        }
    }
}

TEST(Demosaic, ReduceTakesOnePixelPerCell)
{
    // The two greens are averaged and halves round up: under GBRG they are 10 and 41, so 25.5
    // becomes 26. Under BGGR they are 20 and 30 and give 25.
    const std::vector<int> cell = { 10, 20, 30, 41 };
    const Rgb expected[] = { { 41, 25, 10 }, { 30, 26, 20 }, { 20, 26, 30 }, { 10, 25, 41 } };
    for (int p = 0; p < 4; ++p) {
        Owned src(mosaic(2, 2, kPatterns[p], cell));
        Owned dst(demosaic(src, kDEMOSAIC_REDUCE, kTYPE_ARGB));
        ASSERT_EQ(kImage_Width(dst), 1u);
        EXPECT_EQ(pixelAt(dst, 0, 0), expected[p]) << kPatterns[p];
        EXPECT_EQ(static_cast<const k8u*>(kImage_Data(dst))[3], 255) << "alpha of a BGRA destination";
    }
}

TEST(Demosaic, FlatColourComesBackExactlyEverywhere)
{
    const int colour[3] = { 200, 100, 50 }; // red, green, blue
    for (k32s cfa : kPatterns) {
        const kSize w = 7, h = 5; // odd sizes: the last row and column are of the other parity
        std::vector<int> values(w * h);
        // Colour index by pattern, then by (y & 1) * 2 + (x & 1). For GRBG the row is 1, 0, 2, 1,
        // so an even row starts green, red and an odd row blue, green.
        const int at[4][4] = { { 2, 1, 1, 0 }, { 1, 2, 0, 1 }, { 1, 0, 2, 1 }, { 0, 1, 1, 2 } };
        for (kSize y = 0; y < h; ++y)
            for (kSize x = 0; x < w; ++x)
                values[y * w + x] = colour[at[cfa - 1][(y & 1) * 2 + (x & 1)]];
        Owned src(mosaic(w, h, cfa, values));
        // A flat colour must survive without rounding loss: means of equal samples are exact, and
        // gradient adds a constant difference, such as 200 - 100, to a green of 100.
        for (k32s algorithm : { kDEMOSAIC_REDUCE, kDEMOSAIC_BILINEAR, kDEMOSAIC_GRADIENT }) {
            Owned dst(demosaic(src, algorithm));
            for (kSize y = 0; y < kImage_Height(dst); ++y)
                for (kSize x = 0; x < kImage_Width(dst); ++x)
                    ASSERT_EQ(pixelAt(dst, x, y), (Rgb { 200, 100, 50 }))
                        << cfa << "/" << algorithm << " " << x << "," << y;
        }
    }
}

TEST(Demosaic, NarrowImagesAreSafeAndMissingColoursAreZero)
{
    // With reduce, the sizes that have a side of one pixel give an empty destination. demosaic()
    // still expects kOK for it, and the pixel loops below then do nothing.
    const kSize sizes[][2] = { { 1, 1 }, { 1, 6 }, { 6, 1 }, { 2, 1 }, { 1, 2 }, { 3, 2 } };
    for (const auto& size : sizes) {
        const kSize w = size[0], h = size[1];
        std::vector<int> values(w * h, 90);
        for (k32s cfa : kPatterns) {
            Owned src(mosaic(w, h, cfa, values));
            for (k32s algorithm : { kDEMOSAIC_REDUCE, kDEMOSAIC_BILINEAR, kDEMOSAIC_GRADIENT }) {
                Owned dst(demosaic(src, algorithm));
                for (kSize y = 0; y < kImage_Height(dst); ++y) {
                    for (kSize x = 0; x < kImage_Width(dst); ++x) {
                        const Rgb c = pixelAt(dst, x, y);
                        // With 90 everywhere, a mean over any number of samples is 90 and the
                        // colour differences are 0, so another value would mean a read outside the
                        // image or a wrong divisor.
                        for (int v : { c.r, c.g, c.b })
                            EXPECT_TRUE(v == 90 || v == 0) << w << "x" << h << " " << cfa << "/" << algorithm;
                    }
                }
            }
        }
    }
    // A single column of an RGGB mosaic has no blue sample at all.
    Owned column(mosaic(1, 3, kCFA_RGGB, { 10, 20, 30 }));
    Owned dst(demosaic(column, kDEMOSAIC_BILINEAR));
    // The column reads red 10, green 20, red 30. The first pixel sees one green neighbour; the
    // second averages the two reds to 20.
    EXPECT_EQ(pixelAt(dst, 0, 0), (Rgb { 10, 20, 0 }));
    EXPECT_EQ(pixelAt(dst, 0, 1), (Rgb { 20, 20, 0 }));
}

TEST(Demosaic, WritesOnlyInsideAPaddedDestination)
{
    Owned src(mosaic(4, 4, kCFA_GRBG, kMosaic4));
    // A row has 16 bytes of pixels and 12 of padding, filled with 0xAB so that a stray write
    // shows.
    const kSize stride = 4 * 4 + 12;
    std::vector<k8u> pixels(stride * 4, 0xAB);
    // Declared after pixels, so the image attached to that buffer is destroyed before the buffer
    // is.
    Owned dst;
    ASSERT_EQ(kImage_Construct(dst.out(), kTYPE_8U, 0, 0), kOK);
    ASSERT_EQ(kImage_Attach(dst, pixels.data(), kTYPE_RGB, 4, 4, stride), kOK);
    ASSERT_EQ(kIpp_Demosaic(src, dst, kDEMOSAIC_GRADIENT), kOK);
    for (kSize y = 0; y < 4; ++y)
        for (kSize i = 16; i < stride; ++i)
            EXPECT_EQ(pixels[y * stride + i], 0xAB) << "padding of row " << y;
}

TEST(Demosaic, RefusesWhatItCannotDo)
{
    Owned src(mosaic(4, 4, kCFA_RGGB, kMosaic4));
    // Each image breaks one rule and is otherwise acceptable, so a refusal can be traced to that
    // rule. The 16-bit source gets a CFA for this reason.
    Owned plain, wrongSize, grey, dst, wide;
    ASSERT_EQ(kImage_Construct(plain.out(), kTYPE_8U, 4, 4), kOK); // no CFA
    ASSERT_EQ(kImage_Construct(wrongSize.out(), kTYPE_RGB, 3, 4), kOK);
    ASSERT_EQ(kImage_Construct(grey.out(), kTYPE_8U, 4, 4), kOK);
    ASSERT_EQ(kImage_Construct(dst.out(), kTYPE_RGB, 4, 4), kOK);
    ASSERT_EQ(kImage_Construct(wide.out(), kTYPE_16U, 4, 4), kOK);
    ASSERT_EQ(kImage_SetCfa(wide, kCFA_RGGB), kOK);
    EXPECT_EQ(kIpp_Demosaic(plain, dst, kDEMOSAIC_BILINEAR), kERROR_PARAMETER);
    EXPECT_EQ(kIpp_Demosaic(src, wrongSize, kDEMOSAIC_BILINEAR), kERROR_PARAMETER);
    EXPECT_EQ(kIpp_Demosaic(src, dst, kDEMOSAIC_REDUCE), kERROR_PARAMETER) << "reduce wants half size";
    EXPECT_EQ(kIpp_Demosaic(src, grey, kDEMOSAIC_BILINEAR), kERROR_PARAMETER);
    EXPECT_EQ(kIpp_Demosaic(wide, dst, kDEMOSAIC_BILINEAR), kERROR_PARAMETER);
    // The value 3 is none of the three algorithms.
    EXPECT_EQ(kIpp_Demosaic(src, dst, 3), kERROR_PARAMETER);
    // A missing image is a handle error, unlike the unsuitable images above, which are parameter
    // errors.
    EXPECT_EQ(kIpp_Demosaic(src, nullptr, kDEMOSAIC_BILINEAR), kERROR_HANDLE);
    EXPECT_EQ(kImage_SetCfa(src, 5), kERROR_PARAMETER);
}

// ---- the per-pixel definitions, written out plainly -------------------------------------------

struct Reference {
    // Held by reference, so the samples must outlive this object and must not change between
    // prepare() and gradient().
    const std::vector<k8u>& m;
    kSize w, h;
    int pattern[4]; // colour (0 red, 1 green, 2 blue) by (y & 1) * 2 + (x & 1)

    // Patterns repeat every two pixels, so the parities of x and y decide: (3,2) has index 0 * 2 +
    // 1 = 1.
    int colour(kSize x, kSize y) const { return pattern[(y & 1) * 2 + (x & 1)]; }
    int at(kSize x, kSize y) const { return m[y * w + x]; }

    // Calls fn for the pixels around (x, y) that lie inside the image, without the centre: 8 in
    // the interior, 3 in a corner of a larger image. The arithmetic is signed because x - 1 at x =
    // 0 would wrap in kSize.
    template <class Fn> void neighbours(kSize x, kSize y, Fn fn) const
    {
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                const long nx = long(x) + dx, ny = long(y) + dy;
                if ((dx || dy) && nx >= 0 && ny >= 0 && nx < long(w) && ny < long(h))
                    fn(kSize(nx), kSize(ny));
            }
    }

    // A colour is the mean of its samples among the surrounding pixels, and the site's own colour
    // is its own sample.
    Rgb bilinear(kSize x, kSize y) const
    {
        int sum[3] = {}, count[3] = {}, v[3];
        neighbours(x, y, [&](kSize nx, kSize ny) {
            sum[colour(nx, ny)] += at(nx, ny);
            ++count[colour(nx, ny)];
        });
        for (int c = 0; c < 3; ++c)
            v[c] = count[c] ? (sum[c] + count[c] / 2) / count[c] : 0;
        // Comes after the means because a green site also has green diagonal neighbours, whose
        // mean must give way to the real sample.
        v[colour(x, y)] = at(x, y);
        return { v[0], v[1], v[2] };
    }

    std::vector<int> greens; // green() of every pixel, filled by prepare()

    // Has to run before gradient(), which reads the greens of the neighbours as well as that of
    // the pixel itself.
    void prepare()
    {
        greens.resize(w * h);
        for (kSize y = 0; y < h; ++y)
            for (kSize x = 0; x < w; ++x)
                greens[y * w + x] = green(x, y);
    }

    // Green samples pass through. An interior site averages the pair with the smaller difference,
    // and all four when the differences are equal; a border site averages the direct neighbours it
    // has.
    int green(kSize x, kSize y) const
    {
        if (colour(x, y) == 1)
            return at(x, y);
        if (x > 0 && x + 1 < w && y > 0 && y + 1 < h) {
            const int l = at(x - 1, y), r = at(x + 1, y), t = at(x, y - 1), b = at(x, y + 1);
            const int dh = std::abs(l - r), dv = std::abs(t - b);
            // With left 250, right 180, top 200 and bottom 120 the differences are 70 and 80, so
            // the horizontal pair wins: (430 + 1) / 2 = 215.
            return dh < dv ? (l + r + 1) / 2 : dv < dh ? (t + b + 1) / 2 : (l + r + t + b + 2) / 4;
        }
        int sum = 0, count = 0;
        const long d[4][2] = { { -1, 0 }, { 1, 0 }, { 0, -1 }, { 0, 1 } };
        for (const auto& o : d) {
            const long nx = long(x) + o[0], ny = long(y) + o[1];
            if (nx >= 0 && ny >= 0 && nx < long(w) && ny < long(h))
                sum += at(kSize(nx), kSize(ny)), ++count;
        }
        // A single non-green pixel has no green neighbour at all and gets 0.
        return count ? (sum + count / 2) / count : 0;
    }

    // Red and blue are rebuilt as green plus the mean difference between colour and green at the
    // neighbouring sites of that colour.
    Rgb gradient(kSize x, kSize y) const
    {
        int sum[3] = {}, count[3] = {}, v[3];
        neighbours(x, y, [&](kSize nx, kSize ny) {
            sum[colour(nx, ny)] += at(nx, ny) - greens[ny * w + nx];
            ++count[colour(nx, ny)];
        });
        const int g = greens[y * w + x];
        for (int c : { 0, 2 }) {
            // A colour without a sample nearby is 0; going on would divide by zero.
            if (!count[c]) {
                v[c] = 0;
                continue;
            }
            const int s = sum[c], n = count[c];
            // Halves round away from zero on both sides. For -518 over 4 this gives -((518 + 2) /
            // 4) = -130, whereas (-518 + 2) / 4 would truncate to -129.
            const int mean = s >= 0 ? (s + n / 2) / n : -((-s + n / 2) / n);
            // Green and the mean difference come from different sites, so their sum can leave the
            // byte range.
            v[c] = std::clamp(g + mean, 0, 255);
        }
        v[1] = g;
        v[colour(x, y)] = at(x, y);
        return { v[0], v[1], v[2] };
    }
};

TEST(Demosaic, EveryPixelFollowsTheDefinitionOnRandomMosaics)
{
    // The large sizes split over several threads, and the largest is written with streaming stores;
    // the small ones are all border.
    const kSize sizes[][2] = { { 1, 1 }, { 1, 9 }, { 9, 1 }, { 2, 2 }, { 3, 3 }, { 5, 4 }, { 17, 9 },
        { 64, 33 }, { 1030, 520 }, { 2051, 1030 } };
    const int patterns[4][4] = { { 2, 1, 1, 0 }, { 1, 2, 0, 1 }, { 1, 0, 2, 1 }, { 0, 1, 1, 2 } };
    // The fixed seed repeats the same mosaics in each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const auto& size : sizes) {
        const kSize w = size[0], h = size[1];
        std::vector<k8u> values(w * h);
        for (k8u& v : values)
            v = static_cast<k8u>(random() & 0xFF);
        for (k32s cfa : kPatterns) {
            // Of the sizes above, only 1030 x 520 and 2051 x 1030 exceed this limit.
            if (w * h > 100000 && cfa != kCFA_GRBG)
                continue; // the band split does not depend on the pattern; keep the test quick
            Owned src;
            ASSERT_EQ(kImage_Construct(src.out(), kTYPE_8U, w, h), kOK);
            // One copy for the whole image relies on the rows of the 8-bit source being packed,
            // with a stride equal to the width.
            std::memcpy(kImage_Data(src), values.data(), values.size());
            ASSERT_EQ(kImage_SetCfa(src, cfa), kOK);
            // pattern and greens start empty. The pattern has to be copied in before prepare(),
            // which asks for the colour of every site.
            Reference ref { values, w, h, {}, {} };
            std::memcpy(ref.pattern, patterns[cfa - 1], sizeof(ref.pattern));
            ref.prepare();
            Owned bilinear(demosaic(src, kDEMOSAIC_BILINEAR));
            Owned gradient(demosaic(src, kDEMOSAIC_GRADIENT));
            // Shared by both algorithms and restarted for each mosaic; the loops end once it
            // reaches 5, so a broken path does not flood the log.
            int mismatches = 0;
            for (kSize y = 0; y < h && mismatches < 5; ++y) {
                // Applies only to 2051 x 1030: the first three rows, the last three and the
                // multiples of 97 are compared, 16 rows in all.
                if (w * h > 1000000 && y > 2 && y + 3 < h && y % 97 != 0)
                    continue; // sample the rows of the largest image: borders, band edges and more
                for (kSize x = 0; x < w && mismatches < 5; ++x) {
                    if (!(pixelAt(bilinear, x, y) == ref.bilinear(x, y))) {
                        ++mismatches;
                        ADD_FAILURE() << "bilinear " << w << "x" << h << " cfa " << cfa << " at " << x << ","
                                      << y << ": " << pixelAt(bilinear, x, y) << " != " << ref.bilinear(x, y);
                    }
                    if (!(pixelAt(gradient, x, y) == ref.gradient(x, y))) {
                        ++mismatches;
                        ADD_FAILURE() << "gradient " << w << "x" << h << " cfa " << cfa << " at " << x << ","
                                      << y << ": " << pixelAt(gradient, x, y) << " != " << ref.gradient(x, y);
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

TEST(Demosaic, CallersOnSeveralThreadsAtOnceGetTheSameResult)
{
    // Large enough to be split over the worker pool; while one caller holds the pool the others work alone.
    const kSize w = 1030, h = 520;
    std::vector<int> values(w * h);
    std::mt19937 random(3);
    for (int& v : values)
        v = static_cast<int>(random() & 0xFF);
    Owned src(mosaic(w, h, kCFA_BGGR, values));
    // Computed before the callers start, so the reference result comes from a call without
    // competition.
    Owned expected(demosaic(src, kDEMOSAIC_GRADIENT));
    // Whole rows are compared as raw bytes, which requires the results to have the same stride as
    // the expected image.
    const kSize bytes = kImage_Stride(expected) * h;
    std::vector<Owned> results(4);
    for (Owned& r : results)
        ASSERT_EQ(kImage_Construct(r.out(), kTYPE_RGB, w, h), kOK);
    std::vector<std::thread> callers;
    // Each caller writes to its own image and shares only the source. The references stay valid
    // because results is not resized and is still alive when the threads are joined.
    for (Owned& r : results)
        callers.emplace_back([&src, &r] {
            for (int i = 0; i < 2; ++i)
                kIpp_Demosaic(src, r, kDEMOSAIC_GRADIENT);
        });
    // The results may be read only after all callers have finished; a thread that was not joined
    // would also terminate the program on destruction.
    for (std::thread& t : callers)
        t.join();
    for (const Owned& r : results)
        EXPECT_EQ(std::memcmp(kImage_Data(r), kImage_Data(expected), bytes), 0);
}

} // namespace
