// The QOpenGLWidget a 2-D canvas draws on: compatibility profile 2.1, RGBA8, no depth or stencil,
// no waiting for the vertical retrace. A new context (first show, or a move to another top-level
// window) raises the context generation, and the canvas then makes its GL objects again.
#ifndef VEXAL_DISPLAY2D_GLWIDGET_H
#define VEXAL_DISPLAY2D_GLWIDGET_H

#include "display2d/Display2dSurface.h"

#include <QOpenGLWidget>
#include <functional>

class VEXAL_API Display2dGlWidget : public QOpenGLWidget, public kDisplay2dSurface {
public:
    explicit Display2dGlWidget(QWidget* parent = nullptr);
    ~Display2dGlWidget() override;

    // Called inside paintGL with the context current and the widget's framebuffer bound.
    void setPainter(std::function<void()> paint) { paint_ = std::move(paint); }
    // Called at every new context, before the first paint in it.
    void setInitializer(std::function<void()> init) { init_ = std::move(init); }

    bool MakeCurrent() override;
    void DoneCurrent() override;
    bool IsPainting() const override { return painting_; }
    k64u ContextGeneration() const override { return generation_; }
    double DpiX() const override;
    double DpiY() const override;

    static QSurfaceFormat surfaceFormat();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    std::function<void()> paint_;
    std::function<void()> init_;
    bool painting_ = false;
    k64u generation_ = 0;
};

#endif
