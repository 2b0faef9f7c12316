// Decodes arbitrary bytes as a JPEG picture: corrupt, truncated or oversized pictures fail with
// kERROR; nothing ends the process, reads beyond the bytes or leaks.
#include "JpegDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexal::JpegImage image;
    if (vexal::JpegDecode(data, size, &image) == kOK) {
        const std::size_t rowBytes = std::size_t(image.width) * image.channels;
        if (image.width <= 0 || image.height <= 0 || std::size_t(image.stride) < rowBytes
            || image.pixels.size() != std::size_t(image.stride) * image.height)
            std::abort();
    }
    return 0;
}
