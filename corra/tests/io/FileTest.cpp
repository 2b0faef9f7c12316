// kMemory and kFile as streams, and the file modes that protect stored data.
#include "IoTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace iotest;

// Exercises memory and file streams through their own calls and through the shared kStream ones,
// using real files in a temporary folder. Reads and writes are all or nothing: a request that
// can't be met in full fails. The later tests cover the open modes: exclusive creation, refusing
// links, and replacement that takes effect on commit. Most of them reread the path afterwards,
// because what is left on disk matters as much as the returned status. replaceWith bundles the
// open, write and commit steps for the tests that save repeatedly.
TEST(MemoryStream, AttachedBytesAreReadExactlyAndNeverWrittenPast)
{
    k8u bytes[6] = { 1, 2, 3, 4, 5, 6 };
    Owned memory;
    ASSERT_EQ(kMemory_Construct(memory.out(), bytes, sizeof(bytes)), kOK);
    k8u out[4] = {};
    ASSERT_EQ(kStream_Read(memory, out, 4), kOK);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(kStream_Read(memory, out, 3), kERROR_STREAM); // only 2 left
    // The failed read consumed nothing: the position is still 4, not 6.
    EXPECT_EQ(kMemory_Position(memory), 4u);
    const k8u patch[3] = { 9, 9, 9 };
    // From position 4 of 6, three bytes would run one past the caller's array, so the whole write
    // is refused. Two bytes fit exactly, and they land in the array itself, as bytes[5] shows.
    EXPECT_EQ(kStream_Write(memory, patch, 3), kERROR_STREAM);
    EXPECT_EQ(kStream_Write(memory, patch, 2), kOK);
    EXPECT_EQ(bytes[5], 9);
    // The length is 6, so 7 lies past the end. An attached stream doesn't grow to meet a seek.
    EXPECT_EQ(kMemory_Seek(memory, 7), kERROR_PARAMETER);
}

TEST(MemoryStream, GrowableStreamKeepsWhatWasWrittenAndOverwritesInPlace)
{
    Owned memory;
    ASSERT_EQ(kMemory_Construct(memory.out(), nullptr, 0), kOK);
    // A null pointer with length 0 makes a stream that owns a growing buffer, and there is no data
    // pointer until something is written.
    EXPECT_EQ(kMemory_Data(memory), nullptr);
    ASSERT_EQ(kStream_Write(memory, "abcdef", 6), kOK);
    ASSERT_EQ(kMemory_Seek(memory, 4), kOK);
    // Writing 3 bytes at position 4 overwrites "ef" and extends the stream by one byte: 4 + 3 = 7.
    ASSERT_EQ(kStream_Write(memory, "XYZ", 3), kOK);
    EXPECT_EQ(kMemory_Length(memory), 7u);
    EXPECT_EQ(std::string(static_cast<char*>(kMemory_Data(memory)), 7), "abcdXYZ");
    ASSERT_EQ(kMemory_Clear(memory), kOK);
    EXPECT_EQ(kMemory_Length(memory), 0u);
    EXPECT_EQ(kMemory_Position(memory), 0u);
}

TEST(FileStream, WriteThenReadExactlyWithExactPositions)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    {
        // The inner scope closes the writer before the same path is opened for reading.
        Owned file;
        ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE), kOK);
        ASSERT_EQ(kFile_Write(file, "0123456789", 10), kOK);
        EXPECT_EQ(kFile_Position(file), 10u);
        char c;
        EXPECT_EQ(kFile_Read(file, &c, 1), kERROR_WRITE_ONLY);
    }
    Owned file;
    ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_READ), kOK);
    EXPECT_EQ(kFile_Length(file), 10u);
    char buffer[8] = {};
    ASSERT_EQ(kFile_Read(file, buffer, 6), kOK);
    // Six of the ten bytes are consumed, so only four remain and a request for five fails. Because
    // the position stays at 6, the next read still gets "6789".
    EXPECT_EQ(kFile_Read(file, buffer, 5), kERROR_STREAM); // short: fails, position kept
    EXPECT_EQ(kFile_Position(file), 6u);
    ASSERT_EQ(kFile_Read(file, buffer, 4), kOK);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    ASSERT_EQ(kFile_Seek(file, 0), kOK);
    // The generic stream call works on a file just as kFile_Read does.
    ASSERT_EQ(kStream_Read(file, buffer, 2), kOK);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(kFile_Write(file, "x", 1), kERROR_READ_ONLY);

    Owned missing;
    EXPECT_LE(kFile_Construct(missing.out(), dir.file("none").c_str(), kFILE_MODE_READ), 0);
    // A failed construct leaves the caller's handle null, so there is nothing to release.
    EXPECT_EQ(missing.obj, nullptr);
    // POSIX allows a directory to be opened read-only, so a successful open alone doesn't show
    // that the path is a file.
    EXPECT_LE(kFile_Construct(missing.out(), dir.path().c_str(), kFILE_MODE_READ), 0); // a folder
}

TEST(FileStream, TwoStepOpenAndWriteModeReplacesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("x.txt");
    writeFile(path, Bytes(100, 'a'));
    Owned file;
    ASSERT_EQ(kFile_Create(file.out()), kOK);
    // After Create the object exists but has no file behind it, so a write fails until Init has
    // opened one.
    EXPECT_LE(kFile_Write(file, "b", 1), 0); // not opened yet
    ASSERT_EQ(kFile_Init(file, path.c_str(), kFILE_MODE_WRITE), kOK);
    ASSERT_EQ(kFile_Write(file, "b", 1), kOK);
    // The file is closed before it is read back. The 100 old bytes must be gone, leaving one, so
    // write mode truncates and doesn't merely overwrite from the start.
    file.reset();
    EXPECT_EQ(readFile(path), Bytes(1, 'b'));
}

TEST(FileStream, ExclusiveCreateNeverTouchesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.file("Capture.kdat");
    writeFile(path, Bytes(3, 'k'));
    Owned file;
    EXPECT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_EXCLUSIVE), kERROR_OS);
    EXPECT_EQ(readFile(path), Bytes(3, 'k'));

    char chosen[256];
    ASSERT_EQ(kFile_ConstructUnique(file.out(), path.c_str(), chosen, sizeof(chosen)), kOK);
    // The number goes before the extension and counting starts at 2, the taken name itself being
    // the first.
    EXPECT_EQ(std::string(chosen), dir.file("Capture_2.kdat"));
    Owned third;
    // Both the plain name and Capture_2 now exist, so the search moves on to 3.
    ASSERT_EQ(kFile_ConstructUnique(third.out(), path.c_str(), chosen, sizeof(chosen)), kOK);
    EXPECT_EQ(std::string(chosen), dir.file("Capture_3.kdat"));
    EXPECT_EQ(readFile(path), Bytes(3, 'k'));

    Owned fresh;
    // A free name is used as given, without a number.
    ASSERT_EQ(kFile_ConstructUnique(fresh.out(), dir.file("new").c_str(), chosen, sizeof(chosen)), kOK);
    EXPECT_EQ(std::string(chosen), dir.file("new"));
}

TEST(FileStream, NoFollowRefusesASymbolicLink)
{
    TempDir dir;
    const std::string target = dir.file("target");
    const std::string link = dir.file("link");
    writeFile(target, Bytes(4, 't'));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Owned file;
    // Both directions are refused, since a write through the link would change the target and a
    // read would expose its contents. An ordinary file opened with the same flag, as at the end,
    // is accepted.
    EXPECT_EQ(kFile_Construct(file.out(), link.c_str(), kFILE_MODE_WRITE | kFILE_MODE_NO_FOLLOW), kERROR_OS);
    EXPECT_EQ(kFile_Construct(file.out(), link.c_str(), kFILE_MODE_READ | kFILE_MODE_NO_FOLLOW), kERROR_OS);
    EXPECT_EQ(readFile(target), Bytes(4, 't'));
    EXPECT_EQ(kFile_Construct(file.out(), target.c_str(), kFILE_MODE_READ | kFILE_MODE_NO_FOLLOW), kOK);
}

TEST(FileStream, ReplaceModeChangesTheTargetOnlyOnCommit)
{
    TempDir dir;
    const std::string path = dir.file("Settings.xml");
    writeFile(path, Bytes(5, 'o'));
    {
        Owned file;
        ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE), kOK);
        ASSERT_EQ(kFile_Write(file, "new", 3), kOK);
        EXPECT_EQ(readFile(path), Bytes(5, 'o')); // nothing visible before the commit
    } // destroyed without commit: discarded
    EXPECT_EQ(readFile(path), Bytes(5, 'o'));
    Owned file;
    ASSERT_EQ(kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE), kOK);
    ASSERT_EQ(kFile_Write(file, "new", 3), kOK);
    ASSERT_EQ(kFile_Commit(file), kOK);
    EXPECT_EQ(readFile(path), Bytes({ 'n', 'e', 'w' }));
    // The object is released first, so the count covers the state after all cleanup: one entry,
    // Settings.xml itself.
    file.reset();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
}

// Saves `bytes` over `path` in replace mode and commits.
kStatus replaceWith(const std::string& path, const Bytes& bytes, k32s flags = 0)
{
    // Each step runs only if the one before it succeeded, so the caller gets the first failing
    // status. Returning without a commit destroys `file` and discards the new content, leaving the
    // old file in place.
    Owned file;
    kStatus status = kFile_Construct(file.out(), path.c_str(), kFILE_MODE_WRITE | kFILE_MODE_REPLACE | flags);
    if (status > 0)
        status = kFile_Write(file, bytes.data(), bytes.size());
    if (status > 0)
        status = kFile_Commit(file);
    return status;
}

TEST(FileStream, ReplaceModeWritesThroughALinkToItsTarget)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0700), 0);
    const std::string target = dir.file("real/Morlet.xml");
    writeFile(target, Bytes(4, 'o'));
    // A relative link, and a link to that link.
    ASSERT_EQ(::symlink("real/Morlet.xml", dir.file("Morlet.xml").c_str()), 0);
    // This makes a chain: again.xml leads to Morlet.xml, which leads to real/Morlet.xml. Relative
    // link targets resolve from the folder holding the link, not from the process's working
    // directory.
    ASSERT_EQ(::symlink("Morlet.xml", dir.file("again.xml").c_str()), 0);

    ASSERT_EQ(replaceWith(dir.file("Morlet.xml"), Bytes(3, 'n')), kOK);
    // Renaming a new file over the link's own name would turn the link into a regular file, so the
    // link must be resolved before the replacement.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("Morlet.xml")));
    EXPECT_EQ(readFile(target), Bytes(3, 'n'));
    ASSERT_EQ(replaceWith(dir.file("again.xml"), Bytes(2, 'a')), kOK);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("again.xml")));
    EXPECT_EQ(readFile(target), Bytes(2, 'a'));
    // A link to a file not yet there creates the target.
    ASSERT_EQ(::symlink("real/new.xml", dir.file("new.xml").c_str()), 0);
    ASSERT_EQ(replaceWith(dir.file("new.xml"), Bytes(1, 'x')), kOK);
    EXPECT_EQ(readFile(dir.file("real/new.xml")), Bytes(1, 'x'));
    // Links that loop are refused.
    ASSERT_EQ(::symlink("loop2", dir.file("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", dir.file("loop2").c_str()), 0);
    EXPECT_EQ(replaceWith(dir.file("loop1"), Bytes(1, 'x')), kERROR_OS);
    // Without following, the name itself is replaced and the target is left alone.
    ASSERT_EQ(replaceWith(dir.file("Morlet.xml"), Bytes(5, 'p'), kFILE_MODE_NO_FOLLOW), kOK);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("Morlet.xml")));
    // The target still holds the two bytes saved through again.xml, not the five just written
    // under the link's name.
    EXPECT_EQ(readFile(target), Bytes(2, 'a'));
}

TEST(FileStream, ReplaceModeSavesTheLongestNamesAndHonoursTheUmask)
{
    TempDir dir;
    // File names are commonly limited to 255 bytes. A temporary name formed by adding a suffix to
    // the full name would have no room at 255 and only six bytes at 249.
    for (size_t length : { size_t(249), size_t(255) }) {
        const std::string path = dir.file(std::string(length, 'n'));
        ASSERT_EQ(replaceWith(path, Bytes(3, 'a')), kOK) << length;
        // The second save replaces an existing file, so creating and replacing are both tried at
        // each length.
        ASSERT_EQ(replaceWith(path, Bytes(2, 'b')), kOK) << length;
        EXPECT_EQ(readFile(path), Bytes(2, 'b')) << length;
    }
    const mode_t previous = ::umask(077);
    // The status is kept and asserted only after the umask is restored. A failed ASSERT returns
    // from the test at once and would leave the mask set for the whole process.
    const kStatus status = replaceWith(dir.file("private"), Bytes(1, 's'));
    ::umask(previous);
    ASSERT_EQ(status, kOK);
    struct stat info { };
    ASSERT_EQ(::stat(dir.file("private").c_str(), &info), 0);
    // A new file gets 0666 less the mask: 0666 & ~077 = 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A replaced file keeps its own permissions.
    ASSERT_EQ(::chmod(dir.file("private").c_str(), 0640), 0);
    ASSERT_EQ(replaceWith(dir.file("private"), Bytes(1, 't')), kOK);
    ASSERT_EQ(::stat(dir.file("private").c_str(), &info), 0);
    // Replacing puts a new file in place of the old one, so the mode has to be carried over. With
    // a common umask of 022, a file created afresh would get 0644 instead of 0640.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(FileStream, ExistsDeleteAndTemporaryFiles)
{
    char name[256];
    ASSERT_EQ(kFile_CreateTemp(name, sizeof(name)), kOK);
    // The temporary file is really created, not just named, so the caller has to delete it.
    EXPECT_TRUE(kFile_Exists(name));
    char other[256];
    // The first file still exists at this point, so the second call has to find a different name.
    ASSERT_EQ(kFile_CreateTemp(other, sizeof(other)), kOK);
    EXPECT_STRNE(name, other);
    EXPECT_EQ(kFile_Delete(name), kOK);
    EXPECT_EQ(kFile_Delete(other), kOK);
    EXPECT_FALSE(kFile_Exists(name));
    // Deleting a file that is already gone is an error, not a silent success.
    EXPECT_EQ(kFile_Delete(name), kERROR_OS);
    char tiny[4];
    // Four bytes can't hold the path, so the call reports a parameter error and doesn't return a
    // shortened name.
    EXPECT_EQ(kFile_CreateTemp(tiny, sizeof(tiny)), kERROR_PARAMETER);
}
