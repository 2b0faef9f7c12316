/*
 * The interface every visualizer of Vexal implements, the host's notification interface and
 * the visualizer type numbers (also stored in view files, so they are fixed).
 *
 * Ownership rule of SetData: a result greater than zero means the visualizer accepted the
 * object; from then on it owns it and disposes of it when it is replaced or the visualizer
 * dies. A result of zero or less leaves the object with the caller, which may offer it again.
 */
#ifndef VEXAL_KVISUALIZER_H
#define VEXAL_KVISUALIZER_H

#include <corra/types.h>
#include <vexal/VexalExport.h>

class QWidget;
class kVisualizerCallback;

typedef enum : k32s {
    kVISUALIZER_MESH = 0,
    kVISUALIZER_DISPLAY = 1,
    kVISUALIZER_CHART = 2,
    kVISUALIZER_PROPERTY_TABLE = 3,
    kVISUALIZER_TEXT_VIEW = 4,
    kVISUALIZER_DISPLAY_2D = 5
} kVisualizerType;

class VEXAL_API kVisualizer {
public:
    kVisualizer();
    kVisualizer(const kVisualizer& other);
    kVisualizer& operator=(const kVisualizer& other);

    /** The class's type; constant for an object. */
    virtual kVisualizerType Type() const = 0;
    /** Offers one data object (see the ownership rule above). May be called on any thread. */
    virtual kStatus SetData(void* data);
    /** The host's notification interface (not owned), or null; called on the window's thread. */
    virtual kStatus SetCallback(kVisualizerCallback* callback);
    /** A clone of the shown object for the caller, or null when nothing is shown. */
    virtual kStatus CurrentData(void** data);
    /** A clone of the current profile for the caller, or null. */
    virtual kStatus Profile(void** data);
    /** Writes the text describing the cursor position into the given kString. */
    virtual kStatus CursorInfo(void* text);
    /** Writes the name of the current profile mode into the given kString. */
    virtual kStatus ProfileInfo(void* text);

    /** Whether the class named by `type` can show `data`: 0 for null data and unknown types. */
    static int CanVisualize(kVisualizerType type, void* data);

protected:
    virtual ~kVisualizer();
};

/* The host's side; in this system only the view container implements it. */
class VEXAL_API kVisualizerCallback {
public:
    kVisualizerCallback();
    kVisualizerCallback(const kVisualizerCallback& other);
    kVisualizerCallback& operator=(const kVisualizerCallback& other);

    /** The cursor moved over the sender or its cursor text changed. */
    virtual kStatus CursorUpdated(kVisualizer* sender) = 0;
    /** The sender has a new profile. */
    virtual kStatus ProfileUpdated(kVisualizer* sender) = 0;
    /** The sender's profile mode changed. */
    virtual kStatus ProfileModeChanged(kVisualizer* sender) = 0;

protected:
    ~kVisualizerCallback() = default;
};

/** The window of a visualizer (every visualizer class derives first from a QWidget), or null. */
VEXAL_API QWidget* kVisualizer_Window(kVisualizer* visualizer);

#endif
