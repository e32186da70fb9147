// The scene composed before the last full composition, kept with what it was composed from, so that a
// composition of the same things again is a swap of two images instead of drawing every line anew: a step
// taken back right after it was done (Delete Line and its undo, a pen changed back, a pick taken back),
// and done again after that.
//
// What a canvas shows is known only while its pixels are the ones noted: any write to a QImage changes
// its cache key, so a canvas written by anything that did not note what it now shows is never kept.
#pragma once
#include "core/Calibration.h"
#include "core/Data.h"
#include "core/ViewGeometry.h"

#include <QByteArray>
#include <QImage>

// Everything a full composition of the scene draws from, as bytes to compare: the canvas size, the
// picture's rectangle and the scale, the picture (by identity and cache key), the calibration and the
// decimal separator its labels use, and each line's points (by PointsStamp) and pen. Bit for bit: two
// compositions of equal inputs give equal pixels.
QByteArray CompositionInputs(QSize canvas, const TRect& R, double scale, const QImage* picture,
                             const Calibration& calibration, QChar decimalSeparator, const LineList& lines);

class SceneMemory {
public:
    // canvas now shows a full composition of `inputs` (empty: of nothing known).
    void Note(const QImage& canvas, QByteArray inputs);
    // Before composing the scene of `inputs` into canvas at `size`. When the scene kept aside is that one,
    // swaps it into canvas and returns true: nothing is left to draw. Otherwise puts what canvas shows
    // aside, when it is known, and returns false: canvas is then to be composed in full (it may hold an
    // older scene, or another size, or nothing).
    bool Recall(QImage& canvas, QSize size, const QByteArray& inputs);
    void Forget();

    // What is kept aside (for tests): its inputs, empty when nothing is.
    const QByteArray& KeptInputs() const { return keptInputs_; }

private:
    bool CanvasKnown(const QImage& canvas) const;

    QImage kept_;
    QByteArray keptInputs_;
    QByteArray canvasInputs_;  // what the canvas shows while its cache key is canvasKey_
    qint64 canvasKey_ = 0;
};
