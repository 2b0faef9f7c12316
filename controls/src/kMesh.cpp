/*
 * Draws terrain and polar models with OpenGL and builds them on a thread of its own. SetData
 * queues an object; the loading thread turns it into a scene, leaves it in pending_ and posts
 * WM_DATA_ARRIVED, and the GUI thread then moves it to shown_ and prepares it for drawing.
 * dataLock_ guards pending_ and current_, which both threads touch, while shown_ stays with the
 * GUI thread. The settings are members that the paint reads, so changing one means storing it and
 * repainting. OpenGL names may be released only with the widget's context current.
 */
#include "mesh/CColorRamp.h"
#include "mesh/CGLFont.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/GlName.h"
#include "mesh/MeshBuilder.h"
#include "mesh/MeshCamera.h"
#include "mesh/MeshGrid.h"
#include "mesh/MeshLegend.h"
#include "mesh/MeshScales.h"
#include "mesh/MeshSelection.h"
#include "mesh/MeshViewRules.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <QColorDialog>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <cmath>
#include <corra/containers.h>
#include <corra/object.h>
#include <corra/threads.h>
#include <corra/values.h>
#include <cstdio>
#include <vexal/kMesh.h>
#include <vexal/kVisualizerMessages.h>

namespace {

// At most five objects wait. SetData adds with a zero wait, so a full queue is reported to the
// caller instead of holding it up.
constexpr kSize kQueueCapacity = 5;
// Bounds each wait of the loading thread, so an idle thread keeps coming back to look at stop_.
constexpr k64s kQueueWait_us = 300;

// Holds the lock for a scope and remembers whether entering worked, so that the destructor leaves
// only a lock it really got. A caller that can report an error checks Status() first.
class DataLock {
public:
    explicit DataLock(kLock lock)
        : lock_(lock)
        , status_(kLock_Enter(lock))
    {
    }
    ~DataLock()
    {
        if (kSUCCESS(status_))
            kLock_Exit(lock_);
    }
    kStatus Status() const { return status_; }

private:
    kLock lock_;
    kStatus status_;
};

} // namespace

kMesh::kMesh(QWidget* parent)
    : kMesh(parent, std::make_unique<MeshBuilder>())
{
}

// Takes over the builder and makes the thread last, because the loading loop uses the queue, the
// lock and the builder at once. Until ready_ is set, event() drops the loading messages and
// UpdateDisplay does not paint.
kMesh::kMesh(QWidget* parent, std::unique_ptr<MeshBuilder> builder)
    : QOpenGLWidget(parent)
    , builder_(std::move(builder))
    , camera_(std::make_unique<MeshCamera>())
    , ramp_(std::make_unique<CColorRamp>())
    , outlineFont_(std::make_unique<CGLFont>())
    , bitmapFont_(std::make_unique<CGLFont>())
    , selection_(std::make_unique<MeshMouseSelection>())
    , cache_(std::make_unique<MeshMouseSelection>())
    , modelColor_(kColor_FromRgb(120, 120, 120))
    , backgroundColor_(kColor_FromRgb(0, 0, 0))
{
    setObjectName(vexal::kCLASS_MESH);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The drawing uses glBegin, display lists and the matrix stack, which exist in a compatibility
    // context but not in a core one.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    // Zero turns off the wait for the vertical sync, so a synchronous repaint is not held back by
    // it.
    format.setSwapInterval(0);
    // Has to come before the widget first creates its context; a later change would have no effect
    // on it.
    setFormat(format);
    // Moves are wanted without a button held too, for the cursor callback.
    setMouseTracking(true);

    ramp_->BuildRainbow();
    outlineFont_->Create("", 1);
    bitmapFont_->Create("", 0);
    // The grid and the legend work with the camera and the font made above, so these must exist
    // first.
    grid_ = std::make_unique<MeshGrid>(camera_.get(), bitmapFont_.get());
    legend_ = std::make_unique<MeshLegend>(camera_.get(), bitmapFont_.get());
    buildMenu();

    kLock_Construct(&dataLock_);
    kSyncQueue_Construct(&queue_, kTYPE_POINTER, kQueueCapacity);
    kThread_Construct(&thread_, &kMesh::loadingThread, this, 0);
    ready_ = true;
}

kMesh::~kMesh()
{
    // The thread goes before anything it uses; then the queue is drained.
    ready_ = false;
    // The base class destroys the context after this body has run, when the handler from
    // initializeGL would work on members already gone. The names are released below instead.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    stop_ = true;
    if (thread_) {
        kThread_Destroy(thread_); // joins first
        thread_ = nullptr;
    }
    if (queue_) {
        void* item = nullptr;
        // A zero wait takes what is left and stops at the first failure. Objects still queued
        // belong to this control, so they are disposed of here.
        while (kSUCCESS(kSyncQueue_Remove(queue_, &item, 0)))
            if (item)
                kData_Dispose(static_cast<kObject>(item));
        kSyncQueue_Destroy(queue_);
        queue_ = nullptr;
    }
    // The context stays current until the scenes are freed, so freeScene has no need to switch it.
    // context() is null if the widget was never initialised for OpenGL.
    if (context()) {
        makeCurrent();
        onContextGone();
    }
    clearSelection();
    freeScene(pending_);
    pending_ = nullptr;
    freeScene(shown_);
    shown_ = nullptr;
    if (context())
        doneCurrent();
    if (current_)
        kData_Dispose(current_);
    current_ = nullptr;
    if (dataLock_)
        kLock_Destroy(dataLock_);
}

// Compares the exact type, so null and objects of other types give 0.
int kMesh::CanVisualize(void* data)
{
    if (!data)
        return 0;
    const kType type = kObject_Type(static_cast<kObject>(data));
    return type == kTYPE_TERRAIN_MODEL || type == kTYPE_POLAR_MODEL ? 1 : 0;
}

// Hands the object to the loading thread and returns without waiting for the scene. After kOK the
// control owns the object and disposes of it; after kERROR nothing here does, so it stays with the
// caller.
kStatus kMesh::SetData(void* data)
{
    if (!queue_)
        return kERROR;
    return kSUCCESS(kSyncQueue_Add(queue_, &data, 0)) ? kOK : kERROR;
}

kStatus kMesh::SetCallback(kVisualizerCallback* callback)
{
    callback_ = callback;
    return kOK;
}

// Clones under the lock, because the loading thread may dispose of current_ as soon as it has
// stored a newer object. With nothing loaded the result is kOK and a null pointer; otherwise the
// clone is the caller's.
kStatus kMesh::CurrentData(void** data)
{
    if (!data)
        return kERROR_PARAMETER;
    *data = nullptr;
    DataLock lock(dataLock_);
    if (!kSUCCESS(lock.Status()))
        return lock.Status();
    if (!current_)
        return kOK;
    kObject clone = nullptr;
    const kStatus status = kData_Clone(&clone, current_);
    *data = clone;
    return status;
}

// Returns kOK with a null pointer in vertex mode, without a selection, or when the plot cannot be
// built, so a caller must test *data and not just the status.
kStatus kMesh::Profile(void** data)
{
    if (!data)
        return kERROR_PARAMETER;
    *data = nullptr;
    if (selectionMode_ == kMESH_SELECTION_VERTEX || !selection_->valid)
        return kOK;
    kPlot plot = nullptr;
    if (kSUCCESS(getSelectionPlot2D(&plot)))
        *data = plot;
    return kOK;
}

kStatus kMesh::ProfileInfo(void* text)
{
    static const char* const names[] = { "Vertex", "XY", "ZY", "XZ" };
    const int mode = selectionMode_;
    // Modes count from 1: mode 1 gives "Vertex" and mode 4 gives "XZ". A mode outside 1 to 4 gives
    // an empty text.
    return kString_Import(static_cast<kString>(text), mode >= 1 && mode <= 4 ? names[mode - 1] : "", kFALSE);
}

// Loading thread ---------------------------------------------------------------------------

kStatus kMesh::loadingThread(void* context)
{
    // The context is the this pointer given to kThread_Construct, since a thread entry cannot be a
    // member function.
    static_cast<kMesh*>(context)->loadingLoop();
    return kOK;
}

// May be called from the loading thread: postEvent is thread-safe and takes over the event, and
// loading_ and loadingPercent_ are then written in the GUI thread alone.
void kMesh::postLoadingStatus(int loading, int percent)
{
    QCoreApplication::postEvent(
        this, new vexal::kMessageEvent(vexal::WM_UPDATE_LOADING_STATUS, loading, percent));
}

// Takes one object at a time, builds its scene and swaps both in. The percentages are fixed marks
// after each stage, not measured progress.
void kMesh::loadingLoop()
{
    while (!stop_) {
        void* item = nullptr;
        // A timeout and a null item both lead back to the test of stop_.
        if (!kSUCCESS(kSyncQueue_Remove(queue_, &item, kQueueWait_us)) || !item)
            continue;
        kObject data = static_cast<kObject>(item);
        postLoadingStatus(1, 0);
        // The build and the normals run without dataLock_, so the GUI thread does not have to wait
        // for a large model. A null scene means that the object could not be turned into one.
        CSceneGraph3d* scene = builder_->Build(data);
        postLoadingStatus(1, 40);
        if (scene) {
            scene->CalculateNormalPerFace();
            postLoadingStatus(1, 60);
            scene->CalculateNormalPerVertex();
            postLoadingStatus(1, 100);
        }
        CSceneGraph3d* replaced = nullptr;
        kObject disposed = nullptr;
        {
            DataLock lock(dataLock_);
            if (scene) {
                // The object and its scene are stored together, so current_ belongs to the newest
                // scene built. If the build failed, the old pair stays and the new object is the
                // one to dispose of.
                disposed = current_;
                current_ = data;
                // A scene the GUI thread has not fetched yet is replaced: of two models that
                // arrive in quick succession, only the second may ever be shown.
                replaced = pending_;
                pending_ = scene;
            } else {
                disposed = data;
            }
        }
        // Disposal and freeing outside the lock; a pending scene was never drawn, so it holds
        // no OpenGL name.
        if (disposed)
            kData_Dispose(disposed);
        if (replaced)
            builder_->FreeScene(replaced);
        if (scene)
            QCoreApplication::postEvent(this, new vexal::kMessageEvent(vexal::WM_DATA_ARRIVED));
        // Zero takes the loading box off the screen, after a failed build as well.
        postLoadingStatus(0, 0);
    }
}

// Handles the two messages from the loading thread. Both count as handled even while ready_ is
// unset, so that a late one is dropped and does not reach a half-built or dying widget.
bool kMesh::event(QEvent* event)
{
    if (event->type() == vexal::MessageEventType(vexal::WM_DATA_ARRIVED)) {
        if (ready_)
            onDataArrived();
        return true;
    }
    if (event->type() == vexal::MessageEventType(vexal::WM_UPDATE_LOADING_STATUS)) {
        if (ready_) {
            const auto* message = static_cast<vexal::kMessageEvent*>(event);
            loading_ = static_cast<int>(message->WParam());
            loadingPercent_ = static_cast<int>(message->LParam());
            UpdateDisplay();
        }
        return true;
    }
    return QOpenGLWidget::event(event);
}

void kMesh::onDataArrived()
{
    CSceneGraph3d* taken = nullptr;
    {
        // Only the pointer changes hands under the lock; freeing the old scene and preparing the
        // new one would hold up the loading thread.
        DataLock lock(dataLock_);
        taken = pending_;
        pending_ = nullptr;
    }
    // Two messages may stand for a single scene, when the second build replaced the first before
    // it was fetched. The later message then finds nothing.
    if (!taken)
        return;
    // The selection and the cached pick point to a mesh, a face and a vertex of the shown scene,
    // so they must be cleared before it is freed.
    clearSelection();
    freeScene(shown_);
    shown_ = taken;
    prepareScene();
}

void kMesh::freeScene(CSceneGraph3d* scene)
{
    if (!scene)
        return;
    // OpenGL names go with their context current; a scene never drawn has none.
    const bool current = context() && QOpenGLContext::currentContext() == context();
    // Switches only if needed and undoes only its own switch, so a caller with the context already
    // current, such as the destructor, keeps it.
    if (context() && !current)
        makeCurrent();
    // Comes before FreeScene, which ends the scene that knows the names.
    scene->ReleaseGl();
    if (context() && !current)
        doneCurrent();
    builder_->FreeScene(scene);
}

void kMesh::clearSelection()
{
    selection_->Clear();
    cache_->Clear();
}

// Gives a new scene the settings made for earlier ones. The order counts: whether suppressed data
// shows is set before the bounding boxes are built, and the boxes then determine the centre, the
// grid and the range of the colour ramp.
void kMesh::prepareScene()
{
    if (!shown_)
        return;
    shown_->SelectTexture(textureSet_);
    shown_->SetShowSuppressed(showSuppressed_ == 1);
    shown_->BuildBoundingBoxes();
    heightLow_ = shown_->GetBoundingBox().min.y;
    heightHigh_ = shown_->GetBoundingBox().max.y;
    // Only these two models name a binding; with another value the scene keeps the one it has.
    if (shadingModel_ == kMESH_SHADING_SMOOTH || shadingModel_ == kMESH_SHADING_FLAT) {
        shown_->SetNormalBinding(shadingModel_);
        shown_->SetColorBinding(shadingModel_);
    }
    selection_->Clear();
    centerView();
    FitGridToModel();
    updateMeshColor();
    UpdateDisplay();
}

// Derives the offset and the scale that drawScene applies from the bounding box, leaving the
// vertices unchanged.
void kMesh::centerView()
{
    if (!shown_)
        return;
    const CBox3d& box = shown_->GetBoundingBox();
    vexal::CenterPlacement(box.min, box.max, centerOffset_, &scale_);
}

void kMesh::FitGridToModel()
{
    if (!shown_)
        return;
    const CBox3d& box = shown_->GetBoundingBox();
    // The corners go into arrays so that axis 0, 1 and 2 stand for x, y and z in the loop.
    const float lo[3] = { box.min.x, box.min.y, box.min.z }, hi[3] = { box.max.x, box.max.y, box.max.z };
    for (int axis = 0; axis < 3; ++axis) {
        const vexal::AxisRange range = vexal::FitAxis(lo[axis], hi[axis]);
        grid_->SetAxis(axis, range.start, range.end, range.step, 1, 0);
    }
}

// Colours the meshes by height or with the single model colour, then brings the legend in line.
// The height range is that of the whole scene, so the same height has the same colour in different
// meshes.
void kMesh::updateMeshColor()
{
    if (!shown_)
        return;
    heightLow_ = shown_->GetBoundingBox().min.y;
    heightHigh_ = shown_->GetBoundingBox().max.y;
    for (std::size_t i = 0; i < shown_->Count(); ++i) {
        CMesh3d* mesh = shown_->MeshAt(i);
        if (!mesh)
            continue;
        if (colorRamp_)
            mesh->ColorByHeight(*ramp_, heightLow_, heightHigh_);
        else
            mesh->SetColor(kColor_R(modelColor_), kColor_G(modelColor_), kColor_B(modelColor_));
    }
    updateLegend();
}

// Without the ramp the legend stays empty. Otherwise its entries come from the same ramp and
// height range as the meshes, so it must be rebuilt when either changes.
void kMesh::updateLegend()
{
    legend_->Clear();
    if (!colorRamp_)
        return;
    for (const vexal::LegendValue& v : vexal::LegendValues(heightLow_, heightHigh_))
        legend_->Add(
            kColor_FromRgb(ramp_->Red(v.rampIndex), ramp_->Green(v.rampIndex), ramp_->Blue(v.rampIndex)),
            v.value);
}

// Settings ---------------------------------------------------------------------------------

void kMesh::UpdateDisplay()
{
    // repaint draws before it returns. The test keeps calls made while the widget is being built
    // or destroyed from painting.
    if (ready_)
        repaint();
}

void kMesh::EndGLScene()
{
    glFlush();
}

void kMesh::EnableGrid(int enable)
{
    gridEnabled_ = enable;
    UpdateDisplay();
}

void kMesh::EnableLighting(int enable)
{
    lighting_ = enable;
    UpdateDisplay();
}

void kMesh::EnableTextureOverlay(int enable)
{
    textureOverlay_ = enable;
    UpdateDisplay();
}

void kMesh::EnableWireframeOverlay(int enable)
{
    wireframeOverlay_ = enable;
    UpdateDisplay();
}

void kMesh::SetPolygonMode(kMeshPolygonMode mode)
{
    polygonMode_ = mode;
    UpdateDisplay();
}

// The value is kept even without a scene, and prepareScene applies it to the next one. Normals and
// colours have to follow the model, since flat shading takes them per face and smooth shading per
// vertex.
void kMesh::SetShadingModel(kMeshShadingModel model)
{
    shadingModel_ = model;
    if (shown_ && (model == kMESH_SHADING_SMOOTH || model == kMESH_SHADING_FLAT)) {
        shown_->SetNormalBinding(model);
        shown_->SetColorBinding(model);
    }
    UpdateDisplay();
}

void kMesh::SetSelectionMode(kMeshSelectionMode mode)
{
    selectionMode_ = mode;
    // The compiled marker contains the slice points of the old mode, so it has to be made again.
    selection_->markerDirty = true;
    if (callback_)
        callback_->ProfileModeChanged(this);
    UpdateDisplay();
}

// Showing or hiding data can change the extent of the scene, so the boxes, the centre, the grid
// and the colours are redone in the order used by prepareScene.
void kMesh::ShowSuppressedData(int show)
{
    showSuppressed_ = show;
    if (shown_) {
        selection_->markerDirty = true;
        shown_->SetShowSuppressed(show == 1);
        shown_->BuildBoundingBoxes();
        // The same pixel may now hit a different surface, so the cached pick no longer counts.
        cache_->Clear();
        centerView();
        FitGridToModel();
        updateMeshColor();
    }
    UpdateDisplay();
}

void kMesh::SetModelColor(unsigned color)
{
    modelColor_ = color;
    // The ramp has to be off, because updateMeshColor prefers it to the single colour.
    colorRamp_ = 0;
    updateMeshColor();
    UpdateDisplay();
}

void kMesh::SetBackgroundColor(unsigned color)
{
    backgroundColor_ = color;
    UpdateDisplay();
}

// Switches to the ramp built in the constructor. Without a scene it changes nothing, not even the
// flag, so the next scene keeps the colour mode in force.
void kMesh::CreateColorRamp()
{
    if (!shown_)
        return;
    colorRamp_ = 1;
    updateMeshColor();
    UpdateDisplay();
}

bool kMesh::HasCachedPick() const
{
    return cache_->valid;
}

// Menu -------------------------------------------------------------------------------------

void kMesh::buildMenu()
{
    menu_ = new QMenu(QStringLiteral("kMesh Context"), this);
    // The actions have no handler of their own; showMenu reads the chosen one's id and passes it
    // to RunCommand.
    const auto add = [](QMenu* popup, const char* text, int id) {
        QAction* action = popup->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setObjectName(QString::number(id));
        action->setCheckable(true);
    };
    QMenu* selection = menu_->addMenu(QStringLiteral("Data Selection"));
    add(selection, "Vertex", ID_SELECTION_VERTEX);
    add(selection, "XY Plane", ID_SELECTION_XY);
    add(selection, "ZY Plane", ID_SELECTION_ZY);
    add(selection, "XZ Plane", ID_SELECTION_XZ);
    QMenu* polygon = menu_->addMenu(QStringLiteral("Polygon Mode"));
    add(polygon, "Vertex", ID_POLYGON_VERTEX);
    add(polygon, "Wire", ID_POLYGON_WIRE);
    add(polygon, "Fill", ID_POLYGON_FILL);
    QMenu* shading = menu_->addMenu(QStringLiteral("Shading Model"));
    add(shading, "Flat", ID_SHADING_FLAT);
    add(shading, "Smooth", ID_SHADING_SMOOTH);
    QMenu* overlay = menu_->addMenu(QStringLiteral("Overlay"));
    QMenu* texture = overlay->addMenu(QStringLiteral("Texture"));
    add(texture, "Enable", ID_TEXTURE_ENABLE);
    add(texture, "Toggle", ID_TEXTURE_TOGGLE);
    add(overlay, "Wireframe", ID_OVERLAY_WIREFRAME);
    QMenu* color = menu_->addMenu(QStringLiteral("Color"));
    add(color, "Lighting", ID_COLOR_LIGHTING);
    add(color, "Generate Ramp", ID_COLOR_RAMP);
    add(color, "Flat Color", ID_COLOR_FLAT);
    QMenu* grid = menu_->addMenu(QStringLiteral("Grid"));
    add(grid, "Enable", ID_GRID_ENABLE);
    QMenu* suppressed = menu_->addMenu(QStringLiteral("Suppressed Data"));
    add(suppressed, "Visible", ID_SUPPRESSED_VISIBLE);
    // Brought up to date before each popup opens, as a frame window does for its menus.
    for (QMenu* popup : menu_->findChildren<QMenu*>())
        connect(popup, &QMenu::aboutToShow, this, [this, popup] {
            for (QAction* action : popup->actions()) {
                // The entry of a submenu carries no command id, so it has no state to look up.
                if (action->menu())
                    continue;
                bool checked = false, enabled = true;
                CommandState(action->data().toInt(), &checked, &enabled);
                action->setChecked(checked);
                action->setEnabled(enabled);
            }
        });
}

// Copies the settings into a plain structure and leaves the rule for ticks and greying to
// MeshMenuItemState, apart from the widget. Both pointers must be valid.
void kMesh::CommandState(int id, bool* checked, bool* enabled) const
{
    vexal::MeshViewState state;
    state.selectionMode = selectionMode_;
    state.polygonMode = polygonMode_;
    state.shadingModel = shadingModel_;
    state.textureOverlay = textureOverlay_;
    state.wireframeOverlay = wireframeOverlay_;
    state.lighting = lighting_;
    state.grid = gridEnabled_;
    state.suppressedShown = showSuppressed_;
    const vexal::MenuItemState item = vexal::MeshMenuItemState(id, state);
    *checked = item.checked;
    *enabled = item.enabled;
}

// Maps a menu id to the public setter, which also repaints. The on and off entries pass the
// opposite of the current value, and an unknown id does nothing.
void kMesh::RunCommand(int id)
{
    switch (id) {
    case ID_SELECTION_VERTEX:
        return SetSelectionMode(kMESH_SELECTION_VERTEX);
    case ID_SELECTION_XY:
        return SetSelectionMode(kMESH_SELECTION_XY);
    case ID_SELECTION_ZY:
        return SetSelectionMode(kMESH_SELECTION_ZY);
    case ID_SELECTION_XZ:
        return SetSelectionMode(kMESH_SELECTION_XZ);
    case ID_POLYGON_VERTEX:
        return SetPolygonMode(kMESH_POLYGON_POINT);
    case ID_POLYGON_WIRE:
        return SetPolygonMode(kMESH_POLYGON_LINE);
    case ID_POLYGON_FILL:
        return SetPolygonMode(kMESH_POLYGON_FILL);
    case ID_SHADING_FLAT:
        return SetShadingModel(kMESH_SHADING_FLAT);
    case ID_SHADING_SMOOTH:
        return SetShadingModel(kMESH_SHADING_SMOOTH);
    case ID_TEXTURE_ENABLE:
        return EnableTextureOverlay(!textureOverlay_);
    case ID_TEXTURE_TOGGLE:
        if (shown_) {
            // Alternates between two texture sets: 0 becomes 1, and 1 becomes (1 + 1) % 2 = 0.
            textureSet_ = (textureSet_ + 1) % 2;
            shown_->SelectTexture(textureSet_);
            UpdateDisplay();
        }
        return;
    case ID_OVERLAY_WIREFRAME:
        return EnableWireframeOverlay(!wireframeOverlay_);
    case ID_COLOR_LIGHTING:
        return EnableLighting(!lighting_);
    case ID_COLOR_RAMP:
        return CreateColorRamp();
    case ID_COLOR_FLAT: {
        const QColor chosen = QColorDialog::getColor(QColor(0, 0, 0), this);
        // A cancelled dialog returns an invalid colour, which leaves the model as it is.
        if (chosen.isValid())
            SetModelColor(kColor_FromRgb(chosen.red(), chosen.green(), chosen.blue()));
        return;
    }
    case ID_GRID_ENABLE:
        return EnableGrid(!gridEnabled_);
    case ID_SUPPRESSED_VISIBLE:
        return ShowSuppressedData(!showSuppressed_);
    default:
        return;
    }
}

void kMesh::showMenu(const QPoint& globalPos)
{
    QMenu* popup = menu_->actions().isEmpty() ? nullptr : menu_;
    if (!popup)
        return;
    // exec runs its own event loop until the menu closes, and returns null if nothing was chosen.
    QAction* chosen = popup->exec(globalPos);
    // The menu took the button's release.
    rightDown_ = false;
    if (chosen)
        RunCommand(chosen->data().toInt());
}

// Mouse ------------------------------------------------------------------------------------

double kMesh::pixels(double logical) const
{
    // Qt reports positions in logical units, while picking works in device pixels: at a ratio of
    // 1.5, 100 becomes 150.
    return logical * devicePixelRatioF();
}

// Turns y over, because OpenGL counts from the bottom: a height of 400 and a y of 100 at a ratio
// of 2 give 800 - 200 = 600.
int kMesh::glY(double y) const
{
    return static_cast<int>(std::lround(pixels(height()))) - static_cast<int>(std::lround(pixels(y)));
}

// Chooses the camera action from the modifiers and the buttons held, with x and y as the start of
// the drag. leftDown_ and rightDown_ must be up to date before the call.
void kMesh::startCameraAction(Qt::KeyboardModifiers modifiers, int x, int y)
{
    const int action = vexal::CameraActionFor(modifiers.testFlag(Qt::ShiftModifier), leftDown_, rightDown_,
        modifiers.testFlag(Qt::ControlModifier));
    camera_->SetAction(action, x, y);
}

void kMesh::notifyProfileUpdate()
{
    // A single vertex has no profile, so the vertex mode sends nothing.
    if (callback_ && selectionMode_ != kMESH_SELECTION_VERTEX)
        callback_->ProfileUpdated(this);
}

// Shift gives the drag to the camera. Without it, the left button selects a point on the surface
// and the right one opens the menu.
void kMesh::mousePressEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(std::lround(pixels(event->position().x())));
    const int y = glY(event->position().y());
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        if (shift) {
            startCameraAction(event->modifiers(), x, y);
        } else {
            updateSelectedVertex(x, y, event->modifiers());
            notifyProfileUpdate();
            UpdateDisplay();
        }
    } else if (event->button() == Qt::RightButton) {
        rightDown_ = true;
        if (shift)
            startCameraAction(event->modifiers(), x, y);
        else
            showMenu(event->globalPosition().toPoint());
    }
    event->accept();
}

// Clears the button first and then chooses the action again, so the camera goes on with whatever
// is still held. Shift is not tested here, as it may have been let go before the button.
void kMesh::mouseReleaseEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(std::lround(pixels(event->position().x())));
    const int y = glY(event->position().y());
    if (event->button() == Qt::LeftButton) {
        leftDown_ = false;
        startCameraAction(event->modifiers(), x, y);
    } else if (event->button() == Qt::RightButton) {
        rightDown_ = false;
        startCameraAction(event->modifiers(), x, y);
    }
    event->accept();
}

void kMesh::mouseMoveEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(std::lround(pixels(event->position().x())));
    const int y = glY(event->position().y());
    if ((leftDown_ || rightDown_) && event->modifiers().testFlag(Qt::ShiftModifier)) {
        // Once the camera moves, the same pixel looks at another part of the surface, so the
        // cached pick is dropped.
        cache_->valid = false;
        camera_->MouseMove(x, y);
        UpdateDisplay();
    } else if (leftDown_) {
        // A left drag without Shift keeps selecting, so the marker and the profile follow the
        // mouse.
        updateSelectedVertex(x, y, event->modifiers());
        notifyProfileUpdate();
        UpdateDisplay();
    }
    if (callback_)
        callback_->CursorUpdated(this);
    event->accept();
}

// Selection --------------------------------------------------------------------------------

bool kMesh::getProjectedVertex(int x, int y, MeshMouseSelection* record)
{
    // Cleared first, so a miss leaves the record invalid; for the selection this means that a
    // click beside the model removes the marker.
    record->valid = false;
    CVector3d origin, direction;
    if (!shown_ || !camera_->GetRay(x, y, &origin, &direction, true))
        return false;
    // A second pick on the same pixel copies the earlier result and spares the search through the
    // scene. Only hits are stored, so a miss is searched for again.
    if (cache_->valid && cache_->mouseX == x && cache_->mouseY == y) {
        *record = *cache_;
        return true;
    }
    CVector3d hit;
    CMesh3d* mesh = nullptr;
    CFace3d* face = nullptr;
    if (!shown_->PickVertex(origin, direction, &hit, false, &mesh, &face))
        return false;
    record->point = hit;
    record->mesh = mesh;
    record->face = face;
    record->mouseX = x;
    record->mouseY = y;
    record->valid = true;
    record->markerDirty = true;
    record->snap = true;
    // The vertex is found for every hit, so that the choice between snapping and the exact point
    // can be made afterwards.
    record->nearestVertex = face->NearestVertex(hit);
    *cache_ = *record;
    return true;
}

void kMesh::updateSelectedVertex(int x, int y, Qt::KeyboardModifiers modifiers)
{
    if (!getProjectedVertex(x, y, selection_.get()))
        return;
    // Replaces the value set by the pick: only with Control held does the marker jump to the
    // nearest vertex, otherwise it stays at the exact hit.
    selection_->snap = modifiers.testFlag(Qt::ControlModifier);
    if (selection_->nearestVertex) {
        CVector3d direction = selection_->nearestVertex->normal;
        direction.Normalize();
        // A zero normal gives no direction, so the marker keeps its last one.
        if (direction.LengthSquared() != 0.0f) {
            markerDirection_[0] = direction.x;
            markerDirection_[1] = direction.y;
            markerDirection_[2] = direction.z;
        }
    }
}

kStatus kMesh::getSelectionPlot2D(kPlot* plot)
{
    *plot = nullptr;
    // Without a scene, a slice mode and a valid selection there is nothing to cut, and *plot stays
    // null.
    if (!shown_ || selectionMode_ == kMESH_SELECTION_VERTEX || !selection_->valid)
        return kERROR;
    return vexal::BuildSelectionPlot(*shown_, *selection_, selectionMode_, showSuppressed_ != 0, plot);
}

// OpenGL -----------------------------------------------------------------------------------

void kMesh::initializeGL()
{
    // A new context (the view moved to another window) begins here too; the old one's names go
    // while it is still current.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        onContextGone();
        doneCurrent();
    });

    const GLfloat ambient[] = { 0.7f, 0.7f, 0.7f, 1.0f }, diffuse[] = { 0.8f, 0.8f, 0.8f, 1.0f };
    const GLfloat specular[] = { 1, 1, 1, 1 }, position[] = { 0, 0, 0, 1 };
    // drawScene scales the model, which changes the length of its normals as well; this brings
    // them back to unit length, as the lighting needs.
    glEnable(GL_NORMALIZE);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // OpenGL transforms the position by the modelview matrix in force at this call. In a new
    // context that is the identity, so the light sits at the eye and stays there when the model
    // turns.
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // Lights back faces with reversed normals, so a surface seen from below is not left dark.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glClearDepth(1.0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Lets glColor drive the material, so that the mesh colours show with lighting on.
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat matAmbient[] = { 0.5f, 0.5f, 0.5f, 1.0f }, matDiffuse[] = { 0.5f, 0.5f, 0.5f, 1.0f };
    const GLfloat matSpecular[] = { 0.25f, 0.25f, 0.25f, 1.0f }, emission[] = { 0, 0, 0, 0 };
    glMaterialfv(GL_FRONT, GL_AMBIENT, matAmbient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, matDiffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, matSpecular);
    glMaterialf(GL_FRONT, GL_SHININESS, 32.0f);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
    glEnable(GL_DEPTH_TEST);
    // The marker's display list belonged to the previous context, if there was one, so it must be
    // compiled again.
    selection_->markerDirty = true;
}

// Releases what this widget holds in OpenGL; the caller has made the context current. Zeroing the
// list makes drawScene create a new one in the next context.
void kMesh::onContextGone()
{
    if (shown_)
        shown_->ReleaseGl();
    outlineFont_->ReleaseLists();
    bitmapFont_->ReleaseLists();
    // A list number means something only in the context it came from. If the generation has
    // changed, the same number could name another list, so it is left alone.
    if (selectionList_ != 0 && selectionListGeneration_ == vexal::CurrentGlGeneration())
        glDeleteLists(selectionList_, 1);
    selectionList_ = 0;
    selectionListGeneration_ = 0;
    selection_->markerDirty = true;
}

void kMesh::resizeGL(int width, int height)
{
    camera_->viewportWidth = width;
    camera_->viewportHeight = height;
    clientHeight_ = height;
}

void kMesh::paintGL()
{
    // Turns 0 to 255 into 0 to 1, so 120 becomes about 0.47.
    const auto channel = [](int value) { return static_cast<float>(value) / 255.0f; };
    glClearColor(channel(kColor_R(backgroundColor_)), channel(kColor_G(backgroundColor_)),
        channel(kColor_B(backgroundColor_)), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Starts from the identity set above; without the reset, each frame would add to the matrices
    // of the last.
    camera_->Apply();
    drawScene();
    // Drawn last, so it lies over the scene, and also seen during the first load, when there is no
    // scene yet.
    if (loading_)
        drawLoadingStatus();
    glFlush();
}

void kMesh::drawScene()
{
    if (!shown_)
        return;
    // OpenGL applies the later call first, so a vertex is moved by the offset and then scaled
    // about the new origin.
    glScalef(scale_, scale_, scale_);
    glTranslatef(centerOffset_[0], centerOffset_[1], centerOffset_[2]);
    // Taken after the scale and the offset, so that the saved matrices are the ones the model is
    // drawn with.
    camera_->SaveMatrices();
    if (gridEnabled_)
        grid_->Draw();
    // Texture, lighting and polygon mode are set again in each frame, because the wireframe pass
    // and the marker below change them.
    if (textureOverlay_)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    if (lighting_)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    glShadeModel(shadingModel_ == kMESH_SHADING_SMOOTH ? GL_SMOOTH : GL_FLAT);
    static const GLenum modes[] = { GL_POINT, GL_LINE, GL_FILL };
    if (polygonMode_ >= 0 && polygonMode_ <= 2)
        glPolygonMode(GL_FRONT_AND_BACK, modes[polygonMode_]);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    shown_->Draw();
    if (wireframeOverlay_) {
        glDisable(GL_LIGHTING);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        // The lines lie at the same depth as the filled faces; the offset separates the two so
        // that they do not flicker through each other.
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(polygonOffsetFactor_, polygonOffsetUnits_);
        shown_->DrawType(kOBJECT3D_MESH);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (selection_->valid) {
        const std::uint64_t generation = vexal::CurrentGlGeneration();
        // A list from another context cannot be used here, so a new one is made and marked for
        // compiling.
        if (selectionList_ == 0 || selectionListGeneration_ != generation) {
            selectionList_ = glGenLists(1);
            selectionListGeneration_ = generation;
            selection_->markerDirty = true;
        }
        if (selectionList_ != 0) {
            // The marker is compiled only after a change and replayed in other frames, which saves
            // cutting the slice at each repaint.
            if (selection_->markerDirty) {
                glNewList(selectionList_, GL_COMPILE);
                drawSelection();
                glEndList();
                selection_->markerDirty = false;
            }
            glCallList(selectionList_);
        }
    }
    legend_->Draw();
}

// Issues the drawing commands of the marker: a line from the selected point, its two ends, the
// coordinates as text and the points of the slice. It runs while the list is being compiled, so
// the positions worked out here stay in the list until markerDirty is set again.
void kMesh::drawSelection()
{
    if (!selection_->valid)
        return;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    const CVector3d v = selection_->snap && selection_->nearestVertex ? selection_->nearestVertex->Position()
                                                                      : selection_->point;
    char text[128];
    std::snprintf(text, sizeof text, "(%2.0f ,%2.0f, %2.0f)", double(v.x), double(v.y), double(v.z));
    // The marker line is to look a third of the viewport high: 600 pixels give 200.
    const double d = std::floor(std::abs(camera_->viewportHeight) / 3.0);
    double wx, wy, wz;
    CVector3d up;
    float length = 0.0f;
    // Projects the point into the window, goes d pixels up at the same depth and comes back to
    // model space; the distance between the two points is the length wanted. If either step fails,
    // the length stays 0 and the tip falls on the point itself.
    if (camera_->Project(v, &wx, &wy, &wz, false) && camera_->UnProject(wx, wy + d, wz, &up, false))
        length = (up - v).Length();
    const CVector3d tip
        = v + CVector3d(markerDirection_[0], markerDirection_[1], markerDirection_[2]) * length;
    glColor3f(1.0f, 0.0f, 0.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_LINES);
    glVertex3f(v.x, v.y, v.z);
    glVertex3f(tip.x, tip.y, tip.z);
    glEnd();
    glPointSize(4.0f);
    glBegin(GL_POINTS);
    glVertex3f(v.x, v.y, v.z);
    glVertex3f(tip.x, tip.y, tip.z);
    glEnd();
    glColor3f(1.0f, 0.2f, 0.2f);
    // The label must stay readable even where the surface lies in front of it.
    glDisable(GL_DEPTH_TEST);
    bitmapFont_->text = text;
    bitmapFont_->DrawTextAt(tip.x, tip.y, tip.z);
    glEnable(GL_DEPTH_TEST);
    // A negative axis means that the mode cuts no slice, so only the marker is drawn.
    if (vexal::SliceAxis(selectionMode_) >= 0) {
        std::vector<CVector3d> points;
        std::vector<const CVertex3d*> vertices;
        vexal::GetSliceProfile(
            *shown_, v, &points, &vertices, selection_->snap, selectionMode_, showSuppressed_ != 0);
        glPointSize(3.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_POINTS);
        for (const CVector3d& p : points)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
    }
}

void kMesh::drawLoadingStatus()
{
    // Saves what is changed below: the enable flags, the colour and the polygon mode. The box can
    // then be drawn over any scene without affecting what follows.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    camera_->BeginWindowCoordinates();
    const std::string label = "Loading Mesh...";
    const float w = bitmapFont_->GetStringWidth(label), h = bitmapFont_->GetStringHeight(label);
    const float H = static_cast<float>(camera_->viewportHeight);
    const kColor outline = kColor_FromArgb(250, 100, 100, 100);
    // The box is measured in text heights from the top left. With h 12, H 600 and w 100 it runs
    // from 24 to 124 across and from 576 to 588 up.
    MeshLegend::DrawBox(
        2 * h, H - 2 * h, 2 * h + w, H - 2 * h + h, kColor_FromArgb(240, 240, 240, 240), outline);
    // The same box filled to the percentage: in that example 40 percent ends at 24 + 40 = 64.
    MeshLegend::DrawBox(2 * h, H - 2 * h, 2 * h + w * loadingPercent_ / 100.0f, H - 2 * h + h,
        kColor_FromArgb(255, 255, 240, 240), outline);
    glColor3f(0.0f, 0.0f, 0.0f);
    bitmapFont_->text = label;
    bitmapFont_->DrawTextAt(4 * h, H - 2 * h + h / 4, 0.0f);
    camera_->EndWindowCoordinates();
    glPopAttrib();
}
