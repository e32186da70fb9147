// CSV result files: all lines side by side in one file, or one file per line.
//
// Rows end with "\r\n" (the last one too); text is in the locale's 8-bit encoding without a byte-order
// mark. Numbers are FloatToStr texts in the given decimal separator. A field holding a comma, a double
// quote, a carriage return or a line feed (a line name such as "a,b", or a number under a decimal comma)
// is put in double quotes with its inner quotes doubled (RFC 4180); every other field is written as is.
// On an axis of dates (xFormat, yFormat) the values are the dates in the axis's format (AxisValueText
// with the system's regional settings) instead of numbers; the default formats write numbers.
#pragma once

#include "core/Data.h"
#include "core/DateAxis.h"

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
QStringList CombinedCsvRows(const LineList& lines, QChar decimalSeparator,
                            const AxisValueFormat& xFormat = {}, const AxisValueFormat& yFormat = {});

// The rows of one line's file, without line ends: "name,", "X,Y", then "x,y" per point.
QStringList LineCsvRows(const DataPointList& line, QChar decimalSeparator,
                        const AxisValueFormat& xFormat = {}, const AxisValueFormat& yFormat = {});

// The name of one line's file: the line name with "/", "\", control characters (U+0000 to U+001F,
// U+007F to U+009F) and the Unicode direction controls replaced by "_", and a leading "." too (it would
// hide the file), followed by "_Plotsnare.csv". A name is shortened at its end, between characters, so
// that the file name keeps within the 255 bytes a file system takes. Only the file name changes: the
// line's name inside the file stays as it is.
QString LineFileName(const QString& lineName);

// Throws std::runtime_error naming the first point whose X or Y is not a finite number (a calibration
// that cannot convert it), which no CSV file would hold as a number. The writers below check this before
// they touch any file.
void CheckValuesWritable(const LineList& lines);

// Write the combined file to path, replacing it only once it is complete (see SafeFileWriter). Throws
// std::runtime_error with the reason and the path when the file cannot be created or written.
void WriteCombinedCsv(const QString& path, const LineList& lines, QChar decimalSeparator,
                      const AxisValueFormat& xFormat = {}, const AxisValueFormat& yFormat = {});

// The paths WriteLineCsvFiles writes, one per line in list order. A line whose LineFileName an earlier
// line of the list has taken already (the same name, or one that differs only in letter case, in
// replaced characters or beyond the shortening) gets " (2)", " (3)"... before "_Plotsnare.csv", so every
// line has a file of its own.
QStringList LineCsvFilePaths(const QString& folder, const LineList& lines);

// Writes one file per line into folder (see LineCsvFilePaths); returns the paths written. All files or
// none: each is written to the disk beside its target first, and only when all are there do they
// replace their targets, which leaves nothing but the renames to fail. Throws std::runtime_error naming
// the failing file; a failure before the renames changes no file.
QStringList WriteLineCsvFiles(const QString& folder, const LineList& lines, QChar decimalSeparator,
                              const AxisValueFormat& xFormat = {}, const AxisValueFormat& yFormat = {});
