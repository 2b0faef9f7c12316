/*
 * Shows plots as series and labels on a chart control held as a child window, and gives hosts
 * operations on its axes, series, markers and overlays. SetData stores the object as a plot,
 * converting arrays and lists first, and posts an event; OnDataArrived then handles it in the
 * widget's event handling and redraws the control from the plot's graphics. One lock guards the
 * plot between the two steps. The right-button menu feeds OnCommand. CreateEx must have succeeded
 * before operations such as SetXAxisScale or SetGridColor, which use the control without testing
 * for it.
 */
#include "ChartMenu.h"
#include "ChartWidget.h"
#include <corra/ObjectHolder.h>
#include "VisualizerRules.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <corra/corra.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <vexal/kChart.h>
#include <vexal/kVisualizerMessages.h>

using vexal::ChartAxis;
using vexal::ChartOperation;
using vexal::ChartSeriesType;

// State shared between the thread that offers data and the window's. `lock` covers the plot and
// the scratch lists; `arrivalPosted` is atomic because it is read and changed outside that lock.
struct kChart::Data {
    std::mutex lock;
    ObjectHolder plot; /* the data shown */
    ObjectHolder lists[3]; /* scratch series made from non-plot data */
    /* A WM_DATA_ARRIVED is on its way: objects offered faster than the window draws share it. */
    std::atomic<bool> arrivalPosted { false };
};

namespace {

constexpr int kControlId = 1000;
constexpr kSize kListCapacity = 1000;
// Valid anchors are a horizontal code 0, 1 or 2 in the low two bits plus a vertical code 0, 4 or
// 8. Values such as 3, 7 or 12 combine to no valid pair and are left out.
constexpr k32s kAnchorCodes[] = { 0, 1, 2, 4, 5, 6, 8, 9, 10 };

// Only red, green and blue are carried over; the QColor is opaque whatever the upper byte of the
// kColor holds.
QColor toQColor(kColor color)
{
    return QColor(kColor_R(color), kColor_G(color), kColor_B(color));
}

kColor fromQColor(const QColor& color)
{
    return kColor_FromRgb(
        static_cast<k8u>(color.red()), static_cast<k8u>(color.green()), static_cast<k8u>(color.blue()));
}

// Any code other than 1 and 2 gives Line, so the numbers here must stay in step with eChartType,
// whose values are passed in.
ChartSeriesType seriesType(int type)
{
    return type == 1 ? ChartSeriesType::Dot
        : type == 2  ? ChartSeriesType::ConnectedDot
                     : ChartSeriesType::Line;
}

// Reads the 32-bit word at a position counted from 1, so word 2 is bytes 4 to 7 of the item. The
// caller must know that the item's kind has that word: nothing is checked here.
k32s word(const void* item, int word1Based)
{
    k32s w;
    std::memcpy(&w, static_cast<const k32s*>(item) + word1Based - 1, sizeof w);
    return w;
}

// The same position rule as `word`, with the bits taken as a float. Copying them avoids reading an
// integer object through a float pointer.
k32f floatWord(const void* item, int word1Based)
{
    k32f f;
    std::memcpy(&f, static_cast<const k32s*>(item) + word1Based - 1, sizeof f);
    return f;
}

/* A pen or marker size from data, rounded; null when it is not a usable number. */
bool roundedSize(k32f size, int* rounded)
{
    // NaN and infinities are turned away and the rest clamped before rounding, because lround has
    // no defined result for a value outside its range. 2.6 gives 3 and 5000 gives 1000; on false
    // `*rounded` is left as it was.
    if (!std::isfinite(size))
        return false;
    *rounded = static_cast<int>(std::lround(std::clamp(size, -1000.0f, 1000.0f)));
    return true;
}

} // namespace

kChart::kChart(QWidget* parent)
    : kChart(parent, KitFactory())
{
}

// An empty factory means that OnCreate makes a plain ChartWidget. The scratch lists are made here,
// but a failure to make one is noticed only in OnCreate, which then refuses to create the chart.
kChart::kChart(QWidget* parent, KitFactory makeKit)
    : QWidget(parent)
    , makeKit_(std::move(makeKit))
    , data_(std::make_unique<Data>())
{
    setObjectName(QString::fromLatin1(vexal::kCLASS_CHART));
    for (ObjectHolder& list : data_->lists)
        kArrayList_Construct(list.HandlePtr(), kTYPE_POINT32F, kListCapacity);
}

kChart::~kChart()
{
    // The control goes first: it is a child window that Qt would otherwise delete after us.
    graph_.reset();
}

bool kChart::CreateEx(unsigned, unsigned style, const kRect32s* rect, QWidget* parent, unsigned id)
{
    // This comes before the geometry and visibility calls: in Qt, changing the parent hides the
    // widget and moves it to the new parent's origin, which would undo them.
    if (parent)
        setParent(parent);
    setWindowTitle(QString());
    setProperty("controlId", id);
    if (rect)
        setGeometry(rect->x, rect->y, rect->width, rect->height);
    if (!OnCreate())
        return false;
    setVisible((style & vexal::kWS_VISIBLE) != 0);
    return true;
}

// Makes the control and gives it its starting look. False when a scratch list is missing or the
// control or its window could not be made; the setters called further down need `graph_`, so they
// follow that test.
bool kChart::OnCreate()
{
    for (const ObjectHolder& list : data_->lists)
        if (!list.IsValid())
            return false;
    try {
        graph_ = makeKit_ ? makeKit_(this) : std::make_unique<vexal::ChartWidget>(this);
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like a factory that returns null: the test below turns
        // both into a false result.
        graph_.reset();
    }
    if (!graph_ || !graph_->Window())
        return false;
    QWidget* window = graph_->Window();
    window->setProperty("controlId", kControlId);
    window->setGeometry(0, 0, width(), height());
    window->show();
    // The notice is held by the control, so it keeps a guarded pointer, which becomes null when
    // the chart is destroyed, and not a bare `this`.
    QPointer<kChart> self(this);
    graph_->SetRightButtonUpNotice([self](QPoint position) {
        if (self)
            self->OnRButtonUp(position);
    });

    graph_->SetInteraction(false);
    // A series with a range makes the axes; it is not kept.
    AddDataSeries("default", 0xFFFFFFFFu);
    graph_->SetRange(ChartAxis::X, 0, 1);
    graph_->SetRange(ChartAxis::Y, 0, 1);
    graph_->DeleteCurve(0);
    SetWindowColor(0xFF000000u);
    SetChartFillColor(0xFF000000u);
    SetAxisColor(0xFFFFFFFFu);
    SetGridColor(kColor_FromRgb(80, 80, 80));
    PercentageZoom(100);
    popupMenu_ = vexal::BuildChartMenu(this);
    return true;
}

void kChart::resizeEvent(QResizeEvent* e)
{
    // The control's window is sized by hand to fill the widget. Resize events can arrive before
    // OnCreate has made the control, hence the test.
    QWidget::resizeEvent(e);
    if (graph_ && graph_->Window())
        graph_->Window()->setGeometry(0, 0, width(), height());
}

int kChart::CanVisualize(void* data)
{
    return vexal::ChartCanVisualize(static_cast<kObject>(data));
}

// ---- data ------------------------------------------------------------------------------------

kStatus kChart::SetData(void* data)
{
    // Stores the object for the window to draw; nothing is drawn here. A plot is kept as it is,
    // while an array or list is turned into points in the scratch lists and then into a new plot.
    // A null object counts as kTYPE_NONE and takes the last branch, leaving the chart empty.
    kObject object = static_cast<kObject>(data);
    {
        std::lock_guard<std::mutex> guard(data_->lock);
        data_->plot.Reset();
        const kType type = object ? kObject_Type(object) : kTYPE_NONE;
        if (type == kTYPE_PLOT) {
            data_->plot.Reset(object);
        } else if (type == kTYPE_ARRAY1 || type == kTYPE_ARRAY_LIST || type == kTYPE_COLLECTION) {
            kArrayList lists[3] = { data_->lists[0], data_->lists[1], data_->lists[2] };
            kPlot plot = nullptr;
            kStatus status = ConvertToPoints(object, lists);
            if (kSUCCESS(status))
                status = PlotPoints(lists, &plot);
            // This returns before the dispose below, so an object that could not be converted is
            // not taken from the caller, and no arrival is posted for it.
            if (!kSUCCESS(status))
                return status;
            data_->plot.Reset(plot);
            kData_Dispose(object);
        } else {
            // Anything else is taken and dropped: refusing it would have the host offer it again
            // at every hand-over. The chart shows nothing until the next object.
            kData_Dispose(object);
        }
    }
    // Only the call that turns the flag from false to true posts an event. If three objects come
    // before the window handles the first event, one event serves them all and the last object is
    // drawn. postEvent may be called from any thread and takes ownership of the event.
    if (!data_->arrivalPosted.exchange(true))
        QCoreApplication::postEvent(this, new vexal::kMessageEvent(vexal::WM_DATA_ARRIVED));
    return kOK;
}

// The copy is made under the lock, so SetData cannot replace the plot halfway through it.
kStatus kChart::CurrentData(void** data)
{
    std::lock_guard<std::mutex> guard(data_->lock);
    return vexal::CloneShown(data_->plot.Get(), data);
}

bool kChart::event(QEvent* e)
{
    // Qt delivers posted events on the thread the widget lives on, so this is where data offered
    // from elsewhere crosses over to the window.
    if (e->type() == vexal::MessageEventType(vexal::WM_DATA_ARRIVED)) {
        OnDataArrived();
        return true;
    }
    return QWidget::event(e);
}

void kChart::OnDataArrived()
{
    // Cleared before the plot is read, so an object offered from now on posts again.
    data_->arrivalPosted = false;
    if (!graph_)
        return;
    {
        // Held for the whole drawing, not just while the handle is read: the graphics and their
        // items belong to the plot, and SetData would otherwise release them while they are in
        // use. A SetData call made meanwhile waits.
        std::lock_guard<std::mutex> guard(data_->lock);
        const kPlot plot = data_->plot.Get();
        if (!plot || kObject_Type(plot) != kTYPE_PLOT) {
            RemoveLabels();
            DeleteSeriesFrom(0);
        } else {
            const kRect32f world = kPlot_World(plot);
            // The far edge is added in double. In float, x = 16777216 with width 1 would round
            // back to 16777216 and leave an empty range; in double it is 16777217.
            graph_->SetRange(ChartAxis::X, world.x, double(world.x) + world.width);
            graph_->SetRange(ChartAxis::Y, world.y, double(world.y) + world.height);
            // The title last taken from a plot is remembered, so arrivals with an unchanged title
            // leave the axis label alone. A text set through SetXAxisText therefore stays until a
            // plot brings a title that differs from the remembered one.
            if (lastXTitle_ != kPlot_XTitle(plot)) {
                lastXTitle_ = kPlot_XTitle(plot);
                graph_->SetAxisLabel(ChartAxis::X, lastXTitle_);
            }
            if (lastYTitle_ != kPlot_YTitle(plot)) {
                lastYTitle_ = kPlot_YTitle(plot);
                graph_->SetAxisLabel(ChartAxis::Y, lastYTitle_);
            }
            // Runs on across all graphics of the plot, so the second graphic's series continue
            // after the first one's. At the end it is the number of series this plot uses.
            int seriesCounter = 0;
            bool anyGraphic = false;
            for (kSize i = 0; kObject element = kPlot_At(plot, i); ++i) {
                if (kObject_Type(element) != kTYPE_GRAPHIC)
                    continue;
                DrawGraphicObject(element, seriesCounter);
                anyGraphic = true;
            }
            // Series beyond those of this plot go once it is drawn whole: deleting them after each
            // graphic would remake (and repaint) the later graphics' series at every arrival.
            DeleteSeriesFrom(seriesCounter);
            // A plot without graphics leaves no labels of the one before either.
            if (!anyGraphic)
                RemoveLabels();
        }
    }
    Invalidate();
}

void kChart::RemoveLabels()
{
    // `graph_` must exist here. The ids are dropped together with the objects, so that no later
    // call removes an id twice.
    for (int label : labels_)
        graph_->RemoveObject(label);
    labels_.clear();
}

void kChart::DeleteSeriesFrom(int first)
{
    // Counting down from the last series keeps the indices still to be visited valid while series
    // disappear. DeleteSeriesFrom(0) removes them all.
    for (int s = graph_->GetCurveCount() - 1; s >= first; --s)
        graph_->DeleteCurve(s);
}

// Works in two passes: the first collects brushes, pens, fonts and markers by id, the second
// draws. An item may therefore name a resource that comes after it in the graphic.
void kChart::DrawGraphicObject(kGraphic graphic, int& seriesCounter)
{
    RemoveLabels();
    // The entries point at records inside the graphic, so those of an earlier graphic must not be
    // looked up any more.
    resources_.clear();
    const kSize count = kGraphic_Count(graphic);
    for (kSize i = 0; i < count; ++i) {
        const void* item = kGraphic_At(graphic, i);
        const k32s kind = kGraphicItem_Kind(item);
        // A range test, which counts on the resource kinds being numbered together from brush to
        // marker. A kind added between them would be collected as a resource too.
        if (kind < kGRAPHIC_BRUSH || kind > kGRAPHIC_MARKER)
            continue;
        const k32s id = word(item, 2);
        // Ids are shared by all kinds and the last record with an id wins. If a pen and then a
        // brush both use id 5, the brush replaces the pen, and looking up pen 5 gives null.
        auto same = std::find_if(
            resources_.begin(), resources_.end(), [id](const auto& entry) { return entry.first == id; });
        if (same != resources_.end())
            same->second = item;
        else
            resources_.emplace_back(id, item);
    }
    for (kSize i = 0; i < count; ++i) {
        const void* item = kGraphic_At(graphic, i);
        switch (kGraphicItem_Kind(item)) {
        case kGRAPHIC_POLYLINES_32S:
        case kGRAPHIC_POLYLINES_32F:
        case kGRAPHIC_POINTS_32S:
        case kGRAPHIC_POINTS_32F:
            DrawDataSeries(graphic, item, seriesCounter);
            break;
        case kGRAPHIC_STRING_32S:
        case kGRAPHIC_STRING_32F:
            DrawTextA(item);
            break;
        default:
            break;
        }
    }
}

namespace {

/* The resource of `kind` with `id`; null when the id is missing or names another kind. */
const void* findResource(const std::vector<std::pair<k32s, const void*>>& resources, k32s kind, k32s id)
{
    for (const auto& [rid, record] : resources)
        if (rid == id)
            return kGraphicItem_Kind(record) == kind ? record : nullptr;
    return nullptr;
}

} // namespace

// Draws one polyline or point set as the series at `seriesCounter`, then advances the counter. An
// item refused by the checks leaves the counter alone, so the next one takes that index and the
// numbering has no gaps.
void kChart::DrawDataSeries(kGraphic graphic, const void* item, int& seriesCounter)
{
    const k32s kind = kGraphicItem_Kind(item);
    const bool pointSet = kind == kGRAPHIC_POINTS_32S || kind == kGRAPHIC_POINTS_32F;
    // A polyline is one line of the fifth word's points; the count must lie within the data.
    const k32s count = word(item, 5);
    const kType pointType = kGraphicItem_PointType(item);
    const void* data = pointSet ? kGraphicPoints_Data(item) : kGraphicShapes_Data(item);
    // The product is formed in 64 bits so that a huge count cannot wrap round and pass. Three
    // points of two floats need 24 bytes; with only 20 bytes of data the item is skipped. One size
    // serves both point types, as each is two 32-bit values.
    if (count < 0 || !data || static_cast<k64u>(count) * sizeof(kPoint32f) > kGraphicItem_DataSize(item))
        return;

    // Pen id 0 stands for no pen. Word 4 is read as a marker id for point sets only.
    const k32s penId = word(item, 2);
    const void* pen = penId != 0 ? findResource(resources_, kGRAPHIC_PEN, penId) : nullptr;
    const void* marker = nullptr;
    if (pointSet && word(item, 4) != 0)
        marker = findResource(resources_, kGRAPHIC_MARKER, word(item, 4));
    // The colour is reached in two steps, from the item to its pen and from the pen's third word
    // to a brush. It stays white if either is missing or the id names another kind.
    kColor color = 0xFFFFFFFFu;
    if (pen && word(pen, 3) != 0)
        if (const void* brush = findResource(resources_, kGRAPHIC_BRUSH, word(pen, 3)))
            color = static_cast<kColor>(word(brush, 3));

    char name[256];
    // A long data label is cut to fit: snprintf writes at most 255 characters and the terminator.
    std::snprintf(name, sizeof name, "Series %d: %s", seriesCounter, kData_Label(graphic));
    // A series left from the previous plot is reused where there is one. Otherwise the count
    // equals `seriesCounter`, since each earlier item of this plot found or made its series, and
    // so AddDataSeries makes exactly this index.
    if (seriesCounter < graph_->GetCurveCount()) {
        graph_->SetSeriesLabel(seriesCounter, name);
        graph_->SetSeriesColor(seriesCounter, toQColor(color));
    } else {
        AddDataSeries(name, color);
    }
    // With a style chosen from the menu the type is left alone: reused series have it already, and
    // new ones got it from `chartType_` in AddDataSeries.
    if (!styleOverride_)
        graph_->SetSeriesType(seriesCounter, pointSet ? ChartSeriesType::Dot : ChartSeriesType::Line);
    int size = 0;
    if (pen && roundedSize(floatWord(pen, 4), &size))
        graph_->SetSeriesLineSize(seriesCounter, size);
    if (marker && roundedSize(floatWord(marker, 4), &size))
        graph_->SetSeriesPointSize(seriesCounter, size);

    // Points with a null or non-finite coordinate are left out, so the series may be shorter than
    // `count`. If none remains, an empty series is still set and keeps its index.
    std::vector<kPoint64f> points;
    points.reserve(static_cast<std::size_t>(count));
    for (k32s i = 0; i < count; ++i) {
        double x = 0, y = 0;
        if (pointType == kTYPE_POINT32S) {
            const kPoint32s p = static_cast<const kPoint32s*>(data)[i];
            if (p.x == k32S_NULL || p.y == k32S_NULL)
                continue;
            x = p.x;
            y = p.y;
        } else {
            const kPoint32f p = static_cast<const kPoint32f*>(data)[i];
            if (p.x == k32F_NULL || p.y == k32F_NULL || !std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            x = p.x;
            y = p.y;
        }
        points.push_back({ x, y });
    }
    graph_->SetData(seriesCounter, std::move(points), false, false);
    ++seriesCounter;
}

// Adds one text item as a label. Word 2 names its font, word 3 its brush, words 4 and 5 hold the
// position (integers or floats by kind) and word 7 the anchor.
void kChart::DrawTextA(const void* item)
{
    const k32s kind = kGraphicItem_Kind(item);
    const char* text
        = kind == kGRAPHIC_STRING_32F ? kGraphicString32f_Data(item) : kGraphicString32s_Data(item);
    const kSize size = kGraphicItem_DataSize(item);
    // The text is handed on as a C string, so a terminator has to lie within the item's own data;
    // without one, reading would run past its end.
    if (!text || size == 0 || !std::memchr(text, '\0', size))
        return;
    const double x = kind == kGRAPHIC_STRING_32F ? double(floatWord(item, 4)) : double(word(item, 4));
    const double y = kind == kGRAPHIC_STRING_32F ? double(floatWord(item, 5)) : double(word(item, 5));
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    // Green is used when the brush id finds no brush.
    QColor color(0, 255, 0);
    if (const void* brush = findResource(resources_, kGRAPHIC_BRUSH, word(item, 3)))
        color = toQColor(static_cast<kColor>(word(brush, 3)));

    const vexal::ChartObjectId label = graph_->InsertLabel(text);
    graph_->SetLabelLocation(label, x, y);
    graph_->SetLabelTransparent(label, true);
    graph_->SetLabelBorder(label, false);
    graph_->SetLabelTextColor(label, color);
    graph_->SetLabelColor(label, QColor(0, 0, 0));
    graph_->SetLabelAxis(label, 0);
    graph_->SetLabelVisible(label, true);
    const k32s anchor = word(item, 7);
    if (std::find(std::begin(kAnchorCodes), std::end(kAnchorCodes), anchor) != std::end(kAnchorCodes)) {
        // The two low bits choose the horizontal alignment and the next two the vertical one.
        // Anchor 6 is 4 + 2, so h = 2 gives 2 and v = 4 gives 0; anchor 0 gives 1 for both. An
        // anchor outside the table leaves the control's own alignment.
        const k32s h = anchor & 3, v = anchor & 12;
        graph_->SetLabelHAlignment(label, h == 1 ? 0 : h == 2 ? 2 : 1);
        graph_->SetLabelVAlignment(label, v == 4 ? 0 : v == 8 ? 2 : 1);
    }
    if (const void* font = findResource(resources_, kGRAPHIC_FONT, word(item, 2))) {
        const k32f points = floatWord(font, 5);
        // Clamped to 1 to 200 and then cut, not rounded: 10.9 becomes 10. Clamping first keeps the
        // conversion to int within range.
        if (std::isfinite(points))
            graph_->SetLabelFontSize(label, static_cast<int>(std::clamp(points, 1.0f, 200.0f)));
    }
    // Remembered so that RemoveLabels can take it off again before the next graphic is drawn.
    labels_.push_back(label);
}

// ---- menu ------------------------------------------------------------------------------------

void kChart::UpdateMenu()
{
    if (!popupMenu_ || !graph_)
        return;
    // The facts are read from the control and the chart each time the menu is about to open, so a
    // change made through the public operations, such as ShowXGrid, shows up as well.
    vexal::ChartMenuFacts facts;
    facts.zoomLevel = zoomLevel_;
    facts.operation = graph_->GetOperation();
    facts.gridX = graph_->GetShowGrid(ChartAxis::X);
    facts.gridY = graph_->GetShowGrid(ChartAxis::Y);
    facts.styleOverride = styleOverride_ != 0;
    facts.chosenStyle = chosenStyle_;
    vexal::UpdateChartMenu(popupMenu_, facts);
}

void kChart::OnRButtonUp(QPoint)
{
    if (!popupMenu_ || popupMenu_->actions().isEmpty())
        return;
    UpdateMenu();
    // The menu runs its own event loop, in which the chart may be destroyed.
    QPointer<kChart> self(this);
    // The commands sit in the submenu of the top menu's first entry, and that submenu is what pops
    // up. exec returns null when it is closed without a choice; otherwise the action's data is the
    // command id for OnCommand.
    QAction* chosen = popupMenu_->actions().first()->menu()->exec(QCursor::pos());
    if (self && chosen)
        OnCommand(chosen->data().toInt());
}

void kChart::OnCommand(int id)
{
    if (!graph_)
        return;
    switch (id) {
    case vexal::ID_CHART_BEGIN_ZOOM:
        zoomLevel_ = ZOOM_FREE;
        graph_->SetOperation(ChartOperation::Zoom);
        break;
    case vexal::ID_CHART_BEGIN_PAN:
        zoomLevel_ = ZOOM_FREE;
        graph_->SetOperation(ChartOperation::Pan);
        break;
    case vexal::ID_CHART_CURSOR:
        graph_->SetOperation(ChartOperation::Cursor);
        break;
    case vexal::ID_CHART_STOP_OPERATION:
        graph_->SetOperation(ChartOperation::None);
        break;
    case vexal::ID_CHART_ZOOM_50:
    case vexal::ID_CHART_ZOOM_100:
    case vexal::ID_CHART_ZOOM_200:
    case vexal::ID_CHART_ZOOM_400:
    case vexal::ID_CHART_ZOOM_800:
        // The five zoom ids must be consecutive and in rising order, as the level is their
        // distance from the first. For 400 the level is 3, and 50 << 3 is 400.
        zoomLevel_ = id - vexal::ID_CHART_ZOOM_50;
        graph_->SetOperation(ChartOperation::None);
        PercentageZoom(50 << zoomLevel_);
        break;
    case vexal::ID_CHART_AUTO_ZOOM:
        zoomLevel_ = ZOOM_AUTO;
        graph_->SetOperation(ChartOperation::None);
        graph_->FitZoom(ChartAxis::X);
        graph_->FitZoom(ChartAxis::Y);
        Invalidate();
        break;
    case vexal::ID_CHART_ENABLE_GRID:
        // Switches both grids off only when both are on. With just one showing, this turns on the
        // other, so the two axes agree after any use of the command.
        ShowGrid(GetShowXGrid() && GetShowYGrid() ? 0 : 1);
        break;
    case vexal::ID_CHART_STYLE_DEFAULT:
        // Only the flag changes here. The series keep their present type until the next arrival,
        // when DrawDataSeries sets it from the kind of each item again.
        styleOverride_ = 0;
        break;
    case vexal::ID_CHART_STYLE_LINE:
    case vexal::ID_CHART_STYLE_DOT:
    case vexal::ID_CHART_STYLE_CONNECTED_DOT: {
        const eChartType type = id == vexal::ID_CHART_STYLE_LINE ? CHART_TYPE_LINE
            : id == vexal::ID_CHART_STYLE_DOT                    ? CHART_TYPE_DOT
                                                                 : CHART_TYPE_CONNECTED_DOT;
        // Sets the existing series and also `chartType_`, so series made later start in the chosen
        // style. The flag set after it stops arriving data from changing that back.
        SetChartType(type, true);
        styleOverride_ = 1;
        chosenStyle_ = type;
        break;
    }
    case vexal::ID_CHART_SAVE_DATA:
        OnSaveData();
        break;
    default:
        break;
    }
}

void kChart::OnSaveData()
{
    QPointer<kChart> self(this);
    QFileDialog dialog(this, QStringLiteral("Save Data"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters(
        { QStringLiteral("Comma Separated Value (*.csv)"), QStringLiteral("All files (*.*)") });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!self || !accepted || dialog.selectedFiles().isEmpty())
        return;
    SaveData(dialog.selectedFiles().first().toStdString(), true);
}

// Writes the series as CSV through the control. `report` decides whether a failure is also shown
// in a message box; the result is false either way.
bool kChart::SaveData(const std::string& path, bool report)
{
    std::string error;
    if (graph_ && graph_->SaveDataCSV(path, &error))
        return true;
    if (report)
        QMessageBox::warning(this, QStringLiteral("Save Data"),
            QStringLiteral("Could not save the data to %1: %2")
                .arg(QString::fromStdString(path), QString::fromStdString(error)));
    return false;
}

// ---- public operations -----------------------------------------------------------------------

void kChart::Redraw()
{
    graph_->Redraw();
}

void kChart::Invalidate()
{
    if (graph_)
        graph_->Invalidate();
}

// False as well while there is no control, so operations guarded by it do nothing before creation
// or for an index out of range.
bool kChart::HasSeries(int series) const
{
    return graph_ && series >= 0 && series < graph_->GetCurveCount();
}

void kChart::SetXAxisFormatString(const char* format)
{
    graph_->SetDisplayFmt(ChartAxis::X, format ? format : "");
}

void kChart::SetYAxisFormatString(const char* format)
{
    graph_->SetDisplayFmt(ChartAxis::Y, format ? format : "");
}

void kChart::SetXAxisScale(double min, double max)
{
    graph_->SetRange(ChartAxis::X, min, max);
}

void kChart::SetYAxisScale(double min, double max)
{
    graph_->SetRange(ChartAxis::Y, min, max);
}

void kChart::SetXAxisAutoScale(int flag)
{
    // Only the value 1 switches this on; 2 or -1 switches it off. The other `flag == 1` setters
    // here behave alike, whereas the grid setters accept any nonzero value.
    graph_->SetAutoFit(ChartAxis::X, flag == 1);
}

void kChart::SetYAxisAutoScale(int flag)
{
    graph_->SetAutoFit(ChartAxis::Y, flag == 1);
}

void kChart::SetXAxisAutoForceZero(int flag)
{
    graph_->SetAutoForceZero(ChartAxis::X, flag == 1);
}

void kChart::SetYAxisAutoForceZero(int flag)
{
    graph_->SetAutoForceZero(ChartAxis::Y, flag == 1);
}

void kChart::SetXAxisText(const char* text)
{
    graph_->SetAxisLabel(ChartAxis::X, text ? text : "");
    Redraw();
}

void kChart::SetAxisColor(kColor color)
{
    graph_->SetAxisColor(ChartAxis::X, toQColor(color));
    graph_->SetAxisColor(ChartAxis::Y, toQColor(color));
}

void kChart::SetGridColor(kColor color)
{
    graph_->SetGridColor(ChartAxis::X, toQColor(color));
    graph_->SetGridColor(ChartAxis::Y, toQColor(color));
}

void kChart::SetWindowColor(kColor color)
{
    graph_->SetBackColor(toQColor(color));
    graph_->SetBackColor2(toQColor(color));
    Redraw();
}

void kChart::SetChartFillColor(kColor color)
{
    graph_->SetInnerColor(toQColor(color));
    Redraw();
}

void kChart::ShowGrid(int flag)
{
    // Any nonzero flag shows the grid, unlike the setters that ask for exactly 1.
    graph_->SetShowGrid(ChartAxis::X, flag != 0);
    graph_->SetShowGrid(ChartAxis::Y, flag != 0);
    Invalidate();
}

void kChart::ShowXGrid(int flag)
{
    graph_->SetShowGrid(ChartAxis::X, flag != 0);
    Invalidate();
}

void kChart::ShowYGrid(int flag)
{
    graph_->SetShowGrid(ChartAxis::Y, flag != 0);
    Invalidate();
}

int kChart::GetShowXGrid() const
{
    return graph_->GetShowGrid(ChartAxis::X) ? 1 : 0;
}

int kChart::GetShowYGrid() const
{
    return graph_->GetShowGrid(ChartAxis::Y) ? 1 : 0;
}

void kChart::SetHeader(const char* text, kColor color)
{
    graph_->SetHeaderText(text ? text : "");
    graph_->SetHeaderTextColor(toQColor(color));
}

void kChart::ShowHeader(int flag)
{
    graph_->SetShowHeader(flag == 1);
}

void kChart::ShowLegend(int flag)
{
    graph_->SetShowLegend(flag == 1);
}

int kChart::AddDataSeries(const char* name, kColor color)
{
    // The present count is the index of the next series, and setting data there creates it without
    // points. The colour, label and type calls need the series to exist, so they come after it.
    const int series = graph_->GetCurveCount();
    graph_->SetData(series, {}, true, true);
    graph_->SetSeriesColor(series, toQColor(color));
    graph_->SetSeriesLabel(series, name ? name : "");
    graph_->SetSeriesType(series, seriesType(chartType_));
    return series;
}

int kChart::GetDataSeriesCount() const
{
    return graph_->GetCurveCount();
}

void kChart::DeleteDataSeries(int series)
{
    if (HasSeries(series))
        graph_->DeleteCurve(series);
}

void kChart::NewDataPoints(int series, int count, const kPoint64f* points)
{
    // A count of 0 is valid, even with null points, and empties the series. A negative count, or
    // null points with a positive count, is ignored.
    if (!HasSeries(series) || count < 0 || (count > 0 && !points))
        return;
    try {
        // The copy is built before the control is called, so if there is no memory for it the
        // series keeps its old points. The caller is not told.
        graph_->SetData(series, std::vector<kPoint64f>(points, points + count), false, true);
    } catch (const std::bad_alloc&) {
    }
}

void kChart::AddDataPoints(int series, int count, const kPoint64f* points)
{
    if (!HasSeries(series) || count < 0 || (count > 0 && !points))
        return;
    try {
        // The control is given the whole series again, old points first. Each call therefore costs
        // time in proportion to the full length, and adding many points in one call is much
        // cheaper than one by one.
        std::vector<kPoint64f> all = graph_->GetSeriesPoints(series);
        all.insert(all.end(), points, points + count);
        graph_->SetData(series, std::move(all), false, true);
    } catch (const std::bad_alloc&) {
    }
}

void kChart::SetDataSeriesLabel(int series, const char* text)
{
    if (HasSeries(series))
        graph_->SetSeriesLabel(series, text ? text : "");
}

void kChart::SetDataSeriesTitle(int series, const char* text)
{
    SetDataSeriesLabel(series, text);
}

void kChart::GetDataSeriesTitle(int series, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return;
    const std::string label = HasSeries(series) ? graph_->GetSeriesLabel(series) : std::string();
    // One byte is kept for the terminator: a buffer of 8 receives at most 7 characters of the
    // label. An unknown series gives an empty string.
    const std::size_t n = std::min(label.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, label.data(), n);
    buffer[n] = '\0';
}

void kChart::SetDataSeriesColor(int series, kColor color)
{
    if (HasSeries(series))
        graph_->SetSeriesColor(series, toQColor(color));
}

kColor kChart::GetDataSeriesColor(int series) const
{
    // Black is also the answer for an unknown series, so it cannot be told from a series that
    // really is black.
    return HasSeries(series) ? fromQColor(graph_->GetSeriesColor(series)) : kColor_FromRgb(0, 0, 0);
}

void kChart::SetCurveFillColor(int series, kColor color)
{
    if (HasSeries(series))
        graph_->SetSeriesFillColor(series, toQColor(color));
}

void kChart::SetDataSeriesLineSize(int series, int size)
{
    if (HasSeries(series))
        graph_->SetSeriesLineSize(series, size);
}

void kChart::SetDataSeriesPointSize(int series, int size)
{
    if (HasSeries(series))
        graph_->SetSeriesPointSize(series, size);
}

void kChart::SetChartType(int series, eChartType type, bool redraw)
{
    if (!HasSeries(series))
        return;
    // Changes this one series. `chartType_` stays as it is, so series added later are not
    // affected.
    graph_->SetSeriesType(series, seriesType(type));
    if (redraw)
        Redraw();
}

void kChart::SetChartType(eChartType type, bool redraw)
{
    if (type < CHART_TYPE_LINE || type > CHART_TYPE_CONNECTED_DOT)
        return;
    // Kept for AddDataSeries, so that series made from now on match the ones changed below.
    chartType_ = type;
    for (int s = graph_->GetCurveCount() - 1; s >= 0; --s)
        graph_->SetSeriesType(s, seriesType(type));
    if (redraw)
        Redraw();
}

void kChart::EnableZoom(int flag)
{
    graph_->SetOperation(flag == 1 ? ChartOperation::Zoom : ChartOperation::None);
}

void kChart::ResetZoom()
{
    graph_->ResetZoom();
}

void kChart::PercentageZoom(int percent)
{
    graph_->SetPercentZoom(ChartAxis::X, percent);
    graph_->SetPercentZoom(ChartAxis::Y, percent);
    Invalidate();
}

void kChart::SetXMarker(int index, double x, kColor color)
{
    graph_->SetAxisMarker(ChartAxis::X, index, x, toQColor(color), 0);
}

void kChart::AddXMarker(double x, kColor color)
{
    // The count is the index just past the last marker, so with two markers present the new one
    // gets index 2.
    SetXMarker(GetXMarkerCount(), x, color);
}

int kChart::GetXMarkerCount() const
{
    return graph_->GetAxisMarkerCount(ChartAxis::X);
}

int kChart::AddOverlay(kPoint64f point, kColor color, int size, eChartOverlayType)
{
    // Callers get a position in `overlays_`, not the control's own object id. EditOverlay turns
    // the position back into the id; positions hold until Purge empties the list, after which they
    // start from 0 again.
    overlays_.push_back(graph_->InsertOverlay(point, toQColor(color), size));
    return static_cast<int>(overlays_.size()) - 1;
}

int kChart::EditOverlay(int index, kPoint64f point, kColor color, int size)
{
    if (index < 0 || index >= static_cast<int>(overlays_.size()))
        return 0;
    graph_->EditOverlay(overlays_[static_cast<std::size_t>(index)], point, toQColor(color), size);
    return 1;
}

int kChart::GetOverlayCount() const
{
    return static_cast<int>(overlays_.size());
}

void kChart::Purge()
{
    // Clears what the control shows, but not the stored plot: CurrentData still works from it, and
    // an arrival event still on its way draws it again.
    DeleteSeriesFrom(0);
    // Forgotten objects would stay on the control for good, so they leave it as well.
    for (int overlay : overlays_)
        graph_->RemoveObject(overlay);
    overlays_.clear();
    RemoveLabels();
}
