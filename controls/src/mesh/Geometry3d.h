/*
 * The small classes of the mesh view's scene model: vectors, vertices, triangles, transforms and
 * boxes. All coordinates are 32-bit floats; colours are four bytes red, green, blue, alpha.
 * Nothing here calls OpenGL except CVertex3d::Draw.
 */
#ifndef VEXAL_GEOMETRY3D_H
#define VEXAL_GEOMETRY3D_H

#include <cstdint>
#include <vector>
#include <vexal/VexalExport.h>

/* Type codes returned by GetType. */
enum : int {
    kOBJECT3D_OBJECT = 0,
    kOBJECT3D_VERTEX = 1,
    kOBJECT3D_VECTOR = 2,
    kOBJECT3D_FACE = 3,
    kOBJECT3D_MESH = 5,
};

/* Root of the scene model. */
class VEXAL_API CObject3d {
public:
    CObject3d() = default;
    CObject3d(const CObject3d&) = default;
    CObject3d& operator=(const CObject3d&) = default;
    virtual ~CObject3d();
    virtual int GetType() const { return kOBJECT3D_OBJECT; }
    /** Compiles the object's display list; the base only logs that it has none. */
    virtual int BuildList();
    /** Draws the object; the base only logs that it cannot. */
    virtual int Draw();
};

class VEXAL_API CVector3d : public CObject3d {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    CVector3d() = default;
    CVector3d(float ax, float ay, float az)
        : x(ax)
        , y(ay)
        , z(az)
    {
    }
    int GetType() const override { return kOBJECT3D_VECTOR; }

    void Set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    CVector3d operator+(const CVector3d& o) const { return { x + o.x, y + o.y, z + o.z }; }
    CVector3d operator-(const CVector3d& o) const { return { x - o.x, y - o.y, z - o.z }; }
    CVector3d operator*(float s) const { return { x * s, y * s, z * s }; }
    CVector3d& operator+=(const CVector3d& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CVector3d& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    float Dot(const CVector3d& o) const { return x * o.x + y * o.y + z * o.z; }
    CVector3d Cross(const CVector3d& o) const
    {
        return { y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x };
    }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const;
    /** Divides by the length unless it is 0. */
    void Normalize();
    /** Scales to `length` unless the current length is 0. */
    void SetLength(float length);
    bool operator==(const CVector3d& o) const { return x == o.x && y == o.y && z == o.z; }
};

class CFace3d;

class VEXAL_API CVertex3d : public CObject3d {
public:
    std::uint8_t valid = 1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    CVector3d normal;
    std::uint8_t color[4] = { 255, 255, 255, 255 };
    /** The faces this vertex is a corner of, each once. */
    std::vector<CFace3d*> faces;

    CVertex3d() = default;
    CVertex3d(float ax, float ay, float az)
        : x(ax)
        , y(ay)
        , z(az)
    {
    }
    int GetType() const override { return kOBJECT3D_VERTEX; }
    /** A small sphere at the position in the vertex colour. */
    int Draw() override;

    void Set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    CVector3d Position() const { return { x, y, z }; }
    /** Appends `face` unless it is listed already. */
    void AddFace(CFace3d* face);
};

class VEXAL_API CFace3d : public CObject3d {
public:
    CVertex3d* v[3] = { nullptr, nullptr, nullptr };
    CFace3d* neighbour[3] = { nullptr, nullptr, nullptr };
    CVector3d normal;
    std::uint8_t color[4] = { 255, 255, 255, 255 };
    /** Pick mark: the number of the pick that last tested this face (0 = never). */
    std::uint32_t pickMark = 0;
    std::uint8_t valid = 1;

    int GetType() const override { return kOBJECT3D_FACE; }

    void SetVertices(CVertex3d* a, CVertex3d* b, CVertex3d* c)
    {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    bool IsValid() const { return valid != 0; }
    void SetValid(bool on) { valid = on ? 1 : 0; }
    /** The corner nearest to `point` (squared distance; the earlier corner wins a tie). */
    CVertex3d* NearestVertex(const CVector3d& point) const;
    /** Corners distinct, no neighbour is the face itself or repeated, neighbours list this face. */
    bool IsConsistent() const;
    /** normal = normalize((v1 - v0) x (v2 - v0)). */
    void CalculateNormal();
    /**
     * Ray against this triangle with its stored normal: origin o, direction d. On a hit stores the
     * hit point and returns true. A face whose normal is perpendicular to the ray (or zero) is
     * never hit, nor one behind the origin.
     */
    bool IntersectRay(const CVector3d& o, const CVector3d& d, CVector3d* hit) const;
};

inline bool CFace3d::IntersectRay(const CVector3d& o, const CVector3d& d, CVector3d* hit) const
{
    // Double precision inside, so a ray through a shared edge lands on it in both faces.
    const double nx = normal.x, ny = normal.y, nz = normal.z;
    const double dx = d.x, dy = d.y, dz = d.z, ox = o.x, oy = o.y, oz = o.z;
    const double dn = nx * dx + ny * dy + nz * dz;
    if (dn == 0.0)
        return false;
    const CVertex3d& p1 = *v[0];
    const double num = nx * (p1.x - ox) + ny * (p1.y - oy) + nz * (p1.z - oz);
    if ((num < 0.0) != (dn < 0.0) && num != 0.0)
        return false; // behind the origin
    const double t = num / dn;
    if (!(t >= 0.0))
        return false;
    const double hx = ox + t * dx, hy = oy + t * dy, hz = oz + t * dz;
    const CVertex3d& p2 = *v[1];
    const CVertex3d& p3 = *v[2];
    const double ax = hx - p1.x, ay = hy - p1.y, az = hz - p1.z;
    const double bx = hx - p2.x, by = hy - p2.y, bz = hz - p2.z;
    const double cx = hx - p3.x, cy = hy - p3.y, cz = hz - p3.z;
    // a x b, b x c, c x a point the same way when h is inside. On an edge one of them is zero
    // in exact arithmetic and rounding noise in practice, which could let the ray slip between
    // two faces; so the products may fall short of zero by a hair of the triangle's size.
    const double abx = ay * bz - az * by, aby = az * bx - ax * bz, abz = ax * by - ay * bx;
    const double bcx = by * cz - bz * cy, bcy = bz * cx - bx * cz, bcz = bx * cy - by * cx;
    const double cax = cy * az - cz * ay, cay = cz * ax - cx * az, caz = cx * ay - cy * ax;
    const double ab2 = abx * abx + aby * aby + abz * abz, bc2 = bcx * bcx + bcy * bcy + bcz * bcz;
    const double ca2 = cax * cax + cay * cay + caz * caz;
    const double tolerance = -1e-9 * (ab2 > bc2 ? (ab2 > ca2 ? ab2 : ca2) : (bc2 > ca2 ? bc2 : ca2));
    if (abx * bcx + aby * bcy + abz * bcz < tolerance || bcx * cax + bcy * cay + bcz * caz < tolerance
        || abx * cax + aby * cay + abz * caz < tolerance)
        return false;
    if (hit)
        hit->Set(static_cast<float>(hx), static_cast<float>(hy), static_cast<float>(hz));
    return true;
}

class VEXAL_API CTransform {
public:
    CVector3d scale { 1.0f, 1.0f, 1.0f };
    CVector3d rotationAxis;
    float rotationAngle_deg = 0.0f;
    CVector3d translation;
};

class VEXAL_API CBox3d {
public:
    CVector3d min;
    CVector3d max;

    void Set(const CVector3d& lo, const CVector3d& hi)
    {
        min = lo;
        max = hi;
    }
    /** Grows this box to hold `other` as well. */
    void Widen(const CBox3d& other);
    CVector3d Size() const { return max - min; }
};

#endif
