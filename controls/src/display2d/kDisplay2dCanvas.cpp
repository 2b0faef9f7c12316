#include "display2d/kDisplay2dCanvas.h"

#include "display2d/Display2dCanvasMath.h"
#include "display2d/kDisplay2dFont.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_POINT_SPRITE
#define GL_POINT_SPRITE 0x8861
#define GL_COORD_REPLACE 0x8862
#endif

namespace {

constexpr int kCircleLevels = 6;

// A sprite's texture, found again by the look it pictures.
struct SpriteTexture {
    vexal::MarkerLook look;
    GLuint texture = 0;
};

} // namespace

struct kDisplay2dCanvasClass {
    kDisplay2dSurface* surface = nullptr;
    k32s viewport[4] = { 0, 0, 100, 100 };
    GLdouble projection[16] = {};
    k32f pointSize = 1;
    k32f lineWidth = 1;
    kColor fillColor = 0xFF808080;
    kColor lineColor = 0xFFFFFFFF;
    kColor backColor = 0;
    kColor textColor = 0xFFFFFFFF;
    k32f sentPointSize = 0;
    k32f sentLineWidth = 0;
    kColor sentColor = 0;
    bool colorSent = false;
    k32s blendMode = 1;
    k32s fillMode = kDISPLAY2D_FILL_OUTLINE;
    k32s smoothing = 1;
    kDisplay2dCanvasInfo info {};
    k32s matrixDepth = 0;
    k32s currentDepth = 0;
    bool madeCurrent = false;
    k64u generation = 0; // of the GL state and circle lists; 0 = none yet
    GLuint circleBase = 0; // 2 x 6 lists: discs then outlines
    k32s lastEllipsePoints = 0;
    // Fonts are made and released on the window's thread and on the thread that builds scenes;
    // their GL halves are made and deleted on the window's thread only. `fontLock` guards the
    // lists and the resolution and is never held across FreeType or GL work.
    std::thread::id windowThread;
    kDisplay2dFontLibrary fontLibrary = nullptr; // the window's thread's
    kDisplay2dFontLibrary builderLibrary = nullptr; // any other thread's, under builderLock
    std::mutex builderLock;
    std::mutex fontLock;
    double dpi[2] = { 96, 96 };
    struct FontUse {
        kDisplay2dFont font;
        kSize users;
    };
    std::vector<FontUse> fontsInUse; // shared by every user of an equal font
    std::vector<kDisplay2dFont> fontCache; // oldest first
    std::vector<kDisplay2dFont> retiredFonts; // out of the cache, GL half still to delete
    std::atomic<k64u> windowThreadTextWork { 0 };
    std::vector<SpriteTexture> sprites; // of `generation`, most recently used last
    vexal::MarkerPictures markerPictures;
    std::vector<kPoint32f> pixelPoints; // where overlapping points are drawn, kept between frames
    std::vector<k8u> scratch;
    kImage source = nullptr;
    kImage target = nullptr;
};

namespace {

void sendColor(kDisplay2dCanvas c, kColor color)
{
    if (c->colorSent && c->sentColor == color)
        return;
    glColor4ub(static_cast<GLubyte>(color >> 16), static_cast<GLubyte>(color >> 8),
        static_cast<GLubyte>(color), static_cast<GLubyte>(color >> 24));
    c->sentColor = color;
    c->colorSent = true;
}

void sendLineWidth(kDisplay2dCanvas c, k32f width)
{
    if (c->sentLineWidth == width)
        return;
    glLineWidth(width);
    c->sentLineWidth = width;
}

void sendPointSize(kDisplay2dCanvas c, k32f size)
{
    if (c->sentPointSize == size)
        return;
    glPointSize(size);
    c->sentPointSize = size;
}

void applyBlend(kDisplay2dCanvas c)
{
    switch (c->blendMode) {
    case 0:
        glDisable(GL_BLEND);
        break;
    case 2:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
        break;
    default:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

void applySmoothing(kDisplay2dCanvas c)
{
    if (c->smoothing) {
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POINT_SMOOTH);
    } else {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_POINT_SMOOTH);
    }
}

void applyBackColor(kDisplay2dCanvas c)
{
    const kColor b = c->backColor;
    glClearColor(((b >> 16) & 0xFF) / 255.0f, ((b >> 8) & 0xFF) / 255.0f, (b & 0xFF) / 255.0f,
        ((b >> 24) & 0xFF) / 255.0f);
}

void applyViewport(kDisplay2dCanvas c)
{
    const k32s* v = c->viewport;
    glViewport(v[0], v[1], v[2], v[3]);
    glScissor(v[0], v[1], v[2], v[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(v[0], static_cast<double>(v[0]) + v[2], v[1], static_cast<double>(v[1]) + v[3], -1, 1);
    glGetDoublev(GL_PROJECTION_MATRIX, c->projection);
    glMatrixMode(GL_MODELVIEW);
}

void makeCircleLists(kDisplay2dCanvas c)
{
    c->circleBase = glGenLists(2 * kCircleLevels);
    if (c->circleBase == 0)
        return;
    for (int level = 0; level < kCircleLevels; ++level) {
        const int n = vexal::EllipsePointCount(level);
        std::vector<kPoint32f> points(n);
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * i / (n - 1);
            points[i] = { static_cast<k32f>(std::sin(a)), static_cast<k32f>(std::cos(a)) };
        }
        glNewList(c->circleBase + level, GL_COMPILE);
        glBegin(GL_TRIANGLE_FAN);
        for (const kPoint32f& p : points)
            glVertex2f(p.x, p.y);
        glVertex2f(points[0].x, points[0].y);
        glEnd();
        glEndList();
        glNewList(c->circleBase + kCircleLevels + level, GL_COMPILE);
        glBegin(GL_LINE_LOOP);
        for (const kPoint32f& p : points)
            glVertex2f(p.x, p.y);
        glEnd();
        glEndList();
    }
}

// The per-context state, made again whenever the window's context is new.
void initGl(kDisplay2dCanvas c, k64u generation)
{
    c->generation = generation;
    c->sprites.clear(); // their textures went with the old context
    glGetFloatv(GL_POINT_SIZE_RANGE, c->info.pointSizeRange);
    glGetFloatv(GL_POINT_SIZE_GRANULARITY, &c->info.pointSizeGranularity);
    glGetFloatv(GL_LINE_WIDTH_RANGE, c->info.lineWidthRange);
    glGetFloatv(GL_LINE_WIDTH_GRANULARITY, &c->info.lineWidthGranularity);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    c->sentPointSize = c->sentLineWidth = 0;
    c->colorSent = false;
    applyBackColor(c);
    applyBlend(c);
    applySmoothing(c);
    applyViewport(c);
    glLoadIdentity();
    makeCircleLists(c);
}

bool hasContext(kDisplay2dCanvas c)
{
    return c->currentDepth > 0 && c->generation != 0;
}

kStatus drawOutlineAndFill(
    kDisplay2dCanvas c, GLenum fillPrimitive, GLenum outlinePrimitive, GLint first, GLsizei n)
{
    const bool outline = c->smoothing || c->fillMode != kDISPLAY2D_FILL_ONLY;
    if (c->fillMode != kDISPLAY2D_FILL_OUTLINE) {
        sendColor(c, c->fillColor);
        glDrawArrays(fillPrimitive, first, n);
    }
    if (outline) {
        // With fill only, the outline is the smooth edge of the fill.
        const bool edge = c->fillMode == kDISPLAY2D_FILL_ONLY;
        sendLineWidth(c, edge ? 1.0f : c->lineWidth);
        sendColor(c, edge ? c->fillColor : c->lineColor);
        glDrawArrays(outlinePrimitive, first, n);
    }
    return kOK;
}

template <typename P>
kStatus drawPolygons(kDisplay2dCanvas c, const P* points, kSize perPolygon, kSize count, GLenum type)
{
    if (!hasContext(c))
        return kERROR;
    if (!points || perPolygon == 0 || count == 0)
        return kOK;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, type, 0, points);
    for (kSize i = 0; i < count; ++i)
        drawOutlineAndFill(c, GL_POLYGON, GL_LINE_LOOP, static_cast<GLint>(i * perPolygon),
            static_cast<GLsizei>(perPolygon));
    glDisableClientState(GL_VERTEX_ARRAY);
    return kOK;
}

template <typename P>
kStatus drawLines(kDisplay2dCanvas c, const P* points, kSize perLine, kSize count, GLenum type)
{
    if (!hasContext(c))
        return kERROR;
    if (!points || perLine == 0 || count == 0)
        return kOK;
    sendLineWidth(c, c->lineWidth);
    sendColor(c, c->lineColor);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, type, 0, points);
    if (perLine == 2) {
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(2 * count));
    } else {
        for (kSize i = 0; i < count; ++i)
            glDrawArrays(GL_LINE_STRIP, static_cast<GLint>(i * perLine), static_cast<GLsizei>(perLine));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    return kOK;
}

// A point is dropped whole when its centre leaves the clip volume, which is the viewport. For
// points that reach `reach` pixels around their centre the volume (and the viewport, so that
// canvas pixels still map one to one) is widened by that much; the scissor box stays on the
// viewport and cuts what lies beyond it. Undone by narrowClipVolume.
void widenClipVolume(kDisplay2dCanvas c, double reach)
{
    const k32s* v = c->viewport;
    const GLint m = std::isfinite(reach) ? static_cast<GLint>(std::clamp(std::ceil(reach), 0.0, 4096.0)) : 0;
    glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(v[0], v[1], v[2], v[3]);
    glViewport(v[0] - m, v[1] - m, v[2] + 2 * m, v[3] + 2 * m);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(static_cast<double>(v[0]) - m, static_cast<double>(v[0]) + v[2] + m,
        static_cast<double>(v[1]) - m, static_cast<double>(v[1]) + v[3] + m, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

void narrowClipVolume()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

template <typename P> kStatus drawPoints(kDisplay2dCanvas c, const P* points, kSize count, GLenum type)
{
    if (!hasContext(c))
        return kERROR;
    // The GL refuses a size of 0 or below and would draw at the size it had.
    if (!points || count == 0 || !(c->pointSize > 0))
        return kOK;
    sendPointSize(c, c->pointSize);
    sendColor(c, c->lineColor);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, type, 0, points);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    glDisableClientState(GL_VERTEX_ARRAY);
    return kOK;
}

// Draws points of `reach` pixels around their centre so that each one overlapping the viewport is
// seen once, clipped to it. The GL drops a point whose centre leaves its clip volume, and would
// decide that in floats through the world matrix, a tenth of a pixel from where this mapping in
// doubles puts it when the world lies far from zero against its size. So the points go to the GL
// as the canvas pixels found here, and each goes to one batch: those well inside as they are, those
// within a pixel of an edge or beyond it but within reach in a clip volume widened by more than
// that (a widened viewport costs the rasteriser, so only they get it), the rest to none. No point
// lies near the edge of the volume it is drawn in.
void drawOverlappingPoints(
    kDisplay2dCanvas c, const kRect32f& world, const kPoint32f* points, kSize count, double reach)
{
    constexpr double kMargin = 1; // pixels, far beyond what floats make of a canvas position
    c->pixelPoints.resize(count);
    kPoint32f* pixels = c->pixelPoints.data();
    const k32s* v = c->viewport;
    const double left = v[0], right = static_cast<double>(v[0]) + v[2];
    const double bottom = v[1], top = static_cast<double>(v[1]) + v[3];
    const double originX = world.width >= 0 ? left : right, originY = world.height >= 0 ? bottom : top;
    const double scaleX = v[2] / static_cast<double>(world.width);
    const double scaleY = v[3] / static_cast<double>(world.height);
    // Inside ones from the front, edge ones from the back.
    kSize inside = 0, edge = count;
    for (kSize i = 0; i < count; ++i) {
        const double px = originX + scaleX * (static_cast<double>(points[i].x) - world.x);
        const double py = originY + scaleY * (static_cast<double>(points[i].y) - world.y);
        if (px >= left + kMargin && px <= right - kMargin && py >= bottom + kMargin && py <= top - kMargin)
            pixels[inside++] = { static_cast<k32f>(px), static_cast<k32f>(py) };
        else if (px > left - reach && px < right + reach && py > bottom - reach && py < top + reach)
            pixels[--edge] = { static_cast<k32f>(px), static_cast<k32f>(py) };
    }
    glPushMatrix();
    glLoadIdentity(); // canvas pixels
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, pixels);
    if (inside > 0)
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(inside));
    if (edge < count) {
        widenClipVolume(c, reach + kMargin);
        glDrawArrays(GL_POINTS, static_cast<GLint>(edge), static_cast<GLsizei>(count - edge));
        narrowClipVolume();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

// The texture of a picture: found by its look, else made (and the least recently used one dropped).
GLuint spriteTexture(kDisplay2dCanvas c, const vexal::MarkerPicture& sprite)
{
    if (!c->sprites.empty() && vexal::SameLook(c->sprites.back().look, sprite.look))
        return c->sprites.back().texture;
    for (auto it = c->sprites.begin(); it != c->sprites.end(); ++it) {
        if (vexal::SameLook(it->look, sprite.look)) {
            std::rotate(it, it + 1, c->sprites.end());
            return c->sprites.back().texture;
        }
    }
    if (c->sprites.size() >= kDISPLAY2D_SPRITE_CACHE_CAPACITY) {
        glDeleteTextures(1, &c->sprites.front().texture);
        c->sprites.erase(c->sprites.begin());
    }
    SpriteTexture made;
    made.look = sprite.look;
    glGenTextures(1, &made.texture);
    glBindTexture(GL_TEXTURE_2D, made.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sprite.side, sprite.side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        sprite.rgba.data());
    c->sprites.push_back(std::move(made));
    return c->sprites.back().texture;
}

template <typename R> kStatus drawEllipses(kDisplay2dCanvas c, const R* rects, kSize count, k64f detail)
{
    if (!hasContext(c))
        return kERROR;
    const k32s level = vexal::EllipseLevel(detail);
    c->lastEllipsePoints = vexal::EllipsePointCount(level);
    if (!rects || count == 0 || c->circleBase == 0)
        return kOK;
    const bool outline = c->smoothing || c->fillMode != kDISPLAY2D_FILL_ONLY;
    const bool edge = c->fillMode == kDISPLAY2D_FILL_ONLY;
    for (kSize i = 0; i < count; ++i) {
        const R& r = rects[i];
        glPushMatrix();
        glTranslatef(static_cast<float>(r.x + r.width / 2.0f), static_cast<float>(r.y + r.height / 2.0f), 0);
        glScalef(static_cast<float>(r.width / 2.0f), static_cast<float>(r.height / 2.0f), 1);
        if (c->fillMode != kDISPLAY2D_FILL_OUTLINE) {
            sendColor(c, c->fillColor);
            glCallList(c->circleBase + level);
        }
        if (outline) {
            sendLineWidth(c, edge ? 1.0f : c->lineWidth);
            sendColor(c, edge ? c->fillColor : c->lineColor);
            glCallList(c->circleBase + kCircleLevels + level);
        }
        glPopMatrix();
    }
    return kOK;
}

bool onWindowThread(kDisplay2dCanvas c)
{
    return std::this_thread::get_id() == c->windowThread;
}

// The window's thread: deletes the GL halves of fonts that left the cache, with the context
// current (without one they went with their context or are left to the share group).
void destroyRetiredFonts(kDisplay2dCanvas c)
{
    std::vector<kDisplay2dFont> retired;
    {
        std::lock_guard<std::mutex> guard(c->fontLock);
        if (c->retiredFonts.empty())
            return;
        retired.swap(c->retiredFonts);
    }
    const bool drawing = kDisplay2dCanvas_BeginDraw(c) == kOK;
    for (kDisplay2dFont font : retired)
        kDisplay2dFont_Destroy(font, drawing ? c->generation : 0);
    if (drawing)
        kDisplay2dCanvas_EndDraw(c);
}

// Under fontLock: a font no longer used or cached. One never drawn has no GL half and goes at
// once on any thread.
void retireFont(kDisplay2dCanvas c, kDisplay2dFont font)
{
    if (kDisplay2dFont_GlGeneration(font) == 0) {
        kDisplay2dFont_Destroy(font, 0);
        return;
    }
    try {
        c->retiredFonts.push_back(font);
    } catch (const std::bad_alloc&) {
        kDisplay2dFont_Destroy(font, 0); // its GL objects stay until the context goes
    }
}

} // namespace

kStatus kDisplay2dCanvas_Construct(kDisplay2dCanvas* canvas, kDisplay2dSurface* surface, k32s unused)
{
    if (!canvas || !surface)
        return kERROR_PARAMETER;
    auto* c = new (std::nothrow) kDisplay2dCanvasClass();
    if (!c)
        return kERROR_MEMORY;
    c->surface = surface;
    c->windowThread = std::this_thread::get_id();
    c->dpi[0] = surface->DpiX();
    c->dpi[1] = surface->DpiY();
    // The GL half waits for the first BeginDraw: a window has no context before it is shown.
    kStatus status = kDisplay2dFontLibrary_Construct(&c->fontLibrary);
    if (status == kOK)
        status = kDisplay2dFontLibrary_Construct(&c->builderLibrary);
    if (status == kOK)
        status = kImage_Construct(&c->source, kTYPE_8U, 0, 0);
    if (status == kOK)
        status = kImage_Construct(&c->target, kTYPE_8U, 0, 0);
    if (status != kOK) {
        kDisplay2dCanvas_Destroy(c);
        return status;
    }
    *canvas = c;
    return kOK;
}

kStatus kDisplay2dCanvas_Destroy(kDisplay2dCanvas c)
{
    if (!c)
        return kOK;
    const bool drawing = kDisplay2dCanvas_BeginDraw(c) == kOK;
    const k64u generation = drawing ? c->generation : 0;
    for (const auto& use : c->fontsInUse)
        kDisplay2dFont_Destroy(use.font, generation);
    for (kDisplay2dFont font : c->fontCache)
        kDisplay2dFont_Destroy(font, generation);
    for (kDisplay2dFont font : c->retiredFonts)
        kDisplay2dFont_Destroy(font, generation);
    if (drawing && c->circleBase)
        glDeleteLists(c->circleBase, 2 * kCircleLevels);
    if (drawing)
        for (const SpriteTexture& sprite : c->sprites)
            glDeleteTextures(1, &sprite.texture);
    if (drawing) {
        c->currentDepth = 1;
        kDisplay2dCanvas_EndDraw(c);
    }
    kDisplay2dFontLibrary_Destroy(c->fontLibrary);
    kDisplay2dFontLibrary_Destroy(c->builderLibrary);
    kObject_Destroy(c->source);
    kObject_Destroy(c->target);
    delete c;
    return kOK;
}

kStatus kDisplay2dCanvas_BeginDraw(kDisplay2dCanvas c)
{
    if (c->currentDepth == 0) {
        if (c->surface->IsPainting()) {
            c->madeCurrent = false;
        } else {
            if (!c->surface->MakeCurrent())
                return kERROR;
            c->madeCurrent = true;
        }
        const k64u generation = c->surface->ContextGeneration();
        if (generation == 0) {
            if (c->madeCurrent)
                c->surface->DoneCurrent();
            return kERROR;
        }
        if (generation != c->generation)
            initGl(c, generation);
    }
    ++c->currentDepth;
    return kOK;
}

kStatus kDisplay2dCanvas_EndDraw(kDisplay2dCanvas c)
{
    if (c->currentDepth <= 0)
        return kERROR;
    if (--c->currentDepth == 0 && c->madeCurrent) {
        c->surface->DoneCurrent();
        c->madeCurrent = false;
    }
    return kOK;
}

kStatus kDisplay2dCanvas_Clear(kDisplay2dCanvas c)
{
    const kStatus status = kDisplay2dCanvas_BeginDraw(c);
    if (status != kOK)
        return status;
    destroyRetiredFonts(c);
    {
        std::lock_guard<std::mutex> guard(c->fontLock);
        c->dpi[0] = c->surface->DpiX();
        c->dpi[1] = c->surface->DpiY();
    }
    // The window may have set its own viewport and colour since the last frame.
    applyViewport(c);
    applyBackColor(c);
    c->colorSent = false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return kOK;
}

kStatus kDisplay2dCanvas_Present(kDisplay2dCanvas c)
{
    if (c->currentDepth > 0) {
        for (int i = 0; i < kDISPLAY2D_MAX_GL_ERRORS; ++i) {
            const GLenum error = glGetError();
            if (error == GL_NO_ERROR)
                break;
            kPrintf("Err: %d,", static_cast<int>(error));
        }
    }
    return kDisplay2dCanvas_EndDraw(c);
}

kDisplay2dCanvasInfo kDisplay2dCanvas_Info(kDisplay2dCanvas c)
{
    return c->info;
}

kDisplay2dSurface* kDisplay2dCanvas_Surface(kDisplay2dCanvas c)
{
    return c->surface;
}

kStatus kDisplay2dCanvas_SetPointSize(kDisplay2dCanvas c, k32f size)
{
    c->pointSize = size;
    return kOK;
}
kStatus kDisplay2dCanvas_SetLineWidth(kDisplay2dCanvas c, k32f width)
{
    c->lineWidth = width;
    return kOK;
}
kStatus kDisplay2dCanvas_SetFillColor(kDisplay2dCanvas c, kColor color)
{
    c->fillColor = color;
    return kOK;
}
kStatus kDisplay2dCanvas_SetLineColor(kDisplay2dCanvas c, kColor color)
{
    c->lineColor = color;
    return kOK;
}
kStatus kDisplay2dCanvas_SetTextColor(kDisplay2dCanvas c, kColor color)
{
    c->textColor = color;
    return kOK;
}
kStatus kDisplay2dCanvas_SetFillMode(kDisplay2dCanvas c, k32s mode)
{
    c->fillMode = mode;
    return kOK;
}
kColor kDisplay2dCanvas_LineColor(kDisplay2dCanvas c)
{
    return c->lineColor;
}
kColor kDisplay2dCanvas_FillColor(kDisplay2dCanvas c)
{
    return c->fillColor;
}
k32s kDisplay2dCanvas_FillMode(kDisplay2dCanvas c)
{
    return c->fillMode;
}

// The state-changing setters store the value and apply it when a context can be had; a window
// not yet shown gets it when its context is made.
template <typename F> static kStatus applyNow(kDisplay2dCanvas c, F&& apply)
{
    if (kDisplay2dCanvas_BeginDraw(c) != kOK)
        return kOK;
    apply();
    return kDisplay2dCanvas_EndDraw(c);
}

kStatus kDisplay2dCanvas_SetBackColor(kDisplay2dCanvas c, kColor color)
{
    c->backColor = color;
    return applyNow(c, [c] { applyBackColor(c); });
}
kStatus kDisplay2dCanvas_SetBlendMode(kDisplay2dCanvas c, k32s mode)
{
    c->blendMode = mode;
    return applyNow(c, [c] { applyBlend(c); });
}
kStatus kDisplay2dCanvas_SetSmoothing(kDisplay2dCanvas c, k32s smoothing)
{
    c->smoothing = smoothing ? 1 : 0;
    return applyNow(c, [c] { applySmoothing(c); });
}

kStatus kDisplay2dCanvas_SetViewport(kDisplay2dCanvas c, k32s x, k32s y, k32s width, k32s height)
{
    if (c->matrixDepth > 0)
        return kERROR;
    c->viewport[0] = x;
    c->viewport[1] = y;
    c->viewport[2] = width;
    c->viewport[3] = height;
    return applyNow(c, [c] { applyViewport(c); });
}

kStatus kDisplay2dCanvas_Viewport(kDisplay2dCanvas c, k32s* x, k32s* y, k32s* width, k32s* height)
{
    if (x)
        *x = c->viewport[0];
    if (y)
        *y = c->viewport[1];
    if (width)
        *width = c->viewport[2];
    if (height)
        *height = c->viewport[3];
    return kOK;
}

kStatus kDisplay2dCanvas_SetWorld(kDisplay2dCanvas c, k32f x, k32f y, k32f width, k32f height)
{
    if (!hasContext(c))
        return kERROR;
    const k32s* v = c->viewport;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(static_cast<float>(width < 0 ? v[0] + v[2] : v[0]),
        static_cast<float>(height < 0 ? v[1] + v[3] : v[1]), 0);
    glScalef(static_cast<float>(v[2]) / width, static_cast<float>(v[3]) / height, 1);
    glTranslatef(-x, -y, 0);
    return kOK;
}

kStatus kDisplay2dCanvas_PushMatrix(kDisplay2dCanvas c)
{
    if (hasContext(c))
        glPushMatrix();
    ++c->matrixDepth;
    return kOK;
}

kStatus kDisplay2dCanvas_PopMatrix(kDisplay2dCanvas c)
{
    if (c->matrixDepth <= 0)
        return kERROR;
    if (hasContext(c))
        glPopMatrix();
    --c->matrixDepth;
    return kOK;
}

kStatus kDisplay2dCanvas_Rotate(kDisplay2dCanvas c, k32f degrees)
{
    if (!hasContext(c))
        return kERROR;
    glRotatef(degrees, 0, 0, 1);
    return kOK;
}

kStatus kDisplay2dCanvas_Translate(kDisplay2dCanvas c, k32f x, k32f y)
{
    if (!hasContext(c))
        return kERROR;
    glTranslatef(x, y, 0);
    return kOK;
}

kStatus kDisplay2dCanvas_Project(kDisplay2dCanvas c, const kRect32f* world, kRect64f* window)
{
    if (!hasContext(c) || !world || !window)
        return kERROR;
    GLdouble model[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    const GLint viewport[4] = { c->viewport[0], c->viewport[1], c->viewport[2], c->viewport[3] };
    GLdouble x0, y0, z0, x1, y1, z1;
    if (gluProject(world->x, world->y, 0, model, c->projection, viewport, &x0, &y0, &z0) != GL_TRUE
        || gluProject(static_cast<double>(world->x) + world->width,
               static_cast<double>(world->y) + world->height, 0, model, c->projection, viewport, &x1, &y1,
               &z1)
            != GL_TRUE)
        return kERROR;
    *window = { x0, y0, x1 - x0, y1 - y0 };
    return kOK;
}

kStatus kDisplay2dCanvas_DrawPolygons32f(
    kDisplay2dCanvas c, const kPoint32f* points, kSize perPolygon, kSize count)
{
    return drawPolygons(c, points, perPolygon, count, GL_FLOAT);
}
kStatus kDisplay2dCanvas_DrawPolygons32s(
    kDisplay2dCanvas c, const kPoint32s* points, kSize perPolygon, kSize count)
{
    return drawPolygons(c, points, perPolygon, count, GL_INT);
}
kStatus kDisplay2dCanvas_DrawLines32f(kDisplay2dCanvas c, const kPoint32f* points, kSize perLine, kSize count)
{
    return drawLines(c, points, perLine, count, GL_FLOAT);
}
kStatus kDisplay2dCanvas_DrawLines32s(kDisplay2dCanvas c, const kPoint32s* points, kSize perLine, kSize count)
{
    return drawLines(c, points, perLine, count, GL_INT);
}
kStatus kDisplay2dCanvas_DrawPoints32f(kDisplay2dCanvas c, const kPoint32f* points, kSize count)
{
    return drawPoints(c, points, count, GL_FLOAT);
}
kStatus kDisplay2dCanvas_DrawPoints32s(kDisplay2dCanvas c, const kPoint32s* points, kSize count)
{
    return drawPoints(c, points, count, GL_INT);
}
kStatus kDisplay2dCanvas_DrawSprites32f(kDisplay2dCanvas c, const vexal::MarkerPicture* sprite,
    const kRect32f* world, const kPoint32f* points, kSize count)
{
    if (!hasContext(c))
        return kERROR;
    if (!sprite || sprite->side <= 0
        || sprite->rgba.size() != static_cast<size_t>(sprite->side) * sprite->side * 4 || !world || !points
        || count == 0)
        return kOK;
    if (sprite->side > c->info.pointSizeRange[1])
        return kERROR_PARAMETER;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_POINT_BIT | GL_TEXTURE_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, spriteTexture(c, *sprite));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_POINT_SPRITE);
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    glDisable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPointSize(static_cast<GLfloat>(sprite->side));
    // Markers that overlap the viewport are drawn, clipped to it, also when their centre lies
    // beyond its edge.
    kStatus status = kOK;
    try {
        drawOverlappingPoints(c, *world, points, count, sprite->side / 2.0 + 1);
    } catch (const std::bad_alloc&) {
        status = kERROR_MEMORY;
    }
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    return status;
}

kStatus kDisplay2dCanvas_DrawOverlappingPoints32f(
    kDisplay2dCanvas c, const kRect32f* world, const kPoint32f* points, kSize count)
{
    if (!hasContext(c))
        return kERROR;
    if (!world || !points || count == 0 || !(c->pointSize > 0))
        return kOK;
    sendPointSize(c, c->pointSize);
    sendColor(c, c->lineColor);
    try {
        drawOverlappingPoints(c, *world, points, count, c->pointSize / 2.0 + 1);
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    return kOK;
}

kSize kDisplay2dCanvas_SpriteCount(kDisplay2dCanvas c)
{
    return c->sprites.size();
}

vexal::MarkerPictures* kDisplay2dCanvas_MarkerPictures(kDisplay2dCanvas c)
{
    return c ? &c->markerPictures : nullptr;
}

kStatus kDisplay2dCanvas_DrawEllipses32f(kDisplay2dCanvas c, const kRect32f* rects, kSize count, k64f detail)
{
    return drawEllipses(c, rects, count, detail);
}
kStatus kDisplay2dCanvas_DrawEllipses32s(kDisplay2dCanvas c, const kRect32s* rects, kSize count, k64f detail)
{
    return drawEllipses(c, rects, count, detail);
}

kStatus kDisplay2dCanvas_DrawRect32f(kDisplay2dCanvas c, k32f x, k32f y, k32f width, k32f height)
{
    const kPoint32f corners[4] = { { x, y }, { x + width, y }, { x + width, y + height }, { x, y + height } };
    return drawPolygons(c, corners, 4, 1, GL_FLOAT);
}

kStatus kDisplay2dCanvas_DrawRect32s(kDisplay2dCanvas c, k32s x, k32s y, k32s width, k32s height)
{
    const kPoint32s corners[4] = { { x, y }, { x + width, y }, { x + width, y + height }, { x, y + height } };
    return drawPolygons(c, corners, 4, 1, GL_INT);
}

kStatus kDisplay2dCanvas_DrawImage(kDisplay2dCanvas c, const kDisplay2dImageInfo* image, const kRect32f* rect)
{
    if (!hasContext(c))
        return kERROR;
    if (!image || !rect || !image->data)
        return kOK;
    GLenum format = 0;
    switch (image->pixelType) {
    case kTYPE_8U:
        format = GL_LUMINANCE;
        break;
    case kTYPE_RGB:
    case kTYPE_ARGB:
        format = GL_BGRA;
        break;
    default:
        return kOK;
    }
    const kSize bytes = kType_Size(image->pixelType);
    kRect64f projected;
    kStatus status = kDisplay2dCanvas_Project(c, rect, &projected);
    if (status != kOK)
        return status;
    const double window[4] = { projected.x, projected.y, projected.width, projected.height };
    const vexal::ImageClip clip
        = vexal::ClipImage(window, c->viewport, image->width, image->height, static_cast<double>(bytes));
    if (!clip.draw)
        return kOK;

    const kSize needed = static_cast<kSize>(clip.width) * static_cast<kSize>(clip.height) * bytes;
    if (c->scratch.size() < needed) {
        try {
            c->scratch.resize(needed);
        } catch (const std::bad_alloc&) {
            return kERROR_MEMORY;
        }
    }
    status = kImage_Attach(c->target, c->scratch.data(), image->pixelType, clip.width, clip.height,
        static_cast<kSize>(clip.width) * bytes);
    if (status == kOK)
        status = kImage_Attach(
            c->source, image->data, image->pixelType, image->width, image->height, image->stride);
    if (status == kOK)
        status = kIpp_ResizeShift(
            c->source, c->target, clip.scaleX, clip.scaleY, clip.shiftX, clip.shiftY, kINTERPOLATION_NEAREST);
    if (status == kOK && clip.mirror >= 0)
        status = kIpp_Mirror(c->target, nullptr, clip.mirror);
    if (status != kOK)
        return status;

    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT);
    if (image->pixelType == kTYPE_ARGB) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
        // The fourth byte of BGRX is not alpha: the picture is opaque where the window composes it.
        if (image->pixelType == kTYPE_RGB)
            glPixelTransferf(GL_ALPHA_BIAS, 1.0f);
    }
    glPushMatrix();
    glLoadIdentity();
    const float startX = static_cast<float>(c->viewport[0]) + 0.1f;
    const float startY = static_cast<float>(c->viewport[1]) + 0.1f;
    glRasterPos2f(startX, startY);
    // An empty bitmap moves the raster position to where glRasterPos could not go (off the viewport).
    glBitmap(0, 0, 0, 0, static_cast<float>(clip.left - startX + 0.1),
        static_cast<float>(clip.bottom - startY + 0.1), nullptr);
    glPixelZoom(1, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glDrawPixels(clip.width, clip.height, format, GL_UNSIGNED_BYTE, c->scratch.data());
    glPopMatrix();
    glPopAttrib();
    c->colorSent = false;
    return kOK;
}

kStatus kDisplay2dCanvas_DrawText(kDisplay2dCanvas c, kDisplay2dFont font, const kChar* text)
{
    if (!hasContext(c))
        return kERROR;
    if (!font || !text)
        return kOK;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    c->colorSent = false;
    sendColor(c, c->textColor);
    const kStatus status = kDisplay2dFont_Draw(font, text, c->generation);
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    return status;
}

kStatus kDisplay2dCanvas_MeasureText(
    kDisplay2dCanvas c, kDisplay2dFont font, const kChar* text, kRect32f* extent)
{
    if (onWindowThread(c))
        ++c->windowThreadTextWork;
    return kDisplay2dFont_Measure(font, text, extent);
}

namespace {

// Under fontLock: a font in use of the same key (shared), or a released one that fits (taken out of
// the cache), or null.
kDisplay2dFont findFont(kDisplay2dCanvas c, k32s family, const kChar* faceName, k32s flags, k32s size)
{
    const kChar* face = faceName ? faceName : "";
    auto sameSize = [&](kDisplay2dFont f) {
        return kDisplay2dFont_Family(f) == family && kDisplay2dFont_Flags(f) == flags
            && kDisplay2dFont_Size(f) == size;
    };
    // A font, in use or released, serves only a request for its very face, unnamed with unnamed:
    // the engine and the decoration keep named fonts for their own texts, and a text that names no
    // face must not be drawn in theirs (nor take one they released, to be made again for them).
    const auto sameFace
        = [&](kDisplay2dFont f) { return std::strcmp(kDisplay2dFont_FaceName(f), face) == 0; };
    for (auto& use : c->fontsInUse)
        if (sameSize(use.font) && sameFace(use.font)) {
            ++use.users;
            return use.font;
        }
    for (auto it = c->fontCache.begin(); it != c->fontCache.end(); ++it)
        if (sameSize(*it) && sameFace(*it)) {
            const kDisplay2dFont cached = *it;
            c->fontsInUse.push_back({ cached, 1 });
            c->fontCache.erase(it);
            return cached;
        }
    return nullptr;
}

} // namespace

kStatus kDisplay2dCanvas_CreateFont(
    kDisplay2dCanvas c, k32s family, const kChar* faceName, k32s flags, k32s size, kDisplay2dFont* font)
{
    if (!font)
        return kERROR_PARAMETER;
    size = std::clamp<k32s>(size, kDISPLAY2D_FONT_MIN_SIZE, kDISPLAY2D_FONT_MAX_SIZE);
    const bool windowThread = onWindowThread(c);
    double dpiX = 96, dpiY = 96;
    try {
        std::lock_guard<std::mutex> guard(c->fontLock);
        if (kDisplay2dFont found = findFont(c, family, faceName, flags, size)) {
            *font = found;
            return kOK;
        }
        c->fontsInUse.reserve(c->fontsInUse.size() + 1);
        dpiX = c->dpi[0];
        dpiY = c->dpi[1];
    } catch (const std::bad_alloc&) {
        return kERROR_MEMORY;
    }
    // FreeType's work outside the list lock; a library is used by one thread at a time.
    kDisplay2dFont made = nullptr;
    kStatus status;
    if (windowThread) {
        ++c->windowThreadTextWork;
        status = kDisplay2dFont_Construct(&made, c->fontLibrary, dpiX, dpiY, family, faceName, flags, size);
    } else {
        std::lock_guard<std::mutex> guard(c->builderLock);
        status
            = kDisplay2dFont_Construct(&made, c->builderLibrary, dpiX, dpiY, family, faceName, flags, size);
    }
    if (status != kOK)
        return status;
    try {
        std::lock_guard<std::mutex> guard(c->fontLock);
        c->fontsInUse.push_back({ made, 1 });
    } catch (const std::bad_alloc&) {
        kDisplay2dFont_Destroy(made, 0); // never drawn: no GL half
        return kERROR_MEMORY;
    }
    *font = made;
    return kOK;
}

kStatus kDisplay2dCanvas_ReleaseFont(kDisplay2dCanvas c, kDisplay2dFont font)
{
    {
        std::lock_guard<std::mutex> guard(c->fontLock);
        auto it = std::find_if(
            c->fontsInUse.begin(), c->fontsInUse.end(), [&](const auto& use) { return use.font == font; });
        if (it == c->fontsInUse.end())
            return kERROR_PARAMETER;
        if (--it->users > 0)
            return kOK;
        c->fontsInUse.erase(it);
        try {
            c->fontCache.push_back(font);
        } catch (const std::bad_alloc&) {
            retireFont(c, font);
        }
        while (c->fontCache.size() > kDISPLAY2D_FONT_CACHE_CAPACITY) {
            kDisplay2dFont oldest = c->fontCache.front();
            c->fontCache.erase(c->fontCache.begin());
            retireFont(c, oldest);
        }
    }
    if (onWindowThread(c))
        destroyRetiredFonts(c);
    return kOK;
}

kSize kDisplay2dCanvas_CachedFontCount(kDisplay2dCanvas c)
{
    std::lock_guard<std::mutex> guard(c->fontLock);
    return c->fontCache.size();
}

kDisplay2dFont kDisplay2dCanvas_CachedFontAt(kDisplay2dCanvas c, kSize index)
{
    std::lock_guard<std::mutex> guard(c->fontLock);
    return index < c->fontCache.size() ? c->fontCache[index] : nullptr;
}

k64u kDisplay2dCanvas_WindowThreadTextWork(kDisplay2dCanvas c)
{
    return c->windowThreadTextWork.load();
}

k32s kDisplay2dCanvas_LastEllipsePoints(kDisplay2dCanvas c)
{
    return c->lastEllipsePoints;
}

kSize kDisplay2dCanvas_ScratchSize(kDisplay2dCanvas c)
{
    return c->scratch.size();
}

k64u kDisplay2dCanvas_Generation(kDisplay2dCanvas c)
{
    return c->generation;
}
