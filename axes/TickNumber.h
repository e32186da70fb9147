// Reading the number a tick label stands for, from the characters the OCR gave.
#pragma once

#include <QString>

#include <optional>

// A tick label's value. `text` is the label's main line; `exponent`, when not empty, is text raised above
// it (a superscript), so "10" with exponent "−3" is 10^-3 and "2×10" with "4" is 2e4.
// Accepted: an optional sign (+, -, U+2212), digits with at most one decimal point or comma, an optional
// "e"/"E" exponent, and "a×10^k" / "10^k" (× or x; the ^ may be written or the k raised). Refused
// (nullopt): anything else, including a leading zero before a digit ("05", a decimal point lost in
// reading), a comma before exactly three digits after a nonzero whole part ("1,000": a digit group or a
// decimal comma), and an empty text. A refused label is left out of the fit.
std::optional<double> ParseTickNumber(const QString& text, const QString& exponent = QString());

// The factor or offset written once at an axis end ("1e3", "×10^−3", "+2e3", "1e6+1.5e3"): value =
// label × multiplier + offset. nullopt when the text is none of these.
struct AxisOffset {
    double multiplier = 1, offset = 0;
};
std::optional<AxisOffset> ParseAxisOffset(const QString& text, const QString& exponent = QString());
