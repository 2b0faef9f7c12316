/*
 * Builds a widget that stacks a primary visualizer and a profile pane in a splitter, and relays
 * the visualizer's notifications. Construct allocates the container and Init assembles it,
 * registering the container as the visualizer's callback only once the pane and cursor text exist.
 * From then on, notifications pull cursor text or profile data from the sender and pass them to
 * the info callback or the pane. Destroy releases the visualizers and then deletes the object.
 */
#include "kMultiViewImpl.h"

#include "VisualizerFactory.h"

#include <QResizeEvent>
#include <corra/corra.h>
#include <new>
#include <vexal/CSplitterBar.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kVisualizerMessages.h>

namespace {
constexpr int kBarWidth_px = 5;
}

kMultiView::kMultiView() = default;
kMultiView::kMultiView(const kMultiView&) = default;
kMultiView& kMultiView::operator=(const kMultiView&) = default;
kMultiView::~kMultiView() = default;

kStatus kMultiView::Construct(kMultiView** view, kVisualizerType type, unsigned exStyle, unsigned style,
    const kRect32s* rect, QWidget* parent, unsigned id)
{
    // The caller's pointer is written only after Init succeeds, so on failure it keeps its old
    // value.
    if (!view)
        return kERROR_PARAMETER;
    kMultiViewImpl* impl = new (std::nothrow) kMultiViewImpl(type);
    if (!impl)
        return kERROR_MEMORY;
    kStatus status = impl->Init(exStyle, style, rect, parent, id);
    if (!kSUCCESS(status)) {
        // Destroy copes with a half-built container because members not yet reached are still
        // null. If the cleanup itself fails, its status replaces the one from Init.
        kStatus cleanup = impl->Destroy();
        return kSUCCESS(cleanup) ? status : cleanup;
    }
    *view = impl;
    return kOK;
}

kMultiViewImpl::kMultiViewImpl(kVisualizerType type)
    : type_(type)
{
}

kMultiViewImpl::~kMultiViewImpl()
{
    // After Destroy this is a second pass, which is why Release nulls the visualizer pointers and
    // the text it frees must not be reached again.
    Release();
}

// Steps run in dependency order and stop at the first failure, leaving earlier members set for
// Destroy to release.
kStatus kMultiViewImpl::Init(unsigned, unsigned style, const kRect32s* rect, QWidget* parent, unsigned id)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("kMultiViewImpl"));
    setObjectName(QStringLiteral("kMultiViewImpl"));
    setProperty("controlId", id);
    if (rect)
        setGeometry(rect->x, rect->y, rect->width, rect->height);

    splitter_ = new (std::nothrow) CSplitterBar();
    if (!splitter_ || !splitter_->Create(vexal::kWS_CHILD, { 0, 0, 10, 10 }, kBarWidth_px, this, 0, 1)) {
        delete splitter_;
        splitter_ = nullptr;
        return kERROR;
    }

    const kRect32s paneRect { 0, 0, 10, 10 };
    kStatus status
        = kDisplay2dMfc::Construct(&pane_, vexal::kWS_EX_CLIENTEDGE, vexal::kWS_CHILD, &paneRect, this, 0);
    if (!kSUCCESS(status))
        return status;
    pane_->EnableProfiling(0); // the pane offers no profile menu of its own
    pane_->EnableGrid(1);

    // Must precede SetCallback, since CursorUpdated writes into this string.
    status = kString_Construct(&cursorText_, "");
    if (!kSUCCESS(status))
        return status;

    status = vexal::CreatePrimaryVisualizer(type_, this, &primary_);
    if (!kSUCCESS(status))
        return status;
    status = primary_->SetCallback(this);
    if (!kSUCCESS(status))
        return status;

    splitter_->SetPane(0, kVisualizer_Window(primary_));
    // Opens resizeEvent to the splitter, which now exists and holds its first pane. With a 640 by
    // 480 rect, the call below lays it out as { 0, 0, 640, 480 }.
    created_ = true;
    // A container made at its final size is laid out now; Qt may deliver that size before
    // initialisation completed, when it is ignored.
    if (width() > 0 && height() > 0)
        splitter_->Resize({ 0, 0, width(), height() });
    setVisible((style & vexal::kWS_VISIBLE) != 0);
    return kOK;
}

kStatus kMultiViewImpl::Release()
{
    // The visualizers die before the container; their window pointers in the splitter clear themselves.
    vexal::DestroyVisualizer(pane_);
    pane_ = nullptr;
    vexal::DestroyVisualizer(primary_);
    primary_ = nullptr;
    profileShown_ = false;
    created_ = false;
    if (!cursorText_)
        return kOK;
    return kDestroy(&cursorText_);
}

kStatus kMultiViewImpl::Destroy()
{
    kStatus status = Release();
    // On failure the object stays alive and the caller still holds a valid pointer.
    if (!kSUCCESS(status))
        return status;
    delete this;
    return kOK;
}

kStatus kMultiViewImpl::SetInfoCallback(kMultiViewInfoCallback callback)
{
    infoCallback_ = callback;
    return kOK;
}

kStatus kMultiViewImpl::CursorUpdated(kVisualizer* sender)
{
    if (!infoCallback_ || !sender)
        return kOK;
    kStatus status = sender->CursorInfo(cursorText_);
    if (!kSUCCESS(status))
        return status;
    status = infoCallback_(kString_Chars(cursorText_));
    // Positive results collapse to kOK while zero and negatives pass through: 5 becomes kOK, -3
    // stays -3.
    return status <= 0 ? status : kOK;
}

// Runs whether or not the pane is shown, so a hidden pane keeps receiving data.
kStatus kMultiViewImpl::ProfileUpdated(kVisualizer* sender)
{
    if (!sender)
        return kOK;
    void* profile = nullptr;
    kStatus status = sender->Profile(&profile);
    if (!kSUCCESS(status))
        return status;
    // A refused profile would otherwise be nobody's.
    if (profile && pane_ && pane_->SetData(profile) <= 0)
        kData_Dispose(static_cast<kObject>(profile));
    return kOK;
}

kStatus kMultiViewImpl::ProfileModeChanged(kVisualizer* sender)
{
    if (!sender)
        return kOK;
    // The action depends on both visualizer type and current mode; Keep leaves the pane as it is,
    // shown or hidden.
    switch (vexal::ProfilePaneActionFor(sender->Type(), vexal::ProfileModeOf(sender))) {
    case vexal::PaneAction::Show:
        ShowProfile();
        break;
    case vexal::PaneAction::Hide:
        HideProfile();
        break;
    case vexal::PaneAction::Keep:
        break;
    }
    return kOK;
}

void kMultiViewImpl::ShowProfile()
{
    // Repeated Show actions stop here, so the pane is attached once per showing.
    if (profileShown_ || !pane_)
        return;
    splitter_->SetPane(1, pane_);
    pane_->show();
    profileShown_ = true;
}

void kMultiViewImpl::HideProfile()
{
    if (!profileShown_ || !pane_)
        return;
    // Empties the lower slot but keeps the pane object, so ShowProfile can attach it again.
    splitter_->SetPane(1, nullptr);
    pane_->hide();
    profileShown_ = false;
}

void kMultiViewImpl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (created_)
        splitter_->Resize({ 0, 0, event->size().width(), event->size().height() });
}
