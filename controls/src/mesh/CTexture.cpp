/*
 * Holds texture pixels in one zero-filled block with rows padded to 4 bytes, and keeps a bitmap
 * header in step with it. SetPixels checks its input, has Alloc size the block, then copies while
 * swapping red and blue.
 */
#include "CTexture.h"

#include <QtGlobal>
#include <new>

namespace {

// Textures are overlays resampled to at most 2048 x 2048; anything far beyond is a wrong size.
constexpr std::size_t kMaxTextureBytes = std::size_t(1) << 30;

} // namespace

int CTexture::Alloc(std::size_t width, std::size_t height, int depth_bits)
{
    // The old state goes first, so a failure further down leaves an empty texture of size 0.
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = rowSize_ = 0;
    depth_ = 0;
    header_ = Header {};
    if (depth_bits <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        qWarning("CTexture::Alloc : Insufisant memory");
        return 0;
    }
    std::size_t row = (width * static_cast<std::size_t>(depth_bits) + 7) / 8;
    // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, padded to 16.
    row = (row + 3) / 4 * 4;
    // Dividing the limit avoids overflow in row * height, and the limit keeps imageSize within 32
    // bits.
    if (height != 0 && row > kMaxTextureBytes / height) {
        qWarning("CTexture::Alloc : Insufisant memory");
        return 0;
    }
    try {
        pixels_.resize(row * height);
    } catch (const std::bad_alloc&) {
        qWarning("CTexture::Alloc : Insufisant memory");
        return 0;
    }
    width_ = width;
    height_ = height;
    depth_ = depth_bits;
    rowSize_ = row;
    header_.width = static_cast<std::int32_t>(width);
    header_.height = static_cast<std::int32_t>(height);
    header_.bitCount = static_cast<std::uint16_t>(depth_bits);
    header_.imageSize = static_cast<std::uint32_t>(row * height);
    return 1;
}

int CTexture::SetPixels(const void* pixels, std::size_t width, std::size_t height, std::size_t step_bytes)
{
    // Refused before Alloc, so the previous pixels survive this failure.
    if (height > 0 && (!pixels || step_bytes < width * 4)) {
        qWarning("CTexture::SetPixels : the row step is shorter than a row");
        return 0;
    }
    if (!Alloc(width, height, 32)) {
        qWarning("Insuffisant memory");
        return 0;
    }
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* in = source + y * step_bytes;
        // At 32 bits a row needs no padding, so width * 4 equals RowSize.
        std::uint8_t* out = pixels_.data() + y * width * 4;
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0;
        }
    }
    name_ = "memory";
    return 1;
}
