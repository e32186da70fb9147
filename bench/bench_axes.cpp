// Detect Axes on every chart of a folder (default tests/data/axes) against its truth JSON, one detector
// for the whole run. Prints per renderer and dpi: tick labels read exactly, axes whose range ends map
// within 0.25 px and within 1 px of the truth, axes refused, axes proposed wrong beyond 1 px, and the
// time per chart.
//
//   build/bench/bench_axes [FOLDER] [--verbose] [--ticks FILE]
//
// --ticks writes one line per proposed axis: chart, axis, error at the range ends, scale, and each used
// tick as value:position, for studying the fit outside the program.
#include "axes/AxisDetector.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

struct Tally {
    int charts = 0, labels = 0, labelsRead = 0, axes = 0, within025 = 0, within1 = 0, refused = 0, wrong = 0;
    double seconds = 0;
    void Add(const Tally& t) {
        charts += t.charts, labels += t.labels, labelsRead += t.labelsRead, axes += t.axes;
        within025 += t.within025, within1 += t.within1, refused += t.refused, wrong += t.wrong;
        seconds += t.seconds;
    }
};

bool SameValue(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b)) + 1e-300;
}

void Print(const QString& name, const Tally& t) {
    const auto pct = [](int a, int b) { return b ? 100.0 * a / b : 0.0; };
    std::printf("%-28s %4d  %4d/%-4d %5.1f%%  %5.1f%%  %5.1f%%  %4d  %4d  %6.3f s\n", qPrintable(name),
                t.charts, t.labelsRead, t.labels, pct(t.labelsRead, t.labels), pct(t.within025, t.axes),
                pct(t.within1, t.axes), t.refused, t.wrong, t.charts ? t.seconds / t.charts : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folder = QStringLiteral(PLOTSNARE_AXES_CHARTS);
    bool verbose = false;
    QString statsFile;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QStringLiteral("--verbose"))
            verbose = true;
        else if (a == QStringLiteral("--ticks") && i + 1 < argc)
            statsFile = QString::fromLocal8Bit(argv[++i]);
        else
            folder = a;
    }
    QElapsedTimer load;
    load.start();
    AxisDetector detector;
    const double loadSeconds = load.nsecsElapsed() / 1e9;
    std::map<QString, Tally> rows;
    FILE* stats = nullptr;
    if (!statsFile.isEmpty()) stats = std::fopen(qPrintable(statsFile), "w");
    const QStringList charts = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : charts) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QJsonObject truth = QJsonDocument::fromJson(f.readAll()).object();
        const QString base = name.chopped(5);
        QString picture = QDir(folder).filePath(base + QStringLiteral(".png"));
        if (!QFile::exists(picture)) picture = QDir(folder).filePath(base + QStringLiteral(".jpg"));
        const QImage image(picture);
        if (image.isNull()) continue;
        QElapsedTimer timer;
        timer.start();
        const AxesProposal p = detector.Detect(image);
        Tally t;
        t.seconds = timer.nsecsElapsed() / 1e9;
        t.charts = 1;
        QString notes;
        for (const char* axisName : {"x", "y"}) {
            const QJsonObject a = truth.value(QLatin1String(axisName)).toObject();
            const AxisProposal& axis = axisName[0] == 'x' ? p.x : p.y;
            for (const QJsonValue tick : a.value(QStringLiteral("ticks")).toArray()) {
                ++t.labels;
                const double v = tick.toArray().at(0).toDouble();
                for (double read : axis.valuesRead) {
                    if (SameValue(read, v)) {
                        ++t.labelsRead;
                        break;
                    }
                }
            }
            ++t.axes;
            if (!axis.proposed) {
                ++t.refused;
                notes += QStringLiteral(" %1:refused(%2 | %3)")
                             .arg(QLatin1String(axisName), axis.labelsRead.join(u' '), axis.reason);
                continue;
            }
            double error = 0;
            for (const QJsonValue end : a.value(QStringLiteral("ends")).toArray()) {
                const double v = end.toArray().at(0).toDouble(), px = end.toArray().at(1).toDouble();
                const double at = FitPosition(axis.fit, v);
                error = std::max(error, std::isfinite(at) ? std::abs(at - px) : 1e9);
            }
            if (verbose && error > 0.75) {
                for (const ProposedTick& pt : axis.ticks) {
                    double truthAt = NAN;
                    for (const QJsonValue tick : a.value(QStringLiteral("ticks")).toArray())
                        if (SameValue(tick.toArray().at(0).toDouble(), pt.value))
                            truthAt = tick.toArray().at(1).toDouble();
                    std::printf("   %s %g at %.3f, %.3f truth %.3f\n", axisName, pt.value, pt.px, pt.py,
                                truthAt);
                }
            }
            if (stats) {
                std::fprintf(stats, "%s %s %.4f %d", qPrintable(base), axisName, error, int(axis.scale));
                for (const ProposedTick& pt : axis.ticks)
                    std::fprintf(stats, " %.17g:%.4f", pt.value, axisName[0] == 'x' ? pt.px : pt.py);
                std::fprintf(stats, "\n");
            }
            if (error <= 0.25) ++t.within025;
            if (error <= 1)
                ++t.within1;
            else
                ++t.wrong;
            notes += QStringLiteral(" %1:%2px(%3)")
                         .arg(QLatin1String(axisName))
                         .arg(error, 0, 'f', 3)
                         .arg(axis.ticks.size());
        }
        if (verbose) std::printf("%s%s\n", qPrintable(base), qPrintable(notes));
        const QString renderer = truth.value(QStringLiteral("renderer")).toString() +
                                 truth.value(QStringLiteral("variant")).toString();
        rows[QStringLiteral("%1 %2").arg(renderer).arg(truth.value(QStringLiteral("dpi")).toInt())].Add(t);
    }
    std::printf("%-28s %4s  %-9s %6s  %6s  %6s  %4s  %4s  %8s\n", "renderer dpi", "n", "labels", "read",
                "0.25px", "1px", "ref", "wrong", "per chart");
    Tally total;
    for (const auto& [key, t] : rows) {
        Print(key, t);
        total.Add(t);
    }
    Print(QStringLiteral("all"), total);
    if (stats) std::fclose(stats);
    std::printf("OCR engine loaded once in %.3f s\n", loadSeconds);
    return 0;
}
