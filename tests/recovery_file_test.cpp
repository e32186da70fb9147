// The recovery files: a write after a click costs what the lines cost (the picture is written once per
// picture), a failed write keeps the last good file and says why, and a run that ended is told from one
// that lives by its lock, whatever process id either names.
#include "document/RecoveryFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Project MakeProject(int width, int height, int points, uchar shade = 40) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(shade, 255 - shade, 7));
    Project project;
    project.pictureBytes = PngBytes(image);
    project.pictureType = PictureType::Png;
    project.width = width;
    project.height = height;
    project.originalPath = QStringLiteral("/charts/fig 2.png");
    ProjectLine line{QStringLiteral("a"), 0x0000FF, 1, psSolid, {}, {}};
    for (int i = 0; i < points; ++i) line.points.push_back({0.125 + i * 1e-5, 0.987654321098765 - i * 1e-5});
    project.lines.push_back(std::move(line));
    project.currentLine = 0;
    return project;
}

// A noisy picture whose PNG is about 3 bytes a pixel.
QByteArray NoisePng(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) row[x] = uchar(random.generate());
    }
    return PngBytes(image);
}

// Every file under folder, relative to it, sorted.
QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What tells a file apart from one written anew in its place: its inode and its change time.
std::pair<ino_t, long long> FileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {0, 0};
    return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

QString ThePictureFile(const RecoveryWriter& writer) {
    const QStringList files = FilesUnder(writer.Path()).filter(QStringLiteral("picture.png"));
    return files.size() == 1 ? writer.Path() + u'/' + files.front() : QString();
}

TEST(RecoveryWriterTest, ThePictureIsWrittenOncePerPicture) {
    QTemporaryDir dir;
    RecoveryWriter writer(dir.path());
    Project project = MakeProject(300, 200, 1);
    writer.Write(project);
    writer.WaitForWrites();
    ASSERT_EQ(writer.LastError(), QString());
    const QString picture = ThePictureFile(writer);
    ASSERT_FALSE(picture.isEmpty()) << FilesUnder(writer.Path()).join(u' ').toStdString();
    const auto identity = FileIdentity(picture);

    // Clicks: only the work is written again, also when the same picture comes in other memory.
    for (int points = 2; points <= 4; ++points) {
        SCOPED_TRACE(points);
        project.lines[0].points.push_back({points / 10.0, 0.5});
        if (points == 4)
            project.pictureBytes = QByteArray(project.pictureBytes.constData(), project.pictureBytes.size());
        writer.Write(project);
        writer.WaitForWrites();
        EXPECT_EQ(writer.LastError(), QString());
        EXPECT_EQ(FileIdentity(picture), identity);
        const OpenedProject read = ReadRecoveryFile(writer.Path());
        ASSERT_EQ(read.project.lines.size(), 1u);
        EXPECT_EQ(read.project.lines[0].points.size(), std::size_t(points));
        EXPECT_EQ(read.project.lines[0].points.back().relX, points / 10.0);
        EXPECT_EQ(read.project.pictureBytes, project.pictureBytes);
        EXPECT_EQ(read.project.originalPath, project.originalPath);
    }

    // Another picture: written once, in place of the first.
    const Project other = MakeProject(120, 80, 2, 200);
    writer.Write(other);
    writer.WaitForWrites();
    EXPECT_FALSE(QFileInfo::exists(picture));
    EXPECT_EQ(FilesUnder(writer.Path()).size(), 2) << FilesUnder(writer.Path()).join(u' ').toStdString();
    OpenedProject read = ReadRecoveryFile(writer.Path());
    EXPECT_EQ(read.picture.size(), QSize(120, 80));
    EXPECT_EQ(read.project.pictureBytes, other.pictureBytes);

    // Someone removed the run's folder: the picture is written again.
    QDir(writer.Path()).removeRecursively();
    writer.Write(other);
    writer.WaitForWrites();
    EXPECT_EQ(writer.LastError(), QString());
    read = ReadRecoveryFile(writer.Path());
    EXPECT_EQ(read.picture.size(), QSize(120, 80));

    // The time of the work is that of its project.json, not of the folders around it.
    {
        QFile work(QFileInfo(ThePictureFile(writer)).absolutePath() + QStringLiteral("/project.json"));
        const QDateTime written(QDate(2020, 2, 29), QTime(13, 14, 15));
        ASSERT_TRUE(work.open(QIODevice::ReadWrite));
        ASSERT_TRUE(work.setFileTime(written, QFileDevice::FileModificationTime));
        work.close();
        EXPECT_EQ(RecoveryFileTime(writer.Path()), written);
    }

    // Saved: nothing is offered, but the picture stays for the next write.
    writer.Remove();
    EXPECT_FALSE(HoldsRecoveredWork(writer.Path()));
    EXPECT_FALSE(ThePictureFile(writer).isEmpty());
    // The clean end: the folder and the lock go.
    writer.Close();
    EXPECT_EQ(FilesUnder(dir.path()), QStringList());
}

// A 1 MiB tmpfs as the recovery folder, unmounted at the end.
class FullRecoveryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "not root: cannot mount a small file system to fill";
        ASSERT_TRUE(dir.isValid());
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount(QFile::encodeName(dir.path()).constData());
    }
    QTemporaryDir dir;
    bool mounted = false;
};

// The disk fills: the work grows beyond it, then a new picture does not fit. Each time the last good
// files stay whole and readable, no temporary file is left, and the reason reaches the handler; once
// the work fits again it is written.
TEST_F(FullRecoveryFolder, AFailedWriteKeepsTheLastGoodFileAndSaysWhy) {
    std::mutex mutex;
    QStringList outcomes;
    {
        RecoveryWriter writer(dir.path());
        writer.SetWrittenHandler([&](const QString& error) {
            std::lock_guard lock(mutex);
            outcomes << error;
        });
        const Project good = MakeProject(64, 48, 3);
        writer.Write(good);
        writer.WaitForWrites();
        ASSERT_EQ(writer.LastError(), QString());
        const QStringList goodFiles = FilesUnder(dir.path());

        Project bigWork = good;  // about 2.4 MB of project.json
        bigWork.lines[0].points.resize(60000, {0.123456789012345, 0.987654321098765});
        Project bigPicture = good;  // about 3 MB of PNG
        bigPicture.pictureBytes = NoisePng(1000, 1000);
        bigPicture.width = bigPicture.height = 1000;
        for (const Project* failing : {&bigWork, &bigPicture}) {
            SCOPED_TRACE(failing == &bigWork ? "the work" : "a new picture");
            writer.Write(*failing);
            writer.WaitForWrites();
            const QString error = writer.LastError();
            EXPECT_TRUE(error.contains(QLatin1String("No space left on device"))) << error.toStdString();
            EXPECT_TRUE(error.contains(writer.Path())) << error.toStdString();
            EXPECT_TRUE(HoldsRecoveredWork(writer.Path()));
            const OpenedProject read = ReadRecoveryFile(writer.Path());
            EXPECT_EQ(read.project.lines[0].points.size(), 3u);
            EXPECT_EQ(read.picture.size(), QSize(64, 48));
            // What an earlier failed attempt left may stay until the next attempt, but no temporary file.
            for (const QString& file : FilesUnder(dir.path()))
                EXPECT_TRUE(goodFiles.contains(file) || file.endsWith(QLatin1String("/picture.png")))
                    << file.toStdString();
        }

        Project fits = good;
        fits.lines[0].points.push_back({0.5, 0.5});
        writer.Write(fits);
        writer.WaitForWrites();
        EXPECT_EQ(writer.LastError(), QString());
        EXPECT_EQ(ReadRecoveryFile(writer.Path()).project.lines[0].points.size(), 4u);
        writer.Close();
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(outcomes.size(), 4);
    EXPECT_TRUE(outcomes[0].isEmpty());
    EXPECT_FALSE(outcomes[1].isEmpty());
    EXPECT_FALSE(outcomes[2].isEmpty());
    EXPECT_TRUE(outcomes[3].isEmpty());
}

// The lock file a run leaves when it is killed: Qt's lines (process id, program, host, machine and
// boot), naming the process id given.
void WriteLockFile(const QString& path, qint64 pid) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    file.write(QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n' +
               QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n');
}

// A run killed after writing its work (the writer goes without Close(), as the process would), its lock
// file left naming pid.
QString KilledRun(const QString& folder, const Project& project, qint64 pid) {
    QString path;
    {
        RecoveryWriter writer(folder);
        writer.Write(project);
        writer.WaitForWrites();
        path = writer.Path();
    }
    WriteLockFile(path + QStringLiteral(".lock"), pid);
    return path;
}

// A process that is not Plotsnare, for its process id; with a lock file, it holds the system's lock
// on it the way a live run holds its own.
class OtherProcess {
public:
    explicit OtherProcess(const QString& lockFile = {}) {
        if (lockFile.isEmpty())
            process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        else
            process.start(QStringLiteral("flock"), {lockFile, QStringLiteral("sleep"), QStringLiteral("60")});
        process.waitForStarted();
    }
    ~OtherProcess() {
        process.kill();
        process.waitForFinished();
    }
    qint64 Pid() const { return process.processId(); }
    QProcess process;
};

// Waits until some process holds the system's lock on path, for at most five seconds.
bool WaitUntilHeld(const QString& path) {
    for (int i = 0; i < 500; ++i) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        if (held) return true;
        ::usleep(10000);
    }
    return false;
}

qint64 AnEndedProcessId() {
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished();
    return process.processId() > 0 ? process.processId() : 2147483646;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Each kind of recovery file in one folder, and which of them a start finds left over: a run that
// ended is found whatever process id its lock file names (this process's own, as when every run is
// process 1, or one another program has now), a run whose lock is held is not, whoever holds it.
TEST(LeftoverRecoveryTest, ARunThatEndedIsFoundByItsLockNotByItsProcessId) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const Project project = MakeProject(20, 10, 2);
    const QByteArray archive = ProjectArchive(project);
    const qint64 own = QCoreApplication::applicationPid();
    OtherProcess other;
    ASSERT_GT(other.Pid(), 0);

    RecoveryWriter live(folder);  // another window of a program that runs
    live.Write(project);
    live.WaitForWrites();
    const QString killedSameId = KilledRun(folder, project, own);
    const QString killedOtherProgramsId = KilledRun(folder, project, other.Pid());
    const QString killedEndedId = KilledRun(folder, project, AnEndedProcessId());
    const QString heldByAnother = KilledRun(folder, project, own);
    OtherProcess holder(heldByAnother + QStringLiteral(".lock"));
    ASSERT_TRUE(WaitUntilHeld(heldByAnother + QStringLiteral(".lock")));
    const QString archiveSameId = folder + QStringLiteral("/recovery-%1.plotsnare").arg(own);
    const QString archiveOtherProgramsId = folder + QStringLiteral("/recovery-%1.plotsnare").arg(other.Pid());
    const QString archiveEndedId = folder + QStringLiteral("/recovery-%1.plotsnare").arg(AnEndedProcessId());
    const QString emptyArchive = folder + QStringLiteral("/recovery-2147483645.plotsnare");
    for (const QString& path : {archiveSameId, archiveOtherProgramsId, archiveEndedId})
        WriteFile(path, archive);
    WriteFile(emptyArchive, {});
    QString savedRun;  // its work was saved, then it was killed: a picture and no work
    {
        RecoveryWriter writer(folder);
        writer.Write(project);
        writer.WaitForWrites();
        writer.Remove();
        savedRun = writer.Path();
    }
    // Not recovery files at all.
    WriteFile(folder + QStringLiteral("/recovery-notes.txt"), "x");
    QDir(folder).mkdir(QStringLiteral("recovery-0123"));

    struct Case {
        const char* what;
        QString path;
        bool leftOver, holdsWork;
    } const cases[] = {
        {"a live run", live.Path(), false, true},
        {"killed, its lock naming this process", killedSameId, true, true},
        {"killed, its lock naming another program's process", killedOtherProgramsId, true, true},
        {"killed, its lock naming an ended process", killedEndedId, true, true},
        {"its lock held by another process, naming this one", heldByAnother, false, true},
        {"earlier layout, this process's id", archiveSameId, true, true},
        {"earlier layout, another program's process id", archiveOtherProgramsId, true, true},
        {"earlier layout, an ended process", archiveEndedId, true, true},
        {"earlier layout, empty", emptyArchive, true, false},
        {"saved, then killed", savedRun, true, false},
    };
    const QStringList leftovers = LeftoverRecoveryFiles(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leftovers.contains(c.path), c.leftOver) << leftovers.join(u' ').toStdString();
        EXPECT_EQ(HoldsRecoveredWork(c.path), c.holdsWork);
        if (c.holdsWork) {
            EXPECT_EQ(ReadRecoveryFile(c.path).project.lines[0].points.size(), 2u);
        }
        // A claim is taken only of what is left over, and only once while it is held.
        std::unique_ptr<QLockFile> claim = ClaimLeftoverRecovery(c.path);
        EXPECT_EQ(claim != nullptr, c.leftOver);
        if (claim) {
            EXPECT_TRUE(ClaimLeftoverRecovery(c.path) == nullptr);
            EXPECT_FALSE(LeftoverRecoveryFiles(folder).contains(c.path));
        }
    }
    EXPECT_EQ(leftovers.size(), 8) << leftovers.join(u' ').toStdString();
    // The live run found nothing of its own to lose: its work is still there after all of this.
    EXPECT_TRUE(HoldsRecoveredWork(live.Path()));
}

}  // namespace
