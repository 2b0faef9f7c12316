/*
 * Lets the user read and change a station's network settings from a dialog, and holds a second,
 * smaller dialog for entering addresses. OnGet and OnSet each build an Exchange record, mark the
 * dialog busy and hand the record to a worker. When the worker has finished, it posts a call back
 * to the dialog, where TakeBack recovers the record and clears the busy state before the result is
 * shown. A request to close during an exchange only sets closeRequested_, and the dialog ends once
 * the record has come back. Both dialogs share the helpers that check and convert IPv4 text.
 */
#include "CStationAddressDlg.h"

#include "DebugLog.h"
#include "QueuedCall.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <arpa/inet.h>

// The parent owns the edit and the edit owns its validator, so the caller frees neither.
QLineEdit* MakeAddressEdit(QWidget* parent, const char* objectName)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    // Each part must lie in 0 to 255 without leading zeros, so a 6 typed after "25" is refused. Up
    // to four parts match, which means that "10.0" passes here as well; whether an address is
    // whole is decided later by ReadAddress.
    static const QRegularExpression octets(
        QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(?!$)|$)){0,4}$"));
    edit->setValidator(new QRegularExpressionValidator(octets, edit));
    edit->setPlaceholderText(QStringLiteral("0.0.0.0"));
    return edit;
}

bool ReadAddress(const QLineEdit* edit, k32u* address)
{
    in_addr parsed {};
    const QByteArray text = edit->text().trimmed().toLatin1();
    if (text.isEmpty() || ::inet_pton(AF_INET, text.constData(), &parsed) != 1)
        return false;
    *address = ntohl(parsed.s_addr);
    return true;
}

QString AddressText(k32u address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// ---- CStationAddressDlg -----------------------------------------------------------------------

CStationAddressDlg::CStationAddressDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("151"));
    setWindowTitle(QStringLiteral("IP Address Settings"));

    serial_ = new QComboBox(this);
    serial_->setObjectName(QStringLiteral("1083"));
    serial_->setEditable(true);
    // A serial number typed by hand is used as it stands and is not added to the list when Enter
    // is pressed.
    serial_->setInsertPolicy(QComboBox::NoInsert);
    get_ = new QPushButton(QStringLiteral("&Get"), this);
    get_->setObjectName(QStringLiteral("1087"));
    set_ = new QPushButton(QStringLiteral("&Set"), this);
    set_->setObjectName(QStringLiteral("1084"));
    dhcp_ = new QCheckBox(QStringLiteral("&Use DHCP"), this);
    dhcp_->setObjectName(QStringLiteral("1088"));
    close_ = new QPushButton(QStringLiteral("&Close"), this);
    close_->setObjectName(QStringLiteral("2"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
    // then click one of them and could start an exchange.
    for (QPushButton* button : { get_, set_, close_ })
        button->setAutoDefault(false);

    auto* group = new QGroupBox(QStringLiteral("Public Interface"), this);
    ip_ = MakeAddressEdit(group, "1079");
    mask_ = MakeAddressEdit(group, "1080");
    gateway_ = MakeAddressEdit(group, "1081");
    auto* addresses = new QGridLayout(group);
    addresses->addWidget(dhcp_, 0, 0, 1, 2);
    addresses->addWidget(new QLabel(QStringLiteral("IP:"), group), 1, 0);
    addresses->addWidget(ip_, 1, 1);
    addresses->addWidget(new QLabel(QStringLiteral("Subnet Mask:"), group), 2, 0);
    addresses->addWidget(mask_, 2, 1);
    addresses->addWidget(new QLabel(QStringLiteral("Gateway:"), group), 3, 0);
    addresses->addWidget(gateway_, 3, 1);

    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(new QLabel(QStringLiteral("Serial Number:"), this));
    serialRow->addWidget(serial_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(get_);
    buttons->addWidget(set_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(serialRow);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(get_, &QPushButton::clicked, this, &CStationAddressDlg::OnGet);
    connect(set_, &QPushButton::clicked, this, &CStationAddressDlg::OnSet);
    // clicked comes only from the user, not from setChecked(), so code that changes the box must
    // call UpdateControls() itself.
    connect(dhcp_, &QCheckBox::clicked, this, &CStationAddressDlg::UpdateControls);
    // Close goes through reject(), which knows how to wait for a running exchange.
    connect(close_, &QPushButton::clicked, this, &CStationAddressDlg::reject);

    dhcp_->setChecked(false);
    UpdateControls();
}

CStationAddressDlg::~CStationAddressDlg()
{
    // The worker reads the options and the close flag until it has posted its end.
    closeRequested_ = 1;
    // An exception leaving a destructor would end the program, so it stops here.
    try {
        jobs_.clean();
    } catch (...) {
    }
    // The worker was given this same bare pointer, so the record is freed only after the jobs have
    // been cleaned up. With no exchange outstanding it is null and the delete does nothing.
    delete running_;
}

// Without a sink the box is modal, and the call returns only after the user has dismissed it.
void CStationAddressDlg::Message(const QString& caption, const QString& text, QMessageBox::Icon icon)
{
    if (messages_) {
        messages_(caption, text, icon);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText); // reasons may come from the station
    box.exec();
}

// On bad input the user has already been told when this returns false, so callers simply return.
bool CStationAddressDlg::ReadSerial(k32u* serial)
{
    if (station::ParseSerial(serial_->currentText().toStdString(), serial))
        return true;
    Message(QStringLiteral("Error"),
        QStringLiteral("The serial number must be a whole number from 1 to 4294967294."),
        QMessageBox::Critical);
    return false;
}

// The serial number is checked before the dialog becomes busy, so a bad one leaves nothing to
// undo.
void CStationAddressDlg::OnGet()
{
    if (busy_)
        return;
    auto record = std::make_unique<station::Exchange>();
    if (!ReadSerial(&record->serial))
        return;
    SetBusy(true);
    // From here running_ owns the record, until TakeBack or the handler below takes it.
    running_ = record.release();
    try {
        jobs_.run(this, &CStationAddressDlg::AsyncGetStationInfo, running_);
    } catch (const std::exception& e) {
        // When run() throws, the start is undone here: otherwise the controls would stay disabled.
        // The exchange with nullptr keeps the destructor from freeing the record a second time.
        ReportError(e.what(), "Could not get station info");
        delete std::exchange(running_, nullptr);
        SetBusy(false);
    }
}

// Settings are gathered and checked first. The error paths return while the unique_ptr still owns
// the record and the dialog is not yet busy, so nothing has to be rolled back.
void CStationAddressDlg::OnSet()
{
    if (busy_)
        return;
    auto record = std::make_unique<station::Exchange>();
    if (!ReadSerial(&record->serial))
        return;
    station::Settings& settings = record->settings;
    // With DHCP ticked the address fields are not read at all, and whatever they hold is sent as
    // zeros.
    if (dhcp_->isChecked()) {
        settings = { true, 0, 0, 0 };
    } else {
        settings.dhcp = false;
        const bool ipBlank = ip_->text().trimmed().isEmpty();
        const bool maskBlank = mask_->text().trimmed().isEmpty();
        const bool gatewayBlank = gateway_->text().trimmed().isEmpty();
        // A blank IP or mask sends both as 0, for the station to interpret.
        if (!ipBlank && !maskBlank
            && !(ReadAddress(ip_, &settings.ip) && ReadAddress(mask_, &settings.mask))) {
            Message(
                QStringLiteral("Error"), QStringLiteral("Enter complete addresses."), QMessageBox::Critical);
            return;
        }
        if (ipBlank || maskBlank)
            settings.ip = settings.mask = 0;
        // The gateway is optional and judged by itself: blank text is accepted, but text that is
        // not a whole address is an error.
        if (!gatewayBlank && !ReadAddress(gateway_, &settings.gateway)) {
            Message(
                QStringLiteral("Error"), QStringLiteral("Enter complete addresses."), QMessageBox::Critical);
            return;
        }
    }
    SetBusy(true);
    running_ = record.release();
    try {
        jobs_.run(this, &CStationAddressDlg::AsyncSetStationInfo, running_);
    } catch (const std::exception& e) {
        ReportError(e.what(), "Could not set station info");
        delete std::exchange(running_, nullptr);
        SetBusy(false);
    }
}

// Runs on the worker thread and therefore touches no widget, only the record, the options and the
// close flag. The post must come last, because the handler it queues takes the record and frees
// it.
void CStationAddressDlg::AsyncGetStationInfo(void* record)
{
    station::GetStationInfo(*static_cast<station::Exchange*>(record), options_, &closeRequested_);
    PostToWindow(this, [](CStationAddressDlg* dialog) { dialog->OnGetStationInfo(); });
}

// Follows the same rules as AsyncGetStationInfo, but ends in the handler for the write.
void CStationAddressDlg::AsyncSetStationInfo(void* record)
{
    station::SetStationInfo(*static_cast<station::Exchange*>(record), options_, &closeRequested_);
    PostToWindow(this, [](CStationAddressDlg* dialog) { dialog->OnSetStationInfo(); });
}

// Both end handlers must begin here and return on null. The record moves into a unique_ptr first,
// so it is freed on each path, and the busy state ends before the dialog may close. If a close was
// requested meanwhile, the dialog ends now and the result is dropped without a message.
std::unique_ptr<station::Exchange> CStationAddressDlg::TakeBack(const char* handler)
{
    if (!busy_) {
        DebugMessage("%s() called while not in operation", handler);
        return nullptr;
    }
    std::unique_ptr<station::Exchange> record(std::exchange(running_, nullptr));
    SetBusy(false);
    if (closeRequested_) {
        done(0);
        return nullptr;
    }
    return record;
}

void CStationAddressDlg::OnGetStationInfo()
{
    auto record = TakeBack("OnGetStationInfo");
    if (!record)
        return;
    // Zero and negative status values both mean failure; the fields then keep what they held
    // before.
    if (record->status <= 0) {
        Message(QStringLiteral("Error"),
            QStringLiteral("Could not get station info. Reason: %1")
                .arg(QString::fromStdString(record->message)),
            QMessageBox::Critical);
        return;
    }
    ip_->setText(AddressText(record->settings.ip));
    mask_->setText(AddressText(record->settings.mask));
    gateway_->setText(record->settings.gateway ? AddressText(record->settings.gateway) : QString());
    dhcp_->setChecked(record->settings.dhcp);
    // setChecked() does not emit clicked, so the address fields have to be brought into line with
    // the new DHCP state here.
    UpdateControls();
}

void CStationAddressDlg::OnSetStationInfo()
{
    auto record = TakeBack("OnSetStationInfo");
    if (!record)
        return;
    if (record->status <= 0) {
        Message(QStringLiteral("Error"),
            QStringLiteral("Could not set station info. Reason: %1")
                .arg(QString::fromStdString(record->message)),
            QMessageBox::Critical);
        return;
    }
    Message(QStringLiteral("Success"), QStringLiteral("Address set successfully. Station is rebooting."),
        QMessageBox::NoIcon);
}

// Flag, cursor and controls change together here, so a caller cannot leave one of them behind.
void CStationAddressDlg::SetBusy(bool busy)
{
    busy_ = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
    UpdateControls();
}

// Works out each state afresh from busy_ and the DHCP box, so it may be called at any time. The
// Close button is left out on purpose of this list: it must stay usable during an exchange for the
// user to ask for its end.
void CStationAddressDlg::UpdateControls()
{
    const bool addresses = !busy_ && !dhcp_->isChecked();
    ip_->setEnabled(addresses);
    mask_->setEnabled(addresses);
    gateway_->setEnabled(addresses);
    for (QWidget* control : std::initializer_list<QWidget*> { serial_, get_, set_, dhcp_ })
        control->setEnabled(!busy_);
}

// During an exchange this only leaves a request, which the worker's exchange can see through the
// pointer it was given. TakeBack then calls done(0) in its place.
void CStationAddressDlg::reject()
{
    if (busy_) {
        closeRequested_ = 1; // the dialog ends when the exchange has ended
        return;
    }
    done(0);
}

// The window must not go away while the worker still uses its members, so the event is refused and
// the request noted. When idle, the base class closes through reject().
void CStationAddressDlg::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        closeRequested_ = 1;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- CSetIpDlg ------------------------------------------------------------------------------

CSetIpDlg::CSetIpDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("148"));
    setWindowTitle(QStringLiteral("Set IP"));
    ipEdit_ = MakeAddressEdit(this, "1050");
    maskEdit_ = MakeAddressEdit(this, "1051");
    gatewayEdit_ = MakeAddressEdit(this, "1044");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Address IP:"), this), 0, 0);
    grid->addWidget(ipEdit_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Subnet Mask:"), this), 1, 0);
    grid->addWidget(maskEdit_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Gateway:"), this), 2, 0);
    grid->addWidget(gatewayEdit_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &CSetIpDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A default that the owner may replace. Anything but Yes, closing the box included, counts as
    // no.
    confirm = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("Set IP"), text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
}

// The setters only store their values; they reach the fields here, so a change made while the
// dialog is open is not seen until it is shown again.
void CSetIpDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    maskEdit_->setEnabled(maskEditable_);
    gatewayEdit_->setEnabled(gatewayEditable_);
    ipEdit_->setText(AddressText(ip_));
}

// Mask and gateway are 0 until OnOk has accepted an entry, while the IP may already come from
// SetIpAddress.
void CSetIpDlg::GetAddresses(k32u* ip, k32u* mask, k32u* gateway) const
{
    *ip = ip_;
    *mask = mask_;
    *gateway = gateway_;
}

// Quotes the text in the fields, not the stored addresses, because those are replaced only after
// the user has agreed.
QString CSetIpDlg::ConfirmationText() const
{
    QString text = QStringLiteral("Are you sure you want to set the IP address to %1").arg(ipEdit_->text());
    if (maskEditable_)
        text += QStringLiteral(", subnet %1").arg(maskEdit_->text());
    if (gatewayEditable_)
        text += QStringLiteral(", gateway %1?").arg(gatewayEdit_->text());
    text += QStringLiteral("\r\n\r\nThe server will reboot after disconnection");
    return text;
}

// An empty confirm function counts as a no, and the dialog then stays open with nothing stored.
void CSetIpDlg::OnOk()
{
    if (!confirm || !confirm(ConfirmationText()))
        return;
    k32u address = 0;
    // Text that is not a whole address, such as "10.0.0", is stored as 0. The result must be
    // tested each time, since after a failed read the shared variable still holds the previous
    // field's value.
    ip_ = ReadAddress(ipEdit_, &address) ? address : 0;
    mask_ = ReadAddress(maskEdit_, &address) ? address : 0;
    gateway_ = ReadAddress(gatewayEdit_, &address) ? address : 0;
    accept();
}
