#include "document/ProjectLines.h"

std::vector<ProjectLine> SnapshotLines(const LineList& lines) {
    std::vector<ProjectLine> result;
    SnapshotLines(lines, result);
    return result;
}

void SnapshotLines(const LineList& lines, std::vector<ProjectLine>& into) {
    into.resize(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const DataPointList& line = *lines[l];
        ProjectLine& copy = into[l];
        copy.name = line.name;
        copy.color = line.color;
        copy.width = line.width;
        copy.style = line.style;
        const int n = line.PointCount();
        // Within the capacity a vector already has, resize() writes the points over memory that is
        // already mapped: a recovery snapshot taken again costs the copy, not a page fault per 4 KB.
        copy.points.resize(std::size_t(n));
        RelPoint* out = copy.points.data();
        copy.errorBars.clear();
        for (int i = 0; i < n; ++i) {
            const DataPoint& p = line.At(i);
            out[i] = {p.relX, p.relY};
            if (p.bars) copy.errorBars.emplace_back(std::size_t(i), *p.bars);
        }
    }
}

LineList BuildLines(const std::vector<ProjectLine>& lines, const Calibration& calibration) {
    LineList result;
    result.reserve(lines.size());
    for (const ProjectLine& line : lines) {
        auto built = std::make_unique<DataPointList>(line.color, line.style, line.name, line.width);
        auto bars = line.errorBars.begin();
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const RelPoint& rel = line.points[i];
            auto point = std::make_unique<DataPoint>();
            point->relX = rel.relX;
            point->relY = rel.relY;
            ImageToData(calibration, rel.relX, rel.relY, point->x, point->y);
            if (bars != line.errorBars.end() && bars->first == i) {
                point->bars = std::make_unique<ErrorBars>((bars++)->second);
                ConvertErrorBars(calibration, *point);
            }
            if (built->AddPoint(point.get())) point.release();
        }
        result.push_back(std::move(built));
    }
    return result;
}
