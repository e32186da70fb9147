// One page of a PDF document as a picture, rendered in this process. The program itself renders
// through PdfPageProcess.h, which runs these in a bounded helper process.
#pragma once

#include "platform/PictureDecoder.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

// The number of pages; throws std::runtime_error with the reason and the path when the file is no
// readable PDF document.
int PdfPageCount(const QString& path);

// The size of every page in points (1/72 inch), in page order; throws as PdfPageCount.
QList<QSizeF> PdfPagePointSizes(const QString& path);

// The size in pixels of page (0-based) at dpi dots per inch.
QSize PdfPageSize(const QString& path, int page, int dpi);

// The pixels a side of a page of that many points at dpi (at least 1, at most 10^15).
struct PdfPixels {
    long long width, height;
    bool Fit() const { return width <= kMaxPicturePixels / height; }  // what the decoders accept
};
PdfPixels PdfPixelCount(QSizeF points, int dpi);

// The size in pixels of a page of that many points at dpi. Throws std::runtime_error naming path, the
// page and both sizes when the picture would be larger than the decoders accept.
QSize PdfPixelSize(const QString& path, int page, QSizeF points, int dpi);

// The size of a thumbnail of a page of that many points that fits into box.
QSize PdfThumbnailSize(QSizeF points, QSize box);

// The page rendered at dpi on white, opaque. Throws std::runtime_error for a file that does not open,
// a page that does not exist, or a picture larger than the decoders accept.
QImage RenderPdfPage(const QString& path, int page, int dpi);

// The page rendered to exactly size pixels on white, opaque (Format_RGB888). Throws as RenderPdfPage.
QImage RenderPdfPageToSize(const QString& path, int page, QSize size);

// The page scaled to fit into box (for a thumbnail).
QImage RenderPdfThumbnail(const QString& path, int page, QSize box);
