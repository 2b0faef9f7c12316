/* A short text description of a data object: its type, sizes and first values. */
#ifndef VEXAL_DATASUMMARY_H
#define VEXAL_DATASUMMARY_H

#include <QStringList>
#include <corra/corra.h>
#include <vexal/VexalExport.h>

namespace vexal {

/* At most this many items are described. */
constexpr kSize kSUMMARY_MAX_ITEMS = 16;

/** Lines describing `data`; empty for null. Reads only what the object's sizes allow. */
VEXAL_API QStringList SummariseData(kObject data);

} // namespace vexal

#endif
