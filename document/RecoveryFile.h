// The recovery file: unsaved work written in the background, so a crash loses at most a few seconds.
//
// Each running program writes its own file, recovery-<process id>.plotsnare, in the user's data folder.
// A file whose process is no longer running was left by a crash and is offered at the next start.
#pragma once

#include "document/ProjectFile.h"

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <optional>

// The folder of the recovery files: QStandardPaths::AppLocalDataLocation.
QString RecoveryFolder();
// This process's recovery file.
QString RecoveryFilePath();
// Recovery files of processes that have ended, newest first.
QStringList LeftoverRecoveryFiles();

// Writes snapshots of the work to one path on a thread of its own. Write() only queues the snapshot
// (a newer snapshot replaces one still waiting); the writes happen one after another, in order.
class RecoveryWriter {
public:
    explicit RecoveryWriter(QString path);
    ~RecoveryWriter();  // waits for the write in progress
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    const QString& Path() const { return path_; }
    void Write(Project snapshot);
    // The last snapshot written, to be filled again for the next Write(): its buffers are already in
    // memory, so the GUI thread's copy of a million points does not wait on fresh pages. Empty when
    // there is none.
    Project TakeSpare();
    // Drops a waiting snapshot, waits for the write in progress and removes the file.
    void Remove();
    // Waits until every queued snapshot is written.
    void WaitForWrites();
    // The reason of the last failed write; empty after a successful one.
    QString LastError() const;

private:
    void Drain();

    QString path_;
    QThreadPool pool_;
    mutable std::mutex mutex_;
    std::optional<Project> pending_;
    Project spare_;
    bool draining_ = false;
    QString lastError_;
};
