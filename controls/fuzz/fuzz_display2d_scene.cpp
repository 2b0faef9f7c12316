// Builds a 2-D scene (no GL) from every object that arbitrary bytes deserialise to, with each image
// mode, reads values and row, column and area profiles of its picture at its corners, middle and
// beyond, then destroys it: no crash, no read beyond what the object holds, no leak.
#include "display2d/kDisplay2dImageItem.h"
#include "display2d/kDisplay2dProfiler.h"
#include "display2d/kDisplay2dScene.h"

#include <corra/corra.h>

namespace {

// Values and profiles of the scene's picture where a cursor could be: the corners of the image's
// rectangle, its middle, and outside it.
void readValuesAndProfiles(kDisplay2dScene scene, kDisplay2dProfiler profiler)
{
    kDisplay2dImageItem item = kDisplay2dScene_Background(scene);
    if (!item)
        return;
    const kRect32f r = kDisplay2dImageItem_Rectangle(item);
    const double xs[] = { r.x, r.x + r.width / 2.0, r.x + r.width - 1e-3 * r.width, r.x - 1.0 };
    const double ys[] = { r.y, r.y + r.height / 2.0, r.y + r.height - 1e-3 * r.height, r.y + r.height + 1.0 };
    for (double x : xs)
        for (double y : ys) {
            kChar text[64];
            kDisplay2dProfiler_PixelInfo(profiler, item, x, y, text, sizeof text);
            kPlot plot = nullptr;
            if (kDisplay2dProfiler_XProfile(profiler, item, x, y, &plot) > 0)
                kObject_Destroy(plot);
            plot = nullptr;
            if (kDisplay2dProfiler_YProfile(profiler, item, x, y, &plot) > 0)
                kObject_Destroy(plot);
            plot = nullptr;
            if (kDisplay2dProfiler_XYProfile(profiler, item, x, y, 1, -1, &plot) > 0)
                kObject_Destroy(plot);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data), size) <= 0)
        return 0;
    kSerializer_Construct(&serializer, memory);
    kDisplay2dProfiler profiler = nullptr;
    kDisplay2dProfiler_Construct(&profiler);
    for (int i = 0; i < 8; ++i) {
        kObject object = nullptr;
        if (kSerializer_Read(serializer, &object) <= 0 || !object)
            break;
        kObject copy = nullptr;
        if (kData_Clone(&copy, object) <= 0)
            copy = nullptr;
        kDisplay2dScene scene = nullptr;
        kDisplay2dScene_CanVisualize(object);
        // The scene takes the object whether or not it builds.
        if (kDisplay2dScene_Construct(&scene, nullptr, nullptr, object, i % 4, i % 2) > 0) {
            readValuesAndProfiles(scene, profiler);
            kDisplay2dScene_SetImageMode(scene, (i + 1) % 4, (i + 1) % 2);
            readValuesAndProfiles(scene, profiler);
            kDisplay2dScene_Destroy(scene);
        }
        if (copy && kDisplay2dScene_Construct(&scene, nullptr, nullptr, copy, 2, 1) > 0)
            kDisplay2dScene_Destroy(scene);
    }
    kDisplay2dProfiler_Destroy(profiler);
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return 0;
}
