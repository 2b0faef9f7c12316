// kImage_Save: Windows bitmap files (BITMAPFILEHEADER + BITMAPINFOHEADER, rows bottom-up, each
// padded to 4 bytes). 8-bit images get a 256-entry grey palette.
#include "File.h"
#include "Image.h"

#include <corra/io.h>
#include <cstring>
#include <vector>

namespace corra {

namespace {

// Stores the low byte first whatever the host's byte order, and needs no alignment of p: 24
// becomes 18 00 in hex.
void put16(k8u* p, k16u v)
{
    p[0] = static_cast<k8u>(v);
    p[1] = static_cast<k8u>(v >> 8);
}

// Low byte first like put16: 2835 is 0B13 in hex and is stored as 13 0B 00 00.
void put32(k8u* p, k32u v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<k8u>(v >> (8 * i));
}

// Builds the whole header in memory, then sends the rows one by one through a single buffer. The
// first status that is not positive ends the work and goes back to the caller, which then skips
// the commit.
kStatus writeBmp(const Image& image, File& file)
{
    const kSize w = image.width(), h = image.height();
    unsigned bits = 0;
    switch (image.pixelType()) {
    case kTYPE_8U:
        bits = 8;
        break;
    case kTYPE_RGB:
        bits = 24;
        break;
    case kTYPE_ARGB:
    case kTYPE_COLOR:
        bits = 32;
        break;
    default:
        return kERROR_NOTIMPL;
    }
    // 256 entries of 4 bytes make 1024, so pixels start at byte 1078 for 8-bit images and at byte
    // 54 for the others.
    const kSize paletteBytes = bits == 8 ? 256 * 4 : 0;
    const kSize headerBytes = 14 + 40 + paletteBytes;
    // Rounds up to a multiple of 4: 5 pixels of 24 bits are 15 bytes, 15 + 3 = 18, and clearing
    // the low two bits gives 16.
    const kSize rowBytes = (w * bits / 8 + 3) & ~kSize { 3 };
    const kSize fileBytes = headerBytes + rowBytes * h; // w, h < 2^31: no overflow in 64 bits
    // The size field in the header has 32 bits, so a larger file could not be described.
    if (fileBytes > 0xFFFFFFFFu)
        return kERROR_PARAMETER;

    std::vector<k8u> header(headerBytes, 0);
    k8u* p = header.data();
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, static_cast<k32u>(fileBytes));
    put32(p + 10, static_cast<k32u>(headerBytes));
    put32(p + 14, 40);
    put32(p + 18, static_cast<k32u>(w));
    put32(p + 22, static_cast<k32u>(h)); // positive: bottom-up rows
    put16(p + 26, 1);
    put16(p + 28, static_cast<k16u>(bits));
    put32(p + 30, 0); // BI_RGB
    put32(p + 34, static_cast<k32u>(rowBytes * h));
    put32(p + 38, 2835); // 72 dpi
    put32(p + 42, 2835);
    if (bits == 8) {
        put32(p + 46, 256);
        for (unsigned i = 0; i < 256; ++i) {
            k8u* entry = p + 54 + i * 4;
            // Equal blue, green and red make a grey; the fourth byte keeps its zero from the
            // vector.
            entry[0] = entry[1] = entry[2] = static_cast<k8u>(i);
        }
    }
    kStatus status = file.write(header.data(), header.size());
    if (status <= 0)
        return status;

    // Zeroed once is enough: the copies below stop before the padding, so it stays zero for each
    // row.
    std::vector<k8u> row(rowBytes, 0);
    for (kSize i = 0; i < h; ++i) {
        const k8u* src = image.row(h - 1 - i);
        if (bits == 24) {
            // A kTYPE_RGB pixel takes 4 bytes in memory but 3 in the file, so the fourth is
            // dropped and the steps differ.
            for (kSize x = 0; x < w; ++x)
                std::memcpy(&row[x * 3], src + x * 4, 3);
        } else {
            std::memcpy(row.data(), src, w * bits / 8);
        }
        if ((status = file.write(row.data(), rowBytes)) <= 0)
            return status;
    }
    return kOK;
}

} // namespace

} // namespace corra

using namespace corra;

extern "C" {

kStatus kImage_Save(kImage image, const kChar* fileName)
{
    const Image* obj = asImage(image);
    if (!obj)
        return image ? kERROR_TYPE : kERROR_HANDLE;
    if (!fileName || !*fileName || obj->width() == 0 || obj->height() == 0)
        return kERROR_PARAMETER;
    // The same types as in writeBmp, tested here so that an unsupported image is refused before
    // any file is opened.
    switch (obj->pixelType()) {
    case kTYPE_8U:
    case kTYPE_RGB:
    case kTYPE_ARGB:
    case kTYPE_COLOR:
        break;
    default:
        return kERROR_NOTIMPL;
    }
    // Written beside the old picture and renamed over it after the last row: a save that
    // fails part-way leaves the old file as it was.
    File file;
    kStatus status = file.open(fileName, kFILE_MODE_WRITE | kFILE_MODE_REPLACE);
    if (status > 0)
        status = writeBmp(*obj, file);
    if (status > 0)
        status = file.commit();
    return status;
}

} // extern "C"
