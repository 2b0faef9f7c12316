/*
 * A triangle mesh of the mesh view: vertices and faces stored by value (faces point at vertices
 * of the same mesh, so the vertex array is sized once, before the faces are made), a transform,
 * normal and colour bindings, optional overlay texture coordinates, a display list and the
 * octree over its vertices for picking.
 *
 * Built on one thread and then used on another; it holds no lock. A mesh never drawn holds no
 * OpenGL name, so any thread may destroy it.
 */
#ifndef VEXAL_CMESH3D_H
#define VEXAL_CMESH3D_H

#include "COctree3d.h"
#include "Geometry3d.h"
#include "GlName.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CColorRamp;

enum : int { kBINDING_PER_VERTEX = 0, kBINDING_PER_FACE = 1 };

class VEXAL_API CMesh3d : public CObject3d {
public:
    CMesh3d();
    ~CMesh3d() override;
    CMesh3d(const CMesh3d&) = delete;
    CMesh3d& operator=(const CMesh3d&) = delete;

    int GetType() const override { return kOBJECT3D_MESH; }
    /** Compiles DrawImmediate into the display list when there is none, or it is dirty or stale. */
    int BuildList() override;
    /** Calls the display list (building it first when needed); nothing when hidden. */
    int Draw() override;
    /** Sends the mesh to OpenGL as one batch of triangles. */
    virtual int DrawImmediate();
    /** Deletes the display list when it belongs to the current context; forgets it otherwise. */
    void ReleaseList();

    /** Sizes the vertex and face arrays once; faces refer to vertices by address. */
    void SetSize(std::size_t vertexCount, std::size_t faceCount);
    std::size_t VertexCount() const { return vertices_.size(); }
    std::size_t FaceCount() const { return faces_.size(); }
    CVertex3d& Vertex(std::size_t i) { return vertices_[i]; }
    const CVertex3d& Vertex(std::size_t i) const { return vertices_[i]; }
    CFace3d& Face(std::size_t i) { return faces_[i]; }
    const CFace3d& Face(std::size_t i) const { return faces_[i]; }
    std::size_t IndexOf(const CVertex3d* vertex) const
    {
        return static_cast<std::size_t>(vertex - vertices_.data());
    }

    /** Box over the valid vertices (all with suppressed data shown), then the octree over it. */
    void BuildBoundingBox();
    const CBox3d& GetBoundingBox() const { return box_; }
    const COctree3d& Octree() const { return octree_; }
    /**
     * Nearest face hit by the ray (origin o, direction d) among the faces of the vertices in the
     * leaves the ray meets; with `cull`, only faces with n . d >= 0 take part. Returns whether a
     * face was hit, with the hit point and face.
     */
    bool Pick(const CVector3d& o, const CVector3d& d, bool cull, CVector3d* hit, CFace3d** face);

    /** Face normals of every face whose corners are distinct. */
    void CalculateNormalPerFace();
    /** Each vertex's normal: the normalised sum of the normals of its faces. */
    void CalculateNormalPerVertex();
    /** Colours vertices and faces by height (y) through `ramp` over [lo, hi]. */
    void ColorByHeight(const CColorRamp& ramp, float lo, float hi);
    /** Gives every face and vertex one colour (alpha 255). */
    void SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void SetNormalBinding(int binding);
    void SetColorBinding(int binding);
    int NormalBinding() const { return normalBinding_; }
    int ColorBinding() const { return colorBinding_; }
    void SetShowSuppressed(bool show);
    bool IsShowingSuppressed() const { return showSuppressed_; }
    void SetShown(bool shown) { shown_ = shown; }
    bool IsShown() const { return shown_; }
    bool IsDirty() const { return dirty_; }
    void MarkDirty() { dirty_ = true; }

    /** Texture coordinates: two floats per vertex, three vertex indices per face. */
    std::vector<float>& TexCoords() { return texCoords_; }
    std::vector<std::uint32_t>& TexIndices() { return texIndices_; }
    bool HasTexCoords() const { return !texCoords_.empty() && texIndices_.size() == 3 * faces_.size(); }
    /** Overlay slots 0 and 1 and the current texture: indices into the scene's textures, -1 = none. */
    int overlay[2] = { -1, -1 };
    int currentTexture = -1;

    CTransform transform;
    std::string name = "Mesh";

private:
    std::vector<CVertex3d> vertices_;
    std::vector<CFace3d> faces_;
    std::vector<float> texCoords_;
    std::vector<std::uint32_t> texIndices_;
    int normalBinding_ = kBINDING_PER_FACE;
    int colorBinding_ = kBINDING_PER_VERTEX;
    vexal::GlName list_;
    bool built_ = false;
    bool dirty_ = true;
    bool shown_ = true;
    bool showSuppressed_ = true;
    CBox3d box_;
    COctree3d octree_;
    // What Pick may rely on to pass over faces that cannot be hit, measured over the faces at
    // the first pick after the geometry or the normals change.
    struct PickMeasures {
        float longestEdge = 0.0f;
        // How far the ray's crossing of a face's plane, as the stored normal places it, can lie
        // from the triangle its corners make while the ray-triangle test still accepts it.
        double planeSlack = 0.0;
        // False when some face's stored normal does not follow its corners: every face of the
        // leaves' vertices is then tested.
        bool usable = true;
    };
    const PickMeasures& pickMeasures();
    void forgetPickMeasures() { pickMeasured_ = false; }
    // Where `f` comes first when the leaves met are taken as collected, their vertices and those
    // vertices' faces in order: (leaf rank, slot in the leaf, place in the vertex's face list).
    // Decides between hits at the same distance.
    std::array<std::uint32_t, 3> testOrderOf(const CFace3d* f) const;
    PickMeasures pickMeasures_;
    bool pickMeasured_ = false;
    std::uint32_t pickCount_ = 0;
    std::vector<std::uint32_t> leaves_; // scratch of Pick
    struct RunVisit {
        double entry; // distance from the origin at which the ray may first reach the run's faces
        std::uint32_t rank; // of the leaf in leaves_
        std::uint32_t chunk; // in the leaf
    };
    std::vector<RunVisit> runOrder_; // scratch of Pick
    std::vector<CFace3d*> candidates_; // scratch of Pick
    std::vector<float> corners_; // scratch of Pick
};

#endif
