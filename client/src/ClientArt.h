// The client's pictures, drawn in code: the toolbar's buttons and the tree's images.
#ifndef TAVIN_CLIENT_CLIENTART_H
#define TAVIN_CLIENT_CLIENTART_H

#include <QIcon>

enum class ToolbarImage { Connect, Disconnect, Record, Start, Standby, Stop, Events };
enum class TreeImage { System, Group, Sensor, Station };

// 16 x 15 toolbar images.
QIcon ClientToolbarIcon(ToolbarImage image);
// 16 x 16 tree images.
QIcon ClientTreeIcon(TreeImage image);

#endif
