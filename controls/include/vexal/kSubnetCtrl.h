/*
 * A child control that picks the IPv4 subnet to work on: a drop-down list of the computer's
 * network interfaces with a last entry "Custom", and two address fields "IP Address:" and
 * "IP Mask:". An interface shows its address and mask read-only; "Custom" lets the user type.
 */
#ifndef VEXAL_KSUBNETCTRL_H
#define VEXAL_KSUBNETCTRL_H

#include <QPointer>
#include <vexal/NetInterfaces.h>

class QRect;
class QWidget;
class kSubnetCtrlImpl;

class VEXAL_API kSubnetCtrl {
public:
    /** Lists the system's interfaces when the window is created. */
    kSubnetCtrl();
    /** Lists the interfaces that `lister` gives (tests feed fixed lists). */
    explicit kSubnetCtrl(vexal::InterfaceLister lister);
    ~kSubnetCtrl();
    kSubnetCtrl(const kSubnetCtrl&) = delete;
    kSubnetCtrl& operator=(const kSubnetCtrl&) = delete;

    /** Makes the control as a child of `parent` at `rect`; TRUE on success. */
    int Create(const QRect& rect, QWidget* parent, unsigned id);
    /** The control's window (null before Create). */
    QWidget* GetWindow();
    /** Selects "Custom" and shows the network's address (word 1) and mask (word 2). */
    void SetSubnet(const kNetwork* subnet);
    /** Reads the mask into word 2 and the address AND the mask into word 1; word 0 stays. */
    void GetSubnet(kNetwork* subnet);

private:
    // The window may also die with its parent; the pointer then clears itself.
    QPointer<kSubnetCtrlImpl> impl_;
};

#endif
