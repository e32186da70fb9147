// The data a chart page draws, told apart from its furniture: stroked paths grouped by colour, width
// and dash into line series; small shapes repeated at many places into marker series (one centre
// each); short axis-parallel segments with caps into error bars; and the plot frame, axis lines, grid
// lines and tick marks, which belong to no series.
#pragma once

#include "vector/VectorPage.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace pdfvector {

enum class SeriesKind { Line, Markers, ErrorBars };

struct Series {
    QString name;
    SeriesKind kind = SeriesKind::Line;
    Rgb colour = 0;
    double width = 0;
    std::vector<double> dash;
    // Line: one part per subpath, vertices in drawing order. Markers: one part, a centre per marker.
    // ErrorBars: one part per bar, its two ends.
    std::vector<std::vector<Point>> parts;
    std::vector<int> paths;  // indices into VectorPage::paths
    int PointCount() const;
};

// A tick mark on one edge of the plot frame.
struct Tick {
    double position = 0;  // x for the bottom and top edges, y for the left and right ones (page units)
    double length = 0;
};

enum Edge { kBottom, kTop, kLeft, kRight };

struct PageData {
    QRectF plotBox;              // page units, y upwards; empty when no frame was found
    std::vector<Tick> ticks[4];  // per Edge
    // The places of the grid lines across the frame, with the frame's edges: x ones under kBottom, y
    // ones under kLeft (the others stay empty).
    std::vector<Tick> gridLines[4];
    std::vector<Series> series;
    int furniturePaths = 0;  // paths taken wholly as frame, axis, grid or ticks
};

PageData FindSeries(const VectorPage& page);

const char* KindName(SeriesKind kind);

}  // namespace pdfvector
