#include "ConfigDoc.h"

#include "CheckStatus.h"

#include <corra/values.h>
#include <corra/xml.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

class TavinXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tavin-configdoc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = (dir / "Tavin.xml").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Write(const std::string& text) { std::ofstream(path) << text; }

    std::string ChildText(kXml xml, const char* childPath)
    {
        char text[256] = "";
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

} // namespace
