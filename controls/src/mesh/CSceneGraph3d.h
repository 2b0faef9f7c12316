/*
 * What the mesh view shows: a list of objects (meshes) and the overlay textures they use, with
 * the box around all meshes. Built on the loading thread, then handed to the window thread,
 * which alone draws it; it holds no lock. A scene never drawn holds no OpenGL name, so the
 * loading thread may free it; one that was drawn is freed with its context current.
 */
#ifndef VEXAL_CSCENEGRAPH3D_H
#define VEXAL_CSCENEGRAPH3D_H

#include "CMesh3d.h"
#include "CTexture.h"
#include "GlName.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VEXAL_API CSceneGraph3d final {
public:
    CSceneGraph3d();
    ~CSceneGraph3d();
    CSceneGraph3d(const CSceneGraph3d&) = delete;
    CSceneGraph3d& operator=(const CSceneGraph3d&) = delete;

    /** Appends an object, which the scene owns from then on. */
    void Add(CObject3d* object);
    CObject3d* GetAt(std::size_t index) const
    {
        return index < objects_.size() ? objects_[index].get() : nullptr;
    }
    std::size_t Count() const { return objects_.size(); }
    /** The object at `index` when it is a mesh, else null. */
    CMesh3d* MeshAt(std::size_t index) const;
    /** Appends a texture (owned) and returns its index. */
    int AddTexture(std::unique_ptr<CTexture> texture);
    std::size_t TextureCount() const { return textures_.size(); }
    const CTexture* TextureAt(std::size_t index) const { return textures_[index].get(); }

    const CBox3d& GetBoundingBox() const { return box_; }
    /** Every mesh's box and octree; the scene box is the union of the meshes' boxes. */
    void BuildBoundingBoxes();
    void SetShowSuppressed(bool show);
    /** Makes overlay slot `set` (0 or 1) every mesh's current texture; other values do nothing. */
    void SelectTexture(int set);
    void SetNormalBinding(int binding);
    void SetColorBinding(int binding);
    /** 0 for an empty scene, else 1. */
    int CalculateNormalPerFace();
    int CalculateNormalPerVertex();
    /** Nearest hit over all meshes (the first mesh wins a tie); returns whether one was hit. */
    bool PickVertex(
        const CVector3d& o, const CVector3d& d, CVector3d* hit, bool cull, CMesh3d** mesh, CFace3d** face);

    /** Display lists of every object, then the textures; needs the context current. */
    virtual int BuildList();
    /** Draws every object, each mesh with its current texture bound. */
    int Draw();
    /** Draws only the objects of type `type`, binding no texture. */
    int DrawType(int type);
    /** Deletes the textures and display lists made in the current context; forgets stale ones. */
    void ReleaseGl();

private:
    template <typename Visit> void forEachMesh(Visit&& visit)
    {
        for (std::size_t i = 0; i < objects_.size(); ++i)
            if (CMesh3d* mesh = MeshAt(i))
                visit(mesh);
    }

    std::vector<std::unique_ptr<CObject3d>> objects_;
    std::vector<std::unique_ptr<CTexture>> textures_;
    std::vector<vexal::GlName> textureNames_;
    std::uint64_t builtGeneration_ = 0; // context the textures were made in; 0 = not built
    CBox3d box_;
};

#endif
