/*
 * An OpenGL name (display list or texture) together with the context generation it was made
 * in. Names are made lazily on the window's thread with the context current; one made in an
 * earlier context (the widget moved to another window and got a new context) is stale and is
 * made again instead of being called. A name is deleted only while its own context is current.
 */
#ifndef VEXAL_GLNAME_H
#define VEXAL_GLNAME_H

#include <cstdint>
#include <vexal/VexalExport.h>

namespace vexal {

/** The generation of the current OpenGL context: 0 when none is current, else a number that
 * no other context of this process has had. */
VEXAL_API std::uint64_t CurrentGlGeneration();

struct GlName {
    unsigned name = 0;
    std::uint64_t generation = 0;

    bool Exists() const { return name != 0; }
    /** Made in the context that is current now. */
    bool IsCurrent() const { return name != 0 && generation == CurrentGlGeneration(); }
};

} // namespace vexal

#endif
