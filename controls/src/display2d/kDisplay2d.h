/* The OpenGL 2-D display engine: shows one data object at a time, built into a scene on its own
 * render thread and drawn on its window's thread with decoration, legend, zoom box and profile
 * cursor. Everything runs on the window's thread except kDisplay2d_SetData. */
#ifndef VEXAL_DISPLAY2D_ENGINE_H
#define VEXAL_DISPLAY2D_ENGINE_H

#include "display2d/Display2dSurface.h"
#include "display2d/Display2dTypes.h"
#include "display2d/Display2dViewMath.h"

typedef struct kDisplay2dClass* kDisplay2d;
typedef struct kDisplay2dListenerClass* kDisplay2dListener;

typedef enum {
    kDISPLAY2D_ACTION_ZOOM = 0,
    kDISPLAY2D_ACTION_PAN = 1,
    kDISPLAY2D_ACTION_PROFILE = 2
} kDisplay2dAction;
typedef enum { kDISPLAY2D_BUTTON_LEFT = 0, kDISPLAY2D_BUTTON_MIDDLE = 1 } kDisplay2dButton;
typedef enum {
    kDISPLAY2D_MODIFIER_CONTROL = 0,
    kDISPLAY2D_MODIFIER_SHIFT = 1,
    kDISPLAY2D_MODIFIER_OTHER = 2
} kDisplay2dModifier;

typedef kStatus (*kDisplay2dThreadEventFx)(void* context);

typedef struct {
    kDisplay2dSurface* window; /* the drawing window */
    k32s unused;
    kDisplay2dThreadEventFx onThreadEvent; /* called on the render thread: post only */
    void* context;
} kDisplay2dParams;

typedef struct {
    void (*CursorUpdated)(void* context, kDisplay2d display, k64f fx, k64f fy, kDisplay2dAction action);
    void (*DataUpdated)(void* context, kDisplay2d display);
    void (*PageUpdated)(void* context, kDisplay2d display, const kRect64f* page);
    void (*ProfilerUpdated)(void* context, kDisplay2d display);
    void (*ActionStarted)(void* context, kDisplay2d display, kDisplay2dAction action);
    void (*ActionCompleted)(void* context, kDisplay2d display);
} kDisplay2dListenerFunctions;

CORRA_EXTERN_C_BEGIN

VEXAL_API kStatus kDisplay2d_Construct(kDisplay2d* display, const kDisplay2dParams* params);
VEXAL_API kStatus kDisplay2d_Destroy(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetData(kDisplay2d display, kObject data);
VEXAL_API kStatus kDisplay2d_ThreadEvent(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_Repaint(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetFrameRateInfo(kDisplay2d display, const kDisplay2dFrameRateInfo* info);
VEXAL_API kStatus kDisplay2d_FrameRateInfo(kDisplay2d display, kDisplay2dFrameRateInfo* info);
VEXAL_API k32s kDisplay2d_CanVisualize(kObject data);

VEXAL_API kStatus kDisplay2d_EnableTitles(kDisplay2d display, k32s enable);
VEXAL_API k32s kDisplay2d_TitlesEnabled(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_EnableAxes(kDisplay2d display, k32s enable);
VEXAL_API k32s kDisplay2d_AxesEnabled(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_EnableGrid(kDisplay2d display, k32s enable);
VEXAL_API k32s kDisplay2d_GridEnabled(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_EnableLegend(kDisplay2d display, k32s enable);
VEXAL_API k32s kDisplay2d_LegendEnabled(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetProfiling(kDisplay2d display, k32s profiling);
VEXAL_API k32s kDisplay2d_Profiling(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetScaling(kDisplay2d display, k32s scaling);
VEXAL_API k32s kDisplay2d_Scaling(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetSizing(kDisplay2d display, k32s sizing);
VEXAL_API k32s kDisplay2d_Sizing(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetDemosaic(kDisplay2d display, k32s demosaic);
VEXAL_API k32s kDisplay2d_Demosaic(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetValueMap(kDisplay2d display, k32s valueMap);
VEXAL_API k32s kDisplay2d_ValueMap(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_SetPaletteColor(kDisplay2d display, k32s index, kColor color);
VEXAL_API kColor kDisplay2d_PaletteColor(kDisplay2d display, k32s index);
VEXAL_API kStatus kDisplay2d_SetSelectionHandler(kDisplay2d display, void* handler, void* context);

VEXAL_API kSize kDisplay2d_LayerCount(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_LayerName(kDisplay2d display, kSize index, kString text);
VEXAL_API k32s kDisplay2d_LayerEnabled(kDisplay2d display, kSize index);
VEXAL_API kStatus kDisplay2d_EnableLayer(kDisplay2d display, kSize index, k32s enabled);

VEXAL_API kStatus kDisplay2d_Resize(kDisplay2d display, k32s width, k32s height);
VEXAL_API kStatus kDisplay2d_Zoom(kDisplay2d display, k64f zx, k64f zy);
VEXAL_API kStatus kDisplay2d_Scroll(kDisplay2d display, k64f fx, k64f fy);
VEXAL_API kStatus kDisplay2d_PageInfo(kDisplay2d display, kRect64f* page);
VEXAL_API kStatus kDisplay2d_DataRect(kDisplay2d display, kRect64f* rect);
VEXAL_API kStatus kDisplay2d_PixelResolution(kDisplay2d display, k64f* dx, k64f* dy);
VEXAL_API kStatus kDisplay2d_CursorPosition(kDisplay2d display, k64f* fx, k64f* fy);

VEXAL_API kStatus kDisplay2d_MoveCursor(kDisplay2d display, k32s x, k32s y);
VEXAL_API kStatus kDisplay2d_ButtonDown(kDisplay2d display, k32s button);
VEXAL_API kStatus kDisplay2d_ButtonUp(kDisplay2d display, k32s button);
VEXAL_API kStatus kDisplay2d_WheelScroll(kDisplay2d display, k32s steps);
VEXAL_API kStatus kDisplay2d_ModifierDown(kDisplay2d display, k32s modifier);
VEXAL_API kStatus kDisplay2d_ModifierUp(kDisplay2d display, k32s modifier);

VEXAL_API k32s kDisplay2d_BackgroundValid(kDisplay2d display);
VEXAL_API k32s kDisplay2d_BackgroundSupportsValueMap(kDisplay2d display);
VEXAL_API k32s kDisplay2d_BackgroundSupportsDemosaic(kDisplay2d display);
VEXAL_API kStatus kDisplay2d_RenderedBackground(kDisplay2d display, void** image);
VEXAL_API kStatus kDisplay2d_Background(kDisplay2d display, void** data);
VEXAL_API kStatus kDisplay2d_Data(kDisplay2d display, void** data);
VEXAL_API kStatus kDisplay2d_XProfile(kDisplay2d display, k64f fx, k64f fy, void** plot);
VEXAL_API kStatus kDisplay2d_YProfile(kDisplay2d display, k64f fx, k64f fy, void** plot);
VEXAL_API kStatus kDisplay2d_XYProfile(kDisplay2d display, k64f fx, k64f fy, void** plot);
VEXAL_API kStatus kDisplay2d_Profile(kDisplay2d display, void** plot);
VEXAL_API kStatus kDisplay2d_PixelInfo(kDisplay2d display, k64f fx, k64f fy, kString text);

VEXAL_API kStatus kDisplay2d_AddListener(kDisplay2d display, kDisplay2dListener listener);
VEXAL_API kStatus kDisplay2d_RemoveListener(kDisplay2d display, kDisplay2dListener listener);
VEXAL_API kStatus kDisplay2dListener_Construct(
    kDisplay2dListener* listener, const kDisplay2dListenerFunctions* functions, void* context);
VEXAL_API kStatus kDisplay2dListener_Destroy(kDisplay2dListener listener);
VEXAL_API kStatus kDisplay2dListener_CursorUpdated(
    kDisplay2dListener listener, kDisplay2d display, k64f fx, k64f fy, kDisplay2dAction action);
VEXAL_API kStatus kDisplay2dListener_DataUpdated(kDisplay2dListener listener, kDisplay2d display);
VEXAL_API kStatus kDisplay2dListener_PageUpdated(
    kDisplay2dListener listener, kDisplay2d display, const kRect64f* page);
VEXAL_API kStatus kDisplay2dListener_ProfilerUpdated(kDisplay2dListener listener, kDisplay2d display);
VEXAL_API kStatus kDisplay2dListener_ActionStarted(
    kDisplay2dListener listener, kDisplay2d display, kDisplay2dAction action);
VEXAL_API kStatus kDisplay2dListener_ActionCompleted(kDisplay2dListener listener, kDisplay2d display);

/* Scenes shown (applied) since construction, and the render loop's frame period in microseconds. */
VEXAL_API k64u kDisplay2d_ScenesShown(kDisplay2d display);
/* Decorations laid out on the window's thread (a scene brings its own, laid out where it was built,
 * for the view it is shown in). */
VEXAL_API k64u kDisplay2d_DecorationLayouts(kDisplay2d display);
VEXAL_API k64u kDisplay2d_FramePeriod(kDisplay2d display);
/* Profile cuts made on the window's thread (a scene brings the cut for the profile point in force
 * when it was built; the mouse moving the point makes new ones). */
VEXAL_API k64u kDisplay2d_ProfileCuts(kDisplay2d display);
/* Fonts made and texts measured on the window's thread (a scene brings its texts' fonts and
 * extents made where it was built). */
VEXAL_API k64u kDisplay2d_WindowThreadTextWork(kDisplay2d display);
/* The current plot rectangle in canvas pixels. */
VEXAL_API kStatus kDisplay2d_PlotRect(kDisplay2d display, kRect32s* plot);

CORRA_EXTERN_C_END

#endif
