// The recovery file: unsaved work written in the background, so a crash loses at most a few seconds.
//
// Each run (each main window) has an id of its own, drawn at random, and keeps in the user's data folder
//   recovery-<id>.lock         a QLockFile held for as long as the run lives
//   recovery-<id>/picture-<n>/ the picture exactly as imported (picture.jpg, .bmp or .png), written once
//                              per picture, and work.json (project.json: calibration and lines),
//                              written after each burst of changes
// A new picture goes into a new picture-<n> folder, and the one before is removed only once the new
// work.json is in place, so a crash at any moment leaves a picture and a work.json that belong together.
// A run whose lock nobody holds was left by a crash and is offered at the next start, whatever process id
// its lock names (in a container every run may be process 1). Files of the earlier layout, one archive
// recovery-<process id>.plotsnare, are still offered once their process is no Plotsnare that runs.
#pragma once

#include "document/ProjectFile.h"

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The folder of the recovery files: QStandardPaths::AppLocalDataLocation.
QString RecoveryFolder();

// Recovery files in folder whose runs have ended (a run folder or an archive of the earlier layout),
// newest first. Some may hold no work (see HoldsRecoveredWork).
QStringList LeftoverRecoveryFiles(const QString& folder = RecoveryFolder());

// Takes the lock of a leftover for this run while it is offered and restored, so that no other start
// offers it meanwhile; null when a running Plotsnare holds it.
std::unique_ptr<QLockFile> ClaimLeftoverRecovery(const QString& path);

// Whether a recovery file holds work to restore: false for an empty archive, or a run folder without
// work.json (a run that had written none, or whose work was saved).
bool HoldsRecoveredWork(const QString& path);

// When the work in a recovery file of either layout was written last.
QDateTime RecoveryFileTime(const QString& path);

// Reads a recovery file of either layout and decodes its picture. Throws ProjectError naming the file
// and the reason.
OpenedProject ReadRecoveryFile(const QString& path);

// Removes a recovery file of either layout (not its lock: the claim's unlock removes that).
void RemoveRecoveryFile(const QString& path);

// Writes snapshots of the work into the recovery files of one run, on a thread of its own. Write() only
// queues the snapshot (a newer snapshot replaces one still waiting); the writes happen one after another,
// in order. The picture is written only when it differs from the one written last; every write replaces
// work.json through SafeFileWriter, so a failed write keeps the last good one.
class RecoveryWriter {
public:
    // Draws the run's id and takes its lock in folder.
    explicit RecoveryWriter(const QString& folder = RecoveryFolder());
    // Waits for the write in progress. The files stay, as after a crash: Close() is the clean end.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    // The run's folder.
    const QString& Path() const { return path_; }
    void Write(Project snapshot);
    // The last snapshot written, to be filled again for the next Write(): its buffers are already in
    // memory, so the GUI thread's copy of a million points does not wait on fresh pages. Empty when
    // there is none.
    Project TakeSpare();
    // Drops a waiting snapshot, waits for the write in progress and removes the work, so that nothing is
    // offered; the picture stays for the next write.
    void Remove();
    // The clean end of the run: Remove(), then the run's folder and lock go; later writes are ignored.
    void Close();
    // Waits until every queued snapshot is written.
    void WaitForWrites();
    // The reason of the last failed write; empty after a successful one.
    QString LastError() const;
    // Called on the writer's thread after each write, with its error (empty after a successful one).
    void SetWrittenHandler(std::function<void(const QString& error)> handler);

private:
    void Drain();
    void WriteSnapshot(const Project& project);

    QString path_;
    std::unique_ptr<QLockFile> lock_;
    QThreadPool pool_;
    mutable std::mutex mutex_;
    std::optional<Project> pending_;
    Project spare_;
    bool draining_ = false;
    bool closed_ = false;
    QString lastError_;
    std::function<void(const QString&)> written_;
    // Only on the writer's thread: the picture in the newest picture-<n> folder (shared bytes, no copy).
    int generation_ = 0;
    QByteArray writtenPicture_;
    PictureType writtenType_ = PictureType::Png;
};
