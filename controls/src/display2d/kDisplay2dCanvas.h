// The drawing surface of the OpenGL 2-D display: pen state, viewport and world mapping,
// primitives, images, text with a small font cache. Belongs to its window's thread, but for the
// font cache, which the thread that builds scenes uses as well.
#ifndef VEXAL_DISPLAY2D_CANVAS_H
#define VEXAL_DISPLAY2D_CANVAS_H

#include "display2d/Display2dMarkerSprite.h"
#include "display2d/Display2dSurface.h"
#include "display2d/Display2dTypes.h"

/* Released fonts kept for reuse. */
#define kDISPLAY2D_FONT_CACHE_CAPACITY 5
/* Sprite textures kept for reuse: one per marker look of the scenes drawn lately. */
#define kDISPLAY2D_SPRITE_CACHE_CAPACITY 32
/* OpenGL errors printed per frame at most (a lost context reports errors for ever). */
#define kDISPLAY2D_MAX_GL_ERRORS 32

VEXAL_API kStatus kDisplay2dCanvas_Construct(
    kDisplay2dCanvas* canvas, kDisplay2dSurface* surface, k32s unused);
VEXAL_API kStatus kDisplay2dCanvas_Destroy(kDisplay2dCanvas canvas);

/* Make the context current at the outermost call (nothing to do while the window paints). */
VEXAL_API kStatus kDisplay2dCanvas_BeginDraw(kDisplay2dCanvas canvas);
VEXAL_API kStatus kDisplay2dCanvas_EndDraw(kDisplay2dCanvas canvas);
/* Begins a frame (ended by Present) and clears it in the back colour. */
VEXAL_API kStatus kDisplay2dCanvas_Clear(kDisplay2dCanvas canvas);
/* Ends the frame: prints pending OpenGL errors (at most 32) and ends drawing. Swaps nothing:
 * the window composes what was drawn. */
VEXAL_API kStatus kDisplay2dCanvas_Present(kDisplay2dCanvas canvas);
VEXAL_API kDisplay2dCanvasInfo kDisplay2dCanvas_Info(kDisplay2dCanvas canvas);
VEXAL_API kDisplay2dSurface* kDisplay2dCanvas_Surface(kDisplay2dCanvas canvas);

/* Pen: used by the next primitives. */
VEXAL_API kStatus kDisplay2dCanvas_SetPointSize(kDisplay2dCanvas canvas, k32f size);
VEXAL_API kStatus kDisplay2dCanvas_SetLineWidth(kDisplay2dCanvas canvas, k32f width);
VEXAL_API kStatus kDisplay2dCanvas_SetFillColor(kDisplay2dCanvas canvas, kColor color);
VEXAL_API kStatus kDisplay2dCanvas_SetLineColor(kDisplay2dCanvas canvas, kColor color);
VEXAL_API kStatus kDisplay2dCanvas_SetTextColor(kDisplay2dCanvas canvas, kColor color);
VEXAL_API kStatus kDisplay2dCanvas_SetFillMode(kDisplay2dCanvas canvas, k32s mode);
/* Applied at once. Blend 0 off, 1 alpha, 2 inverting. */
VEXAL_API kStatus kDisplay2dCanvas_SetBackColor(kDisplay2dCanvas canvas, kColor color);
VEXAL_API kStatus kDisplay2dCanvas_SetBlendMode(kDisplay2dCanvas canvas, k32s mode);
VEXAL_API kStatus kDisplay2dCanvas_SetSmoothing(kDisplay2dCanvas canvas, k32s smoothing);
VEXAL_API kColor kDisplay2dCanvas_LineColor(kDisplay2dCanvas canvas);
VEXAL_API kColor kDisplay2dCanvas_FillColor(kDisplay2dCanvas canvas);
VEXAL_API k32s kDisplay2dCanvas_FillMode(kDisplay2dCanvas canvas);

/* Transform. Canvas pixels have their origin at the bottom left. */
VEXAL_API kStatus kDisplay2dCanvas_SetViewport(
    kDisplay2dCanvas canvas, k32s x, k32s y, k32s width, k32s height);
VEXAL_API kStatus kDisplay2dCanvas_Viewport(
    kDisplay2dCanvas canvas, k32s* x, k32s* y, k32s* width, k32s* height);
/* Maps the world rectangle onto the viewport; a negative size reverses that axis. */
VEXAL_API kStatus kDisplay2dCanvas_SetWorld(kDisplay2dCanvas canvas, k32f x, k32f y, k32f width, k32f height);
VEXAL_API kStatus kDisplay2dCanvas_PushMatrix(kDisplay2dCanvas canvas);
VEXAL_API kStatus kDisplay2dCanvas_PopMatrix(kDisplay2dCanvas canvas);
VEXAL_API kStatus kDisplay2dCanvas_Rotate(kDisplay2dCanvas canvas, k32f degrees);
VEXAL_API kStatus kDisplay2dCanvas_Translate(kDisplay2dCanvas canvas, k32f x, k32f y);
/* The world rectangle in window pixels through the current matrices (x, y of the first corner and
 * the differences to the second). */
VEXAL_API kStatus kDisplay2dCanvas_Project(kDisplay2dCanvas canvas, const kRect32f* world, kRect64f* window);

/* Primitives (between Clear and Present, or inside BeginDraw/EndDraw). */
VEXAL_API kStatus kDisplay2dCanvas_DrawPolygons32f(
    kDisplay2dCanvas canvas, const kPoint32f* points, kSize pointsPerPolygon, kSize count);
VEXAL_API kStatus kDisplay2dCanvas_DrawPolygons32s(
    kDisplay2dCanvas canvas, const kPoint32s* points, kSize pointsPerPolygon, kSize count);
VEXAL_API kStatus kDisplay2dCanvas_DrawLines32f(
    kDisplay2dCanvas canvas, const kPoint32f* points, kSize pointsPerLine, kSize count);
VEXAL_API kStatus kDisplay2dCanvas_DrawLines32s(
    kDisplay2dCanvas canvas, const kPoint32s* points, kSize pointsPerLine, kSize count);
/* Points of the pen's point size; none at a size of 0 or below. */
VEXAL_API kStatus kDisplay2dCanvas_DrawPoints32f(
    kDisplay2dCanvas canvas, const kPoint32f* points, kSize count);
VEXAL_API kStatus kDisplay2dCanvas_DrawPoints32s(
    kDisplay2dCanvas canvas, const kPoint32s* points, kSize count);
/* Draws the picture centred on each point, the points in `world` mapped onto the viewport, in
 * point sprites (a point at the null value lies far outside and is not seen); each marker that
 * overlaps the viewport is drawn once, clipped to it. kERROR_PARAMETER when the picture is larger
 * than the largest point; its texture is kept, by look, for the next frames. */
VEXAL_API kStatus kDisplay2dCanvas_DrawSprites32f(kDisplay2dCanvas canvas,
    const vexal::MarkerPicture* picture, const kRect32f* world, const kPoint32f* points, kSize count);
/* As DrawPoints32f with the points in `world` mapped onto the viewport, but a point whose centre
 * lies beyond the viewport's edge and that still reaches into it is drawn too, clipped to it; each
 * point once. */
VEXAL_API kStatus kDisplay2dCanvas_DrawOverlappingPoints32f(
    kDisplay2dCanvas canvas, const kRect32f* world, const kPoint32f* points, kSize count);
/* Sprite textures kept (at most kDISPLAY2D_SPRITE_CACHE_CAPACITY). */
VEXAL_API kSize kDisplay2dCanvas_SpriteCount(kDisplay2dCanvas canvas);
/* Marker pictures kept for the scenes built for this canvas, on any thread (bounded). */
VEXAL_API vexal::MarkerPictures* kDisplay2dCanvas_MarkerPictures(kDisplay2dCanvas canvas);
VEXAL_API kStatus kDisplay2dCanvas_DrawEllipses32f(
    kDisplay2dCanvas canvas, const kRect32f* rects, kSize count, k64f detail);
VEXAL_API kStatus kDisplay2dCanvas_DrawEllipses32s(
    kDisplay2dCanvas canvas, const kRect32s* rects, kSize count, k64f detail);
VEXAL_API kStatus kDisplay2dCanvas_DrawRect32f(
    kDisplay2dCanvas canvas, k32f x, k32f y, k32f width, k32f height);
VEXAL_API kStatus kDisplay2dCanvas_DrawRect32s(
    kDisplay2dCanvas canvas, k32s x, k32s y, k32s width, k32s height);
/* Draws 8u (luminance), BGRX and BGRA pictures into a world rectangle, clipped to the viewport and
 * resampled to screen size; declines (kOK) empty, too large (over 64 MiB) or other pictures. */
VEXAL_API kStatus kDisplay2dCanvas_DrawImage(
    kDisplay2dCanvas canvas, const kDisplay2dImageInfo* image, const kRect32f* rect);
VEXAL_API kStatus kDisplay2dCanvas_DrawText(kDisplay2dCanvas canvas, kDisplay2dFont font, const kChar* text);
VEXAL_API kStatus kDisplay2dCanvas_MeasureText(
    kDisplay2dCanvas canvas, kDisplay2dFont font, const kChar* text, kRect32f* extent);

/* Fonts: a font in use of the same family, flags, size and face (or both unnamed) is shared; a
 * released (cached) one of the same family, flags, size and face (or both unnamed) is taken again;
 * each CreateFont is matched by one ReleaseFont. Both may be called on any thread
 * (the render thread makes the fonts of the scenes it builds) and never use GL: the GL half is made at the
 * first draw, and deleted on the window's thread (at its next release or frame) once the font has left the
 * cache. */
VEXAL_API kStatus kDisplay2dCanvas_CreateFont(
    kDisplay2dCanvas canvas, k32s family, const kChar* faceName, k32s flags, k32s size, kDisplay2dFont* font);
VEXAL_API kStatus kDisplay2dCanvas_ReleaseFont(kDisplay2dCanvas canvas, kDisplay2dFont font);
VEXAL_API kSize kDisplay2dCanvas_CachedFontCount(kDisplay2dCanvas canvas);
VEXAL_API kDisplay2dFont kDisplay2dCanvas_CachedFontAt(kDisplay2dCanvas canvas, kSize index);
/* Fonts made and texts measured on the window's thread (the thread that made the canvas). */
VEXAL_API k64u kDisplay2dCanvas_WindowThreadTextWork(kDisplay2dCanvas canvas);

/* Circle points of the last ellipse drawn (for tests of the detail level). */
VEXAL_API k32s kDisplay2dCanvas_LastEllipsePoints(kDisplay2dCanvas canvas);
/* Bytes of the resampling buffer (grown on demand, never shrunk). */
VEXAL_API kSize kDisplay2dCanvas_ScratchSize(kDisplay2dCanvas canvas);
/* The context generation whose GL objects the canvas holds. */
VEXAL_API k64u kDisplay2dCanvas_Generation(kDisplay2dCanvas canvas);

#endif
