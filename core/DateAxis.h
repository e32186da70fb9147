// Dates and times on an axis: typed as text, held as seconds, shown as text again.
//
// A date/time axis value is the number of seconds since 1970-01-01T00:00:00 UTC; a time-of-day axis
// value the number of seconds since midnight. Both are plain numbers to the calibration, so the
// conversion is the linear one. Every date here is a date of the proleptic Gregorian calendar in UTC:
// no time zone and no daylight-saving rule of the machine ever enters a conversion.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <vector>

// What an axis's values are.
enum class AxisValueKind : std::uint8_t {
    Number,     // plain numbers, as before
    DateTime,   // seconds since 1970-01-01T00:00:00 UTC
    TimeOfDay,  // seconds since midnight
};

// How dates and times are written: ISO 8601 (2013-06-30T14:05:30) or the user's regional short date
// and time formats (with four-digit years, so no century is ever guessed).
enum class DateTextStyle : std::uint8_t { Iso, Regional };

// The smallest unit shown. Seconds, minutes and days are rounded to the nearest; a month or a year is
// the one holding the day the value rounds to, so the first of June at 00:00 less a moment is June.
enum class DatePrecision : std::uint8_t { Second, Minute, Day, Month, Year };

struct AxisValueFormat {
    AxisValueKind kind = AxisValueKind::Number;
    DateTextStyle style = DateTextStyle::Iso;
    DatePrecision precision = DatePrecision::Second;

    bool IsDate() const { return kind != AxisValueKind::Number; }
    friend bool operator==(const AxisValueFormat&, const AxisValueFormat&) = default;
};

// Seconds since 1970-01-01T00:00:00 UTC of a civil date and time (proleptic Gregorian, any year of
// -9999..9999); false for a day or time that does not exist (2013-02-29, 24:01).
bool CivilToSeconds(int year, int month, int day, int hour, int minute, double second, double& seconds);

// The civil date and time of a number of seconds since 1970 UTC, the second with its fraction; false
// when the value is not finite or its year is outside -9999..9999.
struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
    double second = 0;
};
bool SecondsToCivil(double seconds, CivilTime& civil);

// Reads typed text as an axis value of the kind (DateTime or TimeOfDay). Accepted: ISO 8601 dates
// "2013-06-30", "2013-06", "2013", date and time "2013-06-30T14:05", "2013-06-30 14:05:30.25" (a
// trailing "Z" is allowed: it is UTC anyway; other offsets are refused), times "14:05", "14:05:30"
// (on a time-of-day axis also "-01:30" and "25:00", as shown for values outside one day); and the
// regional formats: the short date format with a four-digit year, optionally followed by a blank and
// the short time format with or without seconds, and the short month name with the year ("Jun 2013").
// Blanks at both ends are ignored. A fraction of a second may use a point or a comma.
bool TryParseAxisValue(const QString& text, AxisValueKind kind, const QLocale& locale, double& seconds);

// The text of an axis value in the format; a value beyond the years -9999..9999 or not finite is
// written as a number of seconds (FloatToStr). Number axes are written with FloatToStr too.
QString AxisValueText(double value, const AxisValueFormat& format, const QLocale& locale,
                      QChar decimalSeparator = u'.');

// A date or time as it would be typed: in the format's style, to the day when the value is a whole
// day, to the minute when a whole minute, otherwise to the second (times of day: to the minute or the
// second).
QString AxisValueTypedText(double value, const AxisValueFormat& format, const QLocale& locale,
                           QChar decimalSeparator = u'.');

// The message shown for text that does not read as a date or time of the kind.
QString DateConversionErrorMessage(const QString& text, AxisValueKind kind, const QLocale& locale);

// The regional formats as used here: the locale's short date format with a four-digit year, its short
// time format with seconds added when they are shown.
QString RegionalDateFormat(const QLocale& locale);
QString RegionalTimeFormat(const QLocale& locale, bool withSeconds);

// Round dates or times for grid lines over [low, high] (seconds, low < high): whole seconds, minutes,
// hours, days, months (their first days) or years, in the finest of the usual steps of the unit (1, 2,
// 5, 10, 15, 30 seconds or minutes; 1, 2, 3, 6, 12 hours; 1, 2, 7 days; 1, 2, 3, 6 months; 1, 2, 5
// years times a power of ten) that gives at most ten values; empty when none fits. precision is the unit the
// values need to be told apart (a grid of months shows to the month).
std::vector<double> DateGridValues(double low, double high, AxisValueKind kind, DatePrecision& precision);

// The length of the unit of the precision in seconds (a month counts 31 days, a year 366): how far a
// value shown at the precision can be from the value.
double PrecisionSeconds(DatePrecision precision);
