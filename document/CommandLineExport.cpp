#include "document/CommandLineExport.h"

#include "document/Document.h"
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <stdexcept>

namespace {

[[noreturn]] void Refuse(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// Whether the two paths name one file: the same path, a link to it, or a hard link.
bool SameFile(const QString& a, const QString& b) {
    struct stat first {
    }, second{};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void RefuseOverwritingProject(const QString& projectPath, const QString& output) {
    if (SameFile(projectPath, output))
        Refuse(QStringLiteral("The output \"%1\" is the project \"%2\" itself; writing it would replace the "
                              "project. Choose another output file.")
                   .arg(output, projectPath));
}

QString ProblemText(CalibrationProblem problem) {
    switch (problem) {
        case CalibrationProblem::NotComplete:
            return QStringLiteral("not every reference point is picked.");
        case CalibrationProblem::XPointsStacked:
            return QStringLiteral("the two X reference points lie in the same picture column.");
        case CalibrationProblem::YPointsLevel:
            return QStringLiteral("the two Y reference points lie in the same picture row.");
        case CalibrationProblem::AxesParallel:
            return QStringLiteral("the X axis and the Y axis run in the same direction on the picture.");
        case CalibrationProblem::PerspectivePointsCollinear:
            return QStringLiteral("three of the four perspective points lie on one straight line.");
        case CalibrationProblem::PerspectiveValuesCollinear:
            return QStringLiteral(
                "the chart values of three of the four perspective points lie on one straight line.");
        case CalibrationProblem::PerspectiveCrossed:
            return QStringLiteral(
                "the chart values of the four perspective points go round them in another order than the "
                "points on the picture.");
        case CalibrationProblem::None:
            break;
    }
    return {};
}

// The values of a CSV file come from the calibration: one that cannot convert gives none to write.
void RefuseCalibrationThatCannotConvert(const QString& projectPath, const Project& project) {
    bool anyPoint = false;
    for (const ProjectLine& line : project.lines) anyPoint = anyPoint || !line.points.empty();
    if (!anyPoint) return;
    const CalibrationProblem problem = CheckCalibration(project.calibration);
    if (problem != CalibrationProblem::None)
        Refuse(QStringLiteral("The calibration of the project \"%1\" cannot convert its points to values: %2")
                   .arg(projectPath, ProblemText(problem)));
}

}  // namespace

void ExportProject(const QString& projectPath, ExportKind kind, const QString& target, QChar decimalSeparator) {
    if (kind == ExportKind::LineCsvFiles && !QFileInfo(target).isDir())
        throw std::runtime_error(QStringLiteral("The folder \"%1\" does not exist.").arg(target).toStdString());
    if (kind != ExportKind::LineCsvFiles) RefuseOverwritingProject(projectPath, target);
    // The CSV files need only the points: the picture's header is checked, its pixels are not decoded.
    OpenedProject opened = ReadProjectFile(
        projectPath, kind == ExportKind::AnnotatedImage ? PictureReading::Decode : PictureReading::HeaderOnly);
    if (kind != ExportKind::AnnotatedImage) RefuseCalibrationThatCannotConvert(projectPath, opened.project);
    // The document frees the lines however the export ends.
    Document doc;
    doc.LoadProject(std::move(opened), projectPath);
    switch (kind) {
        case ExportKind::CombinedCsv:
            WriteCombinedCsv(target, doc.lines, decimalSeparator, doc.calibration.xValues, doc.calibration.yValues);
            break;
        case ExportKind::LineCsvFiles:
            for (const QString& path : LineCsvFilePaths(target, doc.lines)) RefuseOverwritingProject(projectPath, path);
            WriteLineCsvFiles(target, doc.lines, decimalSeparator, doc.calibration.xValues, doc.calibration.yValues);
            break;
        case ExportKind::AnnotatedImage:
            ExportAnnotatedImage(target, *doc.sourceImage, doc.calibration, doc.lines, decimalSeparator);
            break;
    }
}
