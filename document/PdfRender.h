// One page of a PDF document as a picture.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The number of pages; throws std::runtime_error with the reason and the path when the file is no
// readable PDF document.
int PdfPageCount(const QString& path);

// The size in pixels of page (0-based) at dpi dots per inch.
QSize PdfPageSize(const QString& path, int page, int dpi);

// The page rendered at dpi on white, opaque. Throws std::runtime_error for a file that does not open,
// a page that does not exist, or a picture larger than the decoders accept.
QImage RenderPdfPage(const QString& path, int page, int dpi);

// The page scaled to fit into box (for a thumbnail).
QImage RenderPdfThumbnail(const QString& path, int page, QSize box);
