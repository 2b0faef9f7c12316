/*
 * Visualizer type 1: the image display. Shows images, two-dimensional arrays and the images of a
 * plot as a zoomable picture (false colour for values wider than a byte, demosaicing of Bayer
 * mosaics), with the plot's graphics as overlays, a row or column profile, an exposure
 * indicator and a selection frame.
 *
 * SetData and the Draw family may run on any thread: they prepare the display bitmap on the
 * calling thread and post messages to the window, which paints on its own thread.
 * Locks, always in this order: the data lock (current object, layers), the image lock (bitmap,
 * image state, profile; not re-entrant), the overlay lock (overlay graphics).
 */
#ifndef VEXAL_KDISPLAY_H
#define VEXAL_KDISPLAY_H

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>
#include <vexal/kVisualizer.h>

class QMenu;

/* Parameters of a drawn image. With useOffset 0 the display fills in offset (0, 0), both sizes
 * with the image's and exposure -1. */
typedef struct tagIMAGEPARAMS {
    k32s useOffset; // 1: overlay coordinates are shifted by the offset
    k32s offsetX;
    k32s offsetY;
    k32s width;
    k32s height;
    k32s width2;
    k32s height2;
    k32s exposure; // an image row; -1 = none
} IMAGEPARAMS;

struct kDisplayPrivate;

class VEXAL_API kDisplay : public QWidget, public kVisualizer {
    Q_OBJECT
public:
    enum Scale : k32s {
        SCALE_FIT_WINDOW = 0,
        SCALE_ZOOM = 1,
        SCALE_FIT_KEEP_ASPECT = 2,
        SCALE_ZOOM_AXES = 3
    };
    enum ProfileMode : k32s {
        PROFILE_NONE = 0,
        PROFILE_HORIZONTAL_LINE = 1, // line only
        PROFILE_VERTICAL_LINE = 2, // line only
        PROFILE_HORIZONTAL = 3, // along the row under the profile point
        PROFILE_VERTICAL = 4 // along the column
    };
    enum Event : k32s {
        EVENT_LBUTTON_DOWN = 0,
        EVENT_MOUSE_MOVE = 2,
        EVENT_PIXEL_INFO = 3,
        EVENT_SELECTION_DONE = 4
    };
    enum DrawOp : k32s { DRAW_REPLACE = 0, DRAW_APPEND = 1, DRAW_SET = 2 };
    enum Orientation : k32s { TOP_LEFT = 0, TOP_RIGHT = 1, BOTTOM_RIGHT = 2, BOTTOM_LEFT = 3, CENTER = 4 };

    /* Private messages to itself. */
    static constexpr int WM_UPDATE_LAYOUT = 0x401;
    static constexpr int WM_UPDATE_DISPLAY = 0x402;
    static constexpr int WM_UPDATE_PIXEL_INFO = 0x403;
    static constexpr int WM_UPDATE_EXPOSURE_INFO = 0x404;
    static constexpr int WM_DISPLAY_STATE = 0x405;
    static constexpr int WM_APP_ACTIVE = 0x406;
    static constexpr int WM_SELECTION_DONE = 0x407;

    /* Context-menu commands. */
    static constexpr int ID_PROFILE_NONE = 32794;
    static constexpr int ID_PROFILE_VERTICAL = 32795;
    static constexpr int ID_PROFILE_HORIZONTAL = 32796;
    static constexpr int ID_ZOOM_50 = 32797;
    static constexpr int ID_ZOOM_100 = 32798;
    static constexpr int ID_ZOOM_200 = 32799;
    static constexpr int ID_ZOOM_400 = 32800;
    static constexpr int ID_ZOOM_FIT = 32801;
    static constexpr int ID_ZOOM_CUSTOM = 32802;
    static constexpr int ID_ZOOM_FIT_ASPECT = 32908;
    static constexpr int ID_LAYER_DEFAULT = 32893;
    static constexpr int ID_DEMOSAIC_NONE = 32913;
    static constexpr int ID_DEMOSAIC_BILINEAR = 32914;
    static constexpr int ID_DEMOSAIC_GRADIENT = 32915;
    static constexpr int ID_DEMOSAIC_REDUCE = 32919;
    static constexpr int ID_SAVE_IMAGE = 32813;
    static constexpr int ID_CLEAR_OVERLAY = 32814;
    static constexpr int ID_LAYER_FIRST = 10000;
    static constexpr int ID_LAYER_LAST = 10100; // at most 101 layers are listed

    /* Key flags of mouse events. */
    static constexpr unsigned MK_LBUTTON = 0x1;
    static constexpr unsigned MK_RBUTTON = 0x2;
    static constexpr unsigned MK_SHIFT = 0x4;
    static constexpr unsigned MK_CONTROL = 0x8;
    static constexpr unsigned MK_MBUTTON = 0x10;

    typedef void (*MouseCallback)(void* user, Event event, unsigned keyFlags, QPoint point);

    kDisplay();
    ~kDisplay() override;

    /** Makes the window: a child of `parent` at `rect` (left, top, right, bottom). Nonzero on success. */
    int Create(unsigned exStyle, unsigned style, const kRect32s& rect, QWidget* parent, unsigned id);

    kVisualizerType Type() const override { return kVISUALIZER_DISPLAY; }
    /** Accepts every object (any thread); refuses only when disposing of the previous one fails. */
    kStatus SetData(void* data) override;
    kStatus SetCallback(kVisualizerCallback* callback) override;
    kStatus CurrentData(void** data) override;
    kStatus Profile(void** data) override;
    kStatus CursorInfo(void* text) override;
    static int CanVisualize(void* data);

    /** Draws a kImage. */
    kStatus Draw(void* image, tagIMAGEPARAMS& params, int repaint);
    /** Draws a kArray2 (rows = its first dimension) without copying it. */
    kStatus DrawArray(void* array, tagIMAGEPARAMS& params, int repaint);
    /** Decodes and draws a grey or colour JPEG held in memory; kERROR for data it cannot read. */
    kStatus DrawJPEG(const void* bytes, unsigned size, tagIMAGEPARAMS& params, int repaint);
    /** Changes the overlay list: DRAW_APPEND adds a copy of `graphic`, the others replace the list. */
    kStatus Draw(void* graphic, DrawOp op, int repaint);
    /** Empties the overlay list (no repaint). */
    void ClearOverlay();
    void SetVideoPause(int pause);
    int GetVideoPause() const;
    /** The display bitmap's own Bayer reconstruction of 8-bit images (modes 1-4). */
    void SetBayerDecodeMode(unsigned mode);
    unsigned GetBayerDecodeMode();
    QSize GetImageSize();
    int GetColorBits();
    int IsImagePresent();
    /** Writes the shown source as a bitmap file; 1 on success. */
    int SaveImage(const char* path);
    /** Source pixel (x, y) as red | green << 8 | blue << 16; 0 outside or without an image. */
    k32u GetPixel(int x, int y);
    int GetProportionalHeight(int width);
    int GetProportionalWidth(int height);
    /** Back to the initial view state; data, layers, overlays and the bitmap stay. */
    void Reset();

    void SetScale(Scale scale, int percent);
    void GetScale(Scale& scale, int& percent);
    void SetImageProfileMode(ProfileMode mode);
    ProfileMode GetImageProfileMode();
    int GetProfileData(void** data, kPoint32s* location);
    void GetProfileLocation(kPoint32s* location);
    void DestroyProfileData(void* data);
    void ClearProfileLine();
    void SetMouseCallback(void* user, MouseCallback callback);
    void EnableExposureIndicator(int enable);
    int IsExposureIndicatorEnabled() const;
    /** Arms the selection frame: the next left-button drag selects a rectangle. */
    void BeginSelection();
    /** The last selection in image coordinates, normalised. */
    kStatus GetSelectionData(kRect32s* rect);

    /** Image position to view (client) position at the given point of the pixel's cell. */
    QPoint ImageToView(QPoint image, Orientation orientation = TOP_LEFT);
    QPoint ViewToImage(QPoint view);
    /** Where the image's pixels appear in the client area. */
    QRect DrawnImageRect();

    /** The context menu (built in code; each action's data() holds its command id). */
    QMenu* ContextMenu() const;
    /** Brings the menu's layer items, check marks and enabled states up to date. */
    void UpdateContextMenu();
    /** Runs a context-menu command by id. */
    void OnCommand(int id);
    /** Layers of the current plot, the current layer index and the demosaic mode. */
    int LayerCount();
    int CurrentLayer();
    int GetDemosaicMode();
    int OverlayCount();
    /** The exposure indicator's window (null before the first layout). */
    QWidget* ExposureIndicator() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend struct kDisplayPrivate;
    void Refresh();
    void OnMessage(int message, std::uintptr_t wParam);
    void LayoutLocked(bool rebuild);
    void ScaleLocked();
    void Setup();
    void PlaceExposureIndicator();
    void UpdateExposureIndicator();
    void ComputeProfileLocked();
    bool StoreBitmapLocked(const void* bits, int width, int height, int bitsPerPixel, int stride,
        bool* sizeChanged, std::vector<k8u>* handOver = nullptr);
    void PostDrawn(bool sizeChanged, int repaint);
    void RelayEvent(Event event, unsigned keyFlags, QPoint point, bool convert);
    void TakeCapture();
    void ReleaseCapture();
    void PostMessage(int message, std::uintptr_t wParam = 0);
    void PostToParent(int message);
    void ShowLayer(std::size_t index);
    void SetDemosaicMode(int mode);
    void CustomZoom();
    void SaveImageDialog();
    void BuildContextMenu();

    std::unique_ptr<kDisplayPrivate> d_;
};

/* The shared registry of display windows (one per UI thread that made a display). */
VEXAL_API bool kDisplay_HookInstalled();
VEXAL_API int kDisplay_RegisteredCount();

#endif
