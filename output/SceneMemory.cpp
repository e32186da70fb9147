/*
 * Recognises a scene composed before by comparing a byte string of its inputs, and swaps its image
 * back in. One image is kept aside besides the canvas, so stepping back and forth between two
 * scenes exchanges them. Recall comes before composing and Note after the last write to the
 * canvas, since a later write changes the cache key and makes its content unknown.
 */
#include "output/SceneMemory.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace {

class Bytes {
public:
    template <class T>
    Bytes& operator<<(const T& v) {
        // Keeps out structs, whose padding bytes could differ between equal values.
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    Bytes& operator<<(const RelPoint& p) { return *this << p.relX << p.relY; }
    QByteArray out;
};

}  // namespace

QByteArray CompositionInputs(QSize canvas, const TRect& R, double scale, const QImage* picture,
                             const Calibration& c, QChar decimalSeparator, const LineList& lines) {
    Bytes b;
    b.out.reserve(256 + qsizetype(lines.size()) * 40);
    b << canvas.width() << canvas.height() << R.Left << R.Top << R.Right << R.Bottom << scale;
    b << picture << (picture ? picture->cacheKey() : 0);
    b << c.xMinSet << c.xMaxSet << c.yMinSet << c.yMaxSet << c.xMinRef << c.xMaxRef << c.yMinRef << c.yMaxRef;
    b << c.xMinValue << c.xMaxValue << c.yMinValue << c.yMaxValue << c.xScale << c.yScale << c.perspective;
    for (const PerspectivePoint& p : c.perspectivePoints) b << p.ref << p.set << p.x << p.y;
    b << decimalSeparator.unicode();
    b << std::uint64_t(lines.size());
    for (const auto& line : lines) {
        // The stamp stands in for the points themselves, so the cost does not grow with their
        // number.
        const auto [serial, changes] = line->PointsStamp();
        b << line.get() << serial << changes << line->PointCount() << line->color << line->style
          << line->width;
    }
    return b.out;
}

void SceneMemory::Note(const QImage& canvas, QByteArray inputs) {
    canvasInputs_ = std::move(inputs);
    canvasKey_ = canvas.cacheKey();
}

bool SceneMemory::CanvasKnown(const QImage& canvas) const {
    return !canvasInputs_.isEmpty() && !canvas.isNull() && canvas.cacheKey() == canvasKey_;
}

bool SceneMemory::Recall(QImage& canvas, QSize size, const QByteArray& inputs) {
    // Worked out before the swaps below, which replace the image that canvas holds.
    const bool known = CanvasKnown(canvas) && canvas.size() == size;
    if (!inputs.isEmpty() && inputs == keptInputs_ && kept_.size() == size) {
        std::swap(canvas, kept_);
        if (known) {
            keptInputs_ = canvasInputs_;
        } else {
            // The image swapped out shows something unknown, so it must not be kept under any
            // inputs.
            kept_ = QImage();
            keptInputs_.clear();
        }
        Note(canvas, inputs);
        return true;
    }
    if (known) {
        std::swap(canvas, kept_);
        keptInputs_ = canvasInputs_;
    }
    // The caller is about to draw, so the canvas counts as unknown until the next Note.
    canvasInputs_.clear();
    return false;
}

void SceneMemory::Forget() {
    kept_ = QImage();
    keptInputs_.clear();
    canvasInputs_.clear();
}
