// main() for benchmarks that need a QApplication (windows, fonts): offscreen unless the environment
// asks for a display.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A data folder of its own: a window whose work stays unsaved for seconds writes a recovery file,
    // and a benchmark's window is never closed, so the next run's window would ask about that file and
    // wait for an answer (and the user's own folder would get it). The home folder too: Qt's test mode
    // keeps its data under the home folder whatever XDG_DATA_HOME says.
    QTemporaryDir dataHome;
    if (dataHome.isValid()) {
        qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
        qputenv("HOME", dataHome.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
