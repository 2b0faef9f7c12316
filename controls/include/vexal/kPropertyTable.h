/*
 * Visualizer type 3: shows a data object as rows and columns of text: name/value lists, tables
 * of text, arrays and lists of plain values or records, and arrays of distributions with their
 * statistics. Objects may arrive on any thread; up to 20 wait, further ones are disposed of.
 */
#ifndef VEXAL_KPROPERTYTABLE_H
#define VEXAL_KPROPERTYTABLE_H

#include <QTableView>
#include <deque>
#include <memory>
#include <mutex>
#include <vexal/kVisualizer.h>

namespace vexal {
class PropertyTableContent;
class PropertyTableItemModel;
}

class VEXAL_API kPropertyTable : public QTableView, public kVisualizer {
    Q_OBJECT
public:
    explicit kPropertyTable(QWidget* parent = nullptr);
    ~kPropertyTable() override;

    kVisualizerType Type() const override { return kVISUALIZER_PROPERTY_TABLE; }
    /** Queues the object and always returns kOK: the object belongs to the table in every case
     *  (it is disposed of at once when the queue is full). */
    kStatus SetData(void* data) override;
    kStatus CurrentData(void** data) override;

    /** 1 for a kArray1, kArrayList or collection of plain values, or a list of two lists. */
    static int CanVisualize(void* data);

    /** One column per pixel column, rows "@" per pixel row (8u, 16u and BGRX images). */
    kStatus DisplayImage(kObject image);
    /** Shares the client width among the columns. */
    void AutoFitColumns();

    /** The current texts. */
    const vexal::PropertyTableContent& Content() const;

    static constexpr std::size_t QUEUE_CAPACITY = 20;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnDataArrived();
    void ApplyContent(bool columnsChanged, bool rowsChanged);
    void ApplyContent();

    std::unique_ptr<vexal::PropertyTableContent> content_;
    vexal::PropertyTableItemModel* model_ = nullptr;
    std::mutex mutex_; /* guards queue_ and shown_ */
    std::deque<kObject> queue_;
    kObject shown_ = nullptr;
};

#endif
