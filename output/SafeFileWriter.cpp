#include "output/SafeFileWriter.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowFileError(const char* what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot %1 the file \"%2\": %3").arg(QLatin1String(what), path, reason).toStdString());
}

// Qt's text for the last failure, or the system's own when Qt has none to give.
QString Reason(const QFileDevice& file, int savedErrno) {
    if (file.error() != QFileDevice::NoError) {
        const QString text = file.errorString();
        if (!text.isEmpty() && text != QLatin1String("Unknown error")) return text;
    }
    if (savedErrno != 0) return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QStringLiteral("the data could not be written");
}

}  // namespace

SafeFileWriter::SafeFileWriter(const QString& path) : path_(path), file_(path) {
    file_.setDirectWriteFallback(true);
    const QFileInfo existing(path);
    if (existing.exists() && existing.isFile()) keptPermissions_ = existing.permissions();
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly)) ThrowFileError("create", path_, Reason(file_, errno));
}

void SafeFileWriter::Write(const void* data, std::size_t size) {
    const auto n = static_cast<qint64>(size);
    errno = 0;
    if (file_.write(static_cast<const char*>(data), n) != n) Abandon(Reason(file_, errno));
}

void SafeFileWriter::Commit() {
    // The file's own buffer is written out here; a failure now (a full disk) must not reach the commit,
    // which would put the short file in place of the old one.
    errno = 0;
    if (!file_.flush()) Abandon(Reason(file_, errno));
    if (keptPermissions_) file_.setPermissions(*keptPermissions_);
    errno = 0;
    if (!file_.commit()) ThrowFileError("write", path_, Reason(file_, errno));
}

void SafeFileWriter::Abandon(const QString& reason) {
    file_.cancelWriting();
    file_.commit();  // discards the temporary file
    ThrowFileError("write", path_, reason);
}
