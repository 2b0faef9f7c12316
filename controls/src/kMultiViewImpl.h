/* The view container behind kMultiView: primary visualizer above, profile pane below. */
#ifndef VEXAL_KMULTIVIEWIMPL_H
#define VEXAL_KMULTIVIEWIMPL_H

#include <QWidget>
#include <vexal/kMultiView.h>

class CSplitterBar;
class kDisplay2dMfc;

/* QWidget comes first among the bases because Qt's meta-object compiler requires it. Instances
   must live on the heap, as Destroy ends in delete this. */
class kMultiViewImpl : public QWidget, public kMultiView, public kVisualizerCallback {
    Q_OBJECT
public:
    explicit kMultiViewImpl(kVisualizerType type);
    ~kMultiViewImpl() override;

    kStatus Init(unsigned exStyle, unsigned style, const kRect32s* rect, QWidget* parent, unsigned id);

    kStatus Destroy() override;
    QWidget* Window() override { return this; }
    /* Null until Init has created the visualizer, and again after Release. */
    kVisualizer* Visualizer() override { return primary_; }
    kStatus SetInfoCallback(kMultiViewInfoCallback callback) override;

    kStatus CursorUpdated(kVisualizer* sender) override;
    kStatus ProfileUpdated(kVisualizer* sender) override;
    kStatus ProfileModeChanged(kVisualizer* sender) override;

    kDisplay2dMfc* ProfilePane() const { return pane_; }
    bool ProfileShown() const { return profileShown_; }
    CSplitterBar* Splitter() const { return splitter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    kStatus Release();
    void ShowProfile();
    void HideProfile();

    CSplitterBar* splitter_ = nullptr;
    kVisualizer* primary_ = nullptr;
    /* Created in Init but given to the splitter only by ShowProfile. */
    kDisplay2dMfc* pane_ = nullptr;
    /* True while the pane occupies splitter slot 1. */
    bool profileShown_ = false;
    /* Guards resizeEvent, which Qt may call before splitter_ is set. */
    bool created_ = false;
    kVisualizerType type_;
    /* While null, CursorUpdated returns kOK without querying the sender. */
    kMultiViewInfoCallback infoCallback_ = nullptr;
    /* One string reused for every cursor update, owned here and freed in Release. */
    kString cursorText_ = nullptr;
};

#endif
