/*
 * Decodes a JPEG held in memory for the image display: grey (one channel) and colour (three
 * channels, decoded to blue-green-red bytes) only. Rows are padded to a multiple of 4 bytes.
 * Corrupt or truncated data fails with kERROR; the decoder never ends the process.
 */
#ifndef VEXAL_JPEGDECODER_H
#define VEXAL_JPEGDECODER_H

#include <corra/types.h>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <vexal/VexalExport.h>

namespace vexal {

struct JpegImage {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 blue-green-red
    int stride = 0; // bytes per row, a multiple of 4
    std::vector<std::uint8_t> pixels; // top row first
};

/** The decoded buffer's size limit. */
constexpr std::uint64_t kMaxJpegBytes = 256ull << 20;

/** kOK with the decoded image, or kERROR for data it cannot decode, other channel counts and
 * images over kMaxJpegBytes. */
VEXAL_API kStatus JpegDecode(const void* bytes, std::size_t size, JpegImage* image);

} // namespace vexal

#endif
