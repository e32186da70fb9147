// Tables of the captured points for spreadsheets and data tools: a chosen delimiter, decimal separator
// and number of digits, three layouts (lines side by side, lines resampled onto one shared X column,
// one row per point), and optionally each value's uncertainty from the picture's pixel size.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

enum class TableLayout : std::uint8_t { SideBySide, SharedX, Long };

struct TableOptions {
    QChar delimiter = u',';  // ',', ';' or '\t'
    QChar decimalSeparator = u'.';
    int significantDigits = 15;  // 1 to 17; numbers in the shortest of fixed or exponent form
    TableLayout layout = TableLayout::SideBySide;
    double xStep = 0;  // SharedX: 0 = every X of every line; > 0 = from the smallest X up in this step
    bool header = true;
    bool uncertainty = false;  // add each value's +/- from half a picture pixel
    // On an axis of dates (Calibration::xValues, yValues) the values are written as dates in the axis's
    // format; with this, each is followed by its number of seconds (since 1970 UTC, or since midnight on
    // a time-of-day axis) in a column titled "<title> seconds". A date's uncertainty is in seconds.
    bool seconds = false;
};

// Rows without line ends. Fields holding the delimiter, a double quote, CR or LF are quoted (RFC 4180).
//
// SideBySide: a names row (each name over its line's columns), a row of column titles ("X", "Y" per
// line, or "X", "dX", "Y", "dY" with uncertainty), then one row per point index up to the longest line,
// a shorter line leaving its cells empty.
// SharedX: "X" and one column per line name (each followed by "dY" with uncertainty); one row per X
// ascending. A line's Y there is its own point's Y (the first in capture order where it has several at
// that X), else linear interpolation between its neighbours in X order (in log10 units on a log axis),
// empty outside its own X range. The grid X carries no uncertainty; a line's dY is taken on the picture
// where the interpolated value lies (between its neighbours' positions).
// Long: "line", "x", "y" (with uncertainty "line", "x", "dX", "y", "dY"); one row per point, lines in
// order, points in order.
// Error bars: in SideBySide a line with them has "Y_low", "Y_high" (and "X_low", "X_high" when any of its
// points has a side bar) after its Y; in Long the table has "y_low", "y_high" (and "x_low", "x_high")
// when any line has them; an end a point lacks is an empty field. SharedX leaves them out.
// A value that cannot be computed (a calibration that cannot convert) is an empty field; SharedX leaves
// such points out, and on a log axis the points at or below zero.
//
// Throws std::invalid_argument with TableOptionsProblem's message when the options are refused, and
// when a fixed X step would make more than kMaxTableRows rows.
QStringList TableRows(const LineList& lines, const Calibration& calibration, int pictureWidth,
                      int pictureHeight, const TableOptions& options);

// The same rows handed one by one to `row`, without holding the whole table (what a file writer and a
// preview use); `row` returns false to stop there.
void ForEachTableRow(const LineList& lines, const Calibration& calibration, int pictureWidth,
                     int pictureHeight, const TableOptions& options,
                     const std::function<bool(const QString& row)>& row);

constexpr qint64 kMaxTableRows = 50'000'000;

// Empty when the options make a table; otherwise why not, as a message for the user.
QString TableOptionsProblem(const TableOptions& options);

// A number with `significantDigits` significant digits (correctly rounded, trailing zeros dropped), in
// fixed form or in exponent form ("1.5E-7", "2E20"), whichever is shorter (fixed on a tie). A value
// that is not finite gives an empty text.
QString TableNumber(double value, int significantDigits, QChar decimalSeparator = u'.');

// The field as a table holds it: in double quotes, inner quotes doubled, when it contains the delimiter,
// a double quote, CR or LF; otherwise unchanged.
QString TableField(const QString& text, QChar delimiter);

// Writes the table's rows to path, each ended by CR LF, in the locale's encoding without byte-order mark,
// replacing the file only once it is complete. Throws std::invalid_argument as TableRows does, and
// std::runtime_error with the reason and the path when the file cannot be written.
void WriteTableFile(const QString& path, const LineList& lines, const Calibration& calibration,
                    int pictureWidth, int pictureHeight, const TableOptions& options);
