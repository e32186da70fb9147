// plotsnare --detect-axes PICTURE: the proposal as JSON on stdout; exit 0 with both axes proposed, 2 with
// one refused, 1 on an error (one line on stderr naming the file), 2 on a usage error.
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct CommandRun {
    int status = -1;
    QByteArray out, err;
};

CommandRun Plotsnare(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PLOTSNARE_BINARY), arguments);
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

const QString kCharts = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/");

TEST(DetectAxesCommand, PrintsBothAxesOfAChart) {
    // The same chart as PNG and as a JPEG copy: each decoded by the decoder its extension names.
    for (const char* name :
         {"mpl-default-log-150.png", "mpl-default-negative-150.png", "mpl-default-offset-150-jpeg.jpg"}) {
        SCOPED_TRACE(name);
        const CommandRun run = Plotsnare({QStringLiteral("--detect-axes"), kCharts + QLatin1String(name)});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        QFile truthFile(kCharts + QString::fromLatin1(name).section(u'.', 0, 0) + QStringLiteral(".json"));
        ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
        const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
        for (const char* key : {"x", "y"}) {
            SCOPED_TRACE(key);
            const QJsonObject axis = o.value(QLatin1String(key)).toObject();
            const QJsonObject t = truth.value(QLatin1String(key)).toObject();
            EXPECT_EQ(axis.value(QStringLiteral("scale")).toString(),
                      t.value(QStringLiteral("scale")).toString());
            const QJsonArray ticks = axis.value(QStringLiteral("ticks")).toArray();
            ASSERT_GE(ticks.size(), 3);
            EXPECT_LT(axis.value(QStringLiteral("residual")).toDouble(), 1.0);
            // Each tick [px, py, value] lies within a pixel of where the renderer put that value.
            for (const QJsonValue tick : ticks) {
                const QJsonArray a = tick.toArray();
                ASSERT_EQ(a.size(), 3);
                const double at = key[0] == 'x' ? a.at(0).toDouble() : a.at(1).toDouble();
                bool found = false;
                for (const QJsonValue truthTick : t.value(QStringLiteral("ticks")).toArray()) {
                    const QJsonArray b = truthTick.toArray();
                    if (b.at(0).toDouble() != a.at(2).toDouble()) continue;
                    found = true;
                    EXPECT_NEAR(at, b.at(1).toDouble(), 1.0) << a.at(2).toDouble();
                }
                EXPECT_TRUE(found) << "no tick labelled " << a.at(2).toDouble();
            }
        }
    }
}

TEST(DetectAxesCommand, RefusalsErrorsAndUsage) {
    QTemporaryDir dir;
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankPng = dir.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(blankPng));
    // Only the left part of a chart: its Y labels, no X labels.
    const QString half = dir.filePath(QStringLiteral("half.png"));
    ASSERT_TRUE(
        QImage(kCharts + QStringLiteral("mpl-default-negative-150.png")).copy(0, 0, 140, 450).save(half));
    const QString notAPicture = dir.filePath(QStringLiteral("text.png"));
    {
        QFile f(notAPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    {
        const CommandRun run = Plotsnare({QStringLiteral("--detect-axes"), blankPng});
        EXPECT_EQ(run.status, 2);
        const QJsonObject o = QJsonDocument::fromJson(run.out).object();
        EXPECT_TRUE(o.value(QStringLiteral("x")).isNull());
        EXPECT_TRUE(o.value(QStringLiteral("y")).isNull());
    }
    {
        const CommandRun run = Plotsnare({QStringLiteral("--detect-axes"), half});
        EXPECT_EQ(run.status, 2);
        const QJsonObject o = QJsonDocument::fromJson(run.out).object();
        EXPECT_TRUE(o.value(QStringLiteral("x")).isNull());
        EXPECT_TRUE(o.value(QStringLiteral("y")).isObject()) << run.out.toStdString();
    }
    for (const QString& bad : {notAPicture, dir.filePath(QStringLiteral("missing.png"))}) {
        const CommandRun run = Plotsnare({QStringLiteral("--detect-axes"), bad});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith("plotsnare: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(bad.toLocal8Bit())) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1);
    }
    for (const QStringList& usage :
         {QStringList{QStringLiteral("--detect-axes"), blankPng, blankPng},
          QStringList{QStringLiteral("--detect-axes"), blankPng, QStringLiteral("--export-csv"),
                      dir.filePath(QStringLiteral("o.csv"))},
          QStringList{QStringLiteral("--detect-axes")}}) {
        const CommandRun run = Plotsnare(usage);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("--help")) << run.err.toStdString();
    }
}

}  // namespace
