/*
 * Renders the first 128 character codes of a font into alpha bitmaps with FreeType and draws text
 * from them with OpenGL. Constructing a font does all the FreeType work and keeps only bitmaps and
 * metrics, so measuring needs no GL context. The first Draw in a context generation uploads one
 * texture and compiles one display list per character, and a new generation makes them again.
 * Measure repeats the pen movement and line spacing of Draw, so the two must be changed together.
 */
#include "display2d/kDisplay2dFont.h"

#include "gl/FontLocator.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ft2build.h>
#include <new>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_GLYPH_H

namespace {

constexpr int kGlyphCount = 128;

struct Glyph {
    kDisplay2dGlyphMetrics metrics {};
    k32s textureWidth = 4;
    k32s textureHeight = 4;
    std::vector<k8u> alpha; // textureWidth x textureHeight, bitmap in the top-left corner
};

// The smallest power of two, from 4 up, that holds the pixels: 5 gives 8 and 9 gives 16. A glyph
// without pixels still gets a side of 4.
k32s textureSide(k32s pixels)
{
    k32s side = 4;
    while (side < pixels)
        side *= 2;
    return side;
}

// Keeps the index inside the 128 glyphs. Text is handled byte by byte, so a UTF-8 character of two
// bytes shows as two question marks.
inline k8u glyphCode(unsigned char c)
{
    return c < kGlyphCount ? c : '?';
}

} // namespace

struct kDisplay2dFontLibraryClass {
    FT_Library library = nullptr;
};

// The glyphs are filled once during construction and then only read; drawing changes just the GL
// fields.
struct kDisplay2dFontClass {
    k32s family = 0;
    k32s flags = 0;
    k32s size = 0;
    kChar faceName[256] = {};
    Glyph glyphs[kGlyphCount];

    // GL half, valid for one context generation.
    bool glMade = false;
    k64u glGeneration = 0;
    GLuint listBase = 0;
    GLuint textures[kGlyphCount] = {};
};

kStatus kDisplay2dFontLibrary_Construct(kDisplay2dFontLibrary* library)
{
    if (!library)
        return kERROR_PARAMETER;
    auto* made = new (std::nothrow) kDisplay2dFontLibraryClass();
    if (!made)
        return kERROR_MEMORY;
    if (FT_Init_FreeType(&made->library) != 0) {
        delete made;
        return kERROR;
    }
    *library = made;
    return kOK;
}

// Fonts made with the library keep no FreeType object, since renderFont closes its face, so they
// stay usable after this.
kStatus kDisplay2dFontLibrary_Destroy(kDisplay2dFontLibrary library)
{
    if (!library)
        return kOK;
    const FT_Error error = FT_Done_FreeType(library->library);
    delete library;
    return error == 0 ? kOK : kERROR;
}

namespace {

kStatus renderGlyph(FT_Face face, int c, Glyph& glyph)
{
    // A character missing from the font has index 0, which loads the font's substitute glyph
    // instead of failing.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), FT_LOAD_NO_AUTOHINT) != 0)
        return kERROR;
    FT_Glyph outline = nullptr;
    if (FT_Get_Glyph(face->glyph, &outline) != 0)
        return kERROR;
    FT_Glyph bitmapGlyph = outline;
    // With the last argument 1, success frees the outline and puts the bitmap in its place. On
    // failure the outline is left alone and has to be freed here.
    if (FT_Glyph_To_Bitmap(&bitmapGlyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(outline);
        return kERROR;
    }
    const auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(bitmapGlyph);
    const FT_Bitmap& bits = bitmap->bitmap;
    const k32s width = static_cast<k32s>(bits.width);
    const k32s height = static_cast<k32s>(bits.rows);

    glyph.metrics.left = static_cast<k32f>(bitmap->left);
    // The advance comes in 64ths of a pixel and is rounded up to whole pixels: 450 becomes 8.
    glyph.metrics.advance = std::ceil(static_cast<k32f>(face->glyph->advance.x) / 64.0f);
    glyph.metrics.width = static_cast<k32f>(width);
    glyph.metrics.height = static_cast<k32f>(height);
    // Lower edge relative to the baseline: a bitmap of 9 rows whose top is 6 above it has its
    // bottom at -3.
    glyph.metrics.bottom = static_cast<k32f>(bitmap->top - height);
    glyph.textureWidth = textureSide(width);
    glyph.textureHeight = textureSide(height);
    try {
        // Zero filling leaves the padding to the right of and below the bitmap transparent.
        glyph.alpha.assign(static_cast<size_t>(glyph.textureWidth) * glyph.textureHeight, 0);
    } catch (const std::bad_alloc&) {
        FT_Done_Glyph(bitmapGlyph);
        return kERROR_MEMORY;
    }
    const int pitch = bits.pitch;
    for (k32s row = 0; row < height && bits.buffer; ++row) {
        // A negative pitch means the rows are stored bottom first. With 10 rows, row 0 is then
        // read from 9 pitches into the buffer, so alpha holds the top row first in either case.
        const unsigned char* source
            = pitch >= 0 ? bits.buffer + row * pitch : bits.buffer + (height - 1 - row) * -pitch;
        std::memcpy(glyph.alpha.data() + static_cast<size_t>(row) * glyph.textureWidth, source, width);
    }
    FT_Done_Glyph(bitmapGlyph);
    return kOK;
}

// Locates the font file, reads it into memory and renders all glyphs. The first failure ends the
// loop, and the caller discards the font with the glyphs done so far.
kStatus renderFont(kDisplay2dFont font, kDisplay2dFontLibrary library, double dpiX, double dpiY)
{
    vexal::FontRequest request;
    request.face = font->faceName;
    request.family = font->family;
    request.bold = (font->flags & kDISPLAY2D_FONT_BOLD) != 0;
    request.italic = (font->flags & kDISPLAY2D_FONT_ITALIC) != 0;
    const vexal::FontFile file = vexal::LocateFont(request);
    std::vector<unsigned char> bytes;
    if (file.path.empty() || !vexal::ReadFontFile(file.path, bytes))
        return kERROR;

    // FreeType reads the bytes in place: they outlive the face.
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(
            library->library, bytes.data(), static_cast<FT_Long>(bytes.size()), file.index, &face)
        != 0)
        return kERROR;
    // A resolution outside 1 to 2400, NaN included, falls back to 96.
    const auto dpi = [](double d) { return static_cast<FT_UInt>(d >= 1 && d <= 2400 ? std::lround(d) : 96); };
    // The size is in points, passed in 64ths. At 96 dpi a size of 8 comes to about 10.7 pixels.
    kStatus status
        = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(font->size) * 64, dpi(dpiX), dpi(dpiY)) == 0
        ? kOK
        : kERROR;
    for (int c = 0; c < kGlyphCount && status == kOK; ++c)
        status = renderGlyph(face, c, font->glyphs[c]);
    FT_Done_Face(face);
    return status;
}

// When the generations match, the font's context must be current. Names from another generation
// are only forgotten, because in the present context they could belong to other objects.
void releaseGl(kDisplay2dFont font, k64u currentGeneration)
{
    // Objects of an older context went with it (or stay in its share group until it goes).
    if (font->glMade && font->glGeneration == currentGeneration) {
        glDeleteLists(font->listBase, kGlyphCount);
        glDeleteTextures(kGlyphCount, font->textures);
    }
    font->glMade = false;
    font->listBase = 0;
    std::memset(font->textures, 0, sizeof(font->textures));
}

kStatus makeGl(kDisplay2dFont font, k64u generation)
{
    releaseGl(font, generation);
    // Reserves 128 consecutive lists, so the list of character c is base + c. On failure glMade
    // stays false and the next Draw tries again.
    const GLuint base = glGenLists(kGlyphCount);
    if (base == 0)
        return kERROR;
    glGenTextures(kGlyphCount, font->textures);
    // The bitmaps are tightly packed bytes, so uploading must assume neither row padding nor a
    // separate row length.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int c = 0; c < kGlyphCount; ++c) {
        const Glyph& g = font->glyphs[c];
        const kDisplay2dGlyphMetrics& m = g.metrics;
        glBindTexture(GL_TEXTURE_2D, font->textures[c]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, g.textureWidth, g.textureHeight, 0, GL_ALPHA,
            GL_UNSIGNED_BYTE, g.alpha.empty() ? nullptr : g.alpha.data());

        // The part of the texture that the bitmap covers: a glyph 7 wide in a texture 8 wide gives
        // u = 0.875.
        const float u = m.width / static_cast<float>(g.textureWidth);
        const float v = m.height / static_cast<float>(g.textureHeight);
        glNewList(base + c, GL_COMPILE);
        glBindTexture(GL_TEXTURE_2D, font->textures[c]);
        // This move and the advance at the end lie outside the push and pop, so they carry over to
        // the next list; that is how the pen travels along a line.
        glTranslatef(m.left, 0, 0);
        glPushMatrix();
        glTranslatef(0, m.bottom, 0);
        glBegin(GL_QUADS);
        // The top bitmap row was uploaded first and has texture coordinate 0, so it belongs to the
        // upper corners of the quad.
        glTexCoord2f(0, 0);
        glVertex2f(0, m.height);
        glTexCoord2f(0, v);
        glVertex2f(0, 0);
        glTexCoord2f(u, v);
        glVertex2f(m.width, 0);
        glTexCoord2f(u, 0);
        glVertex2f(m.width, m.height);
        glEnd();
        glPopMatrix();
        glTranslatef(m.advance, 0, 0);
        glEndList();
    }
    font->listBase = base;
    font->glGeneration = generation;
    font->glMade = true;
    return kOK;
}

// Splits at "\n"; calls `line(begin, length, index)` for each line and returns the count.
template <typename F> int forEachLine(const kChar* text, F&& line)
{
    int index = 0;
    const kChar* begin = text;
    for (const kChar* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            line(begin, static_cast<size_t>(p - begin), index++);
            if (*p == 0)
                break;
            begin = p + 1;
        }
    }
    return index;
}

} // namespace

kStatus kDisplay2dFont_Construct(kDisplay2dFont* font, kDisplay2dFontLibrary library, double dpiX,
    double dpiY, k32s family, const kChar* faceName, k32s flags, k32s size)
{
    if (!font || !library)
        return kERROR_PARAMETER;
    auto* made = new (std::nothrow) kDisplay2dFontClass();
    if (!made)
        return kERROR_MEMORY;
    made->family = family;
    made->flags = flags;
    made->size = std::clamp<k32s>(size, kDISPLAY2D_FONT_MIN_SIZE, kDISPLAY2D_FONT_MAX_SIZE);
    if (faceName)
        kStrCopy(made->faceName, sizeof(made->faceName), faceName);
    // A failed render frees the new font and leaves the caller's handle unwritten.
    const kStatus status = renderFont(made, library, dpiX, dpiY);
    if (status != kOK) {
        delete made;
        return status;
    }
    *font = made;
    return kOK;
}

// If the font's GL objects belong to currentGeneration, that context must be current, as releaseGl
// deletes them.
kStatus kDisplay2dFont_Destroy(kDisplay2dFont font, k64u currentGeneration)
{
    if (!font)
        return kOK;
    releaseGl(font, currentGeneration);
    delete font;
    return kOK;
}

// Draws at the current matrix, with the baseline of the last line at its origin.
kStatus kDisplay2dFont_Draw(kDisplay2dFont font, const kChar* text, k64u generation)
{
    if (!font || !text)
        return kERROR_PARAMETER;
    if (!font->glMade || font->glGeneration != generation) {
        const kStatus status = makeGl(font, generation);
        if (status != kOK)
            return status;
    }
    int lines = 0;
    // The lines are counted first because earlier ones sit higher. With three lines and size 8 the
    // step is 12, and the baselines are at 24, 12 and 0.
    for (const kChar* p = text; *p; ++p)
        lines += *p == '\n';
    ++lines;
    const float step = 1.5f * static_cast<float>(font->size);
    std::string codes;
    glListBase(font->listBase);
    forEachLine(text, [&](const kChar* begin, size_t length, int index) {
        codes.assign(begin, length);
        // Replacing codes from 128 up keeps glCallLists within this font's own lists.
        for (char& c : codes)
            c = static_cast<char>(glyphCode(static_cast<unsigned char>(c)));
        glPushMatrix();
        glTranslatef(0, static_cast<float>(lines - 1 - index) * step, 0);
        glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
        glPopMatrix();
    });
    glListBase(0);
    return kOK;
}

// Returns the box relative to the origin Draw uses. Its y is the lowest glyph edge, negative for
// descenders, and a text without characters gives a zero box and success.
kStatus kDisplay2dFont_Measure(kDisplay2dFont font, const kChar* text, kRect32f* extent)
{
    if (!font || !text || !extent)
        return kERROR_PARAMETER;
    *extent = { 0, 0, 0, 0 };
    const float step = 1.5f * static_cast<float>(font->size);
    float top = 0, bottom = 0, widest = 0;
    bool any = false;
    const int lines = forEachLine(text, [&](const kChar* begin, size_t length, int index) {
        // The line count is not known yet, so the first line is put at 0 and later ones below it;
        // f shifts everything up afterwards.
        const float y = -static_cast<float>(index) * step;
        float width = 0;
        for (size_t i = 0; i < length; ++i) {
            const kDisplay2dGlyphMetrics& m
                = font->glyphs[glyphCode(static_cast<unsigned char>(begin[i]))].metrics;
            const float glyphTop = y + m.bottom + m.height;
            const float glyphBottom = y + m.bottom;
            top = any ? std::max(top, glyphTop) : glyphTop;
            bottom = any ? std::min(bottom, glyphBottom) : glyphBottom;
            any = true;
            // The same left and advance that the display list moves by.
            width += m.left + m.advance;
        }
        widest = std::max(widest, width);
    });
    if (!any)
        return kOK;
    // Example with step 12 and two lines whose glyphs reach from -3 to 8: top is 8, bottom is -15
    // and f is 12, so y is -3 and the height is 23.
    const float f = static_cast<float>(lines - 1) * step;
    extent->x = 0;
    extent->y = std::floor(f + bottom);
    extent->width = widest;
    extent->height = std::ceil((f + top) - (f + bottom));
    return kOK;
}

k32s kDisplay2dFont_Family(kDisplay2dFont font)
{
    return font->family;
}
k32s kDisplay2dFont_Flags(kDisplay2dFont font)
{
    return font->flags;
}
k32s kDisplay2dFont_Size(kDisplay2dFont font)
{
    return font->size;
}
// Returns 0 while the font has no GL objects.
k64u kDisplay2dFont_GlGeneration(kDisplay2dFont font)
{
    return font->glMade ? font->glGeneration : 0;
}
const kChar* kDisplay2dFont_FaceName(kDisplay2dFont font)
{
    return font->faceName;
}
// Codes from 128 up return the metrics of '?', matching what Draw shows for them.
kDisplay2dGlyphMetrics kDisplay2dFont_Glyph(kDisplay2dFont font, k8u c)
{
    return font->glyphs[glyphCode(c)].metrics;
}
void kDisplay2dFont_TextureSize(kDisplay2dFont font, k8u c, k32s* width, k32s* height)
{
    const Glyph& g = font->glyphs[glyphCode(c)];
    *width = g.textureWidth;
    *height = g.textureHeight;
}
