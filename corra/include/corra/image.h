/*
 * Corra: images (kImage, type 31), colour-filter mosaics and image processing (kIpp).
 *
 * An image is a grid of pixels of one value type (146..155, 178..180 or any other value
 * type with a size), rows `stride` bytes apart, first row first. It either owns its pixels
 * or wraps foreign memory (kImage_Attach); destroying a wrapper leaves the memory alone, and
 * a clone of a wrapper owns a copy.
 *
 * Limits: width and height are at most kIMAGE_MAX_DIMENSION and the pixel bytes at most
 * kIMAGE_MAX_BYTES; larger or negative sizes (as they arrive through a kSize) fail with
 * kERROR_PARAMETER instead of allocating.
 *
 * Serialised payload (little-endian): u8 version (1), u32 pixel type, u32 width, u32 height,
 * u32 CFA code, u64 pixel byte count (= width * height * pixel size), then the rows packed
 * without padding. The stride is not stored; a read image gets the packed stride.
 */
#ifndef CORRA_IMAGE_H
#define CORRA_IMAGE_H

#include <corra/types.h>

#define kIMAGE_MAX_DIMENSION 0x7FFFFFFFu
#define kIMAGE_MAX_BYTES (1ull << 36)

/* kIpp_Demosaic algorithms. */
#define kDEMOSAIC_REDUCE 0
#define kDEMOSAIC_BILINEAR 1
#define kDEMOSAIC_GRADIENT 2

/* kIpp_Mirror axes. */
#define kMIRROR_ROWS 0 /* upside down: the first row becomes the last */
#define kMIRROR_COLUMNS 1 /* left to right */
#define kMIRROR_BOTH 2

/* kIpp_ResizeShift interpolation. */
#define kINTERPOLATION_NEAREST 1

CORRA_EXTERN_C_BEGIN

/* Makes an image of `width` x `height` zero-filled pixels; 0 x 0 makes an empty image, ready for
 * kImage_Attach (its pixel type may then be kTYPE_NONE). */
kFx(kStatus) kImage_Construct(kImage* image, kType pixelType, kSize width, kSize height);
/* Makes an empty image (no pixels, pixel type 8u); give it pixels with kImage_Init or kImage_Attach. */
kFx(kStatus) kImage_Create(kImage* image);
/* Gives the image its own zero-filled pixels. `stride` is a minimum in bytes: the image uses
 * max(stride, width * pixel size), so a stride meant for narrower pixels is harmless. 0 = packed.
 * The CFA is reset to none. */
kFx(kStatus) kImage_Init(kImage image, kType pixelType, kSize width, kSize height, kSize stride);
/* Wraps foreign pixels without copying; the memory must outlive the image (or the next Init/Attach).
 * `stride` is in bytes and must be at least width * pixel size; 0 = packed. The CFA is kept. */
kFx(kStatus)
    kImage_Attach(kImage image, void* pixels, kType pixelType, kSize width, kSize height, kSize stride);

kFx(kSize) kImage_Width(kImage image);
kFx(kSize) kImage_Height(kImage image);
/* Row stride in bytes. */
kFx(kSize) kImage_Stride(kImage image);
/* Row stride in pixels (stride / pixel size): one row of a pixel-stepping reader. */
kFx(kSize) kImage_Pitch(kImage image);
kFx(kType) kImage_PixelType(kImage image);
kFx(kSize) kImage_PixelSize(kImage image);
/* First pixel of the first row; null for an empty image. */
kFx(void*) kImage_Data(kImage image);
/* First pixel of row `y`; null past the last row. */
kFx(void*) kImage_RowAt(kImage image, kSize y);
/* Pixel (x, y); null outside the image. */
kFx(void*) kImage_At(kImage image, kSize x, kSize y);
/* Colour-filter pattern (kCfa); kCFA_NONE (0) when the image is not a mosaic. */
kFx(k32s) kImage_Cfa(kImage image);
kFx(kStatus) kImage_SetCfa(kImage image, k32s cfa);

/* Writes a Windows bitmap file: 146 (8u) as 8-bit grey with a palette, 179 (BGRX) as 24-bit,
 * 178 and 180 (with alpha) as 32-bit. Other pixel types give kERROR_NOTIMPL. A file that cannot
 * be written completely is removed and kERROR_OS returned. */
kFx(kStatus) kImage_Save(kImage image, const kChar* fileName);

/* Colour from a mosaic: `src` is 8u (146) or byte (157) with a CFA; `dst` is 178, 179 or 180 and
 * is written with the fourth byte 255.
 * - kDEMOSAIC_REDUCE: one pixel per 2x2 cell (red and blue as sampled, green the rounded mean of
 *   the two greens); `dst` must be width / 2 x height / 2 (an odd last row or column is dropped).
 * - kDEMOSAIC_BILINEAR: full size; each missing colour is the rounded mean of the nearest samples
 *   of that colour in the 3x3 neighbourhood that lie inside the image (0 when there are none).
 * - kDEMOSAIC_GRADIENT: full size; green at red and blue sites follows the direction (horizontal
 *   or vertical) with the smaller green difference (the mean of both on a tie or at the border),
 *   then red and blue are green plus the mean colour difference of their nearest samples.
 * Any other size or type is kERROR_PARAMETER. Uses several threads on large images. */
kFx(kStatus) kIpp_Demosaic(kImage src, kImage dst, k32s algorithm);
/* Fills all of `dst` (same pixel type as `src`) with source pixel
 * (floor(x * xScale + xShift), floor(y * yScale + yShift)), clamped to the source.
 * Scales are source pixels per destination pixel. Interpolation kINTERPOLATION_NEAREST (1) or 0. */
kFx(kStatus) kIpp_ResizeShift(
    kImage src, kImage dst, k64f xScale, k64f yScale, k64f xShift, k64f yShift, k32s interpolation);
/* Mirrors `src` into `dst` (same type and size), or in place when `dst` is null.
 * Axis kMIRROR_ROWS (0), kMIRROR_COLUMNS (1) or kMIRROR_BOTH (2). */
kFx(kStatus) kIpp_Mirror(kImage src, kImage dst, k32s axis);

CORRA_EXTERN_C_END

#endif
