/*
 * Ties Qt's GL callbacks to the functions a canvas registers: initializeGL numbers the new context
 * and runs the initializer, and paintGL runs the painter while IsPainting reports true. Outside
 * those callbacks, a caller brackets its GL work with MakeCurrent and DoneCurrent.
 */
#include "display2d/Display2dGlWidget.h"

#include <QOpenGLContext>
#include <atomic>

namespace {

// Generations are unique across widgets, so a canvas moved between surfaces never mistakes one
// context for another.
std::atomic<k64u> lastGeneration { 0 };

} // namespace

Display2dGlWidget::Display2dGlWidget(QWidget* parent)
    : QOpenGLWidget(parent)
{
    setFormat(surfaceFormat());
}

Display2dGlWidget::~Display2dGlWidget() = default;

QSurfaceFormat Display2dGlWidget::surfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapInterval(0);
    return format;
}

// Qt's makeCurrent returns nothing, so success is read back from the thread's current context.
bool Display2dGlWidget::MakeCurrent()
{
    if (!context() || !isValid())
        return false;
    makeCurrent();
    return QOpenGLContext::currentContext() == context();
}

void Display2dGlWidget::DoneCurrent()
{
    if (context())
        doneCurrent();
}

double Display2dGlWidget::DpiX() const
{
    return logicalDpiX();
}

double Display2dGlWidget::DpiY() const
{
    return logicalDpiY();
}

void Display2dGlWidget::initializeGL()
{
    // Raised before the initializer runs, so that it already reads the new number; numbers start
    // at 1, which leaves 0 for no context yet.
    generation_ = ++lastGeneration;
    if (init_)
        init_();
}

void Display2dGlWidget::paintGL()
{
    painting_ = true;
    if (paint_)
        paint_();
    painting_ = false;
}
