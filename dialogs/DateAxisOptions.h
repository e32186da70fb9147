// The scale dialog's choice of what each axis holds (numbers, dates and times, times of day) and how
// dates are shown, and the reading and showing of axis values typed in the dialog's boxes.
#pragma once

#include "core/DateAxis.h"

#include <QWidget>

class QComboBox;

class DateAxisOptions : public QWidget {
    Q_OBJECT

public:
    explicit DateAxisOptions(QWidget* parent);

    void Show(const AxisValueFormat& x, const AxisValueFormat& y);
    AxisValueFormat XFormat() const;
    AxisValueFormat YFormat() const;

    // cbbXValues / cbbYValues: numbers, dates and times, or times of day on each axis; cbbDateStyle
    // (ISO 8601, Regional) and cbbDatePrecision (to the second ... to the year): how the dates of both
    // axes are shown.
    QComboBox *xKind, *yKind, *style, *precision;

    static constexpr int kHeight = 58;  // px below the section's other settings

signals:
    // The user chose another kind of values for an axis.
    void KindChanged();

private:
    void UpdateEnabled();
};

// The value typed in a box of an axis of the format: a number (StrToFloat with the separator), or for a
// date axis a date or time (TryParseAxisValue with the system's regional formats). Throws
// NumberConversionError with a message that says what the box takes.
double AxisValueOfBox(const QString& text, const AxisValueFormat& format, QChar decimalSeparator);

// What a box shows for a value: numbers as numberFormat gives them, dates and times so that they read
// back as the same value (a whole day without its time, a whole minute without seconds).
QString AxisValueBoxText(double value, const AxisValueFormat& format, const QString& numberFormat,
                         QChar decimalSeparator);
