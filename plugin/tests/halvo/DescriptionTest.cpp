/*
 * Checks the description that the application gives of itself: name, version, and the modes in
 * order with their displays. The same expectations run twice, once on the linked-in
 * DescribePipeApp and once on the function looked up in the built module. Changing a mode or
 * display therefore means changing the one table in expectHalvo.
 */
#include "HalvoApp.h"

#include <corra/corra.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Display {
    std::string name;
    k32s type;
    // Lets whole display lists be compared at once, so a missing, extra or reordered display
    // fails.
    bool operator==(const Display&) const = default;
};

struct ModeShape {
    std::string name;
    std::vector<Display> displays;
};

void expectHalvo(kPipeApp app)
{
    EXPECT_STREQ(kPipeApp_Name(app), "Halvo");
    EXPECT_EQ(kPipeApp_Version(app), kVersion_Create(5, 7, 0, 0));
    const ModeShape expected[] = {
        { "Dummy", {} },
        { "Video", { { "Image 0", 5 }, { "Image 1", 5 }, { "Attributes", 4 } } },
        { "Free", {} },
        { "Calibration", { { "Attributes", 4 } } },
        { "Capture", {} },
    };
    // Stops here on a wrong count, because the loop uses the same index for the application and
    // the table. The order of the modes is thus checked as well.
    ASSERT_EQ(kPipeApp_ModeCount(app), 5u);
    for (kSize i = 0; i < 5; ++i) {
        kPipeMode mode = kPipeApp_ModeAt(app, i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(kPipeMode_Name(mode), expected[i].name);
        std::vector<Display> displays;
        for (kSize d = 0; d < kPipeMode_DisplayCount(mode); ++d)
            displays.push_back({ kPipeMode_DisplayAt(mode, d)->name, kPipeMode_DisplayAt(mode, d)->type });
        EXPECT_EQ(displays, expected[i].displays);
        EXPECT_EQ(kPipeMode_ParameterCount(mode), 0u);
        EXPECT_EQ(kPipeMode_InputStyle(mode), 0);
        EXPECT_EQ(kPipeMode_OutputStyle(mode), 0);
    }
}

} // namespace

TEST(HalvoDescription, HasFiveModesWithTheirDisplays)
{
    kPipeApp app = kNULL;
    ASSERT_EQ(DescribePipeApp(&app), kOK);
    expectHalvo(app);
    EXPECT_EQ(kPipeApp_Destroy(app), kOK);
}

TEST(HalvoDescription, ModuleExportsTheDescription)
{
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
    // module's symbols out of the global scope.
    void* module = dlopen(TAVINAPP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using DescribeFx = kStatus (*)(kPipeApp*);
    auto describe = reinterpret_cast<DescribeFx>(dlsym(module, "TavinAppDescribePipeApp"));
    ASSERT_NE(describe, nullptr);
    // The model stays inside the module.
    EXPECT_EQ(dlsym(module, "SensorGroupSettings_FromText"), nullptr);
    kPipeApp app = kNULL;
    ASSERT_EQ(describe(&app), kOK);
    expectHalvo(app);
    // The application is the caller's: it outlives the module.
    EXPECT_EQ(dlclose(module), 0);
    // The pointer in describe is dead by now, so the release must not need code from the module.
    EXPECT_EQ(kPipeApp_Destroy(app), kOK);
}
