// Glyph fonts of the 2-D display: FreeType renders characters 0..127 of a font file that fontconfig
// finds. The FreeType half (metrics and glyph bitmaps) is made at construction and needs no GL; the
// GL half (one alpha texture and one display list per character) is made at the first draw in each
// context generation.
#ifndef VEXAL_DISPLAY2D_FONT_H
#define VEXAL_DISPLAY2D_FONT_H

#include "display2d/Display2dTypes.h"

/* Style flags. */
#define kDISPLAY2D_FONT_BOLD 0x1
#define kDISPLAY2D_FONT_ITALIC 0x2
#define kDISPLAY2D_FONT_UNDERLINE 0x4

/* Sizes from data are clamped to this range of points. */
#define kDISPLAY2D_FONT_MIN_SIZE 1
#define kDISPLAY2D_FONT_MAX_SIZE 200

/* Per-character metrics in pixels. */
typedef struct {
    k32f left; /* left bearing */
    k32f width; /* bitmap width */
    k32f advance;
    k32f height; /* bitmap height */
    k32f bottom; /* top bearing minus height */
} kDisplay2dGlyphMetrics;

VEXAL_API kStatus kDisplay2dFontLibrary_Construct(kDisplay2dFontLibrary* library);
VEXAL_API kStatus kDisplay2dFontLibrary_Destroy(kDisplay2dFontLibrary library);

/* A font of `family` (0 serif, 1 sans-serif, 2 monospace, other sans-serif), the face (null or
 * empty: any of the family), style flags and size in points (clamped to 1..200) at the given
 * resolution. */
VEXAL_API kStatus kDisplay2dFont_Construct(kDisplay2dFont* font, kDisplay2dFontLibrary library, double dpiX,
    double dpiY, k32s family, const kChar* faceName, k32s flags, k32s size);
/* Frees the font; its GL objects are deleted when its context generation's context is current. */
VEXAL_API kStatus kDisplay2dFont_Destroy(kDisplay2dFont font, k64u currentGeneration);

/* Draws `text` at the current position with the current colour (texturing and blending set by
 * the caller); makes the GL half first when it belongs to another generation. Lines split at
 * "\n", the first line's baseline (lines - 1) x 1.5 x size above the origin. */
VEXAL_API kStatus kDisplay2dFont_Draw(kDisplay2dFont font, const kChar* text, k64u generation);
/* The text's extent relative to the drawing origin (x, y, width, height). Needs no GL. */
VEXAL_API kStatus kDisplay2dFont_Measure(kDisplay2dFont font, const kChar* text, kRect32f* extent);

VEXAL_API k32s kDisplay2dFont_Family(kDisplay2dFont font);
VEXAL_API k32s kDisplay2dFont_Flags(kDisplay2dFont font);
VEXAL_API k32s kDisplay2dFont_Size(kDisplay2dFont font);
VEXAL_API const kChar* kDisplay2dFont_FaceName(kDisplay2dFont font);
/* The context generation of the font's GL half, 0 while it has none (never drawn). */
VEXAL_API k64u kDisplay2dFont_GlGeneration(kDisplay2dFont font);
/* Metrics of character `c` (bytes from 128 up read as '?'). */
VEXAL_API kDisplay2dGlyphMetrics kDisplay2dFont_Glyph(kDisplay2dFont font, k8u c);
/* Texture size of character `c`: powers of two, at least 4. */
VEXAL_API void kDisplay2dFont_TextureSize(kDisplay2dFont font, k8u c, k32s* width, k32s* height);

#endif
