#include "DialogChooser.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QString CDialogChooser::ChooseFile(QWidget* parent, const FileRequest& request)
{
    QFileDialog::Options options;
    if (request.save && !request.confirmOverwrite)
        options |= QFileDialog::DontConfirmOverwrite;
    QString path = request.save
        ? QFileDialog::getSaveFileName(parent, QString(), QString(), request.filter, nullptr, options)
        : QFileDialog::getOpenFileName(parent, QString(), QString(), request.filter, nullptr, options);
    if (!path.isEmpty() && request.save && QFileInfo(path).suffix().isEmpty()
        && !request.defaultSuffix.isEmpty())
        path += request.defaultSuffix;
    return path;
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
