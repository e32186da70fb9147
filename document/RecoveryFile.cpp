#include "document/RecoveryFile.h"

#include "output/SafeFileWriter.h"
#include "platform/PictureDecoder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include <signal.h>

namespace {

const QString kPrefix = QStringLiteral("recovery-");
const QString kArchiveSuffix = QStringLiteral(".plotsnare");
const QString kLockSuffix = QStringLiteral(".lock");
const QString kGenerationPrefix = QStringLiteral("picture-");
const QString kWorkFile = QStringLiteral("project.json");

[[noreturn]] void Fail(const QString& reason) {
    throw ProjectError(reason.toStdString());
}

bool ProcessRunning(qint64 pid) {
    // kill() takes zero and negative ids as process groups, so they must not reach it.
    if (pid <= 0) return false;
    // Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The file name of the program a process runs; empty when the system does not say.
QString ProgramOf(qint64 pid) {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
}

// Whether the process that wrote an archive of the earlier layout has ended. This run writes no such
// file, so its own process id counts as ended; so does a process id in use by another program.
bool EarlierLayoutRunEnded(qint64 pid) {
    const qint64 own = QCoreApplication::applicationPid();
    if (pid == own || !ProcessRunning(pid)) return true;
    const QString theirs = ProgramOf(pid), ours = ProgramOf(own);
    return !theirs.isEmpty() && !ours.isEmpty() && theirs != ours;
}

bool IsRunFolderName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^recovery-[0-9a-f]{16}$"));
    return pattern.match(name).hasMatch();
}

// The process id in the name of an archive of the earlier layout; 0 when the name is none.
qint64 EarlierLayoutPid(const QString& name) {
    if (!name.startsWith(kPrefix) || !name.endsWith(kArchiveSuffix)) return 0;
    bool ok = false;
    const qint64 pid =
        name.mid(kPrefix.size(), name.size() - kPrefix.size() - kArchiveSuffix.size()).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

QString GenerationFolder(const QString& run, int generation) {
    return run + u'/' + kGenerationPrefix + QString::number(generation);
}

// The picture-<n> folder of a run with the highest n whose project.json holds something; empty when none.
QString NewestWork(const QString& run) {
    std::vector<std::pair<int, QString>> generations;
    const QFileInfoList folders =
        QDir(run).entryInfoList({kGenerationPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        bool ok = false;
        const int n = folder.fileName().mid(kGenerationPrefix.size()).toInt(&ok);
        if (ok && n > 0) generations.emplace_back(n, folder.filePath());
    }
    std::sort(generations.begin(), generations.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [n, folder] : generations)
        if (QFileInfo(folder + u'/' + kWorkFile).size() > 0) return folder;
    return {};
}

QDateTime WrittenAt(const QFileInfo& file) {
    if (file.isDir()) {
        const QString work = NewestWork(file.filePath());
        if (!work.isEmpty()) return QFileInfo(work + u'/' + kWorkFile).lastModified();
    }
    return file.lastModified();
}

QByteArray ReadWholeFile(const QString& path, long long limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("the file \"%1\" cannot be read (%2).").arg(path, file.errorString()));
    if (file.size() > limit)
        Fail(QStringLiteral("the file \"%1\" is %2 bytes; Plotsnare reads at most %3.")
                 .arg(path)
                 .arg(file.size())
                 .arg(limit));
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        Fail(QStringLiteral("the file \"%1\" cannot be read whole (%2).").arg(path, file.errorString()));
    return bytes;
}

void WriteWholeFile(const QString& path, const QByteArray& bytes) {
    SafeFileWriter file(path);
    file.Write(bytes.constData(), std::size_t(bytes.size()));
    file.Commit();
}

void MakeFolder(const QString& path) {
    if (!QDir().mkpath(path)) Fail(QStringLiteral("Cannot create the folder \"%1\".").arg(path));
}

}  // namespace

QString RecoveryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

std::unique_ptr<QLockFile> ClaimLeftoverRecovery(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path + kLockSuffix);
    lock->setStaleLockTime(0);  // a run may live for days
    if (lock->tryLock(0)) return lock;
    // Qt takes a lock for stale only when its process id is free or runs another program; the process id
    // of a run that ended may be in use again by this very process or by another Plotsnare (process 1 in
    // every run of a container). What tells is the system's lock on the file, which its run holds for as
    // long as it lives: removing a "stale" lock file succeeds only when nobody holds that.
    if (lock->error() == QLockFile::LockFailedError && lock->removeStaleLockFile() && lock->tryLock(0))
        return lock;
    return nullptr;
}

QStringList LeftoverRecoveryFiles(const QString& folder) {
    std::vector<std::pair<QDateTime, QString>> found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({kPrefix + u'*'}, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir() && IsRunFolderName(name)) {
            if (ClaimLeftoverRecovery(entry.filePath()))
                found.emplace_back(WrittenAt(entry), entry.filePath());
        } else if (entry.isFile() && EarlierLayoutPid(name) > 0) {
            if (EarlierLayoutRunEnded(EarlierLayoutPid(name)) && ClaimLeftoverRecovery(entry.filePath()))
                found.emplace_back(WrittenAt(entry), entry.filePath());
        } else if (entry.isFile() && name.endsWith(kLockSuffix) &&
                   !QFileInfo::exists(entry.filePath().chopped(kLockSuffix.size()))) {
            // The lock of a run that ended before it wrote anything, or of a run starting now (its lock
            // comes before its folder, and it holds it): claiming removes only the first.
            ClaimLeftoverRecovery(entry.filePath().chopped(kLockSuffix.size()));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList result;
    for (const auto& [time, path] : found) result << path;
    return result;
}

QDateTime RecoveryFileTime(const QString& path) {
    return WrittenAt(QFileInfo(path));
}

bool HoldsRecoveredWork(const QString& path) {
    // Each question may look at the file again: a folder that appears meanwhile is no file with bytes.
    const QFileInfo file(path);
    if (file.isDir()) return !NewestWork(path).isEmpty();
    return file.isFile() && file.size() > 0;
}

OpenedProject ReadRecoveryFile(const QString& path) {
    if (!QFileInfo(path).isDir()) return ReadProjectFile(path);
    try {
        const QString folder = NewestWork(path);
        if (folder.isEmpty()) Fail(QStringLiteral("it holds no work."));
        OpenedProject opened;
        Project& project = opened.project;
        ParseProjectJson(ReadWholeFile(folder + u'/' + kWorkFile, kMaxProjectJsonBytes), project);
        const QString expected = PictureEntryName(project.pictureType);
        if (project.pictureFile != expected)
            Fail(QStringLiteral("project.json names the picture \"%1\", not \"%2\".")
                     .arg(project.pictureFile, expected));
        // Decoded from its own file: no temporary copy that a full temporary folder could refuse.
        const QString picturePath = folder + u'/' + expected;
        project.pictureBytes = ReadWholeFile(picturePath, kMaxPictureFileBytes);
        opened.picture = DecodePicture(picturePath, PictureFilterIndex(project.pictureType));
        if (opened.picture.width() != project.width || opened.picture.height() != project.height)
            Fail(QStringLiteral("the picture is %1 x %2 pixels, but project.json says %3 x %4.")
                     .arg(opened.picture.width())
                     .arg(opened.picture.height())
                     .arg(project.width)
                     .arg(project.height));
        return opened;
    } catch (const std::exception& e) {
        Fail(QStringLiteral("Cannot restore the work kept in \"%1\": %2")
                 .arg(path, QString::fromUtf8(e.what())));
    }
}

void RemoveRecoveryFile(const QString& path) {
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// ---------------------------------------------------------------- the writer

RecoveryWriter::RecoveryWriter(const QString& folder) {
    pool_.setMaxThreadCount(1);
    QDir().mkpath(folder);
    // The lock comes before the folder, so that a start looking for leftovers never finds a run folder
    // that is not locked yet. A write reports a lock that could not be taken (a folder one may not write).
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString id =
            QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
        path_ = folder + u'/' + kPrefix + id;
        lock_ = std::make_unique<QLockFile>(path_ + kLockSuffix);
        lock_->setStaleLockTime(0);
        if (lock_->tryLock(0) || lock_->error() != QLockFile::LockFailedError) break;
    }
}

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
    if (closed_) return;
    pending_ = std::move(snapshot);
    if (draining_) return;
    draining_ = true;
    pool_.start([this] { Drain(); });
}

void RecoveryWriter::Drain() {
    for (;;) {
        std::optional<Project> next;
        std::function<void(const QString&)> written;
        {
            std::lock_guard lock(mutex_);
            if (!pending_) {
                draining_ = false;
                return;
            }
            next.swap(pending_);
            written = written_;
        }
        QString error;
        try {
            WriteSnapshot(*next);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        {
            std::lock_guard lock(mutex_);
            lastError_ = error;
            spare_ = std::move(*next);
            spare_.pictureBytes.clear();  // kept only as writtenPicture_, while it is the one written
        }
        if (written) written(error);
    }
}

void RecoveryWriter::WriteSnapshot(const Project& project) {
    if (!lock_->isLocked())
        Fail(QStringLiteral("Cannot create the lock file \"%1\" of the recovery file.")
                 .arg(path_ + kLockSuffix));
    // First, so that a value the file cannot hold changes nothing on disk.
    const QByteArray json = ProjectJson(project);
    const QString pictureName = PictureEntryName(project.pictureType);
    const auto written = [&] {
        if (generation_ == 0 || project.pictureType != writtenType_ ||
            project.pictureBytes.size() != writtenPicture_.size())
            return false;
        if (project.pictureBytes.constData() != writtenPicture_.constData() &&
            project.pictureBytes != writtenPicture_)
            return false;
        // Still there as written (nobody removed the run's folder).
        return QFileInfo(GenerationFolder(path_, generation_) + u'/' + pictureName).size() ==
               writtenPicture_.size();
    };
    if (written()) {
        WriteWholeFile(GenerationFolder(path_, generation_) + u'/' + kWorkFile, json);
        return;
    }
    // A new picture: a folder of its own, whose project.json goes in after the picture; the folder before
    // goes only then.
    const int next = generation_ + 1;
    const QString folder = GenerationFolder(path_, next);
    QDir(folder).removeRecursively();  // what an earlier failed attempt left
    MakeFolder(folder);
    WriteWholeFile(folder + u'/' + pictureName, project.pictureBytes);
    WriteWholeFile(folder + u'/' + kWorkFile, json);
    if (generation_ > 0) QDir(GenerationFolder(path_, generation_)).removeRecursively();
    generation_ = next;
    writtenPicture_ = project.pictureBytes;
    writtenType_ = project.pictureType;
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
    if (generation_ > 0) QFile::remove(GenerationFolder(path_, generation_) + u'/' + kWorkFile);
}

void RecoveryWriter::Close() {
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        closed_ = true;
    }
    pool_.waitForDone();
    QDir(path_).removeRecursively();
    lock_.reset();  // unlocking removes the lock file
}

void RecoveryWriter::WaitForWrites() {
    pool_.waitForDone();
}

QString RecoveryWriter::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void RecoveryWriter::SetWrittenHandler(std::function<void(const QString& error)> handler) {
    std::lock_guard lock(mutex_);
    written_ = std::move(handler);
}
