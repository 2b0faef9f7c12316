// Builds "Settings.xml" texts for the tests from a short description.
#ifndef TAVINAPP_TESTS_SETTINGSDOCUMENTS_H
#define TAVINAPP_TESTS_SETTINGSDOCUMENTS_H

#include <corra/corra.h>
#include <string>
#include <vector>

// Tests fill these structs by position, so the order of the fields matters: { "S", 7, 1, 3 } means
// serial 7, enabled, vertex view 3. Omitted fields keep their defaults, which makes { "B" } an
// unassigned, disabled sensor.
struct SensorSpec {
    std::string name;
    k32u serial = 0xFFFFFFFFu;
    k32u enabled = 0;
    k32u vertexView = 0;
    // Tag name of the element, changeable to test other spellings.
    std::string element = "Sensor";
};

struct GroupSpec {
    std::string name;
    std::vector<SensorSpec> sensors;
};

// Also filled by position; a 2 after the groups sets the batch count.
struct DocumentSpec {
    std::vector<GroupSpec> groups;
    k32u batchCount = 1;
    int vertexCount = 4;
    std::string root = "SensorGroup";
};

// Names and tags are inserted without escaping or checking, so invalid documents can be built, but
// a name containing & or < would break the XML.
inline std::string settingsDocument(const DocumentSpec& spec)
{
    // Tests search for fragments that include line breaks and indentation, such as "<Members>"
    // followed by an indented "<Sensor>". Changing the layout makes those edits miss.
    std::string text = "<?xml version=\"1.0\"?>\n<" + spec.root + ">\n  <Exposure>1</Exposure>\n"
        + "  <VideoMode><Sensor>4294967295</Sensor></VideoMode>\n" + "  <FreeMode><OutputBatchCount>"
        + std::to_string(spec.batchCount) + "</OutputBatchCount></FreeMode>\n" + "  <CalibrationTarget>\n";
    for (int v = 0; v < spec.vertexCount; ++v)
        text += "    <Vertex><X>" + std::to_string(v * 10) + "</X><Z>" + std::to_string(-v)
            + "</Z></Vertex>\n";
    text += "  </CalibrationTarget>\n  <Members>\n";
    for (const GroupSpec& group : spec.groups) {
        text += "    <Group><Name>" + group.name + "</Name><Members>\n";
        for (const SensorSpec& s : group.sensors) {
            text += "      <" + s.element + "><Name>" + s.name + "</Name><SerialNumber>"
                + std::to_string(s.serial) + "</SerialNumber><Enabled>" + std::to_string(s.enabled)
                + "</Enabled><VertexView>" + std::to_string(s.vertexView)
                + "</VertexView><Orientation>0</Orientation><Clip>0</Clip><XMin>-5</XMin><XMax>5</XMax></"
                + s.element + ">\n";
        }
        text += "    </Members></Group>\n";
    }
    text += "  </Members>\n</" + spec.root + ">\n";
    return text;
}

// `count` unassigned sensors "Sensor 0", "Sensor 1", ...
inline std::vector<SensorSpec> unassignedSensors(int count)
{
    std::vector<SensorSpec> sensors;
    // The running number keeps names distinct, as the rules demand within a group.
    for (int i = 0; i < count; ++i)
        sensors.push_back({ "Sensor " + std::to_string(i) });
    return sensors;
}

// The text with the first occurrence of `what` removed.
inline std::string without(std::string text, const std::string& what)
{
    auto at = text.find(what);
    // Without a match the text comes back unchanged, so a refusal test with a stale fragment fails
    // because the valid text is accepted.
    if (at != std::string::npos)
        text.erase(at, what.size());
    return text;
}

// Changes the first match only; calls are nested to alter an opening and a closing tag.
inline std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    auto at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

#endif
