/*
 * The chart's popup menu (resource 1, "Popup Main"): its command ids, the menu built in code,
 * and the rules that set each item's check and enabled state from the chart's state.
 */
#ifndef VEXAL_CHARTMENU_H
#define VEXAL_CHARTMENU_H

#include "ChartKit.h"

#include <vexal/VexalExport.h>

class QMenu;
class QWidget;

namespace vexal {

enum ChartCommand {
    ID_CHART_BEGIN_ZOOM = 32867,
    ID_CHART_BEGIN_PAN = 32874,
    ID_CHART_CURSOR = 32776,
    ID_CHART_STOP_OPERATION = 32774,
    ID_CHART_ZOOM_50 = 32875,
    ID_CHART_ZOOM_100 = 32876,
    ID_CHART_ZOOM_200 = 32877,
    ID_CHART_ZOOM_400 = 32878,
    ID_CHART_ZOOM_800 = 32879,
    ID_CHART_AUTO_ZOOM = 32863,
    ID_CHART_ENABLE_GRID = 32865,
    ID_CHART_STYLE_DEFAULT = 32906,
    ID_CHART_STYLE_LINE = 32904,
    ID_CHART_STYLE_DOT = 32902,
    ID_CHART_STYLE_CONNECTED_DOT = 32905,
    ID_CHART_SAVE_DATA = 32899,
};

/* What the menu's states are decided from. */
struct ChartMenuFacts {
    int zoomLevel = 1;
    ChartOperation operation = ChartOperation::None;
    bool gridX = false;
    bool gridY = false;
    bool styleOverride = false;
    int chosenStyle = 0;
};

struct ChartMenuItemState {
    bool enabled = true;
    bool checked = false;
    bool checkable = false;
};

/** The state of the item `id` (any id of the menu; others are enabled and unchecked). */
VEXAL_API ChartMenuItemState ChartMenuState(int id, const ChartMenuFacts& facts);

/** Builds menu resource 1 as a menu bar-like root whose first sub-menu is the popup; each item's
 *  data is its command id. */
QMenu* BuildChartMenu(QWidget* parent);

/** Sets the check and enabled state of every item of `menu` and its sub-menus. */
void UpdateChartMenu(QMenu* menu, const ChartMenuFacts& facts);

} // namespace vexal

#endif
