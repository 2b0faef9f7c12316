#include "JpegDecoder.h"

#include <csetjmp>
#include <cstdio> // before jpeglib.h
#include <jpeglib.h>

namespace vexal {
namespace {

// libjpeg's own error handler calls exit(); this one jumps back to the decoder instead.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (level -1) are counted, not printed.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

// Everything that must survive a longjmp lives outside the function that calls setjmp.
struct Decode {
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    JpegImage* out = nullptr;
};

kStatus run(Decode& d, const void* bytes, std::size_t size)
{
    if (setjmp(d.errors.jump))
        return kERROR;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, static_cast<const unsigned char*>(bytes), static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return kERROR;
    const int channels = d.info.num_components;
    if (channels == 1) {
        d.info.out_color_space = JCS_GRAYSCALE;
    } else if (channels == 3) {
        d.info.out_color_space = JCS_EXT_BGR;
    } else {
        return kERROR;
    }
    const std::uint64_t width = d.info.image_width, height = d.info.image_height;
    const std::uint64_t stride = (width * channels + 3) & ~std::uint64_t(3);
    if (width == 0 || height == 0 || stride * height > kMaxJpegBytes)
        return kERROR;
    jpeg_start_decompress(&d.info);
    if (d.info.output_width != width || d.info.output_height != height
        || d.info.output_components != channels)
        return kERROR;
    JpegImage& image = *d.out;
    image.pixels.clear();
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = channels;
    image.stride = static_cast<int>(stride);
    // The buffer grows with the rows decoded, so a header that announces a large picture over a
    // few bytes of data costs no more than those bytes decode to.
    while (d.info.output_scanline < d.info.output_height) {
        const std::size_t offset = std::size_t(d.info.output_scanline) * stride;
        image.pixels.resize(offset + stride);
        JSAMPROW row = image.pixels.data() + offset;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1)
            return kERROR;
        // Data that ends early is padded by libjpeg with a warning; a warning is corrupt data.
        if (d.errors.pub.num_warnings > 0)
            return kERROR;
    }
    jpeg_finish_decompress(&d.info);
    return kOK;
}

} // namespace

kStatus JpegDecode(const void* bytes, std::size_t size, JpegImage* image)
{
    if (!image || !bytes || size == 0)
        return kERROR;
    Decode d;
    d.out = image;
    d.info.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = onError;
    d.errors.pub.emit_message = onMessage;
    const kStatus status = run(d, bytes, size);
    jpeg_destroy_decompress(&d.info);
    if (!kSUCCESS(status))
        *image = JpegImage {};
    return status;
}

} // namespace vexal
