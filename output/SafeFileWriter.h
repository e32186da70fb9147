// Writing a result file so that a failed write never costs the user the file that was there before.
//
// The bytes go to a temporary file beside the target, which replaces the target only once every byte
// has reached the file system; a full disk or any other write error discards the temporary file and
// leaves the old file whole. Where no file can be made beside the target (a folder the user may not
// write to, while the file itself is writable), the file is written in place, as a plain overwrite
// would. A replaced file keeps its permissions.
#pragma once

#include <QSaveFile>
#include <QString>

#include <cstddef>
#include <optional>

class SafeFileWriter {
public:
    // Opens the target for writing; throws std::runtime_error "Cannot create the file "path": reason".
    explicit SafeFileWriter(const QString& path);
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Each throws std::runtime_error "Cannot write the file "path": reason" and discards what was written.
    void Write(const void* data, std::size_t size);
    // Flushes, then puts the file in place of the target.
    void Commit();

    const QString& Path() const { return path_; }

private:
    [[noreturn]] void Abandon(const QString& reason);

    QString path_;
    QSaveFile file_;
    std::optional<QFileDevice::Permissions> keptPermissions_;
};
