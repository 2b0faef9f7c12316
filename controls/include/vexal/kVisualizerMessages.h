/*
 * The library's private window messages as Qt events. A message number m becomes the event
 * type QEvent::User + m, so the numbers stay recognisable when tracing.
 */
#ifndef VEXAL_KVISUALIZERMESSAGES_H
#define VEXAL_KVISUALIZERMESSAGES_H

#include <QEvent>
#include <cstdint>
#include <vexal/VexalExport.h>

namespace vexal {

constexpr int WM_USER = 0x400;
constexpr int WM_APP = 0x8000;

/* kDisplay to itself. */
constexpr int WM_UPDATE_LAYOUT = WM_USER + 1;
constexpr int WM_UPDATE_DISPLAY = WM_USER + 2;
constexpr int WM_UPDATE_PIXEL_INFO = WM_USER + 3;
constexpr int WM_UPDATE_EXPOSURE_INFO = WM_USER + 4;
constexpr int WM_DISPLAY_STATE = WM_USER + 5;
constexpr int WM_APP_ACTIVE = WM_USER + 6;
constexpr int WM_SELECTION_DONE = WM_USER + 7;
/* New data waits (kMesh, kChart, kPropertyTable to themselves). */
constexpr int WM_DATA_ARRIVED = WM_USER + 100;
/* kDisplay to its parent when the image size changes (same number as WM_DATA_ARRIVED). */
constexpr int WM_IMAGE_SIZE_CHANGED = WM_USER + 100;
/* kMesh loading thread to its window. */
constexpr int WM_UPDATE_LOADING_STATUS = WM_USER + 101;
/* kPropertyTable to itself after a size change. */
constexpr int WM_RESIZE_OCCURED = WM_USER + 101;
/* CSplitterBar to its parent after every layout. */
constexpr int SPLITTER_NOTIFY_BASE = 0x5F4;
constexpr int SPLITTER_LAYOUT_NOTIFY = SPLITTER_NOTIFY_BASE + 1;
/* 2-D display render thread to its window. */
constexpr int WM_DISPLAY_THREAD_EVENT = WM_APP + 0x64;

/** The Qt event type that carries message `message`. */
constexpr QEvent::Type MessageEventType(int message)
{
    return static_cast<QEvent::Type>(QEvent::User + message);
}

/* A posted or sent message with its two parameters. */
class VEXAL_API kMessageEvent : public QEvent {
public:
    kMessageEvent(int message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
        : QEvent(MessageEventType(message))
        , message_(message)
        , wParam_(wParam)
        , lParam_(lParam)
    {
    }
    int Message() const { return message_; }
    std::uintptr_t WParam() const { return wParam_; }
    std::intptr_t LParam() const { return lParam_; }

private:
    int message_;
    std::uintptr_t wParam_;
    std::intptr_t lParam_;
};

/* Window-class names; the window classes of Qt have no name, so they become objectNames. */
constexpr const char* kCLASS_DISPLAY = "Vantorix:kDisplay";
constexpr const char* kCLASS_ARROW_INDICATOR = "Vantorix:ArrowIndicator";
constexpr const char* kCLASS_MESH = "Vantorix:kMesh";
constexpr const char* kCLASS_CHART = "Vantorix:kChart";
constexpr const char* kCLASS_DISPLAY_2D = "Vantorix::kDisplay2d::kDisplay2dMfc";
constexpr const char* kCLASS_PLOT_WINDOW = "Vantorix::kDisplay2d::PlotWindow";

/* Window styles that the factory arguments carry. */
constexpr unsigned kWS_CHILD = 0x40000000u;
constexpr unsigned kWS_VISIBLE = 0x10000000u;
constexpr unsigned kWS_EX_CLIENTEDGE = 0x00000200u;

} // namespace vexal

#endif
