#include "dialogs/DateAxisOptions.h"

#include "core/NumberText.h"

#include <QComboBox>
#include <QLabel>

#include <cmath>

namespace {

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, int x, int y, int width,
                 const QString& accessibleName) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setGeometry(x, y, width, 22);
    box->setAccessibleName(accessibleName);
    return box;
}

// A number axis keeps the default date settings, so it compares equal to one never set.
AxisValueFormat FormatOf(const QComboBox* kind, const QComboBox* style, const QComboBox* precision) {
    if (kind->currentIndex() == int(AxisValueKind::Number)) return {};
    return {AxisValueKind(kind->currentIndex()), DateTextStyle(style->currentIndex()),
            DatePrecision(precision->currentIndex())};
}

}  // namespace

DateAxisOptions::DateAxisOptions(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlDateAxes"));
    // Each box's items name its axis: a screen reader announces a combo box by its current text.
    const auto kinds = [](const QString& axis) {
        return QStringList{axis + QStringLiteral(": numbers"), axis + QStringLiteral(": dates and times"),
                           axis + QStringLiteral(": times of day")};
    };
    auto* values = new QLabel(QStringLiteral("Values:"), this);
    values->setGeometry(12, 6, 56, 14);
    xKind =
        Combo(this, "cbbXValues", kinds(QStringLiteral("X")), 70, 2, 150, QStringLiteral("X axis values"));
    yKind =
        Combo(this, "cbbYValues", kinds(QStringLiteral("Y")), 226, 2, 156, QStringLiteral("Y axis values"));
    values->setBuddy(xKind);
    auto* shown = new QLabel(QStringLiteral("Dates:"), this);
    shown->setGeometry(12, 32, 56, 14);
    style = Combo(this, "cbbDateStyle", {QStringLiteral("ISO 8601"), QStringLiteral("Regional")}, 70, 28, 150,
                  QStringLiteral("Date format"));
    precision =
        Combo(this, "cbbDatePrecision",
              {QStringLiteral("to the second"), QStringLiteral("to the minute"), QStringLiteral("to the day"),
               QStringLiteral("to the month"), QStringLiteral("to the year")},
              226, 28, 156, QStringLiteral("Date precision"));
    shown->setBuddy(style);
    // The date settings are on while an axis holds dates, however its box was set.
    for (QComboBox* kind : {xKind, yKind}) {
        connect(kind, &QComboBox::currentIndexChanged, this, &DateAxisOptions::UpdateEnabled);
        connect(kind, &QComboBox::activated, this, &DateAxisOptions::KindChanged);
    }
    setFixedSize(393, kHeight);
    UpdateEnabled();
}

void DateAxisOptions::Show(const AxisValueFormat& x, const AxisValueFormat& y) {
    xKind->setCurrentIndex(int(x.kind));
    yKind->setCurrentIndex(int(y.kind));
    const AxisValueFormat& dates = x.IsDate() || !y.IsDate() ? x : y;
    style->setCurrentIndex(int(dates.style));
    precision->setCurrentIndex(int(dates.precision));
    UpdateEnabled();
}

AxisValueFormat DateAxisOptions::XFormat() const {
    return FormatOf(xKind, style, precision);
}
AxisValueFormat DateAxisOptions::YFormat() const {
    return FormatOf(yKind, style, precision);
}

void DateAxisOptions::UpdateEnabled() {
    const bool dates = xKind->currentIndex() != int(AxisValueKind::Number) ||
                       yKind->currentIndex() != int(AxisValueKind::Number);
    style->setEnabled(dates);
    precision->setEnabled(dates);
}

double AxisValueOfBox(const QString& text, const AxisValueFormat& format, QChar decimalSeparator) {
    if (!format.IsDate()) return StrToFloat(Trim(text), decimalSeparator);
    double seconds = 0;
    if (!TryParseAxisValue(text, format.kind, QLocale::system(), seconds))
        throw NumberConversionError(DateConversionErrorMessage(Trim(text), format.kind, QLocale::system()));
    return seconds;
}

QString AxisValueBoxText(double value, const AxisValueFormat& format, const QString& numberFormat,
                         QChar decimalSeparator) {
    if (!format.IsDate()) return FormatFloat(numberFormat, value, decimalSeparator);
    return AxisValueTypedText(value, format, QLocale::system(), decimalSeparator);
}
