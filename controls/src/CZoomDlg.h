/* The image display's custom zoom dialog: one percentage from 1 to 10000. */
#ifndef VEXAL_CZOOMDLG_H
#define VEXAL_CZOOMDLG_H

#include <QDialog>
#include <vexal/VexalExport.h>

class QLineEdit;

class VEXAL_API CZoomDlg : public QDialog {
public:
    explicit CZoomDlg(QWidget* parent);

    void SetZoomPercent(int percent);
    int ZoomPercent() const { return percent_; }
    /** The check of the OK button: closes with OK for 1-10000, else tells why and stays open. */
    void accept() override;

private:
    int percent_ = 0;
    QLineEdit* edit_;
};

#endif
