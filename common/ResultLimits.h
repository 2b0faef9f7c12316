// How large a result on the event and health channels may be, shared by the client that reads
// them (it refuses a larger one from its header) and the simulator that sends them (it must
// never send one the client refuses). The sizes are the serialised form's: a kResult with one
// attribute and one unlabelled item, a kArray2 of 64-bit rows, the result itself unlabelled.
#ifndef TAVIN_COMMON_RESULTLIMITS_H
#define TAVIN_COMMON_RESULTLIMITS_H

#include <corra/types.h>

namespace limits {

// The most devices a server may list; the client refuses a longer list.
constexpr k64u kMaxDevices = 4096;

// Whole serialised size of a result of `rows` rows of `columns` 64-bit values: the result's
// header (16), label length (4), id (8), attribute count and attribute (4 + 8), item count (4),
// then the array's header (16), label length (4), item type and size (8), two lengths (16) and
// its values.
constexpr k64u ResultSize(k64u rows, k64u columns)
{
    return 16 + 4 + 8 + 4 + 8 + 4 + 16 + 4 + 8 + 16 + rows * columns * 8;
}

// A health table has rows of the node's own indicators and two per node of the system,
// "Node Comm Status" and "Node Comm Errors", each with the node id as its instance.
constexpr k64u kHealthOwnRows = 19;
constexpr k64u kHealthRowsPerNode = 2;
constexpr k64u HealthRows(k64u nodes)
{
    return kHealthOwnRows + kHealthRowsPerNode * nodes;
}
// The largest health result: the table of a system of kMaxDevices nodes.
constexpr k64u kMaxHealthResultSize = ResultSize(HealthRows(kMaxDevices), 3);

// A server sends one row per event it knows (three); the client reads no more than this.
constexpr k64u kMaxEventRows = 64;
constexpr k64u kMaxEventResultSize = ResultSize(kMaxEventRows, 3);

} // namespace limits

#endif
