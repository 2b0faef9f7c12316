/*
 * A scroll bar that keeps its last look in a pixmap. The image display repaints its whole window
 * for every frame, and with it its scroll bars, which have usually not changed: their style's
 * drawing then costs more than the picture's. Any event other than a paint (hover, press, timer,
 * resize, style, palette or activation change) and any change of range, value or steps draws the
 * bar anew; under the mouse or while a button is held it draws itself every time.
 */
#ifndef VEXAL_CACHEDSCROLLBAR_H
#define VEXAL_CACHEDSCROLLBAR_H

#include <QPixmap>
#include <QScrollBar>
#include <vexal/VexalExport.h>

class VEXAL_API CachedScrollBar : public QScrollBar {
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    QPixmap look_;
    bool stale_ = true;
};

#endif
