// An OpenGL test surface: a compatibility-profile context on an offscreen surface, drawing into a
// framebuffer object, with pixel read-back helpers. Tests and benchmarks render into it under Xvfb
// (QT_QPA_PLATFORM=xcb); the offscreen platform gives no GL context.
#ifndef VEXAL_TESTS_GLTESTSURFACE_H
#define VEXAL_TESTS_GLTESTSURFACE_H

#include <QImage>
#include <QRect>
#include <functional>
#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QOpenGLFramebufferObject;

namespace vexal::testing {

class GlTestSurface {
public:
    // depthAndStencil: a 24-bit depth and 8-bit stencil attachment (the mesh view); none otherwise.
    GlTestSurface(int width, int height, bool depthAndStencil = false);
    ~GlTestSurface();
    GlTestSurface(const GlTestSurface&) = delete;
    GlTestSurface& operator=(const GlTestSurface&) = delete;

    // False when no context could be made (no X display, no GL).
    bool isValid() const;
    int width() const { return width_; }
    int height() const { return height_; }
    QOpenGLContext* context() const;

    // Makes the context current and binds the framebuffer object; viewport = whole surface.
    bool makeCurrent();
    void doneCurrent();

    // The framebuffer as an opaque image (alpha dropped), top row first. Makes the context current.
    QImage image();
    // One pixel in GL coordinates (origin bottom left) as 0xAARRGGBB.
    QRgb pixelAt(int x, int yFromBottom);
    // Writes image() as PNG; false on failure.
    bool savePng(const QString& path);

private:
    int width_;
    int height_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

// Helpers over read-back images (top row first, as QImage holds them).

// Pixels in `area` (clipped to the image) for which `match` holds.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match);
// Bounding box of the pixels whose RGB differs from `background`; null QRect when there are none.
QRect ChangedBounds(const QImage& image, QRgb background);
// Same RGB within `tolerance` per channel (alpha ignored).
bool SameColor(QRgb a, QRgb b, int tolerance = 0);

} // namespace vexal::testing

#endif
