#include "CMainFrame.h"

#include "kInfoLog.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

CMainFrame::CMainFrame(int advanced, QWidget* parent)
    : QMainWindow(parent)
    , advanced_(advanced)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Sorvane Client"));

    infoLog_ = new kInfoLog(this);
    infoLog_->setObjectName(QStringLiteral("infoLog"));
    setCentralWidget(infoLog_);
    kInfoLog::SetMaxItemCount(kMaxLogRows);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = file->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("ID_APP_EXIT"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutAction_ = help->addAction(QStringLiteral("&About Tavin..."));
    aboutAction_->setObjectName(QStringLiteral("ID_APP_ABOUT"));
    connect(aboutAction_, &QAction::triggered, this, &CMainFrame::aboutRequested);

    resize(1024, 700);
}

CMainFrame::~CMainFrame() = default;
