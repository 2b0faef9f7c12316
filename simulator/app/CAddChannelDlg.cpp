/*
 * Asks for a data file and a channel number, with all controls laid out in dialog units. Browsing
 * only fills in the path, which can also be typed. Confirming goes through the overridden
 * accept(), which stores both choices and closes the dialog only if the file exists.
 */
#include "CAddChannelDlg.h"

#include "DialogUnits.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <corra/io.h>

CAddChannelDlg::CAddChannelDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("addChannelDialog"));
    setWindowTitle(QStringLiteral("About Morlet"));
    const DialogUnits units(this);
    setFixedSize(units.Size(223, 70));

    auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    units.Place(ok, 109, 49, 50, 14);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    units.Place(cancel, 166, 49, 50, 14);

    auto* channelLabel = new QLabel(QStringLiteral("Channel:"), this);
    units.Place(channelLabel, 13, 8, 30, 8);
    auto* fileLabel = new QLabel(QStringLiteral("&Data File:"), this);
    units.Place(fileLabel, 13, 27, 32, 8);

    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("dataFileEdit"));
    units.Place(fileEdit_, 49, 25, 119, 14);
    fileLabel->setBuddy(fileEdit_);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QStringLiteral("browseButton"));
    // Keeps this button from becoming the default when it has the focus, so Enter still means OK.
    browse->setAutoDefault(false);
    units.Place(browse, 173, 24, 43, 14);

    channelList_ = new QComboBox(this);
    channelList_->setObjectName(QStringLiteral("channelList"));
    units.Place(channelList_, 49, 7, 72, 12);
    channelList_->addItem(QStringLiteral("Default (0)"));
    // The entries run from 0 to 63 without gaps, so an entry's index is its channel number.
    // accept() relies on this, and so inserting or sorting entries would change the channels.
    for (unsigned channel = 1; channel < 64; ++channel)
        channelList_->addItem(QString::number(channel));
    channelList_->setCurrentIndex(0);
    channelLabel->setBuddy(channelList_);

    // OK and Cancel were created first, so without this the Tab key would reach them before the
    // fields.
    setTabOrder(channelList_, fileEdit_);
    setTabOrder(fileEdit_, browse);
    setTabOrder(browse, ok);
    setTabOrder(ok, cancel);

    connect(ok, &QPushButton::clicked, this, &CAddChannelDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CAddChannelDlg::reject);
    connect(browse, &QPushButton::clicked, this, &CAddChannelDlg::OnBrowse);
}

void CAddChannelDlg::OnBrowse()
{
    // The file dialog may change the current folder; the program's relative paths rely on it.
    const QString current = QDir::currentPath();
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("Sorvane Data Files (*.kdat);;All Files (*)"));
    // A cancelled file dialog returns an empty string, and the path already entered is then kept.
    if (!chosen.isEmpty())
        fileEdit_->setText(QDir::toNativeSeparators(chosen));
    QDir::setCurrent(current);
}

void CAddChannelDlg::accept()
{
    // Stored before the check, so after a refusal path_ holds the refused text while channel_ is
    // unchanged.
    path_ = fileEdit_->text();
    // Kept in a variable so that the bytes stay valid while the file check uses the pointer.
    const QByteArray path = path_.toLocal8Bit();
    if (kFile_Exists(path.constData())) {
        channel_ = channelList_->currentIndex();
        QDialog::accept();
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
        QStringLiteral("Cannot find the file %1").arg(path_), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("addChannelError"));
    // QDialog::accept() is not called on this path, so the dialog stays open for another try.
    box.exec();
}
