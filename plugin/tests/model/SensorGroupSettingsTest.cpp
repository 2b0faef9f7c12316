/*
 * Checks the settings model against its XML text in both directions, along with the rules a model
 * must satisfy, the default models and the calibration document. Texts come from a short
 * description, are sometimes edited to break one thing, and go through parse, which returns the
 * status together with an owned model. Writing goes through toText, which copies the returned
 * block and frees it. The round trip joins the two paths: a model is changed, written, parsed,
 * compared field by field and written again.
 */
#include "SensorGroupSettings.h"

#include "SettingsDocuments.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

struct SettingsDeleter {
    void operator()(SensorGroupSettings* s) const { SensorGroupSettings_Destroy(s); }
};
using SettingsPtr = std::unique_ptr<SensorGroupSettings, SettingsDeleter>;

// Status and model travel together so that a test can check that a refusal hands back no model.
struct Parsed {
    kStatus status;
    SettingsPtr settings;
};

Parsed parse(const std::string& text)
{
    // The pointer starts as a non-null dummy, so a null after a failure proves that the parser
    // cleared it rather than left it alone.
    SensorGroupSettings* settings = reinterpret_cast<SensorGroupSettings*>(0x1);
    kStatus status = SensorGroupSettings_FromText(&settings, text.data(), text.size());
    return { status, SettingsPtr(settings) };
}

std::string toText(const SensorGroupSettings* settings)
{
    kChar* block = nullptr;
    kSize length = 0;
    EXPECT_EQ(SensorGroupSettings_ToText(settings, &block, &length), kOK);
    // The copy uses the reported length instead of stopping at a terminator, so a stray NUL inside
    // the text stays visible to the tests. The block belongs to the caller and is released once
    // copied.
    std::string text(block, length);
    kFree(block);
    return text;
}

// Compares values and names, never addresses, since the two models are separate objects.
void expectEqualModels(const SensorGroupSettings* a, const SensorGroupSettings* b)
{
    EXPECT_EQ(a->Exposure, b->Exposure);
    EXPECT_EQ(a->VideoSensor, b->VideoSensor);
    EXPECT_EQ(a->OutputBatchCount, b->OutputBatchCount);
    // Counts are asserted before the loops because the loops index both models with the count of
    // the first. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(SensorGroupSettings_VertexCount(a), SensorGroupSettings_VertexCount(b));
    for (kSize v = 0; v < SensorGroupSettings_VertexCount(a); ++v) {
        EXPECT_EQ(SensorGroupSettings_VertexAt(a, v)->X, SensorGroupSettings_VertexAt(b, v)->X);
        EXPECT_EQ(SensorGroupSettings_VertexAt(a, v)->Z, SensorGroupSettings_VertexAt(b, v)->Z);
    }
    ASSERT_EQ(SensorGroupSettings_GroupCount(a), SensorGroupSettings_GroupCount(b));
    for (kSize g = 0; g < SensorGroupSettings_GroupCount(a); ++g) {
        const SensorGroup* ga = SensorGroupSettings_GroupAt(a, g);
        const SensorGroup* gb = SensorGroupSettings_GroupAt(b, g);
        EXPECT_STREQ(SensorGroup_Name(ga), SensorGroup_Name(gb));
        // The same guard as for the vertices and groups, repeated per group since sensor counts
        // may differ between groups.
        ASSERT_EQ(SensorGroup_SensorCount(ga), SensorGroup_SensorCount(gb));
        for (kSize i = 0; i < SensorGroup_SensorCount(ga); ++i) {
            const SensorSettings* sa = SensorGroup_SensorAt(ga, i);
            const SensorSettings* sb = SensorGroup_SensorAt(gb, i);
            EXPECT_STREQ(SensorSettings_Name(sa), SensorSettings_Name(sb));
            EXPECT_EQ(sa->SerialNumber, sb->SerialNumber);
            EXPECT_EQ(sa->Enabled, sb->Enabled);
            EXPECT_EQ(sa->VertexView, sb->VertexView);
            EXPECT_EQ(sa->Orientation, sb->Orientation);
            EXPECT_EQ(sa->Clip, sb->Clip);
            EXPECT_EQ(sa->XMin, sb->XMin);
            EXPECT_EQ(sa->XMax, sb->XMax);
        }
    }
}

// Far beyond the limit for a group's first word, whereas the next constant sits exactly on it.
const std::string kLongWord(300, 'W');
const std::string kLongestWord(kGROUP_WORD_MAX, 'W');

} // namespace

TEST(SettingsDocument, AcceptsValidDocuments)
{
    struct Case {
        const char* what;
        DocumentSpec spec;
    };
    std::vector<SensorSpec> twentyFive = unassignedSensors(25);
    // Several cases sit right beside a refused one. Vertex view 3 is the last valid index for four
    // vertices, 25 sensors is the most a group may hold, and unassigned sensors may share a serial
    // if their names differ. Two groups may share a number while both are empty; the clash counts
    // once they have sensors.
    const Case cases[] = {
        { "default-like two groups",
            { { { "Group 0", unassignedSensors(2) }, { "Group 1", unassignedSensors(2) } } } },
        { "two unassigned sensors with different names", { { { "Group 0", { { "A" }, { "B" } } } } } },
        { "groups named with different words and numbers",
            { { { "Alpha 3", { { "A", 1 } } }, { "Beta 7", { { "A", 2 } } } } } },
        { "two empty groups with one number", { { { "Group 1", {} }, { "Other 1", {} } } } },
        { "root named Group", { { { "Group 0", unassignedSensors(1) } }, 1, 4, "Group" } },
        { "a Station element read as a sensor", { { { "Group 0", { { "S", 1000, 1, 0, "Station" } } } } } },
        { "vertex view one below the vertex count", { { { "Group 0", { { "S", 7, 1, 3 } } } } } },
        { "25 sensors in a group", { { { "Group 0", twentyFive } } } },
        { "first word of the longest allowed length", { { { kLongestWord + " 4", unassignedSensors(1) } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted text must also be read in full, so group and vertex counts are compared with
        // the description it was made from.
        Parsed parsed = parse(settingsDocument(c.spec));
        ASSERT_EQ(parsed.status, kOK);
        ASSERT_NE(parsed.settings, nullptr);
        EXPECT_EQ(SensorGroupSettings_GroupCount(parsed.settings.get()), c.spec.groups.size());
        EXPECT_EQ(
            SensorGroupSettings_VertexCount(parsed.settings.get()), static_cast<kSize>(c.spec.vertexCount));
    }
}

TEST(SettingsDocument, RefusesEachBrokenRuleWithoutReturningSettings)
{
    // Base text for the cases that remove or rename elements. Both sensors are unassigned, so the
    // serial edits below hit the first of them and leave the second intact.
    const std::string valid = settingsDocument({ { { "Group 0", unassignedSensors(2) } } });
    struct Case {
        const char* what;
        std::string text;
        kStatus expected;
    };
    // The expected status tells two kinds of failure apart. A broken rule or a missing container
    // such as Members gives kERROR, while a missing or unreadable value such as XMax or a serial
    // gives kERROR_PARAMETER. Container cases change the opening and the closing tag together, so
    // the text stays well-formed XML and the refusal comes from the absent element. The serial
    // 4294967296 is one more than 32 bits can hold.
    const Case cases[] = {
        { "three groups", settingsDocument({ { { "Group 0", {} }, { "Group 1", {} }, { "Group 2", {} } } }),
            kERROR },
        { "no group", settingsDocument({ {} }), kERROR },
        { "26 sensors", settingsDocument({ { { "Group 0", unassignedSensors(26) } } }), kERROR },
        { "batch count 2", settingsDocument({ { { "Group 0", unassignedSensors(1) } }, 2 }), kERROR },
        { "group name without a number", settingsDocument({ { { "Group", unassignedSensors(1) } } }),
            kERROR },
        { "group name with the number glued on", settingsDocument({ { { "Group1", unassignedSensors(1) } } }),
            kERROR },
        { "300-character first word", settingsDocument({ { { kLongWord + " 1", unassignedSensors(1) } } }),
            kERROR },
        { "duplicate sensor name in a group",
            settingsDocument({ { { "Group 0", { { "Same" }, { "Same" } } } } }), kERROR },
        { "serial 1000 in two groups",
            settingsDocument({ { { "Group 0", { { "A", 1000 } } }, { "Group 1", { { "A", 1000 } } } } }),
            kERROR },
        { "serial 1000 twice in one group",
            settingsDocument({ { { "Group 0", { { "A", 1000 }, { "B", 1000 } } } } }), kERROR },
        { "two groups numbered 1 with sensors",
            settingsDocument({ { { "Group 1", { { "A" } } }, { "Other 1", { { "B" } } } } }), kERROR },
        { "vertex view equal to the vertex count",
            settingsDocument({ { { "Group 0", { { "S", 7, 1, 4 } } } } }), kERROR },
        { "missing Members",
            replaced(without(valid, "<Members>"), "</Members>\n</SensorGroup>", "</SensorGroup>"), kERROR },
        { "missing CalibrationTarget",
            replaced(replaced(valid, "<CalibrationTarget>", "<Target>"), "</CalibrationTarget>", "</Target>"),
            kERROR },
        { "missing group Members",
            replaced(replaced(valid, "<Members>\n      <Sensor>", "<Sensors>\n      <Sensor>"),
                "</Members></Group>", "</Sensors></Group>"),
            kERROR },
        { "missing XMax", without(valid, "<XMax>5</XMax>"), kERROR_PARAMETER },
        { "missing Exposure", without(valid, "<Exposure>1</Exposure>"), kERROR_PARAMETER },
        { "unparsable serial", replaced(valid, "<SerialNumber>4294967295", "<SerialNumber>many"),
            kERROR_PARAMETER },
        { "serial beyond 32 bits", replaced(valid, "<SerialNumber>4294967295", "<SerialNumber>4294967296"),
            kERROR_PARAMETER },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.status, c.expected);
        // A refusal late in the document, after some sensors were already read, must still give
        // back no partial model.
        EXPECT_EQ(parsed.settings, nullptr);
    }
    // Input that is empty, not XML or cut off after the root tag must fail too, but the exact code
    // is left open: a status of 0 or below is enough.
    for (const std::string& junk : { std::string(), std::string("not xml"), std::string("<SensorGroup>") }) {
        Parsed parsed = parse(junk);
        EXPECT_LE(parsed.status, 0) << junk;
        EXPECT_EQ(parsed.settings, nullptr);
    }
}

TEST(SettingsDocument, ReadsFieldsAndStoresFlagsAsZeroOrOne)
{
    std::string text
        = settingsDocument({ { { "Group 0", { { "First", 1000, 1, 2 }, { "Second", 1001, 0, 1 } } } } });
    // The description has no fields for orientation and clip, so the flags are patched in the
    // text. Each edit changes the first match, which belongs to the first sensor. The values 5, 7
    // and 3 must all be stored as 1.
    text = replaced(text, "<Enabled>1</Enabled>", "<Enabled>5</Enabled>");
    text = replaced(text, "<Orientation>0</Orientation>", "<Orientation>7</Orientation>");
    text = replaced(text, "<Clip>0</Clip>", "<Clip>3</Clip>");
    Parsed parsed = parse(text);
    ASSERT_EQ(parsed.status, kOK);
    const SensorGroupSettings* s = parsed.settings.get();
    EXPECT_EQ(s->Exposure, 1u);
    EXPECT_EQ(s->VideoSensor, kSENSOR_UNASSIGNED);
    // Generated vertices have X = 10 * index and Z = -index, so the fourth is (30, -3), which also
    // covers a negative number.
    EXPECT_EQ(SensorGroupSettings_VertexAt(s, 3)->X, 30);
    EXPECT_EQ(SensorGroupSettings_VertexAt(s, 3)->Z, -3);
    const SensorSettings* first = SensorGroup_SensorAt(SensorGroupSettings_GroupAt(s, 0), 0);
    EXPECT_STREQ(SensorSettings_Name(first), "First");
    EXPECT_EQ(first->SerialNumber, 1000u);
    EXPECT_EQ(first->Enabled, 1u);
    EXPECT_EQ(first->Orientation, 1u);
    EXPECT_EQ(first->Clip, 1u);
    EXPECT_EQ(first->VertexView, 2u);
    EXPECT_EQ(first->XMin, -5);
    EXPECT_EQ(first->XMax, 5);
    // The second sensor was written with 0 and must stay 0, so the flags are normalized rather
    // than simply set.
    EXPECT_EQ(SensorGroup_SensorAt(SensorGroupSettings_GroupAt(s, 0), 1)->Enabled, 0u);
}

TEST(SettingsDocument, GroupNumberScansAWordAndAnUnsignedNumber)
{
    struct Case {
        std::string name;
        // 64 bits are needed to hold the full unsigned 32-bit range beside -1, which means that no
        // number was found.
        k64s number;
    };
    // The scan skips leading blanks, takes one word, then needs white space and digits; text after
    // the number is ignored. "Group1" is a single word with no number left, and "Group -1" fails
    // because a sign is not accepted. 4294967295 is the largest number taken. A word one character
    // over the limit is refused whole, not split so that its tail could be scanned.
    const Case cases[] = {
        { "Group 1", 1 },
        { "  Group \t 12", 12 },
        { "A 7 and more", 7 },
        { "Group 4294967295", 4294967295LL },
        { "Group 4294967296", -1 },
        { "Group", -1 },
        { "Group1", -1 },
        { "Group x", -1 },
        { "Group -1", -1 },
        { "", -1 },
        { kLongestWord + " 3", 3 },
        { kLongestWord + "W 3", -1 },
        { kLongWord + " 3", -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupNumberOfText(c.name.c_str()), c.number) << c.name;
    EXPECT_EQ(GroupNumberOfText(nullptr), -1);
}

TEST(SettingsDefaults, CreateDefaultBuildsValidTopologies)
{
    SensorGroupSettings* raw = nullptr;
    ASSERT_EQ(SensorGroupSettings_CreateDefault(&raw, 2, 2), kOK);
    SettingsPtr settings(raw);
    // The defaults must pass the same rules as a parsed document, although all sensors share the
    // unassigned serial.
    EXPECT_EQ(SensorGroupSettings_CheckRules(raw), kOK);
    EXPECT_EQ(raw->Exposure, 0u);
    EXPECT_EQ(raw->OutputBatchCount, 1u);
    EXPECT_EQ(raw->VideoSensor, kSENSOR_UNASSIGNED);
    // The default target is a square of side 300, and the order of its corners matters because
    // sensors refer to vertices by index.
    const SensorVertex corners[] = { { 0, 0 }, { 0, 300 }, { 300, 300 }, { 300, 0 } };
    ASSERT_EQ(SensorGroupSettings_VertexCount(raw), 4u);
    for (kSize v = 0; v < 4; ++v) {
        EXPECT_EQ(SensorGroupSettings_VertexAt(raw, v)->X, corners[v].X);
        EXPECT_EQ(SensorGroupSettings_VertexAt(raw, v)->Z, corners[v].Z);
    }
    ASSERT_EQ(SensorGroupSettings_GroupCount(raw), 2u);
    for (kSize g = 0; g < 2; ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(raw, g);
        EXPECT_EQ(std::string(SensorGroup_Name(group)), "Group " + std::to_string(g));
        ASSERT_EQ(SensorGroup_SensorCount(group), 2u);
        for (kSize i = 0; i < 2; ++i) {
            const SensorSettings* sensor = SensorGroup_SensorAt(group, i);
            // Numbering restarts in the second group, so both groups hold a "Sensor 0"; names need
            // to be unique only within a group.
            EXPECT_EQ(std::string(SensorSettings_Name(sensor)), "Sensor " + std::to_string(i));
            EXPECT_EQ(sensor->SerialNumber, kSENSOR_UNASSIGNED);
            EXPECT_EQ(sensor->Enabled, 0u);
            EXPECT_EQ(sensor->VertexView, 0u);
        }
    }

    struct Case {
        kSize groups, sensors;
        kStatus expected;
    };
    // Either limit alone causes a refusal: 3 groups with one sensor, or one group with 26. A group
    // without sensors is allowed.
    const Case cases[]
        = { { 1, 25, kOK }, { 2, 25, kOK }, { 1, 0, kOK }, { 3, 1, kERROR }, { 1, 26, kERROR } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groups << " x " << c.sensors);
        // As in parse, the dummy value shows whether a failed call resets the pointer.
        SensorGroupSettings* made = reinterpret_cast<SensorGroupSettings*>(0x1);
        EXPECT_EQ(SensorGroupSettings_CreateDefault(&made, c.groups, c.sensors), c.expected);
        // Ownership is taken before the checks, so a model made in a successful case is freed at
        // the end of the round; null is ignored.
        SettingsPtr owned(made);
        if (c.expected == kOK)
            EXPECT_EQ(SensorGroupSettings_CheckRules(made), kOK);
        else
            EXPECT_EQ(made, nullptr);
    }
}

TEST(SettingsDocument, TextRoundTripGivesAnEqualModel)
{
    SensorGroupSettings* raw = nullptr;
    ASSERT_EQ(SensorGroupSettings_CreateDefault(&raw, 2, 3), kOK);
    SettingsPtr original(raw);
    raw->Exposure = 2;
    raw->VideoSensor = 1001;
    // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
    // X and Z together carry both ends of the 32-bit range through the text.
    SensorGroupSettings_VertexAt(raw, 2)->X = -2147483647 - 1;
    SensorGroupSettings_VertexAt(raw, 2)->Z = 2147483647;
    SensorGroup* group = SensorGroupSettings_GroupAt(raw, 1);
    // The characters need escaping in XML, yet the name still scans as a word and a number, 9.
    // Without that number the parser would refuse the written text.
    ASSERT_EQ(SensorGroup_SetName(group, "Line 9 <&>"), kOK);
    SensorSettings* sensor = SensorGroup_SensorAt(group, 2);
    ASSERT_EQ(SensorSettings_SetName(sensor, "Left \"edge\" & more"), kOK);
    // This serial is used once; a second sensor carrying 1001 would break the rules and make the
    // parse below fail.
    sensor->SerialNumber = 1001;
    SensorSettings_SetEnabled(sensor, 1);
    SensorSettings_SetOrientation(sensor, 1);
    SensorSettings_SetClip(sensor, 1);
    // 3 is the highest view that the four default vertices allow.
    sensor->VertexView = 3;
    sensor->XMin = -1200;
    sensor->XMax = 1300;

    const std::string text = toText(raw);
    // The reported length must not count a terminator, or the copied string would end in a NUL.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    Parsed parsed = parse(text);
    ASSERT_EQ(parsed.status, kOK);
    expectEqualModels(raw, parsed.settings.get());
    // The text of the copy is the same again.
    EXPECT_EQ(toText(parsed.settings.get()), text);
}

TEST(SettingsDocument, WritesElementsInTheDocumentOrder)
{
    SensorGroupSettings* raw = nullptr;
    ASSERT_EQ(SensorGroupSettings_CreateDefault(&raw, 1, 1), kOK);
    SettingsPtr settings(raw);
    const std::string text = toText(raw);
    // Name, Members and Sensor appear more than once because they occur at several levels. The
    // first Sensor is the one inside VideoMode, the second the member of the group. The closing
    // bracket keeps "<Vertex>" from matching "<VertexView>".
    const char* order[] = { "<SensorGroup>", "<Exposure>", "<VideoMode>", "<Sensor>", "<FreeMode>",
        "<OutputBatchCount>", "<CalibrationTarget>", "<Vertex>", "<X>", "<Z>", "<Members>", "<Group>",
        "<Name>", "<Members>", "<Sensor>", "<Name>", "<SerialNumber>", "<Enabled>", "<VertexView>",
        "<Orientation>", "<Clip>", "<XMin>", "<XMax>" };
    std::size_t at = 0;
    for (const char* element : order) {
        std::size_t next = text.find(element, at);
        ASSERT_NE(next, std::string::npos) << element << " after " << at << " in\n" << text;
        // The search resumes just behind the start of the last match, so a repeated name must be
        // found at a later place. Other elements may lie between two matches, as the remaining
        // three vertices do.
        at = next + 1;
    }
}

TEST(SystemCalibrationDocument, WritesSensorsAndLines)
{
    SystemCalibration* calibration = nullptr;
    ASSERT_EQ(SystemCalibration_Create(&calibration), kOK);
    kChar* block = nullptr;
    kSize length = 0;
    // A calibration without sensors still gives a complete document with a bare root, which is
    // parsed back to prove it.
    ASSERT_EQ(SystemCalibration_ToText(calibration, &block, &length), kOK);
    std::string empty(block, length);
    kFree(block);
    kXml xml = kNULL;
    ASSERT_EQ(kXml_FromText(&xml, empty.c_str()), kOK);
    EXPECT_STREQ(kXml_ItemName(xml, kXml_Root(xml)), "SystemCalibration");
    EXPECT_EQ(kXml_FirstChild(xml, kXml_Root(xml)), nullptr);
    // The handle is used again for the second document below, so the first one has to be released
    // here.
    kObject_Destroy(xml);

    SystemCalibrationSensor* sensor = nullptr;
    // The returned sensor is used to add lines and is not destroyed separately; the test only
    // destroys the calibration.
    ASSERT_EQ(SystemCalibration_AddSensor(calibration, 1001, &sensor), kOK);
    ASSERT_EQ(SystemCalibration_AddLine(sensor, 1.5, -2.25, 0.125), kOK);
    ASSERT_EQ(SystemCalibration_ToXml(calibration, &xml), kOK);
    kXmlItem sensorItem = kXml_Child(xml, kXml_Root(xml), "Sensor");
    ASSERT_NE(sensorItem, nullptr);
    k32u deviceId = 0;
    // The device id is an attribute of the sensor, whereas the line values are nested elements
    // reached by a path.
    EXPECT_EQ(kXml_Attr32u(xml, sensorItem, "deviceId", &deviceId), kOK);
    EXPECT_EQ(deviceId, 1001u);
    k64f x = 0, z = 0, t = 0;
    EXPECT_EQ(kXml_Child64f(xml, sensorItem, "Line\\X", &x), kOK);
    EXPECT_EQ(kXml_Child64f(xml, sensorItem, "Line\\Z", &z), kOK);
    EXPECT_EQ(kXml_Child64f(xml, sensorItem, "Line\\T", &t), kOK);
    // Exact comparison works because 1.5, -2.25 and 0.125 are finite binary fractions that survive
    // being written as decimal text.
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(z, -2.25);
    EXPECT_EQ(t, 0.125);
    kObject_Destroy(xml);
    EXPECT_EQ(SystemCalibration_Destroy(calibration), kOK);
}
