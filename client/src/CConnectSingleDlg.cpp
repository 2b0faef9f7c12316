/*
 * Asks for one server address. SetAddress fills the edit box, and accept alone copies the text
 * back into address_, so "Cancel" and "&Advanced..." leave the address as it was set.
 */
#include "CConnectSingleDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CConnectSingleDlg::CConnectSingleDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("130"));
    setWindowTitle(QStringLiteral("Connect..."));
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Address:"), this);
    label->setObjectName(QStringLiteral("1056"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1054"));
    edit_->setMaxLength(kMaxAddressLength);
    edit_->setMinimumWidth(220);
    label->setBuddy(edit_);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit_, 0, 1, 1, 2);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* advanced = new QPushButton(QStringLiteral("&Advanced..."), this);
    advanced->setObjectName(QStringLiteral("1069"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(advanced);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 1, 0, 1, 3);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Ends the dialog through done, not accept, so the typed text is not taken over.
    connect(advanced, &QPushButton::clicked, this, [this] { done(kAdvancedResult); });
}

void CConnectSingleDlg::SetAddress(const std::string& address)
{
    // Cut to the edit box's own limit, so a long address is not stored in full while the box shows
    // less.
    address_ = address.substr(0, kMaxAddressLength);
    edit_->setText(QString::fromStdString(address_));
}

void CConnectSingleDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With the whole text selected, typing replaces the preset address at once.
    edit_->setFocus();
    edit_->selectAll();
}

void CConnectSingleDlg::accept()
{
    // Stored before the base call ends the dialog, so whoever reacts to its end finds the new
    // address.
    address_ = edit_->text().toStdString();
    QDialog::accept();
}
