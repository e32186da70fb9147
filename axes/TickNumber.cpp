#include "axes/TickNumber.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Minus signs and the multiplication sign in the forms the OCR gives them, made plain.
QString Normalise(QString s) {
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    s.replace(QChar(0x2212), u'-');  // minus sign
    s.replace(QChar(0x2013), u'-');  // en dash, often read for a minus
    s.replace(QChar(0x00D7), u'x');  // multiplication sign
    s.replace(u'X', u'x');
    return s;
}

// A plain decimal: sign, digits, one decimal point or comma, digits; no leading zero before a digit.
std::optional<double> Decimal(const QString& s, bool allowSign = true) {
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d+)(?:([.,])(\\d+))?$"));
    const auto m = re.match(s);
    if (!m.hasMatch()) return std::nullopt;
    if (!allowSign && !m.captured(1).isEmpty()) return std::nullopt;
    const QString whole = m.captured(2);
    if (whole.size() > 1 && whole.startsWith(u'0')) return std::nullopt;
    // "1,000": a digit group separator as much as a decimal comma; refused rather than guessed.
    if (m.captured(3) == QStringLiteral(",") && m.captured(4).size() == 3 && whole != QStringLiteral("0"))
        return std::nullopt;
    QString plain = m.captured(1) + whole;
    if (m.hasCaptured(4)) plain += u'.' + m.captured(4);
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> Integer(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d{1,3}$"));
    if (!re.match(s).hasMatch()) return std::nullopt;
    return s.toInt();
}

std::optional<double> Scaled(double mantissa, int power) {
    const double v = mantissa * std::pow(10.0, power);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> ParseTickNumber(const QString& text, const QString& exponent) {
    const QString s = Normalise(text);
    if (s.isEmpty()) return std::nullopt;
    const QString e = Normalise(exponent);
    if (!e.isEmpty()) {
        // A raised exponent: "10" or "a×10" below it.
        const auto power = Integer(e);
        if (!power) return std::nullopt;
        if (s == QStringLiteral("10")) return Scaled(1, *power);
        if (s == QStringLiteral("-10")) return Scaled(-1, *power);
        static const QRegularExpression times(QStringLiteral("^(.+)x10$"));
        const auto m = times.match(s);
        if (!m.hasMatch()) return std::nullopt;
        const auto mantissa = Decimal(m.captured(1));
        if (!mantissa) return std::nullopt;
        return Scaled(*mantissa, *power);
    }
    // 10^k and a×10^k written on one line.
    static const QRegularExpression caret(QStringLiteral("^(?:(.+)x)?10\\^(.+)$"));
    if (const auto m = caret.match(s); m.hasMatch()) {
        const auto power = Integer(m.captured(2));
        if (!power) return std::nullopt;
        double mantissa = 1;
        if (m.hasCaptured(1) && !m.captured(1).isEmpty()) {
            const auto a = Decimal(m.captured(1));
            if (!a) return std::nullopt;
            mantissa = *a;
        }
        return Scaled(mantissa, *power);
    }
    // a e k
    static const QRegularExpression sci(QStringLiteral("^(.+)[eE](.+)$"));
    if (const auto m = sci.match(s); m.hasMatch()) {
        const auto mantissa = Decimal(m.captured(1));
        const auto power = Integer(m.captured(2));
        if (!mantissa || !power) return std::nullopt;
        return Scaled(*mantissa, *power);
    }
    return Decimal(s);
}

std::optional<AxisOffset> ParseAxisOffset(const QString& text, const QString& exponent) {
    const QString s = Normalise(text);
    const QString e = Normalise(exponent);
    if (s.isEmpty()) return std::nullopt;
    if (!e.isEmpty()) {
        // "×10" with a raised power: a multiplier.
        const auto power = Integer(e);
        if (!power) return std::nullopt;
        if (s != QStringLiteral("x10") && s != QStringLiteral("10")) return std::nullopt;
        return AxisOffset{std::pow(10.0, *power), 0};
    }
    // "1e6", "1e6+1.5e3", "+2e3", "-2e3", "x10^-3".
    static const QRegularExpression caret(QStringLiteral("^x?10\\^([+-]?\\d{1,3})$"));
    if (const auto m = caret.match(s); m.hasMatch())
        return AxisOffset{std::pow(10.0, m.captured(1).toInt()), 0};
    static const QRegularExpression sciTerm(QStringLiteral("^([+-]?\\d+(?:\\.\\d+)?)e([+-]?\\d{1,3})"));
    AxisOffset result;
    QString rest = s;
    bool first = true;
    while (!rest.isEmpty()) {
        const auto m = sciTerm.match(rest);
        if (!m.hasMatch()) return std::nullopt;
        const double term = m.captured(1).toDouble() * std::pow(10.0, m.captured(2).toInt());
        if (!std::isfinite(term)) return std::nullopt;
        const bool signedTerm = rest.startsWith(u'+') || rest.startsWith(u'-');
        if (first && !signedTerm) {
            result.multiplier = term;  // an unsigned leading term is the factor
        } else {
            if (!signedTerm) return std::nullopt;
            result.offset += term;
        }
        first = false;
        rest = rest.mid(m.capturedLength());
    }
    if (result.multiplier == 0) return std::nullopt;
    return result;
}
