/*
 * Public face of the subnet control, forwarding to a window that it creates at construction but
 * fills with controls only in Create. Until Create has run, GetWindow gives null, and SetSubnet
 * and GetSubnet do nothing.
 */
#include "Ipv4Edit.h"
#include "kSubnetCtrlImpl.h"

#include <QComboBox>
#include <vexal/kSubnetCtrl.h>

kSubnetCtrl::kSubnetCtrl()
    : kSubnetCtrl(nullptr)
{
}

kSubnetCtrl::kSubnetCtrl(vexal::InterfaceLister lister)
    : impl_(new kSubnetCtrlImpl(lister))
{
}

kSubnetCtrl::~kSubnetCtrl()
{
    delete impl_.data();
}

int kSubnetCtrl::Create(const QRect& rect, QWidget* parent, unsigned id)
{
    // A second call returns 0 and changes nothing.
    if (!impl_ || impl_->Initialised())
        return 0;
    impl_->setParent(parent);
    impl_->OnInitDialog();
    // The rectangle is set after OnInitDialog, which resizes the window to its template size.
    impl_->setGeometry(rect);
    impl_->setProperty("controlId", id);
    impl_->show();
    return 1;
}

QWidget* kSubnetCtrl::GetWindow()
{
    return impl_ && impl_->Initialised() ? impl_.data() : nullptr;
}

void kSubnetCtrl::SetSubnet(const kNetwork* subnet)
{
    if (!impl_ || !impl_->Initialised() || !subnet)
        return;
    QComboBox* combo = impl_->Combo();
    {
        // The selection handler runs once, below, as for any selection.
        const QSignalBlocker block(combo);
        // "Custom" is the last entry; choosing it lets OnSelectionChanged enable the fields
        // without overwriting the addresses.
        combo->setCurrentIndex(combo->count() - 1);
    }
    impl_->AddressField()->SetAddress(subnet->address.address);
    impl_->MaskField()->SetAddress(subnet->mask);
    impl_->OnSelectionChanged();
}

void kSubnetCtrl::GetSubnet(kNetwork* subnet)
{
    if (!impl_ || !impl_->Initialised() || !subnet)
        return;
    vexal::SubnetFromFields(impl_->AddressField()->Address(), impl_->MaskField()->Address(), subnet);
}
