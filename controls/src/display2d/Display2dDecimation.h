// Fewer vertices where the pixels stay the same: a line strip whose x rises keeps, per pixel column,
// its first, lowest, highest and last point; a point series keeps one point per lit pixel.
#ifndef VEXAL_DISPLAY2D_DECIMATION_H
#define VEXAL_DISPLAY2D_DECIMATION_H

#include "display2d/Display2dTypes.h"

#include <vector>

namespace vexal {

/* Runs shorter than this many points per viewport column are drawn whole. */
constexpr double kDecimationMinPointsPerColumn = 4.0;

/* Appends the kept vertices of a strip (x never falling) over `points` to `out`. Columns are those
 * of a viewport `viewportWidth` pixels wide showing `world`; points outside keep only the first
 * and last of their side, which draw nothing visible between them. */
VEXAL_API void DecimateStrip(const kPoint32f* points, kSize count, const kRect32f& world, k32s viewportWidth,
    std::vector<kPoint32f>& out);
/* Appends one point per lit pixel (the first that lands there); points off the viewport are dropped. */
VEXAL_API void DecimatePoints(const kPoint32f* points, kSize count, const kRect32f& world, k32s viewportWidth,
    k32s viewportHeight, std::vector<kPoint32f>& out);

} // namespace vexal

#endif
