/*
 * Drawing a kGraphic over the image display's picture. Positions are image pixels (shifted by
 * the image parameters' offset when it is in use) converted to the view. Items whose counts,
 * sizes or strides exceed their data, whose text is unterminated, or whose resources are
 * missing draw nothing.
 */
#ifndef VEXAL_DISPLAYOVERLAY_H
#define VEXAL_DISPLAYOVERLAY_H

#include "DisplayLayout.h"

#include <QFont>
#include <QPoint>
#include <array>
#include <corra/corra.h>
#include <cstdint>
#include <vector>
#include <vexal/VexalExport.h>

class QPainter;

namespace vexal {

struct OverlayView {
    const DisplayMapping* mapping = nullptr;
    bool useOffset = false;
    int offsetX = 0, offsetY = 0;
    int dpiY = 96;
    unsigned bayerMode = 0; // for image items
};

/** The graphic's resources by id (entry 0 empty); the table ends at the first id out of sequence. */
VEXAL_API std::vector<const void*> OverlayResourceTable(kGraphic graphic);
/** A resource of `kind` named by `id`, or null when missing or of another kind. */
VEXAL_API const void* OverlayResource(const std::vector<const void*>& table, k32s id, k32s kind);
/** The corners of a rectangle of centre (cx, cy) turned by `angle` degrees, in image pixels. */
VEXAL_API std::array<QPoint, 4> TurnedRectCorners(int cx, int cy, int width, int height, double angle);
/** The view rectangle that covers image pixels x..x+w-1, y..y+h-1 (0 counts as 1); positions
 * far outside the int range are taken at a bound well beyond any view. */
VEXAL_API QRect CoveredViewRect(
    const OverlayView& view, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
/** Font size in points as used: clamped to 1..200. */
VEXAL_API double OverlayFontPoints(double size);
/** The cell (line) height in pixels of a text of `points` at `dpiY`: size x dpi / 72, truncated
 * once the size is scaled, at least 1. */
VEXAL_API int OverlayFontCellHeight(double points, double dpiY);
/** The font of a string item: its family, style and size, with the em size whose line height
 * (ascent and descent) is the cell height. */
VEXAL_API QFont OverlayFont(const kGraphicFont& font, double dpiY);

/** Draws the graphic's items in order. */
VEXAL_API void DrawOverlayGraphic(QPainter& painter, kGraphic graphic, const OverlayView& view);

} // namespace vexal

#endif
