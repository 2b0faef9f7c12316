// A chooser whose answers the test scripts: files from a queue, modal dialogs through a
// handler (the dialog's own modal loop when unset), message boxes recorded.
#ifndef TAVIN_TESTS_FRAMETESTSUPPORT_H
#define TAVIN_TESTS_FRAMETESTSUPPORT_H

#include "CConnectSingleDlg.h"
#include "DialogChooser.h"

#include <QDialog>
#include <QLineEdit>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedChooser : public CDialogChooser {
public:
    QString ChooseFile(QWidget*, const FileRequest& request) override
    {
        requests.push_back(request);
        if (files.empty())
            return QString();
        QString file = files.front();
        files.pop_front();
        return file;
    }
    int Exec(QDialog* dialog) override
    {
        if (auto* connect = qobject_cast<CConnectSingleDlg*>(dialog)) {
            if (!connectAnswer)
                return QDialog::Rejected;
            return connectAnswer(connect);
        }
        if (execAnswer)
            return execAnswer(dialog);
        return dialog->exec();
    }
    void Message(QWidget*, const QString& text, const QString&) override { messages.push_back(text); }

    std::deque<QString> files;
    std::vector<FileRequest> requests;
    std::vector<QString> messages;
    // Answers the connect dialog; unset: Cancel.
    std::function<int(CConnectSingleDlg*)> connectAnswer;
    // Answers every other modal dialog; unset: the dialog's own modal loop.
    std::function<int(QDialog*)> execAnswer;
};

// Types `address` into the connect dialog and presses OK.
inline std::function<int(CConnectSingleDlg*)> TypeAddress(const std::string& address)
{
    return [address](CConnectSingleDlg* dialog) {
        dialog->AddressEdit()->setText(QString::fromStdString(address));
        dialog->accept();
        return int(QDialog::Accepted);
    };
}

#endif
