// What the 2-D canvas needs of the window it draws on: its OpenGL context and its resolution.
// The display's QOpenGLWidget implements it; tests and benchmarks use a framebuffer object.
#ifndef VEXAL_DISPLAY2D_SURFACE_H
#define VEXAL_DISPLAY2D_SURFACE_H

#include <corra/corra.h>
#include <vexal/VexalExport.h>

class VEXAL_API kDisplay2dSurface {
public:
    virtual ~kDisplay2dSurface() = default;
    // Makes the context current outside painting; false when there is no context (never shown).
    virtual bool MakeCurrent() = 0;
    virtual void DoneCurrent() = 0;
    // True while the window paints: its context is current and must stay so.
    virtual bool IsPainting() const = 0;
    // Changes whenever a new context replaces the old one (a window moved to another top level):
    // GL objects made in an older generation must be made again.
    virtual k64u ContextGeneration() const = 0;
    virtual double DpiX() const = 0;
    virtual double DpiY() const = 0;
    // Asks the window to paint now (it then draws in its paint handler); false when the caller
    // is to draw itself, as on a surface that paints only when told to.
    virtual bool Repaint() { return false; }
};

#endif
