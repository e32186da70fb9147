// Tables of points: number texts, the three layouts, quoting, refused options, the uncertainty columns
// and the file on disk.
#include "output/TableExport.h"

#include "core/NumberText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// Checks point tables from their text alone. Tests describe lines with plain Pt and LineData
// values, MakeLines turns these into a LineList, and Rows passes that to TableRows on a 640 x 480
// picture, mostly to compare the rows with lists written out by hand. Where hand-written answers
// would not be enough, a second way of getting the result serves as reference: the C library's
// exponent format for numbers, the four corners of a pixel for uncertainty, and rows streamed
// through ForEachTableRow for large tables. Random data comes from fixed seeds, so a failing value
// turns up again on the next run.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The data values x, y and the picture position relX, relY (fractions of width and height) are
// independent here: nothing derives one from the other. Tests of plain values leave the position
// at the centre, while the uncertainty test must fill in a matching pair through ImageToData.
struct Pt {
    double x, y;
    double relX = 0.5, relY = 0.5;
};

struct LineData {
    QString name;
    std::vector<Pt> points;
};

// Points are added in the order given, without sorting, so a case can hand over a line captured
// right to left. A line with no points still gets its entry, which the cases about empty columns
// and missing rows depend on.
LineList MakeLines(const std::vector<LineData>& wanted) {
    LineList lines;
    for (const auto& w : wanted) {
        lines.push_back(std::make_unique<DataPointList>(0, psSolid, w.name, 1));
        for (const Pt& pt : w.points) {
            auto* p = new DataPoint;
            p->x = pt.x, p->y = pt.y, p->relX = pt.relX, p->relY = pt.relY;
            lines.back()->AddPoint(p);
        }
    }
    return lines;
}

// The default semicolon clashes with neither a decimal point nor a decimal comma, so a test can
// change the separator without making the options invalid.
TableOptions Options(TableLayout layout, QChar delimiter = u';') {
    TableOptions o;
    o.layout = layout;
    o.delimiter = delimiter;
    return o;
}

// The LineList is a temporary that is gone once this returns, so the rows that tests compare have
// already outlived the lines they were made from.
QStringList Rows(const std::vector<LineData>& lines, const TableOptions& options, const Calibration& c = {}) {
    return TableRows(MakeLines(lines), c, 640, 480, options);
}

// The value of a number field as the program reads typed numbers.
double Read(const QString& field, QChar separator = u'.') {
    // NaN compares unequal to everything, itself included. EXPECT_TRUE does not stop the test, so
    // if a failed read leaves v alone, the caller's comparison fails as well instead of matching
    // some leftover number.
    double v = std::nan("");
    EXPECT_TRUE(TryStrToFloat(field, v, separator)) << field.toStdString();
    return v;
}

// Reference rounding: the C library's correctly rounded exponent form, read back.
double RoundedTo(double v, int digits) {
    // %e prints one digit before the point, hence digits - 1 after it: 9.96 with 2 digits becomes
    // "1.0e+01" and reads back as 10. Even 17 digits with a sign and a three-digit exponent take
    // about 24 characters, well inside the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    return std::strtod(buf, nullptr);
}

// ---------------------------------------------------------------- numbers

TEST(TableNumber, ShortestOfFixedAndExponentForm) {
    // The length is compared after rounding and after dropping trailing zeros. 1000 takes four
    // characters against three for "1E3"; 123456 at 2 digits is 120000, six characters against
    // five for "1.2E5". Rounding may also carry into a new digit, as 9.96 does on becoming "10".
    // Negative zero loses its sign, and NaN and infinity give an empty text.
    const struct {
        double value;
        int digits;
        QChar separator;
        const char* text;
    } cases[] = {
        {0.5, 15, u'.', "0.5"},
        {2, 15, u'.', "2"},
        {-2, 15, u'.', "-2"},
        {0, 15, u'.', "0"},
        {-0.0, 15, u'.', "0"},
        {1234.5, 15, u'.', "1234.5"},
        {100, 15, u'.', "100"},  // "1E2" is as long: fixed wins a tie
        {1000, 15, u'.', "1E3"},
        {0.01, 15, u'.', "0.01"},  // as long as "1E-2"
        {0.001, 15, u'.', "1E-3"},
        {0.00012, 15, u'.', "1.2E-4"},
        {1.5e-7, 15, u'.', "1.5E-7"},
        {1e20, 15, u'.', "1E20"},
        {-123456789.125, 15, u'.', "-123456789.125"},
        {0.1, 17, u'.', "0.10000000000000001"},
        {0.1, 15, u'.', "0.1"},
        {1.0 / 3, 1, u'.', "0.3"},
        {2.0 / 3, 1, u'.', "0.7"},
        {9.96, 2, u'.', "10"},
        {0.0996, 2, u'.', "0.1"},
        {123456, 2, u'.', "1.2E5"},
        {2.675, 3, u'.', "2.67"},  // the double lies just below 2.675
        {0.125, 2, u'.', "0.12"},  // an exact tie goes to the even digit
        {0.375, 2, u'.', "0.38"},
        {0.5, 15, u',', "0,5"},
        {-1.5e-7, 15, u',', "-1,5E-7"},
        {std::nan(""), 15, u'.', ""},
        {INFINITY, 15, u'.', ""},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the value and digit
    // count in the message tell which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(TableNumber(c.value, c.digits, c.separator), QString::fromLatin1(c.text))
            << c.value << " with " << c.digits << " digits";
}

// Every digit count reads back as the correctly rounded value, 17 digits as the double itself.
TEST(TableNumber, ReadsBackAsTheCorrectlyRoundedValue) {
    // The fixed seed makes the 140000 checks (20000 values at 7 digit counts) the same on each
    // run, so the first failure, where ASSERT_EQ stops, can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        for (int digits : {1, 2, 6, 14, 15, 16, 17}) {
            const double back = Read(TableNumber(v, digits, u','), u',');
            ASSERT_EQ(back, RoundedTo(v, digits)) << v << " with " << digits << " digits";
        }
        // 17 significant digits are enough to tell any two doubles apart, so exact equality is
        // right here and no tolerance is needed. This check also goes through the decimal point,
        // while the loop above uses the comma.
        ASSERT_EQ(Read(TableNumber(v, 17)), v);
    }
    // Doubles that a short decimal almost hits, where rounding a short form twice would go wrong.
    for (double v : {0.15, 0.25, 0.35, 1.005, 2.675, 1.45, 8.345, 1e23, 5e-324, 1.5e300}) {
        for (int digits = 1; digits <= 17; ++digits)
            EXPECT_EQ(Read(TableNumber(v, digits)), RoundedTo(v, digits))
                << v << " with " << digits << " digits";
    }
}

// The text the C library's correctly rounded exponent form leads to: its digits without trailing zeros,
// laid out in fixed or exponent form, whichever is shorter (fixed on a tie).
std::string ReferenceText(double v, int digits) {
    // -0.0 == 0 is true, so both zeros come out as "0" without a sign.
    if (v == 0) return "0";
    char buf[64];
    // The sign is left out here and put in front at the end. It adds one character to both forms,
    // so it cannot change which of them is shorter.
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(v));
    std::string d;
    const char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') d += *p;
    // atoi accepts the signed, zero-padded exponent that %e writes, such as "+05" or "-07". e is
    // the power of ten of the first digit, and the trimming that follows does not change it,
    // because it removes digits from the right end.
    const int e = std::atoi(p + 1);
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    const int n = static_cast<int>(d.size());
    std::string fixed;
    if (e >= 0) {
        // e + 1 digits stand before the comma. With digits "12" and e = 3 both are used and two
        // zeros are added, giving "1200"; with "125" and e = 1 the first two go in front and the
        // rest follows the comma, giving "12,5".
        fixed = d.substr(0, std::min(n, e + 1)) + std::string(std::max(0, e + 1 - n), '0');
        if (n > e + 1) fixed += "," + d.substr(static_cast<std::size_t>(e + 1));
    } else {
        // Below 1 there are -e - 1 zeros between the comma and the first digit. For 0.00012, e is
        // -4 and the digits are "12", so three zeros give "0,00012"; at seven characters it loses
        // to "1,2E-4" with six.
        fixed = "0," + std::string(static_cast<std::size_t>(-e - 1), '0') + d;
    }
    const std::string exponent = d.substr(0, 1) + (n > 1 ? "," + d.substr(1) : "") + "E" + std::to_string(e);
    return (v < 0 ? "-" : "") + (fixed.size() <= exponent.size() ? fixed : exponent);
}

// Every digit count over doubles of every kind: any bit pattern (subnormals included), short decimals,
// exact binary fractions (true ties) and their neighbours (near ties).
TEST(TableNumber, MatchesTheCorrectlyRoundedDigitsInEveryForm) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 12000; ++i) {
        double v;
        switch (i % 4) {
            case 0:
                // Shifting right by 12 clears the sign and the 11 exponent bits, which leaves a
                // subnormal (or zero). Unshifted patterns may be NaN or infinite, which have no
                // digits to compare, so those are drawn again.
                do v = std::bit_cast<double>(rng() >> (i % 8 == 0 ? 12 : 0));  // every 8th value a subnormal
                while (!std::isfinite(v));
                break;
            case 1:
                v = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<int>(rng() % 12));
                break;
            case 2:
                // An integer below 2^20 divided by a power of two up to 2^39 is held exactly, so
                // its decimal expansion can end in a true half: 0.125 at 2 digits must go to the
                // even digit.
                v = std::ldexp(static_cast<double>(rng() % (1u << 20)), -static_cast<int>(rng() % 40));
                break;
            default:
                // A number ending in a half is moved to the next double, towards zero or upwards.
                // It then lies within a hair of the tie, where a rounding decision made on too few
                // digits would go the wrong way.
                v = std::nextafter((static_cast<double>(rng() % 100000) + 0.5) *
                                       std::pow(10.0, static_cast<int>(rng() % 40) - 20),
                                   rng() % 2 ? 0.0 : INFINITY);
        }
        // The sign is drawn separately because the cases other than raw bit patterns make no
        // negative values; a zero becomes -0.0 here.
        if (rng() % 2) v = -v;
        for (int digits = 1; digits <= 17; ++digits)
            ASSERT_EQ(TableNumber(v, digits, u',').toStdString(), ReferenceText(v, digits))
                << std::hexfloat << v << " with " << digits << " digits";
    }
}

// ---------------------------------------------------------------- layouts

// Lines A (1, 2), (5, 6) and B (3.5, 4): the example of the combined result file.
const std::vector<LineData> kTwoLines = {{"A", {{1, 2}, {5, 6}}}, {"B", {{3.5, 4}}}};

// Rows pair points by their index, not by X. A shorter line is filled with empty cells, so each
// row keeps the same number of fields: with 3, 1 and 0 points the third row is "3;3;;;;", six
// fields. Each name is followed by an empty cell to cover its Y column, and no lines at all still
// give two header rows, both empty.
TEST(TableRows, SideBySide) {
    TableOptions noHeader = Options(TableLayout::SideBySide);
    noHeader.header = false;
    TableOptions fewDigits = Options(TableLayout::SideBySide, u'\t');
    fewDigits.significantDigits = 2;
    const struct {
        const char* what;
        std::vector<LineData> lines;
        TableOptions options;
        QStringList rows;
    } cases[] = {
        {"semicolons",
         kTwoLines,
         Options(TableLayout::SideBySide),
         {"A;;B;", "X;Y;X;Y", "1;2;3.5;4", "5;6;;"}},
        {"no header", kTwoLines, noHeader, {"1;2;3.5;4", "5;6;;"}},
        {"tabs, two digits", {{"A", {{1.2345, -0.000123456}}}}, fewDigits, {"A\t", "X\tY", "1.2\t-1.2E-4"}},
        {"lines of 3, 1 and 0 points",
         {{"a", {{1, 1}, {2, 2}, {3, 3}}}, {"b", {{4, 4}}}, {"c", {}}},
         Options(TableLayout::SideBySide),
         {"a;;b;;c;", "X;Y;X;Y;X;Y", "1;1;4;4;;", "2;2;;;;", "3;3;;;;"}},
        {"no lines", {}, Options(TableLayout::SideBySide), {"", ""}},
        {"a value that cannot be computed",
         {{"A", {{std::nan(""), 1}}}},
         Options(TableLayout::SideBySide),
         {"A;", "X;Y", ";1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.lines, c.options), c.rows) << c.what;
}

// The line name is repeated on each data row, so a line without points leaves no trace in the
// table. The header here is one row, against two in the side-by-side layout, and it remains when
// there are no points.
TEST(TableRows, LongFormat) {
    TableOptions noHeader = Options(TableLayout::Long, u',');
    noHeader.header = false;
    const struct {
        const char* what;
        std::vector<LineData> lines;
        TableOptions options;
        QStringList rows;
    } cases[] = {
        {"lines in order, points in order, empty lines give no rows",
         {{"empty", {}}, {"A", {{1, 2}, {5, 6}}}, {"none", {}}, {"B", {{3.5, 4}}}, {"last", {}}},
         Options(TableLayout::Long),
         {"line;x;y", "A;1;2", "A;5;6", "B;3.5;4"}},
        {"no header", kTwoLines, noHeader, {"A,1,2", "A,5,6", "B,3.5,4"}},
        {"only empty lines", {{"a", {}}, {"b", {}}}, Options(TableLayout::Long), {"line;x;y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.lines, c.options), c.rows) << c.what;
}

Calibration WithScales(AxisScale x, AxisScale y) {
    Calibration c;
    c.xScale = x;
    c.yScale = y;
    return c;
}

// Without a step the rows stand at the union of the lines' own X values, and a line's cell is
// interpolated inside its range. On a log axis this happens in logarithms: X = 10 is halfway from
// 1 to 100, so Y halfway from 0 to 2 is 1. At a vertical step (1, 0), (1, 5) the row at X = 1
// shows 0, while 1.5 is computed from the upper end and gives 5.
TEST(TableRows, SharedX) {
    const Calibration linear;
    const Calibration logX = WithScales(AxisScale::Log10, AxisScale::Linear);
    const Calibration logY = WithScales(AxisScale::Linear, AxisScale::Log10);
    TableOptions step = Options(TableLayout::SharedX);
    step.xStep = 0.3;
    TableOptions awkwardStep = Options(TableLayout::SharedX);
    // In doubles 7 * 0.1 is slightly more than 0.7, so a plain comparison with the largest X would
    // lose the last row. With the step of 0.3 the next X after 0.9 would be 1.2, truly beyond the
    // end at 1, and the table stops short of it.
    awkwardStep.xStep = 0.1;
    TableOptions noHeader = Options(TableLayout::SharedX);
    noHeader.header = false;
    const struct {
        const char* what;
        std::vector<LineData> lines;
        Calibration calibration;
        TableOptions options;
        QStringList rows;
    } cases[] = {
        {"lines of different ranges: empty outside each line's own range",
         {{"A", {{0, 0}, {2, 2}, {4, 4}}}, {"B", {{1, 10}, {3, 30}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;B", "0;0;", "1;1;10", "2;2;20", "3;3;30", "4;4;"}},
        {"the same X in several lines is one row",
         {{"A", {{1, 1}, {2, 2}}}, {"B", {{1, 5}, {2, 6}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;B", "1;1;5", "2;2;6"}},
        {"a vertical step: the first point at its X, each side from its own end of the step",
         {{"A", {{0, 0}, {1, 0}, {1, 5}, {2, 5}}}, {"B", {{0.5, 1}, {1.5, 1}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;B", "0;0;", "0.5;0;1", "1;0;1", "1.5;5;1", "2;5;"}},
        {"points captured right to left are taken in X order",
         {{"A", {{3, 3}, {1, 1}}}, {"B", {{2, 0}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;B", "1;1;", "2;2;0", "3;3;"}},
        {"own points come back exactly",
         {{"A", {{0.1, 0.7}, {0.3, 0.2}}}, {"B", {{0.2, 1.0 / 3}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;B", "0.1;0.7;", "0.2;0.45;0.333333333333333", "0.3;0.2;"}},
        {"a log X axis interpolates in decades",
         {{"A", {{1, 0}, {100, 2}}}, {"B", {{10, 7}}}},
         logX,
         Options(TableLayout::SharedX),
         {"X;A;B", "1;0;", "10;1;7", "100;2;"}},
        {"a log Y axis interpolates in decades",
         {{"A", {{0, 1}, {2, 100}}}, {"B", {{1, 5}}}},
         logY,
         Options(TableLayout::SharedX),
         {"X;A;B", "0;1;", "1;10;5", "2;100;"}},
        {"a line without points keeps an empty column",
         {{"A", {{1, 1}, {2, 2}}}, {"none", {}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A;none", "1;1;", "2;2;"}},
        {"a fixed step stops at the largest X",
         {{"A", {{0, 0}, {1, 10}}}},
         linear,
         step,
         {"X;A", "0;0", "0.3;3", "0.6;6", "0.9;9"}},
        {"a fixed step that reaches the largest X only up to rounding still ends on it",
         {{"A", {{0, 0}, {0.7, 7}}}},
         linear,
         awkwardStep,
         {"X;A", "0;0", "0.1;1", "0.2;2", "0.3;3", "0.4;4", "0.5;5", "0.6;6", "0.7;7"}},
        {"no header", {{"A", {{1, 1}}}}, linear, noHeader, {"1;1"}},
        {"points that cannot be placed are left out",
         {{"A", {{std::nan(""), 1}, {1, 1}, {2, std::nan("")}, {3, 3}}}},
         linear,
         Options(TableLayout::SharedX),
         {"X;A", "1;1", "3;3"}},
    };
    // The calibration is part of the case because it decides between linear and logarithmic
    // interpolation; the same points would give other rows under another scale.
    for (const auto& c : cases) EXPECT_EQ(Rows(c.lines, c.options, c.calibration), c.rows) << c.what;
}

// ---------------------------------------------------------------- fields and refusals

// On an axis of dates every layout writes the dates in the axis's format, with their seconds beside
// them when asked for; a value that cannot be computed stays empty in both columns.
TEST(TableRows, DateAxesWriteDatesAndOptionallyTheirSeconds) {
    Calibration dates;
    dates.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
    Calibration times = dates;
    times.xValues = {};
    times.yValues = {AxisValueKind::TimeOfDay, DateTextStyle::Iso, DatePrecision::Second};
    const auto with = [](TableLayout layout, bool seconds, bool uncertainty = false) {
        TableOptions o = Options(layout);
        o.seconds = seconds;
        o.uncertainty = uncertainty;
        return o;
    };
    // 2013-06-30, 1969-12-31T23:00 (rounds to 1970-01-01), 2012-02-29T06:00
    const std::vector<LineData> lines = {{"A", {{1372550400, 2.5}, {-3600, 50730}}},
                                         {"B", {{1330495200, 7}, {std::nan(""), 1}}}};
    const struct {
        const char* what;
        TableOptions options;
        const Calibration& calibration;
        QStringList rows;
    } cases[] = {
        {"side by side",
         with(TableLayout::SideBySide, false),
         dates,
         {"A;;B;", "X;Y;X;Y", "2013-06-30;2.5;2012-02-29;7", "1970-01-01;50730;;1"}},
        {"side by side with seconds",
         with(TableLayout::SideBySide, true),
         dates,
         {"A;;;B;;", "X;X seconds;Y;X;X seconds;Y", "2013-06-30;1372550400;2.5;2012-02-29;1330495200;7",
          "1970-01-01;-3600;50730;;;1"}},
        // (the calibration has no reference points, so no uncertainty)
        {"long with seconds and uncertainty",
         with(TableLayout::Long, true, true),
         dates,
         {"line;x;x seconds;dX;y;dY", "A;2013-06-30;1372550400;;2.5;", "A;1970-01-01;-3600;;50730;",
          "B;2012-02-29;1330495200;;7;", "B;;;;1;"}},
        {"times of day on Y",
         with(TableLayout::Long, false),
         times,
         {"line;x;y", "A;1372550400;00:00:03", "A;-3600;14:05:30", "B;1330495200;00:00:07", "B;;00:00:01"}},
        {"shared X of dates",
         with(TableLayout::SharedX, true),
         dates,
         {"X;X seconds;A;B", "1970-01-01;-3600;50730;", "2012-02-29;1330495200;1556.79597524032;7",
          "2013-06-30;1372550400;2.5;"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(lines, c.options, c.calibration), c.rows) << c.what;
    // Without an axis of dates the seconds option changes nothing.
    EXPECT_EQ(Rows(kTwoLines, with(TableLayout::SideBySide, true)),
              Rows(kTwoLines, with(TableLayout::SideBySide, false)));
}

TEST(TableRows, QuotesFieldsThatHoldTheDelimiterAQuoteOrALineEnd) {
    const struct {
        QString name;
        QChar delimiter;
        QString field;
    } cases[] = {
        {"a;b", u';', "\"a;b\""},
        {"a,b", u';', "a,b"},
        {"a,b", u',', "\"a,b\""},
        {"a\tb", u'\t', "\"a\tb\""},
        {"say \"hi\"", u';', "\"say \"\"hi\"\"\""},
        {"two\nrows", u';', "\"two\nrows\""},
        {"cr\r", u'\t', "\"cr\r\""},
        {"plain", u',', "plain"},
    };
    for (const auto& c : cases) {
        for (TableLayout layout : {TableLayout::SideBySide, TableLayout::SharedX, TableLayout::Long}) {
            const QStringList rows = Rows({{c.name, {{1, 2}}}}, Options(layout, c.delimiter));
            // The name sits somewhere else in each layout: first in the header with an empty cell
            // after it, second in the header after "X", or at the start of a data row. Quoting is
            // thus checked in headers as well as in data.
            const QString expected = layout == TableLayout::SideBySide ? c.field + c.delimiter
                                     : layout == TableLayout::SharedX  ? u'X' + c.delimiter + c.field
                                                                       : c.field;
            // In the long layout rows[0] is the fixed "line;x;y" heading, so the name is taken
            // from rows[1], and cutting to the field's length leaves out the numbers after it. A
            // name with a line end still makes one list entry, since rows are separate strings.
            EXPECT_EQ(layout == TableLayout::Long ? rows[1].left(c.field.size()) : rows[0], expected)
                << c.name.toStdString();
        }
    }
    // Numbers under a decimal comma need no quotes once the delimiter is not a comma.
    TableOptions comma = Options(TableLayout::Long);
    comma.decimalSeparator = u',';
    EXPECT_EQ(Rows({{"A", {{0.5, -1.25}}}}, comma), QStringList({"line;x;y", "A;0,5;-1,25"}));
}

TEST(TableRows, RefusesOptionsThatMakeNoTable) {
    // Each entry starts from the default options and changes as little as it can, so there is a
    // single reason to refuse it. The '.' delimiter clashes with the default decimal point, and 0
    // and 18 lie just outside the accepted 1 to 17 digits.
    auto with = [](auto change) {
        TableOptions o;
        change(o);
        return o;
    };
    const TableOptions refused[] = {
        with([](TableOptions& o) {
            o.delimiter = u',';
            o.decimalSeparator = u',';
        }),
        with([](TableOptions& o) { o.delimiter = u'.'; }),
        with([](TableOptions& o) { o.delimiter = u'"'; }),
        with([](TableOptions& o) { o.significantDigits = 0; }),
        with([](TableOptions& o) { o.significantDigits = 18; }),
        with([](TableOptions& o) { o.xStep = -1; }),
        with([](TableOptions& o) { o.xStep = std::nan(""); }),
    };
    for (const TableOptions& o : refused) {
        EXPECT_FALSE(TableOptionsProblem(o).isEmpty());
        // The message and the exception must agree: options that give a non-empty problem text
        // must also make TableRows throw rather than return a partial table.
        EXPECT_THROW(Rows(kTwoLines, o), std::invalid_argument);
    }
    EXPECT_EQ(TableOptionsProblem(with([](TableOptions& o) {
                  o.delimiter = u',';
                  o.decimalSeparator = u',';
              })),
              "The delimiter and the decimal separator must differ.");
    // A step so fine that the grid would not fit in memory.
    TableOptions tiny = Options(TableLayout::SharedX);
    // The step is positive and finite; it is the X range of the line that makes it impossible,
    // since 1 / 1e-12 asks for about 10^12 rows.
    tiny.xStep = 1e-12;
    EXPECT_THROW(Rows({{"A", {{0, 0}, {1, 1}}}}, tiny), std::invalid_argument);
}

// ---------------------------------------------------------------- uncertainty

// Axes turned by 20 degrees and sheared against each other, on a picture of 640 x 480 pixels.
Calibration RotatedCalibration() {
    Calibration c;
    const double t = 20 * M_PI / 180;
    // Picture Y runs downwards, so the sine is subtracted to tilt the X axis upwards. Both axes
    // start at the same point, which therefore stands for X = 0 and Y = -5. As neither axis
    // follows the pixel grid, a step of one pixel either way changes both values, and a spread
    // taken from the width or the height alone would be wrong.
    c.xMinRef = {0.2, 0.8};
    c.xMaxRef = {0.2 + 0.6 * std::cos(t), 0.8 - 0.6 * std::sin(t)};
    c.yMinRef = {0.2, 0.8};
    c.yMaxRef = {0.1, 0.15};
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinValue = 0, c.xMaxValue = 100, c.yMinValue = -5, c.yMaxValue = 5;
    return c;
}

// Half the range of a value over the pixel square centred on the position, from its four corners
// (the extremes of a straight-axis conversion lie there).
struct HalfRange {
    double dx, dy;
};
// Positions are fractions, so half a pixel is 0.5 / w across and 0.5 / h down. The order of the
// corners does not matter, as just the largest and smallest of the four values are used,
// separately for X and Y.
HalfRange CornerHalfRange(const Calibration& c, double relX, double relY, int w, int h) {
    double xs[4], ys[4];
    int k = 0;
    for (double sx : {-0.5, 0.5}) {
        for (double sy : {-0.5, 0.5}) {
            ImageToData(c, relX + sx / w, relY + sy / h, xs[k], ys[k]);
            ++k;
        }
    }
    return {(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4)) / 2,
            (*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4)) / 2};
}

TEST(TableRows, UncertaintyIsHalfTheRangeOverOnePixel) {
    const Calibration c = RotatedCalibration();
    const int w = 640, h = 480;
    std::vector<LineData> data = {{"A", {}}, {"B", {}}};
    for (const auto& [rx, ry] : {std::pair{0.3, 0.6}, {0.55, 0.4}, {0.9, 0.1}}) {
        double x, y;
        ImageToData(c, rx, ry, x, y);
        // The values come from the same position that is stored with them, so the expected spread,
        // computed from relX and relY, belongs to the printed x and y.
        data[0].points.push_back({x, y, rx, ry});
    }
    // Line B repeats A's second point, which adds no new X to the shared grid. Its rows therefore
    // all lie within A's range, and A's dY column is never empty when it is read below.
    data[1].points = {data[0].points[1]};

    auto options = [](TableLayout layout) {
        TableOptions o = Options(layout);
        o.uncertainty = true;
        o.significantDigits = 17;
        return o;
    };
    const LineList lines = MakeLines(data);
    const QStringList sideBySide = TableRows(lines, c, w, h, options(TableLayout::SideBySide));
    const QStringList longRows = TableRows(lines, c, w, h, options(TableLayout::Long));
    const QStringList shared = TableRows(lines, c, w, h, options(TableLayout::SharedX));
    ASSERT_EQ(sideBySide.mid(0, 2), QStringList({"A;;;;B;;;", "X;dX;Y;dY;X;dX;Y;dY"}));
    ASSERT_EQ(longRows[0], "line;x;dX;y;dY");
    ASSERT_EQ(shared[0], "X;A;dY;B;dY");
    ASSERT_EQ(longRows.size(), 5);

    for (std::size_t i = 0; i < data[0].points.size(); ++i) {
        const Pt& p = data[0].points[i];
        const HalfRange expected = CornerHalfRange(c, p.relX, p.relY, w, h);
        // The tolerances below are relative to the expected spread; a spread of zero would make
        // them zero too and leave nothing worth comparing.
        ASSERT_GT(expected.dx, 0);
        // Side by side has two header rows and the long layout one, hence the offsets 2 and 1.
        // Line A comes first in both, so point i is found at the same distance from each header.
        const QStringList side = sideBySide[2 + static_cast<int>(i)].split(u';');
        const QStringList lng = longRows[1 + static_cast<int>(i)].split(u';');
        EXPECT_EQ(Read(side[0]), p.x);
        EXPECT_NEAR(Read(side[1]), expected.dx, 1e-9 * expected.dx);
        EXPECT_EQ(Read(side[2]), p.y);
        EXPECT_NEAR(Read(side[3]), expected.dy, 1e-9 * expected.dy);
        // After the name, the long row holds the same four texts as A's first four columns, so the
        // two layouts must agree to the last character.
        EXPECT_EQ(lng.mid(1), side.mid(0, 4));
    }
    // On straight axes the spread is the same everywhere, so the shared grid's dY between points too.
    const double dy = CornerHalfRange(c, 0.5, 0.5, w, h).dy;
    for (int r = 1; r < shared.size(); ++r) {
        const QStringList f = shared[r].split(u';');
        // Fields are X, A, dY, B, dY, so index 2 is A's uncertainty.
        EXPECT_NEAR(Read(f[2]), dy, 1e-9 * dy) << shared[r].toStdString();
    }
}

// A table big enough to be built in parts matches the same rows streamed one by one: lines at their own
// random X, one over a narrower range (empty cells at both ends), repeated X and a vertical step.
TEST(TableRows, BigSharedXTableMatchesTheStreamedRows) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<LineData> data;
    for (int l = 0; l < 4; ++l) {
        LineData line{QStringLiteral("L%1").arg(l), {}};
        const double from = l == 3 ? 300 : 0, to = l == 3 ? 700 : 1000;
        for (int i = 0; i < 20000; ++i) {
            const double x = from + u(rng) * (to - from);
            // The sine is scaled to stay between 1 and 11, because the second case puts these
            // values on a logarithmic Y axis, which has no place for zero or negative numbers.
            line.points.push_back({x, std::sin(x / 40 + l) * 5 + 6, x / 1000, 0.5});
        }
        std::sort(line.points.begin(), line.points.end(), [](const Pt& a, const Pt& b) { return a.x < b.x; });
        // This must follow the sort: copying X from the point before keeps the line in order,
        // while Y stays different, which makes the vertical step. It happens 20 times per line.
        for (int i = 1000; i < 20000; i += 997) line.points[i].x = line.points[i - 1].x;  // repeated X
        data.push_back(std::move(line));
    }
    const LineList lines = MakeLines(data);
    Calibration logY = RotatedCalibration();
    // The minimum has to be replaced along with the scale, since the -5 set by RotatedCalibration
    // has no logarithm.
    logY.yScale = AxisScale::Log10, logY.yMinValue = 0.1, logY.yMaxValue = 100;
    TableOptions uncertain = Options(TableLayout::SharedX);
    uncertain.uncertainty = true;
    TableOptions noHeader = Options(TableLayout::SharedX);
    noHeader.header = false;
    const std::pair<Calibration, TableOptions> cases[] = {
        {{}, Options(TableLayout::SharedX)},
        {logY, uncertain},
        {{}, noHeader},
    };
    for (const auto& [c, options] : cases) {
        const QStringList rows = TableRows(lines, c, 640, 480, options);
        QStringList streamed;
        ForEachTableRow(lines, c, 640, 480, options, [&streamed](const QString& row) {
            streamed.append(row);
            return true;
        });
        // 80000 points with few repeated X give nearly that many rows. The bound fails the test if
        // the table ever shrinks to a size that no longer exercises the large case.
        ASSERT_GT(rows.size(), 70000);
        ASSERT_EQ(rows.size(), streamed.size());
        for (int r = 0; r < rows.size(); ++r) ASSERT_EQ(rows[r], streamed[r]) << "row " << r;
    }
}

// Rows share their text in blocks: each must still act as a string of its own. It ends in a '\0' like
// any QString's text, outlives the table and the other rows of its block, and changes alone, also when
// it is the last one holding its block (then its text can grow in place).
TEST(TableRows, EachRowActsAsAStringOfItsOwn) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1000);
    std::vector<LineData> many;  // enough X for a table built in parts on two threads
    for (int l = 0; l < 3; ++l) {
        LineData line{QStringLiteral("L%1").arg(l), {}};
        for (int i = 0; i < 30000; ++i) line.points.push_back({u(rng), u(rng)});
        std::sort(line.points.begin(), line.points.end(), [](const Pt& a, const Pt& b) { return a.x < b.x; });
        many.push_back(std::move(line));
    }
    const std::pair<std::vector<LineData>, TableLayout> cases[] = {
        {kTwoLines, TableLayout::SideBySide},
        {kTwoLines, TableLayout::Long},
        {many, TableLayout::SharedX},
    };
    for (const auto& [data, layout] : cases) {
        QStringList rows = Rows(data, Options(layout));
        QStringList own;  // the same texts, each in an allocation of its own
        // Built from pointer and length, the QString copies the characters. A plain copy of row
        // would share its text and change along with any damage to it, hiding what this test looks
        // for.
        for (const QString& row : rows) own.append(QString(row.constData(), row.size()));
        for (const QString& row : std::as_const(rows)) ASSERT_EQ(row.utf16()[row.size()], 0);

        const qsizetype middle = rows.size() / 2;
        // These copies share text with the rows instead of duplicating it. In both small tables,
        // which have four rows, middle is 2, so kept shares text with the very row that is
        // prepended to below and must still read as before.
        QString kept = rows[middle], last = rows.back();
        const QString tail = QStringLiteral(";changed"), head = QStringLiteral("changed;");
        // Growing row 1 must not run into row 2 behind it, and growing row 2 at the front must not
        // overwrite row 1. Rows 0 and 3 are checked as the neighbours on either side.
        rows[1].append(tail);
        rows[2].prepend(head);
        EXPECT_EQ(rows[0], own[0]);
        EXPECT_EQ(rows[1], own[1] + tail);
        EXPECT_EQ(rows[2], head + own[2]);
        EXPECT_EQ(rows[3], own[3]);
        rows.clear();
        EXPECT_EQ(kept, own[middle]);
        // The order matters: the list is cleared first and then last, so that kept can be the
        // remaining holder of its block before it grows at both ends.
        last.clear();
        kept.append(tail);
        kept.prepend(head);
        EXPECT_EQ(kept, head + own[middle] + tail);
        EXPECT_EQ(kept.utf16()[kept.size()], 0);
    }
}

// ---------------------------------------------------------------- the file

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A marker instead of an empty array keeps a file that cannot be opened apart from one that is
    // empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The first write provides the old contents that the refused one must leave in place. The two
// failures have unrelated exception types: invalid_argument for bad options, as in TableRows, and
// runtime_error for a path that cannot be written, here because its folders do not exist and are
// not created.
TEST(WriteTableFile, RowsEndWithCrLfAndAFailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    const LineList lines = MakeLines(kTwoLines);
    WriteTableFile(path, lines, {}, 640, 480, Options(TableLayout::Long));
    EXPECT_EQ(ReadAll(path), "line;x;y\r\nA;1;2\r\nA;5;6\r\nB;3.5;4\r\n");

    TableOptions refused;
    refused.delimiter = refused.decimalSeparator;
    EXPECT_THROW(WriteTableFile(path, lines, {}, 640, 480, refused), std::invalid_argument);
    EXPECT_EQ(ReadAll(path), "line;x;y\r\nA;1;2\r\nA;5;6\r\nB;3.5;4\r\n");
    EXPECT_THROW(WriteTableFile(dir.filePath("no/such/folder/t.csv"), lines, {}, 640, 480, {}),
                 std::runtime_error);
}

}  // namespace
