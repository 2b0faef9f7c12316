/*
 * A bar that divides an area of its parent between two panes: horizontal (pane 0 above,
 * pane 1 below) or vertical (pane 0 left, pane 1 right). The user drags it; on a resize of
 * the area it keeps its relative position.
 */
#ifndef VEXAL_CSPLITTERBAR_H
#define VEXAL_CSPLITTERBAR_H

#include <QPointer>
#include <QWidget>
#include <vexal/SplitterGeometry.h>
#include <vexal/VexalExport.h>

class QRubberBand;

class VEXAL_API CSplitterBar : public QWidget {
    Q_OBJECT
public:
    CSplitterBar();
    ~CSplitterBar() override;

    /** Places the bar centred across `area` (parent coordinates) and makes it a hidden child
     *  of `parent`; nonzero on success. */
    int Create(unsigned style, const vexal::SplitRect& area, int barWidth, QWidget* parent, unsigned id,
        int horizontal);
    /** Sets pane 0 or 1 (other indexes set nothing); the bar shows while both are set. */
    void SetPane(int index, QWidget* window);
    /** Moves the bar into `area` keeping its relative position, and lays out. */
    void Resize(const vexal::SplitRect& area);

    vexal::SplitRect Area() const { return area_; }
    vexal::SplitRect BarRect() const;
    bool IsHorizontal() const { return horizontal_; }
    bool IsDragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RecalcLayout();
    void MoveTracker(const QPoint& parentPoint);
    QPoint toParent(const QPointF& local) const;

    QRubberBand* tracker_ = nullptr;
    vexal::SplitRect area_ {};
    int barWidth_ = 0;
    bool dragging_ = false;
    QPointer<QWidget> pane0_;
    QPointer<QWidget> pane1_;
    bool horizontal_ = true;
};

#endif
