#ifndef TAVIN_TESTS_DIALOGTESTSUPPORT_H
#define TAVIN_TESTS_DIALOGTESTSUPPORT_H

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>

// Runs the event loop until `condition` holds or 10 s have passed.
template <class Condition> bool Until(Condition condition, int timeout_ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// With TAVIN_SCREENSHOTS set to a folder, saves the window there as <name>.png.
inline void Screenshot(QWidget* window, const char* name)
{
    const char* folder = std::getenv("TAVIN_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    QApplication::processEvents();
    window->grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
}

#endif
