#include "output/ImageExport.h"

#include "output/ErrorBarDrawing.h"

#include "output/BmpWriter.h"
#include "output/SceneDrawing.h"

#include "platform/PictureBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A full copy of the picture in memory backed by huge pages where the system offers them: copying a
// scan of a hundred megabytes and more into fresh memory otherwise costs more in page faults than in
// copying.
QImage CopyForDrawing(const QImage& picture) {
    if (picture.isNull()) return {};
    QImage copy = NewPictureBuffer(picture.width(), picture.height(), picture.format());
    if (copy.isNull()) throw std::runtime_error("Not enough memory to copy the picture for the export.");
    const std::size_t rowBytes = std::min<std::size_t>(picture.bytesPerLine(), copy.bytesPerLine());
    for (int y = 0; y < picture.height(); ++y) std::memcpy(copy.scanLine(y), picture.constScanLine(y), rowBytes);
    copy.setDotsPerMeterX(picture.dotsPerMeterX());
    copy.setDotsPerMeterY(picture.dotsPerMeterY());
    return copy;
}

}  // namespace

QImage AnnotatedPicture(const QImage& picture, const Calibration& calibration, const LineList& lines,
                        QChar decimalSeparator) {
    QImage copy = CopyForDrawing(picture);
    if (copy.isNull() && !picture.isNull())
        throw std::runtime_error("Not enough memory to copy the picture for the export.");
    const TRect R{0, 0, copy.width(), copy.height()};
    DrawCalibration(copy, R, calibration, decimalSeparator);
    DrawLines(copy, R, lines);
    DrawErrorBars(copy, R, lines);
    return copy;
}

void ExportAnnotatedImage(const QString& path, const QImage& picture, const Calibration& calibration,
                          const LineList& lines, QChar decimalSeparator) {
    SaveBmp(AnnotatedPicture(picture, calibration, lines, decimalSeparator), path);
}
