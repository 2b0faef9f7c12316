// Feeds arbitrary bytes to the view file reader, as a file chosen in "Load View" would be read.
// A file is either refused whole, leaving nothing behind, or every view it gives is a data object
// of a known visualizer type.
#include "ViewFile.h"

#include <corra/corra.h>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kMemory memory = nullptr;
    if (kMemory_Construct(&memory, const_cast<uint8_t*>(data), size) <= 0)
        return 0;
    std::vector<ViewFileView> views;
    const ViewFileStatus status = ViewFile_Read(memory, views);
    if (status != ViewFileStatus::kOk && !views.empty())
        std::abort();
    if (views.size() > kMaxViewFileViews)
        std::abort();
    for (const ViewFileView& view : views) {
        if (!view.data || !kObject_Is(view.data, kTYPE_DATA) || view.type < kVISUALIZER_MESH
            || view.type > kVISUALIZER_DISPLAY_2D)
            std::abort();
        kData_Dispose(view.data);
    }
    kObject_Destroy(memory);
    return 0;
}
