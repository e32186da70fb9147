#include "core/NumberText.h"

#include <QLocale>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

// The largest double as FloatToStr writes it.
constexpr long double kLargestWrittenDouble = 1.79769313486232e308L;

// Splits a finite, non-zero magnitude into its decimal digits (precision significant digits, correctly
// rounded) and the exponent e such that the value is d1.d2d3... x 10^e.
int DecimalDigits(double magnitude, int precision, char* digits) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   precision - 1);
    // buf: d[.ddd]e[+-]xx
    const char* p = buf;
    int n = 0;
    digits[n++] = *p++;
    if (*p == '.') {
        ++p;
        while (*p != 'e') digits[n++] = *p++;
    }
    ++p;  // 'e'
    int exponent = 0;
    // std::from_chars accepts a minus but no leading plus, so the plus is stepped over.
    std::from_chars(*p == '+' ? p + 1 : p, res.ptr, exponent);
    return exponent;
}

// Returns the length and writes no terminator. The reader below refuses these words, since they
// hold no digit.
std::size_t NonFinite(double value, char* out) {
    const char* text = std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

}  // namespace

// Writes at most 15 significant digits without trailing zeros and returns the length; out gets no
// terminator. The longest result has 22 characters: a sign, 15 digits, the separator, E and a
// signed three-digit exponent. Fifteen digits do not identify every double, so 0.1 + 0.2 comes out
// as 0.3.
std::size_t FloatToChars(double value, char decimalSeparator, char* out) {
    if (!std::isfinite(value)) return NonFinite(value, out);
    // Catches negative zero too, which therefore loses its sign.
    if (value == 0) {
        out[0] = '0';
        return 1;
    }
    char digits[24];
    const int e10 = DecimalDigits(std::fabs(value), 15, digits);
    int count = 15;
    while (count > 1 && digits[count - 1] == '0') --count;
    const int E = e10 + 1;  // magnitude = 0.d1d2... x 10^E

    char* o = out;
    if (value < 0) *o++ = '-';
    // Plain notation covers 0.0001 up to 15 integer digits. 0.0001234 has E = -3 and becomes
    // 0.0001234, while 0.00001234 has E = -4 and becomes 1.234E-5; 1e15 has E = 16 and becomes
    // 1E15.
    if (E >= -3 && E <= 15) {
        if (E >= 1) {
            // Trailing zeros were cut from count, so they are put back here: 1200 has count 2 and
            // E 4.
            for (int i = 0; i < E; ++i) *o++ = i < count ? digits[i] : '0';
            if (count > E) {
                *o++ = decimalSeparator;
                for (int i = E; i < count; ++i) *o++ = digits[i];
            }
        } else {
            *o++ = '0';
            *o++ = decimalSeparator;
            for (int i = 0; i < -E; ++i) *o++ = '0';
            for (int i = 0; i < count; ++i) *o++ = digits[i];
        }
    } else {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = decimalSeparator;
            for (int i = 1; i < count; ++i) *o++ = digits[i];
        }
        *o++ = 'E';
        const auto res = std::to_chars(o, o + 8, E - 1);
        o = res.ptr;
    }
    return static_cast<std::size_t>(o - out);
}

QString FloatToStr(double value, QChar decimalSeparator) {
    char buf[kFloatTextCapacity];
    // The buffer holds single bytes, so a separator outside ASCII is written as the placeholder
    // 0x01 and exchanged once the text is a QString.
    const char sep = decimalSeparator.unicode() < 0x80 ? static_cast<char>(decimalSeparator.unicode()) : '\x01';
    const std::size_t n = FloatToChars(value, sep, buf);
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(n));
    if (sep == '\x01') s.replace(QChar(u'\x01'), decimalSeparator);
    return s;
}

// Characters other than the point, 0 and # are ignored, and a # before the point has no effect.
// Non-finite values and magnitudes from 1e18 up bypass the pattern, as 18 digits could no longer
// cover their integer part.
QString FormatFloat(const QString& format, double value, QChar decimalSeparator) {
    // The pattern: integer placeholders, then optionally "." and decimal placeholders.
    int minInt = 0, minDec = 0, maxDec = 0;
    bool afterPoint = false;
    for (QChar c : format) {
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u'0') {
            afterPoint ? (++minDec, ++maxDec) : ++minInt;
        } else if (c == u'#') {
            if (afterPoint) ++maxDec;
        }
    }
    if (!std::isfinite(value) || std::fabs(value) >= 1e18) return FloatToStr(value, decimalSeparator);

    // Eighteen significant digits first, then rounding half away from zero at the last decimal place.
    std::string kept;  // significant digits after rounding
    int pointPos = 0;  // the value is 0.<kept> x 10^pointPos
    if (value != 0) {
        char digits[24];
        const int e10 = DecimalDigits(std::fabs(value), 18, digits);
        pointPos = e10 + 1;
        // 0.125 with two decimals has pointPos 0, so k is 2: "12" is kept, the next digit 5 rounds
        // it up, and the result is 0.13. A negative k means the value lies below a tenth of the
        // last place; kept stays empty and reads as zero.
        const int k = pointPos + maxDec;  // digits that stay
        if (k >= 18) {
            kept.assign(digits, 18);
        } else if (k >= 0) {
            kept.assign(digits, static_cast<std::size_t>(k));
            if (digits[k] >= '5') {
                int i = k - 1;
                while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
                if (i >= 0) {
                    ++kept[static_cast<std::size_t>(i)];
                } else {
                    // The carry ran past the first digit, so the number gains a place: 9.96 with
                    // one decimal goes from "99" to "00" to "100" with pointPos 2, giving 10.0.
                    // With k = 0 the same branch turns 0.75 into 1.
                    kept.insert(kept.begin(), '1');
                    ++pointPos;
                }
            }
        }
    }

    std::string intPart, fracPart;
    for (int i = 0; i < pointPos; ++i)
        intPart += i < static_cast<int>(kept.size()) ? kept[static_cast<std::size_t>(i)] : '0';
    for (int i = 0; i < maxDec; ++i) {
        // Negative for the zeros between the point and the first digit: 0.05 has pointPos -1, so
        // its first decimal is 0 and its second is kept[0].
        const int idx = pointPos + i;  // index into kept of decimal place i + 1
        fracPart += (idx >= 0 && idx < static_cast<int>(kept.size())) ? kept[static_cast<std::size_t>(idx)] : '0';
    }
    std::size_t lead = 0;
    while (lead < intPart.size() && intPart[lead] == '0') ++lead;
    intPart.erase(0, lead);
    while (static_cast<int>(intPart.size()) < minInt) intPart.insert(intPart.begin(), '0');
    while (static_cast<int>(fracPart.size()) > minDec && fracPart.back() == '0') fracPart.pop_back();

    // A negative value that rounds to zero is written without a minus: -0.001 under 0.00 gives
    // 0.00.
    const bool nonZero = intPart.find_first_not_of('0') != std::string::npos ||
                         fracPart.find_first_not_of('0') != std::string::npos;
    QString out;
    out.reserve(static_cast<qsizetype>(intPart.size() + fracPart.size() + 2));
    if (value < 0 && nonZero) out += u'-';
    out += QLatin1String(intPart.data(), static_cast<qsizetype>(intPart.size()));
    if (!fracPart.empty()) {
        out += decimalSeparator;
        out += QLatin1String(fracPart.data(), static_cast<qsizetype>(fracPart.size()));
    }
    return out;
}

// Cuts control characters as well as Unicode spaces, at the ends only.
QString Trim(const QString& text) {
    qsizetype b = 0, e = text.size();
    auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.isSpace(); };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.mid(b, e - b);
}

// Does not trim, so a blank anywhere makes it fail. value is written only on success.
bool TryStrToFloat(const QString& text, double& value, QChar decimalSeparator) {
    std::string s;
    s.reserve(static_cast<std::size_t>(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    // A leading plus is dropped from the copy because std::from_chars would reject it.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (negative) s += '-';

    int intDigits = 0, leadingFracZeros = 0, fracDigits = 0;
    bool sawNonZero = false;
    for (; i < n && text[i].isDigit() && text[i].unicode() < 0x80; ++i) {
        const char c = static_cast<char>(text[i].unicode());
        // Leading zeros are copied but not counted, so intDigits gives the decimal magnitude: 1
        // for 007.
        if (c != '0' || sawNonZero) {
            sawNonZero = true;
            ++intDigits;
        }
        s += c;
    }
    const int intCount = static_cast<int>(s.size()) - (negative ? 1 : 0);
    if (i < n && text[i] == decimalSeparator) {
        s += '.';
        for (++i; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i) {
            const char c = static_cast<char>(text[i].unicode());
            if (!sawNonZero && c == '0') ++leadingFracZeros;
            if (c != '0') sawNonZero = true;
            ++fracDigits;
            s += c;
        }
    }
    // "5." and ".5" pass; an empty text, a lone sign or "e5" does not.
    if (intCount + fracDigits == 0) return false;  // no digit at all

    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        s += 'e';
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            s += expNegative ? '-' : '+';
            ++i;
        }
        const qsizetype expStart = i;
        for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i) {
            s += static_cast<char>(text[i].unicode());
            // Stops accumulating before the exponent can overflow, however many digits follow; the
            // full text still goes to the parser.
            if (exponent < 100000000) exponent = exponent * 10 + (text[i].unicode() - '0');
        }
        if (i == expStart) return false;
        if (expNegative) exponent = -exponent;
    }
    if (i != n) return false;  // anything else: blanks, letters, a second separator, ...

    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ptr != s.data() + s.size()) return false;
    // std::from_chars leaves v unchanged here and does not tell overflow from underflow.
    if (res.ec == std::errc::result_out_of_range) {
        if (!sawNonZero) {
            v = 0;
        } else {
            // Decimal magnitude of the first significant digit decides: too large or too small.
            const long long magnitude = (intDigits > 0 ? intDigits : -leadingFracZeros) + exponent;
            // 123e400 gives 3 + 400 = 403, too large; 0.001e-400 gives -2 - 400 = -402, too small,
            // and is accepted as a zero with its sign.
            if (magnitude > 0) {
                // FloatToStr writes the largest doubles rounded up to 15 digits (the largest of all as
                // 1.79769313486232E308, just beyond it); such a text reads as the largest double, so
                // every value written reads back.
                long double wide = 0;
                const auto wideRes =
                    std::from_chars(s.data(), s.data() + s.size(), wide, std::chars_format::general);
                if (wideRes.ec != std::errc() || std::fabs(wide) > kLargestWrittenDouble) return false;
                v = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
            } else {
                v = negative ? -0.0 : 0.0;
            }
        }
    } else if (res.ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

QString ConversionErrorMessage(const QString& text) {
    constexpr qsizetype kShown = 80;
    QString shown = text;
    // A longer text is shown as its first and last 40 characters.
    if (shown.size() > kShown) shown = text.left(kShown / 2) + QStringLiteral("…") + text.right(kShown / 2);
    return QStringLiteral("'%1' is not a valid floating point value").arg(shown);
}

// Unlike TryStrToFloat, accepts surrounding blanks and throws on failure, quoting the trimmed
// text.
double StrToFloat(const QString& text, QChar decimalSeparator) {
    const QString trimmed = Trim(text);
    double v = 0;
    if (!TryStrToFloat(trimmed, v, decimalSeparator)) throw NumberConversionError(ConversionErrorMessage(trimmed));
    return v;
}

QChar SystemDecimalSeparator() {
    const QString sep = QLocale::system().decimalPoint();
    return sep.isEmpty() ? QChar(u'.') : sep.front();
}
