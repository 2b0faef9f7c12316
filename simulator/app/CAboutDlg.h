// The simulator's About box: banner, product name, version and notice.
#ifndef MORLET_CABOUTDLG_H
#define MORLET_CABOUTDLG_H

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "Version %u.%u.%u.%u" of the program.
    static QString VersionText();

private:
    QLabel* version_ = nullptr;
};

#endif
