/*
 * Creates and destroys visualizers by type, and translates their class-specific profile modes into
 * what the profile pane should do. Creation hides that some classes are complete after
 * construction while others need a second step that can fail. Destruction goes by the type the
 * object itself reports. ProfileModeOf reads a mode number whose meaning depends on the class, so
 * ProfilePaneActionFor needs the type together with the mode.
 */
#include "VisualizerFactory.h"

#include <new>
#include <vexal/kChart.h>
#include <vexal/kDisplay.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMesh.h>
#include <vexal/kPropertyTable.h>
#include <vexal/kTextView.h>
#include <vexal/kVisualizerMessages.h>

namespace vexal {
namespace {

// For classes that are finished once constructed. T must be a QWidget as well as a kVisualizer,
// since the result is handed out through the latter.
template <typename T> kStatus createWidget(QWidget* parent, kVisualizer** visualizer)
{
    T* created = new (std::nothrow) T(parent);
    if (!created)
        return kERROR;
    created->setGeometry(0, 0, 10, 10);
    // Qt leaves a child hidden if it is added to a parent that is already visible, so it is shown
    // explicitly.
    created->show();
    *visualizer = created;
    return kOK;
}

} // namespace

kStatus CreatePrimaryVisualizer(kVisualizerType type, QWidget* parent, kVisualizer** visualizer)
{
    // Past this check the output is cleared first, so a caller sees null after a failure, not a
    // stale pointer.
    if (!visualizer)
        return kERROR_PARAMETER;
    *visualizer = nullptr;
    switch (type) {
    case kVISUALIZER_PROPERTY_TABLE:
        return createWidget<kPropertyTable>(parent, visualizer);
    case kVISUALIZER_TEXT_VIEW:
        return createWidget<kTextView>(parent, visualizer);
    case kVISUALIZER_DISPLAY_2D: {
        const kRect32s rect { 0, 0, 10, 10 };
        kDisplay2dMfc* display = nullptr;
        if (!kSUCCESS(kDisplay2dMfc::Construct(
                &display, kWS_EX_CLIENTEDGE, kWS_CHILD | kWS_VISIBLE, &rect, parent, 0)))
            return kERROR;
        *visualizer = display;
        return kOK;
    }
    case kVISUALIZER_CHART: {
        kChart* chart = new (std::nothrow) kChart();
        const kRect32s rect { 0, 0, 10, 10 };
        // The null test comes first, so CreateEx runs on a real object. Both failures share the
        // cleanup, as deleting null does nothing.
        if (!chart || !chart->CreateEx(kWS_EX_CLIENTEDGE, kWS_CHILD | kWS_VISIBLE, &rect, parent, 0)) {
            delete chart;
            return kERROR;
        }
        chart->SetXAxisFormatString("%.2f");
        chart->SetYAxisFormatString("%.2f");
        *visualizer = chart;
        return kOK;
    }
    case kVISUALIZER_DISPLAY: {
        kDisplay* display = new (std::nothrow) kDisplay();
        if (!display)
            return kERROR;
        // The caller has no pointer to the object yet, so a failed second step must delete it
        // here.
        if (!display->Create(kWS_EX_CLIENTEDGE, kWS_CHILD | kWS_VISIBLE, { 0, 0, 10, 10 }, parent, 0)) {
            delete display;
            return kERROR;
        }
        *visualizer = display;
        return kOK;
    }
    case kVISUALIZER_MESH:
        return createWidget<kMesh>(parent, visualizer);
    default:
        return kERROR;
    }
}

kStatus DestroyVisualizer(kVisualizer* visualizer)
{
    // Null counts as already destroyed, so callers need no check of their own.
    if (!visualizer)
        return kOK;
    switch (visualizer->Type()) {
    case kVISUALIZER_DISPLAY_2D: {
        // This class is torn down through its own Destroy, not by deleting its window as for the
        // types below.
        kDisplay2dMfc* display = kDisplay2dMfc::FromVisualizer(visualizer);
        return display ? display->Destroy() : kERROR_PARAMETER;
    }
    case kVISUALIZER_MESH:
    case kVISUALIZER_DISPLAY:
    case kVISUALIZER_CHART:
    case kVISUALIZER_PROPERTY_TABLE:
    case kVISUALIZER_TEXT_VIEW:
        // QWidget's virtual destructor runs the destructor of the actual class, so deleting the
        // window ends the whole visualizer and the caller's pointer is dead afterwards. Without a
        // window nothing is deleted and the call fails.
        if (QWidget* window = kVisualizer_Window(visualizer)) {
            delete window;
            return kOK;
        }
        return kERROR_PARAMETER;
    default:
        return kERROR_PARAMETER;
    }
}

int ProfileModeOf(kVisualizer* visualizer)
{
    if (kDisplay2dMfc* display = kDisplay2dMfc::FromVisualizer(visualizer))
        return display->ProfilingType();
    // The casts here and below rely on Type() matching the real class.
    if (visualizer && visualizer->Type() == kVISUALIZER_DISPLAY)
        return static_cast<kDisplay*>(visualizer)->GetImageProfileMode();
    if (visualizer && visualizer->Type() == kVISUALIZER_MESH)
        return static_cast<kMesh*>(visualizer)->GetSelectionMode();
    return -1;
}

// The same number means different things per class: mode 1 hides the pane for a mesh, keeps it as
// it is for kDisplay and shows it for the 2-D display. A mode of -1 hides it for a mesh and keeps
// it for both displays.
PaneAction ProfilePaneActionFor(kVisualizerType type, int mode)
{
    switch (type) {
    case kVISUALIZER_MESH:
        return mode >= 2 && mode <= 4 ? PaneAction::Show : PaneAction::Hide;
    case kVISUALIZER_DISPLAY:
        if (mode == 0)
            return PaneAction::Hide;
        return mode == 3 || mode == 4 ? PaneAction::Show : PaneAction::Keep;
    case kVISUALIZER_DISPLAY_2D:
        if (mode == 0)
            return PaneAction::Hide;
        return mode >= 1 && mode <= 3 ? PaneAction::Show : PaneAction::Keep;
    default:
        return PaneAction::Hide;
    }
}

} // namespace vexal
