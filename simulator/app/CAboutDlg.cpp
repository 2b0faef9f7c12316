/*
 * Builds a small dialog of fixed size entirely in code. Positions are given in dialog units, which
 * a DialogUnits helper made for this dialog turns into pixels. The version line comes from a
 * static function, so other code can have the same text without opening the dialog.
 */
#include "CAboutDlg.h"

#include "DialogUnits.h"
#include "MorletArt.h"
#include "MorletVersion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Sorvane Server Simulator"));
    const DialogUnits units(this);
    setFixedSize(units.Size(213, 134));

    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("banner"));
    const QRect bannerRect = units.Rect(0, 0, 213, 48);
    banner->setGeometry(bannerRect);
    // The banner is made at the label's own pixel size, so it fills the label without scaling.
    banner->setPixmap(MorletBanner(bannerRect.size()));

    auto* product = new QLabel(QStringLiteral("Sorvane Server Simulator"), this);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    units.Place(product, 26, 70, 170, 8);

    version_ = new QLabel(QStringLiteral("Version 5.0.0.0"), this);
    version_->setObjectName(QStringLiteral("versionLabel"));
    version_->setText(VersionText());
    units.Place(version_, 26, 80, 170, 8);

    auto* notice = new QLabel(QStringLiteral("Copyright Sorvane. All rights reserved."), this);
    units.Place(notice, 26, 96, 170, 8);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    units.Place(ok, 156, 114, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

QString CAboutDlg::VersionText()
{
    return QStringLiteral("Version %1.%2.%3.%4")
        .arg(kMorletVersionMajor)
        .arg(kMorletVersionMinor)
        .arg(kMorletVersionRelease)
        .arg(kMorletVersionBuild);
}
