/*
 * Checks JpegDecode on pictures encoded in memory, so no image files are needed. QtJpeg supplies
 * grey and colour streams, CmykJpeg drives libjpeg directly for a kind that must be refused, and
 * Resized changes the size announced by a finished stream. On success the tests look at size,
 * channels, row stride and sample pixels. On failure they expect kERROR and an output image that
 * has been emptied.
 */
#include "JpegDecoder.h"

#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <vector>

namespace {

std::vector<std::uint8_t> QtJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", 95));
    return { bytes.begin(), bytes.end() };
}

// A four-channel (CMYK) JPEG, which Qt does not write.
std::vector<std::uint8_t> CmykJpeg(int width, int height)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    // The input layout has to be set before jpeg_set_defaults, which chooses the output colour
    // space from in_color_space.
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 4, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Finishing flushes the last bytes and updates out and size, so both are read only afterwards.
    // The library allocates the buffer with malloc and leaves it to the caller, hence the copy and
    // the free.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

TEST(JpegDecode, GreyAndColourFromQtDecodeToTheirSizeAndColours)
{
    QImage colour(65, 32, QImage::Format_RGB32);
    colour.fill(Qt::black);
    // The colour edge at x = 32 falls on a 16-pixel block boundary, so the blocks sampled at x = 8
    // and x = 56 each hold a single colour.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 65; ++x)
            colour.setPixel(x, y, x < 32 ? qRgb(220, 20, 30) : qRgb(10, 40, 230));
    vexal::JpegImage image;
    const auto bytes = QtJpeg(colour);
    ASSERT_EQ(vexal::JpegDecode(bytes.data(), bytes.size(), &image), kOK);
    EXPECT_EQ(image.width, 65);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.stride, 196) << "65 x 3 bytes padded to a multiple of 4";
    // Pixels are stored as blue, green, red: 220 is expected at offset 2 and 30 at offset 0. Row
    // 16, column 8 starts at 16 x 196 + 24 = 3160.
    const std::uint8_t* red = &image.pixels[std::size_t(16) * image.stride + 8 * 3];
    EXPECT_NEAR(red[2], 220, 12);
    EXPECT_NEAR(red[1], 20, 12);
    EXPECT_NEAR(red[0], 30, 12);
    const std::uint8_t* blue = &image.pixels[std::size_t(16) * image.stride + 56 * 3];
    EXPECT_NEAR(blue[0], 230, 12);
    EXPECT_NEAR(blue[2], 10, 12);

    QImage grey(30, 20, QImage::Format_Grayscale8);
    grey.fill(90);
    const auto greyBytes = QtJpeg(grey);
    // Decoding into the image that still holds the colour picture shows that its old fields are
    // replaced. Thirty one-byte pixels pad to a stride of 32.
    ASSERT_EQ(vexal::JpegDecode(greyBytes.data(), greyBytes.size(), &image), kOK);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(image.stride, 32);
    EXPECT_EQ(image.height, 20);
    EXPECT_NEAR(image.pixels[5 * 32 + 7], 90, 4);
}

TEST(JpegDecode, TruncatedGarbageAndFourChannelDataFail)
{
    QImage colour(64, 64, QImage::Format_RGB32);
    colour.fill(qRgb(1, 2, 3));
    const auto whole = QtJpeg(colour);
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + whole.size() / 2);
    const std::vector<std::uint8_t> headerOnly(whole.begin(), whole.begin() + 20);
    std::vector<std::uint8_t> garbage(500);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto cmyk = CmykJpeg(8, 8);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>* bytes;
    };
    for (const Case& c : { Case { "truncated", &truncated }, Case { "header only", &headerOnly },
             Case { "garbage", &garbage }, Case { "CMYK", &cmyk } }) {
        vexal::JpegImage image;
        // A non-zero width beforehand lets the later check prove that a failed decode resets it.
        image.width = 99;
        EXPECT_EQ(vexal::JpegDecode(c.bytes->data(), c.bytes->size(), &image), kERROR) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
    vexal::JpegImage image;
    EXPECT_EQ(vexal::JpegDecode(whole.data(), 0, &image), kERROR);
}

// The JPEG with the picture size in its frame header replaced by width x height.
std::vector<std::uint8_t> Resized(std::vector<std::uint8_t> bytes, int width, int height)
{
    // After the two marker bytes come a two-byte length and one precision byte, so the height
    // starts at i + 5 and the width at i + 7, high byte first. 9000 is 0x2328 and is written as
    // 0x23, 0x28. The loop bound keeps i + 8 inside the data.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = std::uint8_t(height >> 8);
            bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8);
            bytes[i + 8] = std::uint8_t(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

long PeakKilobytes()
{
    // ru_maxrss is a high-water mark that never falls, so the difference of two readings shows
    // only growth beyond the earlier peak. Linux reports it in kilobytes.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A header that announces a large picture over a few bytes of data fails without first taking
// the memory of the whole picture.
TEST(JpegDecode, ALargePictureAnnouncedOverLittleDataTakesLittleMemory)
{
    QImage colour(16, 16, QImage::Format_RGB32);
    colour.fill(qRgb(10, 20, 30));
    const auto announced = Resized(QtJpeg(colour), 9000, 9000); // 243 MB decoded
    // Read after the input is built, so that only the decode counts against the 64 MB allowance.
    const long before = PeakKilobytes();
    vexal::JpegImage image;
    EXPECT_EQ(vexal::JpegDecode(announced.data(), announced.size(), &image), kERROR);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

} // namespace
