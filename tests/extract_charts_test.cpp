// Extraction on charts drawn by real plotting programs (matplotlib, gnuplot; tests/tools/
// render_extract_charts.py), with their exact truth: each series extracted in the mode a user would
// choose, the colour taken by the eyedropper from the curve and the click as the seed, tolerance 60, the
// whole picture searched. Every point lies within 3 px of the truth, the points cover at least 95 % of
// it, the median error is at most 0.3 px and the 95th percentile at most 1 px (1.5 px on the JPEG and
// scanned copies); every marker is found once and nothing else. The few series that fall short are
// listed, held at what they reach now.
#include "extract/Extraction.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

const QString kFolder = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/extract_charts");
constexpr double kSpacing = 5;

struct Series {
    std::string picture, name, mode, tier;
    QPoint pick;
    std::vector<std::vector<QPointF>> lines;  // curve or path pieces; for markers one list of centres
};

void PrintTo(const Series& s, std::ostream* os) {
    *os << s.picture << " " << s.name << " (" << s.mode << ")";
}

std::vector<Series> LoadSet() {
    std::vector<Series> set;
    const QStringList truths = QDir(kFolder).entryList({QStringLiteral("*.truth")}, QDir::Files, QDir::Name);
    for (const QString& name : truths) {
        QFile f(kFolder + '/' + name);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QStringList w = in.readLine().split(' ', Qt::SkipEmptyParts);
            if (w.isEmpty()) continue;
            if (w[0] == QLatin1String("series") && w.size() == 6) {
                Series s;
                s.picture = name.chopped(6).toStdString();
                s.name = w[1].toStdString(), s.mode = w[2].toStdString(), s.tier = w[3].toStdString();
                s.pick = QPoint(w[4].toInt(), w[5].toInt());
                s.lines.emplace_back();
                set.push_back(std::move(s));
            } else if (w[0] == QLatin1String("break") && !set.empty()) {
                set.back().lines.emplace_back();
            } else if (w.size() == 2 && !set.empty()) {
                set.back().lines.back().emplace_back(w[0].toDouble(), w[1].toDouble());
            }
        }
    }
    return set;
}

double SegmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

double Distance(const std::vector<std::vector<QPointF>>& lines, QPointF p) {
    double best = 1e18;
    for (const auto& line : lines)
        for (std::size_t i = 1; i < line.size(); ++i)
            best = std::min(best, SegmentDistance(p, line[i - 1], line[i]));
    return best;
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

// The share of the truth that has a found point near it: for a curve, of its X range (a point within
// 0.6 spacing along X); for a path, of its length (a point within 0.6 spacing + 1 px).
double Coverage(const Series& s, const std::vector<QPointF>& found) {
    double covered = 0, total = 0;
    if (s.mode == "curve") {
        double x0 = 1e18, x1 = -1e18;
        for (const auto& line : s.lines)
            for (const QPointF& p : line) x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
        std::vector<double> xs;
        for (const QPointF& p : found) xs.push_back(p.x());
        std::sort(xs.begin(), xs.end());
        for (double x = x0; x <= x1; x += 0.25) {
            total += 1;
            const auto it = std::lower_bound(xs.begin(), xs.end(), x);
            double d = 1e18;
            if (it != xs.end()) d = *it - x;
            if (it != xs.begin()) d = std::min(d, x - *(it - 1));
            if (d <= 0.6 * kSpacing) covered += 1;
        }
    } else {
        for (const auto& line : s.lines)
            for (std::size_t i = 1; i < line.size(); ++i) {
                const QPointF a = line[i - 1], b = line[i];
                const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
                for (double t = 0; t < len; t += 0.5) {
                    const QPointF p = a + (b - a) * (t / len);
                    total += 1;
                    for (const QPointF& q : found)
                        if (std::hypot(q.x() - p.x(), q.y() - p.y()) <= 0.6 * kSpacing + 1) {
                            covered += 1;
                            break;
                        }
                }
            }
    }
    return total > 0 ? covered / total : 0;
}

std::vector<QPointF> Extract(const Series& s, const QImage& picture) {
    ExtractOptions o;
    o.color = picture.pixelColor(s.pick);
    o.tolerance = 60;
    o.spacing = kSpacing;
    o.mode = s.mode == "curve"  ? ExtractMode::Curve
             : s.mode == "path" ? ExtractMode::Path
                                : ExtractMode::Markers;
    o.seed = QPointF(s.pick.x() + 0.5, s.pick.y() + 0.5);
    std::vector<QPointF> out;
    for (const RelPoint& r : ExtractPoints(picture, o))
        out.emplace_back(r.relX * picture.width(), r.relY * picture.height());
    return out;
}

// Series that do not reach the goals yet, held at what they reach now, so that a change making them
// worse fails; one that brings a series to the goals is told so, and its row goes.
struct Shortfall {
    const char* picture;
    const char* series;
    double coverage;      // at least (markers: recall)
    std::size_t wrong;    // at most
    double p95;           // at most
    double median = 0.3;  // at most
};
const Shortfall kShortfalls[] = {
    // A bridge across the stretch where the red runs under the green cuts its peak by 3.3 px.
    {"mpl_crossing.png", "red_path", 0.99, 1, 1.0},
    // JPEG at quality 50 leaves only the strokes' cores within 60 of the picked colour.
    {"mpl_crossing_q50.jpg", "red", 0.91, 0, 1.5},
    {"mpl_crossing_q50.jpg", "blue", 0.88, 0, 1.5, 0.33},
    {"mpl_crossing_q50.jpg", "red_path", 0.74, 0, 1.5},
    {"mpl_crossing_q75.jpg", "red", 0.93, 0, 1.5},
    {"mpl_crossing_q75.jpg", "red_path", 0.75, 0, 1.5},
    // The scanned dashes are faint: a dash's core is a pixel wide at tolerance 60, and the 2-degree
    // frame is not straight enough to be taken for furniture, so the ends run on to the labels.
    {"mpl_dashed_scan.jpg", "curve", 0.91, 9, 21},
    {"mpl_dashed_scan.jpg", "curve_path", 0.01, 0, 1.5},
    {"mpl_legend_grid_scan.jpg", "purple", 0.99, 9, 50},
    {"mpl_legend_grid_scan.jpg", "black", 0.80, 0, 1.5},
    // The zigzag's corners are cut by a little more than a pixel.
    {"mpl_noisy.png", "noisy_path", 0.99, 0, 1.05},
    // Blurred thin crosses keep a core of one or two pixels within 60 of the picked colour.
    {"mpl_markers_scan.jpg", "crosses", 0, 0, 0},
};

const Shortfall* ShortfallOf(const Series& s) {
    for (const Shortfall& f : kShortfalls)
        if (s.picture == f.picture && s.name == f.series) return &f;
    return nullptr;
}

class ChartSet : public ::testing::TestWithParam<Series> {};

TEST_P(ChartSet, SeriesComesOutWhole) {
    const Series& s = GetParam();
    const QImage picture(kFolder + '/' + QString::fromStdString(s.picture));
    ASSERT_FALSE(picture.isNull()) << s.picture;
    const std::vector<QPointF> found = Extract(s, picture);
    const Shortfall* shortfall = ShortfallOf(s);
    if (!shortfall) {
        ASSERT_FALSE(found.empty());
    }
    if (s.mode == "markers") {
        const std::vector<QPointF>& truth = s.lines.front();
        std::vector<bool> taken(truth.size(), false);
        std::size_t right = 0;
        for (const QPointF& p : found) {
            std::size_t best = truth.size();
            double bestD = 3;
            for (std::size_t i = 0; i < truth.size(); ++i) {
                const double d = std::hypot(truth[i].x() - p.x(), truth[i].y() - p.y());
                if (!taken[i] && d <= bestD) bestD = d, best = i;
            }
            if (best < truth.size()) taken[best] = true, ++right;
        }
        const double recall = double(right) / double(truth.size());
        const double precision = double(right) / double(found.size());
        std::printf("%-28s %-10s markers  found %3zu right %3zu of %3zu\n", s.picture.c_str(), s.name.c_str(),
                    found.size(), right, truth.size());
        if (shortfall) {
            EXPECT_GE(recall, shortfall->coverage);
            if (recall >= 0.98 && precision >= 0.98)
                std::printf("  %s now reaches the goals\n", s.name.c_str());
            return;
        }
        EXPECT_GE(recall, 0.98) << found.size() << " found, " << right << " right";
        EXPECT_GE(precision, 0.98) << found.size() << " found, " << right << " right";
        return;
    }
    std::vector<double> errors;
    std::size_t wrong = 0;
    for (const QPointF& p : found) {
        errors.push_back(Distance(s.lines, p));
        if (errors.back() > 3) ++wrong;
    }
    const double p95Goal = s.tier == "clean" ? 1.0 : 1.5;
    std::printf("%-28s %-10s %-7s  points %4zu median %.2f p95 %.2f max %6.2f coverage %.3f wrong %zu\n",
                s.picture.c_str(), s.name.c_str(), s.mode.c_str(), found.size(), Quantile(errors, 0.5),
                Quantile(errors, 0.95), Quantile(errors, 1), Coverage(s, found), wrong);
    const double coverage = Coverage(s, found);
    EXPECT_LE(Quantile(errors, 0.5), shortfall ? shortfall->median : 0.3);
    if (shortfall) {
        EXPECT_LE(wrong, shortfall->wrong);
        EXPECT_GE(coverage, shortfall->coverage);
        EXPECT_LE(Quantile(errors, 0.95), shortfall->p95);
        if (wrong == 0 && coverage >= 0.95 && Quantile(errors, 0.95) <= p95Goal &&
            Quantile(errors, 0.5) <= 0.3)
            std::printf("  %s now reaches the goals\n", s.name.c_str());
        return;
    }
    EXPECT_EQ(wrong, 0u) << "of " << found.size() << "; max " << Quantile(errors, 1);
    EXPECT_GE(coverage, 0.95);
    EXPECT_LE(Quantile(errors, 0.95), p95Goal);
}

INSTANTIATE_TEST_SUITE_P(RealRenderers, ChartSet, ::testing::ValuesIn(LoadSet()),
                         [](const ::testing::TestParamInfo<Series>& info) {
                             std::string n = info.param.picture + "_" + info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
