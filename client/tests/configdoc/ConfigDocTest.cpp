/*
 * Checks how CConfigDoc saves and loads Tavin.xml. Documents it saves are read back through kXml
 * calls or a second CConfigDoc, and hand-written ones show what it ignores or rejects. The fixture
 * gives each test a scratch folder and removes it afterwards. The last test covers Load and Save
 * without a path: it places this program in a deep folder and runs it twice as a child process,
 * where an environment variable tells the same test body which step to do.
 */
#include "ConfigDoc.h"

#include "CheckStatus.h"

#include <corra/values.h>
#include <corra/xml.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class TavinXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array
        // and holds the real folder name only after the call.
        char pattern[] = "/tmp/tavin-configdoc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "Tavin.xml").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // LoadFrom opens it.
    void Write(const std::string& text) { std::ofstream(path) << text; }

    std::string ChildText(kXml xml, const char* childPath)
    {
        char text[256] = "";
        // A failed read is reported here with its path, so a test that expects "" still tells an
        // empty element from one that could not be read.
        EXPECT_GT(kXml_ChildText(xml, kXml_Root(xml), childPath, text, sizeof(text)), 0) << childPath;
        return text;
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(TavinXml, WithoutAFileTheDefaultsAreSavedAsACompleteVersionTwoDocument)
{
    CConfigDoc doc;
    doc.LoadFrom(path);
    EXPECT_EQ(doc.GetAddress(), "");
    EXPECT_EQ(doc.GetConnectionMode(), 0);
    doc.SaveTo(path);

    kXml xml = kNULL;
    ASSERT_GT(kXml_Load(&xml, path.c_str()), 0);
    EXPECT_STREQ(kXml_ItemName(xml, kXml_Root(xml)), "Tavin");
    EXPECT_EQ(ChildText(xml, "Version"), "2");
    EXPECT_EQ(ChildText(xml, "Plugin"), "TavinApp.so");
    EXPECT_EQ(ChildText(xml, "Connection\\Mode"), "0");
    EXPECT_EQ(ChildText(xml, "Connection\\Address"), "");
    EXPECT_EQ(ChildText(xml, "Connection\\Subnet\\Address"), "0.0.0.0");
    EXPECT_EQ(ChildText(xml, "Connection\\Subnet\\Mask"), "0.0.0.0");
    kXmlItem engine = kXml_Child(xml, kXml_Root(xml), "ClientEngine");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(kXml_FirstChild(xml, engine), nullptr);
    kObject_Destroy(xml);
}

TEST_F(TavinXml, SettingsAndTheEngineElementComeBackWhole)
{
    CConfigDoc doc;
    doc.LoadFrom(path);
    doc.SetAddress("station-7.local");
    doc.SetSubnet(kIpAddress_Ipv4(0xC0A80100), kIpAddress_Ipv4(0xFFFFFF00));
    kXmlItem setting = nullptr;
    ASSERT_GT(kXml_AddItem(doc.EngineSettings(), kXml_Root(doc.EngineSettings()), "Rate", &setting), 0);
    kXml_SetItemText(doc.EngineSettings(), setting, "42");
    doc.SaveTo(path);

    CConfigDoc read;
    read.LoadFrom(path);
    EXPECT_EQ(read.GetAddress(), "station-7.local");
    kIpAddress address {};
    kIpAddress mask {};
    read.GetSubnet(&address, &mask);
    EXPECT_EQ(address.address, 0xC0A80100u);
    EXPECT_EQ(mask.address, 0xFFFFFF00u);
    k32u rate = 0;
    EXPECT_GT(kXml_Child32u(read.EngineSettings(), kXml_Root(read.EngineSettings()), "Rate", &rate), 0);
    EXPECT_EQ(rate, 42u);
}

TEST_F(TavinXml, AnotherVersionLeavesEveryFieldAsItWas)
{
    // These values differ from the defaults, so a field taken over from the version 1 file would
    // show up below.
    Write("<Tavin><Version>1</Version><Plugin>Other.so</Plugin><Connection><Mode>3</Mode>"
          "<Address>10.0.0.1</Address></Connection></Tavin>");
    CConfigDoc doc;
    doc.LoadFrom(path);
    EXPECT_EQ(doc.GetAddress(), "");
    EXPECT_EQ(doc.GetConnectionMode(), 0);
    EXPECT_EQ(doc.GetPluginFileName(), "TavinApp.so");
    EXPECT_EQ(kXml_Root(doc.EngineSettings()), nullptr);
}

TEST_F(TavinXml, AFileWithoutSubnetStopsAfterWhatItRead)
{
    // Loading is not all or nothing: the values read before the missing Subnet stay in the object
    // although LoadFrom throws.
    Write("<Tavin><Version>2</Version><Plugin>Other.so</Plugin><Connection><Mode>3</Mode>"
          "<Address>10.0.0.1</Address></Connection><ClientEngine/></Tavin>");
    CConfigDoc doc;
    EXPECT_THROW(doc.LoadFrom(path), corra_exception);
    EXPECT_EQ(doc.GetPluginFileName(), "Other.so");
    EXPECT_EQ(doc.GetConnectionMode(), 3);
    EXPECT_EQ(doc.GetAddress(), "10.0.0.1");
}

TEST_F(TavinXml, AFileThatIsNotXmlIsAnError)
{
    Write("this is not xml");
    CConfigDoc doc;
    EXPECT_THROW(doc.LoadFrom(path), corra_exception);
}

// The step a test program placed under a long folder runs (see the test below).
constexpr const char* kStepVariable = "TAVIN_CONFIGDOC_STEP";

// Runs this test program, placed at `program`, for the current test only, with `step` in its
// environment; its exit status (-1 when it did not exit).
int RunPlacedProgram(const std::filesystem::path& program, const char* step)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // The placed program finds its libraries where this one does.
    std::string libraries = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    if (const char* more = std::getenv("LD_LIBRARY_PATH"))
        libraries += std::string(":") + more;
    std::vector<std::string> variables { std::string(kStepVariable) + "=" + step,
        "LD_LIBRARY_PATH=" + libraries };
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        // Inherited copies of the two variables set above are dropped, so the child sees one value
        // for each name.
        if (text.rfind("LD_LIBRARY_PATH=", 0) != 0 && text.rfind(std::string(kStepVariable) + "=", 0) != 0)
            variables.push_back(text);
    }
    std::vector<char*> environment;
    // The pointers are taken once the vector is complete, because a later push_back could move the
    // strings they point into.
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string name = program.string();
    char* arguments[] = { name.data(), filter.data(), nullptr };
    pid_t pid = -1;
    if (posix_spawn(&pid, name.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A Google Test program exits with 0 when its tests pass, so a failed expectation in the child
    // reaches the parent as a non-zero value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client installed under a long folder keeps "Tavin.xml" beside it: this test program, placed under a
// 1,000-byte folder, saves its settings there in one run and reads them back in the next.
TEST_F(TavinXml, AProgramUnderALongFolderKeepsItsSettingsBesideIt)
{
    // In the child the variable is set, so the body does its one step and returns; going on would
    // place and start further programs without end.
    if (const char* step = std::getenv(kStepVariable)) {
        CConfigDoc doc;
        doc.Load();
        if (std::string(step) == "save") {
            doc.SetAddress("station-7.local");
            doc.Save();
        } else {
            EXPECT_EQ(doc.GetAddress(), "station-7.local");
        }
        return;
    }

    std::filesystem::path folder = dir;
    // Each round adds 121 characters, a slash and 120 letters. From the 27 of the scratch folder's
    // name, eight rounds give 995 and the ninth ends the loop at 1116.
    while (folder.string().size() < 1000)
        folder /= std::string(120, 'd');
    std::filesystem::create_directories(folder);
    const auto self = std::filesystem::canonical("/proc/self/exe");
    const auto program = folder / self.filename();
    std::error_code error;
    // /proc/self/exe resolves a symbolic link to its target, while a hard link or a copy is a
    // program of the long folder itself. Hard links cannot cross file systems, hence the copy as a
    // fallback.
    std::filesystem::create_hard_link(self, program, error);
    if (error)
        std::filesystem::copy_file(self, program);

    ASSERT_EQ(RunPlacedProgram(program, "save"), 0);
    const auto saved = folder / "Tavin.xml";
    ASSERT_TRUE(std::filesystem::exists(saved));
    CConfigDoc written;
    // Reading through the explicit path shows that the child's file holds the address, before the
    // second run looks for it by itself.
    written.LoadFrom(saved.string());
    EXPECT_EQ(written.GetAddress(), "station-7.local");
    EXPECT_EQ(RunPlacedProgram(program, "load"), 0);
}

} // namespace
