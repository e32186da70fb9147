// Dates and times on an axis: typed text to seconds and back, over leap years, month ends, the years
// before 1970 and after 2038, and the regional formats. CTest runs this file under several time zones
// with daylight saving and a decimal-comma locale: none of them may move a value.
#include "core/Calibration.h"
#include "core/DateAxis.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr AxisValueKind kDate = AxisValueKind::DateTime, kTime = AxisValueKind::TimeOfDay;
const QLocale kC = QLocale::c();

AxisValueFormat Iso(DatePrecision p, AxisValueKind kind = kDate) {
    return {kind, DateTextStyle::Iso, p};
}
AxisValueFormat Regional(DatePrecision p, AxisValueKind kind = kDate) {
    return {kind, DateTextStyle::Regional, p};
}

TEST(DateAxis, TypedTextGivesSecondsSince1970AndShowsBackTheSame) {
    struct {
        const char* typed;
        AxisValueKind kind;
        double seconds;
        DatePrecision shownAt;
        const char* shown;
    } cases[] = {
        {"1970-01-01", kDate, 0, DatePrecision::Day, "1970-01-01"},
        {"2013-06-30", kDate, 1372550400, DatePrecision::Day, "2013-06-30"},
        {"2013-06-30T14:05", kDate, 1372601100, DatePrecision::Minute, "2013-06-30T14:05"},
        {"2013-06-30T14:05:30", kDate, 1372601130, DatePrecision::Second, "2013-06-30T14:05:30"},
        {"2013-06-30 14:05:30Z", kDate, 1372601130, DatePrecision::Second, "2013-06-30T14:05:30"},
        {"  2013-06-30T14:05:30.25 ", kDate, 1372601130.25, DatePrecision::Second, "2013-06-30T14:05:30"},
        {"2013-06-30T14:05:30,5", kDate, 1372601130.5, DatePrecision::Minute, "2013-06-30T14:06"},
        {"2013-06", kDate, 1370044800, DatePrecision::Month, "2013-06"},
        {"2009", kDate, 1230768000, DatePrecision::Year, "2009"},
        // Leap days: every fourth year, not 1900 or 2100, but 2000.
        {"2012-02-29", kDate, 1330473600, DatePrecision::Day, "2012-02-29"},
        {"2000-02-29T12:00", kDate, 951825600, DatePrecision::Minute, "2000-02-29T12:00"},
        {"2100-03-01", kDate, 4107542400, DatePrecision::Day, "2100-03-01"},
        // Month ends and year ends.
        {"2013-04-30T23:59:59", kDate, 1367366399, DatePrecision::Second, "2013-04-30T23:59:59"},
        {"2013-12-31T23:59:59", kDate, 1388534399, DatePrecision::Second, "2013-12-31T23:59:59"},
        // Before 1970 and after the 32-bit end of 2038.
        {"1969-12-31T23:59:59", kDate, -1, DatePrecision::Second, "1969-12-31T23:59:59"},
        {"1900-01-01", kDate, -2208988800, DatePrecision::Day, "1900-01-01"},
        {"1600-02-29", kDate, -11670998400, DatePrecision::Day, "1600-02-29"},
        {"2038-01-19T03:14:08", kDate, 2147483648, DatePrecision::Second, "2038-01-19T03:14:08"},
        {"9999-12-31", kDate, 253402214400, DatePrecision::Day, "9999-12-31"},
        // Time-of-day axes: seconds since midnight; beyond one day and below zero as shown.
        {"14:05", kTime, 50700, DatePrecision::Minute, "14:05"},
        {"14:05:30", kTime, 50730, DatePrecision::Second, "14:05:30"},
        {"00:00:00.5", kTime, 0.5, DatePrecision::Second, "00:00:01"},
        {"23:59:59", kTime, 86399, DatePrecision::Second, "23:59:59"},
        {"25:00", kTime, 90000, DatePrecision::Minute, "25:00"},
        {"-01:30", kTime, -5400, DatePrecision::Minute, "-01:30"},
    };
    for (const auto& t : cases) {
        double seconds = 0;
        ASSERT_TRUE(TryParseAxisValue(QString::fromUtf8(t.typed), t.kind, kC, seconds)) << t.typed;
        EXPECT_EQ(seconds, t.seconds) << t.typed;
        EXPECT_EQ(AxisValueText(seconds, Iso(t.shownAt, t.kind), kC).toStdString(), t.shown) << t.typed;
        // What is shown reads back to the value within the unit shown.
        double back = 0;
        ASSERT_TRUE(TryParseAxisValue(QString::fromUtf8(t.shown), t.kind, kC, back)) << t.shown;
        EXPECT_LE(std::fabs(back - seconds), PrecisionSeconds(t.shownAt)) << t.typed;
    }
}

TEST(DateAxis, DaysAndTimesThatDoNotExistAreRefused) {
    const char* dates[] = {"2013-02-29",
                           "1900-02-29",
                           "2100-02-29",
                           "2013-04-31",
                           "2013-13-01",
                           "2013-00-10",
                           "2013-06-00",
                           "2013-06-30T24:00",
                           "2013-06-30T12:60",
                           "2013-06-30T12:00:60",
                           "2013-06-30T12:00+02:00",
                           "2013-6-30",
                           "30.06.2013x",
                           "",
                           "  ",
                           "2013-06-30T",
                           "nan",
                           "1.5e9",
                           "2013-06-30Z"};
    for (const char* text : dates) {
        double seconds = 42;
        EXPECT_FALSE(TryParseAxisValue(QString::fromUtf8(text), kDate, kC, seconds)) << text;
        EXPECT_EQ(seconds, 42) << text;
    }
    const char* times[] = {"14:60", "14:05:60", "14", "2013-06-30", "14:5", "AM"};
    for (const char* text : times) {
        double seconds = 42;
        EXPECT_FALSE(TryParseAxisValue(QString::fromUtf8(text), kTime, kC, seconds)) << text;
    }
    double seconds = 0;
    EXPECT_FALSE(TryParseAxisValue(QStringLiteral("2013-06-30"), AxisValueKind::Number, kC, seconds));
}

TEST(DateAxis, RoundingCarriesIntoTheNextMinuteDayMonthAndYear) {
    struct {
        const char* typed;
        AxisValueFormat format;
        const char* shown;
    } cases[] = {
        {"2013-05-31T23:59:59.6", Iso(DatePrecision::Second), "2013-06-01T00:00:00"},
        {"2013-12-31T23:59:40", Iso(DatePrecision::Minute), "2014-01-01T00:00"},
        {"2012-02-28T12:00", Iso(DatePrecision::Day), "2012-02-29"},
        {"2012-02-28T11:59:59", Iso(DatePrecision::Day), "2012-02-28"},
        // A month is the one holding the nearest day: a moment before June is June, mid-June stays June.
        {"2013-05-31T23:00", Iso(DatePrecision::Month), "2013-06"},
        {"2013-06-15T13:00", Iso(DatePrecision::Month), "2013-06"},
        {"2013-06-30T11:00", Iso(DatePrecision::Month), "2013-06"},
        {"2012-12-31T18:00", Iso(DatePrecision::Year), "2013"},
        {"1969-12-31T23:59:59.5", Iso(DatePrecision::Second), "1970-01-01T00:00:00"},
        {"1969-12-31T23:59:59.4", Iso(DatePrecision::Second), "1969-12-31T23:59:59"},
    };
    for (const auto& t : cases) {
        double seconds = 0;
        ASSERT_TRUE(TryParseAxisValue(QString::fromUtf8(t.typed), kDate, kC, seconds)) << t.typed;
        EXPECT_EQ(AxisValueText(seconds, t.format, kC).toStdString(), t.shown) << t.typed;
    }
}

TEST(DateAxis, RegionalFormatsReadAndShowWithFourDigitYears) {
    struct {
        const char* locale;
        const char* typed;
        double seconds;
        AxisValueFormat format;
        const char* shown;
    } cases[] = {
        {"en_US", "6/30/2013", 1372550400, Regional(DatePrecision::Day), "6/30/2013"},
        {"en_US", "6/30/2013 2:05 PM", 1372601100, Regional(DatePrecision::Minute), "6/30/2013 2:05 PM"},
        {"en_US", "6/30/2013 2:05:30 PM", 1372601130, Regional(DatePrecision::Second),
         "6/30/2013 2:05:30 PM"},
        {"en_US", "Jun 2013", 1370044800, Regional(DatePrecision::Month), "Jun 2013"},
        {"de_DE", "30.06.2013", 1372550400, Regional(DatePrecision::Day), "30.06.2013"},
        {"de_DE", "30.06.1901 14:05:30", -2161850070, Regional(DatePrecision::Second), "30.06.1901 14:05:30"},
        {"de_DE", "29.02.2040", 2214086400, Regional(DatePrecision::Day), "29.02.2040"},
        {"en_GB", "31/12/1969", -86400, Regional(DatePrecision::Day), "31/12/1969"},
        {"pt_BR", "20/10/2013 00:30", 1382229000, Regional(DatePrecision::Minute), "20/10/2013 00:30"},
        {"en_US", "2:05 PM", 50700, Regional(DatePrecision::Minute, kTime), "2:05 PM"},
        {"de_DE", "14:05:30", 50730, Regional(DatePrecision::Second, kTime), "14:05:30"},
    };
    for (const auto& t : cases) {
        const QLocale locale(QString::fromLatin1(t.locale));
        double seconds = 0;
        ASSERT_TRUE(TryParseAxisValue(QString::fromUtf8(t.typed), t.format.kind, locale, seconds))
            << t.locale << " " << t.typed;
        EXPECT_EQ(seconds, t.seconds) << t.locale << " " << t.typed;
        EXPECT_EQ(AxisValueText(seconds, t.format, locale).toStdString(), t.shown)
            << t.locale << " " << t.typed;
    }
    // ISO 8601 is read in every locale.
    double seconds = 0;
    ASSERT_TRUE(
        TryParseAxisValue(QStringLiteral("2013-06-30"), kDate, QLocale(QStringLiteral("de_DE")), seconds));
    EXPECT_EQ(seconds, 1372550400);
    // A two-digit year is no regional date: no century is guessed.
    EXPECT_FALSE(
        TryParseAxisValue(QStringLiteral("6/30/13"), kDate, QLocale(QStringLiteral("en_US")), seconds));
}

// Whatever the machine's zone and regional settings (CTest runs this under Europe/Berlin,
// America/Sao_Paulo and a decimal-comma locale), the days around the changes of daylight saving convert
// as every other day, and the system's own formats round-trip.
TEST(DateAxis, NoTimeZoneOrDaylightSavingMovesAValue) {
    tzset();
    struct {
        const char* typed;
        double seconds;
    } cases[] = {
        {"2013-03-31T02:30", 1364697000},  // does not exist in Berlin
        {"2013-10-27T02:30", 1382841000},  // happens twice in Berlin
        {"2013-10-20T00:30", 1382229000},  // does not exist in Sao Paulo
        {"2014-02-15T23:30", 1392507000},  // happens twice in Sao Paulo
    };
    const QLocale system = QLocale::system();
    for (const auto& t : cases) {
        double seconds = 0;
        ASSERT_TRUE(TryParseAxisValue(QString::fromUtf8(t.typed), kDate, system, seconds)) << t.typed;
        EXPECT_EQ(seconds, t.seconds) << t.typed;
        for (DatePrecision p : {DatePrecision::Second, DatePrecision::Minute, DatePrecision::Day}) {
            for (const AxisValueFormat& f : {Iso(p), Regional(p)}) {
                const QString shown = AxisValueText(seconds, f, system, u',');
                double back = 0;
                ASSERT_TRUE(TryParseAxisValue(shown, kDate, system, back)) << shown.toStdString();
                EXPECT_LE(std::fabs(back - seconds), PrecisionSeconds(p) / 2) << shown.toStdString();
            }
        }
    }
}

TEST(DateAxis, ValuesWithoutADateAreShownAsNumbers) {
    EXPECT_EQ(AxisValueText(std::nan(""), Iso(DatePrecision::Second), kC), QStringLiteral("NAN"));
    EXPECT_EQ(AxisValueText(1e300, Iso(DatePrecision::Day), kC, u','), QStringLiteral("1E300"));
    EXPECT_EQ(AxisValueText(-1e15, Iso(DatePrecision::Day), kC), QStringLiteral("-1E15"));
    EXPECT_EQ(AxisValueText(1e300, Iso(DatePrecision::Second, kTime), kC), QStringLiteral("1E300"));
    EXPECT_EQ(AxisValueText(2.5, AxisValueFormat{}, kC, u','), QStringLiteral("2,5"));
}

double Seconds(const char* text, AxisValueKind kind = kDate) {
    double seconds = 0;
    EXPECT_TRUE(TryParseAxisValue(QString::fromUtf8(text), kind, kC, seconds)) << text;
    return seconds;
}

TEST(DateAxis, GridLinesFallOnRoundDatesAndTimes) {
    struct {
        const char *low, *high;
        AxisValueKind kind;
        DatePrecision precision;
        std::vector<const char*> shown;
    } cases[] = {
        {"2009-01-01",
         "2013-01-01",
         kDate,
         DatePrecision::Month,
         {"2009-01", "2009-07", "2010-01", "2010-07", "2011-01", "2011-07", "2012-01", "2012-07", "2013-01"}},
        {"2009-01-01",
         "2021-01-01",
         kDate,
         DatePrecision::Year,
         {"2010", "2012", "2014", "2016", "2018", "2020"}},
        {"2013-01-15",
         "2013-06-20",
         kDate,
         DatePrecision::Month,
         {"2013-02", "2013-03", "2013-04", "2013-05", "2013-06"}},
        {"1899-12-20", "1900-03-10", kDate, DatePrecision::Month, {"1900-01", "1900-02", "1900-03"}},
        {"1970-01-01",
         "2100-01-01",
         kDate,
         DatePrecision::Year,
         {"1980", "2000", "2020", "2040", "2060", "2080", "2100"}},
        {"2012-02-26",
         "2012-03-03",
         kDate,
         DatePrecision::Day,
         {"2012-02-26", "2012-02-27", "2012-02-28", "2012-02-29", "2012-03-01", "2012-03-02", "2012-03-03"}},
        {"2013-06-30T00:10",
         "2013-06-30T05:50",
         kDate,
         DatePrecision::Minute,
         {"2013-06-30T01:00", "2013-06-30T02:00", "2013-06-30T03:00", "2013-06-30T04:00",
          "2013-06-30T05:00"}},
        {"00:00",
         "24:00",
         kTime,
         DatePrecision::Minute,
         {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00", "24:00"}},
        {"14:05:01",
         "14:05:09",
         kTime,
         DatePrecision::Second,
         {"14:05:01", "14:05:02", "14:05:03", "14:05:04", "14:05:05", "14:05:06", "14:05:07", "14:05:08",
          "14:05:09"}},
    };
    for (const auto& t : cases) {
        DatePrecision precision = DatePrecision::Second;
        const std::vector<double> values =
            DateGridValues(Seconds(t.low, t.kind), Seconds(t.high, t.kind), t.kind, precision);
        std::vector<std::string> shown;
        for (double v : values)
            shown.push_back(AxisValueText(v, {t.kind, DateTextStyle::Iso, precision}, kC).toStdString());
        EXPECT_EQ(shown, std::vector<std::string>(t.shown.begin(), t.shown.end())) << t.low;
        EXPECT_EQ(precision, t.precision) << t.low;
    }
    // Never more than 12 lines, whatever the span.
    for (double span = 0.5; span < 1e12; span *= 1.37) {
        DatePrecision precision;
        EXPECT_LE(DateGridValues(-1e9, -1e9 + span, kDate, precision).size(), 12u) << span;
        EXPECT_LE(DateGridValues(0, span, kTime, precision).size(), 12u) << span;
    }
}

TEST(DateAxis, AnAxisOfDatesConvertsLinearlyInSeconds) {
    // 2009-01-01 at the left reference, 2013-01-01 at the right: halfway is 2011-01-01T00:00 less half
    // the leap day of 2012, exactly.
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
    ASSERT_TRUE(TryParseAxisValue(QStringLiteral("2009-01-01"), kDate, kC, c.xMinValue));
    ASSERT_TRUE(TryParseAxisValue(QStringLiteral("2013-01-01"), kDate, kC, c.xMaxValue));
    c.xValues = Iso(DatePrecision::Second);
    double x = 0, y = 0;
    ImageToData(c, 0.5, 0.5, x, y);
    EXPECT_EQ(AxisValueText(x, c.xValues, kC).toStdString(), "2011-01-01T12:00:00");
    RelPoint rel;
    ASSERT_TRUE(DataToImage(c, x, y, rel));
    EXPECT_NEAR(rel.relX, 0.5, 1e-15);
}

}  // namespace
