#include "platform/PictureDecoder.h"

#include "platform/PictureBuffer.h"
#include "platform/PictureDecoderSupport.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

enum class PictureType { Unknown, Jpeg, Bmp, Png };

// Any index other than 1 and 2, even 0, means PNG, which matches the default branch in
// DecodePicture.
PictureType TypeOfFilter(int filterIndex) {
    return filterIndex == 1 ? PictureType::Jpeg : filterIndex == 2 ? PictureType::Bmp : PictureType::Png;
}

// The type a file's first bytes give away; a special file is not read.
PictureType SniffType(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return PictureType::Unknown;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return PictureType::Unknown;
    // Eight bytes hold the longest signature tested, PNG's. A shorter file gives a shorter array,
    // which simply fails the longer comparisons.
    const QByteArray head = file.read(8);
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return PictureType::Png;
    if (head.startsWith("\xff\xd8\xff")) return PictureType::Jpeg;
    if (head.startsWith("BM")) return PictureType::Bmp;
    return PictureType::Unknown;
}

QString TypeName(PictureType type) {
    switch (type) {
        case PictureType::Jpeg:
            return QStringLiteral("JPEG");
        case PictureType::Bmp:
            return QStringLiteral("BMP");
        default:
            return QStringLiteral("PNG");
    }
}

// The open dialog's file type entry for a type.
QString FilterName(PictureType type) {
    switch (type) {
        case PictureType::Jpeg:
            return QStringLiteral("JPG Image File (*.jpg)");
        case PictureType::Bmp:
            return QStringLiteral("Bitmaps (*.bmp)");
        default:
            return QStringLiteral("PNG Image File (*.png)");
    }
}

// The decoder's own text, with the file's name in front unless the text names it already, and a way out
// when the file's first bytes show another type than the one chosen.
QString ExplainFailure(const QString& fileName, int filterIndex, const QString& reason) {
    // Written the same way as ShownPath writes it, so contains() finds a path that OpenPictureFile
    // already put in the message and the name is not shown twice.
    const QString shown = QDir::toNativeSeparators(fileName);
    const PictureType chosen = TypeOfFilter(filterIndex);
    QString text = reason.contains(shown)
                       ? reason
                       : QStringLiteral("Cannot read \"%1\" as a %2 picture: %3").arg(shown, TypeName(chosen), reason);
    // Reads the file again, but only after a failure. A PNG opened with filter index 1 gets the
    // hint; a damaged JPEG opened with index 1 does not, since both types agree.
    const PictureType actual = SniffType(fileName);
    if (actual != PictureType::Unknown && actual != chosen)
        text += QStringLiteral("\n\nThe file looks like a %1 picture: choose \"%2\" as the file type in the "
                               "Import Image dialog.")
                    .arg(TypeName(actual), FilterName(actual));
    return text;
}

}  // namespace

QImage DecodePicture(const QString& fileName, int filterIndex) {
    return DecodePicture(fileName, filterIndex, {});
}

QImage DecodePicture(const QString& fileName, int filterIndex, std::stop_token stop) {
    try {
        switch (filterIndex) {
            case 1:
                return DecodeJpeg(fileName, stop);
            case 2:
                return DecodeBmp(fileName, stop);
            default:
                return DecodePng(fileName, stop);
        }
    } catch (const PictureDecodeCancelled&) {
        // PictureDecodeCancelled derives from std::runtime_error, so this handler must stay ahead
        // of the next one, or a cancelled decode would be reported as a failed one.
        throw;
    } catch (const std::runtime_error& e) {
        picture_decoding::Fail(ExplainFailure(fileName, filterIndex, QString::fromUtf8(e.what())));
    }
}

QSize PictureRowsSize(const QString& fileName, int filterIndex, bool* topDown) {
    // JPEG has no row-by-row path here; the default QSize is invalid and tells the caller so.
    if (TypeOfFilter(filterIndex) == PictureType::Jpeg) return {};
    try {
        bool rowsInOrder = false;
        const QSize size = TypeOfFilter(filterIndex) == PictureType::Bmp
                               ? picture_decoding::BmpRowsSize(fileName, rowsInOrder)
                               : picture_decoding::PngRowsSize(fileName, rowsInOrder);
        // The product is taken in 64 bits because 50,000 × 50,000 is already too big for an int.
        // topDown is written only after this check, so it keeps its old value whenever an invalid
        // size is returned.
        if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxPicturePixels) return {};
        if (topDown) *topDown = rowsInOrder;
        return size;
    } catch (const std::exception&) {
        return {};
    }
}


// There is no JPEG branch: index 1 would go to the PNG reader, so callers must keep to pictures
// for which PictureRowsSize gave a size.
void DecodePictureRows(const QString& fileName, int filterIndex, PictureRows& rows, std::stop_token stop) {
    try {
        if (TypeOfFilter(filterIndex) == PictureType::Bmp)
            picture_decoding::DecodeBmpRows(fileName, rows, stop);
        else
            picture_decoding::DecodePngRows(fileName, rows, stop);
    } catch (const PictureDecodeCancelled&) {
        throw;
    } catch (const std::runtime_error& e) {
        picture_decoding::Fail(ExplainFailure(fileName, filterIndex, QString::fromUtf8(e.what())));
    }
}

namespace picture_decoding {

void RefuseChangedSize(long long width, long long height, const PictureRows& rows) {
    Fail(QStringLiteral("The picture is now %1 × %2 pixels, not %3 × %4 as when it was opened; the file "
                        "changed while it was read.")
             .arg(width)
             .arg(height)
             .arg(rows.width)
             .arg(rows.height));
}

namespace {

QString ShownPath(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// "900 megapixels", "400.1 megapixels": rounded up to a tenth, so a picture just over the limit never
// reads as exactly the limit.
QString MegapixelText(long long pixels) {
    // 400,000,001 pixels give 4001 tenths and read as 400.1; 900,000,000 give 9000 and read as 900
    // without a decimal.
    const long long tenths = (pixels + 99'999) / 100'000;
    if (tenths % 10 == 0) return QStringLiteral("%1 megapixels").arg(tenths / 10);
    return QStringLiteral("%1.%2 megapixels").arg(tenths / 10).arg(tenths % 10);
}

}  // namespace

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand and
// longer text is cut. A null text becomes an empty message, for which ThrowFailure has its own
// wording.
void SetMessage(Report& report, const char* text) noexcept {
    std::strncpy(report.message, text ? text : "", sizeof report.message - 1);
    report.message[sizeof report.message - 1] = '\0';
}

namespace {

// What a path that is not a regular file leads to, for the message; empty for a regular file.
QString SpecialKind(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

[[noreturn]] void RefuseSpecial(const QString& fileName, const QString& kind) {
    Fail(QStringLiteral("Cannot open the picture \"%1\": it is %2, not a picture file.")
             .arg(ShownPath(fileName), kind));
}

}  // namespace

std::unique_ptr<QFile> OpenPictureFile(const QString& fileName) {
    // Opening a named pipe waits for a writer, a device may act on being opened: only regular files are
    // opened. The path is checked before it is opened and the open file again, in case the path changed.
    const QByteArray path = QFile::encodeName(fileName);
    // A failing stat is not reported here; the open that follows then normally fails as well and
    // supplies the reason.
    struct stat before {};
    if (::stat(path.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        RefuseSpecial(fileName, SpecialKind(before.st_mode));
    // O_NONBLOCK keeps this call from hanging if the path has become a pipe since the check. It is
    // cleared again once the descriptor is known to be a regular file.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the message may call functions that change errno.
        const int error = errno;
        Fail(QStringLiteral("Cannot open the picture \"%1\": %2")
                 .arg(ShownPath(fileName), QString::fromLocal8Bit(std::strerror(error))));
    }
    struct stat opened {};
    // fstat examines the open descriptor, not the path, so replacing the path afterwards cannot
    // change the answer.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        RefuseSpecial(fileName, SpecialKind(opened.st_mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(fileName);
    // On success the QFile owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Fail(QStringLiteral("Cannot open the picture \"%1\": %2")
                 .arg(ShownPath(fileName), file->errorString()));
    }
    return file;
}

// A single read may return less than asked, so this repeats until the length is reached or the
// file ends. A short count therefore means end of file, and 0 means nothing was left. An error
// gives -1 even if some bytes had already arrived.
long long ReadFully(QFile& file, void* data, std::size_t length) noexcept {
    auto* out = static_cast<char*>(data);
    long long total = 0;
    while (static_cast<std::size_t>(total) < length) {
        const qint64 got = file.read(out + total, static_cast<qint64>(length) - total);
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    return total;
}

bool CheckPictureSize(long long width, long long height, Report& report) noexcept {
    // Stored before any test, because ThrowFailure puts the size into its messages.
    report.width = width;
    report.height = height;
    if (width <= 0 || height <= 0) {
        report.outcome = Outcome::InvalidSize;
        return false;
    }
    // Both factors are below 2^32 in every format read here, so the product cannot overflow.
    if (width * height > kMaxPicturePixels) {
        // Exactly 20,000 × 20,000 passes; 20,000 × 20,001 is refused and shown as 400.1
        // megapixels.
        report.outcome = Outcome::TooLarge;
        return false;
    }
    return true;
}

uchar* AllocatePicture(QImage& image, long long width, long long height, Report& report,
                       PicturePages pages) noexcept {
    if (!CheckPictureSize(width, height, report)) return nullptr;
    image = NewPictureBuffer(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888, pages);
    if (image.isNull()) {
        report.outcome = Outcome::OutOfMemory;
        return nullptr;
    }
    return image.bits();
}

// Leaves only by throwing. The cases that call Fail have no break and rely on that, so Fail must
// never return.
void ThrowFailure(const Report& report, const QFile& file) {
    const QString size = QStringLiteral("%1 × %2").arg(report.width).arg(report.height);
    switch (report.outcome) {
        case Outcome::InvalidSize:
            Fail(QStringLiteral("The picture declares a size of %1 pixels; it is damaged.").arg(size));
        case Outcome::TooLarge:
            Fail(QStringLiteral("The picture is %1 pixels (%2); Plotsnare opens pictures of up to %3.")
                     .arg(size, MegapixelText(report.width * report.height),
                          MegapixelText(kMaxPicturePixels)));
        case Outcome::OutOfMemory: {
            // Three bytes a pixel, rounded up: 20,000 × 20,000 gives 1145 MB. Row padding is not
            // counted.
            const double megabytes =
                std::ceil(double(report.width) * 3 * double(report.height) / (1024.0 * 1024.0));
            Fail(QStringLiteral("Not enough memory to open a picture of %1 pixels (%2 MB).")
                     .arg(size)
                     .arg(megabytes, 0, 'f', 0));
        }
        case Outcome::Cancelled:
            throw PictureDecodeCancelled();
        case Outcome::ReadFailed:
            Fail(QStringLiteral("Cannot read the picture \"%1\": %2")
                     .arg(ShownPath(file.fileName()), file.errorString()));
        case Outcome::Decoded:  // not a failure; reported as an internal fault below
        case Outcome::LibraryError:
        case Outcome::Refused:
            break;
    }
    // Reached by the outcomes that carry their explanation in message; an empty one would
    // otherwise show the user a blank reason.
    if (report.message[0] == '\0') Fail(QStringLiteral("The picture could not be decoded."));
    Fail(QString::fromUtf8(report.message));
}

void Fail(const QString& message) {
    // toStdString produces UTF-8, and the handlers above read what() back with fromUtf8, so file
    // names with accents survive the trip.
    throw std::runtime_error(message.toStdString());
}

}  // namespace picture_decoding
