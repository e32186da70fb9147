#include "platform/PictureDecoder.h"

#include "platform/PictureDecoderSupport.h"

#include <QDir>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

QImage DecodePicture(const QString& fileName, int filterIndex) {
    switch (filterIndex) {
        case 1:
            return DecodeJpeg(fileName);
        case 2:
            return DecodeBmp(fileName);
        default:
            return DecodePng(fileName);
    }
}

namespace picture_decoding {

namespace {

QString ShownPath(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// "900 megapixels", "400.1 megapixels": rounded up to a tenth, so a picture just over the limit never
// reads as exactly the limit.
QString MegapixelText(long long pixels) {
    const long long tenths = (pixels + 99'999) / 100'000;
    if (tenths % 10 == 0) return QStringLiteral("%1 megapixels").arg(tenths / 10);
    return QStringLiteral("%1.%2 megapixels").arg(tenths / 10).arg(tenths % 10);
}

}  // namespace

void SetMessage(Report& report, const char* text) noexcept {
    std::strncpy(report.message, text ? text : "", sizeof report.message - 1);
    report.message[sizeof report.message - 1] = '\0';
}

std::unique_ptr<QFile> OpenPictureFile(const QString& fileName) {
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open the picture \"%1\": %2")
                 .arg(ShownPath(fileName), file->errorString()));
    return file;
}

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
    report.width = width;
    report.height = height;
    if (width <= 0 || height <= 0) {
        report.outcome = Outcome::InvalidSize;
        return false;
    }
    // Both factors are below 2^32 in every format read here, so the product cannot overflow.
    if (width * height > kMaxPicturePixels) {
        report.outcome = Outcome::TooLarge;
        return false;
    }
    return true;
}

uchar* AllocatePicture(QImage& image, long long width, long long height, Report& report) noexcept {
    if (!CheckPictureSize(width, height, report)) return nullptr;
    try {
        image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
    } catch (const std::bad_alloc&) {
        image = QImage();
    }
    if (image.isNull()) {
        report.outcome = Outcome::OutOfMemory;
        return nullptr;
    }
    return image.bits();
}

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
            const double megabytes =
                std::ceil(double(report.width) * 3 * double(report.height) / (1024.0 * 1024.0));
            Fail(QStringLiteral("Not enough memory to open a picture of %1 pixels (%2 MB).")
                     .arg(size)
                     .arg(megabytes, 0, 'f', 0));
        }
        case Outcome::ReadFailed:
            Fail(QStringLiteral("Cannot read the picture \"%1\": %2")
                     .arg(ShownPath(file.fileName()), file.errorString()));
        case Outcome::Decoded:  // not a failure; reported as an internal fault below
        case Outcome::LibraryError:
        case Outcome::Refused:
            break;
    }
    if (report.message[0] == '\0') Fail(QStringLiteral("The picture could not be decoded."));
    Fail(QString::fromUtf8(report.message));
}

void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

}  // namespace picture_decoding
