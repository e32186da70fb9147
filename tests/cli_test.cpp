// The command line: the exports write what the menu commands write, without a display; usage errors
// end with status 2, failures with 1 and one line on stderr.
#include "document/ProjectFile.h"
#include "output/CsvExport.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUndoStack>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

struct ProcessResult {
    int status = -1;
    QByteArray out, err;
};

// The program without any display; locale as given (empty: the test's own).
ProcessResult Plotsnare(const QStringList& arguments, const QString& locale = QString()) {
    QProcess process;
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
        {{QStringLiteral("--export-csv"), out, dir.filePath(QStringLiteral("none.plotsnare"))}, 1, "", "cannot be read"},
        {{QStringLiteral("--export-csv"), out, notAProject}, 1, "", "not a project archive"},
        {{QStringLiteral("--export-lines"), dir.filePath(QStringLiteral("no-folder")), project}, 1, "", "does not exist"},
        {{QStringLiteral("--export-csv"), dir.filePath(QStringLiteral("no-folder/out.csv")), project}, 1, "",
         "no-folder/out.csv"},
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
}

}  // namespace
