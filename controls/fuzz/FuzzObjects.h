/* What the views' fuzz targets share: the objects a byte string deserialises to, and a Qt
 * application on the offscreen platform for the targets that drive a widget without showing it. */
#ifndef VEXAL_FUZZ_FUZZOBJECTS_H
#define VEXAL_FUZZ_FUZZOBJECTS_H

#include <QApplication>
#include <QFontDatabase>
#include <corra/corra.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>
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
    // Qt's font database loads fontconfig's configuration on first use and keeps it for the whole
    // run (the application lives until exit, as in the programs). A fontconfig pattern holds its
    // elements by an offset from itself, not a pointer, so the element arrays of the patterns in
    // that configuration look lost to a leak check between inputs (288 bytes in 2 allocations, made
    // under QFontconfigDatabase::populateFontDatabase). It is loaded here instead, with this thread's
    // allocations left out of leak checks while it loads. (A suppression naming Qt's frames would
    // need every allocation's stack walked with the unwind tables, as fontconfig has no frame
    // pointers: two to three times slower fuzzing. One naming fontconfig's library hides this
    // project's own patterns.)
    __lsan::ScopedDisabler loading;
    QFontDatabase::families();
}

} // namespace fuzz

/* Qt's fallback font engines keep the patterns that FcFontMatch gives them for as long as their font
 * is cached, and the elements of a pattern kept so look lost to a leak check, as above (7 KB in 14
 * arrays under QFontEngineMultiFontConfig::getMatchPatternForFallback after minutes of fuzz_chart).
 * The program's own FcFontMatch comes before fontconfig's for every library: this one leaves what a
 * call from Qt's GUI library allocates out of leak checks and passes any other call, this project's
 * font locator's included, to fontconfig as it is. Each fuzzer is one source file, so this is
 * defined once per program. */
extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
    using Match = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
    static const auto fontconfigMatch = reinterpret_cast<Match>(dlsym(RTLD_NEXT, "FcFontMatch"));
    Dl_info caller {};
    if (dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname
        && std::strstr(caller.dli_fname, "libQt6Gui.so")) {
        __lsan::ScopedDisabler keptByQt;
        return fontconfigMatch(config, pattern, result);
    }
    return fontconfigMatch(config, pattern, result);
}

#endif
