// kPath and kDirectory.
#include "IoTestSupport.h"

#include <unistd.h>

using namespace iotest;

// Each table row gives an input and the exact text expected, and every call writes into the same
// 64-byte buffer. The expected results use forward slashes, so they hold for a POSIX build.
TEST(Path, CombineFileNameDirectoryAndAbsoluteForms)
{
    struct Case {
        const char* a;
        const char* b;
        const char* combined;
    };
    // A separator is added only between two non-empty parts and only if the first does not already
    // end in one. A backslash counts as an ending and is kept as it stands, so "C:\data\" plus "x"
    // gains no slash.
    const Case combine[] = {
        { "storage", "Settings.xml", "storage/Settings.xml" },
        { "storage/", "Settings.xml", "storage/Settings.xml" },
        { "C:\\data\\", "x", "C:\\data\\x" },
        { "", "x", "x" },
        { "dir", "", "dir" },
    };
    char out[64];
    for (const Case& c : combine) {
        ASSERT_EQ(kPath_Combine(c.a, c.b, out, sizeof(out)), kOK) << c.a << " + " << c.b;
        EXPECT_STREQ(out, c.combined);
    }
    // The joined path has 7 + 1 + 12 = 20 characters and needs 21 bytes with its terminator, so 12
    // bytes must be refused.
    char small[12];
    EXPECT_EQ(kPath_Combine("storage", "Settings.xml", small, sizeof(small)), kERROR_PARAMETER); // never cut

    struct Split {
        const char* path;
        const char* name;
        const char* dir;
    };
    // The split is at the last separator of either kind. A file in the root keeps "/" as its
    // directory, a bare name has an empty directory, and a trailing separator leaves an empty
    // name.
    const Split split[] = {
        { "storage\\Settings.xml", "Settings.xml", "storage" },
        { "/a/b/c.kdat", "c.kdat", "/a/b" },
        { "/c.kdat", "c.kdat", "/" },
        { "plain", "plain", "" },
        { "dir/", "", "dir" },
    };
    for (const Split& s : split) {
        ASSERT_EQ(kPath_FileName(s.path, out, sizeof(out)), kOK) << s.path;
        EXPECT_STREQ(out, s.name);
        ASSERT_EQ(kPath_Directory(s.path, out, sizeof(out)), kOK) << s.path;
        EXPECT_STREQ(out, s.dir);
    }
    for (const char* absolute : { "/usr", "\\\\server\\share", "C:\\x", "d:/y", "\\root" })
        EXPECT_TRUE(kPath_IsAbsolute(absolute)) << absolute;
    // "C:x" has a drive but no separator after it, so it still depends on that drive's current
    // folder.
    for (const char* relative : { "storage", "./x", "C:x", "", "..\\up" })
        EXPECT_FALSE(kPath_IsAbsolute(relative)) << relative;
    ASSERT_EQ(kPath_ToNative("a\\b/c\\d", out, sizeof(out)), kOK);
    EXPECT_STREQ(out, "a/b/c/d");
}

TEST(Directory, ApplicationFolderHoldsThisProgram)
{
    char dir[512];
    ASSERT_EQ(kDirectory_Application(dir, sizeof(dir)), kOK);
    EXPECT_TRUE(kDirectory_Exists(dir));
    EXPECT_NE(std::string(dir).back(), '/');
    char exe[512];
    // readlink adds no terminator, so one byte is held back for the zero stored below.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // rfind with start 0 can match only at the beginning, which makes this a prefix test: the
    // program's path must start with the reported folder.
    EXPECT_EQ(std::string(exe).rfind(dir, 0), 0u);
    char tiny[2];
    EXPECT_EQ(kDirectory_Application(tiny, sizeof(tiny)), kERROR_PARAMETER);
}

TEST(Directory, FilesAreSortedRegularFilesOnly)
{
    TempDir dir;
    // The names are created out of order so that the listing has to sort them.
    for (const char* name : { "b.xml", "A.xml", "a.xml", ".hidden" })
        writeFile(dir.file(name), Bytes(1, 'x'));
    // One call makes both "sub" and "inner" and takes the backslash as a separator; the next line
    // finds the folder by its slash form.
    ASSERT_EQ(kDirectory_Create(dir.file("sub\\inner").c_str()), kOK);
    EXPECT_TRUE(kDirectory_Exists(dir.file("sub/inner").c_str()));
    // The link points at a regular file, yet it must be missing from the listing, as must the
    // folder "sub".
    ASSERT_EQ(::symlink(dir.file("a.xml").c_str(), dir.file("link.xml").c_str()), 0);

    Owned names;
    ASSERT_EQ(kDirectory_Files(dir.path().c_str(), names.out()), kOK);
    ASSERT_EQ(kArrayList_ItemType(names), kTYPE_STRING);
    std::vector<std::string> listed;
    // The list holds string handles, so the address from kArrayList_At is read as a kString before
    // its characters are copied out.
    for (kSize i = 0; i < kArrayList_Count(names); ++i)
        listed.push_back(kString_Chars(*static_cast<kString*>(kArrayList_At(names, i))));
    // The order is by character code, not alphabetical: '.' is 46, 'A' 65, 'a' 97 and 'b' 98.
    EXPECT_EQ(listed, (std::vector<std::string> { ".hidden", "A.xml", "a.xml", "b.xml" }));

    EXPECT_EQ(kDirectory_Files(dir.file("missing").c_str(), names.out()), kERROR_OS);
    EXPECT_EQ(kDirectory_Create(dir.path().c_str()), kOK); // existing is fine
}
