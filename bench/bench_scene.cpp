// Cost of recomposing the scene and of moving the crosshair, on an 8000 x 6000 picture with
// 10 lines x 10,000 points, in the view at its designed size (747 x 383).
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "output/SceneDrawing.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <QPainter>
#include <QPolygon>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

constexpr int kW = 8000, kH = 6000;

TForm1& Form() {
    static TForm1* form = [] {
        auto* f = new TForm1;
        Form1 = f;
        f->show();
        QCoreApplication::processEvents();
        return f;
    }();
    return *form;
}

void LoadPicture(TForm1& form) {
    if (form.PictureLoaded()) return;
    auto picture = std::make_unique<QImage>(kW, kH, QImage::Format_RGB888);
    for (int y = 0; y < kH; ++y) {
        uchar* row = picture->scanLine(y);
        for (int x = 0; x < kW; ++x) {
            const bool grid = x % 500 == 0 || y % 500 == 0;
            row[3 * x] = grid ? 180 : 255;
            row[3 * x + 1] = grid ? 180 : uchar(255 - (x + y) % 7);
            row[3 * x + 2] = grid ? 180 : 255;
        }
    }
    form.document().sourceImage = std::move(picture);
}

void SetPoints(TForm1& form, int pointsPerLine) {
    form.document().currentLine = nullptr;
    FreeAllLines(form.document().lines);
    for (int l = 0; l < 10; ++l) {
        form.document().lines.push_back(std::make_unique<DataPointList>(
            0x0000FFu << (l % 3 * 8), TPenStyle(l % 5), QString::number(l), 1 + l % 3));
        for (int i = 0; i < pointsPerLine; ++i) {
            auto* p = new DataPoint;
            p->relX = 0.05 + 0.9 * i / pointsPerLine;  // curves across the whole chart
            p->relY = 0.5 + 0.4 * std::sin(p->relX * 12 + l) * (0.3 + 0.07 * l);
            form.document().lines.back()->AddPoint(p);
        }
    }
    Calibration& c = form.document().calibration;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9};
    c.xMaxRef = {0.9, 0.9};
    c.yMinRef = {0.1, 0.9};
    c.yMaxRef = {0.1, 0.1};
}

// The view at a zoom factor, centred on the middle of the picture (0: fitted).
void SetZoom(TForm1& form, double zoom) {
    form.view.FitToWindow(kW, kH, form.img1->width(), form.img1->height());
    if (zoom == 0) return;
    const double w = kW * zoom, h = kH * zoom;
    const int cx = form.img1->width() / 2, cy = form.img1->height() / 2;
    form.view.zoom = zoom;
    form.view.imageRect = {int(cx - w / 2), int(cy - h / 2), int(cx + w / 2), int(cy + h / 2)};
}

const double kZooms[] = {0, 1, 16, 256};

void BM_RedrawImage(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetPoints(form, 10000);
    SetZoom(form, kZooms[state.range(0)]);
    for (auto _ : state) {
        form.RedrawImage();
    }
    state.SetLabel(state.range(0) == 0 ? "fitted" : std::to_string(int(kZooms[state.range(0)])) + "x");
}
BENCHMARK(BM_RedrawImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The plain drawing of the same lines over the stretched picture, fitted: each line's markers, then one
// polyline in its pen (what BM_RedrawImage/0 gives, pixel for pixel).
void BM_PlainRedrawImage(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetPoints(form, 10000);
    SetZoom(form, 0);
    const TRect R = form.view.imageRect;
    QImage picture(form.img1->size(), QImage::Format_RGB32);
    StretchDraw(picture, R, *form.document().sourceImage);
    QImage canvas;
    for (auto _ : state) {
        canvas = picture.copy();
        for (const auto& line : form.document().lines) {
            QPolygon places;
            for (int i = 0; i < line->PointCount(); ++i) {
                int x = 0, y = 0;
                RelativeToCanvas(R, line->At(i).relX, line->At(i).relY, x, y);
                FillMarker(canvas, x, y, line->color, 4);
                if (places.isEmpty() || places.last() != QPoint(x, y)) places << QPoint(x, y);
            }
            QPainter painter(&canvas);
            painter.setPen(LinePen(*line));
            painter.drawPolyline(places);
        }
    }
    state.SetLabel("fitted");
}
BENCHMARK(BM_PlainRedrawImage)->Unit(benchmark::kMillisecond);

// Baseline: only the stretched picture, into the same canvas.
void BM_BarePictureBlit(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, kZooms[state.range(0)]);
    QImage canvas(form.img1->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        StretchDraw(canvas, form.view.imageRect, *form.document().sourceImage);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetLabel(state.range(0) == 0 ? "fitted" : std::to_string(int(kZooms[state.range(0)])) + "x");
}
BENCHMARK(BM_BarePictureBlit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Second baseline: the same blit through QPainter::drawImage (what a plain Qt view would do).
void BM_QtDrawImageBlit(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, kZooms[state.range(0)]);
    QImage canvas(form.img1->size(), QImage::Format_RGB32);
    const TRect r = form.view.imageRect;
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.drawImage(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                          *form.document().sourceImage);
    }
    state.SetLabel(state.range(0) == 0 ? "fitted" : std::to_string(int(kZooms[state.range(0)])) + "x");
}
BENCHMARK(BM_QtDrawImageBlit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A pointer move in capture mode: the read-out is off (no data dialog), the crosshair layer repaints.
void BM_PointerMove(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetPoints(form, static_cast<int>(state.range(0)) / 10);
    SetZoom(form, 0);
    form.RedrawImage();
    form.mode = pmCapture;
    int x = 100;
    for (auto _ : state) {
        x = x == 100 ? 400 : 100;
        form.img1MouseMove(0, x, 200);
        form.pb1->repaint();
    }
    form.mode = pmNone;
}
BENCHMARK(BM_PointerMove)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Lines as users draw them over the whole view of the 8000 x 6000 scan, `points` in all: kind 0, curves
// across the view (widths 1 to 3, one dashed); kind 1, a scatter whose segments jump across the view. The
// last line, solid, is the one captures go to.
void SetUserLines(TForm1& form, int points, int kind) {
    form.document().currentLine = nullptr;
    FreeAllLines(form.document().lines);
    const struct {
        TColor color;
        TPenStyle style;
        int width;
    } pens[] = {{0x0000FF, psSolid, 1}, {0xFF0000, psDash, 2}, {0x00FF00, psSolid, 3}, {0xFF00FF, psSolid, 2}};
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) / 65536 % 32768 / 32768.0; };
    for (int l = 0; l < 4; ++l) {
        form.document().lines.push_back(
            std::make_unique<DataPointList>(pens[l].color, pens[l].style, QString::number(l), pens[l].width));
        const int n = points / 4;
        for (int i = 0; i < n; ++i) {
            auto* p = new DataPoint;
            if (kind == 0) {
                p->relX = 0.02 + 0.96 * i / n;
                p->relY = 0.5 + 0.4 * std::sin(p->relX * (8 + l)) * (0.4 + 0.15 * l);
            } else {
                p->relX = next();
                p->relY = next();
            }
            form.document().lines.back()->AddPoint(p);
        }
    }
    form.document().currentLine = form.document().lines.back().get();
}

// The clicks and undos below go on from one place for every number of points: the area drawn or put back
// is the bounds of the segment from the line's last point, so a last point elsewhere would weigh more
// than the points do.
void EndAtTheCentre(DataPointList& line) {
    auto* p = new DataPoint;
    p->relX = 0.5;
    p->relY = 0.5;
    line.AddPoint(p);
}

std::string LinesLabel(int points, int kind) {
    return std::to_string(points / 1000) + "k points, " + (kind == 0 ? "curves" : "scatter");
}

// A capture click's drawing: one point appended to the current line, drawn over the scene (or, under a
// later line or in a dashed pen, its area composed again). Goal: under 1 ms, the 1,000,000-point figure
// within 1.5x of the 1,000-point one.
void CaptureDrawing(benchmark::State& state, bool underALine, bool dashed = false) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, 0);
    SetUserLines(form, int(state.range(0)), int(state.range(1)));
    if (dashed) form.document().currentLine->style = psDash;  // the last line: the clicks go on along it
    if (underALine) {
        // The third line, solid, under the fourth, ends mid-view: the clicks go on along it, a few
        // pixels apart, as a user captures a curve.
        form.document().currentLine = form.document().lines[2].get();
        DataPointList* third = form.document().currentLine;
        while (third->PointCount() > 1 && third->At(third->PointCount() - 1).relX > 0.5) third->DeleteLastPoint();
    }
    if (!underALine && !dashed) EndAtTheCentre(*form.document().currentLine);
    form.RedrawImage();
    DataPointList* line = form.document().currentLine;
    const DataPoint last = line->At(line->PointCount() - 1);
    unsigned i = 0;
    for (auto _ : state) {
        auto* p = new DataPoint;
        if (underALine || dashed) {
            p->relX = last.relX + 0.004 * (1 + i % 3);
            p->relY = last.relY + 0.005 * (int(i % 5) - 2);
        } else {
            p->relX = 0.1 + 0.8 * ((i * 37) % 100) / 100.0;
            p->relY = 0.1 + 0.8 * ((i * 61) % 100) / 100.0;
        }
        ++i;
        line->AddPoint(p);
        form.PointsAdded(line, line->PointCount() - 1);
        state.PauseTiming();
        line->DeleteLastPoint();
        form.LastPointsRemoved(line);
        state.ResumeTiming();
    }
    state.SetLabel(LinesLabel(int(state.range(0)), int(state.range(1))));
}
void BM_CaptureDrawing(benchmark::State& state) { CaptureDrawing(state, false); }
void BM_CaptureDrawingUnderALine(benchmark::State& state) { CaptureDrawing(state, true); }
BENCHMARK(BM_CaptureDrawing)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureDrawingUnderALine)->ArgsProduct({{1000, 100000, 1000000}, {0}})->Unit(benchmark::kMicrosecond);
void BM_CaptureDrawingDashed(benchmark::State& state) { CaptureDrawing(state, false, true); }
BENCHMARK(BM_CaptureDrawingDashed)->ArgsProduct({{1000, 100000, 1000000}, {0}})->Unit(benchmark::kMicrosecond);

// An undo's drawing: the last point removed and its area repainted. Same goals.
void UndoDrawing(benchmark::State& state, bool dashed) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, 0);
    SetUserLines(form, int(state.range(0)), int(state.range(1)));
    if (dashed)
        form.document().currentLine->style = psDash;  // its area is composed again, the line drawn whole
    else
        EndAtTheCentre(*form.document().currentLine);
    form.RedrawImage();
    DataPointList* line = form.document().currentLine;
    const DataPoint last = line->At(line->PointCount() - 1);
    unsigned i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* p = new DataPoint;
        if (dashed) {  // the point taken back goes on from the line's last, as captured
            p->relX = last.relX + 0.004 * (1 + i % 3);
            p->relY = last.relY + 0.005 * (int(i % 5) - 2);
        } else {
            p->relX = 0.1 + 0.8 * ((i * 37) % 100) / 100.0;
            p->relY = 0.1 + 0.8 * ((i * 61) % 100) / 100.0;
        }
        ++i;
        line->AddPoint(p);
        form.PointsAdded(line, line->PointCount() - 1);
        state.ResumeTiming();
        line->DeleteLastPoint();
        form.LastPointsRemoved(line);
    }
    state.SetLabel(LinesLabel(int(state.range(0)), int(state.range(1))));
}
void BM_UndoDrawing(benchmark::State& state) {
    UndoDrawing(state, false);
}
BENCHMARK(BM_UndoDrawing)->ArgsProduct({{1000, 100000, 1000000}, {0, 1}})->Unit(benchmark::kMicrosecond);
void BM_UndoDrawingDashed(benchmark::State& state) {
    UndoDrawing(state, true);
}
BENCHMARK(BM_UndoDrawingDashed)->ArgsProduct({{1000, 100000, 1000000}, {0}})->Unit(benchmark::kMicrosecond);

// The whole scene recomposed with those lines, fitted, or at the zoom of kZooms[range(2)] about the
// centre; compare with BM_BarePictureBlit of the same zoom (goal: within 3x).
void BM_RedrawUserLines(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, kZooms[state.range(2)]);
    SetUserLines(form, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        form.RedrawImage();
    }
    state.SetLabel(LinesLabel(int(state.range(0)), int(state.range(1))) +
                   (state.range(2) == 0 ? "" : ", " + std::to_string(int(kZooms[state.range(2)])) + "x"));
}
BENCHMARK(BM_RedrawUserLines)->ArgsProduct({{1000, 10000, 30000, 100000, 1000000}, {0, 1}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawUserLines)->ArgsProduct({{1000000}, {0}, {2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawUserLines)->ArgsProduct({{10000, 100000, 1000000}, {1}, {1}})->Unit(benchmark::kMillisecond);

// What a plain Qt view pays for the same lines: their polylines alone (no picture, no markers), each
// stroked whole by QPainter in its line's pen into a canvas of the view. Compare with BM_RedrawUserLines
// of the same points and kind.
void BM_QtStrokesUserLinesAlone(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, 0);
    SetUserLines(form, int(state.range(0)), int(state.range(1)));
    std::vector<QPolygon> polylines;
    for (const auto& line : form.document().lines) {
        QPolygon& run = polylines.emplace_back();
        for (int i = 0; i < line->PointCount(); ++i) {
            int x = 0, y = 0;
            RelativeToCanvas(form.view.imageRect, line->At(i).relX, line->At(i).relY, x, y);
            if (run.isEmpty() || run.last() != QPoint(x, y)) run << QPoint(x, y);
        }
    }
    QImage canvas(form.img1->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        for (std::size_t l = 0; l < polylines.size(); ++l) {
            painter.setPen(LinePen(*form.document().lines[l]));
            painter.drawPolyline(polylines[l]);
        }
    }
    state.SetLabel(LinesLabel(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_QtStrokesUserLinesAlone)->ArgsProduct({{1000, 100000}, {1}})->Unit(benchmark::kMillisecond);

// One line of 10,000 points as extraction of markers gives it on a scatter plot: along x across the
// chart, each point anywhere up or down it. range(0): the pen style (0 solid ... 4 dash-dot-dot),
// range(1): its width. Goal: a redraw within 16 ms at any pen; BM_PlainZigZag is the plain drawing
// beside it.
void SetZigZag(TForm1& form, int style, int width) {
    form.document().currentLine = nullptr;
    FreeAllLines(form.document().lines);
    form.document().lines.push_back(
        std::make_unique<DataPointList>(0x0000FFu, TPenStyle(style), QStringLiteral("z"), width));
    unsigned seed = 777;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) / 65536 % 32768 / 32768.0; };
    for (int i = 0; i < 10000; ++i) {
        auto* p = new DataPoint;
        p->relX = 0.1 + 0.8 * i / 10000;
        p->relY = 0.1 + 0.8 * next();
        form.document().lines.back()->AddPoint(p);
    }
    form.document().currentLine = form.document().lines.back().get();
}
std::string PenLabel(int style, int width) {
    static const char* const kStyles[] = {"solid", "dash", "dot", "dash-dot", "dash-dot-dot"};
    return std::string(kStyles[style]) + ", width " + std::to_string(width);
}
void BM_RedrawZigZag(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, 0);
    SetZigZag(form, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        form.RedrawImage();
    }
    state.SetLabel(PenLabel(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_RedrawZigZag)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 3}})->Unit(benchmark::kMillisecond);
// The plain drawing of the same line over the scene's picture layer: each marker, then one polyline.
void BM_PlainZigZag(benchmark::State& state) {
    TForm1& form = Form();
    LoadPicture(form);
    SetZoom(form, 0);
    SetZigZag(form, int(state.range(0)), int(state.range(1)));
    const DataPointList& line = *form.document().lines.back();
    const TRect R = form.view.imageRect;
    QImage picture(form.img1->size(), QImage::Format_RGB32);
    StretchDraw(picture, R, *form.document().sourceImage);
    QImage canvas;
    for (auto _ : state) {
        canvas = picture.copy();
        QPolygon places;
        for (int i = 0; i < line.PointCount(); ++i) {
            int x = 0, y = 0;
            RelativeToCanvas(R, line.At(i).relX, line.At(i).relY, x, y);
            FillMarker(canvas, x, y, line.color, 4);
            if (places.isEmpty() || places.last() != QPoint(x, y)) places << QPoint(x, y);
        }
        QPainter painter(&canvas);
        painter.setPen(LinePen(line));
        painter.drawPolyline(places);
    }
    state.SetLabel(PenLabel(int(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_PlainZigZag)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2, 3}})->Unit(benchmark::kMillisecond);

long ReadStatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The whole program's resident memory with an 8000 x 6000 JPEG imported into a fresh main window
// (goal: within 1.2x of 158 MB, i.e. 190 MB). Runs in a process of its own: --benchmark_filter=Resident.
void BM_ResidentAfterImport(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.jpg"));
    {
        QImage img(kW, kH, QImage::Format_RGB888);
        img.fill(Qt::white);
        img.save(path, "JPG", 90);
    }
    for (auto _ : state) {
        auto* form = new TForm1;
        Form1 = form;
        form->show();
        QCoreApplication::processEvents();
        const long before = ReadStatusKb("VmRSS:");
        form->ImportPicture(path, 1);
        QCoreApplication::processEvents();
        state.counters["resident_MB"] = ReadStatusKb("VmRSS:") / 1024.0;
        state.counters["peak_resident_MB"] = ReadStatusKb("VmHWM:") / 1024.0;
        state.counters["before_import_MB"] = before / 1024.0;
        delete form;
    }
}
BENCHMARK(BM_ResidentAfterImport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

