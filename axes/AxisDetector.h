// Proposes a calibration read off the chart picture itself: the tick marks along each axis, their labels
// read by Tesseract, and a robust fit per axis. Proposes, never applies; an axis it cannot support is
// refused with what was read.
#pragma once

#include "axes/AxisFit.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct ProposedTick {
    double px = 0, py = 0;  // picture pixels; the centre of pixel (i, j) is (i + 0.5, j + 0.5)
    double value = 0;
    QString label;  // the text as read
};

struct AxisProposal {
    bool proposed = false;
    AxisScale scale = AxisScale::Linear;
    std::vector<ProposedTick> ticks;  // the ticks the fit uses, in picture order
    double residual = 0;              // largest distance of a used tick from the fitted line, pixels
    double confidence = 0;            // 0..1
    QStringList labelsRead;           // every label text read on this axis, used or not
    std::vector<double> valuesRead;   // the values of those that read as numbers, offset applied
    QString offsetText;               // an offset or factor read at the axis end, as read
    QString reason;                   // why it is refused, a sentence
    AxisFitResult fit;
};

struct AxesProposal {
    AxisProposal x, y;
    bool cancelled = false;
};

// Progress in percent; returning false cancels the detection.
using DetectionProgress = std::function<bool(int percent)>;

class AxisDetector {
public:
    // Loads the OCR engine and its English data once; throws std::runtime_error when they are missing.
    AxisDetector();
    ~AxisDetector();
    AxisDetector(const AxisDetector&) = delete;
    AxisDetector& operator=(const AxisDetector&) = delete;

    // Works on one picture at a time (not from two threads at once).
    AxesProposal Detect(const QImage& picture, const DetectionProgress& progress = {});

    // The OCR of one label crop (8-bit grey, dark text on white), for tests and benchmarks.
    QString ReadText(const QImage& crop);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};
