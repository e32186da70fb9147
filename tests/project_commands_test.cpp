// The project commands of the main window: save and open give back the same work, the unsaved-work
// question guards every way the work can be replaced, and the recovery file follows unsaved work.
#include "document/ProjectFile.h"
#include "document/RecoveryFile.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"
#include "test_support.h"
#include "write_failure_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSysInfo>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace {

using ::testing::HasSubstr;

// Settings and data go to a folder of the test's own.
QTemporaryDir& Home() {
    // A function-local static is built on the first call, so the folder already exists when the
    // initializer below asks for it, whatever the order of the other globals. It is removed when
    // the program ends.
    static QTemporaryDir home;
    return home;
}
// The lambda runs for its side effect during static initialization, so both variables are set
// before a test here makes a window. The value is read again in SetUp, which ties the fixture to
// it.
const bool kPrivateHome = [] {
    qputenv("XDG_DATA_HOME", QFile::encodeName(Home().filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home().filePath(QStringLiteral("config"))));
    return true;
}();

// Processes events until done() holds, for at most ms milliseconds.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    // done() is tested before any events are processed, so a condition that already holds costs no
    // pass. The 20 bounds one pass over the pending events; the clock bounds the whole wait.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met during the last pass still counts after the time has run
    // out.
    return done();
}

// A file that cannot be opened gives the same empty array as an empty file.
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
    QString asked, text;

private:
    void Poll(QMessageBox::StandardButton button, int triesLeft) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->objectName();
            text = box->text();
            box->button(button) ? box->button(button)->click() : box->buttons().front()->click();
            return;
        }
        if (triesLeft > 0) QTimer::singleShot(10, [this, button, triesLeft] { Poll(button, triesLeft - 1); });
    }
};

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The lock file a killed run leaves (Qt's lines), naming this process: what the next run finds where
// every run is process 1.
void WriteLockFileOfThisProcess(const QString& path) {
    WriteFile(path, QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                        QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
                        QSysInfo::bootUniqueId() + '\n');
}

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

    // Moves the window's run folder away as a run killed with it would leave it; returns its new path.
    QString KilledRun(TForm1& f, const char* id) {
        const QString path = RecoveryFolder() + QStringLiteral("/recovery-") + QLatin1String(id);
        EXPECT_TRUE(QDir().rename(f.RecoveryPath(), path));
        WriteLockFileOfThisProcess(path + QStringLiteral(".lock"));
        return path;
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
    // These are the four signature bytes of a ZIP entry followed by plain text, so a look at the
    // start of the file alone would not reject it.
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

// What the clipboard holds when another program copied a picture: the bytes of a picture format, which
// Qt decodes when the picture is asked for (QImage::fromData, under its reader's allocation limit).
class ForeignPicture : public QMimeData {
public:
    ForeignPicture(QString format, QByteArray bytes) : format_(std::move(format)), bytes_(std::move(bytes)) {}
    QStringList formats() const override { return {format_, QStringLiteral("application/x-qt-image")}; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override {
        if (format == format_) return bytes_;
        if (format == QLatin1String("application/x-qt-image")) return QImage::fromData(bytes_);
        return {};
    }

private:
    QString format_;
    QByteArray bytes_;
};

TEST_F(ProjectCommandsTest, AnotherProgramsPictureIsPastedUpToThePictureLimit) {
    // 6000 x 6000 takes 144 MB as 32-bit pixels, over the 128 MB that Qt's readers decode by default.
    QImage big(6000, 6000, QImage::Format_RGB32);
    big.fill(qRgb(10, 120, 230));
    big.setPixel(5999, 5999, qRgb(250, 0, 0));
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(big.save(&pngBuffer, "PNG"));
    big = QImage();
    QApplication::clipboard()->setMimeData(new ForeignPicture(QStringLiteral("image/png"), png));
    prompts.messages.clear();
    form->findChild<QAction*>("PastePicture1")->trigger();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.LastMessage().toStdString();
    ASSERT_EQ(form->document().sourceImage->size(), QSize(6000, 6000));
    EXPECT_EQ(form->document().sourceImage->pixel(0, 0), qRgb(10, 120, 230));
    EXPECT_EQ(form->document().sourceImage->pixel(5999, 5999), qRgb(250, 0, 0));

    // Beyond the limit: said, and nothing allocated for it. Headers of 21000 x 20000 pixels.
    QByteArray bmp(54, '\0');
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, bmp.data() + at); };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, 54 + 3u * 21000u * 20000u), put32(10, 54), put32(14, 40), put32(18, 21000), put32(22, 20000);
    qToLittleEndian<quint16>(1, bmp.data() + 26), qToLittleEndian<quint16>(24, bmp.data() + 28);
    // A PNG chunk: length, type and data, CRC-32 of type and data.
    const auto chunk = [](const QByteArray& typeAndData) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : typeAndData) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        QByteArray length(4, '\0'), check(4, '\0');
        qToBigEndian<quint32>(quint32(typeAndData.size() - 4), length.data());
        qToBigEndian<quint32>(~crc, check.data());
        return length + typeAndData + check;
    };
    QByteArray ihdr("IHDR\0\0\0\0\0\0\0\0\x08\x02\0\0\0", 17);  // 8-bit RGB
    qToBigEndian<quint32>(21000, ihdr.data() + 4), qToBigEndian<quint32>(20000, ihdr.data() + 8);
    const QByteArray hugePng = QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk(ihdr) + chunk("IDAT");
    for (const auto& [format, bytes] :
         {std::pair{QStringLiteral("image/bmp"), bmp}, std::pair{QStringLiteral("image/png"), hugePng}}) {
        SCOPED_TRACE(format.toStdString());
        QApplication::clipboard()->setMimeData(new ForeignPicture(format, bytes));
        prompts.messages.clear();
        form->findChild<QAction*>("PastePicture1")->trigger();
        EXPECT_EQ(prompts.LastMessage().toStdString(),
                  "The picture on the clipboard is 21000 × 20000 pixels (420 megapixels); Plotsnare opens "
                  "pictures of up to 400 megapixels.");
        EXPECT_EQ(form->document().sourceImage->size(), QSize(6000, 6000));
    }
    QApplication::clipboard()->clear();
}

TEST_F(ProjectCommandsTest, TheRecoveryFileFollowsUnsavedWork) {
    const QString recovery = form->RecoveryPath();
    MakeWork();
    EXPECT_TRUE(WaitUntil([&] { return HoldsRecoveredWork(recovery); }, 10000));  // within seconds, by itself
    EXPECT_EQ(ReadRecoveryFile(recovery).project.lines[0].points.size(), 3u);
    // Saved: nothing to offer.
    form->SaveProject(dir.filePath(QStringLiteral("saved.plotsnare")));
    EXPECT_FALSE(HoldsRecoveredWork(recovery));
    // Unsaved again, then a clean exit (the question answered Discard): gone.
    form->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    form->FlushRecoveryFile();
    // Written again into the first write's snapshot: the new point and the picture are in.
    const OpenedProject again = ReadRecoveryFile(recovery);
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
    // A run that has ended left it.
    const QString leftover = RecoveryFolder() + QStringLiteral("/recovery-00000000000000ff");
    ASSERT_TRUE(QDir().rename(form->RecoveryPath(), leftover));
    ASSERT_EQ(LeftoverRecoveryFiles(), QStringList{leftover});

    Answer restore(QMessageBox::NoButton);  // the first button: Restore
    auto next = MakeMainWindow();
    EXPECT_TRUE(WaitUntil([&] { return !restore.asked.isEmpty(); }, 5000));
    EXPECT_EQ(restore.asked, QStringLiteral("RecoveryQuestion"));
    ASSERT_TRUE(next->PictureLoaded());
    EXPECT_EQ(next->document().lines[0]->PointCount(), 4);
    EXPECT_TRUE(next->HasUnsavedWork());
    EXPECT_EQ(next->ProjectPath(), saved);
    // Gone once the new window's own recovery file holds the work.
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(leftover); }, 10000));
    EXPECT_EQ(ReadRecoveryFile(next->RecoveryPath()).project.lines[0].points.size(), 4u);
    next->document().undoStack->clear();
}

// Stands at the writing end of a named pipe: whatever opens it for reading gets an empty pipe at once
// instead of waiting for ever, and is counted.
class PipeWriter {
public:
    explicit PipeWriter(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            while (true) {
                const int fd = ::open(path_.constData(), O_WRONLY);
                if (released_) {
                    if (fd >= 0) ::close(fd);
                    return;
                }
                ++readers_;
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~PipeWriter() {
        released_ = true;
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);  // lets the waiting open return
        thread_.join();
        if (fd >= 0) ::close(fd);
    }
    int Readers() const { return readers_; }

private:
    QByteArray path_;
    std::atomic<bool> released_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

TEST_F(ProjectCommandsTest, AFileToOpenThatIsNoRegularFileIsNamedWithoutOpeningIt) {
    // A named pipe, a folder, a device and a socket, with and without a picture's or a project's name,
    // as the command line and a drop give them: a message at once, the picture as it was.
    const auto make = [&](const char* name, const std::function<bool(const QByteArray&)>& create) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(create(QFile::encodeName(path))) << name;
        return path;
    };
    const auto fifo = [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; };
    const auto folder = [](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; };
    const auto toNull = [](const QByteArray& p) { return ::symlink("/dev/null", p.constData()) == 0; };
    const auto socketFile = [](const QByteArray& p) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (p.size() >= qsizetype(sizeof address.sun_path)) return false;
        std::memcpy(address.sun_path, p.constData(), std::size_t(p.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        return bound;
    };
    const struct {
        QString path;
        const char* kind;
        bool isPipe;
    } cases[] = {
        {make("pipe", fifo), "a named pipe (FIFO)", true},
        {make("pipe.plotsnare", fifo), "a named pipe (FIFO)", true},
        {make("pipe.png", fifo), "a named pipe (FIFO)", true},
        {make("folder", folder), "a folder", false},
        {make("folder.plotsnare", folder), "a folder", false},
        {QStringLiteral("/dev/null"), "a device", false},
        {make("null.jpg", toNull), "a device", false},
        {make("socket", socketFile), "a socket", false},
    };
    const QImage before = *form->document().sourceImage;
    for (const auto& c : cases)
        for (const bool dropped : {false, true}) {
            SCOPED_TRACE(c.path.toStdString() + (dropped ? " dropped" : " given"));
            std::optional<PipeWriter> writer;
            if (c.isPipe) writer.emplace(c.path);
            prompts.messages.clear();
            if (dropped) {
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(c.path)});
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
                QApplication::sendEvent(form.get(), &enter);
                EXPECT_TRUE(enter.isAccepted());
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
                QApplication::sendEvent(form.get(), &drop);
                EXPECT_TRUE(drop.isAccepted());
                EXPECT_TRUE(WaitUntil([&] { return !prompts.messages.empty(); }, 5000));
            } else {
                form->OpenFile(c.path);
            }
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].type, Prompts::MessageType::Error);
            EXPECT_EQ(
                prompts.LastMessage().toStdString(),
                QStringLiteral("Cannot open the file \"%1\": it is %2, not a picture or a Plotsnare project.")
                    .arg(c.path, QLatin1String(c.kind))
                    .toStdString());
            if (writer) {
                EXPECT_EQ(writer->Readers(), 0) << "the pipe was opened";
            }
            EXPECT_EQ(*form->document().sourceImage, before);
        }
    // A regular file that cannot be read: the reader's own message names it and why.
    if (::geteuid() == 0) return;  // root reads it all the same
    for (const char* name : {"locked", "locked.png", "locked.plotsnare"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(picturePath, path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        prompts.messages.clear();
        form->OpenFile(path);
        EXPECT_THAT(prompts.LastMessage().toStdString(), HasSubstr(path.toStdString())) << name;
        EXPECT_THAT(prompts.LastMessage().toStdString(), HasSubstr("ermission denied")) << name;
        EXPECT_EQ(*form->document().sourceImage, before);
    }
}

// Where every run has the same process id (a container: process 1), the work of the run before is
// offered, in either layout, and the exit of another window does not take it away.
TEST_F(ProjectCommandsTest, LeftoversAreOfferedWhateverProcessIdTheyName) {
    struct Case {
        const char* what;
        std::function<QString(TForm1&)> leave;
    } const cases[] = {
        {"an archive of the earlier layout, named by this process's id",
         [](TForm1& f) {
             const QString path =
                 RecoveryFolder() +
                 QStringLiteral("/recovery-%1.plotsnare").arg(QCoreApplication::applicationPid());
             WriteProjectFile(path, f.CurrentProject());
             return path;
         }},
        {"a run folder whose lock file names this process",
         [this](TForm1& f) {
             f.FlushRecoveryFile();
             return KilledRun(f, "00000000000000aa");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run before, and a window of this process that exits without saving.
        MakeWork();
        const QString leftover = c.leave(*form);
        ASSERT_TRUE(HoldsRecoveredWork(leftover));
        {
            Answer discard(QMessageBox::Discard);
            form->close();
            EXPECT_EQ(discard.asked, QStringLiteral("UnsavedWorkQuestion"));
        }
        EXPECT_TRUE(QFileInfo::exists(leftover));

        Answer restore(QMessageBox::NoButton);  // the first button: Restore
        auto next = MakeMainWindow();
        EXPECT_TRUE(WaitUntil([&] { return !restore.asked.isEmpty(); }, 5000));
        EXPECT_EQ(restore.asked, QStringLiteral("RecoveryQuestion"));
        ASSERT_TRUE(next->PictureLoaded());
        ASSERT_EQ(next->document().lines.size(), 1u);
        EXPECT_EQ(next->document().lines[0]->PointCount(), 3);
        EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(leftover); }, 10000));
        // The next row starts from this window, as the next run would.
        form->document().undoStack->clear();
        form = std::move(next);
        form->document().undoStack->clear();
        form->document().lines.clear();
        form->document().currentLine = nullptr;
    }
}

// A leftover that cannot be read now (its picture is decoded through a temporary file, and the
// temporary folder takes none: full, say; here its path names a file) is not offered for restoring; it is
// kept, named, and offered again at the next start, where it is restored. A damaged one stays until the user
// discards it.
TEST_F(ProjectCommandsTest, ARecoveryThatCannotBeReadIsKeptAndNamed) {
    MakeWork();
    const QString leftover = RecoveryFolder() + QStringLiteral("/recovery-2147483644.plotsnare");
    const QByteArray archive = ProjectArchive(form->CurrentProject());
    WriteFile(leftover, archive);
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString notAFolder = dir.filePath(QStringLiteral("not-a-folder"));
    WriteFile(notAFolder, "x");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    {
        Answer keep(QMessageBox::NoButton);  // the first button: Keep
        auto next = MakeMainWindow();
        EXPECT_TRUE(WaitUntil([&] { return !keep.asked.isEmpty(); }, 5000));
        qputenv("TMPDIR", tmp);
        EXPECT_EQ(keep.asked, QStringLiteral("RecoveryUnreadable"));
        EXPECT_THAT(keep.text.toStdString(), HasSubstr(leftover.toStdString()));
        EXPECT_THAT(keep.text.toStdString(), HasSubstr("no temporary file"));
        EXPECT_FALSE(next->PictureLoaded());
        EXPECT_TRUE(QFileInfo::exists(leftover));
    }
    {
        Answer restore(QMessageBox::NoButton);
        auto next = MakeMainWindow();
        EXPECT_TRUE(WaitUntil([&] { return !restore.asked.isEmpty(); }, 5000));
        EXPECT_EQ(restore.asked, QStringLiteral("RecoveryQuestion"));
        ASSERT_TRUE(next->PictureLoaded());
        EXPECT_EQ(next->document().lines[0]->PointCount(), 3);
        EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(leftover); }, 10000));
        next->document().undoStack->clear();
    }

    WriteFile(leftover, archive.left(archive.size() / 2));
    for (const QMessageBox::StandardButton button : {QMessageBox::NoButton, QMessageBox::Discard}) {
        SCOPED_TRACE(button == QMessageBox::Discard ? "discarded" : "kept");
        Answer answer(button);
        auto next = MakeMainWindow();
        EXPECT_TRUE(WaitUntil([&] { return !answer.asked.isEmpty(); }, 5000));
        EXPECT_EQ(answer.asked, QStringLiteral("RecoveryUnreadable"));
        EXPECT_THAT(answer.text.toStdString(), HasSubstr(leftover.toStdString()));
        EXPECT_EQ(QFileInfo::exists(leftover), button != QMessageBox::Discard);
    }
}

// A leftover that holds nothing (an empty archive, or a run that was killed after its work was saved)
// is not offered: it goes without a question.
TEST_F(ProjectCommandsTest, NothingIsOfferedWhereNothingWasKept) {
    MakeWork();
    struct Case {
        const char* what;
        std::function<QString()> leave;
    } const cases[] = {
        {"an empty archive",
         [&] {
             const QString path = RecoveryFolder() + QStringLiteral("/recovery-2147483643.plotsnare");
             WriteFile(path, {});
             return path;
         }},
        {"a run killed after a save",
         [&] {
             form->FlushRecoveryFile();
             form->SaveProject(dir.filePath(QStringLiteral("saved.plotsnare")));
             return KilledRun(*form, "00000000000000bb");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString leftover = c.leave();
        ASSERT_TRUE(QFileInfo::exists(leftover));
        Answer any(QMessageBox::Discard);
        auto next = MakeMainWindow();
        EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(leftover); }, 5000));
        EXPECT_EQ(any.asked, QString());
        EXPECT_FALSE(next->PictureLoaded());
    }
}

// The recovery folder fills up: the user is told once that crash protection is not working, with the
// reason and the file, and told again only after a write has succeeded in between.
TEST_F(ProjectCommandsTest, AFailingRecoveryWriteIsToldOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: cannot mount a small file system to fill";
    const QByteArray folder = QFile::encodeName(RecoveryFolder());
    ASSERT_TRUE(QDir().mkpath(RecoveryFolder()));
    if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount(folder.constData()); }
    } unmount{folder};

    auto small = MakeMainWindow();  // its run in the 1 MiB folder
    prompts.files.push_back({picturePath, 3});
    small->btn1Click();
    small->document().lines.push_back(
        std::make_unique<DataPointList>(0x0000FF, psSolid, QStringLiteral("a"), 1));
    small->document().currentLine = small->document().lines.back().get();
    const auto warnings = [&] {
        QStringList texts;
        for (const ScriptedPrompts::Message& m : prompts.messages)
            if (m.type == Prompts::MessageType::Warning) texts << m.text;
        return texts;
    };
    const auto flush = [&] {
        small->FlushRecoveryFile();
        QCoreApplication::processEvents();  // the write's outcome reaches the window
    };
    small->document().AddPoints({{0.25, 0.5}}, QStringLiteral("Point"));
    flush();
    EXPECT_EQ(warnings().size(), 0);
    // About 2.4 MB of points.
    small->document().AddPoints(std::vector<RelPoint>(60000, {0.123456789012345, 0.987654321098765}),
                                QStringLiteral("Points"));
    flush();
    ASSERT_EQ(warnings().size(), 1);
    const std::string text = warnings().front().toStdString();
    EXPECT_THAT(text, HasSubstr("Crash protection is not working"));
    EXPECT_THAT(text, HasSubstr("No space left on device"));
    EXPECT_THAT(text, HasSubstr(small->RecoveryPath().toStdString()));
    small->document().AddPoints({{0.5, 0.5}}, QStringLiteral("Point"));
    flush();
    EXPECT_EQ(warnings().size(), 1);
    // Back to what fits: written, without a word; then too much again: told again.
    small->document().undoStack->undo();
    small->document().undoStack->undo();
    flush();
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_TRUE(HoldsRecoveredWork(small->RecoveryPath()));
    small->document().undoStack->redo();
    flush();
    EXPECT_EQ(warnings().size(), 2);
    small->document().undoStack->clear();
}

}  // namespace
