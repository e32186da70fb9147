// The exports the command line runs without a window: the same files the menu commands write.
#pragma once

#include <QChar>
#include <QString>

enum class ExportKind { CombinedCsv, LineCsvFiles, AnnotatedImage };

// Opens the project and writes one export to target (a file; for LineCsvFiles an existing folder).
// Throws std::runtime_error with a sentence for the user, before any file is written, when an output
// file is the project itself (also through a link) and, for the CSV files, when the calibration cannot
// convert the points. The CSV files read the picture's header only, not its pixels.
void ExportProject(const QString& projectPath, ExportKind kind, const QString& target, QChar decimalSeparator);
