// The data dialog with long lines: opening it on a line of 100,000 points, and refilling its grid.
// Run with QT_QPA_PLATFORM=offscreen (the default here).
#include "app/Unit1.h"
#include "core/NumberText.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPoints = 100000;

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A shown main window with upright axes picked and one current line of `points` points.
std::unique_ptr<TForm1> MainWindowWithLine(int points) {
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    Calibration& c = form->document().calibration;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.9};
    c.yMinRef = {0.1, 0.9};
    c.yMaxRef = {0.1, 0.1};
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    form->document().lines.push_back(
        std::make_unique<DataPointList>(0x00FF00, psSolid, QStringLiteral("Line1"), 1));
    for (int i = 0; i < points; ++i) {
        auto* p = new DataPoint;
        p->relX = (i % 1000) / 1000.0;
        p->relY = (i / 1000) / 100.0;
        form->document().lines.front()->AddPoint(p);
    }
    form->document().RecalculatePoints();
    form->document().currentLine = form->document().lines.front().get();
    form->show();
    QCoreApplication::processEvents();
    return form;
}

// "Point Capture Mode" up to the first paint of the new dialog; closing it is not measured.
void BM_OpenDataDialog(benchmark::State& state) {
    auto form = MainWindowWithLine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        form->btn6Click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (Form3) Form3->close();
        FlushDeletes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenDataDialog)->Arg(0)->Arg(kPoints)->Unit(benchmark::kMillisecond);

// ShowPoints of the open dialog (the refill after a change of calibration), then one paint.
void BM_ShowPoints(benchmark::State& state) {
    auto form = MainWindowWithLine(kPoints);
    form->btn6Click();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        Form3->ShowPoints(form->document().currentLine);
        QCoreApplication::processEvents();
    }
    Form3->close();
    FlushDeletes();
}
BENCHMARK(BM_ShowPoints)->Unit(benchmark::kMillisecond);

// Baseline: formatting every cell of 100,000 rows once, which a grid holding texts would have to do.
void BM_FormatAllCells(benchmark::State& state) {
    auto form = MainWindowWithLine(kPoints);
    const DataPointList& line = *form->document().currentLine;
    const QString pattern = QStringLiteral("0.#########");
    for (auto _ : state) {
        for (int i = 0; i < line.PointCount(); ++i) {
            const DataPoint* p = line.GetPoint(i);
            QString number = QString::number(i + 1);
            QString x = FormatFloat(pattern, p->x, u'.');
            QString y = FormatFloat(pattern, p->y, u'.');
            benchmark::DoNotOptimize(number);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
}
BENCHMARK(BM_FormatAllCells)->Unit(benchmark::kMillisecond);

}  // namespace

