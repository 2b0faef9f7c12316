/*
 * Turns a single video result into an 8-bit image and a short text and sends both to the engine,
 * image first. Input that does not fit (another result id, camera or item size) ends the call
 * early with kOK. From there one status carries the work: each step runs only while it is
 * positive, so the first failure skips the rest and reaches the final cleanup.
 */
#include "HalvoApp.h"
#include <corra/ObjectHolder.h>

#include <cstring>

kStatus VideoProcess(void*, kPipeEngine engine, void*, kArrayList inputs)
{
    kObject input = SingleInput(inputs);
    if (!IsResultOfId(input, kRESULT_ID_VIDEO))
        return kOK;
    // Only cameras 0 and 1 have a view; anything else (negative included) is dropped.
    const k64s camera = kResult_Attr(input, 1);
    if (camera < 0 || camera >= 2)
        return kOK;
    kArray2 pixels = kResult_Item(input, 0);
    if (!pixels || !kObject_Is(pixels, kTYPE_ARRAY2) || kArray2_ItemSize(pixels) != 1)
        return kOK;
    // An empty array may announce any length along its other dimension.
    const bool holdsPixels = kArray2_Count(pixels) > 0;
    const kSize height = holdsPixels ? kArray2_Length(pixels, 0) : 0;
    const kSize width = holdsPixels ? kArray2_Length(pixels, 1) : 0;

    ObjectHolder image, text;
    kStatus status = kImage_Construct(image.HandlePtr(), kTYPE_8U, width, height);
    if (status > 0 && width > 0 && height > 0) {
        const auto* source = static_cast<const k8u*>(kArray2_Data(pixels));
        // Source rows lie packed, width bytes apart, so with a width of 640 row 2 starts at byte
        // 1280. The image's own row spacing may differ, hence the lookup for each row.
        for (kSize y = 0; y < height && status > 0; ++y) {
            void* row = kImage_RowAt(image, y);
            if (!row)
                status = kERROR;
            else
                std::memcpy(row, source + y * width, width);
        }
    }
    if (status > 0)
        status = kString_Construct(text.HandlePtr(), "");
    if (status > 0)
        status = kString_Addf(text, "Device Id: %" PRId64 "\n", kResult_Attr(input, 0));
    if (status > 0) {
        kChar label[256];
        kStrPrintf(label, sizeof(label), "%s %u", "Image", static_cast<unsigned>(camera));
        status = kData_SetLabel(image, label);
    }
    // Release runs only after a successful send; otherwise the holder keeps the image for
    // ResetAll.
    if (status > 0 && (status = kPipeEngine_Send(engine, image)) > 0)
        image.Release();
    if (status > 0)
        status = kData_SetLabel(text, "Attributes");
    if (status > 0 && (status = kPipeEngine_Send(engine, text)) > 0)
        text.Release();
    // A failed send drops this result's work; only a failed disposal is reported.
    return ResetAll(text, image);
}
