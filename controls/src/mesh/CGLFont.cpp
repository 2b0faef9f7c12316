/*
 * Loads the glyphs of a font with FreeType and draws text from them through OpenGL display lists.
 * Create reads the glyphs into bitmaps_ or outlines_, which is enough for measuring; the first
 * DrawText calls makeLists, which compiles one list per character code. The list for a code is the
 * base plus that code, so a string is drawn by passing its bytes to glCallLists. Each list also
 * moves on by the glyph's advance, through the raster position for bitmaps and the matrix for
 * outlines. lists_ remembers the context it was made in and is rebuilt when that is no longer
 * current.
 */
#include "CGLFont.h"

#include "gl/FontLocator.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace {

// Owns a FreeType library and face for the length of Create.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<unsigned char> bytes; // FreeType reads the face from here until it is done
    ~FreeTypeFace()
    {
        // The face must go before its library, and bytes is released only after this body has run.
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    bool Open(const std::string& faceName)
    {
        vexal::FontRequest request;
        request.face = faceName;
        request.family = vexal::kFontFamilySans;
        const vexal::FontFile file = vexal::LocateFont(request);
        if (file.path.empty() || !vexal::ReadFontFile(file.path, bytes))
            return false;
        if (FT_Init_FreeType(&library) != 0)
            return false;
        if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), file.index, &face)
            != 0) {
            // Left null so that the destructor does not free a face that was never opened.
            face = nullptr;
            return false;
        }
        // Codes are Latin-1, which are the first 256 code points.
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        return true;
    }
};

// Curves are flattened into this many segments.
constexpr int kCurveSteps = 4;

// Receives the outline from FreeType piece by piece and stores it as polygons. A contour starts
// with a MoveTo, which adds its first point at once, so no stored contour is empty. The callbacks
// return 0 because another value would stop the decomposition.
struct OutlineBuilder {
    std::vector<std::vector<std::array<double, 2>>>* contours;
    double scale; // font units to em
    // Current point in font units, unscaled, since the control points of the next curve come in
    // the same units.
    std::array<double, 2> last {};

    void Add(double x, double y)
    {
        last = { x, y };
        contours->back().push_back({ x * scale, y * scale });
    }
    static int MoveTo(const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineBuilder*>(user);
        self->contours->emplace_back();
        self->Add(to->x, to->y);
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user)
    {
        static_cast<OutlineBuilder*>(user)->Add(to->x, to->y);
        return 0;
    }
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineBuilder*>(user);
        // Copied first, because Add moves last with each step of the loop.
        const auto p0 = self->last;
        // Starts at 1, as the start point is already stored; the last step has t = 1 and lands on
        // the end point. From (0, 0) with control (100, 200) to (200, 0), the second step has t =
        // 0.5 and gives (100, 100).
        for (int i = 1; i <= kCurveSteps; ++i) {
            const double t = double(i) / kCurveSteps, u = 1 - t;
            self->Add(u * u * p0[0] + 2 * u * t * control->x + t * t * to->x,
                u * u * p0[1] + 2 * u * t * control->y + t * t * to->y);
        }
        return 0;
    }
    static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto* self = static_cast<OutlineBuilder*>(user);
        const auto p0 = self->last;
        for (int i = 1; i <= kCurveSteps; ++i) {
            const double t = double(i) / kCurveSteps, u = 1 - t;
            self->Add(u * u * u * p0[0] + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * to->x,
                u * u * u * p0[1] + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * to->y);
        }
        return 0;
    }
};

// The GLU tessellator calls back with vertices that must live until the polygon ends.
struct Tessellation {
    // A deque keeps its elements in place when it grows at the end; a vector could move them and
    // leave the tessellator with dangling pointers.
    std::deque<std::array<GLdouble, 3>> points;
    double z = 0.0;

    // Called where contours cross or points coincide. The new vertex is stored in points so that
    // it lives as long as the others.
    static void GLAPIENTRY Combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* user)
    {
        auto* self = static_cast<Tessellation*>(user);
        self->points.push_back({ coords[0], coords[1], coords[2] });
        *out = self->points.back().data();
    }
    static void GLAPIENTRY Vertex(void* data) { glVertex3dv(static_cast<const GLdouble*>(data)); }
    static void GLAPIENTRY Begin(GLenum mode) { glBegin(mode); }
    static void GLAPIENTRY End() { glEnd(); }
};

} // namespace

CGLFont::CGLFont() = default;

CGLFont::~CGLFont()
{
    ReleaseLists();
}

int CGLFont::Create(const std::string& faceName, int outline)
{
    // The old lists hold the previous font's glyphs, and makeLists would go on using them while
    // they are current.
    ReleaseLists();
    created_ = false;
    outline_ = outline != 0;
    widths_.fill(0);
    height_ = 0;
    bitmaps_.clear();
    outlines_.clear();

    FreeTypeFace font;
    if (!font.Open(faceName)) {
        qWarning("CGLFont: no font found for \"%s\"", faceName.c_str());
        return 0;
    }
    FT_Face face = font.face;
    if (outline_) {
        outlines_.resize(kCodes);
        // Font units are divided by the em size: with 2048 units per em, an advance of 1024
        // becomes 0.5.
        const double scale = face->units_per_EM > 0 ? 1.0 / face->units_per_EM : 1.0;
        for (int code = 0; code < kCodes; ++code) {
            Outline& glyph = outlines_[code];
            if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
                continue;
            const FT_GlyphSlot slot = face->glyph;
            glyph.cellIncX = static_cast<float>(slot->advance.x * scale);
            glyph.blackBoxY = static_cast<float>(slot->metrics.height * scale);
            if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
                continue;
            OutlineBuilder builder { &glyph.contours, scale };
            FT_Outline_Funcs funcs {};
            funcs.move_to = &OutlineBuilder::MoveTo;
            funcs.line_to = &OutlineBuilder::LineTo;
            funcs.conic_to = &OutlineBuilder::ConicTo;
            funcs.cubic_to = &OutlineBuilder::CubicTo;
            FT_Outline_Decompose(&slot->outline, &funcs, &builder);
        }
        created_ = true;
        return 1;
    }

    if (FT_Set_Pixel_Sizes(face, 0, kDefaultHeight) != 0)
        return 0;
    // FreeType gives these metrics in 1/64 pixel, and adding 63 rounds up: an ascender of 710 and
    // a descender of -200 make 973 >> 6 = 15 pixels.
    height_ = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
    bitmaps_.resize(kCodes);
    for (int code = 0; code < kCodes; ++code) {
        Bitmap& glyph = bitmaps_[code];
        if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        // Adding 32 rounds to the nearest pixel: 426 becomes 458 >> 6 = 7.
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        widths_[code] = glyph.advance;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.width == 0 || bitmap.rows == 0)
            continue;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        // One bit per pixel, rounded up to whole bytes: a width of 10 needs 2. FreeType's pitch
        // may be larger, so only these bytes of each row are copied.
        const std::size_t rowBytes = (bitmap.width + 7) / 8;
        glyph.bits.resize(rowBytes * bitmap.rows);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // FreeType's rows go down (or up, for a negative pitch); OpenGL's go up.
            const unsigned char* source = bitmap.pitch >= 0 ? bitmap.buffer + std::size_t(row) * bitmap.pitch
                                                            : bitmap.buffer
                    + std::size_t(bitmap.rows - 1 - row) * static_cast<std::size_t>(-bitmap.pitch);
            std::copy(source, source + rowBytes, glyph.bits.begin() + (bitmap.rows - 1 - row) * rowBytes);
        }
    }
    created_ = true;
    return 1;
}

float CGLFont::GetStringWidth(const std::string& s) const
{
    float width = 0.0f;
    // The unsigned type matters: a plain char above 127 could be negative and index before the
    // table.
    for (unsigned char code : s)
        width += outline_ ? (outlines_.empty() ? 0.0f : outlines_[code].cellIncX)
                          : static_cast<float>(widths_[code]);
    return width;
}

float CGLFont::GetStringHeight(const std::string& s) const
{
    if (!outline_)
        return static_cast<float>(height_);
    float height = 0.0f;
    for (unsigned char code : s)
        if (!outlines_.empty())
            height = std::max(height, outlines_[code].blackBoxY);
    return height;
}

void CGLFont::ReleaseLists()
{
    // In another context the same numbers could name someone else's lists, so they are deleted
    // only while current.
    if (lists_.IsCurrent())
        glDeleteLists(lists_.name, kCodes);
    lists_ = vexal::GlName {};
}

void CGLFont::compileBitmap(const Bitmap& glyph) const
{
    // The origin lies rows - top above the bitmap's lowest row: 12 rows with a top of 9 put 3 rows
    // below the baseline. An empty glyph passes no bits and only moves the raster position.
    glBitmap(glyph.width, glyph.rows, static_cast<GLfloat>(-glyph.left),
        static_cast<GLfloat>(glyph.rows - glyph.top), static_cast<GLfloat>(glyph.advance), 0.0f,
        glyph.bits.empty() ? nullptr : glyph.bits.data());
}

// Draws the glyph's front at z = 0 and its back at -extrusion. Both extrusion and outlineFormat
// are read while the list is compiled, so a later change shows only after ReleaseLists and another
// draw.
void CGLFont::compileOutline(const Outline& glyph) const
{
    const double depth = -extrusion;
    if (outlineFormat == 1) {
        for (double z : { 0.0, depth })
            for (const auto& contour : glyph.contours) {
                glBegin(GL_LINE_LOOP);
                for (const auto& p : contour)
                    glVertex3d(p[0], p[1], z);
                glEnd();
            }
    } else if (GLUtesselator* tess = gluNewTess()) {
        Tessellation data;
        gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&Tessellation::Begin));
        gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&Tessellation::Vertex));
        gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&Tessellation::End));
        gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Tessellation::Combine));
        // Contours that overlap in the same direction stay filled, while a hole, which runs the
        // opposite way, stays open.
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
        for (double z : { 0.0, depth }) {
            glNormal3d(0, 0, z == 0.0 ? 1 : -1);
            gluTessBeginPolygon(tess, &data);
            for (const auto& contour : glyph.contours) {
                gluTessBeginContour(tess);
                for (const auto& p : contour) {
                    data.points.push_back({ p[0], p[1], z });
                    gluTessVertex(tess, data.points.back().data(), data.points.back().data());
                }
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
        }
        gluDeleteTess(tess);
        // The sides between the two faces.
        for (const auto& contour : glyph.contours) {
            glBegin(GL_QUAD_STRIP);
            // Runs one step past the end to close the strip: with 4 points, i = 4 wraps to point
            // 0. The modulo relies on contours not being empty.
            for (std::size_t i = 0; i <= contour.size(); ++i) {
                const auto& p = contour[i % contour.size()];
                glVertex3d(p[0], p[1], 0.0);
                glVertex3d(p[0], p[1], depth);
            }
            glEnd();
        }
    }
    // Moves the origin for the next character; DrawText restores the matrix after the string.
    glTranslatef(glyph.cellIncX, 0.0f, 0.0f);
}

// Needs a current OpenGL context. Returns false when no font is loaded or no list names could be
// had, and DrawText then draws nothing.
bool CGLFont::makeLists()
{
    if (!created_)
        return false;
    if (lists_.IsCurrent())
        return true;
    lists_ = vexal::GlName {}; // a stale base belongs to a context that is gone
    const GLuint base = glGenLists(kCodes);
    if (base == 0)
        return false;
    lists_ = { base, vexal::CurrentGlGeneration() };
    // glBitmap reads its bits with these settings while the list is compiled. The rows are packed
    // without padding, highest bit first; the caller's settings are restored afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    for (int code = 0; code < kCodes; ++code) {
        glNewList(base + code, GL_COMPILE);
        if (outline_)
            compileOutline(outlines_[code]);
        else
            compileBitmap(bitmaps_[code]);
        glEndList();
    }
    glPopClientAttrib();
    return true;
}

void CGLFont::DrawText()
{
    if (text.empty() || !makeLists())
        return;
    // Saves the caller's list base. The raster position is not part of these groups, so bitmap
    // text leaves it at the end of the string.
    glPushAttrib(GL_POLYGON_BIT | GL_LIST_BIT);
    glPushMatrix();
    glListBase(lists_.name);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
    glPopMatrix();
    glPopAttrib();
}

void CGLFont::DrawTextAt(float x, float y, float z)
{
    if (text.empty())
        return;
    // OpenGL takes the raster colour from the current colour at this call, so the colour of bitmap
    // text must be set before it.
    glRasterPos3f(x, y, z);
    DrawText();
}

void CGLFont::Draw()
{
    if (text.empty())
        return;
    // Outline glyphs are placed by the matrix, so they need no raster position.
    if (!outline_)
        glRasterPos3f(0.0f, 0.0f, 0.0f);
    DrawText();
}
