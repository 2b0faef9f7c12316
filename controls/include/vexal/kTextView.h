/*
 * Visualizer type 4: a read-only text window that shows a kString (light grey monospace on a
 * near-black background). Any other data object is accepted too and shown as a note of its type.
 * Objects may arrive on any thread; a 50 ms timer shows the newest one and disposes of the rest.
 */
#ifndef VEXAL_KTEXTVIEW_H
#define VEXAL_KTEXTVIEW_H

#include <QPlainTextEdit>
#include <QTimer>
#include <mutex>
#include <vexal/kVisualizer.h>

class VEXAL_API kTextView : public QPlainTextEdit, public kVisualizer {
    Q_OBJECT
public:
    explicit kTextView(QWidget* parent = nullptr);
    ~kTextView() override;

    kVisualizerType Type() const override { return kVISUALIZER_TEXT_VIEW; }
    /** Keeps the object as the pending one, disposing of a pending one never shown; always kOK. */
    kStatus SetData(void* data) override;
    kStatus CurrentData(void** data) override;

    /** 1 for a kString (or a type derived from it). */
    static int CanVisualize(void* data);

    /** Takes the pending object, if any, and shows it (the timer's work). */
    kStatus ProcessDataQueue();

    static constexpr int TIMER_PERIOD_MS = 50;

private:
    void UpdateView();

    kObject pending_ = nullptr; /* guarded by lock_ */
    kObject shown_ = nullptr; /* window thread only */
    std::mutex lock_;
    QTimer timer_;
};

#endif
