// kString (43): a labelled, serialisable text.
#include "Items.h"
#include "Wire.h"

#include <corra/containers.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace corra {
namespace {

class String : public Data {
public:
    String()
        : Data(kTYPE_STRING)
    {
    }

    std::string text;

    kStatus clone(Data** out) const override
    {
        // The null check guards only the assignment: finishClone is called even when the
        // allocation failed, and its result is the status.
        String* copy = new (std::nothrow) String();
        if (copy)
            copy->text = text; // may throw bad_alloc; kData_Clone catches it
        return finishClone(*this, copy, out);
    }

    kStatus write(WireWriter& writer) const override
    {
        // A text of more than 4294967295 bytes is refused before anything goes to the writer.
        if (text.size() > 0xFFFFFFFFu)
            return kERROR_PARAMETER;
        writer.text(text);
        return kOK;
    }

    // Builds the string from the reader and hands it over through `object` only on success; on
    // each failure path it is deleted first and `object` is left untouched.
    static kStatus read(WireReader& reader, Data** object)
    {
        String* str = new (std::nothrow) String();
        if (!str)
            return kERROR_MEMORY;
        bool ok = false;
        try {
            ok = reader.text(str->text); // the length is checked against what remains first
        } catch (const std::bad_alloc&) {
            delete str;
            return kERROR_MEMORY;
        }
        if (!ok) {
            delete str;
            return kERROR_STREAM;
        }
        *object = str;
        return kOK;
    }
};

// A global, so it is constructed during static initialisation, before main in a statically linked
// program; it pairs kTYPE_STRING with String::read.
DataReaderRegistration g_stringReader(kTYPE_STRING, &String::read);

String* asString(kObject handle)
{
    return as<String>(handle, kTYPE_STRING);
}

// Unlike asString, which gives only a pointer or null, this yields a status that the callers pass
// on.
kStatus lookup(kObject handle, String** str)
{
    return lookupAs(handle, kTYPE_STRING, str);
}

// Formats into `out` (replacing or appending) without touching it on failure.
kStatus format(std::string& out, bool append, const kChar* fmt, va_list args)
{
    if (!fmt)
        return kERROR_PARAMETER;
    // The first vsnprintf uses up `args`, so the second pass needs its own copy, and each path
    // from here on must end it.
    va_list again;
    va_copy(again, args);
    // With no buffer and size 0 this only measures: "%d items" with 12 gives n = 8, without the
    // terminator. A negative result is an encoding or format error.
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    if (n < 0) {
        va_end(again);
        return kERROR_PARAMETER;
    }
    kStatus status = kOK;
    try {
        // The result is built apart from `out`, so an argument may point into the very text being
        // replaced or extended, and a failed allocation changes nothing.
        std::string text(static_cast<kSize>(n), '\0');
        // The size includes the terminator, which lands on the zero that std::string keeps behind
        // its last character.
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
        if (append)
            out += text;
        else
            out.swap(text);
    } catch (const std::bad_alloc&) {
        status = kERROR_MEMORY;
    }
    va_end(again);
    return status;
}

} // namespace
} // namespace corra

using namespace corra;

extern "C" {

// `*str` is cleared first, so a caller sees null after a failed allocation. A null text makes an
// empty string.
kStatus kString_Construct(kString* str, const kChar* text)
{
    if (!str)
        return kERROR_PARAMETER;
    *str = nullptr;
    String* s = new (std::nothrow) String();
    if (!s)
        return kERROR_MEMORY;
    try {
        if (text)
            s->text = text;
    } catch (const std::bad_alloc&) {
        delete s;
        return kERROR_MEMORY;
    }
    *str = s->handle();
    return kOK;
}

// A null text counts as empty: appending it changes nothing, while replacing with it clears the
// string.
kStatus kString_Import(kString str, const kChar* text, kBool append)
{
    String* s = nullptr;
    const kStatus status = lookup(str, &s);
    if (status <= 0)
        return status;
    try {
        if (append)
            s->text += text ? text : "";
        else
            s->text = text ? text : "";
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus kString_Setv(kString str, const kChar* fmt, va_list args)
{
    String* s = nullptr;
    const kStatus status = lookup(str, &s);
    return status > 0 ? format(s->text, false, fmt, args) : status;
}

kStatus kString_Addv(kString str, const kChar* fmt, va_list args)
{
    String* s = nullptr;
    const kStatus status = lookup(str, &s);
    return status > 0 ? format(s->text, true, fmt, args) : status;
}

// The variadic forms only wrap their arguments in a va_list; the handle and format checks happen
// in kString_Setv and format.
kStatus kString_Setf(kString str, const kChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const kStatus status = kString_Setv(str, fmt, args);
    va_end(args);
    return status;
}

kStatus kString_Addf(kString str, const kChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const kStatus status = kString_Addv(str, fmt, args);
    va_end(args);
    return status;
}

// Both handles are looked up before the copy, so a bad source leaves the destination unchanged.
// With two bad handles the status is that of `dst`.
kStatus kString_Assign(kString dst, kString src)
{
    String* d = nullptr;
    String* s = nullptr;
    kStatus status = lookup(dst, &d);
    if (status > 0)
        status = lookup(src, &s);
    if (status <= 0)
        return status;
    try {
        d->text = s->text;
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kStatus kString_Clear(kString str)
{
    String* s = nullptr;
    const kStatus status = lookup(str, &s);
    if (status > 0)
        s->text.clear();
    return status;
}

// The pointer belongs to the string and holds until its text is changed or the string is
// destroyed. A bad handle still gives a valid pointer, not null.
const kChar* kString_Chars(kString str)
{
    String* s = asString(str);
    return s ? s->text.c_str() : "";
}

// Counts bytes, not characters. 0 means either an empty text or a bad handle.
kSize kString_Length(kString str)
{
    String* s = asString(str);
    return s ? s->text.size() : 0;
}

// Each character of `delimiters` separates on its own. The new list reaches the caller only when
// complete; on failure it is disposed of and `*tokens` stays null.
kStatus kString_Split(kString str, const kChar* delimiters, kArrayList* tokens)
{
    if (!tokens)
        return kERROR_PARAMETER;
    *tokens = nullptr;
    String* s = nullptr;
    kStatus status = lookup(str, &s);
    if (status <= 0)
        return status;
    if (!delimiters)
        delimiters = "";

    kArrayList list = nullptr;
    status = kArrayList_Construct(&list, kTYPE_STRING, 0);
    const std::string& text = s->text;
    kSize start = 0;
    // For "a//b" with "/": start 0 gives "a", start 2 finds an empty part, start 3 gives "b", and
    // start 5 lies past the size 4 and ends the loop.
    while (status > 0 && start <= text.size()) {
        kSize end = start;
        // strchr also matches the terminator of `delimiters`, so a zero byte inside the text
        // separates too. With no delimiters, a text without zero bytes becomes one token.
        while (end < text.size() && !std::strchr(delimiters, text[end]))
            ++end;
        if (end > start) { // empty parts ("a//b", a trailing "/") are dropped
            String* token = new (std::nothrow) String();
            status = token ? kOK : kERROR_MEMORY;
            if (token) {
                try {
                    token->text.assign(text, start, end - start);
                } catch (const std::bad_alloc&) {
                    status = kERROR_MEMORY;
                }
            }
            kObject handle = token ? token->handle() : nullptr;
            if (status > 0)
                status = kArrayList_Add(list, &handle);
            // A token that did not get into the list is still owned here; after a successful add
            // it must not be deleted.
            if (status <= 0)
                delete token;
        }
        start = end + 1;
    }
    if (status <= 0) {
        kData_Dispose(list);
        return status;
    }
    *tokens = list;
    return kOK;
}

} // extern "C"
