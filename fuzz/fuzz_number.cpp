// Feeds arbitrary text to the reader of typed numbers and arbitrary doubles to the writers, checking
// what must hold for every input:
//  - TryStrToFloat accepts exactly the texts of its grammar ([+-] digits [sep digits] [e [+-] digits],
//    at least one digit) whose value is not beyond the largest double as FloatToStr writes it, and reads
//    the same value as the C library's strtod (the largest double for the few texts just beyond it);
//  - StrToFloat throws NumberConversionError with a message exactly when TryStrToFloat refuses the
//    trimmed text;
//  - every finite double written by FloatToStr reads back within its 15 significant digits, and
//    FloatToChars never writes more than kFloatTextCapacity bytes;
//  - FormatFloat gives a result for any pattern and value.
//
// Input layout: byte 0 chooses the decimal separator (bit 0: '.' or ',') and the encoding of the rest
// (bit 1: UTF-8 or raw UTF-16); bytes 1..8 are also read as a double for the writers.
#include "core/NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

[[noreturn]] void Fault(const char* what, const QString& text, double value = 0) {
    std::fprintf(stderr, "fuzz fault: %s\n  text: \"%s\"\n  value: %.17g\n", what, text.toUtf8().constData(),
                 value);
    std::abort();
}

bool IsAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The grammar of a typed number, written independently of the reader; on a match, `ascii` is the text
// with '.' as the separator, ready for strtod.
bool MatchesNumberGrammar(const QString& text, QChar separator, std::string& ascii) {
    ascii.clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto take = [&](char c) {
        ascii += c;
        ++i;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-')) take(char(text[i].unicode()));
    qsizetype digits = 0;
    while (i < n && IsAsciiDigit(text[i])) take(char(text[i].unicode())), ++digits;
    if (i < n && text[i] == separator) {
        take('.');
        while (i < n && IsAsciiDigit(text[i])) take(char(text[i].unicode())), ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        take('e');
        if (i < n && (text[i] == u'+' || text[i] == u'-')) take(char(text[i].unicode()));
        qsizetype expDigits = 0;
        while (i < n && IsAsciiDigit(text[i])) take(char(text[i].unicode())), ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == n;
}

bool SameValue(double a, double b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

void CheckReader(const QString& text, QChar separator) {
    double value = 0;
    const bool accepted = TryStrToFloat(text, value, separator);

    std::string ascii;
    const bool grammar = MatchesNumberGrammar(text, separator, ascii);
    if (accepted && !grammar) Fault("accepted a text outside the number grammar", text, value);
    if (grammar) {
        errno = 0;
        char* end = nullptr;
        const double expected = std::strtod(ascii.c_str(), &end);
        if (end != ascii.c_str() + ascii.size()) Fault("strtod disagrees with the grammar", text);
        // Beyond the largest double, only what FloatToStr writes for the largest doubles is read (as the
        // largest double); underflow gives the nearest subnormal or zero, like strtod.
        double reference = expected;
        bool inRange = true;
        if (errno == ERANGE && std::isinf(expected)) {
            const long double wide = std::strtold(ascii.c_str(), nullptr);
            inRange = std::fabs(wide) <= 1.79769313486232e308L;
            reference = std::copysign(std::numeric_limits<double>::max(), expected);
        }
        if (!accepted && inRange) Fault("refused a number in range", text, reference);
        if (accepted && !inRange) Fault("accepted a number beyond the range of a double", text, value);
        if (accepted && !SameValue(value, reference))
            Fault("read a different value than strtod", text, value);
    }
    if (accepted && !std::isfinite(value)) Fault("accepted a non-finite value", text, value);

    double trimmedValue = 0;
    const bool trimmedAccepted = TryStrToFloat(Trim(text), trimmedValue, separator);
    try {
        const double v = StrToFloat(text, separator);
        if (!trimmedAccepted) Fault("StrToFloat accepted what TryStrToFloat refuses", text, v);
        if (!SameValue(v, trimmedValue)) Fault("StrToFloat read another value", text, v);
    } catch (const NumberConversionError& e) {
        if (trimmedAccepted) Fault("StrToFloat refused what TryStrToFloat accepts", text, trimmedValue);
        if (e.message().isEmpty() || e.what()[0] == '\0') Fault("conversion error without a message", text);
    }
}

void CheckWriters(double value, QChar separator) {
    char chars[kFloatTextCapacity + 16];
    std::memset(chars, 0x7F, sizeof chars);
    const std::size_t length = FloatToChars(value, char(separator.unicode()), chars);
    if (length == 0 || length > kFloatTextCapacity) Fault("FloatToChars wrote past its capacity", {}, value);
    if (chars[kFloatTextCapacity] != 0x7F) Fault("FloatToChars wrote past the length it returned", {}, value);

    const QString text = FloatToStr(value, separator);
    if (text != QString::fromLatin1(chars, qsizetype(length)))
        Fault("FloatToStr and FloatToChars differ", text, value);
    if (std::isfinite(value)) {
        double back = 0;
        if (!TryStrToFloat(text, back, separator))
            Fault("FloatToStr wrote a text the reader refuses", text, value);
        // 15 significant digits: half a unit in the 15th digit (at most 5e-15 of the value) plus the
        // rounding of the text back to a double.
        const double tolerance = std::fabs(value) * 5.2e-15 + std::numeric_limits<double>::denorm_min();
        if (!(std::fabs(back - value) <= tolerance)) Fault("FloatToStr did not read back", text, value);
        // 15 digits always survive a trip through a double, so a normal value's text is a fixed point.
        if (std::isnormal(back) && FloatToStr(back, separator) != text)
            Fault("FloatToStr of the value read back differs", text, back);
    }

    // A pattern with a zero before the point always shows a digit; "#.##" may give an empty text.
    for (const char* pattern : {"0", "0.00##", "0.####", "000.000", "#.##"}) {
        const QString formatted = FormatFloat(QString::fromLatin1(pattern), value, separator);
        if (formatted.isEmpty() && pattern[0] == '0')
            Fault("FormatFloat gave an empty text", QString::fromLatin1(pattern), value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QChar separator = (data[0] & 1) ? u',' : u'.';
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;

    QString text;
    if (data[0] & 2) {
        std::u16string units(restSize / 2, u'\0');
        std::memcpy(units.data(), rest, units.size() * 2);  // the input need not be 2-byte aligned
        text = QString::fromStdU16String(units);
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(rest), qsizetype(restSize));
    }
    CheckReader(text, separator);

    double value = 0;
    if (TryStrToFloat(text, value, separator)) CheckWriters(value, separator);
    if (restSize >= sizeof(double)) {
        std::memcpy(&value, rest, sizeof value);
        CheckWriters(value, separator);
    }
    // The text as a picture-format pattern: whatever it holds, FormatFloat must give a result.
    static_cast<void>(FormatFloat(text, value, separator));
    return 0;
}
