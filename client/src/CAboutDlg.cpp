#include "CAboutDlg.h"

#include "TavinVersion.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <corra/values.h>

namespace {

// Plain text format keeps Qt from treating text that looks like markup as rich text.
QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Enabled is the only flag, so the cell can be neither selected nor edited. The table owns the
// item once setItem has taken it.
QTableWidgetItem* PlainItem(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

CAboutDlg::CAboutDlg(std::optional<PipeAppInfo> pipeApp, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About Sorvane Client"));

    auto* layout = new QVBoxLayout(this);
    auto* product = PlainLabel(QStringLiteral("Sorvane Client"), this);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    layout->addWidget(product);

    // This text stays if the conversion below fails; otherwise it is replaced by the version built
    // from the four constants.
    version_ = PlainLabel(QStringLiteral("Version 5.0.0.0"), this);
    version_->setObjectName(QStringLiteral("versionLabel"));
    char text[256];
    const kVersion version
        = kVersion_Create(kTavinVersionMajor, kTavinVersionMinor, kTavinVersionRelease, kTavinVersionBuild);
    if (kVersion_ToString(version, text, sizeof(text)) > 0)
        version_->setText(QStringLiteral("Version %1").arg(QString::fromLatin1(text)));
    layout->addWidget(version_);
    layout->addWidget(PlainLabel(QStringLiteral("Copyright Sorvane. All rights reserved."), this));

    auto* group = new QGroupBox(QStringLiteral("Plug-in Information"), this);
    auto* groupLayout = new QVBoxLayout(group);
    list_ = new QTableWidget(group);
    list_->setObjectName(QStringLiteral("pluginList"));
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With an application the table is two rows of label and value; without one it is a single
    // cell.
    if (pipeApp) {
        list_->setColumnCount(2);
        list_->setColumnWidth(0, 60);
        list_->setColumnWidth(1, 100);
        list_->setRowCount(2);
        list_->setItem(0, 0, PlainItem("Name:"));
        list_->setItem(0, 1, PlainItem(pipeApp->name));
        list_->setItem(1, 0, PlainItem("Version:"));
        list_->setItem(1, 1, PlainItem(pipeApp->version));
    } else {
        list_->setColumnCount(1);
        list_->setColumnWidth(0, 100);
        list_->setRowCount(1);
        list_->setItem(0, 0, PlainItem("Not loaded"));
    }
    // The last column fills the remaining width: the value column beside the 60 pixel labels, or
    // the lone "Not loaded" column.
    list_->horizontalHeader()->setStretchLastSection(true);
    groupLayout->addWidget(list_);
    layout->addWidget(group);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
