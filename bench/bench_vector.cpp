// Reading a chart page's vector data: a page of 10 series of 10,000 vertices each (with its frame,
// ticks and labels, compressed as producers write it) read, its series found and its axes calibrated,
// beside libqpdf's own parse of the same page with callbacks that do nothing (the baseline).
#include "vector/AxisCalibration.h"
#include "vector/PdfVectorReader.h"
#include "vector/SeriesFinder.h"

#include <benchmark/benchmark.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QByteArray>
#include <QList>

#include <zlib.h>
#include <cmath>
#include <cstdio>

namespace {

QByteArray Stream(const QByteArray& dict, const QByteArray& data) {
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

QByteArray MakePdf(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

const QByteArray& BigChart() {
    static const QByteArray pdf = [] {
        QByteArray c = "0 G 0.8 w 50 50 500 300 re S\n";
        char buf[64];
        for (int k = 0; k <= 5; ++k) {
            const int x = 50 + 100 * k, y = 50 + 60 * k;
            c += QByteArray::number(x) + " 50 m " + QByteArray::number(x) + " 46 l S\n";
            c += "BT /F 10 Tf " + QByteArray::number(x - 2.5) + " 34 Td (" + QByteArray::number(2 * k) +
                 ") Tj ET\n";
            c += "50 " + QByteArray::number(y) + " m 46 " + QByteArray::number(y) + " l S\n";
            c += "BT /F 10 Tf 36 " + QByteArray::number(y - 3.5) + " Td (" + QByteArray::number(k) +
                 ") Tj ET\n";
        }
        for (int s = 0; s < 10; ++s) {
            c += QByteArray::number(0.1 * s) + " 0 0.5 RG 1.5 w\n";
            for (int i = 0; i < 10'000; ++i) {
                const double x = 50 + 500.0 * i / 9'999, y = 200 + 100 * std::sin(i * 0.003 + s) + 5 * s;
                std::snprintf(buf, sizeof buf, "%.6f %.6f %s\n", x, y, i == 0 ? "m" : "l");
                c += buf;
            }
            c += "S\n";
        }
        uLongf size = compressBound(uLong(c.size()));
        QByteArray packed(qsizetype(size), '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(c.constData()), uLong(c.size()), 6);
        packed.resize(qsizetype(size));
        return MakePdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Resources << /Font << /F 5 0 R >> >> "
             "/Contents 4 0 R >>",
             Stream("/Filter /FlateDecode", packed),
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    }();
    return pdf;
}

class Nothing : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle) override { ++objects; }
    void handleEOF() override {}
    long long objects = 0;
};

void BM_QpdfParseOnly(benchmark::State& state) {
    const QByteArray& pdf = BigChart();
    for (auto _ : state) {
        QPDF q;
        q.processMemoryFile("chart.pdf", pdf.constData(), std::size_t(pdf.size()));
        Nothing callbacks;
        QPDFPageDocumentHelper(q).getAllPages()[0].parseContents(&callbacks);
        benchmark::DoNotOptimize(callbacks.objects);
    }
}
BENCHMARK(BM_QpdfParseOnly)->Unit(benchmark::kMillisecond);

// libqpdf's tokenizer alone over the decoded content: the floor for any reader built on libqpdf.
void BM_QpdfTokensOnly(benchmark::State& state) {
    const QByteArray& pdf = BigChart();
    QPDF q;
    q.processMemoryFile("chart.pdf", pdf.constData(), std::size_t(pdf.size()));
    const auto data =
        QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle().getKey("/Contents").getStreamData();
    for (auto _ : state) {
        auto input = std::make_shared<BufferInputSource>("content", data.get());
        QPDFTokenizer tokenizer;
        long long tokens = 0;
        for (;;) {
            const auto type = tokenizer.readToken(input, "content", true).getType();
            if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_QpdfTokensOnly)->Unit(benchmark::kMillisecond);

void BM_ReadVectorPage(benchmark::State& state) {
    const QByteArray& pdf = BigChart();
    for (auto _ : state) {
        const pdfvector::VectorPage page =
            pdfvector::ReadVectorPageFromMemory(pdf, QStringLiteral("chart.pdf"), 1);
        benchmark::DoNotOptimize(page.paths.size());
    }
}
BENCHMARK(BM_ReadVectorPage)->Unit(benchmark::kMillisecond);

// Goal: at most 50 ms for the whole: read, series, calibration.
void BM_ReadSeriesCalibration(benchmark::State& state) {
    const QByteArray& pdf = BigChart();
    for (auto _ : state) {
        const pdfvector::VectorPage page =
            pdfvector::ReadVectorPageFromMemory(pdf, QStringLiteral("chart.pdf"), 1);
        const pdfvector::PageData data = pdfvector::FindSeries(page);
        const pdfvector::PageCalibration c = pdfvector::ProposeCalibration(page, data);
        if (data.series.size() != 10 || !c.Found()) state.SkipWithError("the chart was not read");
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_ReadSeriesCalibration)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
