// How large a result on the event and health channels may be, shared by the client that reads
// them (it reads past a larger one unallocated) and the simulator that sends them (it must
// never send one the client refuses). Every limit is that of the largest result a server may
// send, not of what our simulator sends: any label, any attributes, every indicator a node may
// report and an instance of each for every node of the largest system. The sizes are the
// serialised form's: a kResult of one item, a kArray2 of rows of three 64-bit values.
#ifndef TAVIN_COMMON_RESULTLIMITS_H
#define TAVIN_COMMON_RESULTLIMITS_H

#include <corra/serializer.h>
#include <corra/types.h>

namespace limits {

// The most devices a server may list; the client refuses a longer list.
constexpr k64u kMaxDevices = 4096;

// Room a result gets beside its rows: a label on the result and one on its array, each as long
// as the serialised form allows, and attributes. The client reads no label and only attribute
// 0 (a health result's node id), but a server may send more.
constexpr k64u kMaxLabelBytes = kSERIALIZER_MAX_LABEL;
constexpr k64u kMaxAttributes = 64;

// Whole serialised size of a result with `attributes` attributes and one kArray2 of `rows` rows
// of `columns` 64-bit values, with labels of the given lengths: the result's header (16), label
// length and label (4 + n), id (8), attribute count and attributes (4 + 8 each), item count (4),
// then the array's header (16), label length and label (4 + n), item type and size (8), two
// lengths (16) and its values.
constexpr k64u ResultSize(
    k64u rows, k64u columns, k64u attributes = 1, k64u resultLabelBytes = 0, k64u arrayLabelBytes = 0)
{
    return 16 + 4 + resultLabelBytes + 8 + 4 + attributes * 8 + 4 + 16 + 4 + arrayLabelBytes + 8 + 16
        + rows * columns * 8;
}
// The largest result of `rows` rows {id, instance, value} a server may send.
constexpr k64u MaxResultSize(k64u rows)
{
    return ResultSize(rows, 3, kMaxAttributes, kMaxLabelBytes, kMaxLabelBytes);
}

// The most rows of three values a result of at most `size` bytes holds (with no label and one
// attribute, it may use their room for rows).
constexpr k64u RowsWithin(k64u size)
{
    return (size - ResultSize(0, 3)) / (3 * 8);
}

// Health indicators the client names: the system's (1000 to 1007), a sensor's (2000 to 2017), a
// server node's (3000 to 3014) and a station's (4000 to 4002).
constexpr k64u kSystemIndicators = 8;
constexpr k64u kNodeIndicators = 18 + 15 + 3;
// A node's table: every node indicator (one node may play several parts, as a server that is
// its own sensor does), and every system indicator once for each node of the largest system,
// with the node's id as its instance: a master reports "Node Comm Status" and "Node Comm
// Errors" so, and any other system indicator may come the same way.
constexpr k64u kMaxHealthRows = kNodeIndicators + kSystemIndicators * kMaxDevices;
constexpr k64u kMaxHealthResultSize = MaxResultSize(kMaxHealthRows);

// Events the client shows: encoder value (3003), encoder index (3004) and digital inputs (3005);
// rows of other ids are skipped wherever they stand. An event may hold a row of each for every
// device of the largest system, and as many rows again of other ids.
constexpr k64u kShownEvents = 3;
constexpr k64u kMaxEventRows = 2 * kShownEvents * kMaxDevices;
constexpr k64u kMaxEventResultSize = MaxResultSize(kMaxEventRows);

} // namespace limits

#endif
