/* What the views' fuzz targets share: the objects a byte string deserialises to, and a Qt
 * application on the offscreen platform for the targets that drive a widget without showing it. */
#ifndef VEXAL_FUZZ_FUZZOBJECTS_H
#define VEXAL_FUZZ_FUZZOBJECTS_H

#include <QApplication>
#include <corra/corra.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzz {

/** At most `limit` objects read one after another from `data`; the caller disposes of them. */
inline std::vector<kObject> ReadObjects(const std::uint8_t* data, std::size_t size, std::size_t limit = 8)
{
    std::vector<kObject> objects;
    kMemory memory = nullptr;
    kSerializer serializer = nullptr;
    if (kMemory_Construct(&memory, const_cast<std::uint8_t*>(data), size) <= 0)
        return objects;
    if (kSerializer_Construct(&serializer, memory) > 0) {
        while (objects.size() < limit) {
            kObject object = nullptr;
            if (kSerializer_Read(serializer, &object) <= 0 || !object)
                break;
            objects.push_back(object);
        }
        kObject_Destroy(serializer);
    }
    kObject_Destroy(memory);
    return objects;
}

/** A copy of `object` through kData_Clone, or null. */
inline kObject Clone(kObject object)
{
    kObject copy = nullptr;
    return kData_Clone(&copy, object) > 0 ? copy : nullptr;
}

/** A byte of the input (0 past its end), for choosing modes. */
inline unsigned Byte(const std::uint8_t* data, std::size_t size, std::size_t index)
{
    return index < size ? data[index] : 0u;
}

/** The application the widgets need, on the offscreen platform; made once. */
inline void StartOffscreenApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    if (QApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(argc, argv);
}

} // namespace fuzz

/* On top of the tests' suppressions (scripts/lsan.supp), for the targets that run Qt: its font
 * database keeps fontconfig's configuration for the whole run (the application lives until exit, as
 * in the programs), and a leak check between inputs reports blocks of a loaded configuration as lost
 * (288 bytes in 2 allocations after minutes of fuzz_display). The tests delete their application, which
 * frees it, and need no such line. Each fuzzer is one source file, so this is defined once per program. */
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

#endif
