/*
 * Drives the control link command by command against a fake server and checks the bytes sent, the
 * values read and the state of the connection afterwards. One table of commands feeds four loops:
 * success, failure with full fields, failure with a bare header, and a reply of the wrong size.
 * The remaining tests cover single cases such as name limits, silence and a dropped connection.
 * Two outcomes are told apart throughout: a refusal by the server raises server_exception and
 * leaves the link usable, while a reply that breaks the framing raises link_exception and closes
 * it.
 */
#include "CheckStatus.h"
#include "LinkTestSupport.h"
#include "WireProtocol.h"

#include <functional>
#include <gtest/gtest.h>

using fake::Bytes;
using fake::Reply;

namespace {

// One command of the control protocol: what the link must send for `call` and the
// fields of a successful reply, which `call` checks it read correctly.
struct CommandCase {
    const char* name;
    std::uint64_t id;
    // The request's bytes after its 16-byte header; the expected request size is 16 plus this
    // length.
    Bytes payload;
    // What follows the 24-byte reply header when the command succeeds. The failure tests send the
    // same fields with another status, or leave them out.
    Bytes fields;
    std::function<void(CServer&)> call;
};

// Builds the table anew for each loop. A command whose request or reply changes needs its row
// changed here, and the four loops then follow.
std::vector<CommandCase> Commands()
{
    // The address sits in the last four of eight bytes, high byte first: 0x0A010203 goes out as
    // 10, 1, 2, 3.
    const Bytes ipv4 = { 0, 0, 0, 0, 10, 1, 2, 3 };
    // Some rows exist for their edge cases. A 16-byte text field carries at most 15 characters, so
    // the 20 letters given to SetMode go out as the first 15. The time 0x123456789 needs more than
    // 32 bits, so a link that narrowed it would return 0x23456789 and fail.
    return {
        { "GetVersion", kCmdGetVersion, {}, Cat({ U64(2), U64(7) }),
            [](CServer& s) {
                k64u major = 0, minor = 0;
                s.GetVersion(&major, &minor);
                EXPECT_EQ(major, 2u);
                EXPECT_EQ(minor, 7u);
            } },
        { "Start", kCmdStart, U64(0), {}, [](CServer& s) { s.Start(); } },
        { "Stop", kCmdStop, {}, {}, [](CServer& s) { s.Stop(); } },
        { "Pause", kCmdPause, {}, {}, [](CServer& s) { s.Pause(); } },
        { "Resume", kCmdResume, {}, {}, [](CServer& s) { s.Resume(); } },
        { "SetMode", kCmdSetMode, Text("Video", 16), {}, [](CServer& s) { s.SetMode("Video"); } },
        { "SetModeCut", kCmdSetMode, Text("ABCDEFGHIJKLMNO", 16), {},
            [](CServer& s) { s.SetMode("ABCDEFGHIJKLMNOPQRST"); } },
        { "GetMode", kCmdGetMode, {}, Text("Free", 16), [](CServer& s) { EXPECT_EQ(s.GetMode(), "Free"); } },
        { "SetParameter", kCmdSetParameter, Cat({ Text("", 16), Text("exposureexposur", 16), U64(1234) }), {},
            [](CServer& s) { s.SetParameter("", "exposureexposure_long", 1234); } },
        { "GetParameter", kCmdGetParameter, Cat({ Text("Free", 16), Text("gain", 16) }), U64(99),
            [](CServer& s) { EXPECT_EQ(s.GetParameter("Free", "gain"), 99u); } },
        { "WriteFile", kCmdWriteFile, Cat({ Text("a.txt", 64), U64(3), Bytes { 'x', 'y', 'z' } }), {},
            [](CServer& s) { s.WriteFile("a.txt", "xyz", 3); } },
        { "WriteSettingsFile", kCmdWriteFile,
            Cat({ Text("Settings.xml", 64), U64(4), Bytes { '<', 'a', '/', '>' } }), {},
            [](CServer& s) { s.WriteSettingsFile("<a/>"); } },
        { "ReadFile", kCmdReadFile, Text("b.bin", 64), Cat({ U64(3), Bytes { 1, 2, 3 } }),
            [](CServer& s) {
                std::vector<std::uint8_t> data;
                s.ReadFile("b.bin", data);
                EXPECT_EQ(data, (std::vector<std::uint8_t> { 1, 2, 3 }));
            } },
        { "ReadFileEmpty", kCmdReadFile, Text("empty", 64), U64(0),
            [](CServer& s) {
                // Starts with a stale byte, so the check fails if an empty file leaves the
                // caller's old content in place.
                std::vector<std::uint8_t> data { 9 };
                s.ReadFile("empty", data);
                EXPECT_TRUE(data.empty());
            } },
        { "ReadSettingsFile", kCmdReadFile, Text("Settings.xml", 64),
            Cat({ U64(5), Bytes { '<', 'S', '/', '>', 0 } }),
            [](CServer& s) {
                // The reply counts five bytes including a closing zero, and the text must come
                // back as four characters without it.
                std::string text;
                s.ReadSettingsFile(text);
                EXPECT_EQ(text, "<S/>");
            } },
        { "DeleteFile", kCmdDeleteFile, Text("old.txt", 64), {},
            [](CServer& s) { s.DeleteFile("old.txt"); } },
        { "EnableData", kCmdEnableData, Cat({ ipv4, U64(40000), U64(2) }), {},
            [](CServer& s) { s.EnableData(2, kIpAddress_Ipv4(0x0A010203), 40000); } },
        { "DisableData", kCmdDisableData, U64(2), {}, [](CServer& s) { s.DisableData(2); } },
        { "SetWatchdog", kCmdSetWatchdog, U64(5000000), {}, [](CServer& s) { s.SetWatchdog(5000000); } },
        { "GetTime", kCmdGetTime, {}, U64(0x123456789),
            [](CServer& s) { EXPECT_EQ(s.GetTime(), 0x123456789u); } },
    };
}

// Registers a reply that is always in step for a command other than `besides` and
// checks that the link reads it: proof that the link is still in step.
void ExpectProbeInStep(fake::FakeServer& server, CServer& link, std::uint64_t besides)
{
    // The command under test keeps its failing reply registered, so the probe must be a different
    // one. GetTime serves for the others, and Stop stands in when GetTime itself is tested.
    if (besides == kCmdGetTime) {
        server.On(kCmdStop, [](const fake::Request& r) { return Reply(r.id, 1); });
        EXPECT_NO_THROW(link.Stop());
    } else {
        server.On(kCmdGetTime, [](const fake::Request& r) { return Reply(r.id, 1, U64(42)); });
        EXPECT_EQ(link.GetTime(), 42u);
    }
}

class ControlLink : public ::testing::Test {
protected:
    // A reply for `id` that is always in step, to prove the link still is.
    void ExpectInStep(CServer& link)
    {
        server.On(kCmdGetTime, [](const fake::Request& r) { return Reply(r.id, 1, U64(42)); });
        EXPECT_EQ(link.GetTime(), 42u);
        EXPECT_TRUE(link.IsConnected());
    }

    // Shared by the tests of single cases; the loops over the table make a server of their own per
    // command.
    fake::FakeServer server;
};

TEST_F(ControlLink, EveryCommandSendsItsBytesAndReadsItsReply)
{
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        // A fresh server per command keeps replies and a closed connection from carrying over to
        // the next row. It is declared before the link, so the link is destroyed first.
        fake::FakeServer local;
        local.On(c.id, [&](const fake::Request& r) { return Reply(r.id, 1, c.fields); });
        auto link = Connect(local);
        ASSERT_NO_THROW(c.call(*link));
        // The list also holds the requests made while connecting, so only the last one belongs to
        // the command.
        const auto requests = local.Requests();
        ASSERT_FALSE(requests.empty());
        const fake::Request& last = requests.back();
        EXPECT_EQ(last.id, c.id);
        EXPECT_EQ(last.size, 16 + c.payload.size());
        EXPECT_EQ(last.payload, c.payload);
    }
}

TEST_F(ControlLink, FailedStatusStillReadsTheWholeReply)
{
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        fake::FakeServer local;
        local.On(c.id, [&](const fake::Request& r) { return Reply(r.id, 0, c.fields); });
        auto link = Connect(local);
        EXPECT_THROW(c.call(*link), server_exception);
        ExpectProbeInStep(local, *link, c.id); // the next reply is read from its start
    }
}

TEST_F(ControlLink, BareRefusalKeepsTheLinkInStep)
{
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        fake::FakeServer local;
        // Only the header comes back, even for commands that normally return fields. The link must
        // accept this shorter reply as a refusal and not wait for the rest.
        local.On(c.id, [](const fake::Request& r) { return Reply(r.id, -998); });
        auto link = Connect(local);
        try {
            c.call(*link);
            ADD_FAILURE() << "no exception";
        } catch (const server_exception& e) {
            EXPECT_EQ(e.Status(), -998);
        }
        ExpectProbeInStep(local, *link, c.id);
    }
}

TEST_F(ControlLink, ReplyOfTheWrongSizeClosesTheLinkAsOutOfStep)
{
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        fake::FakeServer local;
        local.On(c.id, [&](const fake::Request& r) {
            Bytes fields = c.fields;
            // Both the content and the announced size are wrong: Stop, which has no fields, gets 8
            // extra bytes under a header that announces 24 + 8 + 100 = 132.
            fields.resize(fields.size() + 8);
            return fake::RawReply(24 + fields.size() + 100, r.id, 1, fields);
        });
        auto link = Connect(local);
        EXPECT_THROW(c.call(*link), link_exception);
        EXPECT_FALSE(link->IsConnected());
        const size_t before = local.Requests().size();
        EXPECT_THROW(link->GetTime(), link_exception) << "a closed link sends nothing";
        EXPECT_EQ(local.Requests().size(), before);
    }
}

TEST_F(ControlLink, ReplyWithAnotherCommandsIdIsOutOfStep)
{
    // The status says success, so only the id comparison can reject this reply.
    server.On(kCmdStop, [](const fake::Request&) { return Reply(kCmdPause, 1); });
    auto link = Connect(server);
    EXPECT_THROW(link->Stop(), link_exception);
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(ControlLink, MissingFileRaisesAndStaysInStep)
{
    server.On(kCmdReadFile, [](const fake::Request& r) { return Reply(r.id, -999, U64(0)); });
    auto link = Connect(server);
    std::vector<std::uint8_t> data;
    EXPECT_THROW(link->ReadFile("missing.xml", data), server_exception);
    ExpectInStep(*link);
}

TEST_F(ControlLink, FileAnnouncedBeyondTheLimitIsRefusedBeforeAllocating)
{
    // The header's size and the file length agree, so the refusal has to come from the limit on
    // the length itself.
    server.On(kCmdReadFile, [](const fake::Request& r) {
        // Announces a huge file but sends nothing of it.
        return fake::RawReply(32 + (1ull << 40), r.id, 1, U64(1ull << 40));
    });
    auto link = Connect(server);
    std::vector<std::uint8_t> data;
    EXPECT_THROW(link->ReadFile("huge", data), link_exception);
    EXPECT_FALSE(link->IsConnected());
    EXPECT_TRUE(data.empty());
}

TEST_F(ControlLink, FileNameOf63CharactersIsSentAnd64IsRefusedWithoutTraffic)
{
    server.On(kCmdDeleteFile, [](const fake::Request& r) { return Reply(r.id, 1); });
    auto link = Connect(server);
    // The name field is 64 bytes, which leaves room for 63 characters and a closing zero. A longer
    // file name is refused, unlike a mode name, which is cut.
    const std::string name63(63, 'n');
    link->DeleteFile(name63);
    ASSERT_EQ(server.Count(kCmdDeleteFile), 1u);
    EXPECT_EQ(server.Requests().back().payload, Text(name63, 64));

    const std::string name64(64, 'n');
    const size_t before = server.Requests().size();
    std::vector<std::uint8_t> data;
    EXPECT_THROW(link->DeleteFile(name64), std::invalid_argument);
    EXPECT_THROW(link->ReadFile(name64, data), std::invalid_argument);
    EXPECT_THROW(link->WriteFile(name64, "x", 1), std::invalid_argument);
    EXPECT_EQ(server.Requests().size(), before);
    ExpectInStep(*link);
}

TEST_F(ControlLink, SilentServerTimesOutAndClosesTheLink)
{
    // Empty bytes mean no reply at all, while the connection stays open, so only the time-out can
    // end the wait.
    server.On(kCmdStop, [](const fake::Request&) { return Bytes {}; });
    CServer::Options options = LinkOptions(server);
    options.commandTimeout_us = 200'000;
    CServer link(kIpAddress_Ipv4(kLoopback), options);
    try {
        link.Stop();
        FAIL() << "no time-out";
    } catch (const corra_exception& e) {
        EXPECT_EQ(e.Status(), kERROR_TIMEOUT);
    }
    EXPECT_FALSE(link.IsConnected());
    // A reply arriving late could be mistaken for the answer to the next command, so the link
    // stays closed after a time-out and refuses further calls.
    EXPECT_THROW(link.Start(), link_exception);
}

TEST_F(ControlLink, VanishedServerGivesAnErrorNotAHang)
{
    auto link = Connect(server);
    // Registered after connecting; the server drops the connection in the middle of the exchange,
    // once the request has arrived.
    server.On(kCmdPause, [&](const fake::Request&) {
        server.Disconnect();
        return Bytes {};
    });
    EXPECT_THROW(link->Pause(), corra_exception);
    EXPECT_FALSE(link->IsConnected());
}

TEST_F(ControlLink, ConstructionFailsWithoutAServer)
{
    CServer::Options options;
    {
        // The server lives only in this scope, so the port it had no longer has it listening when
        // the connect is tried.
        fake::FakeServer gone;
        options.port = gone.Port();
    }
    EXPECT_THROW(CServer(kIpAddress_Ipv4(kLoopback), options), corra_exception);
}

} // namespace
