// The calibration a chart page carries itself: its tick marks paired with the numeric labels nearest
// to them, and per axis a robust fit of tick position against value, linear or in decades.
#pragma once

#include "vector/SeriesFinder.h"
#include "vector/VectorPage.h"

#include <QString>

#include <optional>
#include <vector>

namespace pdfvector {

// One tick label read as a number.
struct Label {
    QString text;  // as assembled from the page's text runs, exponents after "^"
    Point centre;
    double width = 0, height = 0, size = 0;  // the label's extent on the page, its font size
    double value = 0;
    bool decade = false;      // written as a power of ten ("10^3")
    bool multiplier = false;  // "×10^-3", "1e3": scales the labels of its axis
};

struct TickValue {
    double position = 0, value = 0;
};

struct AxisFit {
    bool found = false;
    bool log = false;
    // value (log: log10 of it) = offset + slope * position
    double offset = 0, slope = 0;
    double multiplier = 1;        // applied to every label of the axis
    std::vector<TickValue> used;  // the ticks that agree, with their values (multiplier applied)
    double residual = 0;          // the largest distance of a used tick from the fit, in page units
    double span = 0;              // the page distance between the outermost ticks used
    QString reason;               // why there is no fit
    double ToValue(double position) const;
    double ToPosition(double value) const;
};

struct PageCalibration {
    AxisFit x, y;
    bool Found() const { return x.found && y.found; }
};

// The text runs assembled into labels: runs that continue one another on a baseline join; a smaller,
// raised run after one becomes its exponent. Only the labels that read as numbers are returned.
std::vector<Label> ReadLabels(const VectorPage& page);

// Reads "1.5", "−2", "1e3", "10^−3", "2×10^4", "×10^−3"; nullopt for anything else.
std::optional<Label> ParseLabel(const QString& text);

PageCalibration ProposeCalibration(const VectorPage& page, const PageData& data);

}  // namespace pdfvector
