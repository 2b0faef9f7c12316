/*
 * Supplies the default behaviour of a visualizer and decides which kinds of visualizer can show a
 * given object. The defaults accept calls without acting on them and report empty results, so a
 * derived class overrides just what it supports. CanVisualize needs no visualizer instance of the
 * asked kind, as it goes straight to the rule functions.
 */
#include "VisualizerRules.h"

#include <QWidget>
#include <vexal/kVisualizer.h>

kVisualizer::kVisualizer() = default;
kVisualizer::kVisualizer(const kVisualizer&) = default;
kVisualizer& kVisualizer::operator=(const kVisualizer&) = default;
kVisualizer::~kVisualizer() = default;

kStatus kVisualizer::SetData(void*)
{
    return kOK;
}

kStatus kVisualizer::SetCallback(kVisualizerCallback*)
{
    return kOK;
}

kStatus kVisualizer::CurrentData(void** data)
{
    // A null pointer is accepted; otherwise the caller gets null, meaning no object, along with
    // kOK.
    if (data)
        *data = nullptr;
    return kOK;
}

kStatus kVisualizer::Profile(void** data)
{
    if (data)
        *data = nullptr;
    return kOK;
}

kStatus kVisualizer::CursorInfo(void* text)
{
    // The status of the clear is returned, so unlike the other defaults this one can fail.
    return kString_Clear(static_cast<kString>(text));
}

kStatus kVisualizer::ProfileInfo(void* text)
{
    return kString_Clear(static_cast<kString>(text));
}

int kVisualizer::CanVisualize(kVisualizerType type, void* data)
{
    kObject obj = static_cast<kObject>(data);
    // Checked here, so the rules below are not called with null.
    if (!obj)
        return 0;
    switch (type) {
    case kVISUALIZER_MESH:
        return vexal::MeshCanVisualize(obj);
    case kVISUALIZER_DISPLAY:
        return vexal::DisplayCanVisualize(obj);
    case kVISUALIZER_CHART:
        return vexal::ChartCanVisualize(obj);
    case kVISUALIZER_PROPERTY_TABLE:
        return vexal::PropertyTableCanVisualize(obj);
    case kVISUALIZER_TEXT_VIEW:
        return vexal::TextViewCanVisualize(obj);
    case kVISUALIZER_DISPLAY_2D:
        return vexal::Display2dCanVisualize(obj);
    default:
        return 0;
    }
}

kVisualizerCallback::kVisualizerCallback() = default;
kVisualizerCallback::kVisualizerCallback(const kVisualizerCallback&) = default;
kVisualizerCallback& kVisualizerCallback::operator=(const kVisualizerCallback&) = default;

QWidget* kVisualizer_Window(kVisualizer* visualizer)
{
    // A cast across the class hierarchy, which needs the run-time type. The result is null for a
    // null visualizer or one that is not a widget.
    return dynamic_cast<QWidget*>(visualizer);
}
