/*
 * Drives a kMesh inside an exposed kMultiView window and checks what reaches the framebuffer, the
 * camera, the selection and the profile pane. Each test makes its own MeshContainer, whose
 * constructor shows the window; Load then hands over a model and handles events until a scene with
 * the expected vertex count is shown. Pixels are grabbed and mouse events sent after that, because
 * both depend on a loaded scene. Flat supplies level terrains for colour checks, Hill domed ones
 * for picking and profiles.
 */
#include "common/MeshSamples.h"
#include "mesh/CSceneGraph3d.h"
#include "mesh/MeshCamera.h"
#include "mesh/MeshLegend.h"
#include "mesh/MeshScales.h"
#include "mesh/MeshSelection.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <vexal/kDisplay2dMfc.h>
#include <vexal/kMesh.h>
#include <vexal/kMultiView.h>
#include <vexal/kVisualizerMessages.h>

namespace {

constexpr unsigned kVisibleChild = vexal::kWS_CHILD | vexal::kWS_VISIBLE;

// Compares channel by channel with an inclusive limit and ignores alpha: 120 against 122 passes,
// 120 against 123 does not.
bool Near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A type-0 container in a shown window, with a model loaded and drawn.
struct MeshContainer {
    QWidget host;
    kMultiView* view = nullptr;

    MeshContainer()
    {
        host.resize(400, 300);
        const kRect32s rect { 0, 0, 400, 300 };
        // A gtest ASSERT returns from the function, which a constructor does not allow, so
        // failures are recorded with EXPECT. The view may therefore still be null later, and the
        // destructor tests for it.
        EXPECT_EQ(kMultiView::Construct(&view, kVISUALIZER_MESH, 0, kVisibleChild, &rect, &host, 1), kOK);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    ~MeshContainer()
    {
        if (view)
            view->Destroy();
    }
    kMesh* Mesh() const { return static_cast<kMesh*>(view->Visualizer()); }
    kDisplay2dMfc* Pane() const
    {
        for (kDisplay2dMfc* d : view->Window()->findChildren<kDisplay2dMfc*>())
            return d;
        return nullptr;
    }
    // The vertex count is what tells the new scene from the one shown before. A second Load in the
    // same container needs a model of another size, as with Hill(30) and then Hill(20), or the
    // wait could end on the old scene before loading has begun.
    bool Load(kObject model, std::size_t vertices)
    {
        if (Mesh()->SetData(model) != kOK)
            return false;
        return QTest::qWaitFor(
            [&] {
                const CSceneGraph3d* s = Mesh()->ShownScene();
                return s && s->MeshAt(0)->VertexCount() == vertices && !Mesh()->IsLoading();
            },
            30000); // a bound for a hang, not a speed: the first frame compiles shaders in software
    }
    QImage Frame() const { return Mesh()->grabFramebuffer(); }
    QPoint Centre() const { return QPoint(Mesh()->width() / 2, Mesh()->height() / 2); }
};

kTerrainModel Flat(std::size_t side)
{
    return sample::Terrain(side, side, [](std::size_t, std::size_t) { return k16s(0); });
}

// A dome with its top at column and row side / 2. For side 30 the height is 12 at (15, 15), and at
// corner (0, 0) it is 12 - (225 + 225) / 30 = -3.
kTerrainModel Hill(std::size_t side)
{
    return sample::Terrain(side, side, [side](std::size_t j, std::size_t i) {
        const double x = double(j) - side / 2.0, z = double(i) - side / 2.0;
        return k16s(12 - (x * x + z * z) / side);
    });
}

// The button argument is the one that changed, buttons the set held after the event. sendEvent
// delivers before it returns, so the camera can be checked straight away.
void Send(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers, QPoint at)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

TEST(MeshViewGl, ContainerShowsAFlatColouredTerrain)
{
    MeshContainer c;
    ASSERT_EQ(c.Mesh()->Type(), kVISUALIZER_MESH);
    // Light would shade the surface and a grid line could cross the centre, so both are off and
    // the centre pixel shows the plain model colour, 120 in each channel.
    c.Mesh()->EnableLighting(0);
    c.Mesh()->EnableGrid(0);
    ASSERT_TRUE(c.Load(Flat(20), 400));
    const QImage frame = c.Frame();
    EXPECT_TRUE(Near(frame.pixel(c.Centre()), qRgb(120, 120, 120))) << std::hex << frame.pixel(c.Centre());
    for (QPoint corner : { QPoint(2, 2), QPoint(frame.width() - 3, 2), QPoint(2, frame.height() - 3) })
        EXPECT_TRUE(Near(frame.pixel(corner), qRgb(0, 0, 0))) << corner.x() << "," << corner.y();
    c.Mesh()->SetBackgroundColor(kColor_FromRgb(0, 0, 90));
    EXPECT_TRUE(Near(c.Frame().pixel(2, 2), qRgb(0, 0, 90)));
}

TEST(MeshViewGl, RightClickOpensTheMenuAndShiftWithBothButtonsPans)
{
    MeshContainer c;
    ASSERT_TRUE(c.Load(Flat(10), 100));
    kMesh* mesh = c.Mesh();
    const CVector3d rotation = mesh->Camera().rotation, translation = mesh->Camera().translation;
    bool menuShown = false;
    // Started before the click because menuShown is read as soon as mouseClick returns. The menu
    // has to run its own event loop for the timer to fire inside it; closing the popup ends that
    // loop and lets the click return.
    QTimer::singleShot(200, mesh, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    QTest::mouseClick(mesh, Qt::RightButton, {}, c.Centre());
    EXPECT_TRUE(menuShown);
    EXPECT_EQ(mesh->Camera().rotation, rotation);
    EXPECT_EQ(mesh->Camera().translation, translation);

    // Shift with both buttons pans: 50 pixels to the right moves the model by 0.5.
    const QPoint at = c.Centre();
    Send(mesh, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier, at);
    Send(mesh, QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier,
        at);
    Send(mesh, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier,
        at + QPoint(50, 0));
    Send(mesh, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, Qt::ShiftModifier,
        at + QPoint(50, 0));
    Send(mesh, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier,
        at + QPoint(50, 0));
    EXPECT_NEAR(mesh->Camera().translation.x, translation.x + 0.5f, 1e-4);
    EXPECT_EQ(mesh->Camera().translation.z, translation.z);
    EXPECT_EQ(mesh->Camera().rotation, rotation);
}

TEST(MeshViewGl, LeftClickInXYModeFillsTheProfilePane)
{
    MeshContainer c;
    ASSERT_TRUE(c.Load(Hill(30), 900));
    kMesh* mesh = c.Mesh();
    ASSERT_NE(c.Pane(), nullptr);
    EXPECT_TRUE(c.Pane()->isHidden());
    // Showing the pane can change the size of the mesh widget, so the clicks below ask for
    // Centre() afresh instead of keeping a point from before.
    mesh->SetSelectionMode(kMESH_SELECTION_XY);
    EXPECT_FALSE(c.Pane()->isHidden());

    // The background: no marker, no profile.
    QTest::mouseClick(mesh, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(mesh->Selection().valid);
    void* profile = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(mesh->Profile(&profile), kOK);
    EXPECT_EQ(profile, nullptr);

    QTest::mouseClick(mesh, Qt::LeftButton, {}, c.Centre());
    ASSERT_TRUE(mesh->Selection().valid);
    EXPECT_FALSE(mesh->Selection().snap);
    // The pane shows it once its render thread has built the scene.
    void* shown = nullptr;
    // Each attempt drops the object of the previous one before asking again, so repeated polling
    // leaks nothing. The last object stays in shown for the checks and is disposed of after them.
    const auto paneShows = [&] {
        kData_Dispose(static_cast<kObject>(shown));
        shown = nullptr;
        return c.Pane()->CurrentData(&shown) == kOK && shown;
    };
    QTRY_VERIFY_WITH_TIMEOUT(paneShows(), 5000);
    EXPECT_EQ(kObject_Type(static_cast<kObject>(shown)), kTYPE_PLOT);
    EXPECT_STREQ(kPlot_Title(static_cast<kPlot>(shown)), "Mesh Profile");
    kData_Dispose(static_cast<kObject>(shown));

    // Control snaps the marker to the nearest corner.
    QTest::mouseClick(mesh, Qt::LeftButton, Qt::ControlModifier, c.Centre());
    EXPECT_TRUE(mesh->Selection().snap);
    EXPECT_EQ(
        mesh->Selection().nearestVertex, mesh->Selection().face->NearestVertex(mesh->Selection().point));
    EXPECT_TRUE(mesh->HasCachedPick());

    // A new scene under the unmoved mouse: the cache and selection are gone with the old one.
    ASSERT_TRUE(c.Load(Hill(20), 400));
    EXPECT_FALSE(mesh->HasCachedPick());
    EXPECT_FALSE(mesh->Selection().valid);
}

TEST(MeshViewGl, DrawsAgainAfterMovingToAnotherWindowAndBack)
{
    MeshContainer c;
    c.Mesh()->EnableLighting(0);
    c.Mesh()->EnableGrid(0);
    ASSERT_TRUE(c.Load(Flat(12), 144));
    QWidget other;
    other.resize(400, 300);
    // The round must end on c.host: other is destroyed before c, and a Qt parent deletes its
    // children, so a view left in it would be deleted there.
    for (QWidget* parent : { &other, &c.host }) {
        // Qt hides a widget when its parent changes, hence the show() that follows.
        c.view->Window()->setParent(parent);
        c.view->Window()->show();
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent));
        c.Mesh()->UpdateDisplay();
        const QImage frame = c.Frame();
        EXPECT_TRUE(Near(frame.pixel(c.Centre()), qRgb(120, 120, 120)))
            << std::hex << frame.pixel(c.Centre());
    }
}

TEST(MeshViewGl, ScreenshotWithGridLegendMarkerAndProfile)
{
    MeshContainer c;
    c.host.resize(640, 560);
    c.view->Window()->resize(640, 560);
    ASSERT_TRUE(c.Load(Hill(40), 1600));
    kMesh* mesh = c.Mesh();
    mesh->CreateColorRamp();
    const CBox3d& box = mesh->ShownScene()->GetBoundingBox();
    EXPECT_EQ(mesh->Legend().Entries().size(), vexal::LegendValues(box.min.y, box.max.y).size());
    // Keeps the comparison above from passing with two empty lists.
    EXPECT_GT(mesh->Legend().Entries().size(), 3u);
    mesh->SetSelectionMode(kMESH_SELECTION_XY);
    mesh->UpdateDisplay(); // drawn at the size the pane left it, as a user sees it before clicking
    QTest::mouseClick(mesh, Qt::LeftButton, {}, c.Centre());
    ASSERT_TRUE(mesh->Selection().valid)
        << mesh->width() << "x" << mesh->height() << " viewport " << mesh->Camera().viewportWidth << "x"
        << mesh->Camera().viewportHeight;
    const QImage shot = c.host.grab().toImage();
    shot.save("/tmp/mesh-view.png");
    EXPECT_FALSE(shot.isNull());
}

} // namespace
