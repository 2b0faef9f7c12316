/*
 * The view container: a host asks kMultiView::Construct for a container of one visualizer
 * type. It holds the primary visualizer and, under a splitter bar, a profile pane that is shown
 * while the primary visualizer has a profile mode switched on.
 */
#ifndef VEXAL_KMULTIVIEW_H
#define VEXAL_KMULTIVIEW_H

#include <vexal/kVisualizer.h>

class QWidget;

/* Receives the primary visualizer's cursor text. */
typedef kStatus (*kMultiViewInfoCallback)(const char* text);

class VEXAL_API kMultiView {
public:
    kMultiView();
    kMultiView(const kMultiView& other);
    kMultiView& operator=(const kMultiView& other);
    virtual ~kMultiView();

    /** Releases the visualizers and the window, then deletes the object; on a failed release
     *  the object is kept and the failure returned. */
    virtual kStatus Destroy() = 0;
    /** The container window (the host moves, shows and parents it). */
    virtual QWidget* Window() = 0;
    /** The primary visualizer. */
    virtual kVisualizer* Visualizer() = 0;
    /** Stores the cursor-text callback; null switches it off. */
    virtual kStatus SetInfoCallback(kMultiViewInfoCallback callback) = 0;

    /**
     * Makes a container of `type` as a child of `parent` at `rect` (x, y, width, height; null
     * for an empty rectangle). `style` may carry vexal::kWS_VISIBLE. On success *view receives
     * the container; on failure nothing is left behind and *view is not written.
     */
    static kStatus Construct(kMultiView** view, kVisualizerType type, unsigned exStyle, unsigned style,
        const kRect32s* rect, QWidget* parent, unsigned id);
};

#endif
