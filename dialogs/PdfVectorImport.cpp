// The vector data chosen in the PDF page dialog, brought into the work once the page is the picture.
#include "dialogs/PdfPage.h"

#include "document/Document.h"
#include "edit/LineCommands.h"
#include "vector/PagePlacement.h"

#include <QUndoStack>

namespace {

TColor ToTColor(pdfvector::Rgb c) {
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}

RelPoint Place(const PdfPageChoice& choice, pdfvector::Point p, QSize pixels) {
    const QPointF rel = pdfvector::PageToPicture(choice.vector->page, p, choice.dpi, pixels);
    return {rel.x(), rel.y()};
}

}  // namespace

void ApplyPdfVectorChoice(Document& doc, const PdfPageChoice& choice, QSize pixels) {
    if (!choice.vector) return;
    const PdfVectorData& vector = *choice.vector;
    if (choice.applyCalibration) {
        if (const auto proposal = pdfvector::ProposeReferences(vector.calibration, vector.data)) {
            Calibration next = doc.calibration;
            next.perspective = false;
            // The page's labels are plain numbers (not dates).
            next.xValues = AxisValueFormat{};
            next.yValues = AxisValueFormat{};
            next.xMinRef = Place(choice, proposal->xMin.place, pixels);
            next.xMaxRef = Place(choice, proposal->xMax.place, pixels);
            next.yMinRef = Place(choice, proposal->yMin.place, pixels);
            next.yMaxRef = Place(choice, proposal->yMax.place, pixels);
            next.xMinValue = proposal->xMin.value;
            next.xMaxValue = proposal->xMax.value;
            next.yMinValue = proposal->yMin.value;
            next.yMaxValue = proposal->yMax.value;
            next.xMinSet = next.xMaxSet = next.yMinSet = next.yMaxSet = true;
            next.xScale = proposal->xLog ? AxisScale::Log10 : AxisScale::Linear;
            next.yScale = proposal->yLog ? AxisScale::Log10 : AxisScale::Linear;
            doc.ApplyCalibration(next, QStringLiteral("Apply PDF Calibration"), CalibrationMethod::VectorPdf);
        }
    }
    // Decided once: with no current line, every series gets a line of its own.
    const bool newLines = doc.currentLine == nullptr;
    for (int index : choice.capture) {
        if (index < 0 || index >= int(vector.data.series.size())) continue;
        const pdfvector::Series& series = vector.data.series[std::size_t(index)];
        std::vector<RelPoint> points;
        points.reserve(std::size_t(series.PointCount()));
        for (const auto& part : series.parts)
            for (pdfvector::Point p : part) points.push_back(Place(choice, p, pixels));
        const QString step = QStringLiteral("Capture %1").arg(series.name);
        doc.undoStack->beginMacro(step);
        if (newLines) {
            LinePen pen{series.name, ToTColor(series.colour), std::max(1, int(std::lround(series.width))),
                        series.dash.empty() ? psSolid : psDash};
            doc.Push(new AddLineCommand(doc, pen, QStringLiteral("Add Line %1").arg(series.name)));
        }
        doc.AddPoints(points, step);
        doc.undoStack->endMacro();
    }
}
