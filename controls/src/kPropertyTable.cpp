#include "PropertyTableContent.h"
#include "PropertyTableItemModel.h"
#include "VisualizerRules.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QResizeEvent>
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
    ApplyContent(true);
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

kStatus kPropertyTable::SetData(void* data)
{
    kObject obj = static_cast<kObject>(data);
    bool queued = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (queue_.size() < QUEUE_CAPACITY) {
            queue_.push_back(obj);
            queued = true;
        }
    }
    if (!queued)
        kData_Dispose(obj);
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
    kData_Dispose(previous);
    ApplyContent(content_->TakeShapeChanged());
}

void kPropertyTable::ApplyContent(bool shapeChanged)
{
    if (!shapeChanged) {
        model_->Refresh();
        return;
    }
    model_->Reset();
    for (int c = 0; c < content_->ColumnCount(); ++c)
        setColumnWidth(c, content_->ColumnAt(c).width_px);
}

kStatus kPropertyTable::DisplayImage(kObject image)
{
    kStatus status = content_->DisplayImage(image);
    ApplyContent(content_->TakeShapeChanged());
    return status;
}

void kPropertyTable::AutoFitColumns()
{
    content_->AutoFitColumns(viewport()->width());
    for (int c = 0; c < content_->ColumnCount(); ++c)
        setColumnWidth(c, content_->ColumnAt(c).width_px);
    viewport()->update();
}
