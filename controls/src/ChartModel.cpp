/*
 * Keeps the state of a chart (series, two axes, labels and overlays) and does its arithmetic:
 * ranges, ticks, clipping and CSV text. Each axis has a base range and a visible one. SetRange()
 * and FitZoom() set the base, a percentage derives the visible range from it, and ZoomTo() and
 * PanBy() change the visible range alone, so ResetZoom() can return to the base. Changes to the
 * series' points pass through AutoFit(). Ranges are stored only if ValidRange() accepts them;
 * otherwise the axis keeps what it had or falls back to its base.
 */
#include "ChartModel.h"

#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vexal {

namespace {

// Upper limit for line, point and overlay sizes; 0 is allowed, so -3 becomes 0 and 250 becomes
// 100.
constexpr int kMaxPenSize = 100;
constexpr double kMaxPercent = 1e6;

int clampPenSize(int size)
{
    return std::clamp(size, 0, kMaxPenSize);
}

/* Sets a field of a series or label that exists; nothing for a missing one. */
template <typename State, typename Field, typename Value>
void setField(State* state, Field State::*field, Value&& value)
{
    if (state)
        state->*field = std::forward<Value>(value);
}

} // namespace

// ---- series ----------------------------------------------------------------------------------

ChartSeriesState* ChartModel::SeriesAt(int series)
{
    // The pointer leads into series_, so it must not be kept across a call that adds or deletes a
    // series.
    return series >= 0 && series < GetCurveCount() ? &series_[static_cast<std::size_t>(series)] : nullptr;
}

const ChartSeriesState* ChartModel::SeriesAt(int series) const
{
    // The cast only shares the lookup; the caller gets a const pointer again.
    return const_cast<ChartModel*>(this)->SeriesAt(series);
}

void ChartModel::SetData(int series, std::vector<kPoint64f> points, bool resetStyle, bool redraw)
{
    if (series < 0 || series > GetCurveCount())
        return;
    if (series == GetCurveCount()) {
        // After this the index is valid, and the points are stored below in the same way for new
        // and existing series.
        series_.emplace_back();
    } else if (resetStyle) {
        ChartSeriesState fresh;
        // A style reset brings back the default look but keeps the series' name.
        fresh.label = std::move(series_[static_cast<std::size_t>(series)].label);
        series_[static_cast<std::size_t>(series)] = std::move(fresh);
    }
    series_[static_cast<std::size_t>(series)].points = std::move(points);
    // Fitting comes before the redraw, so that the repaint already uses the new range.
    AutoFit();
    if (redraw)
        Redraw();
}

void ChartModel::DeleteCurve(int series)
{
    if (!SeriesAt(series))
        return;
    // Later series move down by one: after deleting series 1, the former series 2 answers to index
    // 1. Callers that hold indices must adjust them.
    series_.erase(series_.begin() + series);
    AutoFit();
}

void ChartModel::SetSeriesLabel(int series, const std::string& label)
{
    setField(SeriesAt(series), &ChartSeriesState::label, label);
}

std::string ChartModel::GetSeriesLabel(int series) const
{
    const ChartSeriesState* s = SeriesAt(series);
    return s ? s->label : std::string();
}

void ChartModel::SetSeriesColor(int series, QColor color)
{
    setField(SeriesAt(series), &ChartSeriesState::color, color);
}

QColor ChartModel::GetSeriesColor(int series) const
{
    const ChartSeriesState* s = SeriesAt(series);
    // An invalid QColor tells the caller that the series does not exist.
    return s ? s->color : QColor();
}

void ChartModel::SetSeriesFillColor(int series, QColor color)
{
    setField(SeriesAt(series), &ChartSeriesState::fillColor, color);
}

void ChartModel::SetSeriesLineSize(int series, int size)
{
    setField(SeriesAt(series), &ChartSeriesState::lineSize, clampPenSize(size));
}

void ChartModel::SetSeriesPointSize(int series, int size)
{
    setField(SeriesAt(series), &ChartSeriesState::pointSize, clampPenSize(size));
}

void ChartModel::SetSeriesType(int series, ChartSeriesType type)
{
    setField(SeriesAt(series), &ChartSeriesState::type, type);
}

std::vector<kPoint64f> ChartModel::GetSeriesPoints(int series) const
{
    const ChartSeriesState* s = SeriesAt(series);
    // The points are copied, so the caller's vector does not follow later changes.
    return s ? s->points : std::vector<kPoint64f>();
}

// ---- axes and zoom ---------------------------------------------------------------------------

void ChartModel::ApplyPercent(ChartAxisState& axis)
{
    // Halves first, so ranges near the ends of the doubles do not overflow.
    const double centre = axis.baseMin / 2 + axis.baseMax / 2;
    // For a base of 0 to 100, 200 % gives a half width of 50 * 0.5 = 25 and shows 25 to 75; 50 %
    // shows -50 to 150.
    const double half = (axis.baseMax / 2 - axis.baseMin / 2) * (100.0 / axis.percent);
    if (chart::ValidRange(centre - half, centre + half)) {
        axis.min = centre - half;
        axis.max = centre + half;
    } else {
        // Reached when the zoomed range cannot be represented, for instance when it is so narrow
        // that both ends round to the same number. The percentage is kept and applies again to the
        // next base range.
        axis.min = axis.baseMin;
        axis.max = axis.baseMax;
    }
}

// Sets the base range and applies the current percentage to it, so a 200 % zoom stays in force and
// half of the new range is shown.
void ChartModel::SetRange(ChartAxis which, double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    if (min > max)
        std::swap(min, max);
    if (min == max) {
        // An empty range is widened about its value: 3 to 3 becomes 2.5 to 3.5.
        min -= 0.5;
        max += 0.5;
    }
    // Still needed after the widening: at 1e17 adding 0.5 changes nothing, and two finite ends may
    // be too far apart for their difference.
    if (!chart::ValidRange(min, max))
        return;
    ChartAxisState& axis = MutableAxis(which);
    axis.baseMin = min;
    axis.baseMax = max;
    ApplyPercent(axis);
}

void ChartModel::SetPercentZoom(ChartAxis which, double percent)
{
    if (!std::isfinite(percent) || percent <= 0)
        return;
    ChartAxisState& axis = MutableAxis(which);
    // At least 1 %, so at most 100 times the base range is shown. The result is centred on the
    // base and replaces a view reached by ZoomTo() or PanBy().
    axis.percent = std::clamp(percent, 1.0, kMaxPercent);
    ApplyPercent(axis);
}

// Leaves both outputs untouched when it returns false, that is, when there is no point with two
// finite coordinates.
bool ChartModel::DataExtent(ChartAxis axis, double* min, double* max) const
{
    bool any = false;
    for (const ChartSeriesState& s : series_)
        for (const kPoint64f& p : s.points) {
            // One bad coordinate excludes the point from both axes: a point with a NaN y does not
            // stretch the x range either.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            const double v = axis == ChartAxis::X ? p.x : p.y;
            *min = any ? std::min(*min, v) : v;
            *max = any ? std::max(*max, v) : v;
            any = true;
        }
    return any;
}

// Makes the data's extent the base and the visible range and returns the percentage to 100, so a
// zoom in effect is lost. Without usable data the axis stays as it is.
void ChartModel::FitZoom(ChartAxis which)
{
    ChartAxisState& axis = MutableAxis(which);
    double min = 0, max = 0;
    if (!DataExtent(which, &min, &max))
        return;
    if (axis.forceZero) {
        // Data from 3 to 8 gives 0 to 8, and data from -5 to -2 gives -5 to 0.
        min = std::min(min, 0.0);
        max = std::max(max, 0.0);
    }
    if (min == max) {
        min -= 0.5;
        max += 0.5;
    }
    if (!chart::ValidRange(min, max))
        return;
    axis.baseMin = axis.min = min;
    axis.baseMax = axis.max = max;
    axis.percent = 100;
}

// An axis with automatic fit is fitted again at each SetData() and DeleteCurve(), which ends any
// zoom or pan the user had made on it.
void ChartModel::AutoFit()
{
    for (ChartAxis axis : { ChartAxis::X, ChartAxis::Y })
        if (MutableAxis(axis).autoFit)
            FitZoom(axis);
}

void ChartModel::SetAutoFit(ChartAxis axis, bool on)
{
    MutableAxis(axis).autoFit = on;
    // Switching off leaves the current range in place.
    if (on)
        FitZoom(axis);
}

void ChartModel::SetAutoForceZero(ChartAxis axis, bool on)
{
    MutableAxis(axis).forceZero = on;
    // Without automatic fit the flag has no effect until the next FitZoom().
    if (MutableAxis(axis).autoFit)
        FitZoom(axis);
}

void ChartModel::ResetZoom()
{
    for (ChartAxisState& axis : axes_) {
        axis.percent = 100;
        axis.min = axis.baseMin;
        axis.max = axis.baseMax;
    }
}

// Changes the visible range of both axes or of neither. The base ranges and percentages stay, so
// ResetZoom() undoes it.
bool ChartModel::ZoomTo(double xMin, double xMax, double yMin, double yMax)
{
    if (xMin > xMax)
        std::swap(xMin, xMax);
    if (yMin > yMax)
        std::swap(yMin, yMax);
    // Both axes are checked before either is written; otherwise a bad y range would leave x
    // already zoomed.
    if (!chart::ValidRange(xMin, xMax) || !chart::ValidRange(yMin, yMax))
        return false;
    MutableAxis(ChartAxis::X).min = xMin;
    MutableAxis(ChartAxis::X).max = xMax;
    MutableAxis(ChartAxis::Y).min = yMin;
    MutableAxis(ChartAxis::Y).max = yMax;
    return true;
}

bool ChartModel::PanBy(double dx, double dy)
{
    const ChartAxisState& x = Axis(ChartAxis::X);
    const ChartAxisState& y = Axis(ChartAxis::Y);
    // Moves both ends of each axis by the same amount. A pan so far that the ends overflow or
    // round together is refused as a whole and returns false.
    return ZoomTo(x.min + dx, x.max + dx, y.min + dy, y.max + dy);
}

void ChartModel::SetDisplayFmt(ChartAxis axis, const std::string& format)
{
    // Checked on the way in, because FormatValue() hands the stored text to snprintf as its
    // format.
    MutableAxis(axis).format = chart::SafeDisplayFormat(format);
}

void ChartModel::SetAxisMarker(ChartAxis which, int index, double value, QColor color, int style)
{
    std::vector<ChartMarkerState>& markers = MutableAxis(which).markers;
    // An index equal to the count appends a marker; a larger one is refused, so the list has no
    // gaps.
    if (index < 0 || index > static_cast<int>(markers.size()))
        return;
    if (index == static_cast<int>(markers.size()))
        markers.emplace_back();
    markers[static_cast<std::size_t>(index)] = { value, color, style };
}

// ---- labels and overlays ---------------------------------------------------------------------

ChartObjectId ChartModel::InsertOverlay(kPoint64f centre, QColor color, int size)
{
    // Labels and overlays draw from the same counter, so a handle is unique across both maps.
    const ChartObjectId id = nextObject_++;
    overlays_[id] = { centre, color, clampPenSize(size) };
    return id;
}

void ChartModel::EditOverlay(ChartObjectId overlay, kPoint64f centre, QColor color, int size)
{
    auto it = overlays_.find(overlay);
    if (it != overlays_.end())
        it->second = { centre, color, clampPenSize(size) };
}

ChartObjectId ChartModel::InsertLabel(const std::string& text)
{
    const ChartObjectId id = nextObject_++;
    // The subscript creates the label with its default state, and only the text is set here.
    labels_[id].text = text;
    return id;
}

void ChartModel::RemoveObject(ChartObjectId object)
{
    // The handle can be in at most one of the two maps, and erasing a missing key does nothing.
    labels_.erase(object);
    overlays_.erase(object);
}

ChartLabelState* ChartModel::LabelAt(ChartObjectId label)
{
    auto it = labels_.find(label);
    return it == labels_.end() ? nullptr : &it->second;
}

void ChartModel::SetLabelLocation(ChartObjectId label, double x, double y)
{
    if (ChartLabelState* l = LabelAt(label)) {
        l->x = x;
        l->y = y;
    }
}

void ChartModel::SetLabelTransparent(ChartObjectId label, bool transparent)
{
    setField(LabelAt(label), &ChartLabelState::transparent, transparent);
}

void ChartModel::SetLabelBorder(ChartObjectId label, bool border)
{
    setField(LabelAt(label), &ChartLabelState::border, border);
}

void ChartModel::SetLabelTextColor(ChartObjectId label, QColor color)
{
    setField(LabelAt(label), &ChartLabelState::textColor, color);
}

void ChartModel::SetLabelColor(ChartObjectId label, QColor color)
{
    setField(LabelAt(label), &ChartLabelState::color, color);
}

void ChartModel::SetLabelAxis(ChartObjectId label, int axis)
{
    setField(LabelAt(label), &ChartLabelState::axis, axis);
}

void ChartModel::SetLabelVisible(ChartObjectId label, bool visible)
{
    setField(LabelAt(label), &ChartLabelState::visible, visible);
}

void ChartModel::SetLabelHAlignment(ChartObjectId label, int alignment)
{
    ChartLabelState* l = LabelAt(label);
    // A value outside 0 to 2 is ignored and the old alignment stays, unlike the font size, which
    // is clamped.
    if (l && alignment >= 0 && alignment <= 2)
        l->hAlignment = alignment;
}

void ChartModel::SetLabelVAlignment(ChartObjectId label, int alignment)
{
    ChartLabelState* l = LabelAt(label);
    if (l && alignment >= 0 && alignment <= 2)
        l->vAlignment = alignment;
}

void ChartModel::SetLabelFontSize(ChartObjectId label, int size)
{
    if (ChartLabelState* l = LabelAt(label))
        l->fontSize = std::clamp(size, 1, MAX_FONT_SIZE);
}

// ---- CSV -------------------------------------------------------------------------------------

bool ChartModel::SaveDataCSV(const std::string& path, std::string* error)
{
    // QSaveFile writes a temporary file beside the target and renames it only when every byte
    // is written, so a failure leaves no file (and an existing one untouched).
    QSaveFile file(QString::fromStdString(path));
    const std::string text = chart::CsvText(series_);
    // The order matters: writing needs the open file, and commit() runs only after every byte was
    // accepted. A short write counts as a failure.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit()) {
        // The message is fetched before cancelWriting(), which can replace it with its own.
        if (error)
            *error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

namespace chart {

bool ValidRange(double min, double max)
{
    // The difference is checked too, since finite ends can be too far apart: 1e308 - -1e308 is
    // infinite. NaN fails the finite tests.
    return std::isfinite(min) && std::isfinite(max) && min < max && std::isfinite(max - min);
}

// Chooses 2, 5 or 10 times a power of ten, whichever fits most often into the extent without
// exceeding ten times; 0 if there is no usable step. For an extent of 30 the candidates are 20, 5
// and 10, which fit 1, 6 and 3 times, so the step is 5.
double TickStep(double extent)
{
    if (!std::isfinite(extent) || extent <= 0)
        return 0;
    double best = 0;
    double bestCount = -1;
    for (double c : { 2.0, 5.0, 10.0 }) {
        // The smallest power for which at most ten steps cover the extent: 30 / (10 * 2) = 1.5 has
        // a logarithm of about 0.18, rounded up to 1, so the step is 2 * 10 = 20.
        const double k = std::ceil(std::log10(extent / (10 * c)));
        const double step = c * std::pow(10.0, k);
        // For extreme extents the power can overflow or shrink to zero; that candidate is passed
        // over.
        if (!std::isfinite(step) || step <= 0)
            continue;
        const double count = std::floor(extent / step);
        if (count > bestCount) {
            best = step;
            bestCount = count;
        }
    }
    return best;
}

std::vector<double> Ticks(double min, double max, double step, std::size_t cap)
{
    std::vector<double> ticks;
    if (!ValidRange(min, max) || !std::isfinite(step) || step <= 0)
        return ticks;
    // The tick index is an integer: adding a step to a large value may not change it at all.
    const double first = std::ceil(min / step);
    // For 3 to 21 with step 5 the indices run from 1 to 4, giving ticks at 5, 10, 15 and 20.
    const double last = std::floor(max / step);
    // Just below the largest 64-bit integer, about 9.22e18, so the casts below stay in range.
    constexpr double kIndexLimit = 9.0e18;
    if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(first) > kIndexLimit
        || std::fabs(last) > kIndexLimit || last < first)
        return ticks;
    const long long k0 = static_cast<long long>(first);
    const long long k1 = static_cast<long long>(last);
    // The cap bounds the loop when the step is tiny compared with the range.
    for (long long k = k0; k <= k1 && ticks.size() < cap; ++k)
        ticks.push_back(static_cast<double>(k) * step);
    return ticks;
}

// Returns the format if it holds a single floating-point conversion, else "%g". "%.2f mm" passes;
// "%d", "%s", "%f %f" and plain text do not, since snprintf is given exactly one double.
std::string SafeDisplayFormat(const std::string& format)
{
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // A doubled percent sign is literal text and does not count as a conversion.
        if (++i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                ++i;
        }
        // A star for the width or a length modifier ends up here as well: a star would make
        // snprintf read an argument that is not passed.
        if (i >= format.size() || !std::strchr("fFeEgGaA", format[i]))
            return "%g";
        ++conversions;
    }
    return conversions == 1 ? format : "%g";
}

std::string FormatValue(const std::string& format, double value)
{
    // Longer results are cut to 127 characters, such as "%f" with 1e300, which has over 300
    // digits.
    char text[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format has passed SafeDisplayFormat: one floating conversion, nothing else.
    std::snprintf(text, sizeof text, format.c_str(), value);
#pragma GCC diagnostic pop
    return text;
}

QRectF LabelBox(QPointF anchor, QSizeF size, int hAlignment, int vAlignment)
{
    // With the anchor at (100, 50), a size of 40 x 10 and both alignments 0, the box starts at
    // (60, 40) and ends at the anchor. Values other than 0 and 2 centre it.
    const double x = hAlignment == 0 ? anchor.x() - size.width()
        : hAlignment == 2            ? anchor.x()
                                     : anchor.x() - size.width() / 2;
    const double y = vAlignment == 0 ? anchor.y() - size.height()
        : vAlignment == 2            ? anchor.y()
                                     : anchor.y() - size.height() / 2;
    return QRectF(QPointF(x, y), size);
}

namespace {

// Half the difference of two finite values, which is finite where the difference may overflow
// (1e308 - -1e308). A ratio of two such halves is the ratio of the differences.
double halfDifference(double a, double b)
{
    return a / 2 - b / 2;
}

// The other coordinate where the line through `a` and `b` meets `edge` on one axis, worked out
// from the end nearer to the edge: what is added to that end's coordinate is then the smallest, and
// so is what rounding loses of the sum. (Between two ends both far away the crossing is as precise as
// those ends' coordinates are.) The slope overflows for a steep line, and the fraction of the way
// fades below the smallest normal number for a far end: the one of the two that is at most 1 is used.
double crossingAt(kPoint64f a, kPoint64f b, bool onX, double edge)
{
    // One helper reads the coordinate on the edge's axis, the other the coordinate being looked
    // for, so the same arithmetic serves vertical and horizontal edges.
    const auto along = [onX](kPoint64f p) { return onX ? p.x : p.y; };
    const auto across = [onX](kPoint64f p) { return onX ? p.y : p.x; };
    if (std::abs(halfDifference(edge, along(b))) < std::abs(halfDifference(edge, along(a))))
        std::swap(a, b);
    const double reach = halfDifference(edge, along(a));
    const double stepAlong = halfDifference(along(b), along(a));
    const double stepAcross = halfDifference(across(b), across(a));
    // From (0, 0) to (10, 20) with the edge x = 5, reach is 2.5 and the half steps are 5 and 10.
    // The second form applies: 2.5 / 5 * 10 = 5, doubled below to y = 10.
    const double offset = std::abs(stepAlong) >= std::abs(stepAcross) ? reach * (stepAcross / stepAlong)
                                                                      : reach / stepAlong * stepAcross;
    return 2 * (across(a) / 2 + offset);
}

} // namespace

// Returns the part of the segment inside the box and which ends were moved, or nothing if it
// misses the box. From (-5, 5) to (15, 5) in a box of 0 to 10, enter becomes 0.25 and leave 0.75,
// so the part runs from (0, 5) to (10, 5) with both ends moved.
std::optional<ClippedSegment> ClipSegment(kPoint64f from, kPoint64f to, const DataBox& box)
{
    // Liang-Barsky: the segment is from + t (to - from), t in [0, 1]; each edge bounds t from one
    // side. Steps and reaches are halved so that none overflows.
    const double dx = halfDifference(to.x, from.x), dy = halfDifference(to.y, from.y);
    struct Edge {
        double step, reach; // the segment stays inside while step * t <= reach
        bool onX;
        double value;
    };
    const Edge edges[] = {
        { -dx, halfDifference(from.x, box.xMin), true, box.xMin },
        { dx, halfDifference(box.xMax, from.x), true, box.xMax },
        { -dy, halfDifference(from.y, box.yMin), false, box.yMin },
        { dy, halfDifference(box.yMax, from.y), false, box.yMax },
    };
    double enter = 0, leave = 1;
    const Edge* enterEdge = nullptr;
    const Edge* leaveEdge = nullptr;
    for (const Edge& e : edges) {
        // A segment whose ends coincide takes this path for all four edges and is kept only if the
        // point lies in the box.
        if (e.step == 0) {
            if (e.reach < 0)
                return std::nullopt; // parallel to the edge and outside it
            continue;
        }
        const double t = e.reach / e.step;
        // Strict comparisons against the starting values 0 and 1 leave an end inside the box or on
        // its edge unmoved, with its edge pointer null.
        if (e.step < 0 && t > enter) {
            enter = t;
            enterEdge = &e;
        } else if (e.step > 0 && t < leave) {
            leave = t;
            leaveEdge = &e;
        }
    }
    // The segment would leave through one edge before entering through another, so it passes the
    // box by.
    if (enter > leave)
        return std::nullopt;
    // A moved end takes its edge's value exactly; the other coordinate is kept within the box
    // against rounding.
    const auto onEdge = [&](const Edge& e) -> kPoint64f {
        const double other = crossingAt(from, to, e.onX, e.value);
        if (e.onX)
            return { e.value, std::clamp(other, box.yMin, box.yMax) };
        return { std::clamp(other, box.xMin, box.xMax), e.value };
    };
    // Both crossings are computed from the original ends, so moving the first does not add its
    // rounding to the second.
    ClippedSegment part { from, to };
    if (enterEdge) {
        part.from = onEdge(*enterEdge);
        part.fromMoved = true;
    }
    if (leaveEdge) {
        part.to = onEdge(*leaveEdge);
        part.toMoved = true;
    }
    return part;
}

// Each span is a start and a length, and touching counts: 0 with length 5 meets 5 with length 3.
// The last condition catches a second span lying wholly within the first, where neither end of the
// first falls inside the second.
bool SpansOverlap(double a, double b, double c, double d)
{
    return (c <= a && a <= c + d) || (c <= a + b && a + b <= c + d) || (c > a && c + d < a + b);
}

std::string CsvField(const std::string& text)
{
    // Text without a comma, quote or line break goes out unchanged; otherwise it is wrapped in
    // quotes and each quote inside is doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvText(const std::vector<ChartSeriesState>& series)
{
    std::string text = "series,x,y\r\n";
    // Large enough: a double with 17 digits takes at most 24 characters, so a row's tail needs no
    // more than 52 and the terminator.
    char numbers[64];
    for (const ChartSeriesState& s : series) {
        // Quoted once per series and repeated on each of its rows. A series without points leaves
        // no trace in the file.
        const std::string name = CsvField(s.label);
        for (const kPoint64f& p : s.points) {
            // 17 significant digits read back to the same double.
            std::snprintf(numbers, sizeof numbers, ",%.17g,%.17g\r\n", p.x, p.y);
            text += name;
            text += numbers;
        }
    }
    return text;
}

} // namespace chart

} // namespace vexal
