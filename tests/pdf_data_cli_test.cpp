// plotsnare --pdf-data: a vector chart's series in chart units with exit status 0; a page without
// vector data or without a calibration gives status 2 (series in PDF points then); a damaged file, a
// missing page or folder status 1 with one line naming the file and the reason.
#include "VectorTestPdf.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

struct ProcessResult {
    int status = -1;
    QByteArray err;
};

ProcessResult Plotsnare(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PLOTSNARE_BINARY), arguments);
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), process.readAllStandardError()};
}

QString Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QJsonObject Json(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

TEST(PdfDataCommandLine, AVectorChartGivesItsSeriesInChartUnits) {
    QTemporaryDir out;
    const ProcessResult r = Plotsnare({QStringLiteral("--pdf-data"), out.path(),
                                       QStringLiteral(PLOTSNARE_TEST_FIXTURES "/vector/mpl_default.pdf")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QJsonObject json = Json(out.filePath(QStringLiteral("series.json")));
    EXPECT_EQ(json[QStringLiteral("units")].toString(), QStringLiteral("chart"));
    EXPECT_EQ(json[QStringLiteral("page")].toInt(), 1);
    const QJsonObject x = json[QStringLiteral("axes")][QStringLiteral("x")].toObject();
    EXPECT_EQ(x[QStringLiteral("scale")].toString(), QStringLiteral("linear"));
    EXPECT_EQ(x[QStringLiteral("ticks")].toArray().size(), 6);
    EXPECT_LT(x[QStringLiteral("residual")].toDouble(), 1e-5);
    const QJsonArray series = json[QStringLiteral("series")].toArray();
    ASSERT_EQ(series.size(), 4);
    const QJsonObject first = series[0].toObject();
    EXPECT_EQ(first[QStringLiteral("colour")].toString(), QStringLiteral("#1f77b4"));
    EXPECT_EQ(first[QStringLiteral("kind")].toString(), QStringLiteral("line"));
    EXPECT_EQ(first[QStringLiteral("points")].toInt(), 61);
    QFile csv(out.filePath(first[QStringLiteral("file")].toString()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    ASSERT_GE(rows.size(), 63);
    EXPECT_EQ(rows[0], "Line 1,\r");
    EXPECT_EQ(rows[1], "X,Y\r");
    // The first point of the data is (0, -1); the file writes its coordinates to 1e-6 pt.
    const QList<QByteArray> xy = rows[2].trimmed().split(',');
    ASSERT_EQ(xy.size(), 2);
    EXPECT_NEAR(xy[0].toDouble(), 0.0, 1e-7);
    EXPECT_NEAR(xy[1].toDouble(), -1.0, 1e-7);
}

TEST(PdfDataCommandLine, PagesWithoutDataOrCalibrationAndBrokenFilesAreTold) {
    QTemporaryDir dir;
    const QString blank = Write(dir.filePath(QStringLiteral("blank.pdf")), vectortest::OnePage("BT ET"));
    const QString bare =
        Write(dir.filePath(QStringLiteral("bare.pdf")), vectortest::OnePage("1 0 0 RG 10 10 m 50 80 l S"));
    const QString broken =
        Write(dir.filePath(QStringLiteral("broken.pdf")), QByteArray("%PDF-1.7\nnothing else"));
    const QString chart = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/vector/mpl_default.pdf");
    const struct {
        const char* name;
        QStringList arguments;  // after --pdf-data OUT
        int status;
        const char* message;
        int series;  // in series.json; -1: none written
    } cases[] = {
        {"no vector data", {blank}, 2, "Page 1 of \"blank.pdf\" has no vector data.", 0},
        {"no calibration", {bare}, 2, "No calibration was found on page 1 of \"bare.pdf\"", 1},
        {"a damaged file", {broken}, 1, "The PDF file \"broken.pdf\" cannot be read", -1},
        {"a page it does not have",
         {chart, QStringLiteral("--page"), QStringLiteral("3")},
         1,
         "it has no page 3",
         -1},
        {"a page number that is none",
         {chart, QStringLiteral("--page"), QStringLiteral("x")},
         2,
         "--page needs",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        const ProcessResult r =
            Plotsnare(QStringList{QStringLiteral("--pdf-data"), out.path()} + c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err.toStdString(), HasSubstr(c.message));
        EXPECT_EQ(r.err.count('\n'), 1);
        const bool written = QFile::exists(out.filePath(QStringLiteral("series.json")));
        EXPECT_EQ(written, c.series >= 0);
        if (written) {
            EXPECT_EQ(
                Json(out.filePath(QStringLiteral("series.json")))[QStringLiteral("series")].toArray().size(),
                c.series);
        }
    }
    const ProcessResult noFolder =
        Plotsnare({QStringLiteral("--pdf-data"), dir.filePath(QStringLiteral("missing")), chart});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_THAT(noFolder.err.toStdString(), HasSubstr("does not exist"));
}
