/*
 * Opens a PDF through Qt and turns one page into an opaque RGB image, or reports its page count or
 * pixel size. Each public function loads the document afresh and keeps nothing between calls.
 * Sizes are worked out first, and the page is then rendered to exactly that size.
 */
#include "document/PdfRender.h"

#include "platform/PictureDecoder.h"

#include <QPainter>
#include <QPdfDocument>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Cannot read the PDF document \"%1\": %2").arg(path, reason).toStdString());
}

QString ErrorText(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::FileNotFound: return QStringLiteral("the file does not exist.");
        case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("it is not a PDF document.");
        case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("it is protected by a password.");
        case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("its protection is not supported.");
        case QPdfDocument::Error::DataNotYetAvailable:
        case QPdfDocument::Error::Unknown:
        case QPdfDocument::Error::None: break;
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

// Converts points to pixels, at least 1 each way. A page of 595 x 842 points at 300 dpi gives 595
// * 300 / 72 = 2479.2, so 2479, by 3508. The page index counts from 0, but the message names it
// from 1.
QSize SizeAt(const QPdfDocument& document, const QString& path, int page, int dpi) {
    if (page < 0 || page >= document.pageCount())
        Fail(path, QStringLiteral("it has no page %1.").arg(page + 1));
    const QSizeF points = document.pagePointSize(page);  // 1/72 inch
    return QSize(std::max(1, int(std::lround(points.width() * dpi / 72.0))),
                 std::max(1, int(std::lround(points.height() * dpi / 72.0))));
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

}  // namespace

int PdfPageCount(const QString& path) { return Load(path)->pageCount(); }

QSize PdfPageSize(const QString& path, int page, int dpi) { return SizeAt(*Load(path), path, page, dpi); }

QImage RenderPdfPage(const QString& path, int page, int dpi) {
    const auto document = Load(path);
    const QSize size = SizeAt(*document, path, page, dpi);
    // The product is taken in 64 bits so that it cannot overflow int, and tested before render
    // allocates the picture.
    if (static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels)
        Fail(path, QStringLiteral("page %1 at %2 dpi would be %3 x %4 pixels, more than Plotsnare opens.")
                       .arg(page + 1)
                       .arg(dpi)
                       .arg(size.width())
                       .arg(size.height()));
    const QImage rendered = document->render(page, size);
    if (rendered.isNull()) Fail(path, QStringLiteral("page %1 cannot be rendered (not enough memory?).").arg(page + 1));
    return OnWhite(rendered);
}

QImage RenderPdfThumbnail(const QString& path, int page, QSize box) {
    const auto document = Load(path);
    const QSizeF points = document->pagePointSize(page);
    // Scaling rounds down: 595 x 842 points in a 100 x 100 box gives 70 x 100. A very narrow page
    // could reach 0 pixels on one side, hence the minimum of 1.
    const QSize size = points.toSize().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return OnWhite(document->render(page, size));
}
