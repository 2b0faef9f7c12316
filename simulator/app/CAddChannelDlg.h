// Picks a channel number (0 to 63) and a recorded data file for the main dialog's "&Add".
#ifndef MORLET_CADDCHANNELDLG_H
#define MORLET_CADDCHANNELDLG_H

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

class CAddChannelDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddChannelDlg(QWidget* parent = nullptr);

    // Valid after the dialog closed with OK.
    QString Path() const { return path_; }
    int Channel() const { return channel_; }

public slots:
    // OK: closes only when the file exists.
    void accept() override;

private slots:
    void OnBrowse();

private:
    QString path_;
    int channel_ = 0;
    QComboBox* channelList_ = nullptr;
    QLineEdit* fileEdit_ = nullptr;
};

#endif
