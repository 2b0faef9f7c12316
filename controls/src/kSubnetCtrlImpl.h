/* The window behind kSubnetCtrl: interface list, "Custom", and the two address fields. */
#ifndef VEXAL_KSUBNETCTRLIMPL_H
#define VEXAL_KSUBNETCTRLIMPL_H

#include <QWidget>
#include <vexal/NetInterfaces.h>

class QComboBox;
class QLabel;
class Ipv4Edit;

class VEXAL_API kSubnetCtrlImpl : public QWidget {
    Q_OBJECT
public:
    explicit kSubnetCtrlImpl(vexal::InterfaceLister lister);

    /** Builds the controls and lists the interfaces (once per window). */
    void OnInitDialog();
    /** Shows the selected interface's address and mask read-only, or enables both for "Custom". */
    void OnSelectionChanged();

    const std::vector<vexal::InterfaceEntry>& Entries() const { return entries_; }
    QComboBox* Combo() const { return combo_; }
    Ipv4Edit* AddressField() const { return address_; }
    Ipv4Edit* MaskField() const { return mask_; }
    bool Initialised() const { return initialised_; }

    /* Size of the control's template in dialog units. */
    static constexpr int TEMPLATE_WIDTH_DLU = 168;
    static constexpr int TEMPLATE_HEIGHT_DLU = 50;
    /** Pixels of `dlu` horizontal or vertical dialog units in this control's font. */
    QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    vexal::InterfaceLister lister_;
    std::vector<vexal::InterfaceEntry> entries_;
    QComboBox* combo_ = nullptr;
    Ipv4Edit* address_ = nullptr;
    Ipv4Edit* mask_ = nullptr;
    bool initialised_ = false;
};

#endif
