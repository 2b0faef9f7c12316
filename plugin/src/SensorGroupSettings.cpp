/*
 * Builds, edits, checks and serialises two configuration documents held as plain records whose
 * strings and lists are library objects. Text coming in is copied, parsed, appended to an empty
 * record by ReadItems and then tested by CheckRules, and the caller receives the record only if
 * both succeed. Going out, WriteItems fills a new XML tree, which is then flattened into an
 * unterminated kMalloc block. A status above zero means success throughout, so failures are tested
 * with <= 0. The lists hold records by value together with the handles inside them, so those
 * handles must be destroyed before their list, and record pointers last only until their list
 * grows. The setters store values without checking them against the document's rules; only
 * CheckRules looks at the whole.
 */
#include "SensorGroupSettings.h"

#include <corra/ObjectHolder.h>

#include <cstring>
#include <vector>

namespace {

// The cast is unchecked: T must be the type whose size the list was constructed with.
template <typename T> T* recordAt(kArrayList list, kSize index)
{
    return static_cast<T*>(kArrayList_At(list, index));
}

// Destroys what the record owns but not the record itself, which may be a list element or a local
// variable. A null Name is accepted, so it also serves a record whose construction failed halfway.
kStatus destroySensorRecord(SensorSettings* sensor)
{
    kStatus status = kOK;
    if (sensor->Name) {
        kStatus s = kObject_Destroy(sensor->Name);
        if (s <= 0)
            status = s;
        // Clearing the handle makes a second call on the same record harmless.
        sensor->Name = kNULL;
    }
    return status;
}

// Works on a list element and on the half-built local record in AddGroup, hence the null tests on
// both handles.
kStatus destroyGroupRecord(SensorGroup* group)
{
    // The first failure is remembered, but the remaining objects are still destroyed, so one bad
    // handle does not leak the others.
    kStatus status = kOK;
    if (group->sensors) {
        // The sensors' names must go before the list: the list's records are the only place their
        // handles are kept.
        for (kSize i = 0; i < kArrayList_Count(group->sensors); ++i) {
            kStatus s = destroySensorRecord(recordAt<SensorSettings>(group->sensors, i));
            if (s <= 0 && status > 0)
                status = s;
        }
        kStatus s = kObject_Destroy(group->sensors);
        if (s <= 0 && status > 0)
            status = s;
        group->sensors = kNULL;
    }
    if (group->Name) {
        kStatus s = kObject_Destroy(group->Name);
        if (s <= 0 && status > 0)
            status = s;
        group->Name = kNULL;
    }
    return status;
}

// The text of the element `name` under `parent`, read without a fixed limit on its length.
kStatus readChildText(kXml xml, kXmlItem parent, const kChar* name, std::vector<kChar>& text)
{
    // The item is looked up first so that a missing element is told apart from a text that does
    // not fit; both would otherwise be reported as kERROR_PARAMETER.
    kXmlItem item = kXml_Child(xml, parent, name);
    if (!item)
        return kERROR_PARAMETER;
    // The buffer belongs to the caller and only ever grows, so a size reached for one long name is
    // kept for the next ones.
    if (text.size() < 256)
        text.resize(256);
    for (;;) {
        kStatus status = kXml_ItemText(xml, item, text.data(), text.size());
        if (status > 0)
            return kOK;
        // kERROR_PARAMETER on an existing element means "does not fit": grow up to the document limit.
        if (status != kERROR_PARAMETER || text.size() > kXML_MAX_SIZE)
            return status;
        // Doubling from 256 gives 512, 1024 and so on, and the whole text is read again each time.
        // The size test above ends the loop if the text never fits.
        text.resize(text.size() * 2);
    }
}

// Appends the sensor first and fills it in place. On failure the partly filled sensor stays in the
// group, and it is freed when the whole settings record is destroyed.
kStatus readSensor(SensorGroup* group, kXml xml, kXmlItem item, std::vector<kChar>& text)
{
    SensorSettings* sensor = nullptr;
    kStatus status = SensorGroupSettings_AddSensor(group, &sensor);
    if (status <= 0)
        return status;
    // The pointer from AddSensor stays usable down to the end because nothing else is added to
    // this group meanwhile.
    if ((status = readChildText(xml, item, "Name", text)) <= 0)
        return status;
    if ((status = SensorSettings_SetName(sensor, text.data())) <= 0)
        return status;
    // The three flags go through locals because they are reduced to 0 or 1 below; the other
    // numbers are read straight into the record.
    k32u enabled = 0, orientation = 0, clip = 0;
    // The chain stops at the first element that is missing or unreadable and returns that status,
    // so every one of these elements is mandatory.
    if ((status = kXml_Child32u(xml, item, "SerialNumber", &sensor->SerialNumber)) <= 0
        || (status = kXml_Child32u(xml, item, "Enabled", &enabled)) <= 0
        || (status = kXml_Child32u(xml, item, "VertexView", &sensor->VertexView)) <= 0
        || (status = kXml_Child32u(xml, item, "Orientation", &orientation)) <= 0
        || (status = kXml_Child32u(xml, item, "Clip", &clip)) <= 0
        || (status = kXml_Child32s(xml, item, "XMin", &sensor->XMin)) <= 0
        || (status = kXml_Child32s(xml, item, "XMax", &sensor->XMax)) <= 0)
        return status;
    // A document value such as 7 is stored as 1, the same form the setters produce, and is written
    // back as 1.
    sensor->Enabled = enabled ? 1 : 0;
    sensor->Orientation = orientation ? 1 : 0;
    sensor->Clip = clip ? 1 : 0;
    return kOK;
}

// The characters are spelled out, so the result depends neither on the locale nor on the sign of
// kChar.
bool isSpace(kChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(kChar c)
{
    return c >= '0' && c <= '9';
}

// The text as a kMalloc block of exactly its characters.
kStatus textBlock(kString str, kChar** text, kSize* length)
{
    kSize size = kString_Length(str);
    kChar* block = nullptr;
    // An empty text still gets a block of one byte, so the caller has a real pointer to free while
    // the length reported is 0.
    kStatus status = kMalloc(size ? size : 1, &block);
    if (status <= 0 || !block)
        return kERROR_MEMORY;
    // No terminator is copied: readers of the block must go by the length.
    std::memcpy(block, kString_Chars(str), size);
    *text = block;
    *length = size;
    return kOK;
}

// The document's text, as textBlock gives it.
kStatus xmlTextBlock(kXml xml, kChar** text, kSize* length)
{
    // The holder owns the intermediate string, so the early failures need no cleanup. The outputs
    // are written only when every step succeeds.
    ObjectHolder str;
    kStatus status = kString_Construct(str.HandlePtr(), "");
    if (status > 0)
        status = kXml_ToString(xml, str);
    if (status > 0)
        status = textBlock(str, text, length);
    return status;
}

} // namespace

// Either hands over a complete record or leaves null in the output. Passing 0 vertices gives the
// empty start that ReadItems needs, since it appends.
kStatus SensorGroupSettings_New(SensorGroupSettings** settings, kSize vertexCount)
{
    if (!settings)
        return kERROR_PARAMETER;
    *settings = nullptr;
    SensorGroupSettings* s = nullptr;
    if (kMalloc(sizeof(SensorGroupSettings), &s) <= 0 || !s)
        return kERROR_MEMORY;
    // Zeroing comes before any construction so that Destroy can tell by null handles which lists
    // were never made.
    std::memset(s, 0, sizeof(*s));
    // Constructing the list does not give it elements; the Resize that follows creates the
    // vertices.
    kStatus status = kArrayList_ConstructRecords(&s->vertices, sizeof(SensorVertex), vertexCount);
    if (status > 0)
        status = kArrayList_Resize(s->vertices, vertexCount);
    if (status > 0)
        status = kArrayList_ConstructRecords(&s->groups, sizeof(SensorGroup), kMAX_GROUPS);
    // Destroy's own status is dropped here so that the caller sees why the creation failed.
    if (status <= 0) {
        SensorGroupSettings_Destroy(s);
        return status;
    }
    *settings = s;
    return kOK;
}

// Also cleans up after a failed New, so either list may be null. The first failure is returned
// after everything has been attempted.
kStatus SensorGroupSettings_Destroy(SensorGroupSettings* settings)
{
    if (!settings)
        return kOK;
    kStatus status = kOK;
    if (settings->groups) {
        // Each group's name and sensor list are released first, since destroying the outer list
        // would lose their handles.
        for (kSize i = 0; i < kArrayList_Count(settings->groups); ++i) {
            kStatus s = destroyGroupRecord(recordAt<SensorGroup>(settings->groups, i));
            if (s <= 0 && status > 0)
                status = s;
        }
        kStatus s = kObject_Destroy(settings->groups);
        if (s <= 0 && status > 0)
            status = s;
    }
    if (settings->vertices) {
        kStatus s = kObject_Destroy(settings->vertices);
        if (s <= 0 && status > 0)
            status = s;
    }
    // The record is freed even when some object failed to be destroyed, so the pointer is dead
    // whatever status is returned.
    std::memset(settings, 0, sizeof(*settings));
    kFree(settings);
    return status;
}

// Builds the group in a local record and then copies it into the list, handles included. From then
// on the list element owns them and the local must not be destroyed. The limit of kMAX_GROUPS is
// not enforced here; CreateDefault and CheckRules do that.
kStatus SensorGroupSettings_AddGroup(SensorGroupSettings* settings, SensorGroup** group)
{
    if (!settings || !group)
        return kERROR_PARAMETER;
    // Value initialisation nulls both handles, which destroyGroupRecord relies on if the first
    // construction fails.
    SensorGroup record {};
    kStatus status = kString_Construct(&record.Name, "");
    if (status > 0)
        status = kArrayList_ConstructRecords(&record.sensors, sizeof(SensorSettings), kMAX_SENSORS_PER_GROUP);
    if (status > 0)
        status = kArrayList_Add(settings->groups, &record);
    if (status <= 0) {
        // The list has not taken the record on this path, so its objects are still owned here.
        destroyGroupRecord(&record);
        return status;
    }
    *group = recordAt<SensorGroup>(settings->groups, kArrayList_Count(settings->groups) - 1);
    return kOK;
}

// Hands ownership over as AddGroup does. The number of sensors is not limited here, but CheckRules
// refuses a group with more than kMAX_SENSORS_PER_GROUP.
kStatus SensorGroupSettings_AddSensor(SensorGroup* group, SensorSettings** sensor)
{
    if (!group || !sensor)
        return kERROR_PARAMETER;
    SensorSettings record {};
    // Zero would count as an assigned serial, and two new sensors would then break the rule of
    // unique serials; the marker is exempt from it.
    record.SerialNumber = kSENSOR_UNASSIGNED;
    kStatus status = kString_Construct(&record.Name, "");
    if (status > 0)
        status = kArrayList_Add(group->sensors, &record);
    if (status <= 0) {
        destroySensorRecord(&record);
        return status;
    }
    *sensor = recordAt<SensorSettings>(group->sensors, kArrayList_Count(group->sensors) - 1);
    return kOK;
}

k32u SensorGroupSettings_Exposure(const SensorGroupSettings* settings)
{
    return settings->Exposure;
}
kStatus SensorGroupSettings_SetExposure(SensorGroupSettings* settings, k32u exposure)
{
    settings->Exposure = exposure;
    return kOK;
}
k32u SensorGroupSettings_VideoSensor(const SensorGroupSettings* settings)
{
    return settings->VideoSensor;
}
// The serial is not matched against the sensors of the groups, here or in CheckRules.
kStatus SensorGroupSettings_SetVideoSensor(SensorGroupSettings* settings, k32u serial)
{
    settings->VideoSensor = serial;
    return kOK;
}
k32u SensorGroupSettings_OutputBatchCount(const SensorGroupSettings* settings)
{
    return settings->OutputBatchCount;
}
// Any count is stored, but CheckRules accepts only 1, so a document saved with another value fails
// when it is read back.
kStatus SensorGroupSettings_SetOutputBatchCount(SensorGroupSettings* settings, k32u count)
{
    settings->OutputBatchCount = count;
    return kOK;
}
kSize SensorGroupSettings_VertexCount(const SensorGroupSettings* settings)
{
    return kArrayList_Count(settings->vertices);
}
// Gives the stored record itself, not a copy, and it is writable even through const settings;
// CreateDefault fills the corners this way.
SensorVertex* SensorGroupSettings_VertexAt(const SensorGroupSettings* settings, kSize index)
{
    return recordAt<SensorVertex>(settings->vertices, index);
}
kSize SensorGroupSettings_GroupCount(const SensorGroupSettings* settings)
{
    return kArrayList_Count(settings->groups);
}
SensorGroup* SensorGroupSettings_GroupAt(const SensorGroupSettings* settings, kSize index)
{
    return recordAt<SensorGroup>(settings->groups, index);
}
// Counts sensors whether or not they are enabled or assigned. At the limits this is 2 groups of
// 25, so 50.
kSize SensorGroupSettings_SensorTotal(const SensorGroupSettings* settings)
{
    kSize total = 0;
    for (kSize g = 0; g < SensorGroupSettings_GroupCount(settings); ++g)
        total += SensorGroup_SensorCount(SensorGroupSettings_GroupAt(settings, g));
    return total;
}

// The characters belong to the group's string, so a caller that renames the group should not go on
// using the old pointer.
const kChar* SensorGroup_Name(const SensorGroup* group)
{
    return kString_Chars(group->Name);
}
// Null is stored as an empty name, which has no group number and therefore fails CheckRules.
kStatus SensorGroup_SetName(SensorGroup* group, const kChar* name)
{
    return kString_Import(group->Name, name ? name : "", kFALSE);
}
kSize SensorGroup_SensorCount(const SensorGroup* group)
{
    return kArrayList_Count(group->sensors);
}
SensorSettings* SensorGroup_SensorAt(const SensorGroup* group, kSize index)
{
    return recordAt<SensorSettings>(group->sensors, index);
}

const kChar* SensorSettings_Name(const SensorSettings* sensor)
{
    return kString_Chars(sensor->Name);
}
// Null becomes an empty name. Uniqueness within the group is not tested here, as the sensor does
// not know its group.
kStatus SensorSettings_SetName(SensorSettings* sensor, const kChar* name)
{
    return kString_Import(sensor->Name, name ? name : "", kFALSE);
}
k32u SensorSettings_SerialNumber(const SensorSettings* sensor)
{
    return sensor->SerialNumber;
}
// Duplicates are not looked for here; CheckRules compares the serial with those of all groups.
kStatus SensorSettings_SetSerialNumber(SensorSettings* sensor, k32u serial)
{
    sensor->SerialNumber = serial;
    return kOK;
}
k32u SensorSettings_Enabled(const SensorSettings* sensor)
{
    return sensor->Enabled;
}
kStatus SensorSettings_SetEnabled(SensorSettings* sensor, k32u enabled)
{
    sensor->Enabled = enabled ? 1 : 0;
    return kOK;
}
k32u SensorSettings_VertexView(const SensorSettings* sensor)
{
    return sensor->VertexView;
}
// The index cannot be checked here because the sensor has no link to the target's vertices.
// CheckRules requires it to be below the vertex count.
kStatus SensorSettings_SetVertexView(SensorSettings* sensor, k32u vertex)
{
    sensor->VertexView = vertex;
    return kOK;
}
k32u SensorSettings_Orientation(const SensorSettings* sensor)
{
    return sensor->Orientation;
}
kStatus SensorSettings_SetOrientation(SensorSettings* sensor, k32u orientation)
{
    sensor->Orientation = orientation ? 1 : 0;
    return kOK;
}
k32u SensorSettings_Clip(const SensorSettings* sensor)
{
    return sensor->Clip;
}
kStatus SensorSettings_SetClip(SensorSettings* sensor, k32u clip)
{
    sensor->Clip = clip ? 1 : 0;
    return kOK;
}
k32s SensorSettings_XMin(const SensorSettings* sensor)
{
    return sensor->XMin;
}
// Stored as given; no order between XMin and XMax is enforced, here or in CheckRules.
kStatus SensorSettings_SetXMin(SensorSettings* sensor, k32s xMin)
{
    sensor->XMin = xMin;
    return kOK;
}
k32s SensorSettings_XMax(const SensorSettings* sensor)
{
    return sensor->XMax;
}
kStatus SensorSettings_SetXMax(SensorSettings* sensor, k32s xMax)
{
    sensor->XMax = xMax;
    return kOK;
}

// The scan "%s %u": a word after optional white space, white space, then an unsigned number.
k64s GroupNumberOfText(const kChar* name)
{
    if (!name)
        return -1;
    const kChar* p = name;
    while (isSpace(*p))
        ++p;
    const kChar* word = p;
    while (*p && !isSpace(*p))
        ++p;
    kSize wordLength = static_cast<kSize>(p - word);
    // A name that is empty or only white space has a word of length 0 and ends here.
    if (wordLength == 0 || wordLength > kGROUP_WORD_MAX)
        return -1;
    while (isSpace(*p))
        ++p;
    // One plus sign is accepted, so "Group +2" gives 2. A minus sign is not a digit and gives -1.
    if (*p == '+')
        ++p;
    if (!isDigit(*p))
        return -1;
    k64u number = 0;
    for (; isDigit(*p); ++p) {
        number = number * 10 + static_cast<k64u>(*p - '0');
        // Testing after each digit keeps the product small: at most 4294967295 * 10 + 9, which
        // fits in 64 bits. For "Group 4294967296" the last digit exceeds the limit and the result
        // is -1.
        if (number > 0xFFFFFFFFull)
            return -1;
    }
    return static_cast<k64s>(number);
}

// A null group gives -1, the same answer as a name without a number.
k64s GroupNumber(const SensorGroup* group)
{
    return group ? GroupNumberOfText(SensorGroup_Name(group)) : -1;
}

// Appends to `root` and stops at the first failure, leaving the elements written so far; ToXml
// then drops the whole document. Element names and paths must match those in ReadItems and
// readSensor, which require each of them.
kStatus SensorGroupSettings_WriteItems(const SensorGroupSettings* settings, kXml xml, kXmlItem root)
{
    kStatus status;
    if ((status = kXml_SetChild32u(xml, root, "Exposure", settings->Exposure)) <= 0
        || (status = kXml_SetChild32u(xml, root, "VideoMode\\Sensor", settings->VideoSensor)) <= 0
        || (status = kXml_SetChild32u(xml, root, "FreeMode\\OutputBatchCount", settings->OutputBatchCount))
            <= 0)
        return status;

    kXmlItem target = nullptr;
    if ((status = kXml_AddItem(xml, root, "CalibrationTarget", &target)) <= 0)
        return status;
    // Vertices are written in list order without an index, since a sensor's VertexView refers to
    // them by position.
    for (kSize i = 0; i < SensorGroupSettings_VertexCount(settings); ++i) {
        const SensorVertex* vertex = SensorGroupSettings_VertexAt(settings, i);
        kXmlItem item = nullptr;
        if ((status = kXml_AddItem(xml, target, "Vertex", &item)) <= 0
            || (status = kXml_SetChild32s(xml, item, "X", vertex->X)) <= 0
            || (status = kXml_SetChild32s(xml, item, "Z", vertex->Z)) <= 0)
            return status;
    }

    kXmlItem members = nullptr;
    if ((status = kXml_AddItem(xml, root, "Members", &members)) <= 0)
        return status;
    // The group's position in the document is its index after reading, so this order must be kept.
    for (kSize g = 0; g < SensorGroupSettings_GroupCount(settings); ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        kXmlItem groupItem = nullptr, sensorsItem = nullptr;
        if ((status = kXml_AddItem(xml, members, "Group", &groupItem)) <= 0
            || (status = kXml_SetChildText(xml, groupItem, "Name", SensorGroup_Name(group))) <= 0
            || (status = kXml_AddItem(xml, groupItem, "Members", &sensorsItem)) <= 0)
            return status;
        for (kSize i = 0; i < SensorGroup_SensorCount(group); ++i) {
            const SensorSettings* sensor = SensorGroup_SensorAt(group, i);
            kXmlItem item = nullptr;
            if ((status = kXml_AddItem(xml, sensorsItem, "Sensor", &item)) <= 0
                || (status = kXml_SetChildText(xml, item, "Name", SensorSettings_Name(sensor))) <= 0
                || (status = kXml_SetChild32u(xml, item, "SerialNumber", sensor->SerialNumber)) <= 0
                || (status = kXml_SetChild32u(xml, item, "Enabled", sensor->Enabled)) <= 0
                || (status = kXml_SetChild32u(xml, item, "VertexView", sensor->VertexView)) <= 0
                || (status = kXml_SetChild32u(xml, item, "Orientation", sensor->Orientation)) <= 0
                || (status = kXml_SetChild32u(xml, item, "Clip", sensor->Clip)) <= 0
                || (status = kXml_SetChild32s(xml, item, "XMin", sensor->XMin)) <= 0
                || (status = kXml_SetChild32s(xml, item, "XMax", sensor->XMax)) <= 0)
                return status;
        }
    }
    return kOK;
}

kStatus SensorGroupSettings_ToXml(const SensorGroupSettings* settings, kXml* xml)
{
    if (!settings || !xml)
        return kERROR_PARAMETER;
    *xml = kNULL;
    // The document stays with the holder until Release, so a failure leaves the caller's handle
    // null and nothing to destroy.
    ObjectHolder doc;
    kXmlItem root = nullptr;
    kStatus status = kXml_Construct(doc.HandlePtr());
    if (status > 0)
        status = kXml_AddItem(doc, nullptr, "SensorGroup", &root);
    if (status > 0)
        status = SensorGroupSettings_WriteItems(settings, doc, root);
    if (status <= 0)
        return status;
    *xml = doc.Release();
    return kOK;
}

kStatus SensorGroupSettings_ToText(const SensorGroupSettings* settings, kChar** text, kSize* length)
{
    if (!settings || !text || !length)
        return kERROR_PARAMETER;
    ObjectHolder xml;
    const kStatus status = SensorGroupSettings_ToXml(settings, xml.HandlePtr());
    // On failure neither `text` nor `length` is written, so the caller may use them only after a
    // positive status.
    return status > 0 ? xmlTextBlock(xml, text, length) : status;
}

// Expects settings without vertices or groups: older ones would remain in front and shift the
// positions that VertexView counts on. On failure the part already read stays in `settings` for
// the caller to destroy. No limits are tested here.
kStatus SensorGroupSettings_ReadItems(SensorGroupSettings* settings, kXml xml, kXmlItem root)
{
    kStatus status;
    if ((status = kXml_Child32u(xml, root, "Exposure", &settings->Exposure)) <= 0
        || (status = kXml_Child32u(xml, root, "VideoMode\\Sensor", &settings->VideoSensor)) <= 0
        || (status = kXml_Child32u(xml, root, "FreeMode\\OutputBatchCount", &settings->OutputBatchCount))
            <= 0)
        return status;

    // Children of the target and of both member lists are taken by position, whatever their names.
    kXmlItem target = kXml_Child(xml, root, "CalibrationTarget");
    // The lookup returns only an item and no status, so a missing container is reported as plain
    // kERROR.
    if (!target)
        return kERROR;
    // The first child becomes vertex 0, the next vertex 1, and so on. An empty target is accepted
    // here, but then no VertexView can pass CheckRules.
    for (kXmlItem item = kXml_FirstChild(xml, target); item; item = kXml_NextSibling(xml, item)) {
        SensorVertex vertex {};
        if ((status = kXml_Child32s(xml, item, "X", &vertex.X)) <= 0
            || (status = kXml_Child32s(xml, item, "Z", &vertex.Z)) <= 0
            || (status = kArrayList_Add(settings->vertices, &vertex)) <= 0)
            return status;
    }

    kXmlItem members = kXml_Child(xml, root, "Members");
    if (!members)
        return kERROR;
    // One buffer serves all group and sensor names.
    std::vector<kChar> text;
    for (kXmlItem groupItem = kXml_FirstChild(xml, members); groupItem;
         groupItem = kXml_NextSibling(xml, groupItem)) {
        // The group pointer survives the inner loop, which grows only the group's own sensor list.
        // The next AddGroup may invalidate it, so it is fetched anew for each group.
        SensorGroup* group = nullptr;
        if ((status = SensorGroupSettings_AddGroup(settings, &group)) <= 0
            || (status = readChildText(xml, groupItem, "Name", text)) <= 0
            || (status = SensorGroup_SetName(group, text.data())) <= 0)
            return status;
        kXmlItem sensors = kXml_Child(xml, groupItem, "Members");
        if (!sensors)
            return kERROR;
        for (kXmlItem item = kXml_FirstChild(xml, sensors); item; item = kXml_NextSibling(xml, item)) {
            if ((status = readSensor(group, xml, item, text)) <= 0)
                return status;
        }
    }
    return kOK;
}

// Reads only and changes nothing. Every broken rule gives the same kERROR, so the caller cannot
// learn which one failed. With at most 2 groups of 25 sensors, the nested comparisons stay around
// 50 times 50.
kStatus SensorGroupSettings_CheckRules(const SensorGroupSettings* settings)
{
    if (!settings)
        return kERROR_PARAMETER;
    if (settings->OutputBatchCount != 1)
        return kERROR;
    const kSize groupCount = SensorGroupSettings_GroupCount(settings);
    if (groupCount < 1 || groupCount > kMAX_GROUPS)
        return kERROR;
    // This pass finishes before any comparison, so the numbers compared below are real ones and
    // two groups can never match on -1.
    for (kSize g = 0; g < groupCount; ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        if (GroupNumber(group) == -1 || SensorGroup_SensorCount(group) > kMAX_SENSORS_PER_GROUP)
            return kERROR;
    }
    for (kSize g = 0; g < groupCount; ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        const k64s number = GroupNumber(group);
        for (kSize i = 0; i < SensorGroup_SensorCount(group); ++i) {
            const SensorSettings* sensor = SensorGroup_SensorAt(group, i);
            // Names are compared exactly, with case, and only inside the group: "Sensor 0" may
            // occur once in each group.
            for (kSize j = 0; j < SensorGroup_SensorCount(group); ++j) {
                if (j != i
                    && std::strcmp(
                           SensorSettings_Name(SensorGroup_SensorAt(group, j)), SensorSettings_Name(sensor))
                        == 0)
                    return kERROR;
            }
            // Tested per sensor, so two groups with one number pass while neither has sensors.
            for (kSize h = 0; h < groupCount; ++h) {
                // The words do not matter: "Left 1" and "Right 1" share number 1 and are refused
                // as soon as one of them has a sensor.
                if (h != g && GroupNumber(SensorGroupSettings_GroupAt(settings, h)) == number)
                    return kERROR;
            }
            // Any number of sensors may be unassigned, so the marker is left out of the duplicate
            // search. Serial 0 is not.
            if (sensor->SerialNumber == kSENSOR_UNASSIGNED)
                continue;
            for (kSize h = 0; h < groupCount; ++h) {
                const SensorGroup* other = SensorGroupSettings_GroupAt(settings, h);
                for (kSize j = 0; j < SensorGroup_SensorCount(other); ++j) {
                    // Only the sensor itself is skipped. Sensor 3 of group 0 is still compared
                    // with sensor 3 of group 1, because the group indexes differ.
                    if ((h != g || j != i)
                        && SensorGroup_SensorAt(other, j)->SerialNumber == sensor->SerialNumber)
                        return kERROR;
                }
            }
        }
    }
    const kSize vertexCount = SensorGroupSettings_VertexCount(settings);
    for (kSize g = 0; g < groupCount; ++g) {
        const SensorGroup* group = SensorGroupSettings_GroupAt(settings, g);
        for (kSize i = 0; i < SensorGroup_SensorCount(group); ++i) {
            // With 4 vertices the views 0 to 3 pass and 4 fails. The value is unsigned, so no
            // lower bound is needed.
            if (SensorGroup_SensorAt(group, i)->VertexView >= vertexCount)
                return kERROR;
        }
    }
    return kOK;
}

// The settings are not rolled back when a rule fails, so after a failure they should be discarded,
// as FromText does.
kStatus SensorGroupSettings_Validate(SensorGroupSettings* settings, kXml xml, kXmlItem root)
{
    kStatus status = SensorGroupSettings_ReadItems(settings, xml, root);
    if (status <= 0)
        return status;
    return SensorGroupSettings_CheckRules(settings);
}

// Null text is accepted only with length 0, which is parsed as an empty string. The output stays
// null unless the document was read and passed every rule.
kStatus SensorGroupSettings_FromText(SensorGroupSettings** settings, const kChar* text, kSize length)
{
    if (!settings || (!text && length))
        return kERROR_PARAMETER;
    *settings = nullptr;
    // Tested before the allocation, which also keeps `length + 1` from wrapping around.
    if (length >= kXML_MAX_SIZE)
        return kERROR_PARAMETER;

    // The block from the server carries no terminator.
    kChar* copy = nullptr;
    if (kMalloc(length + 1, &copy) <= 0 || !copy)
        return kERROR_MEMORY;
    // Zeroing one byte more than the text supplies the terminator the parser needs to find the
    // end.
    std::memset(copy, 0, length + 1);
    if (length)
        std::memcpy(copy, text, length);
    ObjectHolder xml;
    kStatus status = kXml_FromText(xml.HandlePtr(), copy);
    // Freed before the status is looked at, so success and failure share one release.
    kFree(copy);
    if (status <= 0)
        return status;
    // The root is taken whatever its name.
    kXmlItem root = kXml_Root(xml);
    if (!root)
        return kERROR_PARAMETER;

    SensorGroupSettings* result = nullptr;
    // Starts with 0 vertices so that those of the document get the indexes its sensors refer to.
    if ((status = SensorGroupSettings_New(&result, 0)) <= 0)
        return status;
    if ((status = SensorGroupSettings_Validate(result, xml, root)) <= 0) {
        SensorGroupSettings_Destroy(result);
        return status;
    }
    *settings = result;
    return kOK;
}

// Builds everything in a private record and publishes it only when complete. The sensor limit is
// tested at once, the group limit while adding.
kStatus SensorGroupSettings_CreateDefault(
    SensorGroupSettings** settings, kSize groupCount, kSize sensorsPerGroup)
{
    if (!settings)
        return kERROR_PARAMETER;
    *settings = nullptr;
    if (sensorsPerGroup > kMAX_SENSORS_PER_GROUP)
        return kERROR;
    SensorGroupSettings* result = nullptr;
    kStatus status = SensorGroupSettings_New(&result, 4);
    if (status <= 0)
        return status;
    result->Exposure = 0;
    result->OutputBatchCount = 1;
    result->VideoSensor = kSENSOR_UNASSIGNED;
    // The order of the corners matters because VertexView is an index into them. New sensors have
    // view 0 and so start at (0, 0).
    const SensorVertex corners[4] = { { 0, 0 }, { 0, 300 }, { 300, 300 }, { 300, 0 } };
    for (kSize i = 0; i < 4; ++i)
        *SensorGroupSettings_VertexAt(result, i) = corners[i];

    for (kSize b = 0; b < groupCount && status > 0; ++b) {
        // Asking for 3 groups adds two, fails on the third pass and destroys the result, so no
        // shortened topology is returned.
        if (SensorGroupSettings_GroupCount(result) >= kMAX_GROUPS) {
            status = kERROR;
            break;
        }
        SensorGroup* group = nullptr;
        status = SensorGroupSettings_AddGroup(result, &group);
        // The names become "Group 0" and "Group 1", whose distinct numbers CheckRules needs. The
        // cast matches %u, as kSize may be wider than unsigned.
        if (status > 0)
            status = kString_Setf(group->Name, "Group %u", static_cast<unsigned>(b));
        // Numbering restarts in each group, which is allowed because sensor names need to be
        // unique only within their group.
        for (kSize i = 0; i < sensorsPerGroup && status > 0; ++i) {
            SensorSettings* sensor = nullptr;
            status = SensorGroupSettings_AddSensor(group, &sensor);
            if (status > 0)
                status = kString_Setf(sensor->Name, "Sensor %u", static_cast<unsigned>(i));
        }
    }
    if (status <= 0) {
        SensorGroupSettings_Destroy(result);
        return status;
    }
    *settings = result;
    return kOK;
}

kStatus SystemCalibration_Create(SystemCalibration** calibration)
{
    if (!calibration)
        return kERROR_PARAMETER;
    *calibration = nullptr;
    SystemCalibration* c = nullptr;
    if (kMalloc(sizeof(SystemCalibration), &c) <= 0 || !c)
        return kERROR_MEMORY;
    // As in SensorGroupSettings_New, null handles let Destroy clean up a calibration that was only
    // partly built.
    std::memset(c, 0, sizeof(*c));
    kStatus status = kString_Construct(&c->name, "");
    if (status > 0)
        status = kArrayList_ConstructRecords(&c->sensors, sizeof(SystemCalibrationSensor), 0);
    if (status <= 0) {
        SystemCalibration_Destroy(c);
        return status;
    }
    *calibration = c;
    return kOK;
}

// Releases from the inside out: each sensor's lines, then the sensor list, then the name. It
// carries on after a failure and returns the first one.
kStatus SystemCalibration_Destroy(SystemCalibration* calibration)
{
    if (!calibration)
        return kOK;
    kStatus status = kOK;
    if (calibration->sensors) {
        for (kSize i = 0; i < kArrayList_Count(calibration->sensors); ++i) {
            auto* sensor = recordAt<SystemCalibrationSensor>(calibration->sensors, i);
            if (sensor->lines) {
                kStatus s = kObject_Destroy(sensor->lines);
                if (s <= 0 && status > 0)
                    status = s;
            }
        }
        kStatus s = kObject_Destroy(calibration->sensors);
        if (s <= 0 && status > 0)
            status = s;
    }
    if (calibration->name) {
        kStatus s = kObject_Destroy(calibration->name);
        if (s <= 0 && status > 0)
            status = s;
    }
    std::memset(calibration, 0, sizeof(*calibration));
    kFree(calibration);
    return status;
}

// The device id is taken as given, so adding the same id twice makes two sensors.
kStatus SystemCalibration_AddSensor(
    SystemCalibration* calibration, k32u deviceId, SystemCalibrationSensor** sensor)
{
    if (!calibration || !sensor)
        return kERROR_PARAMETER;
    // The local record owns the line list until the Add succeeds; afterwards the copy in the
    // calibration does.
    SystemCalibrationSensor record { deviceId, kNULL };
    kStatus status = kArrayList_ConstructRecords(&record.lines, sizeof(SystemCalibrationLine), 0);
    if (status > 0)
        status = kArrayList_Add(calibration->sensors, &record);
    if (status <= 0) {
        // The handle is still null if the construction itself failed. The status of this cleanup
        // is dropped in favour of the original one.
        if (record.lines)
            kObject_Destroy(record.lines);
        return status;
    }
    *sensor
        = recordAt<SystemCalibrationSensor>(calibration->sensors, kArrayList_Count(calibration->sensors) - 1);
    return kOK;
}

// Lines keep the order in which they are added. The sensor must come from AddSensor and be used
// before another one is added, since its pointer may move then.
kStatus SystemCalibration_AddLine(SystemCalibrationSensor* sensor, k64f x, k64f z, k64f t)
{
    if (!sensor)
        return kERROR_PARAMETER;
    const SystemCalibrationLine line { x, z, t };
    return kArrayList_Add(sensor->lines, &line);
}

// Writes one "Sensor" element per record, with its lines below it, and gives the document away
// only when all are in. The calibration's name is not written.
kStatus SystemCalibration_ToXml(const SystemCalibration* calibration, kXml* xml)
{
    if (!calibration || !xml)
        return kERROR_PARAMETER;
    *xml = kNULL;
    ObjectHolder doc;
    kXmlItem root = nullptr;
    kStatus status = kXml_Construct(doc.HandlePtr());
    if (status > 0)
        status = kXml_AddItem(doc, nullptr, "SystemCalibration", &root);
    // Testing the status in the condition skips the loop when the root could not be made and ends
    // it after a failure in the inner loop.
    for (kSize i = 0; status > 0 && i < kArrayList_Count(calibration->sensors); ++i) {
        const auto* sensor = recordAt<SystemCalibrationSensor>(calibration->sensors, i);
        kXmlItem sensorItem = nullptr;
        if ((status = kXml_AddItem(doc, root, "Sensor", &sensorItem)) <= 0
            || (status = kXml_SetAttr32u(doc, sensorItem, "deviceId", sensor->deviceId)) <= 0)
            break;
        for (kSize l = 0; status > 0 && l < kArrayList_Count(sensor->lines); ++l) {
            const auto* line = recordAt<SystemCalibrationLine>(sensor->lines, l);
            kXmlItem lineItem = nullptr;
            // Each step runs only if the one before succeeded, so `status` keeps the first failure
            // and both loop conditions see it.
            if ((status = kXml_AddItem(doc, sensorItem, "Line", &lineItem)) > 0
                && (status = kXml_SetChild64f(doc, lineItem, "X", line->X)) > 0
                && (status = kXml_SetChild64f(doc, lineItem, "Z", line->Z)) > 0)
                status = kXml_SetChild64f(doc, lineItem, "T", line->T);
        }
    }
    if (status <= 0)
        return status;
    *xml = doc.Release();
    return kOK;
}

kStatus SystemCalibration_ToText(const SystemCalibration* calibration, kChar** text, kSize* length)
{
    if (!calibration || !text || !length)
        return kERROR_PARAMETER;
    ObjectHolder xml;
    const kStatus status = SystemCalibration_ToXml(calibration, xml.HandlePtr());
    // The same contract as SensorGroupSettings_ToText: the outputs are set only on success, and
    // the block is then the caller's to free.
    return status > 0 ? xmlTextBlock(xml, text, length) : status;
}
