// kPath and kDirectory. Both separators are accepted because stored settings and archive entry
// names may come from Windows-style text; results use '/'.
#include "Object.h"

#include <algorithm>
#include <cerrno>
#include <corra/containers.h>
#include <corra/io.h>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Path text is split, joined and tested here, and a few POSIX calls list, create and check
// directories. Each function that returns text ends in copyOut, which alone enforces the caller's
// buffer size. kDirectory_Application passes the link target it reads to kPath_Directory, and
// kDirectory_Create ends by asking kDirectory_Exists. Where strings are built inside a try block,
// standard exceptions become kERROR_MEMORY before they reach the C caller.
bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The capacity must exceed the length by at least one for the terminator: 3 characters need a
// capacity of 4. Text that does not fit is never cut; the caller gets an empty string and an
// error.
kStatus copyOut(const char* text, size_t length, kChar* out, kSize capacity)
{
    if (!out || capacity == 0)
        return kERROR_PARAMETER;
    if (length >= capacity) {
        out[0] = 0;
        return kERROR_PARAMETER;
    }
    // memmove rather than memcpy, because callers may pass the same buffer as input and output.
    std::memmove(out, text, length);
    out[length] = 0;
    return kOK;
}

kStatus copyOut(const std::string& text, kChar* out, kSize capacity)
{
    return copyOut(text.data(), text.size(), out, capacity);
}

} // namespace

extern "C" {

kStatus kPath_Combine(const kChar* a, const kChar* b, kChar* out, kSize capacity)
{
    if (!a || !b || !out)
        return kERROR_PARAMETER;
    try {
        // The result is built in its own string first, so out may be the same buffer as a or b.
        // The '/' goes in only between two non-empty parts: "a" and "b" give "a/b", "a/" and "b"
        // give the same, and "a" with an empty b stays "a".
        std::string joined = a;
        if (!joined.empty() && *b && !isSeparator(joined.back()))
            joined += '/';
        joined += b;
        return copyOut(joined, out, capacity);
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kStatus kPath_FileName(const kChar* path, kChar* out, kSize capacity)
{
    if (!path)
        return kERROR_PARAMETER;
    // Starts at the whole path, so text without a separator is returned unchanged, while "dir/"
    // gives an empty name.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            name = p + 1;
    return copyOut(name, std::strlen(name), out, capacity);
}

kStatus kPath_Directory(const kChar* path, kChar* out, kSize capacity)
{
    if (!path)
        return kERROR_PARAMETER;
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            last = p;
    if (!last)
        return copyOut("", 0, out, capacity);
    // The root keeps its separator: "/a" gives "/", where cutting at the separator would leave
    // nothing. "a/b" gives "a".
    if (last == path)
        return copyOut("/", 1, out, capacity);
    return copyOut(path, static_cast<size_t>(last - path), out, capacity);
}

kBool kPath_IsAbsolute(const kChar* path)
{
    if (!path || !*path)
        return kFALSE;
    if (isSeparator(path[0]))
        return kTRUE;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    // The tests run left to right and stop at the first mismatch, so path[2] is read only after a
    // ':' and never past the terminator. "C:/x" is absolute, "C:x" is not.
    return (letter && path[1] == ':' && isSeparator(path[2])) ? kTRUE : kFALSE;
}

kStatus kPath_ToNative(const kChar* path, kChar* out, kSize capacity)
{
    if (!path)
        return kERROR_PARAMETER;
    const size_t length = std::strlen(path);
    const kStatus status = copyOut(path, length, out, capacity);
    if (status == kOK)
        std::replace(out, out + length, '\\', '/');
    return status;
}

kStatus kDirectory_Application(kChar* out, kSize capacity)
{
    if (!out || capacity == 0)
        return kERROR_PARAMETER;
    char exe[4096];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return kERROR_OS;
    exe[n] = 0;
    return kPath_Directory(exe, out, capacity);
}

kStatus kDirectory_Files(const kChar* dir, kArrayList* names)
{
    if (!dir || !*dir || !names)
        return kERROR_PARAMETER;
    *names = nullptr;
    std::vector<std::string> files;
    DIR* d = ::opendir(dir);
    if (!d)
        return kERROR_OS;
    try {
        std::string path = std::string(dir) + '/';
        const size_t base = path.size();
        while (dirent* e = ::readdir(d)) {
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
                continue; // folders, links, devices
            // One string serves all entries: it is cut back to the "dir/" prefix and the next name
            // is appended.
            path.resize(base);
            path += e->d_name;
            struct stat st { };
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.emplace_back(e->d_name);
        }
    } catch (const std::exception&) {
        ::closedir(d);
        return kERROR_MEMORY;
    }
    ::closedir(d);
    std::sort(files.begin(), files.end());

    kArrayList list = nullptr;
    kStatus status = kArrayList_Construct(&list, kTYPE_STRING, files.size());
    for (size_t i = 0; status > 0 && i < files.size(); ++i) {
        kString name = nullptr;
        status = kString_Construct(&name, files[i].c_str());
        if (status > 0) {
            // Once added, the name is released through the list; if adding fails it belongs to
            // nobody and is destroyed here.
            status = kArrayList_Add(list, &name);
            if (status <= 0)
                kObject_Destroy(name);
        }
    }
    if (status <= 0) {
        kData_Dispose(list);
        return status;
    }
    *names = list;
    return kOK;
}

kStatus kDirectory_Create(const kChar* path)
{
    if (!path || !*path)
        return kERROR_PARAMETER;
    try {
        std::string p = path;
        std::replace(p.begin(), p.end(), '\\', '/');
        // Makes each parent in turn: "/a/b" creates "/a" at index 2 and "/a/b" at the end.
        // Starting at 1 skips the leading '/', which would give an empty part.
        for (size_t at = 1; at <= p.size(); ++at) {
            if (at < p.size() && p[at] != '/')
                continue;
            const std::string part = p.substr(0, at);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return kERROR_OS;
        }
        // EEXIST is also reported when a plain file has the name, so the final check decides
        // whether a directory is really there.
        return kDirectory_Exists(p.c_str()) ? kOK : kERROR_OS;
    } catch (const std::exception&) {
        return kERROR_MEMORY;
    }
}

kBool kDirectory_Exists(const kChar* path)
{
    struct stat st { };
    return (path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? kTRUE : kFALSE;
}

} // extern "C"
