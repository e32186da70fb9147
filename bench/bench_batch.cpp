// Batch runs on charts of 1000 × 700 with the template re-applied (no axis detection): pictures per
// second with one worker, the same folder with 8 workers, and the per-picture baseline of decoding the
// picture and running its two extractions alone (what a run cannot do without).
#include "batch/BatchRun.h"
#include "extract/Extraction.h"
#include "platform/PictureDecoder.h"
#include "batch_charts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace bc = batch_charts;

namespace {

constexpr int kPictures = 32;

struct Folder {
    QTemporaryDir dir;
    QString charts, templ;
    Folder() {
        charts = dir.filePath(QStringLiteral("charts"));
        QDir().mkpath(charts);
        for (int i = 0; i < kPictures; ++i) {
            bc::Chart c;
            c.index = i;
            c.width = 1000;
            c.height = 700;
            QFile f(QStringLiteral("%1/chart-%2.png").arg(charts).arg(i, 2, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly)) std::abort();
            f.write(bc::Encode(bc::Draw(c), "PNG"));
        }
        templ = dir.filePath(QStringLiteral("template.plotsnare"));
        bc::Chart t;
        t.width = 1000;
        t.height = 700;
        WriteProjectFile(templ, bc::Template(t));
    }
};

Folder& Pictures() {
    static Folder folder;
    return folder;
}

void BM_BatchRun(benchmark::State& state) {
    Folder& f = Pictures();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out;
        BatchOptions o;
        o.templatePath = f.templ;
        o.outDir = out.path();
        o.inputs = {f.charts};
        o.jobs = int(state.range(0));
        state.ResumeTiming();
        const BatchSummary summary = RunBatch(o);
        if (summary.ok != kPictures) state.SkipWithError("a picture was not ok");
        state.PauseTiming();
        out.remove();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_BatchRun)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_DecodeAndExtractAlone(benchmark::State& state) {
    Folder& f = Pictures();
    const Project t = ReadProjectFile(f.templ, PictureReading::HeaderOnly).project;
    int i = 0;
    for (auto _ : state) {
        const QImage picture =
            DecodePicture(QStringLiteral("%1/chart-%2.png").arg(f.charts).arg(i++ % kPictures, 2, 10, QLatin1Char('0')), 3);
        for (const ExtractionRecipe& r : t.recipes) {
            ExtractOptions o;
            o.color = QColor(int(r.color & 0xFF), int((r.color >> 8) & 0xFF), int((r.color >> 16) & 0xFF));
            o.area = QRect(int(r.areaLeft * 1000), int(r.areaTop * 700), int((r.areaRight - r.areaLeft) * 1000),
                           int((r.areaBottom - r.areaTop) * 700));
            benchmark::DoNotOptimize(ExtractPoints(picture, o));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndExtractAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
