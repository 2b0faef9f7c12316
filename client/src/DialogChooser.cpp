#include "DialogChooser.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

QString CDialogChooser::ChooseFile(QWidget* parent, const FileRequest& request)
{
    QFileDialog dialog(parent, QString(), QString(), request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, request.save && !request.confirmOverwrite);
    // The dialog adds the suffix itself, before it checks whether the file exists: "v1" typed
    // over an existing "v1.kdat" is asked about like "v1.kdat" typed.
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (Exec(&dialog) != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

int CDialogChooser::Exec(QDialog* dialog)
{
    return dialog->exec();
}

void CDialogChooser::Message(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
