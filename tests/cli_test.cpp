// The command line: the exports write what the menu commands write, without a display; usage errors
// end with status 2, failures with 1 and one line on stderr.
#include "document/ProjectFile.h"
#include "output/CsvExport.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUndoStack>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace {

using ::testing::HasSubstr;

// The built program is run as a child process and judged by its exit status, its two output
// streams and the files it leaves. The fixture builds a calibrated project with two lines in an
// in-process main window and saves it, and that file is the child's input. Export tests compare
// the child's files byte for byte with those written in this process, by the menu handlers or by
// the CSV writer.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

struct ProcessResult {
    // Stays at -1 when a run does not finish, a status that no test expects.
    int status = -1;
    QByteArray out, err;
};

// The program without any display; locale as given (empty: the test's own); no file it writes may grow
// beyond fileSizeLimit bytes when that is given.
ProcessResult Plotsnare(const QStringList& arguments, const QString& locale = QString(),
                        rlim_t fileSizeLimit = 0) {
    QProcess process;
    if (fileSizeLimit != 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QLatin1String(name));
    if (!locale.isEmpty()) env.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PLOTSNARE_BINARY), arguments);
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString picture = dir.filePath(QStringLiteral("fig3.png"));
        ASSERT_TRUE(MakeTestPicture(60, 40).save(picture));
        form = MakeMainWindow();
        form->ImportPicture(picture, 3);
        Calibration c = form->document().calibration;
        PickUprightAxes(c);
        c.xMinValue = -2.5, c.xMaxValue = 17.25, c.yMinValue = 0.001, c.yMaxValue = 1234.75;
        form->document().ApplyCalibration(c, QStringLiteral("Scale"));
        for (const char* name : {"Série 2, β", "second"}) {
            form->document().lines.push_back(
                std::make_unique<DataPointList>(0x00FF00, psDot, QString::fromUtf8(name), 2));
            form->document().currentLine = form->document().lines.back().get();
            form->document().AddPoints({{0.25, 0.5}, {0.2625, 0.4875}, {1.0 / 3, 0.7}},
                                       QStringLiteral("Points"));
        }
        project = dir.filePath(QStringLiteral("work.plotsnare"));
        form->SaveProject(project);
    }
    void TearDown() override {
        form->document().undoStack->clear();
        form.reset();
    }

    // Members are destroyed in reverse order, so the folder outlives the prompts and the form.
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    QString project;
};

TEST_F(CommandLineTest, ExportsEqualTheMenuCommandsFiles) {
    const QString menuCsv = dir.filePath(QStringLiteral("menu.csv")), cliCsv = dir.filePath(QStringLiteral("cli.csv"));
    const QString menuBmp = dir.filePath(QStringLiteral("menu.bmp")), cliBmp = dir.filePath(QStringLiteral("cli.bmp"));
    const QString menuLines = dir.filePath(QStringLiteral("menu-lines")), cliLines = dir.filePath(QStringLiteral("cli-lines"));
    ASSERT_TRUE(QDir().mkpath(menuLines) && QDir().mkpath(cliLines));
    prompts.files.push_back({menuCsv});
    form->btn7Click();
    prompts.files.push_back({menuBmp});
    form->btn8Click();
    prompts.folders.push_back(menuLines);
    form->ExportMultipleResultFiles1Click();

    // Same environment as this test: the same regional decimal separator as the menu commands used.
    for (const QStringList& arguments : {QStringList{QStringLiteral("--export-csv"), cliCsv, project},
                                         QStringList{QStringLiteral("--export-image"), cliBmp, project},
                                         QStringList{QStringLiteral("--export-lines"), cliLines, project}}) {
        SCOPED_TRACE(arguments.front().toStdString());
        const ProcessResult run = Plotsnare(arguments);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_EQ(FileBytes(cliCsv), FileBytes(menuCsv));
    EXPECT_EQ(FileBytes(cliBmp), FileBytes(menuBmp));
    const QStringList names = QDir(menuLines).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(QDir(cliLines).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names)
        EXPECT_EQ(FileBytes(cliLines + u'/' + name), FileBytes(menuLines + u'/' + name)) << name.toStdString();

    // The regional separator: a decimal comma under a German locale, a point under C.
    for (const auto& [locale, separator] : {std::pair{QStringLiteral("de_DE.UTF-8"), u','}, std::pair{QStringLiteral("C"), u'.'}}) {
        SCOPED_TRACE(locale.toStdString());
        const QString expected = dir.filePath(QStringLiteral("expected.csv"));
        WriteCombinedCsv(expected, form->document().lines, separator);
        ASSERT_EQ(Plotsnare({QStringLiteral("--export-csv"), cliCsv, project}, locale).status, 0);
        EXPECT_EQ(FileBytes(cliCsv), FileBytes(expected));
    }
}

// A project with an axis of dates exports the dates the menu commands write, under any zone and locale.
TEST_F(CommandLineTest, DateAxesExportTheSameDatesAsTheMenu) {
    Calibration c = form->document().calibration;
    c.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Minute};
    c.xMinValue = 1230768000, c.xMaxValue = 1356998400;  // 2009-01-01 .. 2013-01-01
    form->document().ApplyCalibration(c, QStringLiteral("Scale"));
    const QString dated = dir.filePath(QStringLiteral("dated.plotsnare"));
    form->SaveProject(dated);
    const QString menuCsv = dir.filePath(QStringLiteral("menu.csv")),
                  cliCsv = dir.filePath(QStringLiteral("cli.csv"));
    prompts.files.push_back({menuCsv});
    form->btn7Click();
    EXPECT_THAT(FileBytes(menuCsv).toStdString(), HasSubstr("\r\n2009-"));
    const ProcessResult run = Plotsnare({QStringLiteral("--export-csv"), cliCsv, dated});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(FileBytes(cliCsv), FileBytes(menuCsv));
    const QString expected = dir.filePath(QStringLiteral("expected.csv"));
    WriteCombinedCsv(expected, form->document().lines, u',', c.xValues, c.yValues);
    qputenv("TZ", "America/Sao_Paulo");
    const ProcessResult zoned =
        Plotsnare({QStringLiteral("--export-csv"), cliCsv, dated}, QStringLiteral("de_DE.UTF-8"));
    qunsetenv("TZ");
    EXPECT_EQ(zoned.status, 0) << zoned.err.toStdString();
    EXPECT_EQ(FileBytes(cliCsv), FileBytes(expected));
}

TEST_F(CommandLineTest, ExitStatusAndMessages) {
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    const QString notAProject = dir.filePath(QStringLiteral("fig3.png"));
    const struct {
        QStringList arguments;
        int status;
        const char* stdoutText;
        const char* stderrText;
    } cases[] = {
        {{QStringLiteral("--version")}, 0, "plotsnare 1.0.0", ""},
        {{QStringLiteral("--help")}, 0, "--export-lines <FOLDER>", ""},
        {{QStringLiteral("--frobnicate")}, 2, "", "Unknown option 'frobnicate'"},
        {{QStringLiteral("--export-csv")}, 2, "", "Missing value after '--export-csv'"},
        {{QStringLiteral("--export-csv"), out}, 2, "", "exactly one PROJECT"},
        {{QStringLiteral("--export-csv"), out, project, project}, 2, "", "exactly one PROJECT"},
        {{QStringLiteral("--export-csv"), out, dir.filePath(QStringLiteral("none.plotsnare"))},
         1,
         "",
         "cannot be read"},
        {{QStringLiteral("--export-csv"), out, notAProject}, 1, "", "not a project archive"},
        {{QStringLiteral("--export-lines"), dir.filePath(QStringLiteral("no-folder")), project},
         1,
         "",
         "does not exist"},
        {{QStringLiteral("--export-csv"), dir.filePath(QStringLiteral("no-folder/out.csv")), project},
         1,
         "",
         "no-folder/out.csv"},
        // One value per export option: of two, one would be dropped without a word.
        {{QStringLiteral("--export-csv"), dir.filePath(QStringLiteral("a.csv")),
          QStringLiteral("--export-csv"), out, project},
         2,
         "",
         "--export-csv is given more than once; give each export option once"},
        {{QStringLiteral("--export-image"), out, QStringLiteral("--export-image"), out, project},
         2,
         "",
         "--export-image is given more than once"},
        {{QStringLiteral("--export-lines"), dir.path(), QStringLiteral("--export-lines"), dir.path(),
          project},
         2,
         "",
         "--export-lines is given more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProcessResult run = Plotsnare(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.out.toStdString(), HasSubstr(c.stdoutText));
        EXPECT_THAT(run.err.toStdString(), HasSubstr(c.stderrText));
        if (c.status != 0) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.csv"))));
}

// An output that is the project itself, by its own name, another path or a link, is refused before
// anything is written: the project stays as it was.
TEST_F(CommandLineTest, AnOutputThatIsTheProjectIsRefused) {
    const QByteArray before = FileBytes(project);
    const QString symbolic = dir.filePath(QStringLiteral("link.csv")),
                  hard = dir.filePath(QStringLiteral("hard.bmp"));
    ASSERT_TRUE(QFile::link(project, symbolic));
    ASSERT_EQ(::link(QFile::encodeName(project).constData(), QFile::encodeName(hard).constData()), 0);
    const QString sameByAnotherPath = dir.path() + QStringLiteral("/./work.plotsnare");
    for (const char* option : {"--export-csv", "--export-image"}) {
        for (const QString& output : {project, sameByAnotherPath, symbolic, hard}) {
            SCOPED_TRACE(std::string(option) + " " + output.toStdString());
            const ProcessResult run = Plotsnare({QString::fromLatin1(option), output, project});
            EXPECT_EQ(run.status, 1);
            EXPECT_THAT(run.err.toStdString(),
                        HasSubstr("is the project \"" + project.toStdString() + "\" itself"));
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_EQ(FileBytes(project), before);
        }
    }
    // A line's file in the folder that is the project.
    const QString folder = dir.filePath(QStringLiteral("lines"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/second_Plotsnare.csv");
    ASSERT_TRUE(QFile::copy(project, copy));
    const ProcessResult run = Plotsnare({QStringLiteral("--export-lines"), folder, copy});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err.toStdString(), HasSubstr("is the project"));
    EXPECT_EQ(FileBytes(copy), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"second_Plotsnare.csv"}));
    EXPECT_EQ(FileBytes(project), before);
}

// A calibration that cannot convert, or a point whose value is beyond any number: a clear message and
// status 1, never a CSV file with NAN in it.
TEST_F(CommandLineTest, ValuesThatCannotBeWrittenAreRefused) {
    Project base = ReadProjectFile(project).project;
    Project stacked = base, far = base;
    stacked.calibration.xMaxRef = stacked.calibration.xMinRef;
    far.lines[1].points.push_back({1e308, 0.5});
    const struct {
        const char* what;
        Project project;
        const char* message;
    } cases[] = {
        {"both X reference points on one spot", stacked,
         "cannot convert its points to values: the two X reference points lie in the same picture column."},
        {"a point at 1e308", far,
         "Point 4 of the line \"second\" has no value that can be written as a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("bad.plotsnare"));
        WriteProjectFile(path, c.project);
        const QString csv = dir.filePath(QStringLiteral("bad.csv")),
                      folder = dir.filePath(QStringLiteral("bad-lines"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QStringList& arguments : {QStringList{QStringLiteral("--export-csv"), csv, path},
                                             QStringList{QStringLiteral("--export-lines"), folder, path}}) {
            const ProcessResult run = Plotsnare(arguments);
            EXPECT_EQ(run.status, 1) << arguments.front().toStdString();
            EXPECT_THAT(run.err.toStdString(), HasSubstr(c.message));
        }
        EXPECT_FALSE(QFile::exists(csv));
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
}

// The CSV exports need the points only: the picture is not decoded and goes through no temporary file,
// so they work where no file of the picture's size can be written; the image export cannot.
TEST_F(CommandLineTest, TheCsvExportsDoNotDecodeThePicture) {
    QImage noise(300, 300, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 37 + y * 91) % 251, (x * y) % 253, (x ^ y) & 0xFF));
    const QString picture = dir.filePath(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise.save(picture));
    ASSERT_GT(QFileInfo(picture).size(), 65536);
    form->ImportPicture(picture, 3);
    form->document().AddPoints({{0.25, 0.5}, {0.5, 0.25}}, QStringLiteral("Points"));
    const QString large = dir.filePath(QStringLiteral("large.plotsnare"));
    form->SaveProject(large);
    const QString expected = dir.filePath(QStringLiteral("expected.csv")),
                  csv = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_EQ(Plotsnare({QStringLiteral("--export-csv"), expected, large}).status, 0);

    const ProcessResult run = Plotsnare({QStringLiteral("--export-csv"), csv, large}, QString(), 65536);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(FileBytes(csv), FileBytes(expected));
    const ProcessResult image = Plotsnare(
        {QStringLiteral("--export-image"), dir.filePath(QStringLiteral("x.bmp")), large}, QString(), 65536);
    EXPECT_EQ(image.status, 1);
}

TEST_F(CommandLineTest, AProjectWithPositionsFarOffThePictureExportsItsImage) {
    // A project may hold any finite relative position: reference points and line points beyond the ends
    // of int on the picture are not drawn, and the export is the menu command's.
    Calibration c = form->document().calibration;
    c.xMinRef = {1e308, 0.5};
    c.yMaxRef = {0.5, -1e308};
    form->document().ApplyCalibration(c, QStringLiteral("Scale"));
    form->document().AddPoints({{-1e308, 1e308}, {0.5, 0.5}, {3e9, -3e9}}, QStringLiteral("Points"));
    const QString far = dir.filePath(QStringLiteral("far.plotsnare"));
    form->SaveProject(far);
    const QString menuBmp = dir.filePath(QStringLiteral("menu.bmp")),
                  cliBmp = dir.filePath(QStringLiteral("cli.bmp"));
    prompts.files.push_back({menuBmp});
    form->btn8Click();
    const ProcessResult run = Plotsnare({QStringLiteral("--export-image"), cliBmp, far});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(FileBytes(cliBmp), FileBytes(menuBmp));
}

}  // namespace
