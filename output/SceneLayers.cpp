/*
 * Keeps two stores of pixels so that little has to be stretched or drawn again. The picture layer
 * is a cached image of grey background and stretched picture: copying it to a canvas first brings
 * it up to date, and parts of it can then be put back by area. The undo store is a stack of canvas
 * patches, each saved before new points cover it and put back newest first when those points go.
 * Rows are copied as raw bytes at 4 per pixel.
 */
#include "output/SceneLayers.h"

#include "output/SceneDrawing.h"
#include "platform/Colors.h"

#include <cstring>

void PictureLayer::CopyTo(QImage& canvas, const QImage* picture, const TRect& R) {
    Build(canvas.size(), picture, R);
    // A plain copy of the bytes: the canvas keeps its own buffer and device pixel ratio.
    const qsizetype rowBytes = qsizetype(canvas.width()) * 4;
    for (int y = 0; y < canvas.height(); ++y) std::memcpy(canvas.scanLine(y), layer_.constScanLine(y), size_t(rowBytes));
}

void PictureLayer::Restore(QImage& canvas, const QRect& area) const {
    // Clipped to the layer as well, so after Forget, when the layer is null, nothing is copied.
    const QRect r = area & canvas.rect() & layer_.rect();
    if (r.isEmpty()) return;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(canvas.scanLine(y) + r.left() * 4, layer_.constScanLine(y) + r.left() * 4, size_t(r.width()) * 4);
}

void PictureLayer::Forget() {
    layer_ = QImage();
    picture_ = nullptr;
}

void PictureLayer::Build(QSize size, const QImage* picture, const TRect& R) {
    const qint64 key = picture ? picture->cacheKey() : 0;
    // The cache key catches a picture changed in place, whose address stays the same.
    const bool samePicture = picture == picture_ && key == pictureKey_ && layer_.size() == size;
    // Without a picture the layer is plain grey, so R does not matter. Past this line samePicture
    // implies a picture that is not null.
    if (samePicture && (!picture || R == rect_)) return;
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    if (samePicture && R.Width() == rect_.Width() && R.Height() == rect_.Height()) {
        // A pan: each canvas pixel shows the picture pixel at its distance from the rectangle's corner,
        // so the pixels already there move by the pan and only the uncovered strips are stretched anew.
        const long long dx = static_cast<long long>(R.Left) - rect_.Left;
        const long long dy = static_cast<long long>(R.Top) - rect_.Top;
        const int W = size.width(), H = size.height();
        if (std::llabs(dx) < W && std::llabs(dy) < H) {
            QImage moved(size, QImage::Format_RGB32);
            moved.fill(grey);
            // Moving Left from 10 to 30 on a canvas 800 wide gives dx = 20, sx = 0, tx = 20, w =
            // 780, which leaves columns 0 to 19 to stretch. With dx = -20, sx = 20 and tx = 0, and
            // columns 780 to 799 are left.
            const int sx = int(std::max(0LL, -dx)), tx = int(std::max(0LL, dx)), w = W - int(std::llabs(dx));
            const int sy = int(std::max(0LL, -dy)), ty = int(std::max(0LL, dy)), h = H - int(std::llabs(dy));
            for (int y = 0; y < h; ++y)
                std::memcpy(moved.scanLine(ty + y) + tx * 4, layer_.constScanLine(sy + y) + sx * 4, size_t(w) * 4);
            // The strips the old layer did not cover, stretched through a clip of the canvas.
            const QRect strips[4] = {QRect(0, 0, W, ty), QRect(0, ty + h, W, H - ty - h), QRect(0, ty, tx, h),
                                     QRect(tx + w, ty, W - tx - w, h)};
            for (const QRect& s : strips) {
                if (s.isEmpty()) continue;
                QImage part(s.size(), QImage::Format_RGB32);
                part.fill(grey);
                // R is shifted into the strip's own coordinates, so the strip gets the pixels a
                // full stretch would put there.
                StretchDraw(part, TRect{R.Left - s.left(), R.Top - s.top(), R.Right - s.left(), R.Bottom - s.top()},
                            *picture);
                for (int y = 0; y < s.height(); ++y)
                    std::memcpy(moved.scanLine(s.top() + y) + s.left() * 4, part.constScanLine(y),
                                size_t(s.width()) * 4);
            }
            layer_ = std::move(moved);
            rect_ = R;
            return;
        }
    }
    layer_ = QImage(size, QImage::Format_RGB32);
    layer_.fill(grey);
    if (picture) StretchDraw(layer_, R, *picture);
    picture_ = picture;
    pictureKey_ = key;
    rect_ = R;
}

// Has to run before the points are drawn. An empty area is recorded too, so that TakeBack still
// finds the step's first index.
void DrawnPointsUndo::Keep(const QImage& canvas, const QRect& area, const DataPointList* line, int first) {
    Patch patch{line, first, area, area.isEmpty() ? QImage() : canvas.copy(area)};
    bytes_ += patch.pixels.sizeInBytes();
    patches_.push_back(std::move(patch));
    // A patch larger than the limit on its own is dropped as well, leaving the list empty.
    while (bytes_ > kMaxBytes && !patches_.empty()) {
        bytes_ -= patches_.front().pixels.sizeInBytes();
        patches_.erase(patches_.begin());
    }
}

bool DrawnPointsUndo::TakeBack(QImage& canvas, const DataPointList* line, int count, QRect& repaint) {
    // Points appended in several steps come back newest first, each step's pixels over the next older.
    repaint = QRect();
    // With patches from 10 and 11, a count of 10 restores both and succeeds. With one patch from
    // 10, a count of 12 restores nothing and a count of 9 restores it but finds no exact match;
    // both end in false.
    while (!patches_.empty() && patches_.back().line == line && patches_.back().first >= count &&
           patches_.back().pixels.size() == patches_.back().area.size()) {
        const Patch& p = patches_.back();
        const QRect r = p.area & canvas.rect();
        if (r == p.area && !r.isEmpty()) {
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(canvas.scanLine(r.top() + y) + r.left() * 4, p.pixels.constScanLine(y), size_t(r.width()) * 4);
            repaint |= r;
        }
        const bool exact = p.first == count;
        bytes_ -= p.pixels.sizeInBytes();
        patches_.pop_back();
        if (exact) return true;
    }
    Forget();
    return false;
}
