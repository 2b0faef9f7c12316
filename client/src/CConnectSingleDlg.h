// "Connect...": asks for the server's address or host name before a connection.
// "&Advanced..." ends the dialog with 1069, which the caller treats as a cancel.
#ifndef TAVIN_CLIENT_CCONNECTSINGLEDLG_H
#define TAVIN_CLIENT_CCONNECTSINGLEDLG_H

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class CConnectSingleDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kAdvancedResult = 1069;
    // An address or host name is at most this long.
    static constexpr int kMaxAddressLength = 255;

    explicit CConnectSingleDlg(QWidget* parent = nullptr);

    void SetAddress(const std::string& address);
    std::string GetAddress() const { return address_; }
    QLineEdit* AddressEdit() const { return edit_; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_ = nullptr;
    std::string address_;
};

#endif
