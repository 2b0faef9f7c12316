/*
 * Collects either a list of addresses or a subnet, through two groups of widgets that take turns
 * in the same area. The setters only fill fields; the first showEvent runs OnInitDialog, which
 * makes the subnet selector and copies the fields into the widgets. accept copies the widgets
 * back, so after "Cancel" or "&Basic" the getters still return what was set. ShowGroup works on
 * groups_, which is empty until that first show, and does nothing before it.
 */
#include "CConnectMultiDlg.h"

#include "DialogChooser.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <vexal/kSubnetCtrl.h>

CConnectMultiDlg::CConnectMultiDlg(QWidget* parent, CDialogChooser* chooser)
    : QDialog(parent)
    , chooser_(chooser)
    , subnetCtrl_(std::make_unique<kSubnetCtrl>())
{
    setObjectName(QStringLiteral("551"));
    setWindowTitle(QStringLiteral("Connect..."));
    setFixedSize(330, 230);

    multiple_ = new QRadioButton(QStringLiteral("Multiple Addresses"), this);
    multiple_->setObjectName(QStringLiteral("1039"));
    multiple_->setGeometry(10, 8, 150, 20);
    autoDetect_ = new QRadioButton(QStringLiteral("Auto Detect"), this);
    autoDetect_->setObjectName(QStringLiteral("1040"));
    autoDetect_->setGeometry(170, 8, 150, 20);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("1051"));
    list_->setGeometry(10, 36, 200, 110);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1000"));
    edit_->setGeometry(10, 152, 200, 24);
    edit_->setMaxLength(255);
    add_ = new QPushButton(QStringLiteral("&Add"), this);
    add_->setObjectName(QStringLiteral("1052"));
    add_->setGeometry(220, 152, 100, 24);
    delete_ = new QPushButton(QStringLiteral("&Delete"), this);
    delete_->setObjectName(QStringLiteral("1053"));
    delete_->setGeometry(220, 36, 100, 24);
    placeholder_ = new QLabel(QStringLiteral("Static"), this);
    placeholder_->setObjectName(QStringLiteral("1044"));
    placeholder_->setGeometry(10, 36, 310, 110);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(110, 196, 66, 24);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(182, 196, 66, 24);
    auto* basic = new QPushButton(QStringLiteral("&Basic"), this);
    basic->setObjectName(QStringLiteral("1068"));
    basic->setGeometry(254, 196, 66, 24);

    connect(multiple_, &QRadioButton::clicked, this, [this] { ShowGroup(0); });
    connect(autoDetect_, &QRadioButton::clicked, this, [this] { ShowGroup(1); });
    connect(add_, &QPushButton::clicked, this, &CConnectMultiDlg::OnAdd);
    connect(delete_, &QPushButton::clicked, this, &CConnectMultiDlg::OnDelete);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(basic, &QPushButton::clicked, this, [this] { done(kBasicResult); });
}

CConnectMultiDlg::~CConnectMultiDlg() = default;

void CConnectMultiDlg::showEvent(QShowEvent* event)
{
    // Only the first show copies the fields in. Later shows keep the widgets as they were left, so
    // a setter called in between does not reach them.
    if (!initialized_)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CConnectMultiDlg::OnInitDialog()
{
    initialized_ = true;
    // The subnet selector takes the placeholder's place and id.
    const QRect place = placeholder_->geometry();
    delete placeholder_;
    placeholder_ = nullptr;
    subnetCtrl_->Create(place, this, 1044);
    QWidget* selector = subnetCtrl_->GetWindow();
    if (selector)
        selector->setObjectName(QStringLiteral("1044"));

    groups_ = { { list_, edit_, add_, delete_ }, {} };
    // Without a selector, group 1 stays empty and choosing it just hides the address widgets.
    if (selector)
        groups_[1].push_back(selector);
    if (mode_ == 0) {
        // setChecked does not emit clicked, so the group has to be shown explicitly.
        multiple_->setChecked(true);
        ShowGroup(0);
    } else if (mode_ == 1) {
        autoDetect_->setChecked(true);
        ShowGroup(1);
    }
    list_->clear();
    for (const std::string& address : addresses_)
        list_->addItem(QString::fromStdString(address));
    subnetCtrl_->SetSubnet(&subnet_);
}

void CConnectMultiDlg::ShowGroup(size_t index)
{
    if (index >= groups_.size())
        return;
    for (size_t g = 0; g < groups_.size(); ++g) {
        for (QWidget* window : groups_[g]) {
            // A window that belongs to both groups must not be hidden by the pass over the other
            // one.
            if (g == index)
                window->show();
            else if (std::find(groups_[index].begin(), groups_[index].end(), window) == groups_[index].end())
                window->hide();
        }
    }
}

void CConnectMultiDlg::OnAdd()
{
    const QString text = edit_->text();
    // Compared as exact text, so one address spelled in two ways gives two entries. A duplicate
    // stays in the edit box, since only an added text is cleared.
    if (text.isEmpty() || !list_->findItems(text, Qt::MatchExactly).isEmpty())
        return;
    list_->addItem(text);
    edit_->clear();
}

void CConnectMultiDlg::OnDelete()
{
    // Deleting an item also takes it out of its list; with no current item nothing happens.
    if (QListWidgetItem* item = list_->currentItem())
        delete item;
}

void CConnectMultiDlg::accept()
{
    // Only the address mode needs an entry. Returning without the base call keeps the dialog open
    // and the stored values unchanged.
    if (multiple_->isChecked() && list_->count() == 0) {
        if (chooser_)
            chooser_->Message(this, QStringLiteral("No address entered."), QString());
        else
            CDialogChooser().Message(this, QStringLiteral("No address entered."), QString());
        return;
    }
    if (multiple_->isChecked())
        mode_ = 0;
    else if (autoDetect_->isChecked())
        mode_ = 1;
    subnetCtrl_->GetSubnet(&subnet_);
    // The list is stored in both modes, so the addresses survive a choice of "Auto Detect". Text
    // typed but not added is not part of it.
    addresses_.clear();
    for (int i = 0; i < list_->count(); ++i)
        addresses_.push_back(list_->item(i)->text().toStdString());
    QDialog::accept();
}
