// The digitizing loop with a current line of 100,000 points and the data dialog open: one capture
// click (point, conversion, grid row, scene redraw at the designed view size), one undo, and a
// calibration change (all points of 10 lines x 100,000 reconverted and the grid refilled).
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/DATAForm.h"
#include "dialogs/PointGrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The main window with `lineCount` lines of 100,000 points, capturing into the first.
TForm1& Form(int lineCount) {
    static TForm1* form = [] {
        auto* f = new TForm1;
        Form1 = f;
        f->show();
        QCoreApplication::processEvents();
        auto picture = std::make_unique<QImage>(4000, 3000, QImage::Format_RGB888);
        picture->fill(Qt::white);
        f->document().sourceImage = std::move(picture);
        f->FitToWindow();
        Calibration& c = f->document().calibration;
        c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
        c.xMinRef = {0.1, 0.9};
        c.xMaxRef = {0.9, 0.85};
        c.yMinRef = {0.1, 0.9};
        c.yMaxRef = {0.12, 0.1};
        return f;
    }();
    if (static_cast<int>(form->document().lines.size()) != lineCount) {
        if (Form3) Form3->close();
        QCoreApplication::processEvents();
        form->document().currentLine = nullptr;
        FreeAllLines(form->document().lines);
        for (int l = 0; l < lineCount; ++l) {
            form->document().lines.push_back(
                std::make_unique<DataPointList>(0x00FF00u, psSolid, QString::number(l), 1));
            for (int i = 0; i < 100000; ++i) {
                auto* p = new DataPoint;
                p->relX = 0.05 + 0.9 * i / 100000;
                p->relY = 0.5 + 0.3 * std::sin(p->relX * 10 + l);
                form->document().lines.back()->AddPoint(p);
            }
        }
        form->document().RecalculatePoints();
        form->btn6Click();  // capture mode, data dialog on the first line
        QCoreApplication::processEvents();
    }
    return *form;
}

// Goal: under 10 ms.
void BM_CaptureClick(benchmark::State& state) {
    TForm1& form = Form(static_cast<int>(state.range(0)));
    const TRect r = form.view.imageRect;
    const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    for (auto _ : state) {
        form.img1MouseDown(Qt::LeftButton, ssLeft, x, y);
        state.PauseTiming();
        form.FormKeyDown(Qt::Key_Z, ssCtrl);  // keep the line at 100,000 points
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureClick)->Arg(1)->Arg(10)->ArgName("lines")->Unit(benchmark::kMillisecond);

// Goal: under 10 ms.
void BM_Undo(benchmark::State& state) {
    TForm1& form = Form(static_cast<int>(state.range(0)));
    const TRect r = form.view.imageRect;
    const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    for (auto _ : state) {
        state.PauseTiming();
        form.img1MouseDown(Qt::LeftButton, ssLeft, x, y);
        state.ResumeTiming();
        form.FormKeyDown(Qt::Key_Z, ssCtrl);
    }
}
BENCHMARK(BM_Undo)->Arg(1)->Arg(10)->ArgName("lines")->Unit(benchmark::kMillisecond);

// Goal: under 150 ms. What a picked reference point or an applied axis value costs.
void BM_CalibrationChange(benchmark::State& state) {
    TForm1& form = Form(10);
    for (auto _ : state) {
        form.document().calibration.xMaxValue += 1;
        form.document().RecalculatePoints();
        form.RefreshGrid();
    }
}
BENCHMARK(BM_CalibrationChange)->Unit(benchmark::kMillisecond);

}  // namespace

