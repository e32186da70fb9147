/*
 * Runs a picture decoder on arbitrary bytes and aborts the process when the outcome breaks the
 * expected contract. The bytes go through a file because the decoder takes a path. A valid picture
 * or a std::runtime_error with a message counts as a pass.
 */
#include "fuzz/FuzzPictureFile.h"

#include "platform/PictureDecoder.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

[[noreturn]] void Fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz fault: %s %s\n", what, detail.c_str());
    std::abort();
}

// One file per process, removed at exit; parallel fuzzing jobs each get their own.
const QString& InputPath() {
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("plotsnare-fuzz-%1.bin").arg(::getpid()));
        std::atexit([] { QFile::remove(InputPath()); });
        return p;
    }();
    return path;
}

// The local QFile closes on return, which flushes its buffer before the decoder opens the path.
void WriteInput(const std::uint8_t* data, std::size_t size) {
    QFile file(InputPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fault("cannot write", InputPath().toStdString());
    // A failed write returns -1, so this comparison catches errors as well as partial writes.
    if (file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
        static_cast<qint64>(size))
        Fault("short write", InputPath().toStdString());
}

}  // namespace

void FuzzPictureDecoder(PictureDecoderFunction decode, const std::uint8_t* data, std::size_t size) {
    WriteInput(data, size);
    try {
        const QImage image = decode(InputPath(), std::stop_token());
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            Fault("decoder returned an empty picture");
        if (image.format() != QImage::Format_RGB888) Fault("decoder returned a picture not in RGB888");
        // Widened before multiplying, since 50000 x 50000 = 2500000000 would overflow a 32-bit
        // int.
        if (static_cast<long long>(image.width()) * image.height() > kMaxPicturePixels)
            Fault("decoder returned a picture over the pixel limit");
    } catch (const std::runtime_error& e) {
        if (e.what() == nullptr || e.what()[0] == '\0') Fault("refusal without a message");
    } catch (const std::exception& e) {
        // Other standard exceptions, std::bad_alloc for example, are faults even when they carry a
        // message.
        Fault("unexpected exception", e.what());
    }
}
