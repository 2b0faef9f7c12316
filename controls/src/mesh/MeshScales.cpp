/*
 * Chooses round steps and turns ranges into evenly spaced values. FindLargestScale gives the step
 * to both FitAxis and LegendValues, and they check for its 0 before dividing by it. Both then move
 * the range's ends to multiples of the step with RoundAwayFromZero.
 */
#include "MeshScales.h"

#include <algorithm>
#include <cmath>

namespace vexal {

// The power r is found first, then its multiples are tried from the largest down. 30 gives r = 10
// and returns 25; the strict comparisons make 100 return 50.
float FindLargestScale(float v)
{
    // The negated comparison also catches NaN.
    if (!(v > 0.0f) || !std::isfinite(v))
        return 0.0f;
    float r = 1.0f;
    if (v > 10.0f) {
        r = 10.0f;
        while (r * 10.0f < v)
            r *= 10.0f;
    } else if (v < 1.0f) {
        while (r > v)
            r /= 10.0f;
    }
    if (v > 5.0f * r)
        return 5.0f * r;
    if (v > 2.5f * r)
        return 2.5f * r;
    return r;
}

double RoundAwayFromZero(double q)
{
    return q < 0.0 ? std::floor(q) : std::ceil(q);
}

AxisRange FitAxis(float min, float max)
{
    // From -10 to 20 the margin is 6, so the range is -16 to 26 and a ninth of it, 4.67, gives
    // step 2.5. The ends become -17.5 and 27.5.
    const float margin = (max - min) / 5.0f;
    const float low = min - margin, high = max + margin;
    AxisRange range;
    range.step = FindLargestScale((high - low) / 9.0f);
    if (range.step == 0.0f) {
        // No span: a range that draws no tick.
        range.start = range.end = low;
        return range;
    }
    range.start = static_cast<float>(range.step * RoundAwayFromZero(low / range.step));
    range.end = static_cast<float>(range.step * RoundAwayFromZero(high / range.step));
    return range;
}

std::vector<float> TickOffsets(float span, float step)
{
    std::vector<float> offsets;
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(span) || span < 0.0f)
        return offsets;
    const double count = std::floor(double(span) / step);
    // The limit is applied while the count is still a double, because a huge count would not fit
    // an int.
    const int last = static_cast<int>(std::min(count, double(kMaxGridTicks - 1)));
    for (int k = 0; k <= last; ++k)
        offsets.push_back(static_cast<float>(k * double(step)));
    return offsets;
}

std::vector<LegendValue> LegendValues(float lo, float hi)
{
    std::vector<LegendValue> values;
    const float step = FindLargestScale((hi - lo) / 6.0f);
    if (step == 0.0f)
        return values;
    const double a = step * RoundAwayFromZero(lo / step), b = step * RoundAwayFromZero(hi / step);
    if (!(b >= a))
        return values;
    const double count = std::floor((b - a) / step);
    const int last = static_cast<int>(std::min(count, double(kMaxLegendEntries - 1)));
    for (int k = 0; k <= last; ++k) {
        const double v = a + k * double(step);
        // For -10 to 20 in steps of 2.5, the value 5 lies halfway, and 127.5 is cut to index 127.
        // Equal ends would divide zero by zero, which the NaN test turns into index 0.
        double t = (v - a) / (b - a) * 255.0;
        if (std::isnan(t))
            t = 0.0;
        values.push_back({ static_cast<float>(v), static_cast<int>(std::floor(std::clamp(t, 0.0, 255.0))) });
    }
    return values;
}

} // namespace vexal
