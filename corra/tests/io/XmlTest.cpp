// kXml: typed children by backslash paths, strict failures, and refusal of hostile documents.
#include "IoTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace iotest;

namespace {

// Shared by the first two tests. The blanks around the exposure, the repeated Station and the
// comment between the two are each there for a check.
const char* kSettings = R"(<?xml version="1.0"?>
<SensorGroup>
  <VideoMode>
    <Sensor>3</Sensor>
    <Exposure> -250 </Exposure>
    <Name>Left camera</Name>
  </VideoMode>
  <Station deviceId="12" ip="10.0.0.2"/>
  <!-- comment between elements -->
  <Station deviceId="13"/>
</SensorGroup>)";

} // namespace

TEST(Xml, TypedChildrenByBackslashPathsAndAttributes)
{
    Owned xml;
    ASSERT_EQ(kXml_FromText(xml.out(), kSettings), kOK);
    kXmlItem root = kXml_Root(xml);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(kXml_ItemName(xml, root), "SensorGroup");
    // With no parent item the path starts at the document, so its first step names the root
    // itself.
    EXPECT_EQ(kXml_Child(xml, nullptr, "SensorGroup"), root);

    k32u sensor = 0;
    // The doubled backslash is C++ escaping; the path holds a single one between the two names.
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode\\Sensor", &sensor), kOK);
    EXPECT_EQ(sensor, 3u);
    k32s exposure = 0;
    // The text is " -250 " with its blanks, which the number parser must accept.
    EXPECT_EQ(kXml_Child32s(xml, root, "VideoMode\\Exposure", &exposure), kOK);
    EXPECT_EQ(exposure, -250);
    char name[32];
    EXPECT_EQ(kXml_ChildText(xml, root, "VideoMode\\Name", name, sizeof(name)), kOK);
    EXPECT_STREQ(name, "Left camera");

    // Of several children with the same name the first is returned, here the one with id 12; the
    // others are reached through kXml_NextSibling.
    kXmlItem station = kXml_Child(xml, root, "Station");
    k32u id = 0;
    EXPECT_EQ(kXml_Attr32u(xml, station, "deviceId", &id), kOK);
    EXPECT_EQ(id, 12u);
    kXmlItem next = kXml_NextSibling(xml, station); // the comment is skipped
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(kXml_Attr32u(xml, next, "deviceId", &id), kOK);
    EXPECT_EQ(id, 13u);
    EXPECT_EQ(kXml_NextSibling(xml, next), nullptr);
    EXPECT_STREQ(kXml_ItemName(xml, kXml_FirstChild(xml, root)), "VideoMode");
}

TEST(Xml, MissingUnparsableAndOverlongValuesFail)
{
    Owned xml;
    ASSERT_EQ(kXml_FromText(xml.out(), kSettings), kOK);
    kXmlItem root = kXml_Root(xml);
    // 99 is a marker: the failing reads below must leave the caller's variable as it was, which is
    // checked after the first five.
    k32u u = 99;
    k32s s = 0;
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode\\Missing", &u), kERROR_PARAMETER);
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode\\Name", &u), kERROR_PARAMETER); // not a number
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode\\Exposure", &u), kERROR_PARAMETER); // negative
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode\\\\Sensor", &u), kERROR_PARAMETER); // empty step
    EXPECT_EQ(kXml_Child32u(xml, root, "VideoMode/Sensor", &u), kERROR_PARAMETER); // '/' is no separator
    EXPECT_EQ(u, 99u);
    // 4294967296 is 2^32, one more than a k32u can hold, and it is also beyond the k32s maximum of
    // 2147483647. Neither read may wrap it to 0.
    ASSERT_EQ(kXml_SetChildText(xml, root, "Big", "4294967296"), kOK);
    EXPECT_EQ(kXml_Child32u(xml, root, "Big", &u), kERROR_PARAMETER); // out of range
    EXPECT_EQ(kXml_Child32s(xml, root, "Big", &s), kERROR_PARAMETER);
    char name[11]; // "Left camera" needs 12 with its terminator
    // Text that does not fit is an error, not a silently shortened name.
    EXPECT_EQ(kXml_ChildText(xml, root, "VideoMode\\Name", name, sizeof(name)), kERROR_PARAMETER);
    EXPECT_EQ(kXml_Attr32u(xml, kXml_Child(xml, root, "Station"), "missing", &u), kERROR_PARAMETER);
    EXPECT_EQ(kXml_Child(xml, root, "Nothing\\Here"), nullptr);
}

// Builds a document, saves it and destroys it, then loads the file into a new one, so whatever is
// read back has gone through the text form.
TEST(Xml, SetChildrenCreatesPathsAndSaveLoadKeepsEverything)
{
    TempDir dir;
    const std::string path = dir.file("Calibration.xml");
    // Values that careless printing would change: 0.1 and -1/3 have no exact binary form, and
    // denorm_min is the smallest positive double. Up to 17 significant digits are needed to get a
    // double back exactly.
    const k64f values[]
        = { 0.1, -1.0 / 3.0, 6.02214076e23, std::numeric_limits<k64f>::denorm_min(), k64F_NULL };
    {
        Owned xml;
        ASSERT_EQ(kXml_Construct(xml.out()), kOK);
        EXPECT_EQ(kXml_Root(xml), nullptr);
        kXmlItem root = nullptr, sensor = nullptr;
        // No parent makes the item the root, which a new document does not have yet.
        ASSERT_EQ(kXml_AddItem(xml, nullptr, "SystemCalibration", &root), kOK);
        ASSERT_EQ(kXml_AddItem(xml, root, "Sensor", &sensor), kOK);
        // Above the k32s maximum of 2147483647, so going through a signed value would turn it
        // negative.
        ASSERT_EQ(kXml_SetAttr32u(xml, sensor, "deviceId", 4000000000u), kOK);
        ASSERT_EQ(kXml_SetAttr32s(xml, sensor, "offset", -7), kOK);
        // These characters have a meaning in XML and must be escaped in the file, yet come back
        // unchanged.
        ASSERT_EQ(kXml_SetAttrText(xml, sensor, "note", "a<b & \"c\""), kOK);
        for (size_t i = 0; i < std::size(values); ++i) {
            kXmlItem line = nullptr;
            ASSERT_EQ(kXml_AddItem(xml, sensor, "Line", &line), kOK);
            ASSERT_EQ(kXml_SetChild64f(xml, line, "X", values[i]), kOK);
        }
        // The Options element does not exist yet; setting a value by path creates the steps it
        // lacks.
        ASSERT_EQ(kXml_SetChild32u(xml, root, "Options\\Version", 2), kOK);
        ASSERT_EQ(kXml_SetChild32u(xml, root, "Options\\Version", 3), kOK); // updates in place
        // The magnitude of INT64_MIN does not fit in a k64s, so parsing the digits first and
        // negating afterwards would overflow.
        ASSERT_EQ(kXml_SetChild64s(xml, root, "Options\\Big", INT64_MIN), kOK);
        ASSERT_EQ(kXml_SetChildText(xml, root, "Options\\Text", "x & y"), kOK);
        ASSERT_EQ(kXml_Save(xml, path.c_str()), kOK);
    }
    Owned xml;
    ASSERT_EQ(kXml_Load(xml.out(), path.c_str()), kOK);
    kXmlItem root = kXml_Root(xml);
    kXmlItem sensor = kXml_Child(xml, root, "Sensor");
    k32u id = 0;
    k32s offset = 0;
    char note[32];
    EXPECT_EQ(kXml_Attr32u(xml, sensor, "deviceId", &id), kOK);
    EXPECT_EQ(id, 4000000000u);
    EXPECT_EQ(kXml_Attr32s(xml, sensor, "offset", &offset), kOK);
    EXPECT_EQ(offset, -7);
    EXPECT_EQ(kXml_AttrText(xml, sensor, "note", note, sizeof(note)), kOK);
    EXPECT_STREQ(note, "a<b & \"c\"");
    // The Line items are the only children of the sensor and keep the order they were added in, so
    // siblings and values can be walked together.
    kXmlItem line = kXml_FirstChild(xml, sensor);
    for (k64f expected : values) {
        ASSERT_NE(line, nullptr);
        k64f read = 0;
        ASSERT_EQ(kXml_Child64f(xml, line, "X", &read), kOK);
        // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal and a NaN as
        // unequal to itself.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof(read)), 0) << expected; // exact, bit for bit
        line = kXml_NextSibling(xml, line);
    }
    k32u version = 0;
    // A second Version element would leave the first one, with 2, to be found here, so 3 shows
    // that the value was replaced.
    EXPECT_EQ(kXml_Child32u(xml, root, "Options\\Version", &version), kOK);
    EXPECT_EQ(version, 3u);
    k64s big = 0;
    EXPECT_EQ(kXml_Child64s(xml, root, "Options\\Big", &big), kOK);
    EXPECT_EQ(big, INT64_MIN);
    Owned missing;
    EXPECT_LE(kXml_Load(missing.out(), dir.file("none.xml").c_str()), 0);
    EXPECT_EQ(missing.obj, nullptr);
}

TEST(Xml, CopyAsRootAndAsChildAndTextForms)
{
    Owned src, dst;
    ASSERT_EQ(kXml_FromText(src.out(), "<Tavin><ClientEngine><Rate>5</Rate></ClientEngine></Tavin>"), kOK);
    ASSERT_EQ(kXml_FromText(dst.out(), "<Old/>"), kOK);
    kXmlItem engine = kXml_Child(src, kXml_Root(src), "ClientEngine");
    kXmlItem copy = nullptr;
    // With no parent the copy becomes the root and takes the place of Old.
    ASSERT_EQ(kXml_Copy(dst, nullptr, src, engine, &copy), kOK);
    EXPECT_EQ(copy, kXml_Root(dst));
    EXPECT_STREQ(kXml_ItemName(dst, kXml_Root(dst)), "ClientEngine");
    // The source contains the place it is copied to, so the copy must not follow its own growing
    // output. The root Tavin then holds another Tavin, which the path below goes through.
    ASSERT_EQ(kXml_Copy(src, kXml_Root(src), src, kXml_Root(src), &copy), kOK); // into itself
    k32u rate = 0;
    EXPECT_EQ(kXml_Child32u(src, kXml_Root(src), "Tavin\\ClientEngine\\Rate", &rate), kOK);
    EXPECT_EQ(rate, 5u);

    char text[256];
    kSize length = 0;
    ASSERT_EQ(kXml_ToText(dst, text, sizeof(text), &length), kOK);
    EXPECT_NE(std::string(text).find("<Rate>5</Rate>"), std::string::npos);
    EXPECT_EQ(kXml_ToText(dst, text, 8, &length), kERROR_PARAMETER);
    EXPECT_GT(length, 8u);
    Owned str;
    ASSERT_EQ(kString_Construct(str.out(), nullptr), kOK);
    ASSERT_EQ(kXml_ToString(dst, str), kOK);
    Owned again;
    // Parsing the written text again shows that the string form is a complete document.
    ASSERT_EQ(kXml_FromText(again.out(), kString_Chars(str)), kOK);
    EXPECT_STREQ(kXml_ItemName(again, kXml_Root(again)), "ClientEngine");
    ASSERT_EQ(kXml_Clear(again), kOK);
    EXPECT_EQ(kXml_Root(again), nullptr);
}

TEST(Xml, HostileAndBrokenDocumentsAreRefused)
{
    // The tags are balanced, so depth is the only thing wrong here. A parser that recursed once
    // for each of the 100000 levels could run out of stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    for (int i = 0; i < 100000; ++i)
        deep += "</a>";
    struct Case {
        const char* name;
        std::string text;
    };
    // In the first case &b; would expand to 4 * 10 = 40 characters; further levels of the same
    // kind would multiply again, so a document that declares entities is refused outright.
    const Case cases[] = {
        { "internal DTD with entities",
            "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>" },
        { "external DTD", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>" },
        { "absurd nesting", deep },
        { "unclosed element", "<r><a></r>" },
        { "no element", "   " },
        { "empty", "" },
    };
    for (const Case& c : cases) {
        Owned xml;
        EXPECT_EQ(kXml_FromText(xml.out(), c.text.c_str()), kERROR_PARAMETER) << c.name;
        EXPECT_EQ(xml.obj, nullptr) << c.name;
    }
    Owned xml; // an undeclared entity is left as text, never resolved
    // Predefined and numeric references are decoded, &lt; to < and &#65; to A, while &x; stays as
    // its three characters.
    ASSERT_EQ(kXml_FromText(xml.out(), "<r><v>&lt;&#65;&x;</v></r>"), kOK);
    char text[16];
    ASSERT_EQ(kXml_ChildText(xml, kXml_Root(xml), "v", text, sizeof(text)), kOK);
    EXPECT_STREQ(text, "<A&x;");
}
