// The tables of the status views "Events", "Health" and "Master Health", built from the
// results the event and health channels keep. Pure: no window, no link.
#ifndef TAVIN_CLIENT_STATUSVIEWS_H
#define TAVIN_CLIENT_STATUSVIEWS_H

#include <corra/types.h>
#include <string>
#include <utility>
#include <vector>

namespace StatusViews {

constexpr const char* kEventsView = "Events";
constexpr const char* kHealthView = "Health";
constexpr const char* kMasterHealthView = "Master Health";
// The visualizer group of the status views.
constexpr int kStatusGroup = 1;

using Rows = std::vector<std::pair<std::string, std::string>>;

// The rows of the "Events" table for an event result: "Connection Status" = "Connected",
// then one row per event of id 3003 ("Encoder Value"), 3004 ("Encoder Index") or 3005
// ("Digital Inputs", bits 3 to 0 as '1'/'0'), wherever it stands among the array's rows; rows
// of other ids are skipped. The event channel bounds how many rows an event holds. False
// (rows untouched) unless the result holds exactly one item, a kArray2 of 64-bit signed
// items with at least three columns.
bool ReadEventRows(kObject event, Rows* rows);
// The rows of the table shown while no event channel runs.
Rows NotConnectedRows();

// A two-column property-table object labelled `view`; the caller owns it. Throws
// corra_exception.
kObject MakePropertyTable(const char* view, const Rows& rows);
// The health table of a health result (its first item), labelled `view`; null when the
// result has no usable first item. With a null result: the empty table.
kObject MakeHealthTable(const char* view, kObject result);

} // namespace StatusViews

#endif
