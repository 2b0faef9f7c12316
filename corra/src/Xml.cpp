// kXml over pugixml. Documents with a DOCTYPE are refused (no DTD processing at all), pugixml
// expands only the predefined entities and character references, and nesting is bounded.
#include "File.h"
#include "Object.h"

#include <charconv>
#include <corra/containers.h>
#include <corra/io.h>
#include <corra/xml.h>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace corra {

// Holds one pugixml tree behind a kXml handle. Text comes in through parse(), which admits a tree
// only after acceptable() has walked it, and goes out through toText(). The C functions address
// nodes as kXmlItem, a bare pugixml node pointer that owns nothing, so an item is valid only while
// its node stays in the document. Paths are resolved by walk(), and numbers pass through
// parseNumber() and formatNumber().
class Xml : public Object {
public:
    Xml()
        : Object(kTYPE_XML)
    {
    }
    pugi::xml_document doc;
};

} // namespace corra

using namespace corra;

namespace {

// parse_default skips a DOCTYPE without a trace. With parse_doctype it becomes a node in the tree,
// which is how acceptable() can find and refuse it.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_doctype;

Xml* asXml(kObject handle)
{
    return as<Xml>(handle, kTYPE_XML);
}

// Reverses item(). The pointer is not checked, so it must come from item() and its node must still
// exist. A null item becomes pugixml's empty node, on which calls do nothing and return empty
// results.
pugi::xml_node node(kXmlItem item)
{
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(item));
}

kXmlItem item(pugi::xml_node n)
{
    return reinterpret_cast<kXmlItem>(n.internal_object());
}

// No DOCTYPE anywhere, and no element deeper than the bound; walked without recursion.
bool acceptable(const pugi::xml_document& doc)
{
    int depth = 0;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.type() == pugi::node_doctype)
            return false;
        if (n.first_child()) {
            // depth counts the steps down from the top-level nodes, and a text node inside an
            // element counts as a step as well.
            if (++depth > kXML_MAX_DEPTH)
                return false;
            n = n.first_child();
            continue;
        }
        // Climbs until a node has a next sibling, or reaches the document itself, which ends the
        // walk. For <a><b/></a> the walk goes down to b (depth 1), back to a (depth 0) and then to
        // the document, and returns true.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (n == doc)
                return true;
        }
        if (n)
            n = n.next_sibling();
    }
    return true;
}

kStatus parse(Xml* x, const char* text, size_t length)
{
    if (length > kXML_MAX_SIZE)
        return kERROR_PARAMETER;
    // load_buffer works on its own copy of the text, so callers may free theirs afterwards. The
    // length is passed explicitly, so no terminator is needed.
    const pugi::xml_parse_result parsed
        = x->doc.load_buffer(text, length, kParseOptions, pugi::encoding_utf8);
    // The tree is emptied on any refusal, so a partly parsed or unacceptable document never stays
    // in x.
    if (!parsed || !x->doc.document_element() || !acceptable(x->doc)) {
        x->doc.reset();
        return kERROR_PARAMETER;
    }
    return kOK;
}

kStatus makeXml(kXml* xml, Xml** out)
{
    // The caller's handle is cleared first and set only once everything has succeeded. Until then
    // the caller holds the raw object and must delete it on failure.
    if (!xml)
        return kERROR_PARAMETER;
    *xml = nullptr;
    return make(out);
}

// pugixml hands over its output in pieces, so each call appends.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string toText(const pugi::xml_document& doc)
{
    StringWriter writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    // A member of a local object is not moved automatically on return; without std::move the whole
    // text would be copied.
    return std::move(writer.text);
}

// Walks a '\'-joined path; with `create`, missing elements are appended on the way.
pugi::xml_node walk(Xml* x, kXmlItem parent, const kChar* path, bool create)
{
    if (!x || !path || !*path)
        return {};
    // Without a parent the search starts at the document, so the path must begin with the root
    // element's name; with a parent it begins at that item's children.
    pugi::xml_node at = parent ? node(parent) : pugi::xml_node(x->doc);
    std::string_view rest(path);
    while (at) {
        const size_t cut = rest.find('\\');
        const std::string step(rest.substr(0, cut));
        // A leading, doubled or trailing '\' produces an empty step, and the path is refused.
        if (step.empty())
            return {};
        // Only the first child of that name is followed, so later siblings with the same name
        // can't be reached by path. For "Settings\Port" the first round takes "Settings" and
        // leaves "Port"; the second finds no separator and ends the loop.
        pugi::xml_node next = at.child(step.c_str());
        if (!next && create)
            next = at.append_child(step.c_str());
        at = next;
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return at;
}

std::string_view trimmed(const char* text)
{
    std::string_view v(text ? text : "");
    const char* space = " \t\r\n";
    const size_t first = v.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // The search for the last character can't fail, because one that isn't a space was already
    // found. "  42\n" has first 2 and last 3, giving "42".
    return v.substr(first, v.find_last_not_of(space) - first + 1);
}

template <class T> kStatus parseNumber(const char* text, T* value)
{
    if (!value)
        return kERROR_PARAMETER;
    const std::string_view v = trimmed(text);
    if (v.empty())
        return kERROR_PARAMETER;
    T parsed {};
    // from_chars ignores the locale and skips no spaces, hence the trimming before it. It must use
    // up the entire text, so "12px" fails, as do a leading '+', a '-' for an unsigned type and a
    // number too large for T. On failure *value keeps what the caller had put there.
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), parsed);
    if (error != std::errc() || end != v.data() + v.size())
        return kERROR_PARAMETER;
    *value = parsed;
    return kOK;
}

template <class T> std::string formatNumber(T value)
{
    // 64 characters are ample: a 64-bit integer needs at most 20 and the shortest form of a double
    // at most 24. to_chars writes no terminator, so result.ptr marks the end.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value); // shortest exact form for floats
    return std::string(text, result.ptr);
}

kStatus copyText(const char* text, kChar* out, kSize capacity)
{
    if (!out || capacity == 0)
        return kERROR_PARAMETER;
    const size_t length = std::strlen(text);
    // An equal length fails too, as the terminator needs its own byte. The output is emptied so
    // that it holds no stale text.
    if (length >= capacity) {
        out[0] = 0;
        return kERROR_PARAMETER; // never cut: a shortened name would silently match something else
    }
    std::memcpy(out, text, length + 1);
    return kOK;
}

template <class T> kStatus childNumber(kXml xml, kXmlItem parent, const kChar* path, T* value)
{
    // walk() accepts the null that asXml() gives for a bad handle, so a bad handle, a missing
    // element and an unreadable number all end in kERROR_PARAMETER.
    pugi::xml_node n = walk(asXml(xml), parent, path, false);
    return n ? parseNumber(n.text().get(), value) : kERROR_PARAMETER;
}

kStatus setChildText(kXml xml, kXmlItem parent, const kChar* path, const std::string& text)
{
    try {
        pugi::xml_node n = walk(asXml(xml), parent, path, true);
        // set() replaces the element's first text node, or adds one if there is none; child
        // elements stay.
        return (n && n.text().set(text.c_str())) ? kOK : kERROR_PARAMETER;
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

template <class T> kStatus setChildNumber(kXml xml, kXmlItem parent, const kChar* path, T value)
{
    return setChildText(xml, parent, path, formatNumber(value));
}

pugi::xml_attribute attribute(kXml xml, kXmlItem item, const kChar* name)
{
    // A bad handle, item or name yields the empty attribute, the same as one that doesn't exist,
    // so callers need a single test.
    if (!asXml(xml) || !item || !name)
        return {};
    return node(item).attribute(name);
}

kStatus setAttribute(kXml xml, kXmlItem item, const kChar* name, const char* text)
{
    if (!asXml(xml) || !item || !name || !*name || !text)
        return kERROR_PARAMETER;
    pugi::xml_node n = node(item);
    // An existing attribute is overwritten and a new one is appended only when the name is absent,
    // so repeated calls don't create duplicates.
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    return (a && a.set_value(text)) ? kOK : kERROR_PARAMETER;
}

} // namespace

extern "C" {

kStatus kXml_Construct(kXml* xml)
{
    Xml* x = nullptr;
    const kStatus status = makeXml(xml, &x);
    if (status > 0)
        *xml = x->handle();
    return status;
}

kStatus kXml_FromText(kXml* xml, const kChar* text)
{
    if (!text)
        return kERROR_PARAMETER;
    Xml* x = nullptr;
    kStatus status = makeXml(xml, &x);
    if (status <= 0)
        return status;
    status = parse(x, text, std::strlen(text));
    if (status <= 0) {
        delete x;
        return status;
    }
    *xml = x->handle();
    return kOK;
}

kStatus kXml_Load(kXml* xml, const kChar* fileName)
{
    Xml* x = nullptr;
    kStatus status = makeXml(xml, &x);
    if (status <= 0)
        return status;
    File file;
    status = file.open(fileName, kFILE_MODE_READ);
    if (status > 0) {
        const k64u length = file.length();
        // The size is checked before the buffer is allocated, so an oversized file costs no
        // memory. parse() applies the same limit to text from other sources.
        if (length > kXML_MAX_SIZE) {
            status = kERROR_PARAMETER;
        } else {
            try {
                std::vector<char> text(static_cast<size_t>(length));
                status = file.read(text.data(), text.size());
                if (status > 0)
                    status = parse(x, text.data(), text.size());
            } catch (const std::exception&) {
                status = kERROR_MEMORY;
            }
        }
    }
    if (status <= 0) {
        delete x;
        return status;
    }
    *xml = x->handle();
    return kOK;
}

kStatus kXml_Save(kXml xml, const kChar* fileName)
{
    Xml* x = asXml(xml);
    // A null handle and a handle of another type are told apart here, unlike in the item
    // functions, which return kERROR_PARAMETER for both.
    if (!x)
        return xml ? kERROR_TYPE : kERROR_HANDLE;
    try {
        // The text is built before the file is opened, so running out of memory here leaves the
        // file untouched. commit() is reached only after a successful write.
        const std::string text = toText(x->doc);
        File file;
        kStatus status = file.open(fileName, kFILE_MODE_WRITE | kFILE_MODE_REPLACE);
        if (status > 0)
            status = file.write(text.data(), text.size());
        if (status > 0)
            status = file.commit();
        return status;
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kStatus kXml_ToString(kXml xml, kString text)
{
    Xml* x = asXml(xml);
    if (!x)
        return xml ? kERROR_TYPE : kERROR_HANDLE;
    try {
        return kString_Import(text, toText(x->doc).c_str(), kFALSE);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kStatus kXml_ToText(kXml xml, kChar* text, kSize capacity, kSize* length)
{
    Xml* x = asXml(xml);
    if (!x)
        return xml ? kERROR_TYPE : kERROR_HANDLE;
    try {
        const std::string s = toText(x->doc);
        // The length, without terminator, is set even if the copy then fails. A caller can
        // therefore learn the size from a failed call and repeat it with length + 1 bytes.
        if (length)
            *length = s.size();
        return copyText(s.c_str(), text, capacity);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kStatus kXml_Clear(kXml xml)
{
    Xml* x = asXml(xml);
    if (!x)
        return xml ? kERROR_TYPE : kERROR_HANDLE;
    // This frees every node, so all items taken from the document become invalid.
    x->doc.reset();
    return kOK;
}

kXmlItem kXml_Root(kXml xml)
{
    Xml* x = asXml(xml);
    return x ? item(x->doc.document_element()) : nullptr;
}

kStatus kXml_Copy(kXml dst, kXmlItem dstParent, kXml src, kXmlItem srcItem, kXmlItem* newItem)
{
    Xml* d = asXml(dst);
    Xml* s = asXml(src);
    if (newItem)
        *newItem = nullptr;
    if (!d || !s || !srcItem)
        return kERROR_PARAMETER;
    // Copied through a document of its own, so a copy within one document never sees itself.
    pugi::xml_document staging;
    // The staging copy must be finished before the destination changes: when dst and src are the
    // same document, the reset below would destroy srcItem before it was copied.
    if (!staging.append_copy(node(srcItem)))
        return kERROR_PARAMETER;
    pugi::xml_node copy;
    if (dstParent) {
        copy = node(dstParent).append_copy(staging.first_child());
    } else {
        // Without a parent the copy becomes the whole document; everything that was in dst,
        // comments included, is dropped and its items become invalid.
        d->doc.reset();
        copy = d->doc.append_copy(staging.first_child());
    }
    if (!copy)
        return kERROR_PARAMETER;
    if (newItem)
        *newItem = item(copy);
    return kOK;
}

kStatus kXml_AddItem(kXml xml, kXmlItem parent, const kChar* name, kXmlItem* newItem)
{
    Xml* x = asXml(xml);
    if (newItem)
        *newItem = nullptr;
    if (!x || !name || !*name)
        return kERROR_PARAMETER;
    pugi::xml_node added;
    if (parent) {
        added = node(parent).append_child(name);
    } else {
        // A document has one root element, so a new one replaces the old together with its
        // subtree. Other top-level nodes, such as comments, stay.
        if (pugi::xml_node root = x->doc.document_element())
            x->doc.remove_child(root);
        added = x->doc.append_child(name);
    }
    if (!added)
        return kERROR_PARAMETER;
    if (newItem)
        *newItem = item(added);
    return kOK;
}

kStatus kXml_DeleteItem(kXml xml, kXmlItem target)
{
    if (!asXml(xml) || !target)
        return kERROR_PARAMETER;
    pugi::xml_node n = node(target);
    // A node is removed through its parent, and its subtree goes with it. The document node has no
    // parent, so trying to delete it fails.
    return n.parent().remove_child(n) ? kOK : kERROR_PARAMETER;
}

kXmlItem kXml_Child(kXml xml, kXmlItem parent, const kChar* path)
{
    return item(walk(asXml(xml), parent, path, false));
}

kXmlItem kXml_FirstChild(kXml xml, kXmlItem parent)
{
    if (!asXml(xml) || !parent)
        return nullptr;
    pugi::xml_node n = node(parent).first_child();
    // Text and comments are nodes as well, so they are skipped to reach the first element.
    // Together with kXml_NextSibling this visits the child elements in document order, ending with
    // null.
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    return item(n);
}

kXmlItem kXml_NextSibling(kXml xml, kXmlItem at)
{
    if (!asXml(xml) || !at)
        return nullptr;
    pugi::xml_node n = node(at).next_sibling();
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    return item(n);
}

const kChar* kXml_ItemName(kXml xml, kXmlItem at)
{
    // The name is not copied: the pointer refers to the document's own memory and is valid only
    // while the node exists.
    return (asXml(xml) && at) ? node(at).name() : "";
}

kStatus kXml_ItemText(kXml xml, kXmlItem at, kChar* text, kSize capacity)
{
    if (!asXml(xml) || !at)
        return kERROR_PARAMETER;
    // An element without text gives an empty string and kOK, not an error.
    return copyText(node(at).text().get(), text, capacity);
}

kStatus kXml_SetItemText(kXml xml, kXmlItem at, const kChar* text)
{
    if (!asXml(xml) || !at || !text)
        return kERROR_PARAMETER;
    return node(at).text().set(text) ? kOK : kERROR_PARAMETER;
}

kStatus kXml_Child32u(kXml xml, kXmlItem parent, const kChar* path, k32u* value)
{
    // The type of `value` selects the parser, so the range check fits the result: 4294967296 is
    // refused here but accepted by kXml_Child64u.
    return childNumber(xml, parent, path, value);
}

kStatus kXml_Child32s(kXml xml, kXmlItem parent, const kChar* path, k32s* value)
{
    return childNumber(xml, parent, path, value);
}

kStatus kXml_Child64u(kXml xml, kXmlItem parent, const kChar* path, k64u* value)
{
    return childNumber(xml, parent, path, value);
}

kStatus kXml_Child64s(kXml xml, kXmlItem parent, const kChar* path, k64s* value)
{
    return childNumber(xml, parent, path, value);
}

kStatus kXml_Child64f(kXml xml, kXmlItem parent, const kChar* path, k64f* value)
{
    return childNumber(xml, parent, path, value);
}

kStatus kXml_ChildText(kXml xml, kXmlItem parent, const kChar* path, kChar* text, kSize capacity)
{
    pugi::xml_node n = walk(asXml(xml), parent, path, false);
    if (!n) {
        // The output is emptied for a missing element too, so a caller that ignores the status
        // doesn't read old contents.
        if (text && capacity)
            text[0] = 0;
        return kERROR_PARAMETER;
    }
    return copyText(n.text().get(), text, capacity);
}

kStatus kXml_SetChild32u(kXml xml, kXmlItem parent, const kChar* path, k32u value)
{
    return setChildNumber(xml, parent, path, value);
}

kStatus kXml_SetChild32s(kXml xml, kXmlItem parent, const kChar* path, k32s value)
{
    return setChildNumber(xml, parent, path, value);
}

kStatus kXml_SetChild64u(kXml xml, kXmlItem parent, const kChar* path, k64u value)
{
    return setChildNumber(xml, parent, path, value);
}

kStatus kXml_SetChild64s(kXml xml, kXmlItem parent, const kChar* path, k64s value)
{
    return setChildNumber(xml, parent, path, value);
}

kStatus kXml_SetChild64f(kXml xml, kXmlItem parent, const kChar* path, k64f value)
{
    return setChildNumber(xml, parent, path, value);
}

kStatus kXml_SetChildText(kXml xml, kXmlItem parent, const kChar* path, const kChar* text)
{
    if (!text)
        return kERROR_PARAMETER;
    try {
        // The conversion to std::string happens here, before setChildText enters its own try
        // block, so running out of memory must be caught at this level as well.
        return setChildText(xml, parent, path, text);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kStatus kXml_Attr32u(kXml xml, kXmlItem at, const kChar* name, k32u* value)
{
    pugi::xml_attribute a = attribute(xml, at, name);
    return a ? parseNumber(a.value(), value) : kERROR_PARAMETER;
}

kStatus kXml_SetAttr32u(kXml xml, kXmlItem at, const kChar* name, k32u value)
{
    // The temporary string lives until the call returns, and pugixml stores its own copy of the
    // value.
    return setAttribute(xml, at, name, formatNumber(value).c_str());
}

kStatus kXml_Attr32s(kXml xml, kXmlItem at, const kChar* name, k32s* value)
{
    pugi::xml_attribute a = attribute(xml, at, name);
    return a ? parseNumber(a.value(), value) : kERROR_PARAMETER;
}

kStatus kXml_SetAttr32s(kXml xml, kXmlItem at, const kChar* name, k32s value)
{
    return setAttribute(xml, at, name, formatNumber(value).c_str());
}

kStatus kXml_AttrText(kXml xml, kXmlItem at, const kChar* name, kChar* text, kSize capacity)
{
    pugi::xml_attribute a = attribute(xml, at, name);
    if (!a) {
        if (text && capacity)
            text[0] = 0;
        return kERROR_PARAMETER;
    }
    return copyText(a.value(), text, capacity);
}

kStatus kXml_SetAttrText(kXml xml, kXmlItem at, const kChar* name, const kChar* text)
{
    // setAttribute refuses a null text, while an empty one is stored as an empty value.
    return setAttribute(xml, at, name, text);
}

} // extern "C"
