#include "BackupPackage.h"
#include "ControlRequest.h"
#include "ExchangeBound.h"
#include "ServerManager.h"
#include "SimEngine.h"
#include "TestSupport.h"

#include <corra/containers.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator interface (its header does not come with every compiler).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#endif

using namespace morlet_test;

namespace {

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>0</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>A sensor model name longer than 31 chars</Model></Node></Nodes></Morlet>)";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir_.File("Morlet.xml")) << kMorletXml;
        CSimEngine::Options options;
        options.programFolder = dir_.Path();
        options.consumerPort = 0;
        engine_ = std::make_unique<CSimEngine>(options);
        ASSERT_EQ(kOK,
            ServerManager_Construct(
                &manager_, engine_.get(),
                [this](k32u state) {
                    std::lock_guard<std::mutex> lock(healthLock_);
                    health_.push_back(state);
                },
                0));
        ASSERT_EQ(kOK, CommandServer_WaitReady(ServerManager_CommandServer(manager_), 5000000, &port_));
        client_ = std::make_unique<RawClient>(port_);
        ASSERT_TRUE(client_->Connected());
        storage_ = dir_.File("storage");
        std::filesystem::create_directories(storage_);
    }
    void TearDown() override
    {
        client_.reset();
        ServerManager_Destroy(manager_);
        engine_.reset();
    }

    Reply command(uint64_t id, const Bytes& payload = {}) { return client_->Exchange(Request(id, payload)); }
    Reply writeFile(const std::string& name, const std::string& content)
    {
        Bytes payload;
        payload.Text(name, 64).U64(content.size()).Raw(content.data(), content.size());
        return command(kCmdWriteFile, payload);
    }
    Reply named(uint64_t id, const std::string& name)
    {
        Bytes payload;
        payload.Text(name, 64);
        return command(id, payload);
    }
    Reply parameter(uint64_t id, const std::string& mode, const std::string& name, uint64_t value = 0)
    {
        Bytes payload;
        payload.Text(mode, 16).Text(name, 16);
        if (id == kCmdSetParameter)
            payload.U64(value);
        return command(id, payload);
    }
    Reply endpoint(uint64_t id, uint32_t port, uint64_t channel = ~0ull)
    {
        Bytes payload;
        payload.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(port);
        if (channel != ~0ull)
            payload.U64(channel);
        return command(id, payload);
    }

    TempDir dir_;
    std::string storage_;
    std::unique_ptr<CSimEngine> engine_;
    ServerManager manager_ = nullptr;
    k32u port_ = 0;
    std::unique_ptr<RawClient> client_;
    // Health states as the server reported them, from its own threads.
    std::vector<k32u> Health()
    {
        std::lock_guard<std::mutex> lock(healthLock_);
        return health_;
    }
    std::mutex healthLock_;
    std::vector<k32u> health_;
};

TEST_F(ControlServerTest, FixedRepliesHaveTheirLayouts)
{
    Reply version = command(kCmdGetVersion);
    EXPECT_EQ(40u, version.size);
    EXPECT_EQ(1, version.status);
    EXPECT_EQ(2u, version.U64(0));
    EXPECT_EQ(0u, version.U64(8));

    Reply query = command(kCmdQuery101C);
    EXPECT_EQ(32u, query.size);
    EXPECT_EQ(1, query.status);
    Reply ack = command(kCmdAck101E);
    EXPECT_EQ(24u, ack.size);
    EXPECT_EQ(1, ack.status);

    Reply first = command(kCmdGetTime);
    Reply second = command(kCmdGetTime);
    EXPECT_EQ(32u, first.size);
    EXPECT_GT(first.U64(0), 0u);
    EXPECT_GE(second.U64(0), first.U64(0));

    Reply unknown = command(0x1234);
    EXPECT_EQ(24u, unknown.size);
    EXPECT_EQ(-998, unknown.status);
}

TEST_F(ControlServerTest, BackupPackageRestoresTheStorageFolder)
{
    ASSERT_EQ(1, writeFile("Settings.xml", "<SensorGroup/>").status);
    Reply backup = command(kCmdBackup);
    ASSERT_EQ(1, backup.status);
    ASSERT_EQ(backup.size, 32 + backup.U64(0));
    std::vector<uint8_t> package(backup.body.begin() + 8, backup.body.end());

    ASSERT_EQ(1, named(kCmdDeleteFile, "Settings.xml").status);
    Bytes wrongLength;
    wrongLength.U64(package.size() + 1).Raw(package.data(), package.size());
    EXPECT_EQ(0, command(kCmdRestore, wrongLength).status);
    EXPECT_FALSE(std::filesystem::exists(storage_ + "/Settings.xml"));

    Bytes restore;
    restore.U64(package.size()).Raw(package.data(), package.size());
    EXPECT_EQ(1, command(kCmdRestore, restore).status);
    EXPECT_EQ("<SensorGroup/>", readAll(storage_ + "/Settings.xml"));
}

// Two 40 MB files go out in one Backup reply and come back whole through Restore: the package
// Backup makes is one that Restore takes.
TEST_F(ControlServerTest, LargeBackupRestoresByteForByte)
{
    // A random mebibyte, repeated with each copy marked by its number and file.
    std::mt19937_64 random(13);
    std::string block(1u << 20, '\0');
    for (size_t i = 0; i < block.size(); i += 8) {
        uint64_t word = random();
        std::memcpy(&block[i], &word, 8);
    }
    std::vector<std::string> contents;
    for (const char* name : { "first.bin", "second.bin" }) {
        std::string bytes;
        bytes.reserve(40u << 20);
        for (int copy = 0; copy < 40; ++copy) {
            bytes += block;
            bytes[bytes.size() - 1] = char(copy);
            bytes[bytes.size() - 2] = name[0];
        }
        std::ofstream(storage_ + "/" + name, std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
        contents.push_back(std::move(bytes));
    }
    ASSERT_TRUE(client_->Send(Request(kCmdBackup)));
    Reply backup;
    ASSERT_TRUE(client_->ReadReply(backup, 60000ms));
    ASSERT_EQ(1, backup.status);
    const uint64_t n = backup.U64(0);
    ASSERT_GT(n, 80u << 20);
    ASSERT_LE(n, BACKUP_PACKAGE_MAX);
    std::vector<uint8_t> package(backup.body.begin() + 8, backup.body.end());
    ASSERT_EQ(n, package.size());
    backup.body.clear();

    std::filesystem::remove(storage_ + "/first.bin");
    std::ofstream(storage_ + "/second.bin", std::ios::binary) << "changed";
    Bytes restore;
    restore.U64(package.size()).Raw(package.data(), package.size());
    package.clear();
    ASSERT_TRUE(client_->Send(Request(kCmdRestore, restore)));
    Reply restored;
    ASSERT_TRUE(client_->ReadReply(restored, 60000ms));
    EXPECT_EQ(1, restored.status);
    EXPECT_TRUE(readAll(storage_ + "/first.bin") == contents[0]);
    EXPECT_TRUE(readAll(storage_ + "/second.bin") == contents[1]);
}

// Writes a file of `size` bytes into the storage folder, its bytes not all alike.
static void writeStored(const std::string& path, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 4096);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The server's own transfer replies, read steadily above the transfer rate through an 8 KiB
// receive window, arrive whole: the reader's window stays closed most of the time, for longer in
// all than the keep-alive settings here allow (1 s idle, one probe a second later), and neither the
// exchange bound nor the system cuts it (a system time-out of that size on the probing of a closed
// window did). Sizes and rates are parameters: a reply of a few seconds shows it.
TEST_F(ControlServerTest, TransferRepliesReadSteadilyThroughASmallWindowArriveWhole)
{
    struct SteadyReader {
        size_t fileBytes;
        size_t readRate_Bps;
    };
    const SteadyReader reader { 120 * 1024, 24 * 1024 };
    client_.reset();
    CommandServer server = ServerManager_CommandServer(manager_);
    CommandServer_SetKeepAlive(server, CommandServerKeepAlive { 1, 1, 1 });
    ASSERT_EQ(kOK,
        CommandServer_SetExchangeBound(
            server, 1000000, ExchangeBound::kCommandMinRate_Bps, ExchangeBound::kTransferMinRate_Bps));
    writeStored(storage_ + "/capture.bin", reader.fileBytes);
    for (k64u id : { k64u(kCmdBackup), k64u(kCmdReadFile) }) {
        SCOPED_TRACE(id);
        RawClient client(port_, 8 * 1024);
        ASSERT_TRUE(client.Connected());
        Bytes name;
        name.Text("capture.bin", 64);
        ASSERT_TRUE(client.Send(Request(id, id == kCmdReadFile ? name : Bytes {})));
        uint64_t head[4] = {};
        ASSERT_TRUE(client.Read(head, sizeof(head), 10000ms));
        ASSERT_EQ(1, int64_t(head[2]));
        ASSERT_EQ(head[0], 32 + head[3]);
        ASSERT_GE(head[3], reader.fileBytes);
        const PacedRead read = ReadPaced(client, head[3], 4096, reader.readRate_Bps, 60s);
        EXPECT_FALSE(read.closed) << "cut after " << read.got << " bytes";
        EXPECT_EQ(head[3], read.got);
        EXPECT_EQ(1, client.Exchange(Request(kCmdGetVersion)).status);
    }
}

// The server's own Backup of a few MiB, read below the transfer rate or not at all, loses its
// reader, and the client waiting behind it is served. A reader is due to be dropped once
// grace + taken / rate has passed: the test allows it four pieces more at the rate for what the
// reader's window holds and grows by, at its own reading rate. Crediting the reply as it went into
// the buffers would have allowed a reader that never reads its window too (over 100 KiB), and the
// whole reply (grace + 3 MiB / rate) far more.
TEST_F(ControlServerTest, BackupReaderBelowTheTransferRateIsDroppedAndTheNextClientServed)
{
    struct SlowReader {
        const char* name;
        int window_bytes; // 0: the system's
        k64u transferRate_Bps;
        size_t readRate_Bps; // 0: never reads
    };
    const SlowReader readers[] = {
        { "never reads", 0, 16 * 1024, 0 },
        { "half the rate", 8 * 1024, 64 * 1024, 32 * 1024 },
    };
    constexpr k64s kGrace_us = 500000;
    client_.reset();
    CommandServer server = ServerManager_CommandServer(manager_);
    writeStored(storage_ + "/capture.bin", 3u << 20);
    for (const SlowReader& reader : readers) {
        SCOPED_TRACE(reader.name);
        ASSERT_EQ(kOK,
            CommandServer_SetExchangeBound(
                server, kGrace_us, ExchangeBound::kCommandMinRate_Bps, reader.transferRate_Bps));
        const double due_s
            = (kGrace_us / 1e6 + 4.0 * ExchangeBound::kPieceBytes / double(reader.transferRate_Bps))
            / (1.0 - double(reader.readRate_Bps) / double(reader.transferRate_Bps));
        const auto allowed = std::chrono::milliseconds(k64s(due_s * 1000));
        RawClient slow(port_, reader.window_bytes);
        ASSERT_TRUE(slow.Send(Request(kCmdBackup)));
        RawClient waiting(port_);
        ASSERT_TRUE(waiting.Send(Request(kCmdGetVersion)));
        uint64_t head[4] = {};
        ASSERT_TRUE(slow.Read(head, sizeof(head), 10000ms));
        ASSERT_EQ(1, int64_t(head[2]));
        ASSERT_GE(head[3], 3u << 20);
        const auto start = std::chrono::steady_clock::now();
        if (reader.readRate_Bps > 0) {
            const PacedRead read = ReadPaced(slow, head[3], 4096, reader.readRate_Bps, allowed + 10s);
            EXPECT_TRUE(read.closed) << read.got << " bytes read";
        }
        Reply reply;
        ASSERT_TRUE(waiting.ReadReply(reply, allowed + 10s));
        EXPECT_EQ(1, reply.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, allowed);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Live heap bytes, counted from the moment the hooks are armed, and their peak.
std::atomic<bool> gCounting { false };
std::atomic<long long> gLive { 0 };
std::atomic<long long> gPeak { 0 };

void countMalloc(const volatile void* pointer, size_t size)
{
    if (!gCounting || !pointer)
        return;
    long long live = gLive += (long long)size;
    long long peak = gPeak;
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) { }
}

void countFree(const volatile void* pointer)
{
    if (gCounting && pointer)
        gLive -= (long long)__sanitizer_get_allocated_size(pointer);
}
#endif

// Backup holds the package once: the reply is built in one buffer, each file read straight into
// its place, so the heap grows by the package and a little more, never by several copies.
TEST_F(ControlServerTest, BackupHoldsThePackageOnlyOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t kFileBytes = 8u << 20;
    std::string content(kFileBytes, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 131 + i / 4096);
    for (int f = 0; f < 4; ++f)
        std::ofstream(storage_ + "/part" + std::to_string(f) + ".bin", std::ios::binary) << content;
    content.clear();
    content.shrink_to_fit();
    kFile sink = kNULL;
    ASSERT_EQ(kOK, kFile_Construct(&sink, "/dev/null", kFILE_MODE_WRITE));
    Bytes request;
    request.U64(16).U64(kCmdBackup);
    kMemory stream = kNULL;
    ASSERT_EQ(kOK, kMemory_Construct(&stream, const_cast<uint8_t*>(request.Data().data()), request.Size()));

    static bool installed = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree) != 0;
    ASSERT_TRUE(installed);
    gLive = 0;
    gPeak = 0;
    gCounting = true;
    kStatus status = ServerManager_Dispatch(manager_, kCmdBackup, stream, sink);
    gCounting = false;
    EXPECT_EQ(kOK, status);
    const long long package = 4 * (long long)kFileBytes; // and a few hundred bytes of names and header
    EXPECT_GE(gPeak.load(), package);
    EXPECT_LE(gPeak.load(), package + (2 << 20))
        << "peak heap " << gPeak.load() << " for a package of " << package;
    kObject_Destroy(stream);
    kObject_Destroy(sink);
#else
    GTEST_SKIP() << "The heap is counted through the address sanitizer's allocator hooks.";
#endif
}

TEST_F(ControlServerTest, RunCommandsFollowTheServerStateAndTellTheHealthLink)
{
    const std::pair<uint64_t, int64_t> steps[] = {
        { kCmdStop, 0 },
        { kCmdPause, 0 },
        { kCmdResume, 0 },
        { kCmdStart, 1 },
        { kCmdStart, 0 },
        { kCmdResume, 0 },
        { kCmdPause, 1 },
        { kCmdPause, 0 },
        { kCmdResume, 1 },
        { kCmdStop, 1 },
    };
    for (auto [id, status] : steps) {
        Bytes payload;
        if (id == kCmdStart)
            payload.U64(0);
        Reply reply = command(id, payload);
        EXPECT_EQ(24u, reply.size);
        EXPECT_EQ(id, reply.id);
        EXPECT_EQ(status, reply.status) << std::hex << id;
    }
    EXPECT_EQ((std::vector<k32u> { 3, 4, 3, 2 }), Health());
}

TEST_F(ControlServerTest, ModeCommandsCheckTheirSizeAndTheConfiguredModes)
{
    Bytes absent;
    absent.Text("Absent", 16);
    EXPECT_EQ(0, command(kCmdSetMode, absent).status);
    Bytes tooLong;
    tooLong.Text("Video", 16).U64(0);
    Reply refused = command(kCmdSetMode, tooLong);
    EXPECT_EQ(24u, refused.size);
    EXPECT_EQ(0, refused.status);

    Reply mode = command(kCmdGetMode);
    EXPECT_EQ(40u, mode.size);
    EXPECT_EQ("Free", mode.Text(0, 16));

    Bytes video;
    video.Text("Video", 16);
    EXPECT_EQ(1, command(kCmdSetMode, video).status);
    EXPECT_EQ("Video", command(kCmdGetMode).Text(0, 16));

    Bytes extra;
    extra.U64(0);
    Reply wrongSize = command(kCmdGetMode, extra);
    EXPECT_EQ(24u, wrongSize.size);
    EXPECT_EQ(0, wrongSize.status);
}

TEST_F(ControlServerTest, ParametersReportMappedWireStatuses)
{
    EXPECT_EQ(1, parameter(kCmdSetParameter, "", "Gain", 5).status);
    Reply gain = parameter(kCmdGetParameter, "Free", "Gain");
    EXPECT_EQ(32u, gain.size);
    EXPECT_EQ(1, gain.status);
    EXPECT_EQ(5u, gain.U64(0));

    Reply unknown = parameter(kCmdGetParameter, "Free", "Nothing");
    EXPECT_EQ(-999, unknown.status);
    EXPECT_EQ(0u, unknown.U64(0));

    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, command(kCmdStart, start).status);
    EXPECT_EQ(-1000, parameter(kCmdSetParameter, "", "Gain", 6).status);
    EXPECT_EQ(5u, parameter(kCmdGetParameter, "", "Gain").U64(0));

    // Cut short: no handler reply, the dispatcher's failure.
    Reply cut = command(kCmdSetParameter);
    EXPECT_EQ(24u, cut.size);
    EXPECT_EQ(0, cut.status);
}

// Full tables over the wire: a new parameter gets the busy status (-995) and a new data channel
// status 0; the entries already there answer as before.
TEST_F(ControlServerTest, FullParameterAndChannelTablesRefuseOnlyNewEntries)
{
    for (size_t i = 0; i < CSimEngine::kMaxParameters; ++i)
        ASSERT_EQ(1, parameter(kCmdSetParameter, "Free", "P" + std::to_string(i), i).status) << i;
    EXPECT_EQ(-995, parameter(kCmdSetParameter, "Free", "New", 1).status);
    EXPECT_EQ(-999, parameter(kCmdGetParameter, "Free", "New").status);
    EXPECT_EQ(1, parameter(kCmdSetParameter, "", "P9", 99).status);
    Reply p9 = parameter(kCmdGetParameter, "Free", "P9");
    EXPECT_EQ(1, p9.status);
    EXPECT_EQ(99u, p9.U64(0));

    for (uint64_t channel = 0; channel < CSimEngine::kMaxChannels; ++channel)
        ASSERT_EQ(1, endpoint(kCmdEnableData, 1000, channel).status) << channel;
    EXPECT_EQ(0, endpoint(kCmdEnableData, 1000, CSimEngine::kMaxChannels).status);
    EXPECT_EQ(1, endpoint(kCmdEnableData, 1001, 0).status);
    Bytes channel;
    channel.U64(0);
    EXPECT_EQ(1, command(kCmdDisableData, channel).status);
    EXPECT_EQ(1, endpoint(kCmdEnableData, 1000, CSimEngine::kMaxChannels).status);
}

TEST_F(ControlServerTest, FilesAreWrittenReadAndDeletedInTheStorageFolder)
{
    std::string content(1300, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    EXPECT_EQ(1, writeFile("Settings.xml", content).status);
    EXPECT_EQ(content, readAll(storage_ + "/Settings.xml"));

    Reply read = named(kCmdReadFile, "Settings.xml");
    EXPECT_EQ(32u + content.size(), read.size);
    EXPECT_EQ(1, read.status);
    EXPECT_EQ(content.size(), read.U64(0));
    EXPECT_EQ(content, std::string(read.body.begin() + 8, read.body.end()));

    EXPECT_EQ(1, writeFile("empty.txt", "").status);
    EXPECT_TRUE(std::filesystem::exists(storage_ + "/empty.txt"));
    Reply empty = named(kCmdReadFile, "empty.txt");
    EXPECT_EQ(32u, empty.size);
    EXPECT_EQ(1, empty.status);

    Reply missing = named(kCmdReadFile, "missing.txt");
    EXPECT_EQ(32u, missing.size);
    EXPECT_EQ(-999, missing.status);
    EXPECT_EQ(0u, missing.U64(0));

    EXPECT_EQ(1, named(kCmdDeleteFile, "empty.txt").status);
    EXPECT_FALSE(std::filesystem::exists(storage_ + "/empty.txt"));
    EXPECT_EQ(0, named(kCmdDeleteFile, "empty.txt").status);
}

// WriteFile takes no file larger than the bound that ReadFile hands out: one byte over it is
// refused before anything is written, so the file already there stays as it was and no other
// file appears.
TEST_F(ControlServerTest, WriteFileTakesNoFileThatReadFileWouldRefuse)
{
    ASSERT_EQ(1, writeFile("big.bin", "original").status);
    {
        std::string over(size_t(wire::kMaxFileSize) + 1, 'o');
        EXPECT_EQ(0, writeFile("big.bin", over).status);
    }
    EXPECT_TRUE(readAll(storage_ + "/big.bin") == "original") << "the file was replaced";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(storage_))
        files++;
    EXPECT_EQ(1u, files);
}

TEST_F(ControlServerTest, FileNamesCannotLeaveTheStorageFolder)
{
    std::ofstream(dir_.File("keep.txt")) << "program folder file";
    const std::string morlet = readAll(dir_.File("Morlet.xml"));
    const char* const names[]
        = { "", ".", "..", "../Morlet.xml", "..\\Morlet.xml", "a/b", "c:keep.txt", "/etc/passwd" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0, writeFile(name, "overwritten").status);
        Reply read = named(kCmdReadFile, name);
        EXPECT_EQ(32u, read.size);
        EXPECT_EQ(-999, read.status);
        EXPECT_EQ(0, named(kCmdDeleteFile, name).status);
    }
    EXPECT_EQ("program folder file", readAll(dir_.File("keep.txt")));
    EXPECT_EQ(morlet, readAll(dir_.File("Morlet.xml")));
}

TEST_F(ControlServerTest, SymbolicLinksInTheStorageFolderAreNotFollowed)
{
    std::ofstream(dir_.File("outside.txt")) << "outside";
    std::filesystem::create_symlink(dir_.File("outside.txt"), storage_ + "/link.txt");
    EXPECT_EQ(-999, named(kCmdReadFile, "link.txt").status);
    EXPECT_EQ(0, writeFile("link.txt", "overwritten").status);
    EXPECT_EQ(0, named(kCmdDeleteFile, "link.txt").status);
    EXPECT_EQ("outside", readAll(dir_.File("outside.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(storage_ + "/link.txt"));
}

TEST_F(ControlServerTest, WriteFileWhoseLengthDisagreesLeavesTheFileUntouched)
{
    ASSERT_EQ(1, writeFile("Settings.xml", "original").status);
    for (uint64_t claimed : { uint64_t(100), uint64_t(3), uint64_t(1) << 40 }) {
        Bytes payload;
        payload.Text("Settings.xml", 64).U64(claimed).Raw("12345678", 8);
        Reply reply = command(kCmdWriteFile, payload);
        EXPECT_EQ(24u, reply.size);
        EXPECT_EQ(0, reply.status) << claimed;
    }
    // Shorter than its layout: the command's own failure reply.
    Bytes cut;
    cut.Text("Settings.xml", 30);
    EXPECT_EQ(0, command(kCmdWriteFile, cut).status);
    EXPECT_EQ("original", readAll(storage_ + "/Settings.xml"));
    // No temporary file is left behind.
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(storage_))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(1u, files);
}

TEST_F(ControlServerTest, DevicesComeFromTheSettings)
{
    Reply list = command(kCmdListDevices);
    EXPECT_EQ(48u, list.size);
    EXPECT_EQ(2u, list.U64(0));
    EXPECT_EQ(1000u, list.U64(8));
    EXPECT_EQ(1001u, list.U64(16));

    struct Case {
        uint64_t id;
        const char* model;
        uint64_t type;
        uint64_t isServer;
    };
    const Case cases[] = {
        { 1000, "Simulator", 3, 1 }, { 1001, "A sensor model name longer than", 1, 0 }, { 42, "", 0, 0 },
        { (uint64_t(7) << 32) | 1000, "Simulator", 3, 1 }, // the low 32 bits name the device
    };
    for (const Case& c : cases) {
        Bytes payload;
        payload.U64(c.id);
        Reply info = command(kCmdGetDeviceInfo, payload);
        EXPECT_EQ(320u, info.size);
        EXPECT_EQ(1, info.status);
        EXPECT_EQ(c.id, info.U64(0));
        EXPECT_EQ(c.model, info.Text(8, 32));
        EXPECT_EQ(c.type, info.U64(40));
        EXPECT_EQ(c.isServer, info.U64(48));
    }
    Reply cut = command(kCmdGetDeviceInfo);
    EXPECT_EQ(320u, cut.size);
    EXPECT_EQ(0, cut.status);
}

TEST_F(ControlServerTest, SystemValues)
{
    Bytes allocations;
    allocations.U64(0x10000);
    EXPECT_EQ(1, command(kCmdGetSystemValue, allocations).status);
    Bytes wrong;
    wrong.U64(0x10001);
    Reply get = command(kCmdGetSystemValue, wrong);
    EXPECT_EQ(0, get.status);
    EXPECT_EQ(0u, get.U64(0));
    Bytes set;
    set.U64(0x10000).U64(1);
    EXPECT_EQ(-999, command(kCmdSetSystemValue, set).status);
    Bytes accounting;
    accounting.U64(0x10001).U64(0);
    EXPECT_EQ(1, command(kCmdSetSystemValue, accounting).status);
}

TEST_F(ControlServerTest, DataChannelsAreAnnouncedWhileStoppedAndCarryThePlayback)
{
    Receiver receiver;
    engine_->AddChannel(0, TestData("paced.kdat"));
    EXPECT_EQ(1, endpoint(kCmdEnableData, receiver.Port(), 0).status);
    EXPECT_EQ(0, receiver.Connections());
    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, command(kCmdStart, start).status);
    ASSERT_TRUE(receiver.WaitCount(20));
    auto items = receiver.Items();
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(k64s(i), kResult_Attr(items[i].object, 0));

    Receiver other;
    EXPECT_EQ(0, endpoint(kCmdEnableData, other.Port(), 1).status);
    Bytes channel;
    channel.U64(0);
    EXPECT_EQ(0, command(kCmdDisableData, channel).status);
    ASSERT_EQ(1, command(kCmdStop).status);
    EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));
    EXPECT_EQ(1, command(kCmdDisableData, channel).status);
}

TEST_F(ControlServerTest, ControlClientThatLeavesStopsTheSystem)
{
    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, command(kCmdStart, start).status);
    client_->Close();
    ASSERT_TRUE(WaitFor([&] { return engine_->GetServerState() == CSimEngine::kServerStopped; }));
    // The server reports Ready once it has stopped, from the connection's thread.
    EXPECT_TRUE(WaitFor([&] { return Health().size() >= 2; }));
    EXPECT_EQ((std::vector<k32u> { 3, 2 }), Health());
}

TEST_F(ControlServerTest, OversizeRequestClosesTheConnectionAndTheServerGoesOn)
{
    Bytes huge;
    huge.U64(uint64_t(1) << 40).U64(kCmdWriteFile);
    ASSERT_TRUE(client_->Send(huge.Data()));
    EXPECT_TRUE(client_->Closed());
    ASSERT_TRUE(WaitFor([&] { return engine_->GetServerState() == CSimEngine::kServerStopped; }));
    RawClient next(port_);
    EXPECT_EQ(1, next.Exchange(Request(kCmdGetVersion)).status);
    EXPECT_EQ(1u, CommandServer_BuildCount(ServerManager_CommandServer(manager_)));
}

// SetWatchdog takes any u64 from the peer: the largest values keep the connection and the
// system instead of overflowing or timing out at once.
TEST_F(ControlServerTest, WatchdogOfAnySizeFromThePeerIsAnsweredAndKeepsTheConnection)
{
    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, command(kCmdStart, start).status);
    for (uint64_t timeout_us : { 0x4000000000000000ull, 0xFFFFFFFFFFFFFFFFull }) {
        SCOPED_TRACE(timeout_us);
        Bytes value;
        value.U64(timeout_us);
        EXPECT_EQ(1, command(kCmdSetWatchdog, value).status);
        EXPECT_FALSE(client_->Closed(250ms));
        EXPECT_EQ(1, command(kCmdGetVersion).status);
    }
    EXPECT_EQ(CSimEngine::kServerRunning, engine_->GetServerState());
    EXPECT_EQ(1u, CommandServer_BuildCount(ServerManager_CommandServer(manager_)));
}

// A client that watches the control port with SetWatchdog and falls silent loses its connection
// (and stops the system) about when the time-out says; a client that connects at that moment,
// or waits behind it, is answered, not reset.
TEST_F(ControlServerTest, AfterAWatchdogTimeOutTheNextClientIsServed)
{
    Bytes value;
    value.U64(600000);
    ASSERT_EQ(1, command(kCmdSetWatchdog, value).status);
    RawClient waiting(port_);
    ASSERT_TRUE(waiting.Connected());
    ASSERT_TRUE(waiting.Send(Request(kCmdGetVersion)));
    auto armed = std::chrono::steady_clock::now();
    while (command(kCmdGetVersion).status == 1)
        ASSERT_LT(std::chrono::steady_clock::now() - armed, 5s);
    EXPECT_GE(std::chrono::steady_clock::now() - armed, 550ms);
    RawClient arriving(port_);
    ASSERT_TRUE(arriving.Connected());

    Reply reply;
    ASSERT_TRUE(waiting.ReadReply(reply));
    EXPECT_EQ(1, reply.status);
    waiting.Close();
    EXPECT_EQ(1, arriving.Exchange(Request(kCmdGetVersion)).status);
    EXPECT_EQ(CSimEngine::kServerStopped, engine_->GetServerState());
}

// A server with no client yet (the client ControlServerTest connects would hold the port), on a
// network whose packets a test can cut.
class ControlServerKeepAlive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!network_.Unavailable().empty())
            GTEST_SKIP() << "No isolated network here (" << network_.Unavailable()
                         << "); the dead-host case needs one.";
        std::ofstream(dir_.File("Morlet.xml")) << kMorletXml;
        std::filesystem::create_directories(dir_.File("storage"));
        CSimEngine::Options options;
        options.programFolder = dir_.Path();
        options.consumerPort = 0;
        engine_ = std::make_unique<CSimEngine>(options);
        ASSERT_EQ(kOK, ServerManager_Construct(&manager_, engine_.get(), nullptr, 0));
        server_ = ServerManager_CommandServer(manager_);
        ASSERT_EQ(kOK, CommandServer_WaitReady(server_, 5000000, &port_));
    }
    void TearDown() override
    {
        if (manager_)
            ServerManager_Destroy(manager_);
        engine_.reset();
    }

    IsolatedNetwork network_;
    TempDir dir_;
    std::unique_ptr<CSimEngine> engine_;
    ServerManager manager_ = nullptr;
    CommandServer server_ = nullptr;
    k32u port_ = 0;
};

// A control client whose host dies (its packets stop, nothing closes) holds the port only until
// keep-alive gives up on it: the system stops as on a disconnect, and the client waiting behind
// it is served.
TEST_F(ControlServerKeepAlive, DeadPeerIsDroppedTheSystemStopsAndTheNextClientIsServed)
{
    CommandServer_SetKeepAlive(server_, CommandServerKeepAlive { 1, 1, 2 });

    RawClient dead(port_);
    ASSERT_TRUE(dead.Connected());
    Bytes start;
    start.U64(0);
    ASSERT_EQ(1, dead.Exchange(Request(kCmdStart, start)).status);
    ASSERT_TRUE(network_.CutPackets(dead.LocalPort()));

    RawClient next(port_);
    ASSERT_TRUE(next.Connected()); // into the backlog while the dead peer holds the port
    auto begin = std::chrono::steady_clock::now();
    Reply reply;
    ASSERT_TRUE(next.Send(Request(kCmdGetVersion)));
    ASSERT_TRUE(next.ReadReply(reply, 15000ms));
    EXPECT_EQ(1, reply.status);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(CSimEngine::kServerStopped, engine_->GetServerState());

    next.Close();
    dead.Close();
}

// A client whose host dies while its reply goes out (nothing acknowledged from then on, and
// keep-alive does not probe while bytes wait) loses the port within the reply's bound: the grace
// and what it took, at the rate. So it does when the whole reply already sat in the buffers
// (a ReadFile of 64 KiB) as when most of it was still to go (a Backup of 2 MiB). Its window is
// 8 KiB, so that what it took before it died is little; the test allows four pieces at the rate.
TEST_F(ControlServerKeepAlive, PeerThatDiesDuringItsReplyLosesThePortWithinTheReplyBound)
{
    constexpr k64s kGrace_us = 500000;
    constexpr k64u kRate = 64 * 1024;
    const auto allowed
        = std::chrono::microseconds(kGrace_us + k64s(4 * ExchangeBound::kPieceBytes * 1000000 / kRate));
    ASSERT_EQ(
        kOK, CommandServer_SetExchangeBound(server_, kGrace_us, ExchangeBound::kCommandMinRate_Bps, kRate));
    const struct {
        k64u id;
        size_t fileBytes;
    } replies[] = { { kCmdReadFile, 64 * 1024 }, { kCmdBackup, 2u << 20 } };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.id);
        writeStored(dir_.File("storage/capture.bin"), r.fileBytes);
        RawClient dead(port_, 8 * 1024);
        Bytes name;
        name.Text("capture.bin", 64);
        ASSERT_TRUE(dead.Send(Request(r.id, r.id == kCmdReadFile ? name : Bytes {})));
        uint64_t head[4] = {};
        ASSERT_TRUE(dead.Read(head, sizeof(head), 10000ms)); // the reply is on its way
        ASSERT_EQ(1, int64_t(head[2]));
        ASSERT_TRUE(network_.CutPackets(dead.LocalPort()));
        const auto cut = std::chrono::steady_clock::now();
        RawClient next(port_);
        ASSERT_TRUE(next.Send(Request(kCmdGetVersion)));
        Reply reply;
        ASSERT_TRUE(next.ReadReply(reply, 30000ms));
        EXPECT_EQ(1, reply.status);
        EXPECT_LT(std::chrono::steady_clock::now() - cut, allowed);
    }
}

TEST(ControlRequestParse, ShortRequestsAreIncompleteAndTextStopsAtTheFirstNul)
{
    Bytes setMode;
    setMode.U64(32).U64(kCmdSetMode).Text("Fr\0ee", 16);
    ControlRequest request;
    ASSERT_TRUE(ControlRequest_Parse(setMode.Data().data(), setMode.Size(), request));
    EXPECT_TRUE(request.complete);
    EXPECT_STREQ("Fr", request.mode);

    Bytes full;
    full.U64(32).U64(kCmdSetMode).Raw("0123456789abcdef", 16);
    ASSERT_TRUE(ControlRequest_Parse(full.Data().data(), full.Size(), request));
    EXPECT_STREQ("0123456789abcdef", request.mode);

    const uint64_t layouts[] = { kCmdSetParameter, kCmdGetParameter, kCmdWriteFile, kCmdReadFile,
        kCmdEnableData, kCmdStartEvent, kCmdGetDeviceInfo, kCmdRestore, kCmdSetWatchdog, kCmdSetSystemValue };
    for (uint64_t id : layouts) {
        Bytes cut;
        cut.U64(20).U64(id).U32(0);
        ASSERT_TRUE(ControlRequest_Parse(cut.Data().data(), cut.Size(), request));
        EXPECT_FALSE(request.complete) << std::hex << id;
    }
    EXPECT_FALSE(ControlRequest_Parse(full.Data().data(), 15, request));
}

} // namespace
