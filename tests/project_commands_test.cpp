// The project commands of the main window: save and open give back the same work, the unsaved-work
// question guards every way the work can be replaced, and the recovery file follows unsaved work.
#include "document/ProjectFile.h"
#include "document/RecoveryFile.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"
#include "test_support.h"
#include "write_failure_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUndoStack>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ::testing::HasSubstr;

// Settings and data go to a folder of the test's own.
QTemporaryDir& Home() {
    static QTemporaryDir home;
    return home;
}
const bool kPrivateHome = [] {
    qputenv("XDG_DATA_HOME", QFile::encodeName(Home().filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home().filePath(QStringLiteral("config"))));
    return true;
}();

// Processes events until done() holds, for at most ms milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next message box (the unsaved-work or recovery question) with button, and records its
// object name; fails the test when none appears.
class Answer {
public:
    explicit Answer(QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [this, button] { Poll(button, 200); });
    }
    QString asked;

private:
    void Poll(QMessageBox::StandardButton button, int triesLeft) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->objectName();
            box->button(button) ? box->button(button)->click() : box->buttons().front()->click();
            return;
        }
        if (triesLeft > 0) QTimer::singleShot(10, [this, button, triesLeft] { Poll(button, triesLeft - 1); });
    }
};

class ProjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        QDir(RecoveryFolder()).removeRecursively();
        picturePath = dir.filePath(QStringLiteral("fig3.png"));
        ASSERT_TRUE(MakeTestPicture(40, 30).save(picturePath));
        form = MakeMainWindow();
        prompts.files.push_back({picturePath, 3});
        form->btn1Click();
        ASSERT_TRUE(form->PictureLoaded());
    }
    void TearDown() override {
        CloseDialogs();
        form->document().undoStack->clear();  // nothing unsaved: the window closes without a question
        form.reset();
    }

    // A line with three points and a full calibration, made as steps the user could take back.
    void MakeWork() {
        form->document().lines.push_back(
            std::make_unique<DataPointList>(0x0000FF, psDash, QStringLiteral("a,β"), 2));
        form->document().currentLine = form->document().lines.back().get();
        Calibration c = form->document().calibration;
        PickUprightAxes(c);
        c.xMinValue = -2.5, c.xMaxValue = 17.25, c.yMinValue = 1, c.yMaxValue = 1000;
        c.yScale = AxisScale::Log10;
        form->document().ApplyCalibration(c, QStringLiteral("Scale"));
        form->document().AddPoints({{0.25, 0.5}, {0.2625, 0.4875}, {0.75, 1.0 / 3}},
                                   QStringLiteral("Points"));
    }

    QByteArray CombinedCsv(TForm1& f, const QString& name) {
        const QString path = dir.filePath(name);
        WriteCombinedCsv(path, f.document().lines, u',');
        return FileBytes(path);
    }

    QTemporaryDir dir;
    QString picturePath;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(ProjectCommandsTest, SavingThenOpeningGivesBackTheSameWork) {
    MakeWork();
    EXPECT_TRUE(form->HasUnsavedWork());
    EXPECT_TRUE(form->isWindowModified());
    const QString path = dir.filePath(QStringLiteral("work.plotsnare"));
    prompts.files.push_back({path});
    ASSERT_TRUE(form->SaveProjectClick());
    EXPECT_EQ(prompts.proposedNames.back(), QStringLiteral("fig3.plotsnare"));
    EXPECT_FALSE(form->isWindowModified());
    EXPECT_EQ(form->windowTitle(), TForm1::kCaption + QStringLiteral(" - ") + path + QStringLiteral("[*]"));
    const QByteArray csvBefore = CombinedCsv(*form, QStringLiteral("before.csv"));
    const QImage imageBefore = AnnotatedPicture(*form->document().sourceImage, form->document().calibration,
                                                form->document().lines, u'.');

    auto reopened = MakeMainWindow();
    reopened->OpenProject(path);
    EXPECT_EQ(CombinedCsv(*reopened, QStringLiteral("after.csv")), csvBefore);
    EXPECT_EQ(AnnotatedPicture(*reopened->document().sourceImage, reopened->document().calibration,
                               reopened->document().lines, u'.'),
              imageBefore);
    ASSERT_EQ(reopened->document().lines.size(), 1u);
    EXPECT_EQ(reopened->document().currentLine, reopened->document().lines[0].get());
    EXPECT_FALSE(reopened->HasUnsavedWork());
    EXPECT_EQ(reopened->ProjectPath(), path);
    // Remembered among the recent projects, the submenu on.
    auto* recent = reopened->findChild<QMenu*>(QStringLiteral("RecentProjects1"));
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->isEnabled());
    emit recent->aboutToShow();
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_THAT(recent->actions().front()->text().toStdString(), HasSubstr(path.toStdString()));
    // The project keeps the picture file byte for byte and where it came from.
    const OpenedProject stored = ReadProjectFile(path);
    EXPECT_EQ(stored.project.pictureBytes, FileBytes(picturePath));
    EXPECT_EQ(stored.project.originalPath, picturePath);
    // Save again goes to the same file without asking.
    reopened->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    ASSERT_TRUE(reopened->SaveProjectClick());
    EXPECT_EQ(ReadProjectFile(path).project.lines[0].points.size(), 4u);
    reopened->document().undoStack->clear();
}

// A save the disk does not take: the error reaches the user, the work stays unsaved (the title's "*",
// the question before closing) and the file on disk is the one saved before.
TEST_F(ProjectCommandsTest, ASaveThatFailsKeepsTheWorkUnsaved) {
    MakeWork();
    const QString path = dir.filePath(QStringLiteral("work.plotsnare")),
                  other = dir.filePath(QStringLiteral("other.plotsnare"));
    prompts.files.push_back({path});
    ASSERT_TRUE(form->SaveProjectClick());
    const QByteArray saved = FileBytes(path);
    const QString title = form->windowTitle();
    for (int i = 0; i < 40; ++i) form->document().AddPoints({{0.01 * i, 0.5}}, QStringLiteral("Point"));
    ASSERT_TRUE(form->isWindowModified());
    {
        const FileSizeLimit limit(rlim_t(saved.size()));
        ASSERT_TRUE(limit.Active());
        EXPECT_THAT([&] { form->SaveProjectClick(); },
                    ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("File too large")));
        prompts.files.push_back({other});
        EXPECT_THAT([&] { form->SaveProjectAsClick(); },
                    ::testing::ThrowsMessage<std::runtime_error>(HasSubstr(other.toStdString())));
    }
    EXPECT_TRUE(form->isWindowModified());
    EXPECT_TRUE(form->HasUnsavedWork());
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_EQ(form->ProjectPath(), path);
    EXPECT_EQ(FileBytes(path), saved);
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(ProjectCommandsTest, AProjectThatCannotBeOpenedLeavesTheWorkAsItWas) {
    MakeWork();
    const QByteArray before = CombinedCsv(*form, QStringLiteral("before.csv"));
    const QString title = form->windowTitle();
    const QString broken = dir.filePath(QStringLiteral("broken.plotsnare"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK\x03\x04 not really");
    file.close();
    EXPECT_THROW(form->OpenProject(broken), ProjectError);
    EXPECT_EQ(CombinedCsv(*form, QStringLiteral("after.csv")), before);
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(form->HasUnsavedWork());
}

TEST_F(ProjectCommandsTest, EveryWayOfReplacingUnsavedWorkAsksFirst) {
    const QString project = dir.filePath(QStringLiteral("other.plotsnare"));
    {
        MakeWork();
        prompts.files.push_back({project});
        ASSERT_TRUE(form->SaveProjectAsClick());
    }
    const struct {
        const char* path;
        std::function<void()> replace;
    } paths[] = {
        {"import", [&] { prompts.files.push_back({picturePath, 3}); form->btn1Click(); }},
        {"open project", [&] { prompts.files.push_back({project}); form->OpenProjectClick(); }},
        {"paste",
         [&] {
             QApplication::clipboard()->setImage(MakeTestPicture(20, 10));
             form->PastePictureClick();
         }},
        {"dropped or command-line file", [&] { form->OpenFile(picturePath); }},
        {"PDF page", [&] { form->ImportPdfPageClick(); }},
        {"close", [&] { form->close(); }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        form->document().AddPoints({{0.9, 0.9}}, QStringLiteral("Point"));
        ASSERT_TRUE(form->HasUnsavedWork());
        const QByteArray before = CombinedCsv(*form, QStringLiteral("before.csv"));
        {
            Answer cancel(QMessageBox::Cancel);
            p.replace();
            EXPECT_EQ(cancel.asked, QStringLiteral("UnsavedWorkQuestion"));
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->HasUnsavedWork());
        EXPECT_EQ(CombinedCsv(*form, QStringLiteral("after.csv")), before);
        EXPECT_TRUE(prompts.files.empty() || std::string(p.path) == "import" || std::string(p.path) == "open project");
        prompts.files.clear();
    }
    // Save: the work is saved first, then replaced.
    {
        Answer save(QMessageBox::Save);
        QApplication::clipboard()->setImage(MakeTestPicture(20, 10));
        form->PastePictureClick();
        EXPECT_EQ(save.asked, QStringLiteral("UnsavedWorkQuestion"));
    }
    EXPECT_EQ(ReadProjectFile(project).project.lines[0].points.size(), 3u + 6u);
    EXPECT_EQ(form->document().sourceImage->size(), QSize(20, 10));
    EXPECT_FALSE(form->HasUnsavedWork());
    // Discard: replaced without saving.
    form->document().lines.push_back(std::make_unique<DataPointList>(0, psSolid, QStringLiteral("b"), 1));
    form->document().currentLine = form->document().lines.back().get();
    form->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    {
        Answer discard(QMessageBox::Discard);
        form->OpenFile(picturePath);
        EXPECT_EQ(discard.asked, QStringLiteral("UnsavedWorkQuestion"));
    }
    EXPECT_EQ(form->document().sourceImage->size(), QSize(40, 30));
    EXPECT_TRUE(form->document().lines.empty());
}

TEST_F(ProjectCommandsTest, ThePastedPictureIsKeptAsPng) {
    QImage pasted(9, 4, QImage::Format_ARGB32);
    pasted.fill(qRgba(10, 200, 30, 40));  // transparency is dropped, not blended
    QApplication::clipboard()->setImage(pasted);
    form->PastePictureClick();
    EXPECT_EQ(form->windowTitle(), TForm1::kCaption + QStringLiteral(" - Pasted Picture[*]"));
    EXPECT_EQ(form->document().sourceImage->pixel(3, 2), qRgb(10, 200, 30));
    const QString path = dir.filePath(QStringLiteral("pasted.plotsnare"));
    form->SaveProject(path);
    const OpenedProject opened = ReadProjectFile(path);
    EXPECT_EQ(opened.project.pictureType, PictureType::Png);
    EXPECT_TRUE(opened.project.originalPath.isEmpty());
    EXPECT_EQ(opened.picture, *form->document().sourceImage);

    QApplication::clipboard()->clear();
    form->PastePictureClick();
    EXPECT_EQ(prompts.LastMessage(), QStringLiteral("The clipboard holds no picture."));
}

TEST_F(ProjectCommandsTest, TheRecoveryFileFollowsUnsavedWork) {
    const QString recovery = form->RecoveryPath();
    MakeWork();
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(recovery); }, 10000));  // within seconds, by itself
    EXPECT_EQ(ReadProjectFile(recovery).project.lines[0].points.size(), 3u);
    // Saved: gone.
    form->SaveProject(dir.filePath(QStringLiteral("saved.plotsnare")));
    EXPECT_FALSE(QFile::exists(recovery));
    // Unsaved again, then a clean exit (the question answered Discard): gone.
    form->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    form->FlushRecoveryFile();
    // Written again into the first write's snapshot: the new point and the picture are in.
    const OpenedProject again = ReadProjectFile(recovery);
    ASSERT_EQ(again.project.lines[0].points.size(), 4u);
    EXPECT_EQ(again.project.lines[0].points[3].relX, 0.5);
    EXPECT_EQ(again.picture, *form->document().sourceImage);
    {
        Answer discard(QMessageBox::Discard);
        form->close();
    }
    EXPECT_FALSE(QFile::exists(recovery));
}

TEST_F(ProjectCommandsTest, WorkLeftByACrashIsOfferedAtTheNextStart) {
    MakeWork();
    const QString saved = dir.filePath(QStringLiteral("saved.plotsnare"));
    form->SaveProject(saved);
    form->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    form->FlushRecoveryFile();
    // A process that has ended left it.
    const QString leftover = RecoveryFolder() + QStringLiteral("/recovery-999999999.plotsnare");
    ASSERT_TRUE(QFile::rename(form->RecoveryPath(), leftover));
    ASSERT_EQ(LeftoverRecoveryFiles(), QStringList{leftover});

    Answer restore(QMessageBox::NoButton);  // the first button: Restore
    auto next = MakeMainWindow();
    EXPECT_TRUE(WaitUntil([&] { return !restore.asked.isEmpty(); }, 5000));
    EXPECT_EQ(restore.asked, QStringLiteral("RecoveryQuestion"));
    ASSERT_TRUE(next->PictureLoaded());
    EXPECT_EQ(next->document().lines[0]->PointCount(), 4);
    EXPECT_TRUE(next->HasUnsavedWork());
    EXPECT_EQ(next->ProjectPath(), saved);
    EXPECT_FALSE(QFile::exists(leftover));
    next->document().undoStack->clear();
}

}  // namespace
