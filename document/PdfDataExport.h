// plotsnare --pdf-data: the series of a vector chart on a PDF page, in chart units where the page
// carries its own calibration, written as series.json and one CSV file per series (the format of
// Export Multiple Result Files).
#pragma once

#include <QChar>
#include <QString>

// What was written: Calibrated when the page had at least one series and both axes were calibrated;
// Uncalibrated when it had no vector series or no calibration (the series, if any, are then in PDF
// points). Throws std::runtime_error with a sentence for the user when the file cannot be read or the
// results cannot be written.
enum class PdfDataResult { Calibrated, Uncalibrated };
PdfDataResult WritePdfData(const QString& outDir, const QString& pdfPath, int pageNumber,
                           QChar decimalSeparator, QString* remark);
