// kImage geometry and ownership, BMP files read back, resampling and mirroring.
#include "ImagingTestSupport.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using imgtest::Owned;

namespace {

// A 4-byte pixel in a 10-pixel row and a 2-byte pixel with spare stride show both outcomes: a
// request that is too small is raised, and one that is large enough is kept.
TEST(Image, InitTreatsTheGivenStrideAsAMinimum)
{
    Owned image;
    ASSERT_EQ(kImage_Create(image.out()), kOK);
    EXPECT_EQ(kImage_Data(image), nullptr) << "an empty image has no pixels";
    // The stride of an 8-bit mosaic handed to a 4-byte image: too small, so the image widens it.
    ASSERT_EQ(kImage_Init(image, kTYPE_RGB, 10, 3, 10), kOK);
    // Ten pixels of 4 bytes need 40 bytes, so the requested 10 is raised to 40 and the pitch
    // becomes 40 / 4 = 10 pixels.
    EXPECT_EQ(kImage_Stride(image), 40u);
    EXPECT_EQ(kImage_Pitch(image), 10u);
    // The same object is initialised again. A 16S row needs only 10 * 2 = 20 bytes, so the stride
    // of 64 stands and the pitch is 64 / 2 = 32.
    ASSERT_EQ(kImage_Init(image, kTYPE_16S, 10, 3, 64), kOK);
    EXPECT_EQ(kImage_Stride(image), 64u);
    EXPECT_EQ(kImage_Pitch(image), 32u) << "pitch counts pixels";
    EXPECT_EQ(kImage_PixelSize(image), 2u);
    // Rows advance by the stride, not by the 20 bytes of pixels, so row 2 starts at 2 * 64 = 128.
    EXPECT_EQ(static_cast<k8u*>(kImage_RowAt(image, 2)) - static_cast<k8u*>(kImage_Data(image)), 128);
    // Rows run from 0 to 2 and columns from 0 to 9. Column 10 is refused even though the wide
    // stride leaves bytes there.
    EXPECT_EQ(kImage_RowAt(image, 3), nullptr);
    EXPECT_EQ(kImage_At(image, 10, 0), nullptr);
}

TEST(Image, RefusesAbsurdAndNegativeSizes)
{
    Owned image;
    // As an unsigned size this wraps to a value near the top of the range, so it has to be refused
    // by its magnitude; no sign is left to look at.
    const kSize negative = static_cast<kSize>(static_cast<k64s>(-5)); // a negative int passed as a size
    struct Case {
        kType type;
        kSize w, h;
        kStatus status;
    } cases[] = {
        { kTYPE_8U, negative, 4, kERROR_PARAMETER },
        { kTYPE_8U, 4, negative, kERROR_PARAMETER },
        { kTYPE_64F, 1u << 20, 1u << 20, kERROR_PARAMETER }, // 8 TiB
        { kTYPE_8U, kIMAGE_MAX_DIMENSION + 1ull, 1, kERROR_PARAMETER },
        { kTYPE_ARRAY1, 4, 4, kERROR_TYPE }, // an object type is no pixel
        { kTYPE_POINTER, 4, 4, kERROR_TYPE },
        { 999, 4, 4, kERROR_TYPE },
    };
    // out() empties the holder before each call, so the null check shows that the refused
    // construction itself handed nothing back.
    for (const Case& c : cases) {
        EXPECT_EQ(kImage_Construct(image.out(), c.type, c.w, c.h), c.status) << c.w << "x" << c.h;
        EXPECT_EQ(image.obj, nullptr);
    }
    ASSERT_EQ(kImage_Create(image.out()), kOK);
    k8u pixels[16];
    // Four 16U pixels take 8 bytes. kImage_Init would widen a stride of 7, but the layout of
    // attached memory belongs to the caller, so here it is an error.
    EXPECT_EQ(kImage_Attach(image, pixels, kTYPE_16U, 4, 2, 7), kERROR_PARAMETER) << "stride below a row";
    EXPECT_EQ(kImage_Attach(image, nullptr, kTYPE_8U, 4, 2, 4), kERROR_PARAMETER);
    EXPECT_EQ(kImage_Init(image, kTYPE_8U, negative, 1, 0), kERROR_PARAMETER);
}

TEST(Image, AWrapperLeavesItsPixelsAloneAndItsCloneOwnsACopy)
{
    // Three rows of 8 bytes, each byte holding its own index; the image attached below uses only
    // the first 5 bytes of each row.
    std::vector<k8u> pixels(3 * 8);
    std::iota(pixels.begin(), pixels.end(), 0);
    Owned wrapper, copy;
    ASSERT_EQ(kImage_Construct(wrapper.out(), kTYPE_8U, 0, 0), kOK);
    // The wrapper refers to the vector's own memory, so the vector has to outlive the wrapper's
    // use of it.
    ASSERT_EQ(kImage_Attach(wrapper, pixels.data(), kTYPE_8U, 5, 3, 8), kOK);
    ASSERT_EQ(kImage_SetCfa(wrapper, kCFA_GBRG), kOK);
    ASSERT_EQ(kData_SetLabel(wrapper, "layer"), kOK);
    EXPECT_EQ(kImage_Data(wrapper), pixels.data());
    ASSERT_EQ(kData_Clone(copy.out(), wrapper), kOK);
    EXPECT_NE(kImage_Data(copy), pixels.data());
    EXPECT_EQ(kImage_Cfa(copy), kCFA_GBRG);
    EXPECT_STREQ(kData_Label(copy), "layer");
    // Pixel (4, 2) lies at 2 * 8 + 4 = 20 in the vector and so holds 20. kImage_At finds it in the
    // copy whatever stride the copy has.
    EXPECT_EQ(*static_cast<k8u*>(kImage_At(copy, 4, 2)), 20);
    wrapper.reset(); // must not free the vector's memory (ASan would tell)
    // Changing the source byte after cloning tells a real copy from one that still shares the
    // vector.
    pixels[20] = 99;
    EXPECT_EQ(*static_cast<k8u*>(kImage_At(copy, 4, 2)), 20);
}

TEST(Image, AccessorsTolerateWrongHandles)
{
    // A graphic is a valid object of the wrong type. Getters answer with a neutral value (0, null,
    // kCFA_NONE), while calls that change something return a status: kERROR_TYPE for the wrong
    // type, kERROR_HANDLE for null.
    Owned graphic;
    ASSERT_EQ(kGraphic_Construct(graphic.out()), kOK);
    EXPECT_EQ(kImage_Width(graphic), 0u);
    EXPECT_EQ(kImage_Data(nullptr), nullptr);
    EXPECT_EQ(kImage_Cfa(graphic), kCFA_NONE);
    EXPECT_EQ(kImage_SetCfa(graphic, kCFA_RGGB), kERROR_TYPE);
    EXPECT_EQ(kImage_Init(nullptr, kTYPE_8U, 1, 1, 0), kERROR_HANDLE);
}

// ---- BMP ------------------------------------------------------------------------------------------

class TempFile {
public:
    // The process id keeps test programs that run side by side apart. Within one process each
    // TempFile gets the same path, so two must not be alive together. Nothing is created on disk
    // here.
    TempFile()
        : path_(
            (std::filesystem::temp_directory_path() / ("corra-img-" + std::to_string(::getpid()) + ".bmp"))
                .string())
    {
    }
    // Removing a file that does not exist is no error, so a test whose save was refused can end
    // here too.
    ~TempFile() { std::filesystem::remove(path_); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Shifts make the result independent of the host's byte order. The top byte becomes unsigned
// first, because an int shifted by 24 could run into the sign bit. The caller must ensure that at
// + 3 is inside the vector, as operator[] does not check.
k32u le32(const std::vector<k8u>& b, kSize at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (k32u(b[at + 3]) << 24);
}

TEST(Image, SavesBitmapsThatReadBackPixelForPixel)
{
    struct Case {
        kType type;
        unsigned bits;
    } cases[] = { { kTYPE_8U, 8 }, { kTYPE_RGB, 24 }, { kTYPE_ARGB, 32 } };
    const kSize w = 3, h = 2; // 3 pixels: rows need padding at 8 and 24 bits
    for (const Case& c : cases) {
        Owned image;
        ASSERT_EQ(kImage_Construct(image.out(), c.type, w, h), kOK);
        const kSize size = kImage_PixelSize(image);
        // Each byte is 10 times the pixel's number plus its channel index, at most 50 + 3 = 53, so
        // a swapped row, column or channel gives a different value.
        for (kSize y = 0; y < h; ++y)
            for (kSize x = 0; x < w; ++x)
                for (kSize i = 0; i < size; ++i)
                    static_cast<k8u*>(kImage_At(image, x, y))[i] = static_cast<k8u>(10 * (y * w + x) + i);
        TempFile file;
        ASSERT_EQ(kImage_Save(image, file.path()), kOK);
        std::ifstream in(file.path(), std::ios::binary);
        // The extra parentheses keep the compiler from reading this as a function declaration.
        const std::vector<k8u> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A bitmap starts with a 14-byte file header and a 40-byte info header. The fixed offsets
        // read below need these 54 bytes, hence an assertion that stops the test.
        ASSERT_GE(bmp.size(), 54u);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(le32(bmp, 2), bmp.size());
        EXPECT_EQ(le32(bmp, 18), w);
        EXPECT_EQ(le32(bmp, 22), h) << "bottom-up rows";
        EXPECT_EQ(bmp[28], c.bits);
        if (c.bits == 8) {
            // Palette entries take 4 bytes, so entry 200 is at 54 + 800 = 854; 200 is 0xC8,
            // repeated for blue, green and red.
            EXPECT_EQ(le32(bmp, 54 + 4 * 200), 0x00C8C8C8u) << "grey palette";
        }
        const kSize offset = le32(bmp, 10);
        // Rows are padded to a multiple of 4 bytes: 3 pixels give 3 -> 4 at 8 bits, 9 -> 12 at 24
        // bits and 12 -> 12 at 32 bits.
        const kSize rowBytes = (w * c.bits / 8 + 3) / 4 * 4;
        ASSERT_EQ(bmp.size(), offset + rowBytes * h);
        // Image row y is file row h - 1 - y, so row 0 is stored last. Only bits / 8 channels are
        // compared: an RGB pixel has 4 bytes in memory but 3 in the file.
        for (kSize y = 0; y < h; ++y)
            for (kSize x = 0; x < w; ++x)
                for (kSize i = 0; i < c.bits / 8; ++i)
                    EXPECT_EQ(bmp[offset + (h - 1 - y) * rowBytes + x * c.bits / 8 + i], 10 * (y * w + x) + i)
                        << c.bits << " bits at " << x << "," << y;
    }
}

TEST(Image, SaveRefusesWhatABitmapCannotHoldAndLeavesNoFile)
{
    Owned image, empty;
    ASSERT_EQ(kImage_Construct(image.out(), kTYPE_16U, 2, 2), kOK);
    ASSERT_EQ(kImage_Construct(empty.out(), kTYPE_8U, 0, 0), kOK);
    TempFile file;
    // The two refusals differ: a pixel type with no bitmap form is kERROR_NOTIMPL, an image
    // without pixels is kERROR_PARAMETER. Neither may create the file.
    EXPECT_EQ(kImage_Save(image, file.path()), kERROR_NOTIMPL);
    EXPECT_EQ(kImage_Save(empty, file.path()), kERROR_PARAMETER);
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    Owned rgb;
    // This image could be saved, so the error below comes from the missing folder alone.
    ASSERT_EQ(kImage_Construct(rgb.out(), kTYPE_RGB, 2, 2), kOK);
    EXPECT_EQ(kImage_Save(rgb, "/nonexistent-folder/x.bmp"), kERROR_OS);
}

TEST(Image, FailedSaveLeavesTheOldPictureWhole)
{
    TempFile file;
    {
        // The stream lives in its own block so that the text is flushed and the file closed before
        // the fork.
        std::ofstream old(file.path(), std::ios::binary);
        old << "old picture";
    }
    // A child process saves a 4096 x 4096 picture under a file-size limit far below its size.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Ignoring SIGXFSZ turns a write past the limit into an ordinary error that kImage_Save can
    // report. By default the signal would end the child, and WIFEXITED would be false in the
    // parent.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB against 4096 * 4096 bytes, or 16 MiB, of pixels.
        const rlimit limit { 64 * 1024, 64 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child reports by exit code: 2 when the image cannot be built, 1 when the save
        // succeeds, 0 when it fails as expected. _exit skips destructors, so the child does not
        // delete the file the parent still has to read.
        kImage big = kNULL;
        if (kImage_Construct(&big, kTYPE_8U, 4096, 4096) <= 0)
            ::_exit(2);
        ::_exit(kImage_Save(big, file.path()) > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must fail";
    std::ifstream in(file.path(), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old picture");
}

// ---- resampling and mirroring -----------------------------------------------------------------

Owned numbered(kType type, kSize w, kSize h)
{
    // A pixel's first byte is 10 * y + x, so a value names its place: 23 is column 3 of row 2.
    // Other bytes of wider pixels are not set here.
    Owned image;
    EXPECT_EQ(kImage_Construct(image.out(), type, w, h), kOK);
    for (kSize y = 0; y < h; ++y)
        for (kSize x = 0; x < w; ++x)
            *static_cast<k8u*>(kImage_At(image, x, y)) = static_cast<k8u>(10 * y + x);
    // Owned cannot be copied or moved, so the handle is released into a new Owned that is built
    // directly in the caller's variable.
    return Owned(image.release());
}

// Lists the first byte of each pixel, row by row from the top. Going through kImage_At keeps row
// padding out of the list.
std::vector<int> firstBytes(kImage image)
{
    std::vector<int> out;
    for (kSize y = 0; y < kImage_Height(image); ++y)
        for (kSize x = 0; x < kImage_Width(image); ++x)
            out.push_back(*static_cast<k8u*>(kImage_At(image, x, y)));
    return out;
}

TEST(Ipp, ResizeShiftSamplesTheNearestSourcePixelClampedToTheImage)
{
    // Expected values follow from source = destination * scale + offset, rounded down and clamped.
    // At half size the columns are 0, 2 and 4, the last clamped to 3; with an offset of 1.5 they
    // are 1.5, 2.5 and 3.5, giving 1, 2 and 3.
    struct Case {
        const char* name;
        k64f xs, ys, xo, yo;
        std::vector<int> expected; // 3 x 2 destination
    } cases[] = {
        { "identity", 1, 1, 0, 0, { 0, 1, 2, 10, 11, 12 } },
        { "half size", 2, 2, 0, 0, { 0, 2, 3, 20, 22, 23 } },
        { "double size", 0.5, 0.5, 0, 0, { 0, 0, 1, 0, 0, 1 } },
        { "shifted", 1, 1, 1.5, 1, { 11, 12, 13, 21, 22, 23 } },
        { "clamped", 1, 1, -2, 5, { 30, 30, 30, 30, 30, 30 } },
    };
    Owned src = numbered(kTYPE_8U, 4, 4);
    for (const Case& c : cases) {
        Owned dst;
        ASSERT_EQ(kImage_Construct(dst.out(), kTYPE_8U, 3, 2), kOK);
        ASSERT_EQ(kIpp_ResizeShift(src, dst, c.xs, c.ys, c.xo, c.yo, kINTERPOLATION_NEAREST), kOK) << c.name;
        EXPECT_EQ(firstBytes(dst), c.expected) << c.name;
    }
    Owned rgb, other;
    ASSERT_EQ(kImage_Construct(rgb.out(), kTYPE_ARGB, 3, 2), kOK);
    ASSERT_EQ(kImage_Construct(other.out(), kTYPE_8U, 3, 2), kOK);
    EXPECT_EQ(kIpp_ResizeShift(src, rgb, 1, 1, 0, 0, 1), kERROR_PARAMETER) << "pixel types differ";
    // NaN compares false with any bound, so clamping could not catch it and it is refused. 1e300
    // on the next call is an ordinary number and clamps to the edge.
    EXPECT_EQ(kIpp_ResizeShift(src, other, NAN, 1, 0, 0, 1), kERROR_PARAMETER);
    EXPECT_EQ(kIpp_ResizeShift(src, other, 1, 1, 1e300, 0, 1), kOK) << "far outside clamps";
}

TEST(Ipp, MirrorReversesRowsColumnsOrBoth)
{
    // With three columns the middle one stays in place when columns are reversed. Mirroring both
    // ways equals reading the pixels backwards.
    struct Case {
        k32s axis;
        std::vector<int> expected; // of a 3 x 2 image 0 1 2 / 10 11 12
    } cases[] = {
        { kMIRROR_ROWS, { 10, 11, 12, 0, 1, 2 } },
        { kMIRROR_COLUMNS, { 2, 1, 0, 12, 11, 10 } },
        { kMIRROR_BOTH, { 12, 11, 10, 2, 1, 0 } },
    };
    for (const Case& c : cases) {
        // A null destination means the image is mirrored within its own memory, where source
        // pixels are overwritten on the way; the second half of the loop repeats the case with a
        // separate destination.
        Owned inPlace = numbered(kTYPE_8U, 3, 2);
        ASSERT_EQ(kIpp_Mirror(inPlace, nullptr, c.axis), kOK);
        EXPECT_EQ(firstBytes(inPlace), c.expected) << "in place, axis " << c.axis;
        Owned src = numbered(kTYPE_8U, 3, 2);
        Owned dst;
        ASSERT_EQ(kImage_Construct(dst.out(), kTYPE_8U, 3, 2), kOK);
        ASSERT_EQ(kIpp_Mirror(src, dst, c.axis), kOK);
        EXPECT_EQ(firstBytes(dst), c.expected) << "into another, axis " << c.axis;
        EXPECT_EQ(firstBytes(src), (std::vector<int> { 0, 1, 2, 10, 11, 12 })) << "source untouched";
    }
    // 4-byte pixels move whole.
    Owned bgra;
    // Reversing single bytes instead of pixels would give 0x88776655 in p[0].
    ASSERT_EQ(kImage_Construct(bgra.out(), kTYPE_ARGB, 2, 1), kOK);
    k32u* p = static_cast<k32u*>(kImage_Data(bgra));
    p[0] = 0x11223344;
    p[1] = 0x55667788;
    ASSERT_EQ(kIpp_Mirror(bgra, nullptr, kMIRROR_COLUMNS), kOK);
    EXPECT_EQ(p[0], 0x55667788u);
    EXPECT_EQ(p[1], 0x11223344u);
    EXPECT_EQ(kIpp_Mirror(bgra, nullptr, 3), kERROR_PARAMETER);
}

} // namespace
