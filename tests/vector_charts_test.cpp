// The series and calibration found on real charts (tests/data/vector, made by
// tests/tools/make_vector_charts.py) against the data they were drawn from: every output vertex on
// the true polyline and every true point on the output one, every marker once at its place, error
// bars at their ends, and nothing of the frame, grid or ticks among the series.
#include "vector/AxisCalibration.h"
#include "vector/PdfVectorReader.h"
#include "vector/SeriesFinder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace pdfvector;

namespace {

struct P {
    double x, y;
};

double SegmentDistance(P p, P a, P b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double PolylineDistance(P p, const std::vector<P>& line) {
    if (line.size() == 1) return std::hypot(p.x - line[0].x, p.y - line[0].y);
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, SegmentDistance(p, line[i], line[i + 1]));
    return best;
}

struct Truth {
    QString kind;
    std::vector<P> points;  // normalised
    double error = 0;       // normalised, error bars only
};

class ChartTruth : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ChartTruth, SeriesAndCalibrationMatchTheData) {
    const QString dir = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/vector/");
    const QString name = QString::fromLatin1(GetParam());
    QFile file(dir + name + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject truth = QJsonDocument::fromJson(file.readAll()).object();
    const bool xlog = truth[QStringLiteral("xlog")].toBool(), ylog = truth[QStringLiteral("ylog")].toBool();
    const double tolerance = truth[QStringLiteral("tolerance")].toDouble();

    // The data's range per axis (in decades on a log axis): distances are fractions of it.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    const auto fx = [&](double v) { return xlog ? std::log10(v) : v; };
    const auto fy = [&](double v) { return ylog ? std::log10(v) : v; };
    for (const QJsonValue s : truth[QStringLiteral("series")].toArray()) {
        const QJsonArray xs = s[QStringLiteral("x")].toArray(), ys = s[QStringLiteral("y")].toArray();
        for (int i = 0; i < xs.size(); ++i) {
            x0 = std::min(x0, fx(xs[i].toDouble())), x1 = std::max(x1, fx(xs[i].toDouble()));
            y0 = std::min(y0, fy(ys[i].toDouble())), y1 = std::max(y1, fy(ys[i].toDouble()));
        }
    }
    const auto norm = [&](double x, double y) {
        return P{(fx(x) - x0) / (x1 - x0), (fy(y) - y0) / (y1 - y0)};
    };
    std::vector<Truth> truths;
    for (const QJsonValue s : truth[QStringLiteral("series")].toArray()) {
        Truth t;
        t.kind = s[QStringLiteral("kind")].toString();
        const QJsonArray xs = s[QStringLiteral("x")].toArray(), ys = s[QStringLiteral("y")].toArray();
        for (int i = 0; i < xs.size(); ++i) t.points.push_back(norm(xs[i].toDouble(), ys[i].toDouble()));
        t.error = s[QStringLiteral("error")].toDouble() / (y1 - y0);
        truths.push_back(std::move(t));
    }

    const VectorPage page = ReadVectorPage(dir + name + QStringLiteral(".pdf"), 1);
    const PageData data = FindSeries(page);
    const PageCalibration c = ProposeCalibration(page, data);
    ASSERT_TRUE(c.Found()) << c.x.reason.toStdString() << " / " << c.y.reason.toStdString();
    EXPECT_EQ(c.x.log, xlog);
    EXPECT_EQ(c.y.log, ylog);
    // Nothing but the data: as many series as were drawn, of the same kinds.
    ASSERT_EQ(data.series.size(), truths.size());

    std::vector<bool> used(data.series.size(), false);
    double worstOut = 0, worstIn = 0;
    for (const Truth& t : truths) {
        const SeriesKind kind = t.kind == QLatin1String("line")      ? SeriesKind::Line
                                : t.kind == QLatin1String("markers") ? SeriesKind::Markers
                                                                     : SeriesKind::ErrorBars;
        // The output series of this kind nearest to the truth.
        int best = -1;
        double bestScore = 1e300, bestOut = 0, bestIn = 0;
        for (std::size_t k = 0; k < data.series.size(); ++k) {
            const Series& s = data.series[k];
            if (used[k] || s.kind != kind) continue;
            std::vector<std::vector<P>> parts;
            for (const auto& part : s.parts) {
                parts.emplace_back();
                for (Point q : part) parts.back().push_back(norm(c.x.ToValue(q.x), c.y.ToValue(q.y)));
            }
            double out = 0, in = 0;
            if (kind == SeriesKind::Line) {
                for (const auto& part : parts)
                    for (P q : part) out = std::max(out, PolylineDistance(q, t.points));
                for (P q : t.points) {
                    double d = 1e300;
                    for (const auto& part : parts) d = std::min(d, PolylineDistance(q, part));
                    in = std::max(in, d);
                }
            } else {
                // Each true point's nearest output point, or bar end, and the other way round.
                std::vector<P> found, expected;
                for (const auto& part : parts) found.insert(found.end(), part.begin(), part.end());
                for (P q : t.points) {
                    if (kind == SeriesKind::Markers)
                        expected.push_back(q);
                    else
                        expected.push_back({q.x, q.y - t.error}), expected.push_back({q.x, q.y + t.error});
                }
                if (found.size() != expected.size()) continue;
                for (P q : expected)
                    in = std::max(in, PolylineDistance(q, {found.begin(), found.end()}) > 0 ? [&] {
                    double d = 1e300;
                    for (P f : found) d = std::min(d, std::hypot(f.x - q.x, f.y - q.y));
                    return d;
                }() : 0.0);
                for (P f : found) {
                    double d = 1e300;
                    for (P q : expected) d = std::min(d, std::hypot(f.x - q.x, f.y - q.y));
                    out = std::max(out, d);
                }
            }
            if (out + in < bestScore) bestScore = out + in, best = int(k), bestOut = out, bestIn = in;
        }
        ASSERT_GE(best, 0) << "no " << t.kind.toStdString() << " series with as many points as drawn";
        used[std::size_t(best)] = true;
        EXPECT_LE(bestOut, tolerance) << t.kind.toStdString();
        EXPECT_LE(bestIn, std::max(tolerance, 1e-4)) << t.kind.toStdString();
        worstOut = std::max(worstOut, bestOut);
        worstIn = std::max(worstIn, bestIn);
    }
    // The figures of the accuracy table (bench/README.md).
    std::printf("%-14s %-45s out %.2e  in %.2e  x residual %.1e  y residual %.1e (of span)\n", GetParam(),
                truth[QStringLiteral("producer")].toString().toUtf8().constData(), worstOut, worstIn,
                c.x.residual / c.x.span, c.y.residual / c.y.span);
}

INSTANTIATE_TEST_SUITE_P(Producers, ChartTruth,
                         testing::Values("mpl_default", "mpl_ggplot", "mpl_classic", "mpl_log", "r_base",
                                         "r_ggplot2", "gnuplot_cairo", "latex_scaled", "libreoffice_calc",
                                         "mpl_legend"));
