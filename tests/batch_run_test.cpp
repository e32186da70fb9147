// Batch runs: a folder of 50 charts of one kind (some JPEG, two broken files, one drawn in another
// colour) through one template; the values against the charts' truth, the statuses and their reasons,
// resuming after a kill, the lock, shards and the command line's options.
#include "batch/BatchRun.h"
#include "batch_charts.h"
#include "document/ProjectFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <map>

using ::testing::HasSubstr;
namespace bc = batch_charts;

namespace {

constexpr int kCharts = 50;
const int kTruncated = 13, kGarbage = 31, kOtherColour = 42;

QString ChartName(int i) {
    return QStringLiteral("chart-%1").arg(i, 2, 10, QLatin1Char('0'));
}
bool IsJpeg(int i) {
    return i % 10 == 5 || i == kGarbage;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The manifest's rows by picture file name: the fields as written, quotes taken off.
std::map<QString, QStringList> ManifestRows(const QString& path) {
    std::map<QString, QStringList> rows;
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        QStringList fields;
        QString field;
        bool quoted = false;
        const QString line = QString::fromUtf8(lines[i]);
        for (qsizetype k = 0; k < line.size(); ++k) {
            const QChar ch = line[k];
            if (quoted) {
                if (ch == u'"' && k + 1 < line.size() && line[k + 1] == u'"')
                    field += u'"', ++k;
                else if (ch == u'"')
                    quoted = false;
                else
                    field += ch;
            } else if (ch == u'"') {
                quoted = true;
            } else if (ch == u',') {
                fields << field;
                field.clear();
            } else {
                field += ch;
            }
        }
        fields << field;
        rows[QFileInfo(fields[0]).fileName()] = fields;
    }
    return rows;
}

// Every file under dir but the run's own state, by relative path; the manifest without its seconds.
std::map<QString, QByteArray> Outputs(const QString& dir) {
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        if (rel.startsWith(QLatin1String(".plotsnare-batch/"))) continue;
        QByteArray bytes = ReadAll(path);
        if (rel.startsWith(QLatin1String("manifest"))) {
            QList<QByteArray> lines = bytes.split('\n');
            for (QByteArray& line : lines) line = line.left(line.lastIndexOf(','));
            bytes = lines.join('\n');
        }
        files[rel] = bytes;
    }
    return files;
}

class BatchRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir;
        const QDir charts(folder_->filePath(QStringLiteral("charts")));
        QDir().mkpath(charts.path());
        for (int i = 0; i < kCharts; ++i) {
            bc::Chart c;
            c.index = i;
            if (i == kOtherColour) c.signalColour = bc::kOther;
            const QImage image = bc::Draw(c);
            const QString name = ChartName(i) + (IsJpeg(i) ? QStringLiteral(".jpg") : QStringLiteral(".png"));
            QByteArray bytes = IsJpeg(i) ? bc::Encode(image, "JPEG", 92) : bc::Encode(image, "PNG");
            if (i == kTruncated) bytes.truncate(bytes.size() / 2);
            if (i == kGarbage) bytes = QByteArray(3000, '\x5a');
            WriteFile(charts.filePath(name), bytes);
        }
        WriteFile(charts.filePath(QStringLiteral("notes.txt")), "not a picture");
        QDir().mkpath(charts.filePath(QStringLiteral("sub")));
        WriteFile(charts.filePath(QStringLiteral("sub/inner.png")), bc::Encode(bc::Draw({}), "PNG"));
        WriteProjectFile(TemplatePath(), bc::Template(bc::Chart{}));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static QString TemplatePath() { return folder_->filePath(QStringLiteral("template.plotsnare")); }
    static QString Charts() { return folder_->filePath(QStringLiteral("charts")); }

    BatchOptions Options(const QString& out, int jobs = 4) const {
        BatchOptions o;
        o.templatePath = TemplatePath();
        o.outDir = out;
        o.inputs = {Charts()};
        o.jobs = jobs;
        return o;
    }

    static int RunProgram(const QStringList& arguments, QString* errors = nullptr) {
        QProcess process;
        process.start(QStringLiteral(PLOTSNARE_BINARY), arguments);
        if (!process.waitForFinished(120000)) return -1;
        if (errors) *errors = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir work;
    static QTemporaryDir* folder_;
};
QTemporaryDir* BatchRunTest::folder_ = nullptr;

TEST_F(BatchRunTest, PicturesAreFoundInFoldersByTypeAndSortedByName) {
    const QStringList found = BatchPictures({Charts(), TemplatePath()});
    ASSERT_EQ(found.size(), kCharts + 1);
    for (int i = 0; i < kCharts; ++i)
        EXPECT_THAT(found[i].toStdString(), HasSubstr(ChartName(i).toStdString()));
    EXPECT_EQ(found.last(), TemplatePath());  // a file as given, whatever it is
    try {
        BatchPictures({Charts() + QStringLiteral("/missing")});
        ADD_FAILURE() << "a missing folder was taken";
    } catch (const BatchError& e) {
        EXPECT_THAT(e.what(), HasSubstr("missing\" does not exist"));
    }
}

// The whole folder: every good chart ok with its values within one picture pixel of the truth, the
// broken files failed with the decoder's reason, the chart of another colour a warning that says so.
TEST_F(BatchRunTest, EachPictureGetsItsResultsAndItsStatus) {
    const QString out = work.filePath(QStringLiteral("out"));
    std::vector<QString> heard;
    BatchOptions options = Options(out);
    options.report = [&](const QString& line) { heard.push_back(line); };
    const BatchSummary summary = RunBatch(options);
    EXPECT_EQ(summary.ok, kCharts - 3);
    EXPECT_EQ(summary.warnings, 1);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_EQ(summary.ExitCode(), 1);
    ASSERT_EQ(heard.size(), std::size_t(kCharts + 1));
    EXPECT_THAT(heard.back().toStdString(), HasSubstr("50 pictures"));
    EXPECT_THAT(heard.front().toStdString(), HasSubstr("[1/50]"));

    const auto rows = ManifestRows(QDir(out).filePath(QStringLiteral("manifest.csv")));
    ASSERT_EQ(rows.size(), std::size_t(kCharts));
    const bc::Chart shape;
    const double pixelY = (bc::kBottom - bc::kTop) * shape.height / 100;  // picture pixels per Y unit
    for (int i = 0; i < kCharts; ++i) {
        SCOPED_TRACE(ChartName(i).toStdString());
        const QString file = ChartName(i) + (IsJpeg(i) ? QStringLiteral(".jpg") : QStringLiteral(".png"));
        ASSERT_EQ(rows.count(file), 1u);
        const QStringList& row = rows.at(file);
        ASSERT_EQ(row.size(), 6);
        const QString base = QDir(out).filePath(ChartName(i));
        if (i == kTruncated || i == kGarbage) {
            EXPECT_EQ(row[1], QStringLiteral("failed"));
            EXPECT_FALSE(row[4].isEmpty());
            EXPECT_FALSE(row[4].contains(u'\n'));  // one row per picture, whatever the decoder's message
            EXPECT_FALSE(QFile::exists(base + QStringLiteral(".csv")));
            continue;
        }
        if (i == kOtherColour) {
            EXPECT_EQ(row[1], QStringLiteral("warning"));
            EXPECT_THAT(row[4].toStdString(),
                        HasSubstr("line \"signal\": no pixels of the colour #dc1414 in the area"));
            EXPECT_THAT(row[3].toStdString(), HasSubstr("signal=0;baseline="));
        } else {
            EXPECT_EQ(row[1], QStringLiteral("ok"));
            EXPECT_EQ(row[4], QString());
        }
        EXPECT_EQ(row[2], QStringLiteral("0"));
        EXPECT_TRUE(QFile::exists(base + QStringLiteral(".csv")));
        EXPECT_TRUE(QFile::exists(base + QStringLiteral("/signal_Plotsnare.csv")));
        EXPECT_TRUE(QFile::exists(base + QStringLiteral("/baseline_Plotsnare.csv")));
        const QImage check(base + QStringLiteral("-check.png"));
        EXPECT_FALSE(check.isNull());
        EXPECT_LE(std::max(check.width(), check.height()), 480);

        // The project opens, with the template's calibration and recipes, and its values are the truth's.
        const OpenedProject opened = ReadProjectFile(base + QStringLiteral(".plotsnare"));
        ASSERT_EQ(opened.project.lines.size(), 2u);
        EXPECT_EQ(opened.project.recipes.size(), 2u);
        EXPECT_EQ(opened.project.pictureType, IsJpeg(i) ? PictureType::Jpeg : PictureType::Png);
        for (std::size_t l = 0; l < 2; ++l) {
            const ProjectLine& line = opened.project.lines[l];
            if (i == kOtherColour && l == 0) {
                EXPECT_TRUE(line.points.empty());
                continue;
            }
            // A point every 10 pixels across some 300: the curve finder leaves out a few where the two
            // curves cross.
            EXPECT_GE(line.points.size(), 20u) << line.name.toStdString();
            double (*truth)(int, double) = l == 0 ? bc::Signal : bc::Baseline;
            for (const RelPoint& p : line.points) {
                double x = 0, y = 0;
                ImageToData(opened.project.calibration, p.relX, p.relY, x, y);
                EXPECT_LE(std::abs(y - truth(i, x)) * pixelY, 1.0)
                    << line.name.toStdString() << " at x " << x << ": " << y << " for " << truth(i, x);
            }
        }
    }
}

// Killed in the middle and started again with the same command: the rest is done, and the outputs are
// those of a run that was never stopped, byte for byte. A third run finds everything done.
TEST_F(BatchRunTest, AKilledRunResumedGivesTheSameOutputsByteForByte) {
    const QString whole = work.filePath(QStringLiteral("whole")),
                  resumed = work.filePath(QStringLiteral("resumed"));
    const QStringList command{QStringLiteral("--batch"), TemplatePath(), QStringLiteral("-j"),
                              QStringLiteral("2"), Charts()};
    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--out"), whole} + command), 1);

    QProcess first;
    first.start(QStringLiteral(PLOTSNARE_BINARY), QStringList{QStringLiteral("--out"), resumed} + command);
    ASSERT_TRUE(first.waitForStarted());
    const QDir state(resumed + QStringLiteral("/.plotsnare-batch"));
    for (int wait = 0; wait < 20000 && state.entryList({QStringLiteral("*.row")}, QDir::Files).size() < 8;
         ++wait)
        QThread::usleep(500);
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished();
    const qsizetype doneWhenKilled = state.entryList({QStringLiteral("*.row")}, QDir::Files).size();
    ASSERT_GE(doneWhenKilled, 8);
    ASSERT_LT(doneWhenKilled, kCharts - 2) << "the run ended before it was killed";
    EXPECT_FALSE(QFile::exists(resumed + QStringLiteral("/manifest.csv")));

    QString errors;
    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--out"), resumed} + command, &errors), 1);
    EXPECT_THAT(errors.toStdString(), HasSubstr("done before"));
    const auto a = Outputs(whole), b = Outputs(resumed);
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_EQ(b.count(name), 1u) << name.toStdString();
        EXPECT_TRUE(b.at(name) == bytes) << name.toStdString();
    }

    ASSERT_EQ(RunProgram(QStringList{QStringLiteral("--out"), resumed} + command, &errors), 1);
    EXPECT_THAT(errors.toStdString(), HasSubstr("(48 done before and skipped)"));
    EXPECT_TRUE(Outputs(resumed) == b);
}

// A picture newer than its outputs, or a template changed since, is done again.
TEST_F(BatchRunTest, PicturesAndTemplatesChangedSinceAreDoneAgain) {
    QTemporaryDir own;
    const QString charts = own.filePath(QStringLiteral("charts"));
    QDir().mkpath(charts);
    for (int i = 0; i < 3; ++i)
        QFile::copy(Charts() + u'/' + ChartName(i) + QStringLiteral(".png"),
                    charts + u'/' + ChartName(i) + QStringLiteral(".png"));
    const QString templ = own.filePath(QStringLiteral("t.plotsnare"));
    QFile::copy(TemplatePath(), templ);
    BatchOptions o = Options(own.filePath(QStringLiteral("out")), 1);
    o.inputs = {charts};
    o.templatePath = templ;
    EXPECT_EQ(RunBatch(o).skipped, 0);
    EXPECT_EQ(RunBatch(o).skipped, 3);
    QThread::msleep(20);  // a later time stamp than the outputs', on a file system with coarse ones
    WriteFile(charts + u'/' + ChartName(1) + QStringLiteral(".png"), bc::Encode(bc::Draw({7}), "PNG"));
    const BatchSummary again = RunBatch(o);
    EXPECT_EQ(again.skipped, 2);
    EXPECT_FALSE(again.pictures[1].skipped);
    QThread::msleep(20);
    WriteProjectFile(templ, bc::Template(bc::Chart{}));
    EXPECT_EQ(RunBatch(o).skipped, 0);
}

TEST_F(BatchRunTest, ARunRefusesAFolderAnotherRunHolds) {
    const QString out = work.filePath(QStringLiteral("locked"));
    QDir().mkpath(out + QStringLiteral("/.plotsnare-batch"));
    const int fd = ::open(QFile::encodeName(out + QStringLiteral("/.plotsnare-batch/lock")).constData(),
                          O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    try {
        RunBatch(Options(out));
        ADD_FAILURE() << "ran beside another run";
    } catch (const BatchError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Another batch run is working in this output folder"));
    }
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/manifest.csv")));
    ::close(fd);
    EXPECT_EQ(RunBatch(Options(out)).pictures.size(), std::size_t(kCharts));
}

// The shards of a split take every picture exactly once, each with its own manifest.
TEST_F(BatchRunTest, ShardsSplitThePicturesBetweenThem) {
    const QString out = work.filePath(QStringLiteral("shards"));
    std::map<QString, int> taken;
    for (int k = 1; k <= 3; ++k) {
        BatchOptions o = Options(out, 1);
        o.shard = k;
        o.shardCount = 3;
        for (const BatchPictureResult& r : RunBatch(o).pictures) ++taken[r.name];
        EXPECT_TRUE(QFile::exists(out + QStringLiteral("/manifest-%1-of-3.csv").arg(k)));
    }
    EXPECT_EQ(taken.size(), std::size_t(kCharts));
    for (const auto& [name, count] : taken) EXPECT_EQ(count, 1) << name.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/manifest.csv")));
}

TEST_F(BatchRunTest, TemplatesThatCannotServeAreRefused) {
    Project uncalibrated = bc::Template(bc::Chart{});
    uncalibrated.calibration.yMaxSet = false;
    Project noRecipes = bc::Template(bc::Chart{});
    noRecipes.recipes.clear();
    const struct {
        const char* what;
        Project project;
        const char* message;
    } cases[] = {
        {"not calibrated", uncalibrated, "cannot convert positions to values"},
        {"no recipes", noRecipes, "holds no extraction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = work.filePath(QStringLiteral("bad.plotsnare"));
        WriteProjectFile(path, c.project);
        BatchOptions o = Options(work.filePath(QStringLiteral("out")));
        o.templatePath = path;
        try {
            RunBatch(o);
            ADD_FAILURE() << "ran";
        } catch (const BatchError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        }
    }
}

// With Detect Axes each chart is calibrated from its own ticks and labels; a chart without labels keeps
// the template's reference points and says why. Results made without it are not taken as done.
TEST_F(BatchRunTest, DetectAxesCalibratesEachPictureAfreshAndFallsBackToTheTemplate) {
    QTemporaryDir own;
    const QString charts = own.filePath(QStringLiteral("charts"));
    QDir().mkpath(charts);
    const QString fixtures = QStringLiteral(PLOTSNARE_TEST_FIXTURES "/axes/");
    for (const char* name : {"mpl-default-negative-150", "mpl-default-decimals-150"})
        ASSERT_TRUE(QFile::copy(fixtures + QLatin1String(name) + QStringLiteral(".png"),
                                charts + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    ASSERT_TRUE(
        QFile::copy(Charts() + QStringLiteral("/chart-00.png"), charts + QStringLiteral("/unlabelled.png")));
    BatchOptions o = Options(own.filePath(QStringLiteral("out")), 2);
    o.inputs = {charts};
    EXPECT_EQ(RunBatch(o).ok, 1);  // with the template's points first
    o.detectAxes = true;
    const BatchSummary summary = RunBatch(o);
    ASSERT_EQ(summary.pictures.size(), 3u);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.skipped, 0);
    for (const BatchPictureResult& r : summary.pictures) {
        SCOPED_TRACE(r.name.toStdString());
        const OpenedProject opened =
            ReadProjectFile(own.filePath(QStringLiteral("out/")) + r.name + QStringLiteral(".plotsnare"));
        const Calibration& cal = opened.project.calibration;
        const std::string warnings = r.warnings.join(u'|').toStdString();
        if (r.name == QLatin1String("unlabelled")) {
            EXPECT_THAT(warnings, HasSubstr("Detect Axes refused X"));
            EXPECT_THAT(warnings, HasSubstr("Detect Axes refused Y"));
            EXPECT_EQ(opened.project.calibrationMethod, CalibrationMethod::Manual);
            EXPECT_EQ(cal.xMaxValue, 10);  // the template's
            continue;
        }
        EXPECT_THAT(warnings, ::testing::Not(HasSubstr("Detect Axes refused")));
        EXPECT_EQ(opened.project.calibrationMethod, CalibrationMethod::DetectAxes);
        EXPECT_LT(r.residual.toDouble(), 1.0);
        // The renderer's axis ends, [value, picture position], convert to their values within a pixel; a
        // detected reference point lies where a click on the pixel holding it puts it, half a pixel up and
        // to the left of the position.
        QFile truthFile(fixtures + r.name + QStringLiteral(".json"));
        ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
        const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
        const double w = opened.project.width, h = opened.project.height;
        for (const QJsonValue end : truth[u"x"].toObject()[u"ends"].toArray()) {
            const QJsonArray a = end.toArray();
            double x0 = 0, x1 = 0, y = 0;
            ImageToData(cal, (a[1].toDouble() - 0.5) / w, 0.5, x0, y);
            ImageToData(cal, (a[1].toDouble() + 0.5) / w, 0.5, x1, y);
            EXPECT_NEAR(x0, a[0].toDouble(), std::abs(x1 - x0));
        }
        for (const QJsonValue end : truth[u"y"].toObject()[u"ends"].toArray()) {
            const QJsonArray a = end.toArray();
            double x = 0, y0 = 0, y1 = 0;
            ImageToData(cal, 0.5, (a[1].toDouble() - 0.5) / h, x, y0);
            ImageToData(cal, 0.5, (a[1].toDouble() + 0.5) / h, x, y1);
            EXPECT_NEAR(y0, a[0].toDouble(), std::abs(y1 - y0));
        }
    }
}

TEST_F(BatchRunTest, TheCommandLineChecksItsOptions) {
    const QString out = work.filePath(QStringLiteral("cli"));
    const QString t = TemplatePath(), pic = Charts() + QStringLiteral("/chart-00.png");
    const struct {
        QStringList arguments;
        int exit;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--batch"), t, pic}, 2, "--batch needs --out DIR"},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out}, 2, "at least one PICTURE or FOLDER"},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out, QStringLiteral("-j"),
          QStringLiteral("0"), pic},
         2,
         "-j takes a number of workers from 1 to 256, not \"0\""},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out, QStringLiteral("--shard"),
          QStringLiteral("4/3"), pic},
         2,
         "--shard takes K/N"},
        // Detect Axes reads no labels on these charts: the template's points, with the reason.
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out, QStringLiteral("--detect-axes"), pic},
         3,
         "Detect Axes refused X (No row of tick labels was found.)"},
        {{QStringLiteral("--out"), out, pic}, 2, "--out belongs to a batch run"},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out, QStringLiteral("--export-csv"), out,
          pic},
         2,
         "cannot be combined"},
        {{QStringLiteral("--batch"), work.filePath(QStringLiteral("none.plotsnare")), QStringLiteral("--out"),
          out, pic},
         1,
         "none.plotsnare"},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out, pic}, 0, "1 pictures in"},
        {{QStringLiteral("--batch"), t, QStringLiteral("--out"), out,
          Charts() + QStringLiteral("/chart-42.png")},
         3,
         "0 ok, 1 with warnings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QString errors;
        EXPECT_EQ(RunProgram(c.arguments, &errors), c.exit);
        EXPECT_THAT(errors.toStdString(), HasSubstr(c.message));
    }
}

}  // namespace
