// Precise editing: the magnifier's cost per pointer move beside the crosshair alone, moving one point of
// a long line, undo and redo of Delete Line on a line of a million points, and the memory a capture
// step holds on the undo stack.
#include "app/ImportUndo.h"
#include "app/Magnifier.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "edit/LineCommands.h"
#include "edit/PointCommands.h"
#include "platform/PictureBuffer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QUndoStack>

#include <string>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

// Live heap bytes, for the memory figure.
namespace {
std::atomic<long long> liveBytes{0};
}
void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!p) throw std::bad_alloc();
    *p = n;
    liveBytes += static_cast<long long>(n);
    return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
    liveBytes -= static_cast<long long>(*base);
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// How the points of the benchmark line lie: a captured curve (a smooth wave, each point a tiny step
// from the last, as a chart's line is), or noise (every segment jumps up to 30 % of the picture's height,
// the worst case for drawing: a million such segments are over a hundred million pixels).
enum class Shape { Curve, Noise };

// A window with an 8000 x 6000 scan fitted in view, calibrated, and `points` points spread over it.
std::unique_ptr<TForm1> MakeWindow(int points, Shape shape = Shape::Noise) {
    QStandardPaths::setTestModeEnabled(true);
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->resize(1200, 900);
    form->show();
    // Held as an imported scan is: in the decoders' buffer for big pictures.
    QImage scan = NewPictureBuffer(8000, 6000, QImage::Format_RGB888);
    scan.fill(Qt::white);
    form->InstallPicture(std::move(scan), QStringLiteral("scan.png"));
    Calibration c;
    c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    form->document().calibration = c;
    form->document().lines.push_back(
        std::make_unique<DataPointList>(0x00FF00, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    std::vector<RelPoint> rel;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / points;
        rel.push_back({0.05 + 0.9 * t, shape == Shape::Noise ? 0.5 + 0.3 * ((i * 7919) % 1000) / 1000.0
                                                             : 0.5 + 0.3 * std::sin(6 * 3.14159265358979 * t)});
    }
    form->document().AddPoints(rel, QStringLiteral("Points"));
    // Saved, as far as the window knows: the recovery file is not written in the middle of a figure.
    form->document().undoStack->setClean();
    QCoreApplication::processEvents();
    return form;
}

// One pointer move over the picture, handled and painted as the window system would.
void PointerMoves(benchmark::State& state, bool magnifierOn) {
    auto form = MakeWindow(100'000);
    form->magnifier->SetOn(magnifierOn);
    const TRect r = form->view.imageRect;
    int k = 0;
    for (auto _ : state) {
        const QPointF at(r.Left + 50 + (k % 400) * 1.25, r.Top + 60 + (k % 300) * 1.1);
        ++k;
        QMouseEvent move(QEvent::MouseMove, at, form->pb1->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(form->pb1, &move);
        QCoreApplication::processEvents();
    }
    form->magnifier->SetOn(false);
}

void BM_PointerMoveCrosshair(benchmark::State& state) { PointerMoves(state, false); }
void BM_PointerMoveMagnifier(benchmark::State& state) { PointerMoves(state, true); }
BENCHMARK(BM_PointerMoveCrosshair)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointerMoveMagnifier)->Unit(benchmark::kMicrosecond);

// One point of a 100,000-point line moved as a step: grid row and scene included.
void BM_MovePoint(benchmark::State& state) {
    auto form = MakeWindow(100'000, Shape(state.range(0)));
    form->mode = pmCapture;
    form->btn6Click();
    int k = 0;
    for (auto _ : state) {
        const DataPoint* p = form->document().currentLine->GetPoint(50'000);
        const RelPoint from{p->relX, p->relY}, to{p->relX + ((k++ & 1) ? 1e-4 : -1e-4), p->relY};
        form->document().undoStack->push(
            new MovePointsCommand(form->document(), 0, {50'000}, {from}, {to}, "Move Point", false));
        QCoreApplication::processEvents();
        state.PauseTiming();
        form->document().undoStack->setClean();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MovePoint)->Arg(int(Shape::Curve))->Arg(int(Shape::Noise))->Unit(benchmark::kMillisecond);

// Delete Line on a line of 1,000,000 points, taken back and done again: each composes the scene in full.
void BM_DeleteLineUndoRedo(benchmark::State& state) {
    auto form = MakeWindow(1'000'000, Shape(state.range(0)));
    form->document().undoStack->push(new DeleteLineCommand(form->document(), 0, "Delete Line"));
    form->document().undoStack->setClean();
    for (auto _ : state) {
        form->document().undoStack->undo();
        QCoreApplication::processEvents();
        form->document().undoStack->redo();
        QCoreApplication::processEvents();
    }
    state.counters["per_undo_or_redo_ms"] = benchmark::Counter(
        2 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) == int(Shape::Curve) ? "curve" : "noise");
}
BENCHMARK(BM_DeleteLineUndoRedo)->Arg(int(Shape::Curve))->Arg(int(Shape::Noise))->Unit(benchmark::kMillisecond);

// Heap bytes a capture step keeps on the stack: 1,000 captures with the stack, less the same points
// added without it.
class NullTarget : public EditTarget {
public:
    LineList lines;
    DataPointList* current = nullptr;
    Calibration calibration;
    LineList& Lines() override { return lines; }
    DataPointList* CurrentLine() override { return current; }
    void SetCurrentLine(DataPointList* line) override { current = line; }
    Calibration& CurrentCalibration() override { return calibration; }
    void PointsAppended(DataPointList&, int) override {}
    void PointsRemovedFromEnd(DataPointList&, int) override {}
    void PointsMoved(DataPointList&, const std::vector<int>&) override {}
    void PointsReplaced(DataPointList&) override {}
    void LinesChanged() override {}
    void CalibrationChanged() override {}
};

void BM_CaptureStepMemory(benchmark::State& state) {
    const QString text = QStringLiteral("Capture Point");
    double perStep = 0;
    for (auto _ : state) {
        NullTarget plain, stacked;
        for (NullTarget* t : {&plain, &stacked})
            t->lines.push_back(std::make_unique<DataPointList>(0, psSolid, QStringLiteral("L"), 1));
        QUndoStack stack;
        const long long start = liveBytes;
        for (int i = 0; i < 1000; ++i) {
            auto* p = new DataPoint;
            plain.lines[0]->AddPoint(p);
        }
        const long long pointsOnly = liveBytes - start;
        for (int i = 0; i < 1000; ++i) stack.push(new CapturePointCommand(stacked, 0, {0.5, 0.5}, text));
        perStep = double(liveBytes - start - 2 * pointsOnly) / 1000.0;
    }
    state.counters["bytes_per_step"] = perStep;
}
BENCHMARK(BM_CaptureStepMemory)->Iterations(3);

}  // namespace
