/*
 * Runs one export without a window: reads the project file, builds its lines with the stored
 * calibration, hands them to the writer that the export kind selects, then frees them.
 */
#include "document/CommandLineExport.h"

#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"

#include <QFileInfo>

void ExportProject(const QString& projectPath, ExportKind kind, const QString& target, QChar decimalSeparator) {
    // Tested before the project is read, so a missing folder is reported without first decoding
    // the picture.
    if (kind == ExportKind::LineCsvFiles && !QFileInfo(target).isDir())
        throw std::runtime_error(QStringLiteral("The folder \"%1\" does not exist.").arg(target).toStdString());
    const OpenedProject opened = ReadProjectFile(projectPath);
    LineList lines = BuildLines(opened.project.lines, opened.project.calibration);
    switch (kind) {
        case ExportKind::CombinedCsv: WriteCombinedCsv(target, lines, decimalSeparator); break;
        case ExportKind::LineCsvFiles: WriteLineCsvFiles(target, lines, decimalSeparator); break;
        case ExportKind::AnnotatedImage:
            ExportAnnotatedImage(target, opened.picture, opened.project.calibration, lines, decimalSeparator);
            break;
    }
    FreeAllLines(lines);
}
