/*
 * Holds two-dimensional pixel data that an image either owns or borrows, and copies, saves and
 * loads it. Sizes pass through imageExtent, which bounds them before allocate makes a zeroed block
 * or attach takes the caller's memory; both then record the result with setGeometry. Rows may be
 * padded in memory, but clones and the stream hold packed rows, so those paths copy row by row.
 * The C functions at the end check the handle and their arguments and then call these methods.
 */
#include "Image.h"

#include "Wire.h"

#include <cstring>

namespace corra {

namespace {

// Has to change with the field order in write, as read accepts this value alone.
constexpr k8u kImageVersion = 1;

// A range test, so it counts on the CFA constants being consecutive from kCFA_NONE to kCFA_RGGB.
bool validCfa(k32s cfa)
{
    return cfa >= kCFA_NONE && cfa <= kCFA_RGGB;
}

} // namespace

// A result of 0 marks a type that cannot be a pixel, pointers included, and callers must test for
// it before using the size.
kSize imagePixelSize(kType pixelType)
{
    if (pixelType == kTYPE_POINTER || !kType_IsValue(pixelType))
        return 0;
    return kType_Size(pixelType);
}

// Gives the packed sizes: 640 x 480 with 3-byte pixels is a row of 1920 and a total of 921600.
// Both products are checked for wrapping, and the outputs are written only on success. A zero
// width or height is valid.
kStatus imageExtent(kType pixelType, kSize width, kSize height, kSize* rowBytes, kSize* totalBytes)
{
    const kSize size = imagePixelSize(pixelType);
    if (size == 0)
        return kERROR_TYPE;
    if (width > kIMAGE_MAX_DIMENSION || height > kIMAGE_MAX_DIMENSION)
        return kERROR_PARAMETER;
    kSize row = 0, total = 0;
    if (__builtin_mul_overflow(width, size, &row) || __builtin_mul_overflow(row, height, &total)
        || total > kIMAGE_MAX_BYTES)
        return kERROR_PARAMETER;
    *rowBytes = row;
    *totalBytes = total;
    return kOK;
}

// Leaves owned_ and the CFA alone, so the caller must settle who owns data before the call.
void Image::setGeometry(kType type, kSize pixelSize, kSize width, kSize height, kSize stride, k8u* data)
{
    pixelType_ = type;
    pixelSize_ = pixelSize;
    width_ = width;
    height_ = height;
    stride_ = stride;
    data_ = data;
}

// The stride is the larger of minStride and the packed row, so 0 asks for packed rows. With a row
// of 30, a minStride of 32 and 10 rows the block needs 320 bytes, not 300, hence the second check
// of the total.
kStatus Image::allocate(kType pixelType, kSize width, kSize height, kSize minStride)
{
    kSize row = 0, total = 0;
    kStatus status = imageExtent(pixelType, width, height, &row, &total);
    if (status <= 0)
        return status;
    const kSize stride = minStride > row ? minStride : row;
    if (__builtin_mul_overflow(stride, height, &total) || total > kIMAGE_MAX_BYTES)
        return kERROR_PARAMETER;
    std::unique_ptr<k64u[]> block;
    if (total > 0) {
        block.reset(new (std::nothrow) k64u[(total + 7) / 8]());
        if (!block)
            return kERROR_MEMORY;
    }
    // The old pixels are let go only now, so every failure above leaves the image as it was. An
    // empty image ends up with a null data pointer.
    owned_ = std::move(block);
    setGeometry(
        pixelType, imagePixelSize(pixelType), width, height, stride, reinterpret_cast<k8u*>(owned_.get()));
    return kOK;
}

// Borrows the pixels: the caller must keep them alive while the image uses them. A stride of 0
// means packed rows, and null pixels are accepted only when the image is empty.
kStatus Image::attach(void* pixels, kType pixelType, kSize width, kSize height, kSize stride)
{
    kSize row = 0, total = 0;
    kStatus status = imageExtent(pixelType, width, height, &row, &total);
    if (status <= 0)
        return status;
    if (stride == 0)
        stride = row;
    if (stride < row || (!pixels && total > 0))
        return kERROR_PARAMETER;
    if (__builtin_mul_overflow(stride, height, &total))
        return kERROR_PARAMETER;
    // Done after all checks, so a refused call keeps the previous pixels.
    owned_.reset();
    setGeometry(pixelType, imagePixelSize(pixelType), width, height, stride, static_cast<k8u*>(pixels));
    return kOK;
}

kStatus Image::clone(Data** copy) const
{
    Image* image = nullptr;
    kStatus status = make(&image);
    if (status <= 0)
        return status;
    // Asks for packed rows whatever the source's stride, which is why the loop below copies each
    // row on its own. The clone owns its pixels even when the source borrows them.
    status = image->allocate(pixelType_, width_, height_, 0);
    if (status <= 0) {
        delete image;
        return status;
    }
    const kSize rowBytes = width_ * pixelSize_;
    for (kSize y = 0; rowBytes && y < height_; ++y) // 0 x 2^31 is a valid empty image: no rows to walk
        std::memcpy(image->row(y), row(y), rowBytes);
    image->cfa_ = cfa_;
    return finishClone(*this, image, copy);
}

kStatus Image::write(WireWriter& writer) const
{
    const kSize rowBytes = width_ * pixelSize_;
    writer.u8(kImageVersion);
    writer.u32(static_cast<k32u>(pixelType_));
    writer.u32(static_cast<k32u>(width_));
    writer.u32(static_cast<k32u>(height_));
    writer.u32(static_cast<k32u>(cfa_));
    // Counts packed rows without padding, the same total that read works out again from the type,
    // width and height.
    writer.u64(rowBytes * height_);
    for (kSize y = 0; rowBytes && y < height_; ++y)
        writer.bytes(row(y), rowBytes);
    return kOK;
}

kStatus Image::read(WireReader& reader, Data** object)
{
    k8u version = 0;
    k32u type = 0, width = 0, height = 0, cfa = 0;
    k64u bytes = 0;
    if (!reader.u8(version) || !reader.u32(type) || !reader.u32(width) || !reader.u32(height)
        || !reader.u32(cfa) || !reader.u64(bytes))
        return kERROR_STREAM;
    if (version != kImageVersion)
        return kERROR_VERSION;
    kSize rowBytes = 0, total = 0;
    if (imageExtent(static_cast<kType>(type), width, height, &rowBytes, &total) <= 0
        || !validCfa(static_cast<k32s>(cfa)) || bytes != total)
        return kERROR_STREAM;
    // Checked before the allocation, so a large declared size with too few bytes behind it costs
    // no memory.
    if (!reader.has(total, 1))
        return kERROR_STREAM;
    Image* image = nullptr;
    kStatus status = make(&image);
    if (status <= 0)
        return status;
    status = image->allocate(static_cast<kType>(type), width, height, 0);
    // A stride of 0 made the rows packed, so the stream's pixels fit in one read. If that read
    // falls short, status is still a success value, and kERROR_STREAM is returned in its place.
    if (status <= 0 || !reader.bytes(image->data(), total)) {
        delete image;
        return status <= 0 ? status : kERROR_STREAM;
    }
    image->cfa_ = static_cast<k32s>(cfa);
    *object = image;
    return kOK;
}

namespace {
const DataReaderRegistration registration(kTYPE_IMAGE, &Image::read);
}

} // namespace corra

using namespace corra;

extern "C" {

kStatus kImage_Construct(kImage* image, kType pixelType, kSize width, kSize height)
{
    if (!image)
        return kERROR_PARAMETER;
    *image = nullptr;
    Image* obj = nullptr;
    kStatus status = make(&obj);
    if (status <= 0)
        return status;
    // An empty image may be made without a pixel type; kImage_Attach gives it one.
    if (pixelType == kTYPE_NONE && width == 0 && height == 0)
        pixelType = kTYPE_8U;
    status = obj->allocate(pixelType, width, height, 0);
    if (status <= 0) {
        delete obj;
        return status;
    }
    *image = obj->handle();
    return kOK;
}

kStatus kImage_Create(kImage* image)
{
    return kImage_Construct(image, kTYPE_8U, 0, 0);
}

// The stride is a minimum and is raised to the packed row if smaller. The CFA is reset only on
// success, so a failed call changes nothing.
kStatus kImage_Init(kImage image, kType pixelType, kSize width, kSize height, kSize stride)
{
    Image* obj = asImage(image);
    if (!obj)
        return image ? kERROR_TYPE : kERROR_HANDLE;
    const kStatus status = obj->allocate(pixelType, width, height, stride);
    if (status > 0)
        obj->setCfa(kCFA_NONE);
    return status;
}

kStatus kImage_Attach(kImage image, void* pixels, kType pixelType, kSize width, kSize height, kSize stride)
{
    Image* obj = asImage(image);
    if (!obj)
        return image ? kERROR_TYPE : kERROR_HANDLE;
    return obj->attach(pixels, pixelType, width, height, stride);
}

kSize kImage_Width(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->width() : 0;
}

kSize kImage_Height(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->height() : 0;
}

kSize kImage_Stride(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->stride() : 0;
}

// The stride in whole pixels, rounded down: 32 bytes with 3-byte pixels gives 10, so kImage_Stride
// is the one to step between such rows.
kSize kImage_Pitch(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->stride() / obj->pixelSize() : 0;
}

kType kImage_PixelType(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->pixelType() : kTYPE_NONE;
}

kSize kImage_PixelSize(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->pixelSize() : 0;
}

// Null for an image with a zero side, even if memory is attached to it.
void* kImage_Data(kImage image)
{
    const Image* obj = asImage(image);
    return (obj && obj->width() && obj->height()) ? obj->data() : nullptr;
}

void* kImage_RowAt(kImage image, kSize y)
{
    const Image* obj = asImage(image);
    return (obj && y < obj->height() && obj->width()) ? obj->row(y) : nullptr;
}

// Both coordinates are checked before any address is formed. Column 2 with 3-byte pixels lies 6
// bytes after the start of its row.
void* kImage_At(kImage image, kSize x, kSize y)
{
    const Image* obj = asImage(image);
    return (obj && x < obj->width() && y < obj->height()) ? obj->row(y) + x * obj->pixelSize() : nullptr;
}

k32s kImage_Cfa(kImage image)
{
    const Image* obj = asImage(image);
    return obj ? obj->cfa() : kCFA_NONE;
}

kStatus kImage_SetCfa(kImage image, k32s cfa)
{
    Image* obj = asImage(image);
    if (!obj)
        return image ? kERROR_TYPE : kERROR_HANDLE;
    if (!validCfa(cfa))
        return kERROR_PARAMETER;
    obj->setCfa(cfa);
    return kOK;
}

} // extern "C"
