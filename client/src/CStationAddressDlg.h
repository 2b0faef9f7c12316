// The "IP Address Settings" dialog: reads a station's network settings by its serial
// number and writes new ones, through the station-address protocol. Each exchange runs
// on a worker thread while the dialog stays open with its controls disabled; the end of
// the exchange comes back as a queued call.
//
// Also CSetIpDlg, a small address-entry dialog that the program builds but never shows.
#ifndef TAVIN_CLIENT_CSTATIONADDRESSDLG_H
#define TAVIN_CLIENT_CSTATIONADDRESSDLG_H

#include "StationAddress.h"
#include "async_operation.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// A line edit for a dotted IPv4 address; `address` in host order, false when the text
// is blank or not a whole address.
QLineEdit* MakeAddressEdit(QWidget* parent, const char* objectName);
bool ReadAddress(const QLineEdit* edit, k32u* address);
QString AddressText(k32u address);

class CStationAddressDlg : public QDialog {
    Q_OBJECT

public:
    // Shows a message box: caption, text, icon. Tests replace it.
    using MessageSink = std::function<void(const QString&, const QString&, QMessageBox::Icon)>;

    explicit CStationAddressDlg(QWidget* parent = nullptr);
    ~CStationAddressDlg() override;

    void SetExchangeOptions(const station::Options& options) { options_ = options; }
    void SetMessageSink(MessageSink sink) { messages_ = std::move(sink); }

    void OnGet();
    void OnSet();
    bool IsBusy() const { return busy_; }

    // The worker's functions (job runner thread).
    void AsyncGetStationInfo(void* record);
    void AsyncSetStationInfo(void* record);

public slots:
    void reject() override;
    void accept() override { } // Enter does nothing

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnGetStationInfo();
    void OnSetStationInfo();
    // Takes the finished exchange back; null when none was running.
    std::unique_ptr<station::Exchange> TakeBack(const char* handler);
    bool ReadSerial(k32u* serial);
    void SetBusy(bool busy);
    void UpdateControls();
    void Message(const QString& caption, const QString& text, QMessageBox::Icon icon);

    QComboBox* serial_ = nullptr;
    QLineEdit* ip_ = nullptr;
    QLineEdit* mask_ = nullptr;
    QLineEdit* gateway_ = nullptr;
    QPushButton* get_ = nullptr;
    QPushButton* set_ = nullptr;
    QCheckBox* dhcp_ = nullptr;
    QPushButton* close_ = nullptr;

    async_operation<CStationAddressDlg> jobs_;
    station::Options options_;
    MessageSink messages_;
    std::atomic<int> closeRequested_ { 0 };
    bool busy_ = false;
    station::Exchange* running_ = nullptr; // owned while busy
};

class CSetIpDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSetIpDlg(QWidget* parent = nullptr);

    void SetMaskEditable(bool editable) { maskEditable_ = editable; }
    void SetGatewayEditable(bool editable) { gatewayEditable_ = editable; }
    void SetIpAddress(k32u address) { ip_ = address; }
    k32u GetIpAddress() const { return ip_; }
    void GetAddresses(k32u* ip, k32u* mask, k32u* gateway) const;

    // The question the OK button asks before the addresses are taken.
    QString ConfirmationText() const;
    // Asks Yes or No; tests replace it.
    std::function<bool(const QString&)> confirm;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnOk();

    k32u ip_ = 0;
    k32u mask_ = 0;
    k32u gateway_ = 0;
    bool maskEditable_ = true;
    bool gatewayEditable_ = true;
    QLineEdit* ipEdit_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QLineEdit* gatewayEdit_ = nullptr;
};

#endif
