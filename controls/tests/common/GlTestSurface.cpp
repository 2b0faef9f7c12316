/*
 * Sets up an OpenGL 2.1 compatibility context that draws into a framebuffer object, and reads the
 * pixels back. If any step of the constructor fails, the context is dropped, and isValid then
 * returns false. Drawing must be preceded by makeCurrent, which also binds the framebuffer; image
 * and pixelAt call it themselves and leave the context current. The free functions at the end work
 * on the images alone and need no context.
 */
#include "GlTestSurface.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <cstdlib>

namespace vexal::testing {

GlTestSurface::GlTestSurface(int width, int height, bool depthAndStencil)
    : width_(width)
    , height_(height)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(depthAndStencil ? 24 : 0);
    format.setStencilBufferSize(depthAndStencil ? 8 : 0);
    format.setSwapInterval(0);

    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    // Sharing has to be set before create() to take effect.
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        context_->setShareContext(shared);
    if (!context_->create()) {
        context_.reset();
        return;
    }
    surface_ = std::make_unique<QOffscreenSurface>();
    // Uses the format the context really got, which can differ from the one requested, so that the
    // two match.
    surface_->setFormat(context_->format());
    surface_->create();
    if (!surface_->isValid() || !context_->makeCurrent(surface_.get())) {
        context_.reset();
        return;
    }
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(depthAndStencil ? QOpenGLFramebufferObject::CombinedDepthStencil
                                            : QOpenGLFramebufferObject::NoAttachment);
    fboFormat.setInternalTextureFormat(0x8058 /* GL_RGBA8 */);
    // Needs the context current, so it can only be made after the surface.
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height, fboFormat);
    if (!fbo_->isValid()) {
        fbo_.reset();
        context_->doneCurrent();
        context_.reset();
        return;
    }
    fbo_->bind();
    // The viewport belongs to the context and outlasts doneCurrent, so makeCurrent does not set it
    // again. A caller that changes it has to restore it.
    context_->functions()->glViewport(0, 0, width, height);
    context_->doneCurrent();
}

GlTestSurface::~GlTestSurface()
{
    // The framebuffer object must be deleted while its context is current, so it is not left to
    // the member destructors.
    if (context_ && fbo_) {
        context_->makeCurrent(surface_.get());
        fbo_.reset();
        context_->doneCurrent();
    }
}

bool GlTestSurface::isValid() const
{
    return context_ && fbo_;
}

QOpenGLContext* GlTestSurface::context() const
{
    return context_.get();
}

bool GlTestSurface::makeCurrent()
{
    if (!isValid() || !context_->makeCurrent(surface_.get()))
        return false;
    // Bound on every call, since drawing code may have bound another framebuffer in between.
    fbo_->bind();
    return true;
}

void GlTestSurface::doneCurrent()
{
    if (context_)
        context_->doneCurrent();
}

QImage GlTestSurface::image()
{
    if (!makeCurrent())
        return {};
    QOpenGLFunctions* gl = context_->functions();
    gl->glFinish();
    // This format has the byte order that glReadPixels writes for GL_RGBA. Its rows of 4 bytes per
    // pixel have no padding, so the pixels can go straight into the image. GL delivers the bottom
    // row first, hence the vertical flip on return.
    QImage image(width_, height_, QImage::Format_RGBA8888);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // Opaque, as a window shows it: pictures drawn without blending leave alpha 0 behind.
    return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

QRgb GlTestSurface::pixelAt(int x, int yFromBottom)
{
    // Outside the surface, or without a context, the result is 0, the same as a transparent black
    // pixel.
    if (!makeCurrent() || x < 0 || yFromBottom < 0 || x >= width_ || yFromBottom >= height_)
        return 0;
    unsigned char rgba[4] = {};
    QOpenGLFunctions* gl = context_->functions();
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(x, yFromBottom, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Alpha is kept here, unlike in image(). On a surface 100 high, yFromBottom 0 is row 99 of
    // image().
    return qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
}

bool GlTestSurface::savePng(const QString& path)
{
    const QImage shot = image();
    return !shot.isNull() && shot.save(path, "PNG");
}

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match)
{
    // The right and bottom of a QRect are inclusive, hence <= in the loops. An area outside the
    // image gives an empty box, and the count stays 0.
    const QRect box = area.intersected(image.rect());
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += match(image.pixel(x, y)) ? 1 : 0;
    return count;
}

QRect ChangedBounds(const QImage& image, QRgb background)
{
    // The bounds start inside out, so the first differing pixel sets all four, and right stays -1
    // when there is none.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (background & 0xFFFFFF))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Both corners are inclusive: one differing pixel at (3, 4) gives a 1 x 1 rectangle.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Each channel is compared by itself. With tolerance 2, (10, 10, 10) matches (12, 8, 10) but not
// (13, 10, 10).
bool SameColor(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace vexal::testing
