/* State of kDisplay, shared by its data side (kDisplay.cpp) and window side (kDisplayWindow.cpp). */
#ifndef VEXAL_KDISPLAYPRIVATE_H
#define VEXAL_KDISPLAYPRIVATE_H

#include "CBmpZoom.h"
#include "DisplayLayout.h"

#include <corra/ObjectHolder.h>
#include <QPointer>
#include <atomic>
#include <corra/corra.h>
#include <mutex>
#include <vector>
#include <vexal/kDisplay.h>

class CArrowIndicator;
class DisplaySelectionTracker;
class QScrollBar;
class QMenu;

struct kDisplayPrivate {
    // Image state, under imageLock (not re-entrant: no path takes it twice).
    std::mutex imageLock;
    int imageWidth = 0, imageHeight = 0, imageBits = 0;
    CBmpZoom bitmap;
    tagIMAGEPARAMS params { 0, 0, 0, 0, 0, 0, 0, -1 };
    int cfa = 0;
    int demosaicMode = 0; // 0 none, 1 bilinear, 2 gradient, 3 reduce
    ObjectHolder profile; // kArray1 of 165 (x, y doubles)
    ObjectHolder converted; // demosaic or false-colour target, attached to convertedPixels
    std::vector<k8u> convertedPixels; // exchanged with the bitmap's buffer after each conversion
    int profileMode = 0;
    // Window layout, written under imageLock on the window's thread.
    int scaleKind = 1, percent = 100;
    vexal::DisplayLayoutInput layoutInput;
    vexal::DisplayLayout layout;
    vexal::DisplayMapping mapping;
    QRect drawnRect;
    QPoint profilePoint;

    std::atomic<int> videoPause { 0 };

    // Data state, under dataLock (re-entrant).
    std::recursive_mutex dataLock;
    kObject current = nullptr; // owned, disposed of with kData_Dispose
    std::vector<kImage> layers; // images inside `current`
    std::size_t layerIndex = 0;

    // Overlay graphics (copies, owned), under overlayLock.
    ObjectHolder overlayLock;
    std::vector<ObjectHolder> overlays;

    // Window side.
    std::atomic<QWidget*> parent { nullptr };
    int zoomMenu = 100; // 50, 100, 200, 400; -1 fit; -2 custom
    QScrollBar* horizontalBar = nullptr;
    QScrollBar* verticalBar = nullptr;
    QMenu* menu = nullptr;
    QMenu* layerMenu = nullptr;
    bool captured = false;
    bool leftUp = true;
    bool profileLineHidden = false;
    QPoint cursor { -1, -1 }; // image coordinates for CursorInfo
    QPoint lastMouse { -1, -1 }; // view coordinates of the last mouse event
    kDisplay::MouseCallback mouseCallback = nullptr;
    void* mouseUser = nullptr;
    kVisualizerCallback* callback = nullptr;
    CArrowIndicator* indicator = nullptr; // top-level window, owned
    bool indicatorEnabled = false, appActive = false, displayVisible = false;
    bool initialised = false;
    DisplaySelectionTracker* tracker = nullptr; // owned (a QObject child)

    explicit kDisplayPrivate() { kLock_Construct(overlayLock.HandlePtr()); }
};

// Scoped kLock.
class OverlayLockGuard {
public:
    explicit OverlayLockGuard(kLock lock)
        : lock_(lock)
    {
        kLock_Enter(lock_);
    }
    ~OverlayLockGuard() { kLock_Exit(lock_); }
    OverlayLockGuard(const OverlayLockGuard&) = delete;
    OverlayLockGuard& operator=(const OverlayLockGuard&) = delete;

private:
    kLock lock_;
};

#endif
