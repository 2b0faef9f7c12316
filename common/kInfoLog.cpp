/*
 * Shows log lines as rows of a three-column tree inside a widget, while letting any thread add
 * lines. LogMessage, which the logging calls end in, puts a line in the pending queue under one
 * mutex and posts a single queued OnAddLog to the window's thread. That drain swaps the queue out,
 * trims old rows to the limit and builds the new ones. When fading is on, a row's id also goes
 * into a time-ordered queue, and a single-shot timer later swaps its icon for the grey one. The
 * list and the fade records are touched only on the window's thread.
 */
#include "kInfoLog.h"

#include "GreyImage.h"
#include "LogMessages.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Guards the single instance and, of that instance, the pending queue, the row limit,
// the fading flag and the initialised flag.
std::mutex& InfoLogMutex()
{
    // Built at the first call, which C++ makes thread-safe, so no start-up order matters. The
    // mutex is not recursive: code that holds it must not call another function that locks it,
    // such as LogMessage.
    static std::mutex mutex;
    return mutex;
}

// The window that the static functions reach. It is read and written only under InfoLogMutex, and
// is null before construction and after destruction, when logged lines are dropped.
kInfoLog* g_instance = nullptr;

const char* const kDateFormat = "%04d/%02d/%02d, %02d:%02d:%02d";

// Local time in kDateFormat. It uses localtime_r, which fills the caller's own struct instead of a
// shared one.
QString NowText()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_year of 124 and a tm_mon of 0 print as
    // "2024/01".
    std::snprintf(text, sizeof(text), kDateFormat, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
        local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

// The four level icons, 16 x 16: a red disc with a white diagonal cross, a blue disc
// with a white "i", a green check mark and a red exclamation mark.
QImage LevelImage(int level)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (level) {
    case kInfoLog::kLevelError:
        // The disc goes down first because the white strokes are painted over it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5, 5), QPointF(11, 11));
        painter.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case kInfoLog::kLevelInfo:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x20, 0x60, 0xD0));
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        painter.setBrush(Qt::white);
        // Dot and bar are both centred on x = 8, the middle of the disc: 6.8 + 2.4 / 2 and 6.9 +
        // 2.2 / 2.
        painter.drawEllipse(QRectF(6.8, 3, 2.4, 2.4));
        painter.drawRect(QRectF(6.9, 6.5, 2.2, 6.5));
        break;
    case kInfoLog::kLevelSuccess:
        painter.setPen(QPen(QColor(0x20, 0xA0, 0x30), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({ QPointF(2.5, 8.5), QPointF(6, 12.5), QPointF(13.5, 3.5) }));
        break;
    default:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x20, 0x20));
        painter.drawRoundedRect(QRectF(6.2, 1, 3.6, 10), 1.5, 1.5);
        painter.drawEllipse(QRectF(6.2, 12, 3.6, 3.6));
        break;
    }
    // Ends painting before the image is handed out, as an image should not leave here with an
    // active painter on it.
    painter.end();
    return image;
}

} // namespace

kInfoLog::kInfoLog(QWidget* parent)
    : QWidget(parent)
{
    // Each level adds its coloured icon and then the grey one, so the grey icon sits one index
    // above the coloured one. OnAddLog uses the level itself as the index of the coloured icon and
    // OnFadeTimer adds 1, so this order must agree with the level values.
    for (int level : { kLevelError, kLevelInfo, kLevelSuccess, kLevelAlert }) {
        const QImage image = LevelImage(level);
        images_.emplace_back(QPixmap::fromImage(image));
        images_.emplace_back(QPixmap::fromImage(GreyImage(image)));
    }

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("infoLogList"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({ QStringLiteral("Event Type"), QStringLiteral("Date"), QStringLiteral("Event") });
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setIconSize(QSize(16, 16));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = list_->header();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(0, kIconColumnWidth);
    // The sample text has 24 characters and a date from kDateFormat has 20, which leaves about
    // four digits of slack for margins.
    header->resizeSection(
        1, list_->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00, 00:00:000000")));
    connect(list_, &QWidget::customContextMenuRequested, this, &kInfoLog::OnContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    menu_ = new QMenu(this);
    clearAction_ = menu_->addAction(QStringLiteral("Clear"));
    clearAction_->setObjectName(QStringLiteral("clearAction"));
    connect(clearAction_, &QAction::triggered, this, [] { kInfoLog::ClearLog(); });

    // Single shot, because OnFadeTimer works out each next wait from the oldest fade still queued.
    fadeTimer_.setSingleShot(true);
    connect(&fadeTimer_, &QTimer::timeout, this, &kInfoLog::OnFadeTimer);

    std::lock_guard lock(InfoLogMutex());
    // Published last, so that a thread which finds the instance finds its widgets and icons
    // already built.
    g_instance = this;
    initialized_ = true;
    // Lines logged between construction and now appear with the first drain.
    drainPosted_ = true;
    // drainPosted_ is already true, so lines logged before this call runs join it and post no
    // second one.
    QMetaObject::invokeMethod(this, &kInfoLog::OnAddLog, Qt::QueuedConnection);
}

// Widens the icon column when its header text needs more than kIconColumnWidth, and never makes it
// narrower than that. The Fixed mode stops only the user from resizing; resizeSection still works.
void kInfoLog::FitIconColumnToHeader()
{
    QHeaderView* header = list_->header();
    // The style's hint covers the text, its margins and a sort indicator's room.
    header->resizeSection(0, std::max(kIconColumnWidth, header->sectionSizeHint(0)));
}

// Taking the lock waits for a LogMessage that is still using this object. Once the pointer is
// null, no later call can reach it.
kInfoLog::~kInfoLog()
{
    std::lock_guard lock(InfoLogMutex());
    if (g_instance == this)
        g_instance = nullptr;
    // Queued drains addressed to this object are discarded by Qt with it.
}

kInfoLog* kInfoLog::GetInfoLogCtrl()
{
    std::lock_guard lock(InfoLogMutex());
    return g_instance;
}

// Queues one line from any thread. With a limit of 100 and 100 lines waiting, the oldest goes
// before the new one is added, so the queue stays at 100. A limit of 0 means no bound, and a null
// text becomes an empty line.
void kInfoLog::LogMessage(const char* text, int level)
{
    std::lock_guard lock(InfoLogMutex());
    kInfoLog* log = g_instance;
    if (!log)
        return;
    // Lines the row limit would drop anyway are not kept while the window's thread is busy.
    if (log->maxItemCount_ > 0 && log->pending_.size() >= static_cast<size_t>(log->maxItemCount_))
        log->pending_.pop_front();
    log->pending_.push_back(Entry { text ? text : "", level });
    // One queued drain takes every line waiting, so one is enough until it runs.
    if (log->initialized_ && !log->drainPosted_) {
        log->drainPosted_ = true;
        // This must be a queued call even on the window's own thread: a direct one would enter
        // OnAddLog, which locks the mutex held here.
        QMetaObject::invokeMethod(log, &kInfoLog::OnAddLog, Qt::QueuedConnection);
    }
}

// Formatting happens before LogMessage takes the lock, so a long format holds up no other thread.
// The arguments are used up here, and va_end stays with the caller.
void kInfoLog::LogMessageV(const char* format, va_list args, int level)
{
    const std::string text = FormatV(format, args);
    LogMessage(text.c_str(), level);
}

// Sounds the beep on the application's thread, directly when already there and by a queued call
// otherwise. Without an application object it does nothing.
void kInfoLog::Beep()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        QApplication::beep();
    else
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// The beep comes after LogMessage has returned and released the mutex. The other levels make no
// sound.
void kInfoLog::LogError(const char* text)
{
    LogMessage(text, kLevelError);
    Beep();
}

void kInfoLog::LogInfo(const char* text)
{
    LogMessage(text, kLevelInfo);
}
void kInfoLog::LogSuccess(const char* text)
{
    LogMessage(text, kLevelSuccess);
}
void kInfoLog::LogAlert(const char* text)
{
    LogMessage(text, kLevelAlert);
}

void kInfoLog::LogErrorV(const char* format, va_list args)
{
    LogMessageV(format, args, kLevelError);
    Beep();
}

void kInfoLog::LogInfoV(const char* format, va_list args)
{
    LogMessageV(format, args, kLevelInfo);
}
void kInfoLog::LogSuccessV(const char* format, va_list args)
{
    LogMessageV(format, args, kLevelSuccess);
}
void kInfoLog::LogAlertV(const char* format, va_list args)
{
    LogMessageV(format, args, kLevelAlert);
}

// Defines the variadic forms on top of the va_list ones, so LogErrorF beeps through LogErrorV.
// va_end may run straight after the target returns, because the text has been built by then.
#define TAVIN_INFOLOG_F(name, target)                                                                        \
    void kInfoLog::name(const char* format, ...)                                                             \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        target(format, args);                                                                                \
        va_end(args);                                                                                        \
    }
TAVIN_INFOLOG_F(LogErrorF, LogErrorV)
TAVIN_INFOLOG_F(LogInfoF, LogInfoV)
TAVIN_INFOLOG_F(LogSuccessF, LogSuccessV)
TAVIN_INFOLOG_F(LogAlertF, LogAlertV)
#undef TAVIN_INFOLOG_F

namespace {
std::string ThreeTexts(const std::string& text, const std::string& first, const std::string& second)
{
    return text + " (" + first + ", " + second + ")";
}
} // namespace

// Logs "text (first, second)" and returns the same line, so the caller can use it elsewhere
// without building it again.
std::string kInfoLog::LogInfo(const std::string& text, const std::string& first, const std::string& second)
{
    std::string line = ThreeTexts(text, first, second);
    LogMessage(line.c_str(), kLevelInfo);
    return line;
}

std::string kInfoLog::LogSuccess(const std::string& text, const std::string& first, const std::string& second)
{
    std::string line = ThreeTexts(text, first, second);
    LogMessage(line.c_str(), kLevelSuccess);
    return line;
}

std::string kInfoLog::LogAlert(const std::string& text, const std::string& first, const std::string& second)
{
    std::string line = ThreeTexts(text, first, second);
    LogMessage(line.c_str(), kLevelAlert);
    return line;
}

// Gives the constant's name for the statuses listed here and the value in hexadecimal for others.
std::string kInfoLog::StatusName(kStatus status)
{
    switch (status) {
    case kOK:
        return "kOK";
    case kERROR:
        return "kERROR";
    case kERROR_HANDLE:
        return "kERROR_HANDLE";
    case kERROR_PARAMETER:
        return "kERROR_PARAMETER";
    case kERROR_READ_ONLY:
        return "kERROR_READ_ONLY";
    case kERROR_WRITE_ONLY:
        return "kERROR_WRITE_ONLY";
    case kERROR_TYPE:
        return "kERROR_TYPE";
    case kERROR_MEMORY:
        return "kERROR_MEMORY";
    case kERROR_BUSY:
        return "kERROR_BUSY";
    case kERROR_TIMEOUT:
        return "kERROR_TIMEOUT";
    case kERROR_OS:
        return "kERROR_OS";
    case kERROR_NOTIMPL:
        return "kERROR_NOTIMPL";
    case kERROR_DRIVER:
        return "kERROR_DRIVER";
    case kERROR_STREAM:
        return "kERROR_STREAM";
    case kERROR_VERSION:
        return "kERROR_VERSION";
    case kERROR_INVALID_GENERATION:
        return "kERROR_INVALID_GENERATION";
    default: {
        // "0x" with eight digits and the NUL takes 11 of the 16 bytes.
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(status));
        return text;
    }
    }
}

// Builds the text without logging it. "Start" with "A", "B" and kERROR_TIMEOUT gives "Start
// failed!  A, B, kStatus = kERROR_TIMEOUT"; the two names are left out only when both are empty.
std::string kInfoLog::FormatError(
    const std::string& first, const std::string& second, const std::string& operation, kStatus status)
{
    if (first.empty() && second.empty())
        return operation + " failed!  kStatus = " + StatusName(status);
    return operation + " failed!  " + first + ", " + second + ", kStatus = " + StatusName(status);
}

std::string kInfoLog::LogError(
    const std::string& first, const std::string& second, const std::string& operation, kStatus status)
{
    std::string line = FormatError(first, second, operation, status);
    // Goes through the const char* overload, which also beeps.
    LogError(line.c_str());
    return line;
}

// Can be called from any thread, as the rows are deleted later by OnClearLog on the window's
// thread. Qt delivers queued calls to one object in order, so a drain posted earlier runs first
// and its rows are cleared too.
void kInfoLog::ClearLog()
{
    std::lock_guard lock(InfoLogMutex());
    if (g_instance)
        QMetaObject::invokeMethod(g_instance, &kInfoLog::OnClearLog, Qt::QueuedConnection);
}

// Sets the row limit; zero or a negative count removes it. A lower limit trims existing rows at
// once or by a queued call, while surplus waiting lines are cut by the next drain.
void kInfoLog::SetMaxItemCount(int count)
{
    std::lock_guard lock(InfoLogMutex());
    kInfoLog* log = g_instance;
    if (!log)
        return;
    log->maxItemCount_ = count < 0 ? 0 : count;
    if (log->maxItemCount_ == 0)
        return;
    // Rows belong to the window's thread.
    if (QThread::currentThread() == log->thread())
        log->TrimRows(log->maxItemCount_);
    else
        QMetaObject::invokeMethod(
            log, [log, count] { log->TrimRows(count); }, Qt::QueuedConnection);
}

// Lines logged but not yet taken by a drain; 0 when there is no window.
size_t kInfoLog::PendingLines()
{
    std::lock_guard lock(InfoLogMutex());
    return g_instance ? g_instance->pending_.size() : 0;
}

// Applies to lines drained from now on. Rows already waiting to fade still do so after fading is
// turned off.
void kInfoLog::EnableItemFading(bool enable)
{
    std::lock_guard lock(InfoLogMutex());
    if (g_instance)
        g_instance->fading_ = enable;
}

// Must run before the row is deleted, since the id is read from the row and fadingRows_ would
// otherwise keep a dangling pointer. Id 0 marks a row that is not waiting to fade.
void kInfoLog::ForgetRow(QTreeWidgetItem* item)
{
    const quint64 id = item->data(0, kFadeRole).toULongLong();
    if (id)
        fadingRows_.remove(id);
}

// Deletes the oldest rows, on the window's thread only. A count of zero or less does nothing, so
// callers can pass a plain difference. The entries left in fades_ are harmless: OnFadeTimer skips
// ids it no longer finds.
void kInfoLog::RemoveTopRows(int count)
{
    if (count <= 0)
        return;
    if (count >= list_->topLevelItemCount()) {
        list_->clear();
        fadingRows_.clear();
        return;
    }
    if (count <= kTakeOneByOneMax) {
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = list_->takeTopLevelItem(0);
            ForgetRow(item);
            delete item;
        }
        return;
    }
    // Each row taken alone makes the view lay out all the rows left, milliseconds for a full
    // window: many rows go in one step by taking every row and putting back those that stay,
    // with the current and selected rows among them as they were.
    QTreeWidgetItem* current = list_->currentItem();
    // Worked out before the rows are taken, because afterwards they have no index in the list.
    // With count 50, a current row at 60 stays and ends up at 10.
    const bool currentStays = current && list_->indexOfTopLevelItem(current) >= count;
    QList<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* item : list_->selectedItems()) {
        if (list_->indexOfTopLevelItem(item) >= count)
            selected.append(item);
    }
    QList<QTreeWidgetItem*> rows = list_->invisibleRootItem()->takeChildren();
    for (int i = 0; i < count; ++i) {
        ForgetRow(rows[i]);
        delete rows[i];
    }
    rows.erase(rows.begin(), rows.begin() + count);
    list_->addTopLevelItems(rows);
    // NoUpdate moves only the current row; the selection is restored separately below.
    if (currentStays)
        list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* item : selected)
        item->setSelected(true);
}

void kInfoLog::TrimRows(int maximum)
{
    if (maximum > 0)
        RemoveTopRows(list_->topLevelItemCount() - maximum);
}

// Turns the waiting lines into rows, on the window's thread.
void kInfoLog::OnAddLog()
{
    // Take the lines in one short locked step; the rows are built outside the lock so
    // that logging threads never wait for a drain.
    std::deque<Entry> entries;
    bool fading;
    int maximum;
    {
        std::lock_guard lock(InfoLogMutex());
        entries.swap(pending_);
        // Cleared in the same locked step as the swap, so a line logged from here on posts a new
        // drain and cannot be left waiting.
        drainPosted_ = false;
        fading = fading_;
        maximum = maxItemCount_;
    }
    // The constructor posts a drain whether or not lines are waiting, so an empty queue is normal.
    if (entries.empty())
        return;

    // With a row limit, lines that the limit would drop at once never become rows.
    if (maximum > 0 && entries.size() > static_cast<size_t>(maximum))
        entries.erase(entries.begin(), entries.end() - maximum);
    // Makes room before adding. With a limit of 100, 95 rows and 10 new lines, 5 rows go; with 20
    // rows the result is -70 and nothing is removed.
    if (maximum > 0)
        RemoveTopRows(list_->topLevelItemCount() + static_cast<int>(entries.size()) - maximum);

    // Taken once per drain, so the rows of one drain share a date, which is when they were drawn
    // and not when they were logged.
    const QString date = NowText();
    const auto due = std::chrono::steady_clock::now() + fadeDelay_;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& entry : entries) {
        auto* item = new QTreeWidgetItem;
        // The level doubles as the icon index; one outside 0 to 7 is shown as information.
        const int image = (entry.level >= 0 && entry.level < 8) ? entry.level : kLevelInfo;
        item->setIcon(0, images_[static_cast<size_t>(image)]);
        item->setData(0, kImageRole, image);
        item->setText(1, date);
        // Item texts are never interpreted as markup.
        item->setText(2, QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
        if (fading) {
            // The fade queue holds ids rather than row pointers, because a row may be deleted
            // before its time comes.
            const quint64 id = ++nextFadeId_;
            item->setData(0, kFadeRole, id);
            fadingRows_.insert(id, item);
            fades_.push_back(Fade { id, due });
        } else {
            item->setData(0, kFadeRole, quint64(0));
        }
        items.append(item);
    }
    list_->addTopLevelItems(items);
    list_->scrollToBottom();
    // A timer already running is waiting for an older fade, so it is left alone; restarting it
    // would delay that fade.
    if (!fades_.empty() && !fadeTimer_.isActive())
        fadeTimer_.start(fadeDelay_);
}

// Greys the rows whose time has come. Drains append fades in time order, so the loop can stop at
// the first one not yet due.
void kInfoLog::OnFadeTimer()
{
    const auto now = std::chrono::steady_clock::now();
    while (!fades_.empty() && fades_.front().due <= now) {
        const quint64 id = fades_.front().id;
        fades_.pop_front();
        // A row deleted or cleared in the meantime is simply not found.
        QTreeWidgetItem* item = fadingRows_.take(id);
        if (!item)
            continue;
        const int image = item->data(0, kImageRole).toInt() + 1;
        item->setIcon(0, images_[static_cast<size_t>(image)]);
        item->setData(0, kImageRole, image);
        // The row has faded, so ForgetRow has nothing left to look up for it.
        item->setData(0, kFadeRole, quint64(0));
    }
    if (!fades_.empty()) {
        // Rounded up so that the timer does not fire just before the fade is due: 2.3 ms left
        // becomes 3 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(fades_.front().due - now);
        fadeTimer_.start(std::max(wait, std::chrono::milliseconds(1)));
    }
}

void kInfoLog::OnClearLog()
{
    list_->clear();
    // clear() has deleted the rows, so the pointers to them must go too. Their ids may stay in
    // fades_, where OnFadeTimer passes over them.
    fadingRows_.clear();
}

void kInfoLog::OnContextMenu(const QPoint&)
{
    // Shown at the cursor; the Clear action posts the clear itself.
    menu_->exec(QCursor::pos());
}
