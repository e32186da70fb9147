#include "document/PdfRender.h"

#include "platform/PictureDecoder.h"

#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot read the PDF document \"%1\": %2").arg(path, reason).toStdString());
}

QString ErrorText(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::FileNotFound:
            return QStringLiteral("the file does not exist.");
        case QPdfDocument::Error::InvalidFileFormat:
            return QStringLiteral("it is not a PDF document.");
        case QPdfDocument::Error::IncorrectPassword:
            return QStringLiteral("it is protected by a password.");
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return QStringLiteral("its protection is not supported.");
        case QPdfDocument::Error::DataNotYetAvailable:
        case QPdfDocument::Error::Unknown:
        case QPdfDocument::Error::None:
            break;
    }
    return QStringLiteral("it cannot be read.");
}

std::unique_ptr<QPdfDocument> Load(const QString& path) {
    auto document = std::make_unique<QPdfDocument>();
    const QPdfDocument::Error error = document->load(path);
    if (error != QPdfDocument::Error::None) Fail(path, ErrorText(error));
    if (document->pageCount() <= 0) Fail(path, QStringLiteral("it has no pages."));
    return document;
}

void CheckPage(const QPdfDocument& document, const QString& path, int page) {
    if (page < 0 || page >= document.pageCount())
        Fail(path, QStringLiteral("it has no page %1.").arg(page + 1));
}

QImage OnWhite(const QImage& rendered) {
    QImage page(rendered.size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(0, 0, rendered);
    // The painter must let go of the page before the image is converted.
    painter.end();
    return page.convertToFormat(QImage::Format_RGB888);
}

QImage RenderAt(QPdfDocument& document, const QString& path, int page, QSize size) {
    if (size.isEmpty() || static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels)
        Fail(path, QStringLiteral("page %1 would be %2 x %3 pixels, more than Plotsnare opens.")
                       .arg(page + 1)
                       .arg(size.width())
                       .arg(size.height()));
    const QImage rendered = document.render(page, size);
    if (rendered.isNull())
        Fail(path, QStringLiteral("page %1 cannot be rendered (not enough memory?).").arg(page + 1));
    return OnWhite(rendered);
}

}  // namespace

int PdfPageCount(const QString& path) {
    return Load(path)->pageCount();
}

QList<QSizeF> PdfPagePointSizes(const QString& path) {
    const auto document = Load(path);
    QList<QSizeF> sizes;
    sizes.reserve(document->pageCount());
    for (int page = 0; page < document->pageCount(); ++page) sizes.push_back(document->pagePointSize(page));
    return sizes;
}

PdfPixels PdfPixelCount(QSizeF points, int dpi) {
    // In double and then 64 bits: a page of 10^9 points at 300 dpi has more pixels a side than an int holds.
    const auto side = [dpi](double length) {
        const double pixels = std::round(length * dpi / 72.0);
        return pixels >= 1.0 ? (pixels < 1e15 ? static_cast<long long>(pixels) : 1'000'000'000'000'000ll)
                             : 1ll;
    };
    return {side(points.width()), side(points.height())};
}

QSize PdfPixelSize(const QString& path, int page, QSizeF points, int dpi) {
    const PdfPixels pixels = PdfPixelCount(points, dpi);
    if (!pixels.Fit())
        Fail(path, QStringLiteral("page %1 at %2 dpi would be %3 x %4 pixels, more than Plotsnare opens.")
                       .arg(page + 1)
                       .arg(dpi)
                       .arg(pixels.width)
                       .arg(pixels.height));
    return QSize(static_cast<int>(pixels.width), static_cast<int>(pixels.height));
}

QSize PdfThumbnailSize(QSizeF points, QSize box) {
    if (points.width() < 1e7 && points.height() < 1e7)
        return points.toSize().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Scaled in floating point: toSize() of a huge page is no size at all.
    const QSizeF scaled = points.scaled(QSizeF(box), Qt::KeepAspectRatio);
    if (!(scaled.width() > 0) || !(scaled.height() > 0)) return QSize(1, 1);
    return QSize(std::clamp(int(std::lround(scaled.width())), 1, box.width()),
                 std::clamp(int(std::lround(scaled.height())), 1, box.height()));
}

QSize PdfPageSize(const QString& path, int page, int dpi) {
    const auto document = Load(path);
    CheckPage(*document, path, page);
    return PdfPixelSize(path, page, document->pagePointSize(page), dpi);
}

QImage RenderPdfPage(const QString& path, int page, int dpi) {
    const auto document = Load(path);
    CheckPage(*document, path, page);
    return RenderAt(*document, path, page, PdfPixelSize(path, page, document->pagePointSize(page), dpi));
}

QImage RenderPdfPageToSize(const QString& path, int page, QSize size) {
    const auto document = Load(path);
    CheckPage(*document, path, page);
    return RenderAt(*document, path, page, size);
}

QImage RenderPdfThumbnail(const QString& path, int page, QSize box) {
    const auto document = Load(path);
    CheckPage(*document, path, page);
    return RenderAt(*document, path, page, PdfThumbnailSize(document->pagePointSize(page), box));
}
