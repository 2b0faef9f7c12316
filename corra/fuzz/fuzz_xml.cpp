// Feeds arbitrary text to kXml_FromText, then walks and re-parses what was accepted.
#include <corra/corra.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void walk(kXml xml, kXmlItem item, int depth)
{
    if (depth > kXML_MAX_DEPTH + 1)
        std::abort(); // deeper than a document may be accepted
    char text[64];
    k32u u;
    k64f f;
    for (kXmlItem child = kXml_FirstChild(xml, item); child; child = kXml_NextSibling(xml, child)) {
        kXml_ItemName(xml, child);
        kXml_ItemText(xml, child, text, sizeof(text));
        kXml_Attr32u(xml, child, "id", &u);
        walk(xml, child, depth + 1);
    }
    kXml_Child32u(xml, item, "a\\b", &u);
    kXml_Child64f(xml, item, "x", &f);
    kXml_ChildText(xml, item, "n", text, sizeof(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    kXml xml = nullptr;
    if (kXml_FromText(&xml, text.c_str()) > 0) {
        walk(xml, kXml_Root(xml), 1);
        kSize length = 0;
        kXml_ToText(xml, nullptr, 0, &length);
        std::vector<char> out(length + 1);
        if (kXml_ToText(xml, out.data(), out.size(), &length) <= 0)
            std::abort();
        kXml again = nullptr;
        if (kXml_FromText(&again, out.data()) <= 0)
            std::abort(); // what we write we must read
        kObject_Destroy(again);
    } else if (xml) {
        std::abort(); // a refused document leaves no object
    }
    kObject_Destroy(xml);
    return 0;
}
