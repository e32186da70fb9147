// CSV result files: all lines side by side in one file, or one file per line.
//
// Rows end with "\r\n" (the last one too); text is in the locale's 8-bit encoding without a byte-order
// mark. Numbers are FloatToStr texts in the given decimal separator. A field holding a comma, a double
// quote, a carriage return or a line feed (a line name such as "a,b", or a number under a decimal comma)
// is put in double quotes with its inner quotes doubled (RFC 4180); every other field is written as is.
#pragma once

#include "core/Data.h"

#include <QChar>
#include <QString>
#include <QStringList>

// The proposed name of an export file: the file name of imageFileName (after its last "/") without its
// extension (from its last "."), followed by suffix. "dir/fig3.png" + "_Plotsnare.csv" gives
// "fig3_Plotsnare.csv".
QString DefaultExportName(const QString& imageFileName, const QString& suffix);

// The rows of the combined file, without line ends: names (each followed by ",,"), "X,Y," per line, then
// one row per point index up to the longest line, shorter lines leaving ",," there. Every row ends with
// a comma. No lines give two empty rows.
QStringList CombinedCsvRows(const LineList& lines, QChar decimalSeparator);

// The rows of one line's file, without line ends: "name,", "X,Y", then "x,y" per point.
QStringList LineCsvRows(const DataPointList& line, QChar decimalSeparator);

// The name of one line's file: the line name with "/", "\" and NUL replaced by "_", followed by
// "_Plotsnare.csv". The suffix keeps even the names "." and ".." a plain file name inside the folder.
QString LineFileName(const QString& lineName);

// Write the combined file to path, replacing it only once it is complete. Throws std::runtime_error
// with the reason and the path when the file cannot be created or written.
void WriteCombinedCsv(const QString& path, const LineList& lines, QChar decimalSeparator);

// Writes one file per line into folder, in list order; returns the paths written. Two lines of one
// name write one file, which keeps the later line's content. Throws std::runtime_error at the first
// failing file: the files of the lines before it stay written, those after it are not written.
QStringList WriteLineCsvFiles(const QString& folder, const LineList& lines, QChar decimalSeparator);
