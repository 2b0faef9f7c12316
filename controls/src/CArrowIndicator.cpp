/*
 * Turns a text and a target point into a masked popup window whose left tip points at that target.
 * A new text or font goes through Rebuild, which measures the text, derives the shape, resizes and
 * masks the window, then places and repaints it. A new target just moves the window. Painting
 * reads the stored shape, so text, font and shape must agree beforehand.
 */
#include "CArrowIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <vexal/kVisualizerMessages.h>

// For cy = 16, a = 10, b = 15 and d = 46; making d odd gives d = 47 and b = 16. Then e = 23, so
// the text starts at (23, 16) and the tip is at (0, 24).
ArrowShape ArrowShapeFor(bool emptyText, int cx, int cy)
{
    ArrowShape s;
    if (emptyText)
        return s;
    const int a = 2 * cy / 3;
    int b = a + cy / 3;
    int d = cy + 2 * b;
    if (d % 2 == 0) { // odd, so the tip stands on a middle row
        ++d;
        ++b;
    }
    const int e = d / 2;
    s.width = cy / 2 + cx + e;
    s.height = d;
    s.textPosition = QPoint(e, b);
    s.outline = QPolygon({ QPoint(0, e + 1), QPoint(e, 0), QPoint(e, a), QPoint(s.width, a),
        QPoint(s.width, d - a + 1), QPoint(e, d - a + 1), QPoint(e, d) });
    return s;
}

CArrowIndicator::CArrowIndicator()
    : QWidget(nullptr,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QString::fromLatin1(vexal::kCLASS_ARROW_INDICATOR));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::ArrowCursor);
}

int CArrowIndicator::Create()
{
    setGeometry(0, 0, 0, 0);
    hide();
    return 1;
}

void CArrowIndicator::SetText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    Rebuild();
}

void CArrowIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Rebuild();
}

void CArrowIndicator::Rebuild()
{
    const QFontMetrics metrics(font());
    shape_ = ArrowShapeFor(text_.isEmpty(), metrics.horizontalAdvance(text_), metrics.height());
    resize(std::max(shape_.width, 1), std::max(shape_.height, 1));
    if (!shape_.outline.isEmpty())
        setMask(QRegion(shape_.outline));
    // Placing follows the resize because the vertical offset is half of the new height.
    Place();
    repaint();
}

void CArrowIndicator::MoveTo(QPoint tip)
{
    if (tip == tip_)
        return;
    tip_ = tip;
    Place();
}

void CArrowIndicator::Place()
{
    // INT_MIN marks a tip that was not set yet; computing a position from it would overflow.
    if (tip_.x() == INT_MIN)
        return;
    move(tip_.x() + 1, tip_.y() - shape_.height / 2);
}

void CArrowIndicator::ShowNoActivate()
{
    if (!isVisible())
        show();
}

void CArrowIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    painter.drawText(QRect(shape_.textPosition, QSize(metrics.horizontalAdvance(text_), metrics.height())),
        Qt::AlignLeft | Qt::AlignTop, text_);
    painter.drawPolygon(shape_.outline);
}
