/*
 * Builds a modal dialog around one edit field and takes over the typed number once it passes the
 * checks in accept(). The stored percentage changes only in SetZoomPercent() and on an accepted
 * OK, so after a cancel it is still the value set before.
 */
#include "CZoomDlg.h"

#include "DisplayLayout.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

CZoomDlg::CZoomDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dialog"));
    setModal(true);
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Zoom Percentage:"), this), 0, 0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1000"));
    layout->addWidget(edit_, 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CZoomDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CZoomDlg::reject);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Has to follow the creation of edit_, which it writes to.
    SetZoomPercent(0);
}

void CZoomDlg::SetZoomPercent(int percent)
{
    percent_ = percent;
    edit_->setText(QString::number(percent));
}

void CZoomDlg::accept()
{
    bool ok = false;
    // Empty text, "12.5" and numbers beyond the range of int all fail here and get the integer
    // message.
    const int percent = edit_->text().trimmed().toInt(&ok);
    if (!ok) {
        QMessageBox::warning(this, QString(), QStringLiteral("Please enter an integer."));
        return;
    }
    if (percent <= 0) {
        QMessageBox::warning(this, QString(), QStringLiteral("Zoom must be larger than 0"));
        return;
    }
    // Larger zooms would overflow the zoomed size.
    if (percent > vexal::kMaxZoomPercent) {
        QMessageBox::warning(this, QString(), QStringLiteral("Zoom must not be larger than 10000"));
        return;
    }
    // Stored before the dialog closes, so that handlers of its accepted signal already read the
    // new value.
    percent_ = percent;
    QDialog::accept();
}
