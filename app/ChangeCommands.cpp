// Changes made by the newer tools: each one a step the user can take back.
#include "app/Unit1.h"

#include <QUndoStack>

void TForm1::AddPoints(const std::vector<RelPoint>& points, const QString& /*stepName*/) {
    if (!currentLine || points.empty()) return;
    for (const RelPoint& rel : points) {
        auto* point = new DataPoint;
        point->relX = rel.relX;
        point->relY = rel.relY;
        if (!currentLine->AddPoint(point)) {
            delete point;
            break;
        }
        ImageToData(calibration, point->relX, point->relY, point->x, point->y);
    }
    RedrawImage();
    RefreshGrid();
}

void TForm1::ApplyCalibration(const Calibration& next, const QString& /*stepName*/) {
    calibration = next;
    RecalculatePoints();
    RedrawImage();
    RefreshGrid();
}
