#include "gl/FontLocator.h"

#include <atomic>
#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <tuple>

namespace vexal {

namespace {

constexpr long kMaxFontFileBytes = 64L << 20;

std::atomic<std::size_t> configurationLoads { 0 };

const char* familyName(int family)
{
    switch (family) {
    case kFontFamilySerif:
        return "serif";
    case kFontFamilyMonospace:
        return "monospace";
    default:
        return "sans-serif";
    }
}

FontFile match(FcConfig* config, const FontRequest& request)
{
    FontFile result;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return result;
    // The face first, the generic family as the fallback that fontconfig substitutes into.
    if (!request.face.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.face.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName(request.family)));
    FcPatternAddInteger(pattern, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult status = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(config, pattern, &status)) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            result.path = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch)
                result.index = index;
        }
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    return result;
}

} // namespace

FontFile LocateFont(const FontRequest& request)
{
    using Key = std::tuple<std::string, int, bool, bool>;
    static std::mutex lock;
    static std::map<Key, FontFile> cache;

    const int family = request.family >= 0 && request.family <= 2 ? request.family : kFontFamilySans;
    const Key key(request.face, family, request.bold, request.italic);
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    // A configuration of its own, apart from the process's current one that Qt uses, freed at once:
    // one still loaded at exit has blocks the leak check reports as lost, and freeing the shared one
    // at exit is unsafe while other threads may still use it. Requests are few (face names come from
    // this library's code, families and styles are normalised), and each is looked up once: a
    // request that finds nothing is answered from the cache too, or every scene with its texts would
    // load the whole configuration again under this lock.
    configurationLoads.fetch_add(1, std::memory_order_relaxed);
    FontFile file;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FontRequest normalised = request;
        normalised.family = family;
        file = match(config, normalised);
        FcConfigDestroy(config);
    }
    cache.emplace(key, file);
    return file;
}

std::size_t FontConfigurationLoads()
{
    return configurationLoads.load(std::memory_order_relaxed);
}

bool ReadFontFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size > 0 && size <= kMaxFontFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!ok)
        bytes.clear();
    return ok;
}

} // namespace vexal
