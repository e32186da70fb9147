// The layers of the picture area: the picture layer (grey background and the stretched picture), the
// overlay drawn over a copy of it (markers, axis lines, lines), and the crosshair on a widget of its own.
// The picture layer is stretched again only when the picture, its rectangle or the canvas changed; a pan
// moves the pixels already there and stretches only the strips it uncovers. Points appended to a line are
// drawn over the scene alone, and the pixels they covered are kept, so taking the points back restores
// them without drawing anything.
#pragma once

#include "core/Data.h"
#include "core/ViewGeometry.h"

#include <QImage>
#include <QRect>

#include <vector>

class PictureLayer {
public:
    // Makes `canvas` (Format_RGB32, device pixels) show the picture layer for `picture` stretched into R;
    // null picture: grey only.
    void CopyTo(QImage& canvas, const QImage* picture, const TRect& R);
    // Copies the layer's pixels of `area` onto canvas (same size as at the last CopyTo).
    void Restore(QImage& canvas, const QRect& area) const;
    void Forget();

private:
    void Build(QSize size, const QImage* picture, const TRect& R);

    QImage layer_;
    const QImage* picture_ = nullptr;
    qint64 pictureKey_ = 0;
    TRect rect_;
};

// The pixels under points drawn over the scene, newest last, so the newest can be taken back. Holds at
// most a bounded number of bytes; the oldest go first.
class DrawnPointsUndo {
public:
    // Keeps the pixels of `area` of canvas from before `line` got points from index `first` on.
    void Keep(const QImage& canvas, const QRect& area, const DataPointList* line, int first);
    // When the newest kept areas belong to `line` now holding `count` points (its points from `count` on
    // were removed), puts their pixels back on canvas, sets repaint to what changed and returns true;
    // otherwise forgets everything and returns false (the caller recomposes).
    bool TakeBack(QImage& canvas, const DataPointList* line, int count, QRect& repaint);
    void Forget() { patches_.clear(), bytes_ = 0; }
    static constexpr qsizetype kMaxBytes = 64 << 20;

private:
    struct Patch {
        const DataPointList* line;
        int first;
        QRect area;
        QImage pixels;
    };
    std::vector<Patch> patches_;
    qsizetype bytes_ = 0;
};
