/*
 * Gives the rest of the client small helpers that report through kStatus, where a value above zero
 * means success, and whose lookups hand out a result only then. Settings elements are found by
 * walking from the root through the "Members" child of each level, either by a path text that gets
 * split or by a list of names that may hold separators themselves. Health rows pass through the
 * name and value formatters into a table of fixed-size texts. The one class here keeps two string
 * columns inside a parent list that owns them, and the channel helper readies a serializer again
 * after a failed read.
 */
#include "Utils.h"

#include "CheckStatus.h"
#include "GreyImage.h"
#include "LogMessages.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <corra/containers.h>
#include <corra/net.h>
#include <corra/object.h>
#include <corra/serializer.h>
#include <corra/values.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>

namespace Utils {

// ---- CPropertyTableData ------------------------------------------------------------------

CPropertyTableData::CPropertyTableData(const char* name)
{
    const char* where = "Utils::CPropertyTableData::CPropertyTableData";
    try {
        // data_ owns what is added to it; names_ and values_ merely point at the two lists inside,
        // so disposing of data_ frees the whole table.
        CheckStatus(kArrayList_Construct(&data_, kTYPE_ARRAY_LIST, 2), where, __LINE__);
        CheckStatus(kData_SetLabel(data_, name ? name : ""), where, __LINE__);
        for (kArrayList* column : { &names_, &values_ }) {
            kArrayList list = kNULL;
            CheckStatus(kArrayList_Construct(&list, kTYPE_STRING, 0), where, __LINE__);
            // Until the add succeeds the new list belongs to this function, so a failure disposes
            // of it here. Afterwards data_ owns it and it must not be freed separately.
            kStatus status = kArrayList_Add(data_, &list);
            if (status <= 0)
                kData_Dispose(list);
            CheckStatus(status, where, __LINE__);
            *column = list;
        }
        // The titles take index 0 of both columns, so the first property is at index 1.
        Add(names_, "name", where);
        Add(values_, "value", where);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the partly built table has to go
        // here before the error travels on.
        kData_Dispose(data_);
        throw;
    }
}

// Wraps the text in a new kString and appends that to the column. The string is disposed of here
// only when the column did not take it; CheckStatus then turns the failure into an exception.
void CPropertyTableData::Add(kArrayList column, const char* text, const char* where)
{
    kString string = kNULL;
    CheckStatus(kString_Construct(&string, text), where, __LINE__);
    kStatus status = kArrayList_Add(column, &string);
    if (status <= 0)
        kData_Dispose(string);
    CheckStatus(status, where, __LINE__);
}

// Names and values are appended independently and nothing pairs them up, so a caller has to add
// one value for each name, in the same order, to keep the rows aligned.
void CPropertyTableData::AddName(const char* text)
{
    Add(names_, text, "Utils::CPropertyTableData::AddName");
}

void CPropertyTableData::AddValue(const char* text)
{
    Add(values_, text, "Utils::CPropertyTableData::AddValue");
}

// ---- Local addresses ---------------------------------------------------------------------

kStatus FindAddressInSubnet(const std::vector<k32u>& addresses, k32u network, k32u mask, k32u* address)
{
    for (k32u candidate : addresses) {
        // Both sides are masked, so `network` may itself be a host address: with mask 0xFFFFFF00,
        // network 0xC0A80105 and candidate 0xC0A8010A both give 0xC0A80100 and match. Network 0
        // means "no subnet asked for" and takes the first address that is not 0.
        const bool match = network != 0 ? (candidate & mask) == (network & mask) : candidate != 0;
        if (match) {
            *address = candidate;
            return kOK;
        }
    }
    return kERROR_NOT_FOUND;
}

kStatus LocalAddresses(std::vector<k32u>* addresses)
{
    ifaddrs* list = nullptr;
    // A failure returns before the vector is cleared, so the caller's old list survives it.
    if (::getifaddrs(&list) != 0)
        return kERROR_OS;
    addresses->clear();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read through it. An interface with several IPv4 addresses has one entry for
        // each.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses->push_back(ntohl(ipv4->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return kOK;
}

kStatus LocalAddressInSubnet(k32u network, k32u mask, k32u* address)
{
    std::vector<k32u> addresses;
    kStatus status = LocalAddresses(&addresses);
    if (status <= 0)
        return status;
    if (network == 0) {
        // The computer's own addresses, as its name resolves them; loopback is not one.
        std::erase_if(addresses, [](k32u a) { return (a >> 24) == 127; });
    }
    return FindAddressInSubnet(addresses, network, mask, address);
}

// ---- Greyed icon -------------------------------------------------------------------------

QIcon GreyIcon(const QIcon& icon)
{
    if (icon.isNull())
        return {};
    const QList<QSize> sizes = icon.availableSizes();
    // An icon can hold an image and yet list no fixed sizes, so 16 x 16 is requested then.
    // Otherwise the first listed size is used, and the grey icon has that single size.
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    const QPixmap pixmap = icon.pixmap(size);
    if (pixmap.isNull())
        return {};
    return QIcon(QPixmap::fromImage(GreyImage(pixmap.toImage())));
}

// ---- Settings document lookups -----------------------------------------------------------

namespace {

// A "Name" that cannot be read counts as no match, so elements without one are passed over rather
// than ending the search.
bool NameEquals(kXml document, kXmlItem element, const char* name)
{
    char text[256];
    return kXml_ChildText(document, element, "Name", text, sizeof(text)) > 0 && std::strcmp(text, name) == 0;
}

bool IsOneOf(kXml document, kXmlItem element, const char* a, const char* b)
{
    const char* name = kXml_ItemName(document, element);
    return name && (std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0);
}

// Looks at the direct members of `parent` only and returns the first match in document order;
// later members of the same name are not reached. Null means either no "Members" element or no
// match.
kXmlItem FindMember(kXml document, kXmlItem parent, const char* kindA, const char* kindB, const char* name)
{
    kXmlItem members = kXml_Child(document, parent, "Members");
    if (!members)
        return nullptr;
    for (kXmlItem child = kXml_FirstChild(document, members); child;
         child = kXml_NextSibling(document, child)) {
        if (IsOneOf(document, child, kindA, kindB) && NameEquals(document, child, name))
            return child;
    }
    return nullptr;
}

} // namespace

kStatus FindGroupItem(kXml document, const char* path, kXmlItem* item)
{
    kXmlItem current = kXml_Root(document);
    if (!current)
        return kERROR_NOT_FOUND;
    kString text = kNULL;
    kArrayList parts = kNULL;
    // A null path is treated as an empty one, and a path without a separator names just the root,
    // so both give the root element.
    kStatus status = kString_Construct(&text, path ? path : "");
    if (status > 0)
        status = kString_Split(text, "/\\", &parts);
    if (status > 0) {
        const kSize count = kArrayList_Count(parts);
        // The first part is the root's own name.
        for (kSize i = 1; i < count && current; ++i) {
            const kString part = *static_cast<kString*>(kArrayList_At(parts, i));
            current = FindMember(document, current, "Group", "SensorGroup", kString_Chars(part));
        }
        if (!current)
            status = kERROR_NOT_FOUND;
    }
    // The parts are read inside the loop, so the list may go only now; success and failure both
    // pass through here.
    kData_Dispose(parts);
    kData_Dispose(text);
    if (status > 0)
        *item = current;
    return status;
}

// Sensors and stations are searched together, so when both kinds hold the name, the one that comes
// first in the document is returned.
kStatus FindDeviceItem(kXml document, const char* groupPath, const char* name, kXmlItem* item)
{
    kXmlItem group = nullptr;
    kStatus status = FindGroupItem(document, groupPath, &group);
    if (status <= 0)
        return status;
    kXmlItem device = FindMember(document, group, "Sensor", "Station", name ? name : "");
    if (!device)
        return kERROR_NOT_FOUND;
    *item = device;
    return kOK;
}

namespace {

// The member of `parent` of element name `a` or `b` whose whole "Name" is `name`; with
// `unique`, a second such member makes the search fail with kERROR_PARAMETER.
kStatus FindMemberWhole(kXml document, kXmlItem parent, const char* a, const char* b, const std::string& name,
    bool unique, kXmlItem* found)
{
    kXmlItem members = kXml_Child(document, parent, "Members");
    *found = nullptr;
    if (!members)
        return kERROR_NOT_FOUND;
    char text[512];
    for (kXmlItem child = kXml_FirstChild(document, members); child;
         child = kXml_NextSibling(document, child)) {
        if (!IsOneOf(document, child, a, b))
            continue;
        // A member whose name is unreadable is skipped, also when `name` is empty: an empty search
        // text does not find elements that lack a "Name".
        if (kXml_ChildText(document, child, "Name", text, sizeof(text)) <= 0 || name != text)
            continue;
        // Reached a second time only with `unique`, because the other mode returns at its first
        // match. The scan therefore has to run to the end of the members before a unique result is
        // certain.
        if (*found)
            return kERROR_PARAMETER;
        *found = child;
        if (!unique)
            return kOK;
    }
    return *found ? kOK : kERROR_NOT_FOUND;
}

} // namespace

kStatus FindGroupItem(kXml document, const std::vector<std::string>& names, kXmlItem* item)
{
    kXmlItem current = kXml_Root(document);
    if (!current)
        return kERROR_NOT_FOUND;
    // names[0] stands for the root and is not compared; a list with one name, or with none, gives
    // the root itself.
    for (size_t i = 1; i < names.size(); ++i) {
        kXmlItem next = nullptr;
        // Group names need not be unique here: the first match is followed, and a failed later
        // level does not go back to try a second group of the same name.
        kStatus status = FindMemberWhole(document, current, "Group", "SensorGroup", names[i], false, &next);
        if (status <= 0)
            return status;
        current = next;
    }
    *item = current;
    return kOK;
}

kStatus FindDeviceItem(kXml document, const std::vector<std::string>& names, const char* element,
    const char* name, kXmlItem* item)
{
    kXmlItem group = nullptr;
    kStatus status = FindGroupItem(document, names, &group);
    if (status <= 0)
        return status;
    kXmlItem device = nullptr;
    // Passing the same element name twice limits the search to one kind, so a sensor and a station
    // of equal name do not count as duplicates of each other.
    status = FindMemberWhole(document, group, element, element, name ? name : "", true, &device);
    if (status <= 0)
        return status;
    *item = device;
    return kOK;
}

// ---- Health vocabulary -------------------------------------------------------------------

namespace {

// The 2000 and 3000 ranges share texts but not offsets. The 3000 range has no temperature, so
// memory usage is 2003 and 3002, while its two "Net In" entries push the state to 3011 against
// 2010. A new id has to be placed by its own number, not by analogy with the other range.
const char* IndicatorName(k64s id)
{
    switch (id) {
    case 1000:
        return "System State";
    case 1001:
        return "Node Comm Status";
    case 1002:
        return "Node Comm Errors";
    case 1003:
        return "Encoder Value";
    case 1004:
        return "Encoder Index";
    case 1005:
        return "Encoder Frequency";
    case 1006:
        return "Change Pending";
    case 1007:
        return "Change Count";
    case 2000:
    case 3000:
    case 4000:
        return "App Version";
    case 2001:
    case 3001:
    case 4001:
        return "Sorvane Version";
    case 2002:
    case 4002:
        return "Temperature";
    case 2003:
    case 3002:
        return "Memory Usage";
    case 2004:
    case 3003:
        return "Memory Capacity";
    case 2005:
    case 3004:
        return "Storage Usage";
    case 2006:
    case 3005:
        return "Storage Capacity";
    case 2007:
    case 3006:
        return "CPU Usage";
    case 2008:
    case 3007:
        return "Net Out Usage";
    case 2009:
    case 3008:
        return "Net Out Capacity";
    case 3009:
        return "Net In Usage";
    case 3010:
        return "Net In Capacity";
    case 2010:
    case 3011:
        return "State";
    case 2011:
        return "Camera Errors";
    case 2012:
        return "Camera Drops";
    case 2013:
        return "Sync Source";
    case 2014:
        return "Sync Errors";
    case 2015:
    case 3012:
        return "Message In Drops";
    case 2016:
    case 3013:
        return "Message Out Drops";
    case 2017:
    case 3014:
        return "Uptime";
    default:
        return "Private";
    }
}

std::string Format(const char* format, ...) kPRINTF_FORMAT(1, 2);
std::string Format(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text within the 128 bytes and cuts what is longer, so this suits short
    // number formats only.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

std::string Number(k64s value)
{
    return Format("%" PRId64, value);
}

// The codes count from 1: for four texts, 1 gives the first and 4 the last, while 0, 5 and
// negative values give `other`. The range test comes before the index is formed.
const char* Pick(k64s value, std::initializer_list<const char*> texts, const char* other)
{
    if (value >= 1 && value <= static_cast<k64s>(texts.size()))
        return texts.begin()[value - 1];
    return other;
}

void CopyCut(kChar* buffer, kSize capacity, const char* text)
{
    // A capacity of 0 must leave here, since capacity - 1 would wrap round to a huge size and
    // there would be no room for the terminator.
    if (!buffer || capacity == 0)
        return;
    const size_t length = std::min(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

} // namespace

kStatus HealthIndicatorName(k64s id, kChar* buffer, kSize capacity)
{
    CopyCut(buffer, capacity, IndicatorName(id));
    return kOK;
}

// Builds the text by id first and fits it to the buffer at the end. Ids without a unit or word
// list of their own, such as 1002 or 2014, come out as the bare number through the default branch.
kStatus HealthValueText(k64s id, k64s value, kChar* buffer, kSize capacity)
{
    std::string text;
    switch (id) {
    case 1000:
        text = Pick(value, { "Conflict", "Ready", "Running", "Paused" }, "Unknown");
        break;
    case 1001:
        text = Pick(value, { "Ok", "Error", "Missing", "Needs Upgrade" }, "Unknown");
        break;
    case 1003:
        text = Number(value) + " ticks";
        break;
    case 1004:
        text = Number(value) + " revs";
        break;
    case 1005:
        text = Number(value) + " Hz";
        break;
    case 2000:
    case 2001:
    case 3000:
    case 3001:
    case 4000:
    case 4001: {
        char version[256];
        // Only the low 32 bits carry the version, so the upper half of the 64-bit value is masked
        // off before the cast. A failure here returns with the caller's buffer untouched.
        const kStatus status
            = kVersion_ToString(static_cast<kVersion>(value & 0xFFFFFFFF), version, sizeof(version));
        if (status <= 0)
            return status;
        text = version;
        break;
    }
    case 2002:
    case 4002:
        text = Number(value) + " C";
        break;
    case 2003:
    case 2004:
    case 2005:
    case 2006:
    case 3002:
    case 3003:
    case 3004:
    case 3005:
        text = Number(value) + " bytes";
        break;
    case 2007:
    case 3006:
        text = Number(value) + " %";
        break;
    case 2008:
    case 2009:
    case 3007:
    case 3008:
    case 3009:
    case 3010:
        text = Number(value) + " bytes/s";
        break;
    case 2010:
    case 3011:
        text = Pick(value, { "Error", "Ready", "Running", "Paused" }, "Unknown");
        break;
    case 2011:
    case 2012:
    case 2015:
    case 2016:
    case 3012:
    case 3013:
        text = Number(value) + " frames";
        break;
    case 2013:
        text = Pick(value, { "None", "Master", "Sensor" }, "Unkonwn");
        break;
    case 2017:
    case 3014: {
        // The value is divided down from microseconds to seconds: 93784000000 gives 93784 s, shown
        // as "1d 02:03:04". Days are not wrapped, while hours, minutes and seconds are reduced to
        // their own range.
        const k64s s = value / 1000000;
        text = Format("%" PRId64 "d %.2" PRId64 ":%.2" PRId64 ":%.2" PRId64, s / 86400, (s / 3600) % 24,
            (s / 60) % 60, s % 60);
        break;
    }
    default:
        text = Number(value);
        break;
    }
    // The terminator counts too, so "123456 C" with its 8 characters needs a capacity of 9. It is
    // replaced rather than cut because a number that lost digits would read as another value.
    if (text.size() + 1 > capacity)
        text = "????";
    CopyCut(buffer, capacity, text.c_str());
    return kOK;
}

// Checks the shape of the input first, then fills a new table that stays local until each row has
// succeeded. A null `health` gives a table with the title row alone; three health rows give a 4 x
// 4 table.
kStatus BuildHealthTable(kArray2 health, kArray2* table)
{
    kSize rows = 0;
    if (health) {
        // The array comes from the wire: refuse a shape the rows cannot be read from.
        if (kArray2_ItemType(health) != kTYPE_64S || kArray2_Length(health, 1) < 3)
            return kERROR_TYPE;
        rows = kArray2_Length(health, 0);
        if (rows > kMaxHealthRows)
            return kERROR_PARAMETER;
    }
    kArray2 result = kNULL;
    kStatus status = kArray2_Construct(&result, kTYPE_TEXT64, rows + 1, 4);
    if (status <= 0)
        return status;
    // Gives the place of a text inside the table itself, so the formatters write straight into the
    // cells.
    auto cell = [result](kSize row, kSize column) {
        return static_cast<kText64*>(kArray2_At(result, row, column))->text;
    };
    const char* titles[] = { "Name", "ID", "Instance", "Value" };
    for (kSize column = 0; column < 4; ++column)
        CopyCut(cell(0, column), sizeof(kText64), titles[column]);
    for (kSize row = 0; row < rows && status > 0; ++row) {
        const k64s id = *static_cast<const k64s*>(kArray2_At(health, row, 0));
        const k64s instance = *static_cast<const k64s*>(kArray2_At(health, row, 1));
        const k64s value = *static_cast<const k64s*>(kArray2_At(health, row, 2));
        // Source row n goes to table row n + 1, below the titles.
        status = HealthIndicatorName(id, cell(row + 1, 0), sizeof(kText64));
        if (status > 0) {
            CopyCut(cell(row + 1, 1), sizeof(kText64), Number(id).c_str());
            CopyCut(cell(row + 1, 2), sizeof(kText64), Number(instance).c_str());
            status = HealthValueText(id, value, cell(row + 1, 3), sizeof(kText64));
        }
    }
    if (status <= 0) {
        // The caller gets no partial table: `*table` is not written on this path.
        kObject_Destroy(result);
        return status;
    }
    *table = result;
    return kOK;
}

bool DropIfOutOfStep(
    kSerializer serializer, kTcp socket, const char* channel, std::atomic<bool>* refusalLogged)
{
    // Both answers are read before anything is reset, because the Init below starts the serializer
    // afresh.
    const bool lost = kSerializer_OutOfStep(serializer);
    if (const k64u refused = kSerializer_RefusedSize(serializer)) {
        // exchange tests and sets the flag in one step, so even with several threads one of them
        // logs. A suppressed message does not affect the drop below.
        if (!refusalLogged || !refusalLogged->exchange(true))
            LogAlertMessage(lost ? "%s: a result of %" PRIu64 " bytes refused (at most %" PRIu64
                                   " bytes accepted), connection closed"
                                 : "%s: a result of %" PRIu64 " bytes skipped (at most %" PRIu64
                                   " bytes accepted)",
                channel, refused, kSerializer_MaxObjectSize(serializer));
    } else if (lost) {
        LogAlertMessage("%s: data out of step, connection closed", channel);
    }
    if (!lost)
        return false;
    // The old peer goes first, then the serializer is released and set up again on the same
    // socket, so nothing half read from the old connection is taken for the start of the next one.
    kTcp_DropPeer(socket);
    kSerializer_Release(serializer);
    kSerializer_Init(serializer, socket);
    return true;
}

} // namespace Utils
