// Where the main window and its dialogs ask the user: file choices, modal dialogs and
// message boxes all go through one chooser, so tests can answer them.
#ifndef TAVIN_CLIENT_DIALOGCHOOSER_H
#define TAVIN_CLIENT_DIALOGCHOOSER_H

#include <QString>

class QDialog;
class QWidget;

class CDialogChooser {
public:
    struct FileRequest {
        bool save = false;
        // Added by the dialog to a typed name that has none (".kdat", ".dat"), so that the
        // question about replacing a file is asked about the name that is written.
        QString defaultSuffix;
        // Qt's form: "Backup package file (*.dat);;All Files (*)".
        QString filter;
        // Saving asks before replacing an existing file.
        bool confirmOverwrite = false;
        // The name the dialog starts with (empty: none).
        QString proposedName;
    };

    virtual ~CDialogChooser() = default;
    // The chosen path, or empty when the user cancelled.
    virtual QString ChooseFile(QWidget* parent, const FileRequest& request);
    // Shows `dialog` modally and gives its result.
    virtual int Exec(QDialog* dialog);
    // A message box with an OK button.
    virtual void Message(QWidget* parent, const QString& text, const QString& caption);
};

#endif
