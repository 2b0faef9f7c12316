/*
 * The numbers of the mesh view's grid and legend: tick steps of 1, 2.5 and 5 times a power of
 * ten, axis ranges fitted to a model, and the legend's values. Counted with integers, so a
 * range far from zero with a small step still ends, and bounded.
 */
#ifndef VEXAL_MESHSCALES_H
#define VEXAL_MESHSCALES_H

#include <vector>
#include <vexal/VexalExport.h>

namespace vexal {

/** Most ticks per grid axis and most legend entries. */
constexpr int kMaxGridTicks = 1000;
constexpr int kMaxLegendEntries = 256;

/** A tick step for a span of v: 1, 2.5 or 5 times a power of ten, the largest below v (or the
 * power itself); 0 for v not positive or not finite. */
VEXAL_API float FindLargestScale(float v);
/** floor(q) for q < 0, else ceil(q). */
VEXAL_API double RoundAwayFromZero(double q);

struct AxisRange {
    float start = 0.0f;
    float end = 0.0f;
    float step = 0.0f;
};
/** The grid range for model coordinates from `min` to `max`: a fifth added on each side, a step
 * for a ninth of that, both ends rounded outwards to the step. */
VEXAL_API AxisRange FitAxis(float min, float max);

/** Offsets 0, step, 2 step, ... up to `span` (at most kMaxGridTicks); none for a step that is not
 * positive or a span that is not finite. */
VEXAL_API std::vector<float> TickOffsets(float span, float step);

struct LegendValue {
    float value;
    int rampIndex; // 0 .. 255
};
/** The legend's values for heights from lo to hi, lowest first: a step for a sixth of the range,
 * the ends rounded outwards to it, each value with its colour-ramp entry. */
VEXAL_API std::vector<LegendValue> LegendValues(float lo, float hi);

} // namespace vexal

#endif
