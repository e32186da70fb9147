#include "document/ProjectLines.h"

std::vector<ProjectLine> SnapshotLines(const LineList& lines) {
    std::vector<ProjectLine> result;
    result.reserve(lines.size());
    for (const auto& line : lines) {
        ProjectLine copy;
        copy.name = line->name;
        copy.color = line->color;
        copy.width = line->width;
        copy.style = line->style;
        const int n = line->PointCount();
        copy.points.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const DataPoint* p = line->GetPoint(i);
            copy.points[std::size_t(i)] = {p->relX, p->relY};
        }
        result.push_back(std::move(copy));
    }
    return result;
}

LineList BuildLines(const std::vector<ProjectLine>& lines, const Calibration& calibration) {
    LineList result;
    result.reserve(lines.size());
    for (const ProjectLine& line : lines) {
        auto built = std::make_unique<DataPointList>(line.color, line.style, line.name, line.width);
        for (const RelPoint& rel : line.points) {
            auto point = std::make_unique<DataPoint>();
            point->relX = rel.relX;
            point->relY = rel.relY;
            ImageToData(calibration, rel.relX, rel.relY, point->x, point->y);
            if (built->AddPoint(point.get())) point.release();
        }
        result.push_back(std::move(built));
    }
    return result;
}
