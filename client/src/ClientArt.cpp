/*
 * Paints the client's small pictures with QPainter and returns them as icons. Both functions
 * follow one path: a transparent canvas, an antialiased painter, a switch that draws one picture,
 * then a QIcon made from the pixmap. Nothing is cached, so each call paints anew, and because
 * QPixmap needs a QGuiApplication, that object must exist before either is called.
 */
#include "ClientArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

QPixmap Canvas(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap holds undefined pixels, so without this fill the background could show random
    // content.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QIcon ClientToolbarIcon(ToolbarImage image)
{
    QPixmap pixmap = Canvas(16, 15);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case ToolbarImage::Connect:
    case ToolbarImage::Disconnect: {
        // Two plug halves, joined or apart.
        const bool joined = image == ToolbarImage::Connect;
        // Joined, the two bodies span x 5 to 8 and 8 to 11 and touch; apart, they span 3 to 6 and
        // 10 to 13, leaving a gap of 4.
        const QColor colour = joined ? QColor(0, 128, 0) : QColor(160, 0, 0);
        p.setPen(QPen(colour, 2));
        p.drawLine(1, 7, joined ? 6 : 4, 7);
        p.drawLine(joined ? 10 : 12, 7, 15, 7);
        p.setBrush(colour);
        p.drawRect(joined ? 5 : 3, 4, 3, 6);
        p.drawRect(joined ? 8 : 10, 4, 3, 6);
        break;
    }
    case ToolbarImage::Record:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        // The half pixel centres the disc at (8, 7.5), the middle of the 16 x 15 canvas.
        p.drawEllipse(QRectF(3, 2.5, 10, 10));
        break;
    case ToolbarImage::Start:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 140, 0));
        p.drawPolygon(QPolygonF({ QPointF(4, 2), QPointF(13, 7.5), QPointF(4, 13) }));
        break;
    case ToolbarImage::Standby:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 60, 160));
        p.drawRect(4, 3, 3, 9);
        p.drawRect(9, 3, 3, 9);
        break;
    case ToolbarImage::Stop:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(4, 3, 9, 9);
        break;
    case ToolbarImage::Events:
        p.setPen(QPen(QColor(200, 120, 0), 2));
        p.drawPolyline(QPolygonF(
            { QPointF(1, 8), QPointF(5, 8), QPointF(7, 3), QPointF(9, 12), QPointF(11, 8), QPointF(15, 8) }));
        break;
    }
    return QIcon(pixmap);
}

QIcon ClientTreeIcon(TreeImage image)
{
    QPixmap pixmap = Canvas(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Set once for all four pictures; the cases change only the brush.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    switch (image) {
    case TreeImage::System:
        p.setBrush(QColor(70, 110, 190));
        p.drawRect(1, 2, 14, 9);
        p.drawRect(5, 12, 6, 2);
        break;
    case TreeImage::Group:
        p.setBrush(QColor(230, 190, 60));
        p.drawRect(1, 4, 14, 10);
        p.drawRect(1, 2, 6, 2);
        break;
    case TreeImage::Sensor:
        p.setBrush(QColor(0, 150, 90));
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case TreeImage::Station:
        p.setBrush(QColor(150, 80, 170));
        p.drawRect(2, 2, 12, 12);
        p.drawLine(5, 6, 11, 6);
        p.drawLine(5, 10, 11, 10);
        break;
    }
    return QIcon(pixmap);
}
