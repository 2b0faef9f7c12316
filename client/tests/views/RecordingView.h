// A visualizer that records what it is offered and can refuse it, in a view container of
// its own, for tests of the client's views without the library's real windows.
#ifndef TAVIN_TESTS_RECORDINGVIEW_H
#define TAVIN_TESTS_RECORDINGVIEW_H

#include "VisualizerManager.h"

#include <QWidget>
#include <corra/containers.h>
#include <corra/object.h>
#include <string>
#include <vexal/kMultiView.h>

class RecordingVisualizer : public QWidget, public kVisualizer {
public:
    RecordingVisualizer(kVisualizerType type, QWidget* parent)
        : QWidget(parent)
        , type_(type)
    {
    }
    ~RecordingVisualizer() override
    {
        if (current_)
            kData_Dispose(current_);
    }

    kVisualizerType Type() const override { return type_; }
    // Takes ownership of the object only when it returns kOK, and then disposes of the one held
    // before. A refused object stays with the caller, which may offer it again; refusals count in
    // offers but not in accepted.
    kStatus SetData(void* data) override
    {
        ++offers;
        if (refuse)
            return kERROR;
        if (current_)
            kData_Dispose(current_);
        current_ = static_cast<kObject>(data);
        ++accepted;
        return kOK;
    }
    // Hands out a clone that the caller must dispose of, while the view keeps its own object. With
    // nothing held it succeeds and gives kNULL.
    kStatus CurrentData(void** data) override
    {
        kObject clone = kNULL;
        if (current_ && kData_Clone(&clone, current_) <= 0)
            return kERROR_MEMORY;
        *data = clone;
        return kOK;
    }

    kObject Current() const { return current_; }
    // The text of the current object when it is a kString.
    std::string CurrentText() const
    {
        // An empty result can mean no object, an object of another type or an empty string.
        return current_ && kObject_Is(current_, kTYPE_STRING) ? kString_Chars(current_) : std::string();
    }

    bool refuse = false;
    int offers = 0;
    int accepted = 0;

private:
    kVisualizerType type_;
    kObject current_ = kNULL;
};

class RecordingView : public kMultiView {
public:
    RecordingView(kVisualizerType type, QWidget* parent)
        : visualizer_(new RecordingVisualizer(type, parent))
    {
    }
    // Deletes the view itself as well, so it must have been made with new and must not be used
    // after this call.
    kStatus Destroy() override
    {
        delete visualizer_;
        delete this;
        return kOK;
    }
    QWidget* Window() override { return visualizer_; }
    kVisualizer* Visualizer() override { return visualizer_; }
    kStatus SetInfoCallback(kMultiViewInfoCallback) override { return kOK; }

private:
    RecordingVisualizer* visualizer_;
};

// Call this before adding views, since the factory is what makes them.
inline void UseRecordingViews(CVisualizerManager& manager)
{
    manager.SetViewFactory([](kMultiView** view, kVisualizerType type, QWidget* parent, unsigned) {
        *view = new RecordingView(type, parent);
        return kOK;
    });
}

inline RecordingVisualizer* Recorder(const CVisualizerManager& manager, int index)
{
    // The cast is unchecked: it holds only for views made by the factory above.
    return static_cast<RecordingVisualizer*>(manager.GetVisualizer(index));
}

// A kString labelled `label`; the caller owns it.
inline kObject Text(const char* text, const char* label = "")
{
    kString string = kNULL;
    kString_Construct(&string, text);
    kData_SetLabel(string, label);
    return string;
}

#endif
