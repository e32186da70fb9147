// Number texts: how values are written for people and files, and how typed numbers are read.
#pragma once

#include <QString>

#include <cstddef>
#include <stdexcept>

// General format with 15 significant digits: fixed notation for 1e-4 <= |v| < 1e15, otherwise
// d.dddE[-]x; trailing zeros dropped; zero is "0". Non-finite values give "NAN", "INF" or "-INF".
QString FloatToStr(double value, QChar decimalSeparator = u'.');

// The same text as 8-bit characters written to out (at least kFloatTextCapacity bytes); returns the
// length. For writers that produce bytes directly.
constexpr std::size_t kFloatTextCapacity = 32;
std::size_t FloatToChars(double value, char decimalSeparator, char* out);

// Picture-format numbers of the form "0", "0.00##", "0.####": at least as many integer digits as the
// pattern has zeros before the point, at most as many decimals as it has digit places after it (of which
// the zeros are always shown), rounded half away from zero; trailing optional zeros and a bare separator
// dropped; no thousands separators. A rounded zero has no minus sign.
QString FormatFloat(const QString& format, double value, QChar decimalSeparator = u'.');

// Reads what a person types as a number: optional sign, digits with at most one decimal separator
// (at least one digit in all), an optional exponent. No blanks, no thousands separators, no "nan" or
// "inf"; a value beyond the range of a double is refused, except the texts FloatToStr writes for the
// largest doubles (up to 1.79769313486232E308), which read as the largest double; one too small to
// represent reads as 0.
bool TryStrToFloat(const QString& text, double& value, QChar decimalSeparator = u'.');

// TryStrToFloat after trimming blanks at both ends; throws NumberConversionError with the message
// "'<text>' is not a valid floating point value" on failure.
double StrToFloat(const QString& text, QChar decimalSeparator = u'.');

QString Trim(const QString& text);

// The decimal separator of the user's regional settings.
QChar SystemDecimalSeparator();

class NumberConversionError : public std::runtime_error {
public:
    explicit NumberConversionError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The conversion error's text for a piece of typed text; a very long text is shortened in the middle
// so the message stays readable.
QString ConversionErrorMessage(const QString& text);
