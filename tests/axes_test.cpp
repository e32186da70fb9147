// Detect Axes: the pieces (number reading, label grouping, robust fit with its refusals) on tables of
// cases, and the whole detector on rendered charts with the renderer's own truth.
#include "axes/AxisCalibration.h"
#include "axes/AxisDetector.h"
#include "axes/AxisFit.h"
#include "axes/LabelGrouping.h"
#include "axes/ProposalJson.h"
#include "axes/TickNumber.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

const QString kMinus = QString(QChar(0x2212));
const QString kTimes = QString(QChar(0x00d7));

struct NumberCase {
    QString text, exponent;
    std::optional<double> value;
};

TEST(TickNumber, ReadsTheFormsChartsWriteAndRefusesTheRest) {
    const NumberCase cases[] = {
        {QStringLiteral("0"), {}, 0.0},
        {QStringLiteral("250"), {}, 250.0},
        {QStringLiteral("-2.5"), {}, -2.5},
        {kMinus + QStringLiteral("2.5"), {}, -2.5},  // the typographic minus sign
        {QStringLiteral("+3"), {}, 3.0},
        {QStringLiteral("0,25"), {}, 0.25},  // decimal comma
        {QStringLiteral("0,125"), {}, 0.125},
        {QStringLiteral("0.000"), {}, 0.0},
        {QStringLiteral("1e3"), {}, 1000.0},
        {QStringLiteral("2.5E-3"), {}, 0.0025},
        {QStringLiteral("1e+04"), {}, 1e4},
        {QStringLiteral("10"), kMinus + QStringLiteral("3"), 1e-3},  // 10 with a raised exponent
        {QStringLiteral("10"), QStringLiteral("0"), 1.0},
        {QStringLiteral("2") + kTimes + QStringLiteral("10"), QStringLiteral("4"), 2e4},
        {QStringLiteral("10^4"), {}, 1e4},
        {QStringLiteral("2x10^") + kMinus + QStringLiteral("2"), {}, 0.02},
        {QStringLiteral(" 1 5 "), {}, 15.0},  // spaces the recogniser put in
        // Refused:
        {QString(), {}, std::nullopt},
        {QStringLiteral("05"), {}, std::nullopt},  // a lost decimal point
        {QStringLiteral("-00"), {}, std::nullopt},
        {QStringLiteral("1.2.3"), {}, std::nullopt},
        {QStringLiteral("1,000"), {}, std::nullopt},  // a digit group or a decimal comma
        {QStringLiteral("e3"), {}, std::nullopt},
        {QStringLiteral("1e"), {}, std::nullopt},
        {QStringLiteral("--1"), {}, std::nullopt},
        {QStringLiteral("1-"), {}, std::nullopt},
        {QStringLiteral("102"), QStringLiteral("x"), std::nullopt},
        {QStringLiteral("12"), QStringLiteral("3"), std::nullopt},  // only 10 or a×10 carries an exponent
        {QStringLiteral("1e999"), {}, std::nullopt},                // not finite
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(("'" + c.text + "' ^ '" + c.exponent + "'").toStdString());
        const auto v = ParseTickNumber(c.text, c.exponent);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value);
        }
    }
}

TEST(TickNumber, AxisOffsetsAndFactors) {
    struct Case {
        QString text, exponent;
        bool ok;
        double multiplier, offset;
    };
    const Case cases[] = {
        {QStringLiteral("1e3"), {}, true, 1e3, 0},
        {QStringLiteral("1e-5"), {}, true, 1e-5, 0},
        {QStringLiteral("+1e6"), {}, true, 1, 1e6},
        {kMinus + QStringLiteral("2e3"), {}, true, 1, -2e3},
        {QStringLiteral("1e6+1.5e3"), {}, true, 1e6, 1.5e3},
        {kTimes + QStringLiteral("10"), kMinus + QStringLiteral("3"), true, 1e-3, 0},
        {kTimes + QStringLiteral("10^") + kMinus + QStringLiteral("3"), {}, true, 1e-3, 0},
        {QStringLiteral("12"), {}, false, 0, 0},
        {QStringLiteral("1e3e3"), {}, false, 0, 0},
        {QStringLiteral("e"), {}, false, 0, 0},
        {QStringLiteral("0e3"), {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + " ^ " + c.exponent).toStdString());
        const auto o = ParseAxisOffset(c.text, c.exponent);
        ASSERT_EQ(o.has_value(), c.ok);
        if (!o) continue;
        EXPECT_DOUBLE_EQ(o->multiplier, c.multiplier);
        EXPECT_DOUBLE_EQ(o->offset, c.offset);
    }
}

// Blobs as a renderer leaves them: digits 7 px wide and 10 high with 1 px between them.
Blob Digit(int left, int top) {
    return {left, top, left + 6, top + 10};
}

TEST(LabelGrouping, WordsKeepSignsPointsAndExponentsButNotTickMarks) {
    std::vector<Blob> blobs = {
        {10, 104, 16, 105}, Digit(17, 100),                        // "-2": a minus sign leads its digit
        Digit(40, 100),     {47, 108, 49, 110},   Digit(50, 100),  // "0.5": the point joins
        Digit(80, 100),     Digit(87, 100),       {94, 100, 98, 101},
        {99, 97, 103, 104},                        // "10", raised "-3"
        Digit(120, 100),    {130, 104, 136, 105},  // "7" and a Y tick mark 4 px to its right
    };
    const std::vector<Word> words = GroupIntoWords(blobs);
    ASSERT_EQ(words.size(), 5u);
    const auto find = [&](int left) {
        for (const Word& w : words)
            if (w.box.left == left) return w;
        ADD_FAILURE() << "no word at " << left;
        return Word{};
    };
    EXPECT_EQ(find(10).blobs.size(), 2u);
    EXPECT_FALSE(find(10).hasRaised);
    EXPECT_EQ(find(40).blobs.size(), 3u);
    const Word power = find(80);
    EXPECT_EQ(power.blobs.size(), 4u);
    ASSERT_TRUE(power.hasRaised);
    EXPECT_EQ(power.main.right, 93);  // "10" alone on the line
    EXPECT_EQ(power.raised.left, 94);
    EXPECT_EQ(find(120).blobs.size(), 1u);  // the tick mark stays out of the label
    EXPECT_EQ(find(130).blobs.size(), 1u);
}

TEST(LabelGrouping, RowsOfXLabelsAndColumnsOfYLabels) {
    std::vector<Blob> blobs;
    // X labels: four words on one level, one of them lower by a pixel (rounding); a title word further
    // down and a taller word beside the row stay out.
    for (int i = 0; i < 4; ++i) blobs.push_back(Digit(100 + 60 * i, 300 + (i == 2)));
    blobs.push_back({200, 330, 260, 344});  // the axis title's letters, as one blob
    blobs.push_back({400, 296, 406, 316});  // taller: no label of this row
    // Y labels: right edges at x = 80, one above the other; words of 1 to 3 digits.
    blobs.push_back(Digit(74, 50));
    blobs.push_back(Digit(67, 100)), blobs.push_back(Digit(74, 100));
    blobs.push_back(Digit(60, 150)), blobs.push_back(Digit(67, 150)), blobs.push_back(Digit(74, 150));
    const std::vector<Word> words = GroupIntoWords(blobs);
    const auto rows = FindLabelRows(words);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(words[rows[0][k]].box.left, 100 + 60 * int(k));
    const auto columns = FindLabelColumns(words);
    ASSERT_EQ(columns.size(), 1u);
    ASSERT_EQ(columns[0].size(), 3u);
    EXPECT_EQ(words[columns[0][0]].box.top, 50);
    EXPECT_EQ(words[columns[0][2]].box.left, 60);
}

TEST(LabelGrouping, OverlappingOrTooFewWordsAreNoRow) {
    // Two words only; and three that overlap (a line of text, not labels set apart).
    const std::vector<Word> two = GroupIntoWords({Digit(0, 0), Digit(50, 0)});
    EXPECT_TRUE(FindLabelRows(two).empty());
    EXPECT_TRUE(FindLabelColumns(GroupIntoWords({Digit(0, 0), Digit(0, 40)})).empty());
    const std::vector<Word> crowded = GroupIntoWords({Digit(0, 0), Digit(10, 0), Digit(20, 0)});
    EXPECT_TRUE(FindLabelRows(crowded).empty());
}

std::vector<TickSample> Ticks(std::initializer_list<std::pair<double, double>> list) {
    std::vector<TickSample> s;
    for (const auto& [position, value] : list) s.push_back({position, value});
    return s;
}

TEST(AxisFit, FitsRobustlyAndRefusesWhatItCannotSupport) {
    struct Case {
        const char* what;
        std::vector<TickSample> samples;
        int increasing;
        bool ok;
        AxisScale scale;
        std::size_t used;
    };
    const Case cases[] = {
        {"exact linear", Ticks({{50, 0}, {112, 2}, {174, 4}, {236, 6}}), +1, true, AxisScale::Linear, 4},
        {"one misread dropped", Ticks({{50, 0}, {112, 2}, {174, 7}, {236, 6}, {298, 8}}), +1, true,
         AxisScale::Linear, 4},
        {"a tick one pixel off dropped", Ticks({{50, 0}, {112, 2}, {175.2, 4}, {236, 6}, {298, 8}}), +1, true,
         AxisScale::Linear, 4},
        {"decades", Ticks({{300, 1}, {250, 10}, {200, 100}, {150, 1000}}), -1, true, AxisScale::Log10, 4},
        {"decades with a misread", Ticks({{300, 1}, {250, 10}, {200, 107}, {150, 1000}, {100, 1e4}}), -1,
         true, AxisScale::Log10, 4},
        {"linear values stay linear", Ticks({{300, 1}, {250, 2}, {200, 3}, {150, 4}}), -1, true,
         AxisScale::Linear, 4},
        {"two labels", Ticks({{50, 0}, {112, 2}}), +1, false, AxisScale::Linear, 2},
        {"only two of five agree", Ticks({{50, 0}, {112, 2}, {174, 9}, {236, 1}, {298, 3}}), +1, false,
         AxisScale::Linear, 0},
        {"values against the picture (minus signs lost)", Ticks({{50, 3}, {112, 2}, {174, 1}, {236, 0}}), +1,
         false, AxisScale::Linear, 4},
        {"three labels one number", Ticks({{50, 5}, {112, 5}, {174, 5}}), +1, false, AxisScale::Linear, 0},
        {"three ticks loosely", Ticks({{50, 0}, {112.6, 2}, {174, 4}}), +1, false, AxisScale::Linear, 3},
        // "0 2.5 5 7.5 10" read as "0 25 5 75 10": three agree, "5" between them does not.
        {"contradicted from inside", Ticks({{59, 0}, {115, 25}, {171, 5}, {227, 75}, {283, 10}}), +1, false,
         AxisScale::Linear, 3},
        // Every tick within 0.75 px, but scattered so that the line one spacing past the ends is unsure
        // (JPEG ringing moves marks so).
        {"four scattered ticks", Ticks({{100.35, 0}, {149.65, 1}, {199.65, 2}, {250.35, 3}}), +1, false,
         AxisScale::Linear, 4},
        {"nothing", {}, +1, false, AxisScale::Linear, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AxisFitRules rules;
        rules.increasing = c.increasing;
        const AxisFitResult fit = FitAxis(c.samples, rules);
        EXPECT_EQ(fit.ok, c.ok);
        if (c.used) {
            EXPECT_EQ(fit.used.size(), c.used);
        }
        if (!c.ok) continue;
        EXPECT_EQ(fit.scale, c.scale);
        EXPECT_LE(fit.residual, rules.maximumResidual);
        EXPECT_GT(fit.confidence, 0);
        EXPECT_LE(fit.confidence, 1);
        for (int i : fit.used) EXPECT_NEAR(FitPosition(fit, c.samples[i].value), c.samples[i].position, 0.75);
    }
}

// Ticks found on a picture are known to half a pixel: a few of them must pin the axis ends (every line
// through their half-pixel intervals within 0.9 px of the fit one spacing past the outermost), and no
// fit is proposed when no line passes through all of them.
TEST(AxisFit, TicksKnownToHalfAPixelMustPinTheAxisEnds) {
    const struct {
        const char* what;
        std::vector<TickSample> samples;
        double halfWidth;
        bool ok;
        double spread;  // expected end spread; infinity: no common line
    } cases[] = {
        // Three gnuplot ticks 51 px apart whose fit was a pixel off at the axis end.
        {"three ticks close together", Ticks({{68.5, -6}, {119.5, -4}, {170.5, -2}}), 0.5, false, 1.0},
        {"the same three, unchecked", Ticks({{68.5, -6}, {119.5, -4}, {170.5, -2}}), 0, true, 0},
        {"four ticks far apart", Ticks({{50.5, 0}, {150.5, 1}, {250.5, 2}, {350.5, 3}}), 0.5, true, 5.0 / 6},
        {"seven ticks",
         Ticks({{68.5, -6}, {119.5, -4}, {170.5, -2}, {221.5, 0}, {272.5, 2}, {323.5, 4}, {374.5, 6}}), 0.5,
         true, 2.0 / 3},
        // Each within 0.75 px of the least-squares line, but no line within half a pixel of all.
        {"five ticks no line passes", Ticks({{50, 0}, {100.6, 1}, {149.4, 2}, {200.6, 3}, {250, 4}}), 0.5,
         false, INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AxisFitRules rules;
        rules.tickHalfWidth = c.halfWidth;
        rules.maximumEndSpread = 0.9;
        rules.maximumEndError = 10;  // the scatter's own check apart
        const AxisFitResult fit = FitAxis(c.samples, rules);
        EXPECT_EQ(fit.ok, c.ok);
        EXPECT_EQ(fit.used.size(), c.samples.size());
        if (std::isinf(c.spread))
            EXPECT_TRUE(std::isinf(fit.endSpread)) << fit.endSpread;
        else
            EXPECT_NEAR(fit.endSpread, c.spread, 1e-6);
    }
}

TEST(AxisFit, PositionOfAValueOnALogAxis) {
    const AxisFitResult fit = FitAxis(Ticks({{300, 1}, {250, 10}, {200, 100}}), {3, 0.75, -1});
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(FitPosition(fit, std::sqrt(10.0)), 275, 1e-9);
    EXPECT_TRUE(std::isnan(FitPosition(fit, 0)));
    EXPECT_TRUE(std::isnan(FitPosition(fit, -1)));
}

// The detector on charts rendered with their truth: every axis it proposes maps the ends of the axis
// range within a pixel; the default matplotlib chart at 100 dpi is proposed whole.
class AxisDetection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { detector = new AxisDetector; }
    static void TearDownTestSuite() { delete detector, detector = nullptr; }
    static AxisDetector* detector;
};
AxisDetector* AxisDetection::detector = nullptr;

QJsonObject Truth(const QString& name) {
    QFile f(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/") + name + QStringLiteral(".json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

double EndError(const AxisProposal& axis, const QJsonObject& truth) {
    double error = 0;
    for (const QJsonValue end : truth.value(QStringLiteral("ends")).toArray()) {
        const QJsonArray e = end.toArray();
        error = std::max(error, std::abs(FitPosition(axis.fit, e.at(0).toDouble()) - e.at(1).toDouble()));
    }
    return error;
}

TEST_F(AxisDetection, RenderedChartsAreProposedWithinAPixelOrRefused) {
    const char* charts[] = {"mpl-default-negative-150", "mpl-default-log-150",     "mpl-default-offset-100",
                            "mpl-default-decimals-100", "ggplot-bw-offset-150",    "ggplot-gray-decimals-150",
                            "gnuplot-decimals-72",      "mpl-seaborn-negative-150"};
    for (const char* name : charts) {
        SCOPED_TRACE(name);
        const QImage picture(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/%1.png").arg(QLatin1String(name)));
        ASSERT_FALSE(picture.isNull());
        const QJsonObject truth = Truth(QLatin1String(name));
        const AxesProposal p = detector->Detect(picture);
        EXPECT_FALSE(p.cancelled);
        for (const auto& [axis, key] : {std::pair{&p.x, "x"}, std::pair{&p.y, "y"}}) {
            SCOPED_TRACE(key);
            const QJsonObject t = truth.value(QLatin1String(key)).toObject();
            ASSERT_TRUE(axis->proposed)
                << axis->reason.toStdString() << " read: " << axis->labelsRead.join(u' ').toStdString();
            EXPECT_EQ(axis->scale == AxisScale::Log10,
                      t.value(QStringLiteral("scale")).toString() == QStringLiteral("log10"));
            EXPECT_LE(EndError(*axis, t), 1.0);
            EXPECT_GE(axis->ticks.size(), 3u);
            EXPECT_TRUE(axis->reason.isEmpty());
        }
    }
}

// Charts that once gave confident wrong axes: a tick at the corner merged with the other axis's line
// (matplotlib classic), JPEG ringing moving Y ticks (gnuplot), grid lines in place of ticks (ggplot2
// minimal), a scanned copy at 72 dpi; and three gnuplot ticks on whole pixels that left the X axis's end
// a pixel off. Each axis is refused or right within a pixel.
TEST_F(AxisDetection, ChartsThatMisleadAreRefusedOrRight) {
    const char* charts[] = {"mpl-classic-log-100",         "mpl-classic-log-150",
                            "ggplot-minimal-decimals-150", "gnuplot-decimals-72-scan",
                            "gnuplot-negative-100-jpeg",   "gnuplot-negative-100"};
    for (const char* name : charts) {
        SCOPED_TRACE(name);
        QString file = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/%1.png").arg(QLatin1String(name));
        if (!QFile::exists(file)) file.replace(QStringLiteral(".png"), QStringLiteral(".jpg"));
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        const QJsonObject truth = Truth(QLatin1String(name));
        const AxesProposal p = detector->Detect(picture);
        for (const auto& [axis, key] : {std::pair{&p.x, "x"}, std::pair{&p.y, "y"}}) {
            if (!axis->proposed) continue;
            EXPECT_LE(EndError(*axis, truth.value(QLatin1String(key)).toObject()), 1.0) << key;
        }
    }
}

// Tick marks a pixel wide: matplotlib moves each onto the pixel centre half a pixel beyond its place on
// average (a line of 1.1 px with a faint fringe at 100 dpi, 0.7 px of partial ink in the classic style),
// which put the Y axes of these charts more than a pixel off at their ends; gnuplot draws full one-pixel
// marks where they fall, which keep their centres. Each axis is proposed and within the error allowed.
TEST_F(AxisDetection, MarksMovedOntoPixelCentresArePlacedAtTheirColumnsEdge) {
    const struct {
        const char* chart;
        double x, y;  // largest error at the axis ends, pixels
    } cases[] = {
        {"mpl-default-negative-100", 0.25, 0.6},  {"mpl-bmh-negative-100", 0.25, 0.6},
        {"mpl-classic-decimals-100", 0.25, 0.5},  {"mpl-classic-offset-100", 0.25, 0.25},
        {"mpl-default-decimals-100", 0.25, 0.25}, {"gnuplot-decimals-72", 0.25, 0.25},
        {"gnuplot-decimals-150", 0.25, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chart);
        const QImage picture(
            QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/%1.png").arg(QLatin1String(c.chart)));
        ASSERT_FALSE(picture.isNull());
        const QJsonObject truth = Truth(QLatin1String(c.chart));
        const AxesProposal p = detector->Detect(picture);
        ASSERT_TRUE(p.x.proposed && p.y.proposed) << p.x.reason.toStdString() << p.y.reason.toStdString();
        EXPECT_LE(EndError(p.x, truth.value(QStringLiteral("x")).toObject()), c.x);
        EXPECT_LE(EndError(p.y, truth.value(QStringLiteral("y")).toObject()), c.y);
    }
}

// The whole committed set (every renderer, style and dpi, the JPEG and scanned copies): no axis is
// proposed more than a pixel off at the ends of its range; an axis that cannot be read so is refused.
TEST_F(AxisDetection, NoAxisOfTheRenderedSetIsProposedWrong) {
    const QDir folder(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes"));
    const QStringList truths = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    ASSERT_GE(truths.size(), 192);
    int proposed = 0;
    for (const QString& name : truths) {
        const QString base = name.chopped(5);
        SCOPED_TRACE(base.toStdString());
        QString file = folder.filePath(base + QStringLiteral(".png"));
        if (!QFile::exists(file)) file = folder.filePath(base + QStringLiteral(".jpg"));
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull());
        const QJsonObject truth = Truth(base);
        const AxesProposal p = detector->Detect(picture);
        for (const auto& [axis, key] : {std::pair{&p.x, "x"}, std::pair{&p.y, "y"}}) {
            if (!axis->proposed) continue;
            ++proposed;
            EXPECT_LE(EndError(*axis, truth.value(QLatin1String(key)).toObject()), 1.0) << key;
        }
    }
    // Refusing everything would pass the check above: most axes are proposed.
    EXPECT_GE(proposed, 192);
}

TEST_F(AxisDetection, OffsetWrittenAtTheAxisEndIsApplied) {
    const QImage picture(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/mpl-default-offset-150.png"));
    const AxesProposal p = detector->Detect(picture);
    ASSERT_TRUE(p.y.proposed) << p.y.reason.toStdString();
    EXPECT_EQ(p.y.offsetText, QStringLiteral("+1e6"));
    for (const ProposedTick& t : p.y.ticks) EXPECT_GE(t.value, 1e6);
    EXPECT_LE(
        EndError(p.y, Truth(QStringLiteral("mpl-default-offset-150")).value(QStringLiteral("y")).toObject()),
        1.0);
}

TEST_F(AxisDetection, PicturesWithoutReadableAxesAreRefusedWithAReason) {
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A frame with tick marks but no labels; and the labels of a chart cut off below its second label.
    QImage frame = blank.copy();
    {
        QPainter painter(&frame);
        painter.drawRect(50, 20, 300, 240);
        for (int x = 50; x <= 350; x += 50) painter.drawLine(x, 260, x, 265);
    }
    const QImage chart(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/mpl-default-negative-150.png"));
    const QImage cut = chart.copy(0, 0, chart.width(), chart.height()).copy(0, 0, 140, chart.height());
    for (const QImage& picture : {blank, frame, cut, QImage()}) {
        const AxesProposal p = detector->Detect(picture);
        EXPECT_FALSE(p.x.proposed);
        EXPECT_FALSE(p.x.reason.isEmpty());
        EXPECT_TRUE(p.x.ticks.empty());
    }
    const QByteArray json = ProposalJson(detector->Detect(blank));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_TRUE(o.value(QStringLiteral("x")).isNull());
    EXPECT_TRUE(o.value(QStringLiteral("y")).isNull());
}

TEST_F(AxisDetection, ProgressIsReportedAndCancelStops) {
    const QImage picture(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/mpl-default-negative-100.png"));
    std::vector<int> seen;
    const AxesProposal whole = detector->Detect(picture, [&](int percent) {
        seen.push_back(percent);
        return true;
    });
    EXPECT_FALSE(whole.cancelled);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    int calls = 0;
    const AxesProposal stopped = detector->Detect(picture, [&](int) { return ++calls < 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.y.proposed);
    EXPECT_EQ(calls, 2);
}

TEST_F(AxisDetection, ProposalAsJson) {
    const QImage picture(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/mpl-default-log-150.png"));
    const AxesProposal p = detector->Detect(picture);
    const QJsonObject o = QJsonDocument::fromJson(ProposalJson(p)).object();
    const QJsonObject y = o.value(QStringLiteral("y")).toObject();
    EXPECT_EQ(y.value(QStringLiteral("scale")).toString(), QStringLiteral("log10"));
    const QJsonArray ticks = y.value(QStringLiteral("ticks")).toArray();
    ASSERT_EQ(std::size_t(ticks.size()), p.y.ticks.size());
    for (int i = 0; i < ticks.size(); ++i) {
        const QJsonArray t = ticks.at(i).toArray();
        ASSERT_EQ(t.size(), 3);
        EXPECT_DOUBLE_EQ(t.at(0).toDouble(), p.y.ticks[std::size_t(i)].px);
        EXPECT_DOUBLE_EQ(t.at(1).toDouble(), p.y.ticks[std::size_t(i)].py);
        EXPECT_DOUBLE_EQ(t.at(2).toDouble(), p.y.ticks[std::size_t(i)].value);
    }
    EXPECT_DOUBLE_EQ(y.value(QStringLiteral("residual")).toDouble(), p.y.residual);
}

}  // namespace

namespace {

// The proposal as the program's calibration: converting a tick's place gives the tick's value, a click
// on the pixel holding a value gives it, a refused axis keeps what was there.
TEST_F(AxisDetection, ProposalBecomesATwoPointCalibration) {
    const QString name = QStringLiteral("mpl-default-log-150");
    const QImage picture(QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/%1.png").arg(name));
    const AxesProposal p = detector->Detect(picture);
    ASSERT_TRUE(p.x.proposed && p.y.proposed);
    Calibration base;
    base.perspective = true;
    const Calibration c = ProposedCalibration(p, picture.size(), base);
    EXPECT_TRUE(c.Complete());
    EXPECT_FALSE(c.perspective);
    EXPECT_EQ(c.xScale, AxisScale::Linear);
    EXPECT_EQ(c.yScale, AxisScale::Log10);
    EXPECT_DOUBLE_EQ(c.xMinValue, 0);
    EXPECT_DOUBLE_EQ(c.xMaxValue, 5);
    EXPECT_DOUBLE_EQ(c.yMinValue, 1);
    EXPECT_DOUBLE_EQ(c.yMaxValue, 1e4);
    EXPECT_EQ(CheckCalibration(c), CalibrationProblem::None);
    // The truth's tick positions, clicked as pixels: within a picture pixel's worth of the value.
    const QJsonObject truth = Truth(name);
    const double xPerPixel = 5.0 / (truth[QStringLiteral("x")][QStringLiteral("ends")][1][1].toDouble() -
                                    truth[QStringLiteral("x")][QStringLiteral("ends")][0][1].toDouble());
    for (const QJsonValue tick : truth[QStringLiteral("x")][QStringLiteral("ticks")].toArray()) {
        const double value = tick[0].toDouble(), px = tick[1].toDouble();
        const double at = std::floor(px);  // the pixel holding it
        double x = 0, y = 0;
        ImageToData(c, at / picture.width(), 0.5, x, y);
        EXPECT_NEAR(x, value, 1.0 * xPerPixel) << value;
    }
    for (const QJsonValue tick : truth[QStringLiteral("y")][QStringLiteral("ticks")].toArray()) {
        const double value = tick[0].toDouble(), py = tick[1].toDouble();
        double x = 0, y = 0;
        ImageToData(c, 0.5, std::floor(py) / picture.height(), x, y);
        EXPECT_NEAR(std::log10(y), std::log10(value), 1.0 * 4.0 / 230) << value;  // 4 decades over ~230 px
    }
    AxesProposal onlyX = p;
    onlyX.y = AxisProposal{};
    const Calibration d = ProposedCalibration(onlyX, picture.size(), Calibration{});
    EXPECT_TRUE(d.xMinSet && d.xMaxSet);
    EXPECT_FALSE(d.yMinSet || d.yMaxSet);
    EXPECT_DOUBLE_EQ(d.yMaxValue, Calibration{}.yMaxValue);
}

}  // namespace
