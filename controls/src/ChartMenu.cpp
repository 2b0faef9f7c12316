/*
 * Builds the chart's popup menu and refreshes its items from a snapshot of the chart's state. Each
 * item carries its command id as action data; UpdateChartMenu() walks the tree, passes each id to
 * ChartMenuState() and applies the answer. The rules themselves touch no widget, so they can be
 * evaluated without a menu.
 */
#include "ChartMenu.h"

#include <QMenu>

namespace vexal {

ChartMenuItemState ChartMenuState(int id, const ChartMenuFacts& f)
{
    ChartMenuItemState s;
    switch (id) {
    case ID_CHART_BEGIN_ZOOM:
        // Only the running operation is disabled, so the user can go from Zoom straight to Pan
        // without stopping first.
        s.enabled = f.operation != ChartOperation::Zoom;
        break;
    case ID_CHART_BEGIN_PAN:
        s.enabled = f.operation != ChartOperation::Pan;
        break;
    case ID_CHART_CURSOR:
        s.enabled = f.operation != ChartOperation::Cursor;
        break;
    case ID_CHART_STOP_OPERATION:
        s.enabled = f.operation != ChartOperation::None;
        break;
    case ID_CHART_ZOOM_50:
    case ID_CHART_ZOOM_100:
    case ID_CHART_ZOOM_200:
    case ID_CHART_ZOOM_400:
    case ID_CHART_ZOOM_800:
        s.checkable = true;
        // The five ids are consecutive, so the offset is the zoom level: 200% is 32877 - 32875 =
        // 2. Renumbering them would break this; level 5 belongs to Auto Zoom.
        s.checked = f.zoomLevel == id - ID_CHART_ZOOM_50;
        break;
    case ID_CHART_AUTO_ZOOM:
        s.checkable = true;
        s.checked = f.zoomLevel == 5;
        break;
    case ID_CHART_ENABLE_GRID:
        s.checkable = true;
        // A grid on one axis alone shows as unchecked.
        s.checked = f.gridX && f.gridY;
        break;
    case ID_CHART_STYLE_DEFAULT:
        s.checkable = true;
        s.checked = !f.styleOverride;
        break;
    case ID_CHART_STYLE_LINE:
    case ID_CHART_STYLE_DOT:
    case ID_CHART_STYLE_CONNECTED_DOT: {
        // The style ids are not in the order of the style numbers, so they are mapped one by one
        // instead of by an offset.
        const int style = id == ID_CHART_STYLE_LINE ? 0 : id == ID_CHART_STYLE_DOT ? 1 : 2;
        s.checkable = true;
        s.checked = f.styleOverride && f.chosenStyle == style;
        break;
    }
    default:
        break;
    }
    return s;
}

namespace {

void addItem(QMenu* menu, int id, const char* text)
{
    QAction* action = menu->addAction(QString::fromLatin1(text));
    // UpdateChartMenu() reads the id back from here; an item without it would be treated as id 0.
    action->setData(id);
    action->setObjectName(QString::number(id));
}

} // namespace

QMenu* BuildChartMenu(QWidget* parent)
{
    // The sub-menus and items belong to the root, so deleting it frees the whole tree.
    auto* root = new QMenu(QStringLiteral("Popup Main"), parent);
    QMenu* popup = root->addMenu(QStringLiteral("Popup Main"));
    addItem(popup, ID_CHART_BEGIN_ZOOM, "&Begin Zoom");
    addItem(popup, ID_CHART_BEGIN_PAN, "Begin &Pan");
    addItem(popup, ID_CHART_CURSOR, "&Cursor");
    addItem(popup, ID_CHART_STOP_OPERATION, "&Stop Operation");
    popup->addSeparator();
    QMenu* zoom = popup->addMenu(QStringLiteral("&Zoom"));
    addItem(zoom, ID_CHART_ZOOM_50, "50%");
    addItem(zoom, ID_CHART_ZOOM_100, "100%");
    addItem(zoom, ID_CHART_ZOOM_200, "200%");
    addItem(zoom, ID_CHART_ZOOM_400, "400%");
    addItem(zoom, ID_CHART_ZOOM_800, "800%");
    addItem(popup, ID_CHART_AUTO_ZOOM, "&Auto Zoom");
    popup->addSeparator();
    QMenu* setup = popup->addMenu(QStringLiteral("Setup"));
    addItem(setup, ID_CHART_ENABLE_GRID, "Enable &Grid");
    QMenu* style = popup->addMenu(QStringLiteral("&Style"));
    addItem(style, ID_CHART_STYLE_DEFAULT, "&Use Default");
    addItem(style, ID_CHART_STYLE_LINE, "&Line");
    addItem(style, ID_CHART_STYLE_DOT, "&Dot");
    addItem(style, ID_CHART_STYLE_CONNECTED_DOT, "&Connected Dot");
    popup->addSeparator();
    addItem(popup, ID_CHART_SAVE_DATA, "Sa&ve Data...");
    return root;
}

void UpdateChartMenu(QMenu* menu, const ChartMenuFacts& facts)
{
    for (QAction* action : menu->actions()) {
        // An entry that opens a sub-menu has no command id of its own; its items are updated
        // instead.
        if (QMenu* sub = action->menu()) {
            UpdateChartMenu(sub, facts);
            continue;
        }
        if (action->isSeparator())
            continue;
        const ChartMenuItemState s = ChartMenuState(action->data().toInt(), facts);
        // An action can show a check mark only while it is checkable, so this is set first.
        action->setCheckable(s.checkable);
        action->setChecked(s.checked);
        action->setEnabled(s.enabled);
    }
}

} // namespace vexal
