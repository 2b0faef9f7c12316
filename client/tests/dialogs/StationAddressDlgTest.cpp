// The station address dialog against a fake station on 127.0.0.1.
#include "CStationAddressDlg.h"
#include "DialogTestSupport.h"
#include "station/FakeStation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace fakestation;

namespace {

// Plays a user at the station address dialog: controls are found by object name, filled and
// clicked while a scripted station on loopback answers. Open points the dialog at the fake's port
// and diverts its messages into a list; Click presses a button and runs the event loop until the
// exchange is over. The tests then compare the control texts, the requests the station received
// and the captured messages. The last test needs neither network nor fixture, as it drives a
// second dialog whose confirmation question is answered by a callback.
constexpr k32u kSerial = 51234;
// A silent station's exchanges are waited out, so they are short; a station that answers ends
// each wait with its reply, so a long time-out costs nothing and a busy machine that is slow to
// run the station never makes the dialog send its request again.
constexpr k64u kSilentTimeout_us = 100'000;
// 20 s is longer than the 10 s Click waits, so a lost reply shows up as a failed wait in Click and
// not as a second request.
constexpr k64u kAnsweredTimeout_us = 20'000'000;

class StationAddressDlgTest : public ::testing::Test {
protected:
    // May be called again within a test: the new dialog replaces the old one, but messages keeps
    // its entries, so later counts include the earlier dialog's messages.
    void Open(FakeStation& fake, k64u timeout_us = kAnsweredTimeout_us)
    {
        dialog = std::make_unique<CStationAddressDlg>();
        station::Options options;
        options.target = "127.0.0.1";
        options.port = fake.Port();
        options.getTimeout_us = timeout_us;
        options.setTimeout_us = timeout_us;
        dialog->SetExchangeOptions(options);
        // Joins caption, text and icon number into one string, so a single comparison covers the
        // three. The icon is 0 for none and 3 for critical.
        dialog->SetMessageSink([this](const QString& caption, const QString& text, QMessageBox::Icon icon) {
            messages.push_back(caption + "|" + text + "|" + QString::number(static_cast<int>(icon)));
        });
        dialog->show();
    }
    // The lookup gives null for an unknown object name and callers use the result directly, so the
    // id must exist in the dialog.
    QLineEdit* Edit(const char* id) { return dialog->findChild<QLineEdit*>(id); }
    QCheckBox* Dhcp() { return dialog->findChild<QCheckBox*>("1088"); }
    void SetSerial(const QString& text) { dialog->findChild<QComboBox*>("1083")->setEditText(text); }
    // A failed ASSERT here leaves Click but not the calling test, whose own expectations still
    // run.
    void Click(const char* id)
    {
        dialog->findChild<QPushButton*>(id)->click();
        ASSERT_TRUE(Until([&] { return !dialog->IsBusy(); }));
    }

    std::unique_ptr<CStationAddressDlg> dialog;
    std::vector<QString> messages;
};

k32u Ip(const char* text)
{
    k32u a, b, c, d;
    std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

} // namespace

TEST_F(StationAddressDlgTest, GetFillsTheControls)
{
    FakeStation fake([](const Bytes& request) {
        // The second argument is the station's result: 1 is taken as success here, while 0 in the
        // failure test gives "Command failed".
        return std::vector<Bytes> { GetReply(kSerial, 1, false, Ip("192.168.10.20"), Ip("255.255.0.0"), 0) };
    });
    Open(fake);
    // Filled beforehand, so that the blank gateway checked below shows the reply cleared the
    // control and not that it was empty from the start.
    Edit("1081")->setText("10.0.0.1");
    SetSerial("51234");
    Click("1087");
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Edit("1079")->text(), "192.168.10.20");
    EXPECT_EQ(Edit("1080")->text(), "255.255.0.0");
    EXPECT_EQ(Edit("1081")->text(), ""); // a gateway of 0 leaves the control blank
    EXPECT_FALSE(Dhcp()->isChecked());
    EXPECT_TRUE(Edit("1079")->isEnabled());
    Screenshot(dialog.get(), "station_dialog");
}

// The addresses of a DHCP reply are still shown, as the gateway check proves, but the IP control
// can't be edited.
TEST_F(StationAddressDlgTest, GetWithDhcpDisablesTheAddresses)
{
    FakeStation fake([](const Bytes&) {
        return std::vector<Bytes> { GetReply(
            kSerial, 1, true, Ip("10.1.2.3"), Ip("255.0.0.0"), Ip("10.0.0.1")) };
    });
    Open(fake);
    SetSerial("51234");
    Click("1087");
    EXPECT_TRUE(Dhcp()->isChecked());
    EXPECT_EQ(Edit("1081")->text(), "10.0.0.1");
    EXPECT_FALSE(Edit("1079")->isEnabled());
}

TEST_F(StationAddressDlgTest, SetSendsWhatTheControlsHold)
{
    FakeStation fake([](const Bytes& request) { return std::vector<Bytes> { SetReply(kSerial, 1) }; });
    Open(fake);
    SetSerial("51234");
    struct Case {
        bool dhcp;
        const char *ip, *mask, *gateway;
        station::Settings sent;
    } cases[] = {
        { true, "1.2.3.4", "255.0.0.0", "1.0.0.1", { true, 0, 0, 0 } },
        { false, "", "255.255.255.0", "", { false, 0, 0, 0 } }, // a blank IP sends both as 0
        { false, "192.168.1.7", "", "192.168.1.1", { false, 0, 0, Ip("192.168.1.1") } },
        { false, "192.168.1.7", "255.255.255.0", "", { false, Ip("192.168.1.7"), Ip("255.255.255.0"), 0 } },
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        Dhcp()->setChecked(c.dhcp);
        Edit("1079")->setText(c.ip);
        Edit("1080")->setText(c.mask);
        Edit("1081")->setText(c.gateway);
        messages.clear();
        Click("1084");
        // One fake serves the whole loop, so its request count grows by exactly one per click.
        // This also catches a repeated request, and it guards the back() below.
        ASSERT_EQ(fake.Requests().size(), ++sent);
        // The expected bytes come from the encoder itself, so this checks the serial and the
        // chosen settings, not the byte layout.
        const auto expected = station::EncodeSetRequest(kSerial, c.sent);
        EXPECT_EQ(fake.Requests().back(), Bytes(expected.begin(), expected.end())) << c.ip << " " << c.mask;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Success|Address set successfully. Station is rebooting.|0");
    }
}

TEST_F(StationAddressDlgTest, BadSerialSendsNothing)
{
    FakeStation fake([](const Bytes&) { return std::vector<Bytes> {}; });
    Open(fake, kSilentTimeout_us);
    // Covers a stray letter, zero, blank text and the largest 32-bit value. OnGet and OnSet are
    // called directly and refuse before returning, hence two messages per text without running the
    // event loop.
    for (const char* text : { "12a4", "0", "", "4294967295" }) {
        SetSerial(text);
        messages.clear();
        dialog->OnGet();
        dialog->OnSet();
        EXPECT_FALSE(dialog->IsBusy()) << text;
        EXPECT_EQ(messages.size(), 2u) << text;
    }
    // A request sent by mistake would need a moment to reach the station; without the pause the
    // check could pass before it arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(StationAddressDlgTest, FailuresShowTheirReasonAsPlainText)
{
    FakeStation refusing(
        [](const Bytes&) { return std::vector<Bytes> { GetReply(kSerial, 0, false, 0, 0, 0) }; });
    Open(refusing);
    SetSerial("51234");
    Click("1087");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error|Could not get station info. Reason: Command failed|3");
    // A refusal is an answer, so the dialog doesn't try again.
    EXPECT_EQ(refusing.Requests().size(), 1u);

    FakeStation silent([](const Bytes&) { return std::vector<Bytes> {}; });
    Open(silent, kSilentTimeout_us);
    SetSerial("51234");
    Click("1084");
    // The first dialog's error is still in the list, so this one is the second entry.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error|Could not set station info. Reason: No response detected|3");
    // Without a reply the request goes out three times before the dialog gives up.
    EXPECT_EQ(silent.Requests().size(), 3u);
}

TEST_F(StationAddressDlgTest, ClosingDuringAnExchangeClosesWhenItEnds)
{
    FakeStation silent([](const Bytes&) { return std::vector<Bytes> {}; });
    Open(silent, kSilentTimeout_us);
    SetSerial("51234");
    // Clicked directly and not through Click, which would wait until the exchange was over and
    // miss the busy state.
    dialog->findChild<QPushButton*>("1087")->click();
    ASSERT_TRUE(dialog->IsBusy());
    EXPECT_FALSE(Edit("1079")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("1087")->isEnabled());
    // Closing while busy is put off: the dialog stays visible until the running attempt times out,
    // then hides without reporting an error.
    dialog->findChild<QPushButton*>("2")->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(Until([&] { return !dialog->isVisible(); }));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(silent.Requests().size(), 1u); // no further attempt once close was asked
}

TEST(SetIpDlg, ConfirmsBeforeTakingTheAddresses)
{
    CSetIpDlg dialog;
    dialog.SetIpAddress(0xC0A80102);
    dialog.SetGatewayEditable(false);
    std::vector<QString> asked;
    // The callback reads this by reference, so the first click on OK is declined and, once it is
    // true, the second is accepted.
    bool answer = false;
    dialog.confirm = [&](const QString& text) {
        asked.push_back(text);
        return answer;
    };
    dialog.show();
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1050")->text(), "192.168.1.2");
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("1044")->isEnabled());
    dialog.findChild<QLineEdit*>("1051")->setText("255.255.255.0");
    QPushButton* ok = nullptr;
    for (auto* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr);
    ok->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
        "Are you sure you want to set the IP address to 192.168.1.2, subnet 255.255.255.0\r\n\r\nThe server "
        "will "
        "reboot after disconnection");
    EXPECT_TRUE(dialog.isVisible());
    answer = true;
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    k32u ip, mask, gateway;
    dialog.GetAddresses(&ip, &mask, &gateway);
    EXPECT_EQ(ip, 0xC0A80102u);
    EXPECT_EQ(mask, 0xFFFFFF00u);
    // The gateway control was disabled and never filled, and a blank one is returned as 0.
    EXPECT_EQ(gateway, 0u);
}
