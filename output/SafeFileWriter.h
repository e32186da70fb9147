// Writing a file so that a failed write never costs the user the file that was there before.
//
// Every file the program writes (exports, projects, the recovery file) goes through here. The bytes go
// to a temporary file beside the target, which replaces the target only once every byte has reached the
// disk: each write is checked, the file is flushed with fsync and its size compared with the bytes
// given before it is renamed over the target. Any failure removes the temporary file and leaves the old
// file byte for byte as it was. Where no file can be made beside the target (a folder the user may not
// write to, while the file itself is writable), the file is written in place, as a plain overwrite
// would. A replaced file keeps its permissions; a symbolic link is followed, so the link stays.
//
// A named pipe or a character device (/dev/null, a terminal) is written as a stream, never replaced by
// a regular file. Any other target that exists and is not a regular file (a folder, a socket, a block
// device) is refused.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// What SafeFileWriter throws: what() is the whole sentence, Reason() only the part after the colon.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& message, QString reason)
        : std::runtime_error(message), reason_(std::move(reason)) {}
    const QString& Reason() const { return reason_; }

private:
    QString reason_;
};

class SafeFileWriter {
public:
    // Opens the target for writing; throws FileWriteError "Cannot create the file "path": reason".
    explicit SafeFileWriter(const QString& path);
    // Discards the temporary file of a write that was not committed.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Each throws FileWriteError "Cannot write the file "path": reason" and discards what was written.
    void Write(const void* data, std::size_t size);
    // Brings every byte to the disk and checks it there; after it, only the rename of Commit is left.
    // Writing several files all or none: Finish each, then Commit each.
    void Finish();
    // Finishes, then puts the file in place of the target.
    void Commit();

    const QString& Path() const { return path_; }

private:
    enum class Mode { Replace, InPlace, Stream };

    [[noreturn]] void Abandon(const QString& reason);
    void Discard() noexcept;

    QString path_;       // as given, for messages
    QByteArray target_;  // the file replaced: path_ with symbolic links followed
    QByteArray temp_;    // the temporary file beside the target (Mode::Replace)
    Mode mode_ = Mode::Replace;
    int fd_ = -1;
    long long written_ = 0;
    bool finished_ = false, committed_ = false;
    std::optional<mode_t> keptMode_;
};
