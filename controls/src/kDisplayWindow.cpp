// kDisplay, window side: layout and scrolling, paint, context menu, mouse, profile, exposure
// indicator and the shared display registry.
#include "CArrowIndicator.h"
#include "CZoomDlg.h"
#include "CachedScrollBar.h"
#include "DisplayHook.h"
#include "DisplayOverlay.h"
#include "DisplaySelectionTracker.h"
#include "VisualizerRules.h"
#include "kDisplayPrivate.h"

#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <vexal/kVisualizerMessages.h>

namespace {

// These two values arrive as the wParam of WM_DISPLAY_STATE. A move puts the exposure indicator
// back in place; a show or hide decides again whether it may be seen.
constexpr int kWM_MOVE = 0x0003;
constexpr int kWM_SHOWWINDOW = 0x0018;

// Folds Qt's button and modifier sets into the one MK_ mask that a MouseCallback receives. The
// bits are or-ed, so the left button with Shift gives MK_LBUTTON | MK_SHIFT; a button outside the
// three tested adds nothing.
unsigned keyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= kDisplay::MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= kDisplay::MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= kDisplay::MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= kDisplay::MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= kDisplay::MK_CONTROL;
    return flags;
}

// Tells QImage how to read the bitmap's display bits. A depth not listed gives Format_Invalid,
// which makes the QImage null, and drawing a null image in paintEvent does nothing.
QImage::Format formatOf(int bits)
{
    switch (bits) {
    case 8:
        return QImage::Format_Grayscale8; // the bitmap's palette is the 256 greys
    case 16:
        return QImage::Format_RGB555;
    case 24:
        // BGR888 means blue first in memory, the same byte order that RGB32 has on a little-endian
        // machine.
        return QImage::Format_BGR888;
    case 32:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

// Attaches the control to its parent and builds it in order of need. The first LayoutLocked runs
// Setup, so the scroll bars and the indicator exist before PlaceExposureIndicator and the show.
// The first argument is ignored and the result is 1.
int kDisplay::Create(unsigned, unsigned style, const kRect32s& rect, QWidget* parent, unsigned id)
{
    setParent(parent);
    d_->parent = parent;
    setProperty("controlId", id);
    setGeometry(rect.x, rect.y, rect.width, rect.height);
    kDisplay_RegisterWindow(this);
    {
        // The block ends the lock before PlaceExposureIndicator, which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(d_->imageLock);
        LayoutLocked(true);
    }
    BuildContextMenu();
    PlaceExposureIndicator();
    d_->tracker = new DisplaySelectionTracker(this, WM_SELECTION_DONE);
    // Shown last, so that the first paint finds the layout, the menu and the tracker ready.
    setVisible((style & vexal::kWS_VISIBLE) != 0);
    return 1;
}

// Makes the widgets that the layout positions. LayoutLocked calls it on first use with imageLock
// held, so nothing here may take that lock. The bars are children of this widget and start hidden;
// the layout decides which of them appear.
void kDisplay::Setup()
{
    d_->initialised = true;
    d_->indicator = new CArrowIndicator();
    d_->indicator->Create();
    d_->indicator->setFont(font());
    d_->appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    d_->displayVisible = isVisible();
    d_->horizontalBar = new CachedScrollBar(Qt::Horizontal, this);
    d_->horizontalBar->setProperty("controlId", 1000);
    d_->horizontalBar->setObjectName(QStringLiteral("HorizontalScrollBar"));
    d_->verticalBar = new CachedScrollBar(Qt::Vertical, this);
    d_->verticalBar->setProperty("controlId", 1001);
    d_->verticalBar->setObjectName(QStringLiteral("VerticalScrollBar"));
    for (QScrollBar* bar : { d_->horizontalBar, d_->verticalBar }) {
        bar->hide();
        bar->setSingleStep(50);
        const bool horizontal = bar == d_->horizontalBar;
        // Runs when the user scrolls. LayoutLocked blocks the bar's signals while it sets values
        // itself, so this handler is not entered with imageLock already held, which would
        // deadlock.
        connect(bar, &QScrollBar::valueChanged, this, [this, horizontal](int value) {
            {
                std::lock_guard<std::mutex> lock(d_->imageLock);
                int& position = horizontal ? d_->layoutInput.scrollX : d_->layoutInput.scrollY;
                // This leaves the whole handler, so an unchanged position costs neither a layout
                // nor a synchronous repaint.
                if (position == value)
                    return;
                position = value;
                // Scrolling does not alter the zoom, so the bitmap keeps its scale and only the
                // viewport, the rectangles and the mapping are worked out again.
                LayoutLocked(false);
            }
            PlaceExposureIndicator();
            repaint();
        });
    }
}

// Hands the current scale to the bitmap; the caller holds imageLock. The two fit kinds give a
// target size in pixels, while both zoom kinds fall to the default case and use percent.
void kDisplay::ScaleLocked()
{
    switch (d_->scaleKind) {
    case SCALE_FIT_WINDOW:
        d_->bitmap.SetFitSize(width(), height());
        break;
    case SCALE_FIT_KEEP_ASPECT: {
        const QSize fit = vexal::FitKeepAspectSize(size(), { d_->imageWidth, d_->imageHeight });
        d_->bitmap.SetFitSize(fit.width(), fit.height());
        break;
    }
    default:
        d_->bitmap.SetZoom(d_->percent);
    }
}

// Works out everything that depends on position in one pass: the bitmap's scale if rebuild is set,
// then bars and viewport, then the drawn rectangle and the mapping between view and image. The
// caller holds imageLock. Pass true when the window, the image or the scale has changed; false is
// enough for scrolling or a new font.
void kDisplay::LayoutLocked(bool rebuild)
{
    if (!d_->initialised)
        Setup();
    if (rebuild)
        ScaleLocked();
    vexal::DisplayLayoutInput& in = d_->layoutInput;
    in.kind = d_->scaleKind;
    in.percent = d_->percent;
    in.client = size();
    in.image = { d_->imageWidth, d_->imageHeight };
    // Read after ScaleLocked, because the zoomed size follows from the scale just set.
    in.zoomed = { d_->bitmap.GetZoomedWidth(), d_->bitmap.GetZoomedHeight() };
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    in.verticalBarWidth = extent;
    in.horizontalBarHeight = extent;
    // Only the axes mode keeps a margin, five letters wide plus 10 pixels: with an X of 8 pixels
    // that is 40 + 10 = 50. This is why a font change needs a new layout.
    in.axesMargin
        = in.kind == SCALE_ZOOM_AXES ? fontMetrics().horizontalAdvance(QStringLiteral("XXXXX")) + 10 : 0;
    d_->layout = vexal::ComputeDisplayLayout(in);
    // The position the layout settled on goes back into the input, so the mapping below and the
    // next layout start from the one in use, not the one asked for.
    in.scrollX = d_->layout.scrollX;
    in.scrollY = d_->layout.scrollY;
    const QRect& vp = d_->layout.viewport;
    // The far edges are built from width and height because QRect::right() is one less: left 10
    // and width 100 give 110 here, not 109.
    d_->bitmap.SetViewport({ vp.left(), vp.top(), vp.left() + vp.width(), vp.top() + vp.height() });
    const bool hasImage = d_->imageWidth > 0 && d_->imageHeight > 0;
    d_->drawnRect = vexal::DrawnImageRect(
        d_->layout, { d_->bitmap.GetDisplayWidth(), d_->bitmap.GetDisplayHeight() }, hasImage);
    d_->mapping = vexal::DisplayMapping(in, d_->layout);

    // One row for each scroll bar, so both take the same path below. range is the whole length to
    // scroll over and page the part in view.
    struct Bar {
        QScrollBar* bar;
        bool shown;
        QRect rect;
        int range, page, position;
    };
    const Bar bars[] = {
        { d_->horizontalBar, d_->layout.horizontalBar, d_->layout.horizontalBarRect, d_->layout.rangeX,
            d_->layout.imageRect.width(), d_->layout.scrollX },
        { d_->verticalBar, d_->layout.verticalBar, d_->layout.verticalBarRect, d_->layout.rangeY,
            d_->layout.imageRect.height(), d_->layout.scrollY },
    };
    for (const Bar& b : bars) {
        // Without the blocker, setRange or setValue could emit valueChanged, and the handler from
        // Setup would try to lock imageLock a second time on this thread.
        const QSignalBlocker block(b.bar);
        if (b.shown) {
            b.bar->setGeometry(b.rect);
            // A Qt bar's maximum is its last start position, not the full length: range 1000 with
            // page 400 gives 0 to 600. When the page is the longer one, the maximum stays at 0.
            b.bar->setRange(0, std::max(b.range - b.page, 0));
            b.bar->setPageStep(std::max(b.page, 1));
            // Set after the range, since setValue clamps to the range in force at that moment.
            b.bar->setValue(b.position);
        }
        b.bar->setVisible(b.shown);
    }
}

// An unknown scale becomes SCALE_ZOOM. percent counts for the zoom kinds only, clamped to the
// limits; the fit kinds leave the stored percentage alone, so the menu can pass 0 for them.
// zoomMenu, which drives the menu's check marks, is left to the caller.
void kDisplay::SetScale(Scale scale, int percent)
{
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        d_->scaleKind = scale >= SCALE_FIT_WINDOW && scale <= SCALE_ZOOM_AXES ? scale : SCALE_ZOOM;
        if (d_->scaleKind == SCALE_ZOOM || d_->scaleKind == SCALE_ZOOM_AXES)
            d_->percent = std::clamp(percent, vexal::kMinZoomPercent, vexal::kMaxZoomPercent);
        LayoutLocked(true);
    }
    PlaceExposureIndicator();
    update();
}

// percent is the last zoom percentage set, also while a fit kind is active, so it means something
// only together with scale.
void kDisplay::GetScale(Scale& scale, int& percent)
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    scale = static_cast<Scale>(d_->scaleKind);
    percent = d_->percent;
}

QPoint kDisplay::ImageToView(QPoint image, Orientation orientation)
{
    // The cast needs Orientation and PixelCorner to keep the same numeric values.
    return d_->mapping.ImageToView(image, static_cast<vexal::PixelCorner>(orientation));
}

QPoint kDisplay::ViewToImage(QPoint view)
{
    return d_->mapping.ViewToImage(view);
}

QRect kDisplay::DrawnImageRect()
{
    return d_->drawnRect;
}

// Goes back to the state without an image. A zero image size makes LayoutLocked report no image,
// and the scroll position is cleared before the layout so that the next image starts at its
// origin.
void kDisplay::Reset()
{
    ReleaseCapture();
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        d_->imageWidth = d_->imageHeight = d_->imageBits = 0;
        d_->scaleKind = SCALE_ZOOM;
        d_->percent = 100;
        d_->zoomMenu = 100;
        d_->params = tagIMAGEPARAMS {};
        // A negative exposure means none, because 0 is already a value the indicator shows.
        d_->params.exposure = -1;
        d_->videoPause = 0;
        d_->profileMode = PROFILE_NONE;
        d_->layoutInput.scrollX = d_->layoutInput.scrollY = 0;
        LayoutLocked(true);
    }
    PlaceExposureIndicator();
    update();
}

void kDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        // The window size feeds both fit kinds, so the bitmap has to be rescaled here, not just
        // moved.
        LayoutLocked(true);
    }
    update();
    PlaceExposureIndicator();
}

void kDisplay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Before Setup there is nothing to restyle, and Setup gives the indicator the font of that
    // moment.
    if (event->type() == QEvent::FontChange && d_->initialised) {
        if (d_->indicator)
            d_->indicator->setFont(font());
        {
            std::lock_guard<std::mutex> lock(d_->imageLock);
            // The font only changes the margin of the axes mode, not the zoom, so no rebuild is
            // needed.
            LayoutLocked(false);
        }
        PlaceExposureIndicator();
        update();
    } else if (event->type() == QEvent::ParentChange) {
        d_->parent = parentWidget();
        // A new parent brings a new chain of ancestors, so the watch has to be set up again.
        kDisplay_WatchAncestors(this);
    }
}

// Paints from back to front: background, image, corner, profile line, overlays, selection
// rectangle. imageLock is held from the background on and overlayLock is taken inside it; code
// that needs both must keep this order or risk a deadlock.
void kDisplay::paintEvent(QPaintEvent*)
{
    // The pixel under a resting mouse may have changed, so it is reported with each repaint. This
    // comes before imageLock is taken, because a callback may call methods that lock it, such as
    // GetProfileData.
    if (d_->captured)
        RelayEvent(EVENT_PIXEL_INFO, 0, d_->lastMouse, true);
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(d_->imageLock);
    const int kind = d_->scaleKind;
    const bool showBits = d_->bitmap.HasDisplayBits() && !d_->drawnRect.isEmpty();
    // The background goes only where the image does not, so no pixel is filled twice.
    const QRegion background = showBits ? QRegion(rect()).subtracted(d_->drawnRect) : QRegion(rect());
    const QColor backColour = kind == SCALE_ZOOM_AXES ? QColor(Qt::black) : palette().color(QPalette::Dark);
    // ScaleLocked fits the image to the whole window in SCALE_FIT_WINDOW, so that kind needs a
    // background only while there are no bits.
    if (kind != SCALE_FIT_WINDOW || !showBits)
        for (const QRect& r : background)
            painter.fillRect(r, backColour);
    if (showBits) {
        // The bitmap's bits, wrapped without a copy; the drawn rectangle never reaches the scroll bars.
        const QImage bits(d_->bitmap.GetDisplayBits(), d_->bitmap.GetDisplayWidth(),
            d_->bitmap.GetDisplayHeight(), d_->bitmap.GetDisplayStride(),
            formatOf(d_->bitmap.GetDisplayBitsPerPixel()));
        // Source and target have the same size, so pixels are copied one to one; the zoom is
        // already in the display bits.
        painter.drawImage(d_->drawnRect.topLeft(), bits, QRect(QPoint(0, 0), d_->drawnRect.size()));
    }
    if (!d_->layout.corner.isEmpty()) {
        painter.fillRect(d_->layout.corner, palette().color(QPalette::Button));
        // The corner between the bars is clipped away, so that the profile line and the overlays
        // cannot draw over it.
        painter.setClipRegion(QRegion(rect()).subtracted(d_->layout.corner));
    }
    const int mode = d_->profileMode;
    // The line shows while the mouse is over the image, and stays after the left button is
    // released. ClearProfileLine hides it until the next left press.
    if (mode != PROFILE_NONE && (d_->captured || d_->leftUp) && !d_->profileLineHidden
        && !d_->drawnRect.isEmpty()) {
        painter.setPen(QPen(QColor(0, 200, 0), 1));
        const QRect& r = d_->drawnRect;
        if (mode == PROFILE_HORIZONTAL_LINE || mode == PROFILE_HORIZONTAL)
            painter.drawLine(r.left(), d_->profilePoint.y(), r.left() + r.width(), d_->profilePoint.y());
        else
            painter.drawLine(d_->profilePoint.x(), r.top(), d_->profilePoint.x(), r.top() + r.height());
    }
    {
        OverlayLockGuard overlay(d_->overlayLock);
        if (!d_->overlays.empty()) {
            vexal::OverlayView view;
            // The view borrows the mapping by pointer; imageLock, still held, keeps a new layout
            // from changing it meanwhile.
            view.mapping = &d_->mapping;
            view.useOffset = d_->params.useOffset == 1;
            view.offsetX = d_->params.offsetX;
            view.offsetY = d_->params.offsetY;
            view.dpiY = logicalDpiY();
            view.bayerMode = d_->bitmap.GetBayerDecodeMode();
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::white);
            for (const ObjectHolder& graphic : d_->overlays)
                vexal::DrawOverlayGraphic(painter, graphic.Get(), view);
        }
    }
    if (d_->tracker && d_->tracker->IsTracking()) {
        // The selection rectangle lies over everything, the corner included, so the clip is
        // lifted. It is normalised because a drag up or to the left gives a negative size.
        painter.setClipping(false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.drawRect(d_->tracker->SelectionRect().normalized());
    }
}

// Samples the image row or column through profilePoint into pairs of index and grey value; the
// caller holds imageLock. The previous profile stays as it is when the mode only draws a line,
// there is no image, or the point lies off the drawn image.
void kDisplay::ComputeProfileLocked()
{
    const int mode = d_->profileMode;
    if ((mode != PROFILE_HORIZONTAL && mode != PROFILE_VERTICAL) || d_->imageWidth <= 0
        || d_->imageHeight <= 0)
        return;
    if (!d_->drawnRect.contains(d_->profilePoint))
        return;
    const QPoint at = d_->mapping.ViewToImage(d_->profilePoint);
    const kSize n = static_cast<kSize>(mode == PROFILE_HORIZONTAL ? d_->imageWidth : d_->imageHeight);
    // The array is reused until the length changes, so a drag does not allocate at each step. A
    // 640 by 480 image needs 640 items for a horizontal profile and 480 for a vertical one.
    if (!d_->profile.IsValid() || kArray1_Length(d_->profile) != n) {
        if (!kSUCCESS(kArray1_Construct(d_->profile.HandlePtr(), kTYPE_POINT64F, n)))
            return;
    }
    auto* items = static_cast<kPoint64f*>(kArray1_Data(d_->profile));
    for (kSize i = 0; i < n; ++i) {
        const int x = mode == PROFILE_HORIZONTAL ? static_cast<int>(i) : at.x();
        const int y = mode == PROFILE_HORIZONTAL ? at.y() : static_cast<int>(i);
        // Unlocked pixel access: the image lock is already held here.
        k32u rgb = 0;
        d_->bitmap.GetSrcPixel(x, y, &rgb);
        items[i].x = static_cast<k64f>(i);
        // The grey value is the mean of the three low bytes in whole numbers: 10, 20 and 31 give
        // 61 / 3 = 20.
        items[i].y = static_cast<k64f>(((rgb & 0xFF) + ((rgb >> 8) & 0xFF) + ((rgb >> 16) & 0xFF)) / 3);
    }
}

// Only stores the mode. It neither repaints nor calls back; OnCommand adds the callback for a
// choice made in the menu.
void kDisplay::SetImageProfileMode(ProfileMode mode)
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    d_->profileMode = mode;
}

kDisplay::ProfileMode kDisplay::GetImageProfileMode()
{
    std::lock_guard<std::mutex> lock(d_->imageLock);
    return static_cast<ProfileMode>(d_->profileMode);
}

// Either output may be null. The result is 1 if no data was asked for or a copy was made, and 0 if
// there is no profile or the copy failed. The copy is the caller's, to be given back through
// DestroyProfileData.
int kDisplay::GetProfileData(void** data, kPoint32s* location)
{
    // Done before the lock, and also when there is no profile yet.
    if (location)
        GetProfileLocation(location);
    if (!data)
        return 1;
    std::lock_guard<std::mutex> lock(d_->imageLock);
    *data = nullptr;
    if (!d_->profile.IsValid())
        return 0;
    vexal::CloneShown(d_->profile.Get(), data);
    return *data ? 1 : 0;
}

void kDisplay::GetProfileLocation(kPoint32s* location)
{
    if (!location)
        return;
    // profilePoint is kept in view coordinates, so its image position is worked out at each call
    // from the current mapping.
    const QPoint at = d_->mapping.ViewToImage(d_->profilePoint);
    *location = { at.x(), at.y() };
}

void kDisplay::DestroyProfileData(void* data)
{
    if (data)
        kArray1_Destroy(static_cast<kArray1>(data));
}

// Hides the line but keeps the mode and the data; the next left press makes it visible again.
void kDisplay::ClearProfileLine()
{
    d_->profileLineHidden = true;
    update();
}

// user comes back unchanged as the first argument of each call. A null callback turns the relay
// off.
void kDisplay::SetMouseCallback(void* user, MouseCallback callback)
{
    d_->mouseUser = user;
    d_->mouseCallback = callback;
}

// Passes a pointer event to the mouse callback and then to the visualizer callback. With convert
// unset the point goes out as it is, which lets callers send { -1, -1 } for a mouse off the image.
// Call it without imageLock, since the receivers may call methods that take it.
void kDisplay::RelayEvent(Event event, unsigned flags, QPoint point, bool convert)
{
    const QPoint converted = convert ? d_->mapping.ViewToImage(point) : point;
    if (d_->mouseCallback)
        d_->mouseCallback(d_->mouseUser, event, flags, converted);
    if (d_->callback) {
        // Stored before the call, so that CursorInfo already describes the new position when the
        // receiver asks for it.
        d_->cursor = converted;
        d_->callback->CursorUpdated(this);
    }
}

kStatus kDisplay::CursorInfo(void* text)
{
    kString string = static_cast<kString>(text);
    if (!string)
        return kERROR_PARAMETER;
    const QPoint at = d_->cursor;
    // A negative coordinate marks a cursor off the image, which gives an empty text.
    if (at.x() < 0 || at.y() < 0)
        return kString_Clear(string);
    const k32u rgb = GetPixel(at.x(), at.y());
    // The lowest byte is printed first, so 0x0000FF reads as color = (255,  0,  0).
    const kStatus status = kString_Setf(string, "x = %3d, y = %3d, color = (%3d,%3d,%3d)", at.x(), at.y(),
        int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
    return kSUCCESS(status) ? kOK : status;
}

void kDisplay::TakeCapture()
{
    // A flag, not a grab of the mouse: it says that the mouse is over the image, which paintEvent
    // reads for the pixel report and the profile line.
    d_->captured = true;
}

void kDisplay::ReleaseCapture()
{
    // Repaints only on the change, so moving about outside the image does not cause a repaint each
    // time.
    if (!d_->captured)
        return;
    d_->captured = false;
    update();
}

// The right button opens the menu, the left one sets the profile point and reports the press, and
// others go to QWidget.
void kDisplay::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    d_->lastMouse = point;
    if (event->button() == Qt::RightButton) {
        UpdateContextMenu();
        // popup returns at once; the choice arrives later through OnCommand.
        d_->menu->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    d_->leftUp = false;
    d_->profileLineHidden = false;
    bool profiled = false;
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        if (d_->profileMode == PROFILE_HORIZONTAL || d_->profileMode == PROFILE_VERTICAL) {
            d_->profilePoint = point;
            ComputeProfileLocked();
            profiled = true;
        } else if (d_->profileMode != PROFILE_NONE) {
            // The modes that only draw a line move it without computing any data.
            d_->profilePoint = point;
        }
    }
    // Called with imageLock released, so that the receiver can fetch the result with
    // GetProfileData, which locks it.
    if (profiled && d_->callback)
        d_->callback->ProfileUpdated(this);
    update();
    // A press beside the image still moves the profile point but is not reported.
    if (d_->drawnRect.contains(point))
        RelayEvent(
            EVENT_LBUTTON_DOWN, keyFlags(event->buttons(), event->modifiers()) | MK_LBUTTON, point, true);
}

void kDisplay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        d_->leftUp = true;
    QWidget::mouseReleaseEvent(event);
}

// Over the image a move drags the profile while the left button is down, and reports the image
// position. Elsewhere it drops the capture flag and reports { -1, -1 }.
void kDisplay::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    d_->lastMouse = point;
    setCursor(Qt::ArrowCursor);
    if (d_->drawnRect.contains(point) && rect().contains(point)) {
        bool moved = false;
        {
            std::lock_guard<std::mutex> lock(d_->imageLock);
            const int mode = d_->profileMode;
            // An unchanged point is skipped, which saves sampling the whole row or column again.
            if (mode != PROFILE_NONE && !d_->leftUp && d_->profilePoint != point) {
                d_->profilePoint = point;
                if (mode == PROFILE_HORIZONTAL || mode == PROFILE_VERTICAL) {
                    ComputeProfileLocked();
                    moved = true;
                }
            }
        }
        if (moved && d_->callback)
            d_->callback->ProfileUpdated(this);
        if (d_->profileMode != PROFILE_NONE)
            update();
        TakeCapture();
        RelayEvent(EVENT_MOUSE_MOVE, keyFlags(event->buttons(), event->modifiers()), point, true);
    } else {
        ReleaseCapture();
        RelayEvent(EVENT_MOUSE_MOVE, keyFlags(event->buttons(), event->modifiers()), { -1, -1 }, false);
    }
    QWidget::mouseMoveEvent(event);
}

void kDisplay::leaveEvent(QEvent* event)
{
    // Leaving the window is moving off the image.
    ReleaseCapture();
    RelayEvent(EVENT_MOUSE_MOVE, 0, { -1, -1 }, false);
    QWidget::leaveEvent(event);
}

bool kDisplay::event(QEvent* event)
{
    const int type = event->type();
    // The messages fill one unbroken range of event types, and the cast relies on each of them
    // being a kMessageEvent. A new message must lie between these two ends to reach OnMessage.
    if (type >= vexal::MessageEventType(WM_UPDATE_LAYOUT)
        && type <= vexal::MessageEventType(WM_SELECTION_DONE)) {
        const auto* message = static_cast<vexal::kMessageEvent*>(event);
        OnMessage(message->Message(), message->WParam());
        return true;
    }
    return QWidget::event(event);
}

// Qt delivers posted events in the widget's own thread, so another thread can ask for a layout or
// a repaint by posting one of these messages.
void kDisplay::OnMessage(int message, std::uintptr_t wParam)
{
    switch (message) {
    case WM_UPDATE_LAYOUT: {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        // A wParam other than zero asks for a rescale as well. The case has its own block so that
        // the lock ends before PlaceExposureIndicator takes it.
        LayoutLocked(wParam != 0);
    }
        PlaceExposureIndicator();
        repaint();
        break;
    case WM_UPDATE_DISPLAY:
        if ((d_->profileMode == PROFILE_HORIZONTAL || d_->profileMode == PROFILE_VERTICAL) && d_->callback)
            d_->callback->ProfileUpdated(this);
        update();
        break;
    case WM_UPDATE_PIXEL_INFO:
        if (d_->captured)
            RelayEvent(EVENT_PIXEL_INFO, 0, d_->lastMouse, true);
        break;
    case WM_UPDATE_EXPOSURE_INFO:
        UpdateExposureIndicator();
        break;
    case WM_DISPLAY_STATE:
        if (wParam == kWM_MOVE) {
            PlaceExposureIndicator();
        } else if (wParam == kWM_SHOWWINDOW) {
            const bool visible = isVisible();
            // Only a real change of visibility leads to an update, as messages may repeat the
            // known state.
            if (visible != d_->displayVisible) {
                d_->displayVisible = visible;
                UpdateExposureIndicator();
            }
        }
        break;
    case WM_APP_ACTIVE:
        if ((wParam != 0) != d_->appActive) {
            d_->appActive = wParam != 0;
            UpdateExposureIndicator();
        }
        break;
    case WM_SELECTION_DONE:
        // Carries no position; the receiver fetches the rectangle with GetSelectionData.
        RelayEvent(EVENT_SELECTION_DONE, 0, { 0, 0 }, false);
        break;
    default:
        break;
    }
}

void kDisplay::EnableExposureIndicator(int enable)
{
    if ((enable != 0) == d_->indicatorEnabled)
        return;
    d_->indicatorEnabled = enable != 0;
    UpdateExposureIndicator();
}

int kDisplay::IsExposureIndicatorEnabled() const
{
    return d_->indicatorEnabled ? 1 : 0;
}

QWidget* kDisplay::ExposureIndicator() const
{
    return d_->indicator;
}

// The indicator shows only if it is enabled, the application is active, the display is visible and
// the exposure is 0 or more. The exposure is copied under the lock and the window calls come after
// it.
void kDisplay::UpdateExposureIndicator()
{
    if (!d_->indicator)
        return;
    int exposure;
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        exposure = d_->params.exposure;
    }
    if (exposure >= 0)
        d_->indicator->SetText(QStringLiteral("Exposure = %1").arg(exposure));
    // Placed before it is shown, so that it does not appear at its old position first.
    PlaceExposureIndicator();
    const bool show = d_->indicatorEnabled && d_->appActive && d_->displayVisible && exposure >= 0;
    if (show)
        d_->indicator->ShowNoActivate();
    else
        d_->indicator->hide();
}

// Puts the tip at the right edge of the image area, level with the image row whose number is the
// exposure: 120 points at the centre of row 120. With no exposure the row is held at 0 for the
// mapping and the indicator is not moved.
void kDisplay::PlaceExposureIndicator()
{
    if (!d_->indicator)
        return;
    int exposure;
    QPoint tip;
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        exposure = d_->params.exposure;
        const QRect& image = d_->layout.imageRect;
        tip = QPoint(image.left() + image.width(),
            d_->mapping.ImageToView({ 0, std::max(exposure, 0) }, vexal::PixelCorner::Centre).y());
    }
    // The indicator is placed in screen coordinates, which is why a moved window has to call this
    // again.
    if (exposure >= 0)
        d_->indicator->MoveTo(mapToGlobal(tip));
}

void kDisplay::BuildContextMenu()
{
    QMenu* menu = new QMenu(QStringLiteral("Context Menu"), this);
    d_->menu = menu;
    // The id is stored in the action for UpdateContextMenu and captured for OnCommand, so both
    // find the command by the same number.
    auto add = [this](QMenu* into, const QString& text, int id) {
        QAction* action = into->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    QMenu* profile = menu->addMenu(QStringLiteral("Profiling Mode"));
    add(profile, QStringLiteral("None"), ID_PROFILE_NONE);
    add(profile, QStringLiteral("Vertical"), ID_PROFILE_VERTICAL);
    add(profile, QStringLiteral("Horizontal"), ID_PROFILE_HORIZONTAL);
    QMenu* zoom = menu->addMenu(QStringLiteral("Zoom"));
    add(zoom, QStringLiteral("50%"), ID_ZOOM_50);
    add(zoom, QStringLiteral("100%"), ID_ZOOM_100);
    add(zoom, QStringLiteral("200%"), ID_ZOOM_200);
    add(zoom, QStringLiteral("400%"), ID_ZOOM_400);
    zoom->addSeparator();
    add(zoom, QStringLiteral("Fit Window"), ID_ZOOM_FIT);
    add(zoom, QStringLiteral("Fit Window (&Keep Aspect)"), ID_ZOOM_FIT_ASPECT);
    add(zoom, QStringLiteral("Custom..."), ID_ZOOM_CUSTOM);
    d_->layerMenu = menu->addMenu(QStringLiteral("Image Layer"));
    add(d_->layerMenu, QStringLiteral("&default"), ID_LAYER_DEFAULT);
    QMenu* demosaic = menu->addMenu(QStringLiteral("Demosaic"));
    add(demosaic, QStringLiteral("None"), ID_DEMOSAIC_NONE);
    add(demosaic, QStringLiteral("Bilinear"), ID_DEMOSAIC_BILINEAR);
    add(demosaic, QStringLiteral("Gradient"), ID_DEMOSAIC_GRADIENT);
    add(demosaic, QStringLiteral("Reduce"), ID_DEMOSAIC_REDUCE);
    menu->addSeparator();
    add(menu, QStringLiteral("Save Image..."), ID_SAVE_IMAGE);
    add(menu, QStringLiteral("Clear Overlay"), ID_CLEAR_OVERLAY);
    // findChildren also returns the titles of the submenus, recognised by menu(); these and the
    // three one-shot commands take no check mark.
    for (QAction* action : menu->findChildren<QAction*>())
        action->setCheckable(action->data().toInt() != ID_SAVE_IMAGE
            && action->data().toInt() != ID_CLEAR_OVERLAY && action->data().toInt() != ID_LAYER_DEFAULT
            && !action->menu());
    // Also covers a menu opened by a caller who got it from ContextMenu.
    connect(menu, &QMenu::aboutToShow, this, &kDisplay::UpdateContextMenu);
}

QMenu* kDisplay::ContextMenu() const
{
    return d_->menu;
}

// Rebuilds the layer entries, then sets check marks and enabled states. dataLock and imageLock are
// taken one after the other, not nested, and the actions are set from values copied out.
void kDisplay::UpdateContextMenu()
{
    if (!d_->menu)
        return;
    int layerCount, layerIndex;
    {
        std::lock_guard<std::recursive_mutex> data(d_->dataLock);
        // actions() returns a list by value, so entries can be deleted inside the loop. The
        // default entry has an id outside the layer range and stays.
        for (QAction* action : d_->layerMenu->actions()) {
            const int id = action->data().toInt();
            if (id >= ID_LAYER_FIRST && id <= ID_LAYER_LAST) {
                d_->layerMenu->removeAction(action);
                delete action;
            }
        }
        // Capped at the number of ids in the range, so that no layer gets the id of another
        // command.
        layerCount
            = static_cast<int>(std::min<std::size_t>(d_->layers.size(), ID_LAYER_LAST - ID_LAYER_FIRST + 1));
        layerIndex = static_cast<int>(d_->layerIndex);
        for (int i = 0; i < layerCount; ++i) {
            // Shown from 1 but numbered from 0: layer index 0 reads "Layer 1".
            QAction* action = d_->layerMenu->addAction(QStringLiteral("Layer %1").arg(i + 1));
            const int id = ID_LAYER_FIRST + i;
            action->setData(id);
            action->setCheckable(true);
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
    }
    int profileMode, demosaicMode, cfa;
    bool hasPixels;
    {
        std::lock_guard<std::mutex> lock(d_->imageLock);
        profileMode = d_->profileMode;
        demosaicMode = d_->demosaicMode;
        cfa = d_->cfa;
        hasPixels = d_->bitmap.HasSource();
    }
    for (QAction* action : d_->menu->findChildren<QAction*>()) {
        const int id = action->data().toInt();
        switch (id) {
        case ID_PROFILE_NONE:
            action->setChecked(profileMode == PROFILE_NONE);
            break;
        case ID_PROFILE_VERTICAL:
            action->setChecked(profileMode == PROFILE_VERTICAL);
            break;
        case ID_PROFILE_HORIZONTAL:
            action->setChecked(profileMode == PROFILE_HORIZONTAL);
            break;
        case ID_ZOOM_50:
        case ID_ZOOM_100:
        case ID_ZOOM_200:
        case ID_ZOOM_400: {
            static const int percents[] = { 50, 100, 200, 400 };
            // The subtraction needs the four ids to be consecutive and in the table's order.
            // zoomMenu is compared, not the real percentage, so a custom zoom of 100 ticks Custom
            // and not 100%.
            action->setChecked(d_->zoomMenu == percents[id - ID_ZOOM_50]);
            break;
        }
        case ID_ZOOM_FIT:
            action->setChecked(d_->scaleKind == SCALE_FIT_WINDOW);
            break;
        case ID_ZOOM_FIT_ASPECT:
            action->setChecked(d_->scaleKind == SCALE_FIT_KEEP_ASPECT);
            break;
        case ID_ZOOM_CUSTOM:
            action->setChecked(d_->zoomMenu == -2);
            break;
        case ID_DEMOSAIC_NONE:
        case ID_DEMOSAIC_BILINEAR:
        case ID_DEMOSAIC_GRADIENT:
        case ID_DEMOSAIC_REDUCE: {
            const int mode = id == ID_DEMOSAIC_NONE ? 0
                : id == ID_DEMOSAIC_BILINEAR        ? 1
                : id == ID_DEMOSAIC_GRADIENT        ? 2
                                                    : 3;
            action->setChecked(demosaicMode == mode);
            // While cfa is 0, only None can be chosen.
            action->setEnabled(mode == 0 || cfa != 0);
            break;
        }
        case ID_SAVE_IMAGE:
            action->setEnabled(hasPixels);
            break;
        default:
            if (id >= ID_LAYER_FIRST && id <= ID_LAYER_LAST)
                action->setChecked(id - ID_LAYER_FIRST == layerIndex);
        }
    }
    (void)layerCount;
}

// Runs a menu command by its id. zoomMenu records which zoom entry is ticked: the percentage for a
// preset, -1 for either fit, -2 for a custom zoom.
void kDisplay::OnCommand(int id)
{
    auto profile = [this](ProfileMode mode) {
        SetImageProfileMode(mode);
        // SetImageProfileMode has released imageLock by now, so the receiver can ask for the mode.
        if (d_->callback)
            d_->callback->ProfileModeChanged(this);
    };
    switch (id) {
    case ID_PROFILE_NONE:
        profile(PROFILE_NONE);
        break;
    case ID_PROFILE_VERTICAL:
        profile(PROFILE_VERTICAL);
        break;
    case ID_PROFILE_HORIZONTAL:
        profile(PROFILE_HORIZONTAL);
        break;
    case ID_ZOOM_50:
    case ID_ZOOM_100:
    case ID_ZOOM_200:
    case ID_ZOOM_400: {
        // The same table as in UpdateContextMenu; the two must stay in step or the wrong entry is
        // ticked.
        static const int percents[] = { 50, 100, 200, 400 };
        d_->zoomMenu = percents[id - ID_ZOOM_50];
        SetScale(SCALE_ZOOM, d_->zoomMenu);
        break;
    }
    case ID_ZOOM_FIT:
        d_->zoomMenu = -1;
        SetScale(SCALE_FIT_WINDOW, 0);
        break;
    case ID_ZOOM_FIT_ASPECT:
        d_->zoomMenu = -1;
        SetScale(SCALE_FIT_KEEP_ASPECT, 0);
        break;
    case ID_ZOOM_CUSTOM:
        CustomZoom();
        break;
    case ID_DEMOSAIC_NONE:
        SetDemosaicMode(0);
        break;
    case ID_DEMOSAIC_BILINEAR:
        SetDemosaicMode(1);
        break;
    case ID_DEMOSAIC_GRADIENT:
        SetDemosaicMode(2);
        break;
    case ID_DEMOSAIC_REDUCE:
        SetDemosaicMode(3);
        break;
    case ID_SAVE_IMAGE:
        SaveImageDialog();
        break;
    case ID_CLEAR_OVERLAY:
        ClearOverlay();
        update();
        break;
    default:
        if (id >= ID_LAYER_FIRST && id <= ID_LAYER_LAST)
            ShowLayer(static_cast<std::size_t>(id - ID_LAYER_FIRST));
    }
}

// The dialog opens with the last preset, or with 100 after a fit or an earlier custom zoom, whose
// markers are negative. Cancelling changes nothing, and SetScale clamps the result.
void kDisplay::CustomZoom()
{
    CZoomDlg dialog(this);
    dialog.SetZoomPercent(d_->zoomMenu > 0 ? d_->zoomMenu : 100);
    if (dialog.exec() != QDialog::Accepted)
        return;
    d_->zoomMenu = -2;
    SetScale(SCALE_ZOOM, dialog.ZoomPercent());
}

void kDisplay::SaveImageDialog()
{
    QFileDialog dialog(this, QStringLiteral("Save Image"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("bmp"));
    dialog.setNameFilter(QStringLiteral("BMP Files (*.bmp)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    // SaveImage takes a plain char path, so the name is first put into the file system's encoding.
    if (!SaveImage(QFile::encodeName(path).constData()))
        QMessageBox::warning(this, QStringLiteral("kDisplay"),
            QStringLiteral("Error occurred while saving image to %1.").arg(QFileInfo(path).fileName()));
}

// Arms the tracker given WM_SELECTION_DONE in Create; that message reports the end of the drag.
// Before Create there is no tracker and nothing happens.
void kDisplay::BeginSelection()
{
    if (d_->tracker)
        d_->tracker->Arm();
}

// Maps both ends of the drag to image coordinates and orders them, so the direction does not
// matter: (50, 40) and (10, 60) give x 10, y 40, width 40, height 20. Without a tracker both ends
// are the same point and the size is zero.
kStatus kDisplay::GetSelectionData(kRect32s* rect)
{
    if (!rect)
        return kERROR_PARAMETER;
    QRect selection = d_->tracker ? d_->tracker->SelectionRect() : QRect();
    const QPoint a = ViewToImage(d_->tracker ? d_->tracker->Anchor() : QPoint());
    const QPoint b = ViewToImage(d_->tracker ? d_->tracker->Current() : QPoint());
    (void)selection;
    rect->x = std::min(a.x(), b.x());
    rect->y = std::min(a.y(), b.y());
    rect->width = std::abs(a.x() - b.x());
    rect->height = std::abs(a.y() - b.y());
    return kOK;
}
