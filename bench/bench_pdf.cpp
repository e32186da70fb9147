// PDF pages: what the helper process costs beside rendering in this process (the preview a page change
// draws, and the page at 300 dpi), and how soon the structure check refuses the hostile documents.
#include "document/PdfPageProcess.h"
#include "document/PdfRender.h"
#include "document/PdfStructure.h"

#include "../tests/pdf_fixtures.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace pdf_fixtures;

QTemporaryDir& Folder() {
    static QTemporaryDir dir;
    return dir;
}

const QString& Plot() {
    static const QString path = Write(Folder().filePath(QStringLiteral("plot.pdf")), PlotLikePage(4000));
    return path;
}

const QSize kPreview(200, 133), kPage300(1800, 1200);

void BM_PreviewInProcess(benchmark::State& state) {  // the baseline: as the dialog drew it before
    for (auto _ : state) benchmark::DoNotOptimize(RenderPdfThumbnail(Plot(), 0, QSize(200, 200)));
}
void BM_PreviewThroughHelper(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPdfPageBounded(Plot(), 0, kPreview, PdfLimits::ForPreview()));
}
void BM_PagesThroughHelper(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadPdfPages(Plot()));
}
void BM_Page300InProcess(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RenderPdfPage(Plot(), 0, 300));
}
void BM_Page300ThroughHelper(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RenderPdfPageBounded(Plot(), 0, kPage300));
}

// Time until the refusal: 0 ten nested drawings of 10^10 strokes, 1 content inflating to 300 MB,
// 2 a page tree containing itself.
void BM_StructureRefusal(benchmark::State& state) {
    const QByteArray bytes = state.range(0) == 0   ? NestedDrawings(10, 10)
                             : state.range(0) == 1 ? InflatingContent(300ll << 20)
                                                   : PageTreeContainingItself();
    const QString path = Write(Folder().filePath(QStringLiteral("hostile.pdf")), bytes);
    for (auto _ : state) {
        try {
            CheckPdfStructure(path, state.range(0) == 2 ? -1 : 0);
            state.SkipWithError("not refused");
        } catch (const std::runtime_error&) {
        }
    }
}

}  // namespace

BENCHMARK(BM_PreviewInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagesThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Page300InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Page300ThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StructureRefusal)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
