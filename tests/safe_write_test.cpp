// Writing result files safely: a full disk or a refused write never costs the old file and always says
// why; a file in a folder the user cannot write to is still replaced; a replaced file keeps its
// permissions. The full-disk cases run on a small tmpfs mounted here, which needs root; the same
// failures are also made by a limit on the size of this process's files, which needs nothing. Pipes and
// devices are written as streams and stay what they are.
#include "output/BmpWriter.h"
#include "output/CsvExport.h"
#include "output/ImageExport.h"
#include "output/SafeFileWriter.h"
#include "output/TableExport.h"
#include "write_failure_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

namespace {

LineList LinesOfPoints(int points) {
    LineList lines;
    lines.push_back(std::make_unique<DataPointList>(0, psSolid, QStringLiteral("L"), 1));
    for (int i = 0; i < points; ++i) {
        auto* p = new DataPoint;
        p->x = 1000.0 + i / 7.0;
        p->y = -i / 3.0;
        lines.back()->AddPoint(p);
    }
    return lines;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The message of the exception `write` throws; empty when it throws none.
std::string Failure(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// A 1 MiB tmpfs, unmounted at the end.
class FullDisk : public ::testing::Test {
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
    // Fills the file system up to `free` bytes.
    void LeaveFree(qint64 free) {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        ASSERT_TRUE(filler.resize(filler.size() - free));
    }
    QTemporaryDir dir;
    bool mounted = false;
};

// Each export onto a disk with 8 KiB left, of a file that fits in the writer's buffers and of one far
// larger than they are and than the disk: the old file stays whole, no temporary file is left, and the
// message gives the system's reason.
TEST_F(FullDisk, EveryExportKeepsTheOldFileAndSaysWhy) {
    const LineList small = LinesOfPoints(500), large = LinesOfPoints(200000);  // 12 KB, 5 MB
    const QImage smallImage(64, 64, QImage::Format_RGB888), largeImage(1000, 1000, QImage::Format_RGB888);
    const Calibration noCalibration;
    struct Case {
        const char* what;
        QString target;
        std::function<void()> write;
    };
    const QString folder = dir.path(), csv = dir.filePath(QStringLiteral("results.csv")),
                  lineFile = dir.filePath(QStringLiteral("L_Plotsnare.csv")),
                  bmp = dir.filePath(QStringLiteral("scan_Plotsnare.bmp"));
    const Case cases[] = {
        {"combined CSV, small", csv, [&] { WriteCombinedCsv(csv, small, u'.'); }},
        {"combined CSV, large", csv, [&] { WriteCombinedCsv(csv, large, u'.'); }},
        {"per-line CSV, small", lineFile, [&] { WriteLineCsvFiles(folder, small, u'.'); }},
        {"per-line CSV, large", lineFile, [&] { WriteLineCsvFiles(folder, large, u'.'); }},
        {"image, small", bmp, [&] { ExportAnnotatedImage(bmp, smallImage, noCalibration, {}, u'.'); }},
        {"image, large", bmp, [&] { ExportAnnotatedImage(bmp, largeImage, noCalibration, {}, u'.'); }},
    };
    for (const Case& c : cases) WriteFile(c.target, "old contents");
    LeaveFree(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = Failure(c.write);
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        EXPECT_NE(message.find(c.target.toStdString()), std::string::npos) << message;
        EXPECT_EQ(ReadAll(c.target), QByteArray("old contents"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4) << QDir(folder).entryList().join(' ').toStdString();
    }
    // What fits is written.
    const LineList tiny = LinesOfPoints(3);
    EXPECT_EQ(Failure([&] { WriteCombinedCsv(csv, tiny, u'.'); }), "");
    EXPECT_EQ(ReadAll(csv), "L,,\r\nX,Y,\r\n1000,0,\r\n1000.14285714286,-0.333333333333333,\r\n"
                            "1000.28571428571,-0.666666666666667,\r\n");
}

// Runs f as an ordinary user when the test runs as root (whom folder permissions do not stop), in a
// child process; returns what f returned.
bool AsOrdinaryUser(const std::function<bool()>& f) {
    if (geteuid() != 0) return f();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(f() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a folder the user may read but not write, an existing file the user may write is replaced in
// place (the same file: hard links and owner stay), while a new file cannot be made.
TEST(SafeWrite, ReplacesAWritableFileInAReadOnlyFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("results.csv")), bmp = dir.filePath(QStringLiteral("x.bmp"));
    WriteFile(csv, "old");
    WriteFile(bmp, "old");
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    ASSERT_EQ(::link(QFile::encodeName(csv).constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& path : {dir.path(), csv, bmp})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), geteuid() == 0 ? 65534 : geteuid(),
                          geteuid() == 0 ? 65534 : getegid()),
                  0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    const LineList lines = LinesOfPoints(2);
    const bool replaced = AsOrdinaryUser([&] {
        try {
            WriteCombinedCsv(csv, lines, u'.');
            SaveBmp(QImage(2, 2, QImage::Format_RGB888), bmp);
        } catch (const std::exception&) {
            return false;
        }
        const std::string newFile = Failure([&] { WriteLineCsvFiles(dir.path(), lines, u'.'); });
        return newFile.find("L_Plotsnare.csv") != std::string::npos;
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadAll(csv), "L,,\r\nX,Y,\r\n1000,0,\r\n1000.14285714286,-0.333333333333333,\r\n");
    EXPECT_EQ(ReadAll(link), ReadAll(csv));
    EXPECT_EQ(ReadAll(bmp).left(2), "BM");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("L_Plotsnare.csv"))));
}

TEST(SafeWrite, AReplacedFileKeepsItsPermissions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("results.csv")), bmp = dir.filePath(QStringLiteral("x.bmp"));
    for (const QString& path : {csv, bmp}) {
        WriteFile(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    }
    WriteCombinedCsv(csv, LinesOfPoints(2), u'.');
    SaveBmp(QImage(2, 2, QImage::Format_RGB888), bmp);
    for (const QString& path : {csv, bmp}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << path.toStdString();
        EXPECT_NE(ReadAll(path), "old");
    }
}

// The same failures without a full disk: no file may grow beyond 100 bytes while each export writes. A
// file that fits in any buffer fails at its last flush, which must be seen; a larger one on the way.
TEST(SafeWrite, AFailedWriteOfAnySizeKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LineList small = LinesOfPoints(20), large = LinesOfPoints(20000);
    const QString csv = dir.filePath(QStringLiteral("results.csv")),
                  bmp = dir.filePath(QStringLiteral("x.bmp")),
                  table = dir.filePath(QStringLiteral("table.csv"));
    const struct {
        const char* what;
        QString target;
        std::function<void()> write;
    } cases[] = {
        {"combined CSV, small", csv, [&] { WriteCombinedCsv(csv, small, u'.'); }},
        {"combined CSV, large", csv, [&] { WriteCombinedCsv(csv, large, u'.'); }},
        {"BMP, small", bmp, [&] { SaveBmp(QImage(8, 8, QImage::Format_RGB888), bmp); }},
        {"BMP, large", bmp, [&] { SaveBmp(QImage(300, 300, QImage::Format_RGB888), bmp); }},
        {"table", table, [&] { WriteTableFile(table, small, Calibration{}, 100, 100, TableOptions{}); }},
    };
    for (const auto& c : cases) WriteFile(c.target, "old contents");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        {
            const FileSizeLimit limit(100);
            ASSERT_TRUE(limit.Active());
            message = Failure(c.write);
        }
        EXPECT_NE(message.find("File too large"), std::string::npos) << message;
        EXPECT_NE(message.find(c.target.toStdString()), std::string::npos) << message;
        EXPECT_EQ(ReadAll(c.target), QByteArray("old contents"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3)
            << QDir(dir.path()).entryList().join(' ').toStdString();
    }
    // A new file that cannot be written leaves nothing behind.
    const QString fresh = dir.filePath(QStringLiteral("new.csv"));
    {
        const FileSizeLimit limit(100);
        EXPECT_NE(Failure([&] { WriteCombinedCsv(fresh, small, u'.'); }), "");
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

// Several files all or none: each is finished before any replaces its target.
TEST(SafeWrite, FinishingBeforeCommittingWritesAllOrNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    WriteFile(a, "old a");
    WriteFile(b, "old b");
    {
        SafeFileWriter first(a), second(b);
        first.Write("new a", 5);
        first.Finish();
        second.Write("new b", 5);
        second.Finish();
        EXPECT_EQ(ReadAll(a), "old a");  // nothing is in place before its Commit
        first.Commit();
        second.Commit();
    }
    EXPECT_EQ(ReadAll(a), "new a");
    EXPECT_EQ(ReadAll(b), "new b");
    {
        SafeFileWriter dropped(a);
        dropped.Write("lost", 4);
        dropped.Finish();
    }  // never committed
    EXPECT_EQ(ReadAll(a), "new a");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a", "b"}));
}

mode_t FileType(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A named pipe and a character device get the bytes as a stream and stay what they were; a write the
// device refuses is a failure; what can take no stream (a folder, a socket) is refused untouched.
TEST(SafeWrite, PipesAndDevicesAreWrittenAsStreamsNeverReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LineList lines = LinesOfPoints(3);
    const QByteArray expected =
        "L,,\r\nX,Y,\r\n1000,0,\r\n1000.14285714286,-0.333333333333333,\r\n"
        "1000.28571428571,-0.666666666666667,\r\n";

    const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    std::thread reader([&] {
        QFile f(fifo);
        if (f.open(QIODevice::ReadOnly)) received = f.readAll();
    });
    const std::string pipeFailure = Failure([&] { WriteCombinedCsv(fifo, lines, u'.'); });
    reader.join();
    EXPECT_EQ(pipeFailure, "");
    EXPECT_EQ(received, expected);
    EXPECT_EQ(FileType(fifo), mode_t(S_IFIFO));

    // A reader that goes away early is a failure to report, not a signal that ends the program.
    const QString early = dir.filePath(QStringLiteral("early.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(early).constData(), 0600), 0);
    std::thread quitter([&] {
        const int fd = ::open(QFile::encodeName(early).constData(), O_RDONLY);
        char byte;
        if (fd >= 0 && ::read(fd, &byte, 1) == 1) ::close(fd);
    });
    const LineList many = LinesOfPoints(200000);
    const std::string brokenPipe = Failure([&] { WriteCombinedCsv(early, many, u'.'); });
    quitter.join();
    EXPECT_NE(brokenPipe.find("Broken pipe"), std::string::npos) << brokenPipe;
    EXPECT_EQ(FileType(early), mode_t(S_IFIFO));

    // Device nodes of our own (null and full), so that nothing outside the test is at stake.
    const QString null = dir.filePath(QStringLiteral("null")), full = dir.filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
        ::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        EXPECT_EQ(Failure([&] { WriteCombinedCsv(null, lines, u'.'); }), "");
        EXPECT_EQ(Failure([&] { SaveBmp(QImage(4, 4, QImage::Format_RGB888), null); }), "");
        const std::string fullFailure = Failure([&] { WriteCombinedCsv(full, lines, u'.'); });
        EXPECT_NE(fullFailure.find("No space left on device"), std::string::npos) << fullFailure;
        EXPECT_EQ(FileType(null), mode_t(S_IFCHR));
        EXPECT_EQ(FileType(full), mode_t(S_IFCHR));
    } else {
        std::cout << "[ SKIPPED  ] device nodes: cannot make one here (" << std::strerror(errno) << ")\n";
    }

    const QString folder = dir.filePath(QStringLiteral("folder.csv")),
                  socketPath = dir.filePath(QStringLiteral("s.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const auto& [target, type, reason] :
         {std::tuple{folder, mode_t(S_IFDIR), "it is a folder"},
          std::tuple{socketPath, mode_t(S_IFSOCK), "not a regular file"}}) {
        SCOPED_TRACE(target.toStdString());
        const std::string message = Failure([&] { WriteCombinedCsv(target, lines, u'.'); });
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(FileType(target), type);
    }
    ::close(sock);
}

// A symbolic link is followed: the file it points to gets the bytes, the link stays a link.
TEST(SafeWrite, ALinkStaysALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("real.csv")),
                  link = dir.filePath(QStringLiteral("link.csv"));
    WriteFile(real, "old");
    ASSERT_TRUE(QFile::link(real, link));
    WriteCombinedCsv(link, LinesOfPoints(1), u'.');
    EXPECT_EQ(FileType(link), mode_t(S_IFLNK));
    EXPECT_EQ(ReadAll(real), "L,,\r\nX,Y,\r\n1000,0,\r\n");
}

}  // namespace
