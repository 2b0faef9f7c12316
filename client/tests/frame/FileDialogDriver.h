// Drives the real file dialog that CDialogChooser::ChooseFile builds: types a name into it
// in a given folder, accepts it, and answers the dialog's question about replacing a file.
// Other modal dialogs run their own loop. A watchdog rejects a modal dialog left open, so
// a dialog that never reaches Exec fails the test instead of hanging it.
#ifndef TAVIN_TESTS_FILEDIALOGDRIVER_H
#define TAVIN_TESTS_FILEDIALOGDRIVER_H

#include "DialogChooser.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <vector>

class FileDialogDriver : public CDialogChooser {
public:
    FileDialogDriver(QString folder, QString typed, bool replace)
        : folder_(std::move(folder))
        , typed_(std::move(typed))
        , replace_(replace)
    {
        // Rejects a modal dialog that has stayed up for kStuck_ms. A dialog being driven goes
        // within a few event-loop turns, so the bound only has to be far beyond what a slow,
        // busy machine takes for them; it never decides a passing run.
        watchdog_ = std::make_unique<QTimer>();
        QObject::connect(watchdog_.get(), &QTimer::timeout, watchdog_.get(), [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog != watched_) {
                watched_ = dialog;
                watchedTicks_ = 0;
                return;
            }
            if (dialog && ++watchedTicks_ * kTick_ms >= kStuck_ms) {
                ++abandoned;
                dialog->reject();
            }
        });
        watchdog_->start(kTick_ms);
    }

    int Exec(QDialog* dialog) override
    {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (!files)
            return CDialogChooser::Exec(dialog);
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->setDirectory(folder_);
        defaultSuffix = files->defaultSuffix();
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposedName = name->text();
        QPointer<QFileDialog> guarded(files);
        QTimer::singleShot(0, files, [this, guarded] {
            if (auto* name = guarded->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(typed_);
            // A question comes as a modal box inside accept(); it is answered from the loop.
            QTimer::singleShot(0, guarded.data(), [this] { AnswerQuestion(); });
            static_cast<QDialog*>(guarded.data())->accept(); // the file dialog's own accept
            if (guarded && guarded->isVisible())
                guarded->reject();
        });
        return files->exec();
    }

    // What the dialog asked, the suffix it had and the name it started with.
    std::vector<QString> questions;
    QString defaultSuffix;
    QString proposedName;
    int abandoned = 0;

private:
    void AnswerQuestion()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        questions.push_back(box->text());
        if (QAbstractButton* button = box->button(replace_ ? QMessageBox::Yes : QMessageBox::No))
            button->click();
        else
            box->reject();
    }

    static constexpr int kTick_ms = 250;
    static constexpr int kStuck_ms = 30000;

    QString folder_;
    QString typed_;
    bool replace_;
    std::unique_ptr<QTimer> watchdog_;
    QPointer<QDialog> watched_;
    int watchedTicks_ = 0;
};

#endif
