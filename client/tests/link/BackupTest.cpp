/*
 * Checks backup and restore over a real link to a fake server, looking both at the bytes exchanged
 * and at the files left on disk. The fixture gives each test a fresh folder, a 200 KiB package and
 * a server; a test registers its replies, connects, makes the call and then inspects the folder or
 * the recorded requests. Where a call fails but the link must survive, a GetTime afterwards shows
 * that the reply was consumed to its end.
 */
#include "CheckStatus.h"
#include "LinkTestSupport.h"
#include "WireProtocol.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using fake::Bytes;
using fake::Reply;
namespace fs = std::filesystem;

namespace {

class BackupRestore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tavin-backup-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        package.resize(200 * 1024);
        // The values run 7, 38, 69 and so on, wrapping at 256, so bytes lost or moved within the
        // package show up in a comparison.
        for (size_t i = 0; i < package.size(); ++i)
            package[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir))
            files.push_back(entry.path());
        return files;
    }

    static Bytes ReadAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    Bytes package;
    fake::FakeServer server;
};

TEST_F(BackupRestore, BackupWritesTheWholePackage)
{
    server.On(kCmdBackup, [&](const fake::Request& r) {
        return Reply(r.id, 1, Cat({ U64(package.size()), package }));
    });
    auto link = Connect(server);
    const fs::path target = dir / "server.kbak";
    link->Backup(target.string());
    EXPECT_EQ(ReadAll(target), package);
    EXPECT_EQ(Files().size(), 1u) << "no temporary file is left behind";
    EXPECT_EQ(server.Requests().back().size, 16u);
}

TEST_F(BackupRestore, FailedBackupCreatesNoFileAndKeepsAnOldOne)
{
    // Status 0 refuses the backup, yet the size and the whole package still follow it. The link
    // has to drain them without writing them anywhere.
    server.On(kCmdBackup, [&](const fake::Request& r) {
        return Reply(r.id, 0, Cat({ U64(package.size()), package }));
    });
    auto link = Connect(server);
    EXPECT_THROW(link->Backup((dir / "new.kbak").string()), server_exception);
    EXPECT_TRUE(Files().empty());

    const fs::path old = dir / "old.kbak";
    // The unnamed stream closes at the end of this statement, so the old content is on disk before
    // Backup runs.
    std::ofstream(old) << "previous backup";
    EXPECT_THROW(link->Backup(old.string()), server_exception);
    EXPECT_EQ(
        ReadAll(old), (Bytes { 'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'b', 'a', 'c', 'k', 'u', 'p' }));
    EXPECT_EQ(Files().size(), 1u);

    // Package bytes left unread would be taken for the start of this reply.
    server.On(kCmdGetTime, [](const fake::Request& r) { return Reply(r.id, 1, U64(1)); });
    EXPECT_EQ(link->GetTime(), 1u) << "the refused package was read whole";
}

TEST_F(BackupRestore, BackupCutShortLeavesNoFile)
{
    // The header still announces the full length while only half the bytes go out: 102416 of 24 +
    // 8 + 204800 = 204832.
    server.On(kCmdBackup, [&](const fake::Request& r) {
        Bytes reply = Reply(r.id, 1, Cat({ U64(package.size()), package }));
        reply.resize(reply.size() / 2);
        return reply;
    });
    server.On(kCmdGetTime, [&](const fake::Request&) {
        server.Disconnect();
        return Bytes {};
    });
    CServer::Options options = LinkOptions(server);
    options.transferTimeout_us = 300'000;
    CServer link(kIpAddress_Ipv4(kLoopback), options);
    EXPECT_THROW(link.Backup((dir / "cut.kbak").string()), corra_exception);
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(Files().empty());
}

TEST_F(BackupRestore, BackupToAnUnwritablePlaceStillReadsTheReply)
{
    server.On(kCmdBackup, [&](const fake::Request& r) {
        return Reply(r.id, 1, Cat({ U64(package.size()), package }));
    });
    server.On(kCmdGetTime, [](const fake::Request& r) { return Reply(r.id, 1, U64(5)); });
    auto link = Connect(server);
    EXPECT_THROW(link->Backup((dir / "no-such-folder" / "b.kbak").string()), corra_exception);
    EXPECT_EQ(link->GetTime(), 5u);
}

TEST_F(BackupRestore, RestoreSendsTheWholeFile)
{
    const fs::path source = dir / "restore.kbak";
    {
        // The inner scope closes the stream, which flushes the file before Restore reads it.
        std::ofstream out(source, std::ios::binary);
        out.write(
            reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    }
    server.On(kCmdRestore, [](const fake::Request& r) { return Reply(r.id, 1); });
    auto link = Connect(server);
    link->Restore(source.string());
    const fake::Request request = server.Requests().back();
    // The literal pins the number on the wire, which comparing with the constant would not.
    EXPECT_EQ(request.id, 0x1014u);
    EXPECT_EQ(request.size, 24 + package.size());
    EXPECT_EQ(request.payload, Cat({ U64(package.size()), package }));
}

TEST_F(BackupRestore, RestoreOfAMissingFileSendsNothing)
{
    auto link = Connect(server);
    // Connecting has already produced requests, so the test compares counts instead of expecting
    // none.
    const size_t before = server.Requests().size();
    EXPECT_THROW(link->Restore((dir / "missing.kbak").string()), corra_exception);
    EXPECT_EQ(server.Requests().size(), before);
    EXPECT_TRUE(link->IsConnected());
}

} // namespace
