/*
 * Tests the loading path of kMesh, its settings and the slicing of scenes, without the window
 * container. GatedBuilder sits between the loading thread and MeshBuilder, so a test can hold that
 * thread in Build, fill the queue behind it and count what is built and freed. View hands the
 * builder to the mesh and keeps a plain pointer to steer it, while WaitShown handles this thread's
 * events until the finished scene is shown. Where ownership is tested, a HeapCount encloses the
 * scope of the View and is read after the view is gone. The slice test calls the free functions
 * directly on scenes it builds itself.
 */
#include "common/GlTestSurface.h"
#include "common/MeshSamples.h"
#include "common/SampleData.h"
#include "mesh/CGLFont.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshBuilder.h"
#include "mesh/MeshCamera.h"
#include "mesh/MeshLegend.h"
#include "mesh/MeshSelection.h"
#include "mesh/MeshViewRules.h"
#include "widgets/HeapCount.h"

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vexal/kMesh.h>
#include <vexal/kMultiView.h>
#include <vexal/kVisualizerMessages.h>

namespace {

using namespace std::chrono_literals;

// A builder that holds the loading thread in Build until it is opened (or a while has passed),
// and counts what it builds and frees.
class GatedBuilder : public MeshBuilder {
public:
    // Counts the entry first, then waits at the gate. The wait ends by itself after two seconds,
    // so a test that never opens the gate can still destroy its mesh. The lock is released around
    // MeshBuilder::Build, which leaves the test thread free to use Open and the Wait methods
    // meanwhile.
    CSceneGraph3d* Build(void* data) override
    {
        {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait_for(lock, 2s, [this] { return open_; });
        }
        CSceneGraph3d* scene = MeshBuilder::Build(data);
        std::lock_guard lock(mutex_);
        // Counted whatever Build returned, a null scene included, so waiting for a count also
        // works for objects that cannot be built.
        ++built_;
        changed_.notify_all();
        return scene;
    }
    void FreeScene(CSceneGraph3d* scene) override
    {
        // Adds 1 for a scene and 0 for null. The counter is atomic because it is changed outside
        // the mutex while a test may be reading it from another thread.
        freed_ += scene != nullptr;
        MeshBuilder::FreeScene(scene);
    }
    // Closing the gate affects the next Build to arrive; one that has already passed is not held.
    void Open(bool open)
    {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    // Counts run from construction and are not reset, so a test that has already loaded one model
    // waits for 2. False means that five seconds passed first. This blocks the calling thread
    // without handling its events.
    bool WaitEntered(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return entered_ >= count; });
    }
    // Built is not yet shown: the scene still has to be taken up by the thread that handles the
    // mesh's events, which WaitShown allows for.
    bool WaitBuilt(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return built_ >= count; });
    }
    std::atomic<int> freed_ { 0 };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
    int built_ = 0;
};

kTerrainModel Flat(std::size_t side, k16s height = 0)
{
    return sample::Terrain(side, side, [height](std::size_t, std::size_t) { return height; });
}

// A terrain rising by one unit per column.
kTerrainModel Slope(std::size_t side)
{
    return sample::Terrain(side, side, [](std::size_t j, std::size_t) { return k16s(j); });
}

struct View {
    // Must be declared before mesh, whose initialiser uses it. The mesh owns the builder through
    // the unique_ptr, so this pointer is valid for as long as mesh lives.
    GatedBuilder* builder = new GatedBuilder;
    std::unique_ptr<kMesh> mesh { new kMesh(nullptr, std::unique_ptr<MeshBuilder>(builder)) };

    bool WaitShown(std::size_t vertices)
    {
        return QTest::qWaitFor(
            [&] {
                const CSceneGraph3d* s = mesh->ShownScene();
                return s && s->MeshAt(0) && s->MeshAt(0)->VertexCount() == vertices && !mesh->IsLoading();
            },
            30000); // a bound for a hang, not a speed: the first frame compiles shaders in software
    }
};

// The width of the first terrain's profile image equals the side of the terrain, which tells apart
// models made with different sides: Flat(6) gives 6.
std::size_t ProfileWidth(kObject terrain)
{
    return kImage_Width(kTerrain_GetProfile(kTerrainModel_At(terrain, 0)));
}

TEST(MeshView, HandOverRefusesASixthObjectUntilTheThreadTakesOne)
{
    HeapCount heap;
    {
        View v;
        v.builder->Open(false);
        ASSERT_EQ(v.mesh->SetData(Flat(3)), kOK);
        // Without this wait the first model might still be in the queue, and the last of the five
        // below would be refused.
        ASSERT_TRUE(v.builder->WaitEntered(1)); // the thread holds it; the queue is empty again
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(v.mesh->SetData(Flat(3)), kOK) << i;
        // Side 5 gives 25 vertices, against 9 for the models before it, so WaitShown(25) can be
        // met by this model alone.
        kTerrainModel sixth = Flat(5);
        EXPECT_EQ(v.mesh->SetData(sixth), kERROR);
        EXPECT_EQ(kObject_Type(sixth), kTYPE_TERRAIN_MODEL) << "still the caller's";
        v.builder->Open(true);
        // The polling stops at the first kOK, so the model is handed over once and not touched
        // afterwards.
        EXPECT_TRUE(QTest::qWaitFor([&] { return v.mesh->SetData(sixth) == kOK; }, 5000));
        EXPECT_TRUE(v.WaitShown(25));
        EXPECT_EQ(v.mesh->SetData(nullptr), kOK);
    }
    // Read after the inner scope, when the view with its queue, scenes and models has been
    // destroyed.
    EXPECT_EQ(heap.Live(), 0);
}

TEST(MeshView, UnbuildableObjectsAreDisposedOfAndThePreviousModelStays)
{
    HeapCount heap;
    {
        View v;
        ASSERT_EQ(v.mesh->SetData(Flat(4, 7)), kOK);
        ASSERT_TRUE(v.WaitShown(16));
        const CSceneGraph3d* shown = v.mesh->ShownScene();
        // The baseline with one model shown. The string adds to it until it is disposed of, so a
        // return to exactly this count means that the string is gone and the model was kept.
        const long long withModel = heap.Live();
        ASSERT_EQ(v.mesh->SetData(sample::String("not a model")), kOK);
        ASSERT_TRUE(v.builder->WaitBuilt(2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return heap.Live() == withModel && !v.mesh->IsLoading(); }, 5000));
        // The same pointer, so the old scene stayed in place and was not built again.
        EXPECT_EQ(v.mesh->ShownScene(), shown);
        void* current = nullptr;
        ASSERT_EQ(v.mesh->CurrentData(&current), kOK);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(kObject_Type(static_cast<kObject>(current)), kTYPE_TERRAIN_MODEL);
        EXPECT_EQ(ProfileWidth(static_cast<kObject>(current)), 4u);
        kData_Dispose(static_cast<kObject>(current));
    }
    EXPECT_EQ(heap.Live(), 0);
}

TEST(MeshView, OfTwoQuickObjectsOnlyTheSecondIsShown)
{
    HeapCount heap;
    {
        View v;
        ASSERT_EQ(v.mesh->SetData(Flat(3)), kOK);
        ASSERT_EQ(v.mesh->SetData(Flat(6)), kOK);
        // Both are built before this thread handles the first WM_DATA_ARRIVED.
        ASSERT_TRUE(v.builder->WaitBuilt(2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return v.builder->freed_ == 1; }, 5000));
        ASSERT_TRUE(v.WaitShown(36));
        void* current = nullptr;
        ASSERT_EQ(v.mesh->CurrentData(&current), kOK);
        EXPECT_EQ(ProfileWidth(static_cast<kObject>(current)), 6u);
        kData_Dispose(static_cast<kObject>(current));
    }
    EXPECT_EQ(heap.Live(), 0);
}

TEST(MeshView, DestructionDisposesOfWhatWaitsInTheQueue)
{
    HeapCount heap;
    {
        View v;
        v.builder->Open(false);
        ASSERT_EQ(v.mesh->SetData(Flat(3)), kOK);
        // Ensures that one model is in Build and that the next two stay in the queue, so the
        // destructor has to deal with both places.
        ASSERT_TRUE(v.builder->WaitEntered(1));
        ASSERT_EQ(v.mesh->SetData(Flat(4)), kOK);
        ASSERT_EQ(v.mesh->SetData(Flat(5)), kOK);
    } // the gate times out; the thread stops before it takes another
    EXPECT_EQ(heap.Live(), 0);
}

// Bounding box of the pixels where two frames of one size differ; null when none does.
QRect DifferingBounds(const QImage& a, const QImage& b)
{
    // A default QRect is null, and uniting it with a rectangle gives that rectangle. Pixels (3, 4)
    // and (6, 5) give x 3, y 4, width 4, height 2. Both images must have the same size, since the
    // loops follow a's.
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!vexal::testing::SameColor(a.pixel(x, y), b.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(MeshView, LoadingBoxIsDrawnWhileAModelLoadsAndGoneAfter)
{
    View v;
    v.mesh->resize(400, 300);
    v.mesh->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.mesh.get()));
    v.mesh->EnableGrid(0);
    ASSERT_EQ(v.mesh->SetData(Flat(12, 3)), kOK);
    ASSERT_TRUE(v.WaitShown(144));
    const QImage scene = v.mesh->grabFramebuffer();

    // The same model again, held in the builder: the box lies over the unchanged scene.
    v.builder->Open(false);
    ASSERT_EQ(v.mesh->SetData(Flat(12, 3)), kOK);
    // The second entry, as the first load counted too. The loading flag is waited for separately
    // with qWaitFor, which handles events where WaitEntered does not.
    ASSERT_TRUE(v.builder->WaitEntered(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v.mesh->IsLoading(); }, 5000));
    const QImage loading = v.mesh->grabFramebuffer();
    ASSERT_EQ(loading.size(), scene.size());

    // Its place: from (2h, h) below the upper left corner, as wide as the text, one line high.
    CGLFont font;
    ASSERT_EQ(font.Create("", 0), 1);
    const int w = int(font.GetStringWidth("Loading Mesh...")), h = int(font.GetStringHeight(""));
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // With h = 16 and w = 100 this is 100 by 16 pixels at (32, 16).
    const QRect box(2 * h, h, w, h);
    const QRect changed = DifferingBounds(scene, loading);
    // One pixel of margin allows for rounding at the edges. Two equal frames fail here as well,
    // because contains() is false for a null rectangle.
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(changed))
        << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
    // Two pixels are taken off each side to stay clear of the rim. The text covers part of the
    // rest, so more than half of it light is enough.
    const QRect inside = box.adjusted(2, 2, -2, -2);
    const int filled = vexal::testing::CountPixels(loading, inside, [](QRgb p) { return qGray(p) > 150; });
    EXPECT_GT(filled, inside.width() * inside.height() / 2) << "the light box behind the text";

    // After the load the box is gone and the model looks as before. With the grid off nothing
    // sets a colour between the box's restored state and the model's first face.
    v.builder->Open(true);
    ASSERT_TRUE(v.builder->WaitBuilt(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.mesh->IsLoading(); }, 5000));
    const QRect after = DifferingBounds(scene, v.mesh->grabFramebuffer());
    EXPECT_TRUE(after.isNull()) << after.x() << "," << after.y() << " " << after.width() << "x"
                                << after.height();
}

TEST(MeshView, SettersAndProfileInfo)
{
    View v;
    EXPECT_EQ(v.mesh->Type(), kVISUALIZER_MESH);
    EXPECT_EQ(v.mesh->objectName(), QString(vexal::kCLASS_MESH));
    EXPECT_EQ(v.mesh->GetShadingModel(), kMESH_SHADING_FLAT);
    EXPECT_EQ(v.mesh->GetPolygonMode(), kMESH_POLYGON_FILL);
    EXPECT_EQ(v.mesh->GetSelectionMode(), kMESH_SELECTION_VERTEX);
    EXPECT_EQ(v.mesh->GetModelColor(), kColor_FromRgb(120, 120, 120));
    v.mesh->CreateColorRamp();
    EXPECT_EQ(v.mesh->IsColorRampEnabled(), 0) << "no scene, no ramp";

    kString text = sample::String("");
    // The one string is passed for every mode, so the empty result for 7, which names no mode,
    // also shows that the "XZ" before it was overwritten.
    const std::pair<int, const char*> names[]
        = { { 1, "Vertex" }, { 2, "XY" }, { 3, "ZY" }, { 4, "XZ" }, { 7, "" } };
    for (auto [mode, name] : names) {
        v.mesh->SetSelectionMode(static_cast<kMeshSelectionMode>(mode));
        ASSERT_EQ(v.mesh->ProfileInfo(text), kOK);
        EXPECT_STREQ(kString_Chars(text), name);
    }
    kData_Dispose(text);
    // A non-null start value proves that Profile wrote the null itself.
    void* profile = reinterpret_cast<void*>(0x1);
    v.mesh->SetSelectionMode(kMESH_SELECTION_VERTEX);
    EXPECT_EQ(v.mesh->Profile(&profile), kOK);
    EXPECT_EQ(profile, nullptr);

    // Radio groups check and disable the current value; switches are checked when on.
    bool checked = false, enabled = false;
    v.mesh->CommandState(kMesh::ID_SELECTION_VERTEX, &checked, &enabled);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(enabled);
    v.mesh->CommandState(kMesh::ID_SELECTION_XY, &checked, &enabled);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(enabled);
    v.mesh->RunCommand(kMesh::ID_GRID_ENABLE);
    v.mesh->CommandState(kMesh::ID_GRID_ENABLE, &checked, &enabled);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(enabled);
    v.mesh->RunCommand(kMesh::ID_SHADING_SMOOTH);
    v.mesh->CommandState(kMesh::ID_SHADING_SMOOTH, &checked, &enabled);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(enabled);
}

TEST(MeshView, CameraActionFollowsShiftButtonsAndControl)
{
    // Without shift nothing happens, and neither does shift without a button. Both buttons give 3
    // and the right one alone 4, whatever control is; control matters for the left button alone,
    // which gives 2 with it and 1 without.
    const struct {
        bool shift, left, right, control;
        int action;
    } cases[] = {
        { false, true, true, true, 0 },
        { true, true, true, false, 3 },
        { true, true, true, true, 3 },
        { true, true, false, true, 2 },
        { true, true, false, false, 1 },
        { true, false, true, false, 4 },
        { true, false, true, true, 4 },
        { true, false, false, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vexal::CameraActionFor(c.shift, c.left, c.right, c.control), c.action)
            << c.shift << c.left << c.right << c.control;
    float offset[3];
    float scale = 0;
    // A box without extent has a diagonal of zero and must still give a usable scale, 1. The
    // second box has a diagonal of 5 and the centre (1.5, 2, 0), and the offset is the negated
    // centre.
    vexal::CenterPlacement(CVector3d(1, 1, 1), CVector3d(1, 1, 1), offset, &scale);
    EXPECT_EQ(scale, 1.0f);
    vexal::CenterPlacement(CVector3d(0, 0, 0), CVector3d(3, 4, 0), offset, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(offset[0], -1.5f);
    EXPECT_FLOAT_EQ(offset[1], -2.0f);
}

TEST(MeshSlice, RowOfATerrainAndFacesInThePlane)
{
    // Heights rise with the column; mode XY cuts the plane z = point z, a row: heights against x.
    MeshBuilder builder;
    kTerrainModel model = Slope(4);
    CSceneGraph3d* scene = builder.Build(model);
    // The scene is used after this, so it must not depend on the model it was built from.
    kData_Dispose(model);
    ASSERT_NE(scene, nullptr);
    scene->BuildBoundingBoxes();
    std::vector<CVector3d> points;
    std::vector<const CVertex3d*> vertices;
    // Columns lie at x = column + 0.5 and rows likewise in z, so z = 1.5 is exactly row 1. Column
    // 2, for instance, gives the point (2.5, 2, 1.5).
    vexal::GetSliceProfile(*scene, CVector3d(1.5f, 1, 1.5f), &points, &vertices, true, 2, false);
    ASSERT_FALSE(points.empty());
    for (const CVector3d& p : points) {
        EXPECT_FLOAT_EQ(p.z, 1.5f);
        EXPECT_FLOAT_EQ(p.y, p.x - 0.5f) << "the height of column x - 0.5";
    }

    MeshMouseSelection selection;
    selection.valid = true;
    selection.point = CVector3d(1.5f, 1, 1.5f);
    kPlot plot = nullptr;
    ASSERT_EQ(vexal::BuildSelectionPlot(*scene, selection, 2, false, &plot), kOK);
    ASSERT_NE(plot, nullptr);
    EXPECT_STREQ(kPlot_Title(plot), "Mesh Profile");
    const kRect32f world = kPlot_World(plot);
    // The four columns run from x = 0.5 to 3.5, a width of 3 with no padding added in x.
    EXPECT_FLOAT_EQ(world.x, 0.5f);
    EXPECT_FLOAT_EQ(world.width, 3.0f);
    kData_Dispose(plot);
    builder.FreeScene(scene);

    // A face lying in the plane z = 0: corner 1 twice and corner 2 once, in snap mode.
    CSceneGraph3d flat;
    auto* mesh = new CMesh3d;
    mesh->SetSize(3, 1);
    mesh->Vertex(0).Set(0, 0, 0);
    mesh->Vertex(1).Set(1, 0, 0);
    mesh->Vertex(2).Set(0, 1, 0);
    mesh->Face(0).SetVertices(&mesh->Vertex(0), &mesh->Vertex(1), &mesh->Vertex(2));
    flat.Add(mesh);
    points.clear();
    vertices.clear();
    // Mode 2 takes just z from the point: x and y of 5 lie outside the triangle and change
    // nothing.
    vexal::GetSliceProfile(flat, CVector3d(5, 5, 0), &points, &vertices, true, 2, false);
    EXPECT_EQ(
        vertices, (std::vector<const CVertex3d*> { &mesh->Vertex(1), &mesh->Vertex(1), &mesh->Vertex(2) }));
    // Interpolating, an edge on the plane gives its corner below (f = 0).
    points.clear();
    vertices.clear();
    vexal::GetSliceProfile(flat, CVector3d(5, 5, 0), &points, &vertices, false, 2, false);
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], mesh->Vertex(1).Position());
}

} // namespace
