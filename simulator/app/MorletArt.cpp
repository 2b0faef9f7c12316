/*
 * Paints the application icon, the playback icons and the About banner with QPainter, so no image
 * files are needed. Shapes are given as fractions of the picture's size, which lets one set of
 * numbers serve every size. The functions keep no state between calls; they share just the two
 * colours below.
 */
#include "MorletArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kInk(40, 48, 60);
const QColor kAccent(0, 120, 170);

} // namespace

QIcon MorletAppIcon()
{
    QIcon icon;
    // Each size is painted on its own instead of being scaled from one picture, so edges and line
    // widths suit it.
    for (int size : { 16, 32, 48 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(kAccent);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        // A trace over a baseline: recorded data played back.
        QPainterPath trace;
        trace.moveTo(size * 0.12, size * 0.62);
        trace.cubicTo(size * 0.35, size * 0.05, size * 0.55, size * 0.95, size * 0.88, size * 0.35);
        // The line is a tenth of the side: 1.6 pixels at 16 and 4.8 at 48. The floor of 1.5 would
        // matter just below 15 pixels.
        painter.setPen(QPen(Qt::white, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(trace);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon MorletPlaybackIcon(PlaybackIcon which, int size)
{
    // Drawn at four times the size and scaled down, so the small shapes stay smooth.
    const int scale = 4;
    // For the default size of 11 the canvas is 44 pixels wide. The Stop square then starts at 5.28
    // and is 33.44 wide, which ends up as about 8.4 pixels with a margin of 1.3.
    const qreal s = size * scale;
    QPixmap pixmap(size * scale, size * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInk);
    switch (which) {
    case PlaybackIcon::Stop:
        painter.drawRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        break;
    case PlaybackIcon::Pause:
        painter.drawRect(QRectF(s * 0.12, s * 0.08, s * 0.28, s * 0.84));
        painter.drawRect(QRectF(s * 0.60, s * 0.08, s * 0.28, s * 0.84));
        break;
    case PlaybackIcon::Run: {
        const QPointF triangle[3] = { { s * 0.14, s * 0.04 }, { s * 0.94, s * 0.5 }, { s * 0.14, s * 0.96 } };
        // Run alone is green; the other shapes keep the ink colour set above.
        painter.setBrush(QColor(20, 130, 60));
        painter.drawPolygon(triangle, 3);
        break;
    }
    case PlaybackIcon::StepForward: {
        const QPointF triangle[3] = { { s * 0.06, s * 0.06 }, { s * 0.66, s * 0.5 }, { s * 0.06, s * 0.94 } };
        painter.drawPolygon(triangle, 3);
        painter.drawRect(QRectF(s * 0.72, s * 0.06, s * 0.22, s * 0.88));
        break;
    }
    }
    // The painter has to let go of the pixmap before its content is read for scaling.
    painter.end();
    return QIcon(pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPixmap MorletBanner(QSize size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0, 70, 110));
    gradient.setColorAt(1, kAccent);
    painter.fillRect(pixmap.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint recorded trace across the banner.
    QPainterPath trace;
    const qreal w = size.width(), h = size.height();
    trace.moveTo(0, h * 0.7);
    // Eight arcs, each an eighth of the width, start and end at 0.7 of the height. Odd ones bend
    // up and even ones down. A quadratic curve goes halfway to its control point, so the peaks lie
    // at 0.475 of the height and the dips at 0.825.
    for (int i = 1; i <= 8; ++i)
        trace.quadTo(w * (i - 0.5) / 8, h * (i % 2 ? 0.25 : 0.95), w * i / 8, h * 0.7);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 2));
    painter.drawPath(trace);
    QFont font = painter.font();
    font.setBold(true);
    // A third of the height: 60 gives 20 pixels. Below a height of 30 the minimum of 10 applies.
    font.setPixelSize(std::max(10, size.height() / 3));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect().adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("Server Simulator"));
    return pixmap;
}
