// The about box: the program's version and the loaded plug-in's processing
// application ("Not loaded" without one).
#ifndef TAVIN_CLIENT_CABOUTDLG_H
#define TAVIN_CLIENT_CABOUTDLG_H

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QTableWidget;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // Name and version text of the engine's processing application.
    struct PipeAppInfo {
        std::string name;
        std::string version;
    };

    explicit CAboutDlg(std::optional<PipeAppInfo> pipeApp, QWidget* parent = nullptr);

    QLabel* VersionLabel() const { return version_; }
    QTableWidget* PluginList() const { return list_; }

private:
    QLabel* version_ = nullptr;
    QTableWidget* list_ = nullptr;
};

#endif
