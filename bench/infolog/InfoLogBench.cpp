// How fast lines logged on another thread become rows of the log window, with the
// client's row limit in force (the steady state of a long run).
#include "LogMessages.h"
#include "kInfoLog.h"

#include <QApplication>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <thread>

namespace {

void BM_LinesFromAWorkerThread(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    kInfoLog log;
    kInfoLog::SetMaxItemCount(10000);
    for (auto _ : state) {
        kInfoLog::ClearLog();
        QCoreApplication::processEvents();
        std::thread writer([lines] {
            for (int i = 0; i < lines; ++i)
                LogInfoMessage("result %d processed", i);
        });
        const int expected = std::min(lines, 10000);
        while (log.List()->topLevelItemCount() < expected
            || log.List()->topLevelItem(log.List()->topLevelItemCount() - 1)->text(2)
                != QStringLiteral("result %1 processed").arg(lines - 1))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        writer.join();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LinesFromAWorkerThread)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
