/*
 * The mesh view's viewpoint: rotation, translation and scale of the model, the perspective
 * projection, mouse drags turned into rotation, panning and zoom, and conversions between
 * window and model coordinates. The arithmetic is plain code (the matrices, Project and
 * UnProject through libGLU); Apply, SaveMatrices and the window-coordinate switch need the
 * view's context current.
 */
#ifndef VEXAL_MESHCAMERA_H
#define VEXAL_MESHCAMERA_H

#include "mesh/Geometry3d.h"

#include <vexal/VexalExport.h>

class VEXAL_API MeshCamera {
public:
    enum Action : int { kNONE = 0, kROTATE_XY = 1, kROTATE_Z = 2, kPAN = 3, kZOOM = 4 };

    /** Degrees about x, y and z. */
    CVector3d rotation { 30.0f, 135.0f, 0.0f };
    CVector3d translation { 0.0f, 0.0f, -10.0f };
    CVector3d scale { 1.0f, 1.0f, 1.0f };
    double panFactor = 0.01f;
    double rotationFactor = 1.0f / 3.0f;
    double fieldOfView_deg = 45.0;
    double nearFactor = 0.01;
    double farFactor = 100.0;
    int viewportWidth = 100;
    int viewportHeight = 100;

    /** The projection and model-view matrices Apply loads (column-major, as OpenGL keeps them). */
    void ComputeMatrices(double projection[16], double modelView[16]) const;
    /** Viewport (0, 0, width, height), then the perspective projection and the model-view. */
    void Apply() const;
    /** Pushes both matrices and switches to pixels: (0, 0) bottom left, (width, height) top right. */
    void BeginWindowCoordinates() const;
    void EndWindowCoordinates() const;
    /** Keeps the current viewport and matrices of OpenGL for picking. */
    void SaveMatrices();
    /** Keeps the given viewport and matrices, as SaveMatrices would. */
    void SetSavedMatrices(const int viewport[4], const double projection[16], const double modelView[16]);
    bool HasSavedMatrices() const { return saved_; }

    /** Window point (x, y, depth z) to model coordinates; false when it cannot be inverted. */
    bool UnProject(double x, double y, double z, CVector3d* result, bool useSaved) const;
    /** Model point to window x, y and depth. */
    bool Project(const CVector3d& point, double* x, double* y, double* z, bool useSaved) const;
    /** The ray through window point (x, y): origin at depth 0, direction to depth 1. */
    bool GetRay(double x, double y, CVector3d* origin, CVector3d* direction, bool useSaved) const;

    void SetAction(int action, int x, int y);
    int GetAction() const { return action_; }
    /** Applies the current action for the move from the last position (y upwards). */
    void MouseMove(int x, int y);

private:
    bool matrices(int viewport[4], double projection[16], double modelView[16], bool useSaved) const;

    int action_ = kNONE;
    int lastX_ = 0;
    int lastY_ = 0;
    bool saved_ = false;
    int savedViewport_[4] = {};
    double savedProjection_[16] = {};
    double savedModelView_[16] = {};
};

#endif
