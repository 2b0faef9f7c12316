// The page factories of the registry: one page wrapper class per page id.
#include "Nodes.h"
#include "PageWrapper.h"
#include "PluginRegistry.h"
#include "RunPages.h"
#include "SettingsPages.h"

namespace {

// The page id is a template argument and must be a compile-time constant, hence the switch below
// that turns a run-time id into one instantiation per page.
template <class Page, int Id> std::unique_ptr<IPageFactory> makeFactory()
{
    return std::make_unique<CPageWrapperFactory<CPageWrapper<Page, Id>>>();
}

} // namespace

bool PluginRegistry::RegisterPageFactory(int pageId)
{
    // Several node kinds list kPAGE_FREE, so its id arrives repeatedly; the first factory stays
    // and later calls return false.
    if (pages_.count(pageId))
        return false;
    std::unique_ptr<IPageFactory> factory;
    switch (pageId) {
    case kPAGE_TARGET:
        factory = makeFactory<CPageTarget, kPAGE_TARGET>();
        break;
    case kPAGE_FREE:
        factory = makeFactory<CPageFree, kPAGE_FREE>();
        break;
    case kPAGE_VIDEO:
        factory = makeFactory<CPageVideo, kPAGE_VIDEO>();
        break;
    case kPAGE_SETUP:
        factory = makeFactory<CPageSetup, kPAGE_SETUP>();
        break;
    case kPAGE_SENSOR:
        factory = makeFactory<CPageSensor, kPAGE_SENSOR>();
        break;
    case kPAGE_CALIBRATION:
        factory = makeFactory<CPageCalibration, kPAGE_CALIBRATION>();
        break;
    case kPAGE_CAPTURE:
        factory = makeFactory<CPageCapture, kPAGE_CAPTURE>();
        break;
    default:
        // Leaves before the map is touched, so no null factory is stored for CreatePage to call
        // through.
        return false;
    }
    pages_.emplace(pageId, std::move(factory));
    return true;
}
