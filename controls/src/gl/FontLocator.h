// Finds font files through fontconfig, for the OpenGL text of the 2-D display and the mesh view.
#ifndef VEXAL_GL_FONTLOCATOR_H
#define VEXAL_GL_FONTLOCATOR_H

#include <cstddef>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

namespace vexal {

// Generic families as the Windows font families name them.
enum FontFamily {
    kFontFamilySerif = 0, // FF_ROMAN
    kFontFamilySans = 1, // FF_SWISS
    kFontFamilyMonospace = 2, // FF_MODERN
};

struct FontRequest {
    std::string face; // a face name such as "Arial"; empty to choose by family alone
    int family = kFontFamilySans; // any value other than 0..2 counts as sans-serif
    bool bold = false;
    bool italic = false;
};

struct FontFile {
    std::string path; // empty when nothing matched
    int index = 0; // face index inside the file
};

// The best installed match for the request. Thread-safe; answers, finding nothing included, are
// cached per request for the life of the process.
VEXAL_API FontFile LocateFont(const FontRequest& request);

// How many times LocateFont has loaded fontconfig's configuration (once per request it has not
// answered before).
VEXAL_API std::size_t FontConfigurationLoads();

// Reads a whole font file into `bytes` (for FT_New_Memory_Face). Files above 64 MiB are refused.
VEXAL_API bool ReadFontFile(const std::string& path, std::vector<unsigned char>& bytes);

} // namespace vexal

#endif
