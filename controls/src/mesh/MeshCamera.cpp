/*
 * Turns the stored rotation, translation and scale into OpenGL matrices, and converts points
 * between window and model. ComputeMatrices and Apply build the same transform, one in plain
 * arithmetic and one through OpenGL calls, so a change to either belongs in both. Project,
 * UnProject and GetRay get their matrices from one private helper: the set kept by SaveMatrices or
 * SetSavedMatrices, or what OpenGL holds at that moment. A drag starts with SetAction; MouseMove
 * then applies the move since the previous position.
 */
#include "MeshCamera.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Column-major 4 x 4 matrices, as OpenGL keeps them.
struct Matrix {
    double m[16];
    static Matrix Identity()
    {
        Matrix r {};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0;
        return r;
    }
    // Entry (row, col) sits at m[col * 4 + row]. The product applies b to a point first and this
    // matrix second.
    Matrix operator*(const Matrix& b) const
    {
        Matrix r {};
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                    sum += m[k * 4 + row] * b.m[col * 4 + k];
                r.m[col * 4 + row] = sum;
            }
        return r;
    }
    static Matrix Translate(double x, double y, double z)
    {
        Matrix r = Identity();
        r.m[12] = x, r.m[13] = y, r.m[14] = z;
        return r;
    }
    static Matrix Scale(double x, double y, double z)
    {
        Matrix r = Identity();
        r.m[0] = x, r.m[5] = y, r.m[10] = z;
        return r;
    }
    // Rotation by `deg` about a unit axis (one of x, y, z here), as glRotate makes it.
    static Matrix Rotate(double deg, int axis)
    {
        const double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        Matrix r = Identity();
        // The two axes that turn into each other, in cyclic order: for axis 1 (y), i = 2 and j =
        // 0, so s lands in m[8] and -s in m[2].
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        r.m[i * 4 + i] = c;
        r.m[j * 4 + j] = c;
        r.m[i * 4 + j] = s;
        r.m[j * 4 + i] = -s;
        return r;
    }
    static Matrix Perspective(double fovy_deg, double aspect, double zNear, double zFar)
    {
        // Dividing by 360 rather than 180 takes half the angle: 45 degrees gives tan(22.5 degrees)
        // and an f of about 2.414.
        const double f = 1.0 / std::tan(fovy_deg * std::numbers::pi / 360.0);
        Matrix r {};
        r.m[0] = f / aspect;
        r.m[5] = f;
        r.m[10] = (zFar + zNear) / (zNear - zFar);
        r.m[11] = -1.0;
        r.m[14] = 2.0 * zFar * zNear / (zNear - zFar);
        return r;
    }
};

} // namespace

void MeshCamera::ComputeMatrices(double projection[16], double modelView[16]) const
{
    // Both clipping planes scale with the length of the translation: at the default of 10 they lie
    // at 0.1 and 1000, and zooming moves them along.
    const double d = translation.Length();
    const double aspect = viewportHeight != 0 ? double(viewportWidth) / viewportHeight : 1.0;
    const Matrix p = Matrix::Perspective(fieldOfView_deg, aspect, d * nearFactor, farFactor * d);
    // Read from the right: a point is scaled, turned about z, then y, then x, and moved last.
    // Apply issues its calls in this same order.
    const Matrix mv = Matrix::Translate(translation.x, translation.y, translation.z)
        * Matrix::Rotate(rotation.x, 0) * Matrix::Rotate(rotation.y, 1) * Matrix::Rotate(rotation.z, 2)
        * Matrix::Scale(scale.x, scale.y, scale.z);
    std::memcpy(projection, p.m, sizeof p.m);
    std::memcpy(modelView, mv.m, sizeof mv.m);
}

void MeshCamera::Apply() const
{
    glViewport(0, 0, viewportWidth, viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double d = translation.Length();
    gluPerspective(fieldOfView_deg, viewportHeight != 0 ? double(viewportWidth) / viewportHeight : 1.0,
        d * nearFactor, farFactor * d);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(translation.x, translation.y, translation.z);
    glRotatef(rotation.x, 1.0f, 0.0f, 0.0f);
    glRotatef(rotation.y, 0.0f, 1.0f, 0.0f);
    glRotatef(rotation.z, 0.0f, 0.0f, 1.0f);
    glScalef(scale.x, scale.y, scale.z);
}

// Needs a matching EndWindowCoordinates: both matrix stacks stay one level deeper until then.
void MeshCamera::BeginWindowCoordinates() const
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewportWidth, 0, viewportHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void MeshCamera::EndWindowCoordinates() const
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void MeshCamera::SaveMatrices()
{
    glGetIntegerv(GL_VIEWPORT, savedViewport_);
    glGetDoublev(GL_PROJECTION_MATRIX, savedProjection_);
    glGetDoublev(GL_MODELVIEW_MATRIX, savedModelView_);
    saved_ = true;
}

void MeshCamera::SetSavedMatrices(
    const int viewport[4], const double projection[16], const double modelView[16])
{
    std::memcpy(savedViewport_, viewport, sizeof savedViewport_);
    std::memcpy(savedProjection_, projection, sizeof savedProjection_);
    std::memcpy(savedModelView_, modelView, sizeof savedModelView_);
    saved_ = true;
}

// Picks the matrices for a conversion. Returns false, with the outputs untouched, when saved ones
// are asked for but none were kept; without useSaved it queries OpenGL and so needs a current
// context.
bool MeshCamera::matrices(int viewport[4], double projection[16], double modelView[16], bool useSaved) const
{
    if (useSaved) {
        if (!saved_)
            return false;
        std::memcpy(viewport, savedViewport_, sizeof savedViewport_);
        std::memcpy(projection, savedProjection_, sizeof savedProjection_);
        std::memcpy(modelView, savedModelView_, sizeof savedModelView_);
        return true;
    }
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    return true;
}

bool MeshCamera::UnProject(double x, double y, double z, CVector3d* result, bool useSaved) const
{
    int viewport[4];
    double projection[16], modelView[16];
    double ox = 0, oy = 0, oz = 0;
    if (!matrices(viewport, projection, modelView, useSaved)
        || gluUnProject(x, y, z, modelView, projection, viewport, &ox, &oy, &oz) != GL_TRUE)
        return false;
    result->Set(float(ox), float(oy), float(oz));
    return true;
}

bool MeshCamera::Project(const CVector3d& point, double* x, double* y, double* z, bool useSaved) const
{
    int viewport[4];
    double projection[16], modelView[16];
    return matrices(viewport, projection, modelView, useSaved)
        && gluProject(point.x, point.y, point.z, modelView, projection, viewport, x, y, z) == GL_TRUE;
}

// direction runs from the near plane to the far plane and is not normalised, so origin + t *
// direction covers the visible depth for t from 0 to 1. origin may already be overwritten when the
// second conversion fails.
bool MeshCamera::GetRay(double x, double y, CVector3d* origin, CVector3d* direction, bool useSaved) const
{
    CVector3d farPoint;
    if (!UnProject(x, y, 0.0, origin, useSaved) || !UnProject(x, y, 1.0, &farPoint, useSaved))
        return false;
    *direction = farPoint - *origin;
    return true;
}

void MeshCamera::SetAction(int action, int x, int y)
{
    action_ = action;
    lastX_ = x;
    lastY_ = y;
}

// Differences are old minus new, hence the minus signs: moving 30 pixels right gives dx = -30 and,
// at a factor of 1/3, adds 10 degrees to rotation.y.
void MeshCamera::MouseMove(int x, int y)
{
    const double dx = lastX_ - x, dy = lastY_ - y;
    switch (action_) {
    case kROTATE_XY:
        rotation.y = float(rotation.y - dx * rotationFactor);
        rotation.x = float(rotation.x + dy * rotationFactor);
        break;
    case kROTATE_Z:
        rotation.z = float(rotation.z - dx * rotationFactor);
        break;
    case kPAN:
        translation.x = float(translation.x - dx * panFactor);
        translation.y = float(translation.y - dy * panFactor);
        break;
    case kZOOM:
        // Moving up 100 pixels gives dy = -100 and, at the default factor, takes translation.z
        // from -10 to -9, which brings the model closer.
        translation.z = float(translation.z - dy * panFactor);
        break;
    default:
        break;
    }
    // Stored whatever the action is, so a move is measured from the previous position and not from
    // the start of the drag.
    lastX_ = x;
    lastY_ = y;
}
