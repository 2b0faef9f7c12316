// The OpenGL side of the scene model: display lists, drawing and texture upload. Runs on the
// window's thread with its context current.
#include "CMesh3d.h"
#include "CSceneGraph3d.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

// Pending errors are drained before each upload; a lost context keeps reporting one, so the
// drain is bounded.
void drainGlErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) { }
}

// A name that is no longer current is only forgotten, since in another context the same number
// could belong to a different list. The record is cleared either way.
void deleteList(vexal::GlName* list)
{
    if (list->IsCurrent())
        glDeleteLists(list->name, 1);
    *list = vexal::GlName {};
}

} // namespace

// The colour stays set after the call, because glPushMatrix saves only the matrix. If
// gluNewQuadric returns null, nothing is drawn and the result is still 1.
int CVertex3d::Draw()
{
    glColor4ubv(color);
    glPushMatrix();
    glTranslatef(x, y, z);
    GLUquadric* quadric = gluNewQuadric();
    if (quadric) {
        gluSphere(quadric, 0.01, 8, 8);
        gluDeleteQuadric(quadric);
    }
    glPopMatrix();
    return 1;
}

void CMesh3d::ReleaseList()
{
    if (list_.Exists())
        deleteList(&list_);
    built_ = false;
}

// Compiles DrawImmediate into a display list, which freezes the transform, colours, bindings and
// suppression setting at their values of that moment; a later change shows only after a rebuild,
// once dirty_ is set or the list is released. An empty mesh counts as success and gets no new
// list.
int CMesh3d::BuildList()
{
    if (vertices_.empty() || faces_.empty())
        return 1;
    if (built_ && !dirty_ && list_.IsCurrent())
        return 1;
    ReleaseList();
    const GLuint name = glGenLists(1);
    // glGenLists returns 0 on failure; built_ is already false by then, so the next Draw tries
    // again.
    if (name == 0)
        return 0;
    list_ = { name, vexal::CurrentGlGeneration() };
    glNewList(name, GL_COMPILE);
    DrawImmediate();
    glEndList();
    built_ = true;
    dirty_ = false;
    return 1;
}

int CMesh3d::Draw()
{
    if (!shown_)
        return 1;
    if (!built_ || dirty_ || !list_.IsCurrent())
        BuildList();
    if (list_.IsCurrent() && glIsList(list_.name))
        glCallList(list_.name);
    return 1;
}

int CMesh3d::DrawImmediate()
{
    if (faces_.empty())
        return 1;
    glPushMatrix();
    // OpenGL applies these to a vertex in reverse: rotation first, then scale, then translation.
    glTranslatef(transform.translation.x, transform.translation.y, transform.translation.z);
    glScalef(transform.scale.x, transform.scale.y, transform.scale.z);
    const CVector3d& axis = transform.rotationAxis;
    if (transform.rotationAngle_deg != 0.0f && axis.LengthSquared() != 0.0f)
        glRotatef(transform.rotationAngle_deg, axis.x, axis.y, axis.z);

    // Colours are sent only when their source record changes, the first one inside the batch:
    // after a glPopAttrib that restored the current colour, Mesa may drop a glColor outside
    // glBegin that repeats the restored value and draw with the colour set before the pop.
    const void* lastColor = nullptr;
    const bool textured = currentTexture >= 0 && HasTexCoords();
    const bool normalPerFace = normalBinding_ == kBINDING_PER_FACE;
    const bool colorPerFace = colorBinding_ == kBINDING_PER_FACE;
    glBegin(GL_TRIANGLES);
    for (std::size_t i = 0; i < faces_.size(); ++i) {
        const CFace3d& f = faces_[i];
        if (!f.valid && !showSuppressed_)
            continue;
        if (normalPerFace)
            glNormal3f(f.normal.x, f.normal.y, f.normal.z);
        if (colorPerFace && lastColor != &f) {
            glColor4ubv(f.color);
            lastColor = &f;
        }
        for (int k = 0; k < 3; ++k) {
            const CVertex3d& v = *f.v[k];
            if (!normalPerFace)
                glNormal3f(v.normal.x, v.normal.y, v.normal.z);
            if (!colorPerFace && lastColor != &v) {
                glColor4ubv(v.color);
                lastColor = &v;
            }
            if (textured) {
                // Indices go by face position, three per face, so skipped faces still take up
                // their entries: corner 1 of face 2 reads texIndices_[7].
                const std::uint32_t t = texIndices_[3 * i + k];
                // Pair t fills elements 2t and 2t + 1: with 8 values, t = 3 passes and t = 4 sends
                // no coordinate.
                if (2 * std::size_t(t) + 1 < texCoords_.size())
                    glTexCoord2f(texCoords_[2 * t], texCoords_[2 * t + 1]);
            }
            // glVertex3f takes the current normal, colour and texture coordinate with it, so it
            // must come last.
            glVertex3f(v.x, v.y, v.z);
        }
    }
    glEnd();
    glPopMatrix();
    return 1;
}

void CSceneGraph3d::ReleaseGl()
{
    if (!textureNames_.empty()) {
        for (vexal::GlName& texture : textureNames_)
            if (texture.IsCurrent())
                glDeleteTextures(1, &texture.name);
        textureNames_.clear();
    }
    forEachMesh([](CMesh3d* mesh) { mesh->ReleaseList(); });
    // Zero makes the next Draw or DrawType rebuild the lists and textures.
    builtGeneration_ = 0;
}

int CSceneGraph3d::BuildList()
{
    for (auto& object : objects_)
        object->BuildList();
    const std::uint64_t generation = vexal::CurrentGlGeneration();
    if (!textures_.empty()) {
        for (vexal::GlName& texture : textureNames_)
            if (texture.IsCurrent())
                glDeleteTextures(1, &texture.name);
        textureNames_.assign(textures_.size(), vexal::GlName {});
        for (std::size_t i = 0; i < textures_.size(); ++i) {
            const CTexture& texture = *textures_[i];
            GLuint name = 0;
            glGenTextures(1, &name);
            textureNames_[i] = { name, generation };
            drainGlErrors();
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // Only level 0 is uploaded, so the minifying filter must be one without mipmaps;
            // OpenGL's default would leave the texture incomplete and unused.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Internal format 3 keeps red, green and blue only, so under GL_MODULATE alpha comes
            // from the mesh colour alone. Rows of 4-byte pixels meet the alignment of 4 at any
            // width.
            glTexImage2D(GL_TEXTURE_2D, 0, 3, static_cast<GLsizei>(texture.Width()),
                static_cast<GLsizei>(texture.Height()), 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.Data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    builtGeneration_ = generation;
    return 1;
}

int CSceneGraph3d::Draw()
{
    if (builtGeneration_ == 0 || builtGeneration_ != vexal::CurrentGlGeneration())
        BuildList();
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (CMesh3d* mesh = MeshAt(i)) {
            const int t = mesh->currentTexture;
            const bool bound = t >= 0 && static_cast<std::size_t>(t) < textureNames_.size();
            // The display lists hold no texture binding, so the bind has to precede the mesh's
            // Draw; an index out of range binds 0, which means no texture.
            glBindTexture(GL_TEXTURE_2D, bound ? textureNames_[t].name : 0);
        }
        objects_[i]->Draw();
    }
    return 1;
}

int CSceneGraph3d::DrawType(int type)
{
    // Builds the whole scene and not only the objects of this type, as builtGeneration_ stands for
    // all of them.
    if (builtGeneration_ == 0 || builtGeneration_ != vexal::CurrentGlGeneration())
        BuildList();
    for (auto& object : objects_)
        if (object->GetType() == type)
            object->Draw();
    return 1;
}
