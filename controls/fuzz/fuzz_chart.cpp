// The chart's data path for every object that arbitrary bytes deserialise to: the conversion of
// arrays, lists and collections into point lists, their worlds and the plot made of them; then
// the chart itself (not shown) takes the object, turns the plot's graphics into series and
// labels, lays out and paints into an image in each style and zoom, and writes its CSV text into
// memory. No crash, no undefined behaviour, no read beyond what an object holds, no leak.
#include "ChartMenu.h"
#include "ChartWidget.h"
#include "FuzzObjects.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <vexal/kChart.h>

namespace {

void convert(kObject object)
{
    const kType type = kObject_Type(object);
    if (type != kTYPE_ARRAY1 && type != kTYPE_ARRAY_LIST && type != kTYPE_COLLECTION)
        return;
    kArrayList lists[3] = {};
    bool made = true;
    for (kArrayList& list : lists)
        made = kArrayList_Construct(&list, kTYPE_POINT32F, 16) > 0 && made;
    if (made && kChart::ConvertToPoints(object, lists) > 0) {
        for (kArrayList list : lists) {
            const kRect32f world = kChart::FindWorld(list);
            if (!std::isfinite(world.x) || !std::isfinite(world.y) || !std::isfinite(world.width)
                || !std::isfinite(world.height))
                std::abort();
        }
        kPlot plot = nullptr;
        if (kChart::PlotPoints(lists, &plot) > 0)
            kObject_Destroy(plot);
    }
    for (kArrayList list : lists)
        kObject_Destroy(list);
}

void paint(vexal::ChartWidget* kit)
{
    QImage image(kit->size(), QImage::Format_RGB32);
    kit->render(&image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::StartOffscreenApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<kObject> objects = fuzz::ReadObjects(data, size);
    if (objects.empty())
        return 0;
    kChart chart;
    const kRect32s rect { 0, 0, 320, 240 };
    if (!chart.CreateEx(0, 0, &rect, nullptr, 0))
        std::abort();
    auto* kit = static_cast<vexal::ChartWidget*>(chart.Graph());
    // The last byte picks a style and a zoom, as the menu would.
    const unsigned choice = fuzz::Byte(data, size, size - 1);
    static const int styles[] = { vexal::ID_CHART_STYLE_DEFAULT, vexal::ID_CHART_STYLE_LINE,
        vexal::ID_CHART_STYLE_DOT, vexal::ID_CHART_STYLE_CONNECTED_DOT };
    static const int zooms[] = { vexal::ID_CHART_ZOOM_50, vexal::ID_CHART_ZOOM_800, vexal::ID_CHART_AUTO_ZOOM,
        vexal::ID_CHART_ENABLE_GRID };
    chart.OnCommand(styles[choice % 4]);
    chart.SetXAxisFormatString("%.3f");
    for (kObject object : objects) {
        kChart::CanVisualize(object);
        convert(object);
        // A failed conversion leaves the object with its caller.
        if (chart.SetData(object) <= 0)
            kData_Dispose(object);
        QCoreApplication::sendPostedEvents(&chart);
        paint(kit);
        chart.OnCommand(zooms[(choice / 4) % 4]);
        paint(kit);
        const std::string csv = vexal::chart::CsvText(kit->Series());
        if (csv.rfind("series,x,y\r\n", 0) != 0)
            std::abort();
        void* current = nullptr;
        if (chart.CurrentData(&current) > 0 && current)
            kData_Dispose(static_cast<kObject>(current));
    }
    return 0;
}
