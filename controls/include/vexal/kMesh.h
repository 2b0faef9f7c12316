/*
 * kMesh: the 3-D view of Vexal (visualizer type 0). Shows terrain and polar models as lit,
 * coloured triangle meshes, turned, panned and zoomed with the mouse (with Shift), picked with
 * the left button and cut into a "Mesh Profile" in the plane selection modes.
 *
 * Threads: SetData may come from any thread and only adds to a five-place queue. The view's
 * loading thread builds scenes from the queue without OpenGL and hands each to the window with a
 * posted WM_DATA_ARRIVED; everything else runs on the window's thread. The data lock guards only
 * the current data object and the pending scene.
 */
#ifndef VEXAL_KMESH_H
#define VEXAL_KMESH_H

#include <QOpenGLWidget>
#include <atomic>
#include <memory>
#include <vexal/kVisualizer.h>

class CColorRamp;
class CGLFont;
class CSceneGraph3d;
class MeshBuilder;
class MeshCamera;
class MeshGrid;
class MeshLegend;
struct MeshMouseSelection;
class QMenu;

typedef enum : k32s { kMESH_SHADING_SMOOTH = 0, kMESH_SHADING_FLAT = 1 } kMeshShadingModel;
typedef enum : k32s {
    kMESH_POLYGON_POINT = 0,
    kMESH_POLYGON_LINE = 1,
    kMESH_POLYGON_FILL = 2
} kMeshPolygonMode;
typedef enum : k32s {
    kMESH_SELECTION_VERTEX = 1,
    kMESH_SELECTION_XY = 2,
    kMESH_SELECTION_ZY = 3,
    kMESH_SELECTION_XZ = 4
} kMeshSelectionMode;

class VEXAL_API kMesh : public QOpenGLWidget, public kVisualizer {
    Q_OBJECT
public:
    /* Context-menu command ids. */
    enum : int {
        ID_SELECTION_VERTEX = 32835,
        ID_SELECTION_XY = 32882,
        ID_SELECTION_ZY = 32883,
        ID_SELECTION_XZ = 32886,
        ID_POLYGON_VERTEX = 32838,
        ID_POLYGON_WIRE = 32839,
        ID_POLYGON_FILL = 32840,
        ID_SHADING_FLAT = 32849,
        ID_SHADING_SMOOTH = 32850,
        ID_TEXTURE_ENABLE = 32855,
        ID_TEXTURE_TOGGLE = 32858,
        ID_OVERLAY_WIREFRAME = 32844,
        ID_COLOR_LIGHTING = 32845,
        ID_COLOR_RAMP = 32851,
        ID_COLOR_FLAT = 32847,
        ID_GRID_ENABLE = 32848,
        ID_SUPPRESSED_VISIBLE = 32896,
    };

    explicit kMesh(QWidget* parent = nullptr);
    /** With a builder of the caller's (tests use one that blocks or fails). */
    kMesh(QWidget* parent, std::unique_ptr<MeshBuilder> builder);
    ~kMesh() override;

    /** 1 for a terrain model (46) or polar model (41), else 0. */
    static int CanVisualize(void* data);

    kVisualizerType Type() const override { return kVISUALIZER_MESH; }
    kStatus SetData(void* data) override;
    kStatus SetCallback(kVisualizerCallback* callback) override;
    kStatus CurrentData(void** data) override;
    kStatus Profile(void** data) override;
    kStatus ProfileInfo(void* text) override;

    void EnableGrid(int enable);
    int IsGridEnabled() const { return gridEnabled_; }
    void EnableLighting(int enable);
    int IsLightingEnabled() const { return lighting_; }
    void EnableTextureOverlay(int enable);
    int IsTextureOverlayEnabled() const { return textureOverlay_; }
    void EnableWireframeOverlay(int enable);
    int IsWireframeOverlayEnabled() const { return wireframeOverlay_; }
    void SetPolygonMode(kMeshPolygonMode mode);
    kMeshPolygonMode GetPolygonMode() const { return polygonMode_; }
    void SetShadingModel(kMeshShadingModel model);
    kMeshShadingModel GetShadingModel() const { return shadingModel_; }
    void SetSelectionMode(kMeshSelectionMode mode);
    kMeshSelectionMode GetSelectionMode() const { return selectionMode_; }
    void ShowSuppressedData(int show);
    int IsShowingSuppressedData() const { return showSuppressed_; }
    void SetModelColor(unsigned color);
    unsigned GetModelColor() const { return modelColor_; }
    void SetBackgroundColor(unsigned color);
    unsigned GetBackgroundColor() const { return backgroundColor_; }
    /** With a shown scene: colour by height through the rainbow ramp. */
    void CreateColorRamp();
    int IsColorRampEnabled() const { return colorRamp_; }
    /** Fits the grid's axes to the shown scene's box. */
    void FitGridToModel();
    /** Repaints now, when OpenGL is ready. */
    void UpdateDisplay();
    void EndGLScene();

    /** The scene on screen (window thread), or null. */
    const CSceneGraph3d* ShownScene() const { return shown_; }
    const MeshCamera& Camera() const { return *camera_; }
    const MeshLegend& Legend() const { return *legend_; }
    const MeshMouseSelection& Selection() const { return *selection_; }
    /** Whether a pick is cached for the current scene and camera. */
    bool HasCachedPick() const;
    /** Runs a context-menu command as the menu would. */
    void RunCommand(int id);
    /** Whether a menu item is checked and enabled now. */
    void CommandState(int id, bool* checked, bool* enabled) const;
    /** The popup menu (built once), for tests. */
    QMenu* ContextMenu() const { return menu_; }
    int LoadingPercent() const { return loadingPercent_; }
    bool IsLoading() const { return loading_ != 0; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    static kStatus loadingThread(void* context);
    void loadingLoop();
    void postLoadingStatus(int loading, int percent);
    void onDataArrived();
    void onContextGone();
    void freeScene(CSceneGraph3d* scene);
    void clearSelection();
    void prepareScene();
    void centerView();
    void updateMeshColor();
    void updateLegend();
    void drawScene();
    void drawLoadingStatus();
    void drawSelection();
    void startCameraAction(Qt::KeyboardModifiers modifiers, int x, int y);
    void notifyProfileUpdate();
    bool getProjectedVertex(int x, int y, MeshMouseSelection* record);
    void updateSelectedVertex(int x, int y, Qt::KeyboardModifiers modifiers);
    kStatus getSelectionPlot2D(kPlot* plot);
    void showMenu(const QPoint& globalPos);
    void buildMenu();
    int glY(double y) const;
    double pixels(double logical) const;

    // Hand-over.
    kSyncQueue queue_ = nullptr;
    kThread thread_ = nullptr;
    std::atomic<bool> stop_ { false };
    kLock dataLock_ = nullptr;
    kObject current_ = nullptr; // under the data lock
    CSceneGraph3d* pending_ = nullptr; // under the data lock
    CSceneGraph3d* shown_ = nullptr;

    std::unique_ptr<MeshBuilder> builder_;
    std::unique_ptr<MeshCamera> camera_;
    std::unique_ptr<CColorRamp> ramp_;
    std::unique_ptr<CGLFont> outlineFont_;
    std::unique_ptr<CGLFont> bitmapFont_;
    std::unique_ptr<MeshGrid> grid_;
    std::unique_ptr<MeshLegend> legend_;
    std::unique_ptr<MeshMouseSelection> selection_;
    std::unique_ptr<MeshMouseSelection> cache_;
    unsigned selectionList_ = 0;
    std::uint64_t selectionListGeneration_ = 0;
    float markerDirection_[3] = { 0, 0, 0 };
    QMenu* menu_ = nullptr;

    int gridEnabled_ = 1;
    int textureOverlay_ = 0;
    int lighting_ = 1;
    kMeshShadingModel shadingModel_ = kMESH_SHADING_FLAT;
    kMeshPolygonMode polygonMode_ = kMESH_POLYGON_FILL;
    int wireframeOverlay_ = 0;
    kMeshSelectionMode selectionMode_ = kMESH_SELECTION_VERTEX;
    int showSuppressed_ = 0;
    int colorRamp_ = 0;
    unsigned modelColor_;
    unsigned backgroundColor_;
    int textureSet_ = 0;

    float centerOffset_[3] = { 0, 0, 0 };
    float scale_ = 1.0f;
    float polygonOffsetFactor_ = -1.0f;
    float polygonOffsetUnits_ = -1.0f;
    float heightLow_ = 0.0f;
    float heightHigh_ = 0.0f;
    int loading_ = 0;
    int loadingPercent_ = 0;
    bool leftDown_ = false;
    bool rightDown_ = false;
    int clientHeight_ = 0;
    bool ready_ = false;
    kVisualizerCallback* callback_ = nullptr;
};

#endif
