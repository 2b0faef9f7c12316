// Builds a 2-D scene (no GL) from every object that arbitrary bytes deserialise to, with each image
// mode, then destroys it: no crash, no read beyond what the object holds, no leak.
#include "display2d/kDisplay2dScene.h"

#include <corra/corra.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data), size) <= 0)
        return 0;
    kSerializer_Construct(&serializer, memory);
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
            kDisplay2dScene_SetImageMode(scene, (i + 1) % 4, (i + 1) % 2);
            kDisplay2dScene_Destroy(scene);
        }
        if (copy && kDisplay2dScene_Construct(&scene, nullptr, nullptr, copy, 2, 1) > 0)
            kDisplay2dScene_Destroy(scene);
    }
    kObject_Destroy(serializer);
    kObject_Destroy(memory);
    return 0;
}
