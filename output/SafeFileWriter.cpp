#include "output/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace {

[[noreturn]] void ThrowFileError(const char* what, const QString& path, const QString& reason) {
    throw FileWriteError(
        QStringLiteral("Cannot %1 the file \"%2\": %3").arg(QLatin1String(what), path, reason).toStdString(),
        reason);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A name beside the target that no file has yet: "results.csv.a8Xk2q". The target's own name is cut
// where the whole would be longer than a file name may be (255 bytes).
QByteArray TemporaryName(const QByteArray& target) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr qsizetype kMaxNameBytes = 255, kAddedBytes = 7;
    const qsizetype nameStart = target.lastIndexOf('/') + 1;
    QByteArray name = target.left(std::min(target.size(), nameStart + kMaxNameBytes - kAddedBytes)) + '.';
    for (int i = 0; i < 6; ++i) name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

// write(2) until every byte is written; 0 or the errno of the failure. A reader that has gone away from
// a pipe gives EPIPE here instead of a SIGPIPE that would end the program.
int WriteAll(int fd, const char* data, std::size_t size, bool pipe) {
    sigset_t pipeSignal, previous;
    if (pipe) {
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    }
    int error = 0;
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            error = EIO;
            break;
        }
        data += n;
        size -= std::size_t(n);
    }
    if (pipe) {
        if (error == EPIPE) {
            // Takes the signal this thread raised, so that unblocking it does not deliver it.
            const timespec now{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return error;
}

}  // namespace

SafeFileWriter::SafeFileWriter(const QString& path) : path_(path), target_(QFile::encodeName(path)) {
    struct stat st {};
    if (::lstat(target_.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty()) target_ = QFile::encodeName(resolved);
    }
    if (::stat(target_.constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            mode_ = Mode::Stream;
        } else if (S_ISDIR(st.st_mode)) {
            ThrowFileError("create", path_, QStringLiteral("it is a folder."));
        } else if (!S_ISREG(st.st_mode)) {
            ThrowFileError("create", path_,
                           QStringLiteral("it is not a regular file, a pipe or a character device."));
        } else {
            keptMode_ = st.st_mode & 07777;
        }
    }

    if (mode_ == Mode::Stream) {
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) ThrowFileError("create", path_, SystemReason(errno));
        return;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = TemporaryName(target_);
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ >= 0) return;
    const int error = errno;
    temp_.clear();
    // Only a folder the user may not write to is a reason to write in place; on any other failure
    // (no room for even an empty file, say) the old file is not touched.
    if (error != EACCES && error != EPERM) ThrowFileError("create", path_, SystemReason(error));
    mode_ = Mode::InPlace;
    fd_ = ::open(target_.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowFileError("create", path_, SystemReason(errno));
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_) Discard();
}

void SafeFileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0 || finished_) Abandon(QStringLiteral("the file was already closed."));
    if (const int error = WriteAll(fd_, static_cast<const char*>(data), size, mode_ == Mode::Stream))
        Abandon(SystemReason(error));
    written_ += static_cast<long long>(size);
}

void SafeFileWriter::Finish() {
    if (finished_) return;
    if (fd_ < 0) Abandon(QStringLiteral("the file was already closed."));
    if (mode_ != Mode::Stream) {
        // What the file system accepted into its cache may still fail to reach the disk (a full disk, a
        // quota, a network file system); fsync reports it, and the size shows what is really there.
        if (::fsync(fd_) != 0) Abandon(SystemReason(errno));
        struct stat st {};
        if (::fstat(fd_, &st) != 0) Abandon(SystemReason(errno));
        if (st.st_size != written_)
            Abandon(
                QStringLiteral("only %1 of its %2 bytes reached the disk.").arg(st.st_size).arg(written_));
        if (keptMode_ && mode_ == Mode::Replace && ::fchmod(fd_, *keptMode_) != 0)
            Abandon(SystemReason(errno));
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) Abandon(SystemReason(errno));
    finished_ = true;
}

void SafeFileWriter::Commit() {
    Finish();
    if (mode_ == Mode::Replace) {
        // Whatever took the target's place since it was opened, only a regular file is replaced.
        struct stat st {};
        if (::lstat(target_.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            Abandon(QStringLiteral("it is no longer a regular file."));
        if (::rename(temp_.constData(), target_.constData()) != 0) Abandon(SystemReason(errno));
        temp_.clear();
        // The rename itself reaches the disk with the folder; a failure there leaves the new file in place.
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    committed_ = true;
}

void SafeFileWriter::Abandon(const QString& reason) {
    Discard();
    ThrowFileError("write", path_, reason);
}

void SafeFileWriter::Discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
    finished_ = true;
}
