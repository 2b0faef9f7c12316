// The connect dialogs and the wait dialog, shown for real on the offscreen platform.
#include "CConnectMultiDlg.h"
#include "CConnectSingleDlg.h"
#include "CIoWaitDlg.h"
#include "FrameTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Searches all descendants by object name. A missing child is reported as a failure but null is
// still returned, since ASSERT macros cannot be used in a function that returns a value.
template <class T> T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs `action` inside the next modal loop, unless `dialog` is gone by then.
void OnceShown(QDialog* dialog, std::function<void()> action)
{
    // exec() blocks, so the action has to be queued before it; the zero timer fires once the modal
    // loop turns. Actions may capture a test's locals by reference because exec() returns within
    // the same scope.
    QTimer::singleShot(0, dialog, std::move(action));
}

TEST(ConnectSingleDlg, OkTakesTheTypedAddressAndTheOtherButtonsCancel)
{
    struct Case {
        const char* button;
        int result;
    };
    for (Case c :
        { Case { "1", QDialog::Accepted }, Case { "2", QDialog::Rejected }, Case { "1069", 1069 } }) {
        CConnectSingleDlg dialog;
        dialog.SetAddress("10.0.0.1");
        OnceShown(&dialog, [&] {
            EXPECT_EQ(dialog.AddressEdit()->text(), QStringLiteral("10.0.0.1"));
            dialog.AddressEdit()->setText(QStringLiteral("sensor host"));
            Child<QPushButton>(&dialog, c.button)->click();
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.button;
        EXPECT_EQ(dialog.GetAddress(), c.result == QDialog::Accepted ? "sensor host" : "10.0.0.1")
            << c.button;
    }
}

// The limit holds on both ways in: 300 characters through SetAddress and 400 set on the edit both
// end as 255.
TEST(ConnectSingleDlg, AddressesAreAtMost255Characters)
{
    CConnectSingleDlg dialog;
    dialog.SetAddress(std::string(300, 'a'));
    EXPECT_EQ(dialog.AddressEdit()->text().size(), 255);
    dialog.AddressEdit()->setText(QString(400, QLatin1Char('b')));
    EXPECT_EQ(dialog.AddressEdit()->text().size(), 255);
}

TEST(IoWaitDlg, ClosesWhetherTheJobEndsBeforeOrAfterTheModalLoopStarts)
{
    // Even rounds finish before exec() is called. Odd rounds finish from a thread: rounds 1, 5, 9
    // and so on without a delay, racing the start of the loop, and rounds 3, 7, 11 and so on after
    // 30 ms, when the dialog is normally up.
    for (int round = 0; round < 20; ++round) {
        CIoWaitDlg dialog;
        std::thread job;
        if (round % 2 == 0) {
            dialog.Finish(); // before the dialog has a window
        } else {
            job = std::thread([&dialog, round] {
                std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 == 1 ? 0 : 30));
                dialog.Finish();
            });
        }
        EXPECT_EQ(dialog.exec(), 0) << round;
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.IsFinished());
        // The thread uses the dialog by reference, so it must end before the dialog is destroyed,
        // and destroying a joinable std::thread would terminate the program. Even rounds never
        // started one.
        if (job.joinable())
            job.join();
    }
}

TEST(IoWaitDlg, AFinishThatAnotherLoopTookStillClosesTheShownDialog)
{
    CIoWaitDlg dialog;
    dialog.Finish();
    QApplication::processEvents(); // the posted close runs while the dialog is hidden
    // The close request is already used up by now, so exec() has to notice the finished state by
    // itself or it would block for good.
    EXPECT_EQ(dialog.exec(), 0);
}

TEST(ConnectMultiDlg, AddDeleteAndTheModesOfOk)
{
    ScriptedChooser chooser;
    CConnectMultiDlg dialog(nullptr, &chooser);
    dialog.SetAddresses({ "10.0.0.1" });
    OnceShown(&dialog, [&] {
        auto* edit = Child<QLineEdit>(&dialog, "1000");
        auto* list = Child<QListWidget>(&dialog, "1051");
        auto* add = Child<QPushButton>(&dialog, "1052");
        EXPECT_EQ(list->count(), 1);
        EXPECT_TRUE(list->isVisible());
        // Starting from one address, the first text is added, its repeat and the empty text are
        // not, which leaves two.
        for (const char* text : { "10.0.0.2", "10.0.0.2", "" }) {
            edit->setText(QString::fromUtf8(text));
            add->click();
        }
        EXPECT_EQ(list->count(), 2) << "a duplicate or empty text adds nothing";
        list->setCurrentRow(0);
        Child<QPushButton>(&dialog, "1053")->click();
        // The row is selected again because each delete works on the current selection; two
        // deletes empty the list.
        list->setCurrentRow(0);
        Child<QPushButton>(&dialog, "1053")->click();
        EXPECT_EQ(list->count(), 0);

        Child<QPushButton>(&dialog, "1")->click();
        EXPECT_TRUE(dialog.isVisible()) << "no address: the dialog stays";
        EXPECT_EQ(chooser.messages, (std::vector<QString> { QStringLiteral("No address entered.") }));

        // This mode hides the list and needs no address, so the same OK that was refused above now
        // closes the dialog with mode 1 and an empty list.
        Child<QRadioButton>(&dialog, "1040")->click();
        EXPECT_FALSE(list->isVisible());
        Child<QPushButton>(&dialog, "1")->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetConnectionMode(), 1);
    EXPECT_TRUE(dialog.GetAddresses().empty());

    CConnectMultiDlg basic(nullptr, &chooser);
    // Button "1068" ends the dialog with its own number as the result, neither Accepted nor
    // Rejected.
    OnceShown(&basic, [&] { Child<QPushButton>(&basic, "1068")->click(); });
    EXPECT_EQ(basic.exec(), 1068);
}

} // namespace
