/*
 * The exposure indicator: a small top-most popup shaped like an arrow pointing left, with its
 * text in the box behind the arrow head. Shown without taking the focus.
 */
#ifndef VEXAL_CARROWINDICATOR_H
#define VEXAL_CARROWINDICATOR_H

#include <QPoint>
#include <QPolygon>
#include <QWidget>
#include <vexal/VexalExport.h>

/* The arrow's geometry for a text extent (cx, cy); all zero for an empty text. */
struct ArrowShape {
    int width = 0;
    int height = 0;
    QPoint textPosition;
    QPolygon outline; // the window's shape, tip at mid-height on the left
};

VEXAL_API ArrowShape ArrowShapeFor(bool emptyText, int textWidth, int textHeight);

class VEXAL_API CArrowIndicator : public QWidget {
public:
    CArrowIndicator();

    /** Makes the popup window (hidden); nonzero on success. */
    int Create();
    /** Sets the text, rebuilds the shape, moves and redraws at once. */
    void SetText(const QString& text);
    QString Text() const { return text_; }
    /** Moves the window so that its left edge is one pixel right of `tip` and it is centred on it. */
    void MoveTo(QPoint tip);
    QPoint Tip() const { return tip_; }
    void ShowNoActivate();
    const ArrowShape& Shape() const { return shape_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Rebuild();
    void Place();

    QString text_;
    QPoint tip_ { INT_MIN, INT_MIN };
    ArrowShape shape_;
};

#endif
