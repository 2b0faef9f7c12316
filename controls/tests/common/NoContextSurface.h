/* A canvas surface without an OpenGL context, at 96 dpi: scenes and fonts are made on it without a
 * window, and drawing does nothing. */
#ifndef VEXAL_TESTS_NOCONTEXTSURFACE_H
#define VEXAL_TESTS_NOCONTEXTSURFACE_H

#include "display2d/Display2dSurface.h"

class NoContextSurface : public kDisplay2dSurface {
public:
    bool MakeCurrent() override { return false; }
    void DoneCurrent() override { }
    bool IsPainting() const override { return false; }
    k64u ContextGeneration() const override { return 0; }
    double DpiX() const override { return 96; }
    double DpiY() const override { return 96; }
};

#endif
