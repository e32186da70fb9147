#include "document/PdfDataExport.h"

#include "core/Data.h"
#include "output/CsvExport.h"
#include "output/SafeFileWriter.h"
#include "vector/AxisCalibration.h"
#include "vector/PdfVectorReader.h"
#include "vector/SeriesFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using namespace pdfvector;

namespace {

QString HexColour(Rgb c) {
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QChar(u'0'));
}

QJsonObject AxisJson(const AxisFit& fit) {
    QJsonObject o;
    o[QStringLiteral("found")] = fit.found;
    if (!fit.found) {
        o[QStringLiteral("reason")] = fit.reason;
        return o;
    }
    o[QStringLiteral("scale")] = fit.log ? QStringLiteral("log10") : QStringLiteral("linear");
    QJsonArray ticks;
    for (const TickValue& t : fit.used)
        ticks.append(
            QJsonObject{{QStringLiteral("position"), t.position}, {QStringLiteral("value"), t.value}});
    o[QStringLiteral("ticks")] = ticks;
    o[QStringLiteral("residual")] = fit.residual;
    o[QStringLiteral("residualOfSpan")] = fit.span > 0 ? fit.residual / fit.span : 0.0;
    if (fit.multiplier != 1) o[QStringLiteral("multiplier")] = fit.multiplier;
    return o;
}

}  // namespace

PdfDataResult WritePdfData(const QString& outDir, const QString& pdfPath, int pageNumber,
                           QChar decimalSeparator, QString* remark) {
    if (!QFileInfo(outDir).isDir())
        throw std::runtime_error(
            QStringLiteral("The folder \"%1\" does not exist.").arg(outDir).toStdString());
    const VectorPage page = ReadVectorPage(pdfPath, pageNumber);
    const PageData data = FindSeries(page);
    const PageCalibration calibration = ProposeCalibration(page, data);
    const bool calibrated = calibration.Found() && !data.series.empty();

    LineList lines;
    for (const Series& s : data.series) {
        const TColor colour = ((s.colour >> 16) & 0xFF) | (s.colour & 0xFF00) | ((s.colour & 0xFF) << 16);
        auto line = std::make_unique<DataPointList>(colour, s.dash.empty() ? psSolid : psDash, s.name,
                                                    std::max(1, int(std::lround(s.width))));
        for (const auto& part : s.parts)
            for (Point p : part) {
                auto point = std::make_unique<DataPoint>();
                point->relX = point->relY = 0;
                point->x = calibrated ? calibration.x.ToValue(p.x) : p.x;
                point->y = calibrated ? calibration.y.ToValue(p.y) : p.y;
                if (line->AddPoint(point.get())) point.release();
            }
        lines.push_back(std::move(line));
    }
    QStringList files;
    try {
        files = WriteLineCsvFiles(outDir, lines, decimalSeparator);
    } catch (...) {
        FreeAllLines(lines);
        throw;
    }
    FreeAllLines(lines);

    QJsonObject root;
    root[QStringLiteral("file")] = QFileInfo(pdfPath).fileName();
    root[QStringLiteral("page")] = pageNumber;
    root[QStringLiteral("units")] = calibrated ? QStringLiteral("chart") : QStringLiteral("PDF points");
    QJsonObject axes;
    axes[QStringLiteral("x")] = AxisJson(calibration.x);
    axes[QStringLiteral("y")] = AxisJson(calibration.y);
    root[QStringLiteral("axes")] = axes;
    QJsonArray series;
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        const Series& s = data.series[i];
        series.append(QJsonObject{{QStringLiteral("name"), s.name},
                                  {QStringLiteral("kind"), QString::fromLatin1(KindName(s.kind))},
                                  {QStringLiteral("colour"), HexColour(s.colour)},
                                  {QStringLiteral("width"), s.width},
                                  {QStringLiteral("dashed"), !s.dash.empty()},
                                  {QStringLiteral("points"), s.PointCount()},
                                  {QStringLiteral("parts"), int(s.parts.size())},
                                  {QStringLiteral("file"), QFileInfo(files.value(int(i))).fileName()}});
    }
    root[QStringLiteral("series")] = series;
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    SafeFileWriter writer(QDir(outDir).filePath(QStringLiteral("series.json")));
    writer.Write(json.constData(), std::size_t(json.size()));
    writer.Commit();

    if (remark != nullptr) {
        if (data.series.empty())
            *remark = QStringLiteral("Page %1 of \"%2\" has no vector data.")
                          .arg(pageNumber)
                          .arg(QFileInfo(pdfPath).fileName());
        else if (!calibration.Found())
            *remark = QStringLiteral(
                          "No calibration was found on page %1 of \"%2\" (%3); the series are in PDF points.")
                          .arg(pageNumber)
                          .arg(QFileInfo(pdfPath).fileName(),
                               !calibration.x.found ? QStringLiteral("X axis: ") + calibration.x.reason
                                                    : QStringLiteral("Y axis: ") + calibration.y.reason);
    }
    return calibrated ? PdfDataResult::Calibrated : PdfDataResult::Uncalibrated;
}
