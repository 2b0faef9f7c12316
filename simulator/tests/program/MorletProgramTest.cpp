// The built Morlet program, started from a scratch folder of its own, answers a client's control
// and health protocols on their ports (3190 and 3191) and closes cleanly through "&Exit", which a
// termination signal triggers.
#include "TestSupport.h"
#include "WireProtocol.h"

#include <corra/containers.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace morlet_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kControlPort = wire::kControlPort;
constexpr uint32_t kHealthPort = wire::kHealthPort;

const char* const kMorletXml = R"(<Morlet><Version>1</Version><Loop>1</Loop><ManualPlayback>0</ManualPlayback>
<ResumeRestarts>0</ResumeRestarts><OutputMode>0</OutputMode><StorageDir>storage</StorageDir><IsQuorvel>0</IsQuorvel>
<Modes><Mode><Name>Free</Name></Mode><Mode><Name>Video</Name></Mode><Mode><Name>Calibration</Name></Mode></Modes>
<Nodes><Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
<Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node></Nodes></Morlet>)";

// The program's ports are fixed; the test runs only when both are free on every interface.
bool PortFree(uint32_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

class MorletProgramTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Copies the program into the scratch folder (its folder is where it looks for "Morlet.xml")
    // and starts it there on the offscreen platform.
    void Launch()
    {
        const fs::path program = fs::path(folder_.Path()) / "Morlet";
        fs::copy_file(MORLET_PROGRAM, program);
        fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
        std::ofstream(folder_.File("Morlet.xml")) << kMorletXml;
        fs::create_directories(folder_.File("storage"));
        std::ofstream(folder_.File("storage/Settings.xml")) << "<SensorGroups/>";
        const std::string path = program.string();
        const std::string folder = folder_.Path();
        // The copy finds its libraries where the build put them.
        const std::string libraries = fs::path(MORLET_PROGRAM).parent_path().string();
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
            if (::chdir(folder.c_str()) == 0)
                ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    bool Alive()
    {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // Waits for the program to end; its exit status, or -1 when it did not end in time.
    int WaitExit(std::chrono::milliseconds timeout)
    {
        int status = 0;
        bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TempDir folder_;
    pid_t pid_ = -1;
};

TEST_F(MorletProgramTest, AnswersControlAndHealthOnItsPortsAndExitsCleanly)
{
    if (!PortFree(kControlPort) || !PortFree(kHealthPort))
        GTEST_SKIP() << "ports 3190 and 3191 are in use";
    Launch();

    // The program is up once its control port answers (a sanitized build starts slowly).
    std::unique_ptr<RawClient> control;
    ASSERT_TRUE(WaitFor(
        [&] {
            control = std::make_unique<RawClient>(kControlPort);
            return control->Connected() || !Alive();
        },
        60s));
    ASSERT_TRUE(Alive()) << "the program ended early";
    Reply version = control->Exchange(Request(kCmdGetVersion));
    EXPECT_EQ(40u, version.size);
    EXPECT_EQ(1, version.status);
    EXPECT_EQ(2u, version.U64(0));
    Reply devices = control->Exchange(Request(kCmdListDevices));
    ASSERT_EQ(1, devices.status);
    ASSERT_EQ(2u, devices.U64(0));
    EXPECT_EQ(1000u, devices.U64(8));
    EXPECT_EQ(1001u, devices.U64(16));

    std::unique_ptr<RawClient> health;
    ASSERT_TRUE(WaitFor(
        [&] {
            health = std::make_unique<RawClient>(kHealthPort);
            return health->Connected();
        },
        10s));
    Reply healthVersion = health->Exchange(Request(kHealthCmdGetVersion));
    EXPECT_EQ(40u, healthVersion.size);
    EXPECT_EQ(1, healthVersion.status);
    Receiver receiver;
    Bytes start;
    start.U32(0).U32(htonl(INADDR_LOOPBACK)).U64(receiver.Port());
    ASSERT_EQ(1, health->Exchange(Request(kHealthCmdStart, start)).status);
    ASSERT_TRUE(receiver.WaitCount(1, 10s));
    kObject first = receiver.Items()[0].object;
    ASSERT_EQ(kTYPE_RESULT, kObject_Type(first));
    EXPECT_EQ(1000, kResult_Id(first));

    // The control server tells the health server: a started system reports state 3.
    ASSERT_EQ(1, control->Exchange(Request(kCmdStart, Bytes().U64(0))).status);
    EXPECT_TRUE(WaitFor(
        [&] {
            auto items = receiver.Items();
            kArray2 rows = kResult_Item(items.back().object, 0);
            return *static_cast<const k64s*>(kArray2_At(rows, 15, 2)) == 3;
        },
        10s));

    ::kill(pid_, SIGTERM);
    EXPECT_EQ(0, WaitExit(60s));
    EXPECT_TRUE(WaitFor([&] { return receiver.Disconnections() == 1; }));
    EXPECT_FALSE(RawClient(kControlPort).Connected());
    EXPECT_TRUE(fs::exists(folder_.File("Morlet.xml")));
}

} // namespace
