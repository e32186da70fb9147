/*
 * Snapshots of the work pass from the calling thread to one pool thread through the single slot
 * pending_, and a written snapshot comes back through spare_ so its vectors can be filled again.
 * mutex_ guards the state both threads touch, but the disk write runs outside it, so Write() does
 * not wait for the disk. File names carry a process id, by which the files of ended processes are
 * found.
 */
#include "document/RecoveryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <utility>

#include <signal.h>

namespace {

bool ProcessRunning(qint64 pid) {
    // kill() takes zero and negative ids as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const QString kPrefix = QStringLiteral("recovery-");
const QString kSuffix = QStringLiteral(".plotsnare");

}  // namespace

QString RecoveryFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

QString RecoveryFilePath() {
    return RecoveryFolder() + u'/' + kPrefix + QString::number(QCoreApplication::applicationPid()) + kSuffix;
}

QStringList LeftoverRecoveryFiles() {
    QStringList result;
    const QFileInfoList files =
        QDir(RecoveryFolder()).entryInfoList({kPrefix + u'*' + kSuffix}, QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        bool ok = false;
        // "recovery-4711.plotsnare" gives 4711; a name without a plain number in the middle clears
        // ok and is skipped.
        const qint64 pid = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()).toLongLong(&ok);
        if (ok && pid != QCoreApplication::applicationPid() && !ProcessRunning(pid)) result << file.filePath();
    }
    return result;
}

RecoveryWriter::RecoveryWriter(QString path) : path_(std::move(path)) { pool_.setMaxThreadCount(1); }

RecoveryWriter::~RecoveryWriter() {
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
    }
    // The lock is released by now: Drain() takes it to finish, so waiting with it held would
    // deadlock.
    pool_.waitForDone();
}

void RecoveryWriter::Write(Project snapshot) {
    std::lock_guard lock(mutex_);
    pending_ = std::move(snapshot);
    // The running drain picks this snapshot up on its next turn. It clears draining_ under the
    // same lock that finds pending_ empty, so no snapshot is stranded.
    if (draining_) return;
    draining_ = true;
    pool_.start([this] { Drain(); });
}

void RecoveryWriter::Drain() {
    for (;;) {
        std::optional<Project> next;
        {
            std::lock_guard lock(mutex_);
            if (!pending_) {
                draining_ = false;
                return;
            }
            next.swap(pending_);
        }
        QString error;
        try {
            QDir().mkpath(QFileInfo(path_).absolutePath());
            WriteProjectFile(path_, *next);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        std::lock_guard lock(mutex_);
        lastError_ = error;
        spare_ = std::move(*next);
        spare_.pictureBytes.clear();  // not kept alive beyond its write
    }
}

Project RecoveryWriter::TakeSpare() {
    std::lock_guard lock(mutex_);
    return std::exchange(spare_, Project{});
}

void RecoveryWriter::Remove() {
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
    }
    pool_.waitForDone();
    // Removed only after the wait, or a write in progress could put the file back.
    QFile::remove(path_);
}

void RecoveryWriter::WaitForWrites() { pool_.waitForDone(); }

QString RecoveryWriter::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}
