/*
 * Runs a subnet control on made-up interface lists and checks what its combo box and two address
 * fields show. Fixture creates the control in a host widget and finds the children by object name,
 * so a test can act as the user and then read the result through the fields or GetSubnet.
 * Addresses are 32-bit values with the first octet in the highest byte, so 0xC0A80A05 is
 * 192.168.10.5.
 */
#include "Ipv4Edit.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>
#include <vexal/kSubnetCtrl.h>

namespace {

// Only eth0 and wlan0 are expected in the combo. lo differs from them in its first flag, eth1 in
// its second flag and zero address, so both exclusions are covered.
std::vector<vexal::NetInterfaceAddress> twoAdapters()
{
    return {
        { "lo", true, true, 0x7F000001, 0xFF000000 },
        { "eth0", false, true, 0xC0A80A05, 0xFFFFFF00 },
        { "eth1", false, false, 0, 0 },
        { "wlan0", false, true, 0x0A010203, 0xFFFF0000 },
    };
}

std::vector<vexal::NetInterfaceAddress> none()
{
    return {};
}

// host is declared before ctrl, so ctrl is destroyed first, while the parent widget still exists.
struct Fixture {
    QWidget host;
    kSubnetCtrl ctrl;
    QComboBox* combo = nullptr;
    Ipv4Edit* address = nullptr;
    Ipv4Edit* mask = nullptr;

    explicit Fixture(vexal::InterfaceLister lister)
        : ctrl(lister)
    {
        host.resize(400, 120);
        // The result is stored for the tests to assert, since gtest's ASSERT macros cannot be used
        // in a constructor.
        created = ctrl.Create(QRect(10, 10, 300, 90), &host, 1234);
        if (QWidget* w = ctrl.GetWindow()) {
            combo = w->findChild<QComboBox*>(QStringLiteral("1007"));
            address = w->findChild<Ipv4Edit*>(QStringLiteral("1001"));
            mask = w->findChild<Ipv4Edit*>(QStringLiteral("1002"));
        }
    }
    // Dereferences combo, so it needs a successful Create and a child that was found.
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    int created = 0;
};

TEST(SubnetCtrl, ListsAdaptersInOrderThenCustomAndShowsTheFirstReadOnly)
{
    Fixture f(&twoAdapters);
    ASSERT_EQ(f.created, 1);
    ASSERT_TRUE(f.combo && f.address && f.mask);
    EXPECT_EQ(f.ctrl.GetWindow()->geometry(), QRect(10, 10, 300, 90));
    EXPECT_EQ(f.Items(), (QStringList { "eth0", "wlan0", "Custom" }));
    EXPECT_EQ(f.combo->currentIndex(), 0);
    EXPECT_EQ(f.address->text(), QStringLiteral("192.168.10.5"));
    EXPECT_EQ(f.mask->text(), QStringLiteral("255.255.255.0"));
    EXPECT_FALSE(f.address->isEnabled());
    EXPECT_FALSE(f.mask->isEnabled());

    // The fields are read straight after the index changes, with no event loop in between, so the
    // control must update them synchronously.
    f.combo->setCurrentIndex(1);
    EXPECT_EQ(f.address->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(f.mask->text(), QStringLiteral("255.255.0.0"));
    f.combo->setCurrentIndex(2);
    EXPECT_TRUE(f.address->isEnabled());
    EXPECT_EQ(f.address->text(), QStringLiteral("10.1.2.3")) << "Custom keeps the fields' contents";
}

TEST(SubnetCtrl, SetSubnetSelectsCustomAndGetSubnetReturnsTheNetwork)
{
    Fixture f(&twoAdapters);
    ASSERT_EQ(f.created, 1);
    const kNetwork in { { 4, 0xC0A80111 }, 0xFFFFFF00 }; // 192.168.1.17 / 255.255.255.0
    f.ctrl.SetSubnet(&in);
    EXPECT_EQ(f.combo->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(f.address->text(), QStringLiteral("192.168.1.17"));
    EXPECT_TRUE(f.address->isEnabled());
    EXPECT_TRUE(f.mask->isEnabled());

    kNetwork out { { 99, 0 }, 0 };
    f.ctrl.GetSubnet(&out);
    EXPECT_EQ(out.address.address, 0xC0A80100u);
    EXPECT_EQ(out.mask, 0xFFFFFF00u);
    EXPECT_EQ(out.address.version, 99u) << "word 0 is neither read nor written";

    // Typed text: host bits are masked off; blank parts read as 0.
    f.address->setText(QStringLiteral("10.20.30.40"));
    f.mask->setText(QStringLiteral("255.255."));
    f.ctrl.GetSubnet(&out);
    EXPECT_EQ(out.address.address, 0x0A140000u);
    EXPECT_EQ(out.mask, 0xFFFF0000u);
}

TEST(SubnetCtrl, WithoutInterfacesOnlyCustomIsOfferedAndEditable)
{
    Fixture f(&none);
    ASSERT_EQ(f.created, 1);
    EXPECT_EQ(f.Items(), (QStringList { "Custom" }));
    EXPECT_TRUE(f.address->isEnabled());
    EXPECT_TRUE(f.mask->isEnabled());
}

TEST(SubnetCtrl, WideningTheControlKeepsTheComboFivePixelsFromTheEdge)
{
    Fixture f(&twoAdapters);
    ASSERT_EQ(f.created, 1);
    // Qt holds back resize events for a hidden widget, so the layout can follow each resize only
    // once the window is shown.
    f.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
    for (int width : { 350, 500, 260 }) {
        f.ctrl.GetWindow()->resize(width, 90);
        // x plus width is used because QRect::right() is one pixel less. At width 350 the sum must
        // be 345.
        EXPECT_EQ(f.combo->geometry().x() + f.combo->geometry().width(), width - 5) << width;
    }
}

TEST(SubnetCtrl, AddressFieldParsesDottedQuadsOnly)
{
    k32u a = 0;
    EXPECT_TRUE(Ipv4Edit::Parse(QStringLiteral("1.2.3.4"), &a));
    EXPECT_EQ(a, 0x01020304u);
    // a still holds 0x01020304, so the 0 checked next shows that empty text is accepted and
    // written as zero.
    EXPECT_TRUE(Ipv4Edit::Parse(QStringLiteral(""), &a));
    EXPECT_EQ(a, 0u);
    for (const char* bad : { "256.1.1.1", "1.2.3.4.5", "a.b.c.d", "1.-2.3.4" })
        EXPECT_FALSE(Ipv4Edit::Parse(QString::fromLatin1(bad), &a)) << bad;
}

} // namespace
