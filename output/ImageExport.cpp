#include "output/ImageExport.h"

#include "output/BmpWriter.h"
#include "output/SceneDrawing.h"

#include <new>
#include <stdexcept>

QImage AnnotatedPicture(const QImage& picture, const Calibration& calibration, const LineList& lines,
                        QChar decimalSeparator) {
    QImage copy = picture.copy();
    if (copy.isNull() && !picture.isNull())
        throw std::runtime_error("Not enough memory to copy the picture for the export.");
    const TRect R{0, 0, copy.width(), copy.height()};
    DrawCalibration(copy, R, calibration, decimalSeparator);
    DrawLines(copy, R, lines);
    return copy;
}

void ExportAnnotatedImage(const QString& path, const QImage& picture, const Calibration& calibration,
                          const LineList& lines, QChar decimalSeparator) {
    SaveBmp(AnnotatedPicture(picture, calibration, lines, decimalSeparator), path);
}
