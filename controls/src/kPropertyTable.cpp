/*
 * Shows a data object as rows and columns in a table view, taking objects through a small locked
 * queue. SetData puts an object in queue_ and posts an event; the window thread answers it in
 * OnDataArrived, which makes the object the shown one, hands it to content_ and brings the view in
 * step through ApplyContent. mutex_ guards queue_ and the replacement of shown_. The table owns
 * the objects it is given and disposes of them when they are refused or replaced, or when it is
 * destroyed itself.
 */
#include "PropertyTableContent.h"
#include "PropertyTableItemModel.h"
#include "VisualizerRules.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QResizeEvent>
#include <vector>
#include <vexal/kPropertyTable.h>
#include <vexal/kVisualizerMessages.h>

using vexal::MessageEventType;

kPropertyTable::kPropertyTable(QWidget* parent)
    : QTableView(parent)
    , content_(std::make_unique<vexal::PropertyTableContent>())
{
    model_ = new vexal::PropertyTableItemModel(content_.get(), this);
    setModel(model_);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    ApplyContent(true, true);
}

kPropertyTable::~kPropertyTable()
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (kObject queued : queue_)
        kData_Dispose(queued);
    queue_.clear();
    kData_Dispose(shown_);
    shown_ = nullptr;
}

int kPropertyTable::CanVisualize(void* data)
{
    return vexal::PropertyTableCanVisualize(static_cast<kObject>(data));
}

const vexal::PropertyTableContent& kPropertyTable::Content() const
{
    return *content_;
}

// Ownership passes to the table in both cases, and kOK is returned even when the object is
// dropped.
kStatus kPropertyTable::SetData(void* data)
{
    kObject obj = static_cast<kObject>(data);
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // When the queue is full the new object is the one dropped; those already waiting keep
        // their order.
        if (queue_.size() < QUEUE_CAPACITY) {
            queue_.push_back(obj);
            queued = true;
        }
    }
    if (!queued)
        kData_Dispose(obj);
    // Qt allows postEvent from a thread other than the window's and deletes the event after
    // delivery. An event with no object left to take ends early in OnDataArrived.
    QCoreApplication::postEvent(this, new vexal::kMessageEvent(vexal::WM_DATA_ARRIVED));
    return kOK;
}

kStatus kPropertyTable::CurrentData(void** data)
{
    std::lock_guard<std::mutex> guard(mutex_);
    return vexal::CloneShown(shown_, data);
}

bool kPropertyTable::event(QEvent* e)
{
    if (e->type() == MessageEventType(vexal::WM_DATA_ARRIVED)) {
        OnDataArrived();
        return true;
    }
    if (e->type() == MessageEventType(vexal::WM_RESIZE_OCCURED))
        return true;
    return QTableView::event(e);
}

void kPropertyTable::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    QCoreApplication::postEvent(this, new vexal::kMessageEvent(vexal::WM_RESIZE_OCCURED));
}

// Takes one object per event, oldest first.
void kPropertyTable::OnDataArrived()
{
    kObject taken = nullptr;
    kObject previous = nullptr;
    {
        // The shown object is replaced under the lock, so CurrentData never clones a disposed one.
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.empty())
            return;
        taken = queue_.front();
        queue_.pop_front();
        previous = shown_;
        shown_ = taken;
    }
    // The window thread is the only one that changes shown_, so reading it unlocked is safe here.
    content_->Show(taken);
    // The old object is disposed of after content_ has been given the new one, and outside the
    // lock, so a slow disposal does not hold up SetData.
    kData_Dispose(previous);
    ApplyContent();
}

void kPropertyTable::ApplyContent()
{
    const vexal::PropertyTableContent::ShapeChange change = content_->TakeShapeChange();
    ApplyContent(change.columns, change.rows);
}

// A refresh is enough while the shape is the same; otherwise the model is reset and the widths are
// set again. If only rows changed, a column dragged to 150 pixels is 150 wide afterwards.
void kPropertyTable::ApplyContent(bool columnsChanged, bool rowsChanged)
{
    if (!columnsChanged && !rowsChanged) {
        model_->Refresh();
        return;
    }
    // Resetting the model resets the header's widths too. Columns that were not recreated keep
    // the widths they have (a user may have dragged them); recreated ones take the content's.
    std::vector<int> kept;
    if (!columnsChanged)
        for (int c = 0; c < content_->ColumnCount(); ++c)
            kept.push_back(columnWidth(c));
    model_->Reset();
    for (int c = 0; c < content_->ColumnCount(); ++c)
        setColumnWidth(
            c, columnsChanged ? content_->ColumnAt(c).width_px : kept[static_cast<std::size_t>(c)]);
}

// The view is brought up to date whatever the status, so it follows the content after a failure
// too.
kStatus kPropertyTable::DisplayImage(kObject image)
{
    kStatus status = content_->DisplayImage(image);
    ApplyContent();
    return status;
}

// Fits to the viewport, which excludes the scroll bar, and needs no model reset.
void kPropertyTable::AutoFitColumns()
{
    content_->AutoFitColumns(viewport()->width());
    for (int c = 0; c < content_->ColumnCount(); ++c)
        setColumnWidth(c, content_->ColumnAt(c).width_px);
    viewport()->update();
}
