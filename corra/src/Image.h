// kImage: pixels of one value type in rows `stride_` bytes apart, owned or attached.
#ifndef CORRA_SRC_IMAGE_H
#define CORRA_SRC_IMAGE_H

#include "Object.h"

#include <corra/image.h>
#include <memory>

namespace corra {

class Image : public Data {
public:
    Image()
        : Data(kTYPE_IMAGE)
    {
    }

    kType pixelType() const { return pixelType_; }
    kSize pixelSize() const { return pixelSize_; }
    kSize width() const { return width_; }
    kSize height() const { return height_; }
    kSize stride() const { return stride_; }
    k32s cfa() const { return cfa_; }
    void setCfa(k32s cfa) { cfa_ = cfa; }
    k8u* data() const { return data_; }
    k8u* row(kSize y) const { return data_ + y * stride_; }

    // Own zero-filled pixels; `minStride` is raised to the packed row size.
    kStatus allocate(kType pixelType, kSize width, kSize height, kSize minStride);
    // Foreign pixels; the image never frees them.
    kStatus attach(void* pixels, kType pixelType, kSize width, kSize height, kSize stride);

    kStatus clone(Data** copy) const override;
    kStatus write(WireWriter& writer) const override;
    static kStatus read(WireReader& reader, Data** object);

private:
    void setGeometry(kType type, kSize pixelSize, kSize width, kSize height, kSize stride, k8u* data);

    kType pixelType_ = kTYPE_8U;
    kSize pixelSize_ = 1;
    kSize width_ = 0;
    kSize height_ = 0;
    kSize stride_ = 0;
    k32s cfa_ = kCFA_NONE;
    k8u* data_ = nullptr;
    std::unique_ptr<k64u[]> owned_; // 8-byte aligned for every pixel type
};

// Pixel size of a type an image can hold; 0 when it cannot (objects, pointers, unassigned ids).
kSize imagePixelSize(kType pixelType);
// The packed row size and the total bytes of an image, checked against the limits;
// kERROR_PARAMETER when out of range.
kStatus imageExtent(kType pixelType, kSize width, kSize height, kSize* rowBytes, kSize* totalBytes);

inline Image* asImage(kObject handle)
{
    return as<Image>(handle, kTYPE_IMAGE);
}

} // namespace corra

#endif
