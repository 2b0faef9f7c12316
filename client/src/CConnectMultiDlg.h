// The second "Connect..." dialog: a list of addresses, or a subnet on which to detect
// servers. The client builds it but offers no way to show it; "&Basic" ends it with 1068.
#ifndef TAVIN_CLIENT_CCONNECTMULTIDLG_H
#define TAVIN_CLIENT_CCONNECTMULTIDLG_H

#include <QDialog>
#include <corra/types.h>
#include <memory>
#include <string>
#include <vector>

class CDialogChooser;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class kSubnetCtrl;

class CConnectMultiDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kBasicResult = 1068;

    // `chooser` shows the dialog's message box (not owned; null: a plain one).
    explicit CConnectMultiDlg(QWidget* parent = nullptr, CDialogChooser* chooser = nullptr);
    ~CConnectMultiDlg() override;

    // 0 multiple addresses, 1 auto detect.
    void SetConnectionMode(int mode) { mode_ = mode; }
    int GetConnectionMode() const { return mode_; }
    void SetAddresses(const std::vector<std::string>& addresses) { addresses_ = addresses; }
    std::vector<std::string> GetAddresses() const { return addresses_; }
    void SetSubnet(const kNetwork& subnet) { subnet_ = subnet; }
    kNetwork GetSubnet() const { return subnet_; }

    // Shows the windows of group `index` (0 addresses, 1 subnet) and hides the others.
    void ShowGroup(size_t index);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDialog();
    void OnAdd();
    void OnDelete();

    CDialogChooser* chooser_;
    std::vector<std::vector<QWidget*>> groups_;
    QRadioButton* multiple_ = nullptr;
    QRadioButton* autoDetect_ = nullptr;
    std::unique_ptr<kSubnetCtrl> subnetCtrl_;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* placeholder_ = nullptr;
    int mode_ = 0;
    std::vector<std::string> addresses_;
    kNetwork subnet_ {};
    bool initialized_ = false;
};

#endif
