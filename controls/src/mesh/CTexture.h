/*
 * A texture's pixels as the mesh view uploads them: rows of red, green, blue and a fourth byte,
 * with the size of a device-independent bitmap. The OpenGL texture is made by the scene on its
 * first draw.
 */
#ifndef VEXAL_CTEXTURE_H
#define VEXAL_CTEXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

class VEXAL_API CTexture {
public:
    /* The bitmap information header that describes the pixels. */
    struct Header {
        std::uint32_t size = 40;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint16_t planes = 1;
        std::uint16_t bitCount = 0;
        std::uint32_t compression = 0;
        std::uint32_t imageSize = 0;
    };

    /** Frees the old pixels and allocates height rows of RowSize bytes; 0 when that fails. */
    int Alloc(std::size_t width, std::size_t height, int depth_bits);
    /**
     * Copies `height` rows of `width` pixels (blue, green, red, x) from `pixels`, rows
     * `step_bytes` apart, into packed rows of (red, green, blue, 0). 0 when the buffer cannot
     * be had or the step is shorter than a row.
     */
    int SetPixels(const void* pixels, std::size_t width, std::size_t height, std::size_t step_bytes);

    const std::uint8_t* Data() const { return pixels_.empty() ? nullptr : pixels_.data(); }
    std::size_t Width() const { return width_; }
    std::size_t Height() const { return height_; }
    int Depth() const { return depth_; }
    std::size_t RowSize() const { return rowSize_; }
    const Header& Info() const { return header_; }
    const std::string& Name() const { return name_; }

private:
    std::vector<std::uint8_t> pixels_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    int depth_ = 0;
    std::size_t rowSize_ = 0;
    Header header_;
    std::string name_;
};

#endif
