#include "core/DateAxis.h"

#include "core/NumberText.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <chrono>
#include <cmath>

namespace {

constexpr double kDay = 86400;
constexpr int kMinYear = -9999, kMaxYear = 9999;

// Days since 1970-01-01 of a civil date; false for a date that does not exist.
bool DaysOf(int year, int month, int day, long long& days) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > 31) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                          std::chrono::day{unsigned(day)}};
    if (!ymd.ok()) return false;
    days = std::chrono::sys_days{ymd}.time_since_epoch().count();
    return true;
}

void CivilOfDays(long long days, int& year, int& month, int& day) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    year = int(ymd.year()), month = int(unsigned(ymd.month())), day = int(unsigned(ymd.day()));
}

// The fraction digits after the separator as a fraction of a second.
double FractionOf(const QString& digits) {
    if (digits.isEmpty()) return 0;
    double value = 0;
    TryStrToFloat(QStringLiteral("0.") + digits, value);
    return value;
}

bool ParseIso(const QString& text, AxisValueKind kind, double& seconds) {
    if (kind == AxisValueKind::TimeOfDay) {
        static const QRegularExpression time(
            QStringLiteral("^(-?)(\\d{1,4}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?$"));
        const auto m = time.match(text);
        if (!m.hasMatch()) return false;
        const int hour = m.captured(2).toInt(), minute = m.captured(3).toInt();
        const int second = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
        if (minute > 59 || second > 59) return false;
        const double magnitude = hour * 3600.0 + minute * 60.0 + second + FractionOf(m.captured(5));
        seconds = m.captured(1).isEmpty() ? magnitude : -magnitude;
        return true;
    }
    static const QRegularExpression dateTime(
        QStringLiteral("^(-?\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:[T "
                       "](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?Z?)?)?)?$"));
    const auto m = dateTime.match(text);
    if (!m.hasMatch()) return false;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    const int day = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    return CivilToSeconds(year, month, day, hour, minute, second + FractionOf(m.captured(7)), seconds);
}

bool SecondsOfTime(const QTime& t, double& seconds) {
    if (!t.isValid()) return false;
    seconds = t.msecsSinceStartOfDay() / 1000.0;
    return true;
}

bool SecondsOfDate(const QDate& d, double& seconds) {
    return d.isValid() && CivilToSeconds(d.year(), d.month(), d.day(), 0, 0, 0, seconds);
}

bool ParseRegional(const QString& text, AxisValueKind kind, const QLocale& locale, double& seconds) {
    if (kind == AxisValueKind::TimeOfDay) {
        for (bool withSeconds : {true, false})
            if (SecondsOfTime(locale.toTime(text, RegionalTimeFormat(locale, withSeconds)), seconds))
                return true;
        return false;
    }
    const QString dateFormat = RegionalDateFormat(locale);
    if (SecondsOfDate(locale.toDate(text, dateFormat), seconds)) return true;
    if (SecondsOfDate(locale.toDate(text, QStringLiteral("MMM yyyy")), seconds)) return true;
    // A date and a time: the date format may hold blanks itself, so every blank is tried as the break.
    for (qsizetype at = text.indexOf(u' '); at > 0; at = text.indexOf(u' ', at + 1)) {
        double day = 0, time = 0;
        if (!SecondsOfDate(locale.toDate(text.left(at), dateFormat), day)) continue;
        const QString rest = text.mid(at + 1).trimmed();
        for (bool withSeconds : {true, false}) {
            if (SecondsOfTime(locale.toTime(rest, RegionalTimeFormat(locale, withSeconds)), time)) {
                seconds = day + time;
                return true;
            }
        }
    }
    return false;
}

// Half a unit goes up, before 1970 as after it (std::round would send -0.5 s back a second).
double RoundToUnit(double value, double unit) {
    return std::floor(value / unit + 0.5) * unit;
}

QString TwoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString YearText(int year) {
    return year < 0 ? QStringLiteral("-%1").arg(-year, 4, 10, QLatin1Char('0'))
                    : QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
}

QString TimeOfDayText(double value, const AxisValueFormat& format, const QLocale& locale, QChar sep) {
    const bool seconds = format.precision == DatePrecision::Second;
    const double unit = seconds ? 1 : 60;
    const double t = RoundToUnit(value, unit);
    if (!std::isfinite(t) || std::fabs(t) > 1e12) return FloatToStr(value, sep);
    if (format.style == DateTextStyle::Regional && t >= 0 && t < kDay) {
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(t) * 1000);
        return locale.toString(time, RegionalTimeFormat(locale, seconds));
    }
    const double magnitude = std::fabs(t);
    const long long total = (long long)magnitude;
    QString text = t < 0 ? QStringLiteral("-") : QString();
    text += TwoDigits(int(total / 3600)) + u':' + TwoDigits(int(total / 60 % 60));
    if (seconds) text += u':' + TwoDigits(int(total % 60));
    return text;
}

}  // namespace

bool CivilToSeconds(int year, int month, int day, int hour, int minute, double second, double& seconds) {
    long long days = 0;
    if (!DaysOf(year, month, day, days)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || !(second >= 0) || !(second < 60)) return false;
    seconds = double(days) * kDay + (hour * 3600 + minute * 60) + second;
    return true;
}

bool SecondsToCivil(double seconds, CivilTime& civil) {
    if (!std::isfinite(seconds)) return false;
    const double days = std::floor(seconds / kDay);
    // 10,000 years either way of 1970 in days, with room for the rounding of the division.
    if (std::fabs(days) > 4.0e6) return false;
    double rest = seconds - days * kDay;
    long long d = (long long)days;
    if (rest >= kDay) rest -= kDay, ++d;  // the division rounded down a value just below the next day
    if (rest < 0) rest = 0;
    CivilTime c;
    CivilOfDays(d, c.year, c.month, c.day);
    if (c.year < kMinYear || c.year > kMaxYear) return false;
    const int whole = int(rest);
    c.hour = whole / 3600, c.minute = whole / 60 % 60;
    c.second = rest - (c.hour * 3600 + c.minute * 60);
    civil = c;
    return true;
}

bool TryParseAxisValue(const QString& typed, AxisValueKind kind, const QLocale& locale, double& seconds) {
    if (kind == AxisValueKind::Number) return false;
    const QString text = typed.trimmed();
    if (text.isEmpty()) return false;
    return ParseIso(text, kind, seconds) || ParseRegional(text, kind, locale, seconds);
}

QString AxisValueText(double value, const AxisValueFormat& format, const QLocale& locale, QChar sep) {
    if (format.kind == AxisValueKind::Number) return FloatToStr(value, sep);
    if (format.kind == AxisValueKind::TimeOfDay) return TimeOfDayText(value, format, locale, sep);

    double rounded = value;
    switch (format.precision) {
        case DatePrecision::Second:
            rounded = RoundToUnit(value, 1);
            break;
        case DatePrecision::Minute:
            rounded = RoundToUnit(value, 60);
            break;
        case DatePrecision::Day:
        case DatePrecision::Month:
        case DatePrecision::Year:
            rounded = RoundToUnit(value, kDay);
            break;
    }
    CivilTime c;
    if (!SecondsToCivil(rounded, c)) return FloatToStr(value, sep);
    const int second = int(c.second);
    if (format.style == DateTextStyle::Iso) {
        QString text = YearText(c.year);
        if (format.precision == DatePrecision::Year) return text;
        text += u'-' + TwoDigits(c.month);
        if (format.precision == DatePrecision::Month) return text;
        text += u'-' + TwoDigits(c.day);
        if (format.precision == DatePrecision::Day) return text;
        text += u'T' + TwoDigits(c.hour) + u':' + TwoDigits(c.minute);
        if (format.precision == DatePrecision::Minute) return text;
        return text + u':' + TwoDigits(second);
    }
    const QDate date(c.year, c.month, c.day);
    switch (format.precision) {
        case DatePrecision::Year:
            return YearText(c.year);
        case DatePrecision::Month:
            return locale.toString(date, QStringLiteral("MMM yyyy"));
        case DatePrecision::Day:
            return locale.toString(date, RegionalDateFormat(locale));
        case DatePrecision::Minute:
        case DatePrecision::Second:
            break;
    }
    const bool withSeconds = format.precision == DatePrecision::Second;
    return locale.toString(date, RegionalDateFormat(locale)) + u' ' +
           locale.toString(QTime(c.hour, c.minute, withSeconds ? second : 0),
                           RegionalTimeFormat(locale, withSeconds));
}

QString RegionalDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString RegionalTimeFormat(const QLocale& locale, bool withSeconds) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (withSeconds && !format.contains(QLatin1String("ss")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    if (!withSeconds) {
        format.remove(QLatin1String(":ss"));
        format.remove(QLatin1String(".ss"));
    }
    return format;
}

QString DateConversionErrorMessage(const QString& text, AxisValueKind kind, const QLocale& locale) {
    const QString shown = ConversionErrorMessage(text);
    // ConversionErrorMessage gives "'<text>' is not a valid floating point value"; only the quoted text
    // is taken from it, so a very long text is shortened the same way.
    const QString quoted = shown.left(shown.lastIndexOf(QLatin1String(" is not")));
    if (kind == AxisValueKind::TimeOfDay)
        return QStringLiteral("%1 is not a valid time. Type it as 14:05 or 14:05:30, or as %2.")
            .arg(quoted, locale.toString(QTime(14, 5, 30), RegionalTimeFormat(locale, true)));
    return QStringLiteral("%1 is not a valid date. Type it as 2013-06-30 or 2013-06-30T14:05:30, or as %2.")
        .arg(quoted, locale.toString(QDate(2013, 6, 30), RegionalDateFormat(locale)));
}

double PrecisionSeconds(DatePrecision precision) {
    switch (precision) {
        case DatePrecision::Second:
            return 1;
        case DatePrecision::Minute:
            return 60;
        case DatePrecision::Day:
            return kDay;
        case DatePrecision::Month:
            return 31 * kDay;
        case DatePrecision::Year:
            return 366 * kDay;
    }
    return 1;
}

std::vector<double> DateGridValues(double low, double high, AxisValueKind kind, DatePrecision& precision) {
    // The finest step that gives at most ten lines (so never more than twelve).
    constexpr std::size_t kMost = 10;
    std::vector<double> values;
    if (!(low < high) || !std::isfinite(low) || !std::isfinite(high)) return values;
    // Steps of fixed length first: seconds to days (a time of day has no months or years).
    static constexpr struct {
        double seconds;
        DatePrecision precision;
    } kFixed[] = {
        {1, DatePrecision::Second},     {2, DatePrecision::Second},     {5, DatePrecision::Second},
        {10, DatePrecision::Second},    {15, DatePrecision::Second},    {30, DatePrecision::Second},
        {60, DatePrecision::Minute},    {120, DatePrecision::Minute},   {300, DatePrecision::Minute},
        {600, DatePrecision::Minute},   {900, DatePrecision::Minute},   {1800, DatePrecision::Minute},
        {3600, DatePrecision::Minute},  {7200, DatePrecision::Minute},  {10800, DatePrecision::Minute},
        {21600, DatePrecision::Minute}, {43200, DatePrecision::Minute}, {kDay, DatePrecision::Day},
        {2 * kDay, DatePrecision::Day}, {7 * kDay, DatePrecision::Day}, {14 * kDay, DatePrecision::Day}};
    const double span = high - low;
    for (const auto& step : kFixed) {
        if (kind == AxisValueKind::DateTime && step.seconds == 14 * kDay) break;  // months do better
        if (std::floor(span / step.seconds) + 1 > double(kMost)) continue;
        for (double v = std::ceil(low / step.seconds) * step.seconds; v <= high; v += step.seconds)
            values.push_back(v);
        precision = step.precision;
        return values;
    }
    if (kind != AxisValueKind::DateTime) return values;
    CivilTime from, to;
    if (!SecondsToCivil(low, from) || !SecondsToCivil(high, to)) return values;
    // Months, then years in 1-2-5 steps, counted from the calendar so every value is a first day.
    const long long firstMonth = from.year * 12LL + (from.month - 1),
                    lastMonth = to.year * 12LL + (to.month - 1);
    for (int step : {1, 2, 3, 6}) {
        if ((lastMonth - firstMonth) / step + 1 > static_cast<long long>(kMost)) continue;
        for (long long m = firstMonth - (((firstMonth % step) + step) % step); m <= lastMonth; m += step) {
            const long long year = m >= 0 ? m / 12 : (m - 11) / 12;
            double seconds = 0;
            if (CivilToSeconds(int(year), int(m - year * 12) + 1, 1, 0, 0, 0, seconds) && seconds >= low &&
                seconds <= high)
                values.push_back(seconds);
        }
        precision = DatePrecision::Month;
        return values;
    }
    for (long long step = 1; step <= 10000; step *= 10) {
        for (long long s : {step, 2 * step, 5 * step}) {
            if ((to.year - from.year) / s + 1 > static_cast<long long>(kMost)) continue;
            const long long start = from.year - (((from.year % s) + s) % s);
            for (long long y = start; y <= to.year; y += s) {
                double seconds = 0;
                if (CivilToSeconds(int(y), 1, 1, 0, 0, 0, seconds) && seconds >= low && seconds <= high)
                    values.push_back(seconds);
            }
            precision = DatePrecision::Year;
            return values;
        }
    }
    return values;
}

QString AxisValueTypedText(double value, const AxisValueFormat& format, const QLocale& locale, QChar sep) {
    AxisValueFormat shown = format;
    if (format.kind == AxisValueKind::TimeOfDay)
        shown.precision = std::fmod(value, 60) == 0 ? DatePrecision::Minute : DatePrecision::Second;
    else
        shown.precision = std::fmod(value, 86400) == 0 ? DatePrecision::Day
                          : std::fmod(value, 60) == 0  ? DatePrecision::Minute
                                                       : DatePrecision::Second;
    return AxisValueText(value, shown, locale, sep);
}
