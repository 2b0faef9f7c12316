#include "DataSummary.h"
#include "VisualizerRules.h"

#include <QCoreApplication>
#include <QPainter>
#include <atomic>
#include <mutex>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kVisualizerMessages.h>

struct kDisplay2dMfcState {
    kVisualizerCallback* callback = nullptr;
    int titles = 0;
    int axes = 0;
    int legend = 0;
    int grid = 0;
    int aspect = 0;
    kDisplay2dProfiling profiling = kDISPLAY2D_PROFILING_NONE;
    int scrollBars = 0;
    int profilingEnabled = 1;
    double zoomX = 1.0;
    double zoomY = 1.0;

    std::mutex lock; /* guards data */
    kObject data = nullptr; /* owned */
    std::atomic<bool> refreshPosted { false };
    QStringList dataLines; /* window thread only */
};

kDisplay2dMfc::kDisplay2dMfc()
    : d_(std::make_unique<kDisplay2dMfcState>())
{
    setObjectName(QLatin1String(vexal::kCLASS_DISPLAY_2D));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(10, 10);
}

kDisplay2dMfc::~kDisplay2dMfc()
{
    std::lock_guard<std::mutex> guard(d_->lock);
    kData_Dispose(d_->data);
    d_->data = nullptr;
}

kStatus kDisplay2dMfc::Construct(kDisplay2dMfc** display, unsigned exStyle, unsigned style,
    const kRect32s* rect, QWidget* parent, unsigned id)
{
    if (!display)
        return kERROR_PARAMETER;
    kDisplay2dMfc* created = new (std::nothrow) kDisplay2dMfc();
    if (!created)
        return kERROR_MEMORY;
    created->setParent(parent);
    if (rect)
        created->setGeometry(rect->x, rect->y, rect->width, rect->height);
    created->setProperty("controlId", id);
    created->setVisible((style & vexal::kWS_VISIBLE) != 0);
    *display = created;
    return kOK;
}

kStatus kDisplay2dMfc::Destroy()
{
    delete this;
    return kOK;
}

kDisplay2dMfc* kDisplay2dMfc::FromVisualizer(kVisualizer* visualizer)
{
    if (!visualizer || visualizer->Type() != kVISUALIZER_DISPLAY_2D)
        return nullptr;
    return dynamic_cast<kDisplay2dMfc*>(visualizer);
}

int kDisplay2dMfc::CanVisualize(void* data)
{
    return vexal::Display2dCanVisualize(static_cast<kObject>(data));
}

kStatus kDisplay2dMfc::SetData(void* data)
{
    kObject replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(d_->lock);
        replaced = d_->data;
        d_->data = static_cast<kObject>(data);
    }
    kData_Dispose(replaced);
    // One refresh waits at most: objects arriving faster than the window paints replace each other.
    if (!d_->refreshPosted.exchange(true))
        QCoreApplication::postEvent(this, new vexal::kMessageEvent(WM_DISPLAY_THREAD_EVENT));
    return kOK;
}

kStatus kDisplay2dMfc::SetCallback(kVisualizerCallback* callback)
{
    d_->callback = callback;
    return kOK;
}

kStatus kDisplay2dMfc::CurrentData(void** data)
{
    std::lock_guard<std::mutex> guard(d_->lock);
    return vexal::CloneShown(d_->data, data);
}

kStatus kDisplay2dMfc::Profile(void** data)
{
    // No profile without the engine.
    return kVisualizer::Profile(data);
}

kStatus kDisplay2dMfc::CursorInfo(void* text)
{
    return kString_Clear(static_cast<kString>(text));
}

kStatus kDisplay2dMfc::ProfileInfo(void* text)
{
    static const char* const names[] = { "None", "Horizontal", "Vertical", "Area" };
    const kDisplay2dProfiling p = d_->profiling;
    return kString_Import(static_cast<kString>(text), p >= 0 && p <= 3 ? names[p] : "", kFALSE);
}

void* kDisplay2dMfc::DisplayControl()
{
    return nullptr;
}

void kDisplay2dMfc::EnableTitles(int enable)
{
    d_->titles = enable;
    switchChanged();
}
int kDisplay2dMfc::TitlesEnabled() const
{
    return d_->titles;
}
void kDisplay2dMfc::EnableAxes(int enable)
{
    d_->axes = enable;
    switchChanged();
}
int kDisplay2dMfc::AxesEnabled() const
{
    return d_->axes;
}
void kDisplay2dMfc::EnableLegend(int enable)
{
    d_->legend = enable;
    switchChanged();
}
int kDisplay2dMfc::LegendEnabled() const
{
    return d_->legend;
}
void kDisplay2dMfc::EnableGrid(int enable)
{
    d_->grid = enable;
    switchChanged();
}
int kDisplay2dMfc::GridEnabled() const
{
    return d_->grid;
}
void kDisplay2dMfc::MaintainAspect(int enable)
{
    d_->aspect = enable ? 1 : 0;
    switchChanged();
}
int kDisplay2dMfc::AspectMaintained() const
{
    return d_->aspect == 1;
}
kDisplay2dProfiling kDisplay2dMfc::ProfilingType() const
{
    return d_->profiling;
}

void kDisplay2dMfc::SetProfilingType(kDisplay2dProfiling type)
{
    d_->profiling = type;
    switchChanged();
    if (d_->callback)
        d_->callback->ProfileModeChanged(this);
}

void kDisplay2dMfc::SetZoom(double zx, double zy)
{
    d_->zoomX = zx;
    d_->zoomY = zy;
    switchChanged();
}

void kDisplay2dMfc::EnableScrollBars(int enable)
{
    d_->scrollBars = enable;
    switchChanged();
}
int kDisplay2dMfc::ScrollBarsEnabled() const
{
    return d_->scrollBars;
}
void kDisplay2dMfc::EnableProfiling(int enable)
{
    d_->profilingEnabled = enable;
}
int kDisplay2dMfc::ProfilingEnabled() const
{
    return d_->profilingEnabled;
}

void kDisplay2dMfc::switchChanged()
{
    update();
}

void kDisplay2dMfc::refresh()
{
    d_->refreshPosted.store(false);
    {
        std::lock_guard<std::mutex> guard(d_->lock);
        d_->dataLines = vexal::SummariseData(d_->data);
    }
    update();
}

bool kDisplay2dMfc::event(QEvent* e)
{
    if (e->type() == vexal::MessageEventType(WM_DISPLAY_THREAD_EVENT)) {
        refresh();
        return true;
    }
    return QWidget::event(e);
}

QString kDisplay2dMfc::SummaryText() const
{
    static const char* const profiles[] = { "None", "Horizontal", "Vertical", "Area" };
    const kDisplay2dProfiling p = d_->profiling;
    // The switches come first: the view may be short when it serves as a profile pane.
    QStringList lines;
    lines << QStringLiteral("Titles %1, axes %2, legend %3, grid %4")
                 .arg(d_->titles ? "on" : "off", d_->axes ? "on" : "off", d_->legend ? "on" : "off",
                     d_->grid ? "on" : "off");
    lines << QStringLiteral("Profile: %1").arg(QLatin1String(p >= 0 && p <= 3 ? profiles[p] : "?"));
    if (d_->dataLines.isEmpty())
        lines << QStringLiteral("No data");
    else
        lines << d_->dataLines;
    return lines.join(QLatin1Char('\n'));
}

void kDisplay2dMfc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 250));
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(30, 30, 30));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    painter.drawText(
        rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, SummaryText());
}
