#include "output/ImageExport.h"

#include "output/BmpWriter.h"
#include "output/SceneDrawing.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// A full copy of the picture in memory backed by huge pages where the system offers them: copying a
// scan of a hundred megabytes and more into fresh memory otherwise costs more in page faults than in
// copying.
QImage CopyForDrawing(const QImage& picture) {
    const qsizetype bpl = picture.bytesPerLine();
    const std::size_t size = static_cast<std::size_t>(bpl) * static_cast<std::size_t>(picture.height());
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (size < kHugePage) return picture.copy();
    void* buffer = std::aligned_alloc(kHugePage, (size + kHugePage - 1) / kHugePage * kHugePage);
    if (!buffer) throw std::runtime_error("Not enough memory to copy the picture for the export.");
    madvise(buffer, size, MADV_HUGEPAGE);
    std::memcpy(buffer, picture.constBits(), size);
    return QImage(static_cast<uchar*>(buffer), picture.width(), picture.height(), bpl, picture.format(),
                  [](void* p) { std::free(p); }, buffer);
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
    return copy;
}

void ExportAnnotatedImage(const QString& path, const QImage& picture, const Calibration& calibration,
                          const LineList& lines, QChar decimalSeparator) {
    SaveBmp(AnnotatedPicture(picture, calibration, lines, decimalSeparator), path);
}
