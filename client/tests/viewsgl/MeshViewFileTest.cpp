// The client's views with the controls library's real windows and OpenGL (Xvfb).
#include "VisualizerManager.h"
#include <corra/ObjectHolder.h>

#include <QTemporaryDir>
#include <QTest>
#include <corra/corra.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>
#include <vexal/kMesh.h>

namespace {

// A terrain of 16 x 10 samples one unit apart over the x-z plane, rising along x.
kTerrainModel Slope()
{
    constexpr kSize width = 16, height = 10;
    kImage profile = kNULL;
    EXPECT_EQ(kImage_Construct(&profile, kTYPE_16S, width, height), kOK);
    for (kSize i = 0; i < height; ++i)
        for (kSize j = 0; j < width; ++j)
            *static_cast<k16s*>(kImage_At(profile, j, i)) = static_cast<k16s>(j / 2);
    const kPoint3d32s rowEnd { 0, 0, height }, origin { 0, 0, 0 }, columnEnd { width, 0, 0 };
    kTerrain region = kNULL;
    EXPECT_EQ(kTerrain_Construct(&region, profile, &rowEnd, &origin, &columnEnd, kFALSE), kOK);
    kTerrainModel model = kNULL;
    EXPECT_EQ(kTerrainModel_Construct(&model), kOK);
    EXPECT_EQ(kTerrainModel_AddRegion(model, region), kOK);
    return model;
}

std::vector<k8u> Serialised(kObject object)
{
    ObjectHolder memory, serializer;
    EXPECT_EQ(kMemory_Construct(memory.HandlePtr(), nullptr, 4096), kOK);
    EXPECT_EQ(kSerializer_Construct(serializer.HandlePtr(), memory), kOK);
    EXPECT_EQ(kSerializer_Write(serializer, object), kOK);
    const auto* bytes = static_cast<const k8u*>(kMemory_Data(memory));
    return std::vector<k8u>(bytes, bytes + kMemory_Length(memory));
}

// How long a view may take to show: a mesh view's first frames cost seconds of the software GL
// driver's work (a context, its shaders, a repaint at each loading step), many times that on a
// busy machine, so the bound is generous; every wait ends as soon as its condition holds.
constexpr int kShowWait_ms = 30000;

// A manager in a shown window of a fixed size.
struct ShownManager {
    CVisualizerManager manager;
    ShownManager()
    {
        manager.resize(400, 300);
        manager.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&manager, kShowWait_ms));
    }

    // The first view as a mesh view, flat-coloured without a grid, once it shows a model.
    kMesh* MeshWithModel()
    {
        auto* mesh = dynamic_cast<kMesh*>(manager.GetVisualizer(0));
        if (!mesh)
            return nullptr;
        mesh->EnableLighting(0);
        mesh->EnableGrid(0);
        const bool shown
            = QTest::qWaitFor([mesh] { return mesh->ShownScene() && !mesh->IsLoading(); }, kShowWait_ms);
        return shown ? mesh : nullptr;
    }
};

TEST(MeshViewFile, AMeshViewSavedAndLoadedShowsTheSameModel)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("mesh.kdat").toStdString();
    kTerrainModel model = Slope();
    ASSERT_EQ(kData_SetLabel(model, "Surface"), kOK);
    const std::vector<k8u> modelBytes = Serialised(model);
    QImage saved;
    {
        ShownManager first;
        ASSERT_TRUE(first.manager.AddVisualizer("Surface", kVISUALIZER_MESH, 0));
        first.manager.SetVisualizerData(model, 0, -1);
        first.manager.HandOver();
        kMesh* mesh = first.MeshWithModel();
        ASSERT_NE(mesh, nullptr);
        saved = mesh->grabFramebuffer();
        first.manager.SaveView(path);
    }

    ShownManager fresh;
    ASSERT_TRUE(fresh.manager.LoadView(path));
    ASSERT_EQ(fresh.manager.Count(), 1);
    EXPECT_EQ(fresh.manager.NameAt(0), "Surface");
    ASSERT_EQ(fresh.manager.GetVisualizer(0)->Type(), kVISUALIZER_MESH);
    fresh.manager.HandOver();
    kMesh* mesh = fresh.MeshWithModel();
    ASSERT_NE(mesh, nullptr);

    void* current = nullptr;
    ASSERT_EQ(mesh->CurrentData(&current), kOK);
    ASSERT_NE(current, nullptr);
    ObjectHolder loaded(static_cast<kObject>(current), ObjectHolder::kDisposeContents);
    EXPECT_EQ(Serialised(loaded), modelBytes);

    // Drawn as before: the model colour at the centre, the background in the corners.
    const QImage frame = mesh->grabFramebuffer();
    ASSERT_EQ(frame.size(), saved.size());
    const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_LE(
        std::abs(qRed(centre) - 120) + std::abs(qGreen(centre) - 120) + std::abs(qBlue(centre) - 120), 6)
        << std::hex << centre;
    for (QPoint corner : { QPoint(2, 2), QPoint(frame.width() - 3, frame.height() - 3) })
        EXPECT_EQ(frame.pixel(corner) & 0xFFFFFF, 0u) << corner.x() << "," << corner.y();
    EXPECT_TRUE(frame == saved);
}

} // namespace
