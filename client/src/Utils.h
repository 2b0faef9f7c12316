// Small functions several parts of the client share: the property-table data object
// of the status views, the local-address lookup in a subnet, the greyed icon, group
// and device lookups in "Settings.xml", and the health vocabulary.
#ifndef TAVIN_CLIENT_UTILS_H
#define TAVIN_CLIENT_UTILS_H

#include "ResultLimits.h"

#include <QIcon>
#include <atomic>
#include <corra/types.h>
#include <corra/xml.h>
#include <string>
#include <vector>

namespace Utils {

// The data object of a two-column property table: a kArrayList of two lists (item type
// 27) labelled with the table's name, holding the name column and the value column
// as kArrayLists of kString, each headed by its title ("name", "value"). The object
// belongs to whoever takes it from Data().
class CPropertyTableData {
public:
    // Throws corra_exception on failure (nothing is left allocated then).
    explicit CPropertyTableData(const char* name);

    void AddName(const char* text);
    void AddValue(const char* text);
    kArrayList Data() const { return data_; }

private:
    void Add(kArrayList column, const char* text, const char* where);

    kArrayList data_ = kNULL;
    kArrayList names_ = kNULL;
    kArrayList values_ = kNULL;
};

// The first of `addresses` inside network/mask (host byte order), or with network 0
// the first nonzero one; kERROR_NOT_FOUND when none is.
kStatus FindAddressInSubnet(const std::vector<k32u>& addresses, k32u network, k32u mask, k32u* address);
// The computer's IPv4 addresses (interfaces that are up), in the system's order;
// kERROR_OS when they cannot be listed.
kStatus LocalAddresses(std::vector<k32u>* addresses);
// FindAddressInSubnet over LocalAddresses; network 0 skips loopback addresses.
kStatus LocalAddressInSubnet(k32u network, k32u mask, k32u* address);

// A grey copy of `icon` for disabled images; null when the icon has no image.
QIcon GreyIcon(const QIcon& icon);

// The element of the group `path` ("System/Line 1/Left"; "/" or "\" separate the
// parts, the first part names the root and is skipped), searched through the
// "Members" of each level for a "Group" or "SensorGroup" whose "Name" equals the part.
// kERROR_NOT_FOUND when a part is missing.
kStatus FindGroupItem(kXml document, const char* path, kXmlItem* item);
// The first "Sensor" or "Station" named `name` among the members of group `groupPath`.
kStatus FindDeviceItem(kXml document, const char* groupPath, const char* name, kXmlItem* item);
// The same with the group path as its list of names (the first names the root), each name
// read whole (up to 511 bytes) and compared whole, so a name holding "/" or "\" is found.
kStatus FindGroupItem(kXml document, const std::vector<std::string>& names, kXmlItem* item);
// The one member element named `element` ("Sensor" or "Station") called `name` in that
// group: kERROR_NOT_FOUND when there is none, kERROR_PARAMETER when there are several.
kStatus FindDeviceItem(kXml document, const std::vector<std::string>& names, const char* element,
    const char* name, kXmlItem* item);

// The indicator's name ("Private" for unknown ids), cut to `capacity`; always kOK.
kStatus HealthIndicatorName(k64s id, kChar* buffer, kSize capacity);
// The indicator value as text; a text that does not fit becomes "????" cut to fit.
// kOK, or the failure of the version formatting.
kStatus HealthValueText(k64s id, k64s value, kChar* buffer, kSize capacity);
// A kArray2 of 64-character texts (item type 173): a title row "Name", "ID",
// "Instance", "Value" and one row per health row {id, instance, value} of `health` (a
// kArray2 of 64-bit signed items with at least three columns, or null). More rows than
// kMaxHealthRows, all a result the health channel takes can hold, are refused
// (kERROR_PARAMETER).
constexpr kSize kMaxHealthRows = limits::RowsWithin(limits::kMaxHealthResultSize);
kStatus BuildHealthTable(kArray2 health, kArray2* table);

// After a failed read on a connect-back channel: when the serializer is out of step with the
// socket, logs it under `channel`, drops the peer (the server connects again at the next
// Start) and readies the serializer for the next peer. True when the peer was dropped. A
// result refused for the size it announced was read past, and the channel goes on with the
// results after it; it is logged with that size, and only while `refusalLogged` (when given)
// is not yet set, so a server that sends one every period leaves one line.
bool DropIfOutOfStep(
    kSerializer serializer, kTcp socket, const char* channel, std::atomic<bool>* refusalLogged = nullptr);

} // namespace Utils

#endif
