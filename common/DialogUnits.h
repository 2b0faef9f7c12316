// Places controls by dialog units, as the dialogs' layouts are given: a horizontal unit is a
// quarter of the font's average character width and a vertical unit an eighth of its height.
#ifndef MORLET_DIALOGUNITS_H
#define MORLET_DIALOGUNITS_H

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

class DialogUnits {
public:
    explicit DialogUnits(const QWidget* dialog)
    {
        const QFontMetrics metrics(dialog->font());
        static const QString alphabet
            = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX_ = (metrics.horizontalAdvance(alphabet) / 26.0 + 1) / 2.0;
        baseY_ = metrics.height();
    }
    int X(int units) const { return int(units * baseX_ / 4.0 + 0.5); }
    int Y(int units) const { return int(units * baseY_ / 8.0 + 0.5); }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }
    QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }
    // Puts `widget` at the rectangle; a text control shorter than its text needs grows about its
    // centre line, so nothing is clipped.
    void Place(QWidget* widget, int x, int y, int width, int height) const
    {
        QRect rect = Rect(x, y, width, height);
        const int needed = widget->sizeHint().height();
        if (needed > rect.height())
            rect.adjust(0, -(needed - rect.height()) / 2, 0, (needed - rect.height() + 1) / 2);
        widget->setGeometry(rect);
    }

private:
    double baseX_ = 6;
    double baseY_ = 13;
};

#endif
