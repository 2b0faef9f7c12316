/*
 * Text in the mesh view's OpenGL scene: the 256 characters of a font as display lists, either
 * bitmaps drawn at the raster position or 3-D outline glyphs, and string measures for layout.
 *
 * Create loads the glyphs with FreeType (no OpenGL context needed, so measuring works at once);
 * the display lists are made at the first draw, with the context current, and made again in a
 * new context (the view moved to another window). Bytes are character codes 0 to 255
 * (Latin-1); every code is measured and drawn like any other.
 */
#ifndef VEXAL_CGLFONT_H
#define VEXAL_CGLFONT_H

#include "mesh/GlName.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>
#include <vexal/VexalExport.h>

class VEXAL_API CGLFont {
public:
    static constexpr int kCodes = 256;
    /** Character height of the view's fonts, in pixels. */
    static constexpr int kDefaultHeight = 12;

    CGLFont();
    virtual ~CGLFont();
    CGLFont(const CGLFont&) = delete;
    CGLFont& operator=(const CGLFont&) = delete;

    /** Loads `faceName` (empty: the default sans-serif face) as bitmaps or, with `outline`, as
     * outline glyphs; 1 on success, 0 when no font could be had (the object then draws nothing). */
    int Create(const std::string& faceName, int outline);

    /** Bitmap fonts: the sum of the characters' widths in pixels; outline fonts: the sum of the
     * glyphs' advances in em units. */
    float GetStringWidth(const std::string& s) const;
    /** Bitmap fonts: the font's height in pixels, whatever s is; outline fonts: the tallest glyph
     * box of s (0 for an empty string). */
    float GetStringHeight(const std::string& s) const;

    /** Writes `text` through the display lists; nothing (no OpenGL call) for an empty text. */
    void DrawText();
    /** Sets the raster position to (x, y, z), then DrawText. */
    void DrawTextAt(float x, float y, float z);
    /** A bitmap font at raster position (0, 0, 0); an outline font at the current origin. */
    void Draw();
    /** Deletes the display lists when they belong to the current context; forgets them otherwise. */
    void ReleaseLists();

    bool IsOutline() const { return outline_; }
    /** The first of the 256 display lists; 0 before the first draw. */
    unsigned ListBase() const { return lists_.name; }
    int CharWidth(unsigned char code) const { return widths_[code]; }
    int Height() const { return height_; }

    /** The text DrawText writes. */
    std::string text;
    /** Outline glyphs as polygons (0) or lines (1). */
    int outlineFormat = 0;
    /** Depth of outline glyphs. */
    double extrusion = 0.04;

private:
    struct Bitmap {
        int width = 0, rows = 0, left = 0, top = 0, advance = 0;
        std::vector<std::uint8_t> bits; // rows bottom first, ceil(width / 8) bytes each
    };
    struct Outline {
        std::vector<std::vector<std::array<double, 2>>> contours; // em units
        float cellIncX = 0.0f; // advance
        float blackBoxY = 0.0f; // glyph box height
    };
    bool makeLists();
    void compileBitmap(const Bitmap& glyph) const;
    void compileOutline(const Outline& glyph) const;

    bool created_ = false;
    bool outline_ = false;
    vexal::GlName lists_;
    std::array<int, kCodes> widths_ {};
    int height_ = 0;
    std::vector<Bitmap> bitmaps_;
    std::vector<Outline> outlines_;
};

#endif
