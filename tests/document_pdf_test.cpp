// PDF pages as pictures: the size follows the resolution, the page is opaque on white, and files that
// are no PDF or pages that do not exist are refused with the path.
#include "document/PdfRender.h"

#include "pdf_fixtures.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// Two A6-ish pages (4 × 6 inches); the second has a black square in its top-left inch.
QString TwoPagePdf(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("figures.pdf"));
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(4, 6), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawText(20, 20, QStringLiteral("page one"));
    writer.newPage();
    painter.fillRect(QRect(0, 0, 72, 72), Qt::black);
    painter.end();
    return path;
}

TEST(PdfRenderTest, APageBecomesAnOpaquePictureAtTheChosenResolution) {
    QTemporaryDir dir;
    const QString pdf = TwoPagePdf(dir);
    EXPECT_EQ(PdfPageCount(pdf), 2);
    for (const int dpi : {72, 150, 300}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(PdfPageSize(pdf, 1, dpi), QSize(4 * dpi, 6 * dpi));
    }
    const QImage page = RenderPdfPage(pdf, 1, 100);
    EXPECT_EQ(page.size(), QSize(400, 600));
    EXPECT_EQ(page.format(), QImage::Format_RGB888);
    EXPECT_EQ(page.pixel(50, 50), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(300, 500), qRgb(255, 255, 255));  // white, not transparent black
    const QImage thumbnail = RenderPdfThumbnail(pdf, 0, QSize(200, 200));
    EXPECT_EQ(thumbnail.height(), 200);
}

TEST(PdfRenderTest, WhatCannotBeRenderedIsRefusedWithThePath) {
    QTemporaryDir dir;
    const QString pdf = TwoPagePdf(dir);
    const QString huge = pdf_fixtures::Write(dir.filePath(QStringLiteral("huge.pdf")),
                                             pdf_fixtures::OnePage("0 0 1000000000 1000000000", "", ""));
    const QString text = dir.filePath(QStringLiteral("notes.pdf"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a PDF at all");
    file.close();
    const struct {
        QString path;
        int page, dpi;
        const char* message;
    } cases[] = {
        {text, 0, 300, "not a PDF document"},
        {dir.filePath(QStringLiteral("missing.pdf")), 0, 300, "does not exist"},
        {pdf, 2, 300, "has no page 3"},
        {pdf, 0, 100000, "more than Plotsnare opens"},
        {huge, 0, 300,
         "page 1 at 300 dpi would be 4166666667 x 4166666667 pixels, more than Plotsnare opens."},
        {huge, 0, 36, "page 1 at 36 dpi would be 500000000 x 500000000 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            RenderPdfPage(c.path, c.page, c.dpi);
            ADD_FAILURE() << "rendered";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            EXPECT_THAT(e.what(), HasSubstr(c.path.toStdString()));
        }
    }
}

// Sizes past an int a side: refused with both sizes, never wrapped around into a small picture.
TEST(PdfRenderTest, PagesTooLargeForAPictureAreRefusedWithTheirSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.pdf"));
    const struct {
        QSizeF points;
        int dpi;
        const char* size;  // nullptr: accepted
    } cases[] = {
        {{1e9, 1e9}, 300, "4166666667 x 4166666667 pixels"},
        {{1e9, 72}, 72, "1000000000 x 72 pixels"},
        {{72, 3e7}, 1200, "1200 x 500000000 pixels"},
        {{1e300, 1e300}, 300, "1000000000000000 x 1000000000000000 pixels"},
        {{20000, 20000}, 72, nullptr},  // 400 million pixels: the most the decoders accept
        {{20000, 20001}, 72, "20000 x 20001 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size ? c.size : "accepted");
        if (!c.size) {
            EXPECT_EQ(PdfPixelSize(path, 0, c.points, c.dpi), QSize(20000, 20000));
            continue;
        }
        try {
            PdfPixelSize(path, 0, c.points, c.dpi);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.size));
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        }
    }
    // The document's page as the program reads it, and its thumbnail, which fits the box.
    pdf_fixtures::Write(path, pdf_fixtures::OnePage("0 0 1000000000 500000000", "", ""));
    EXPECT_THAT([&] { PdfPageSize(path, 0, 300); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("4166666667 x 2083333333 pixels")));
    EXPECT_EQ(PdfThumbnailSize(QSizeF(1e9, 5e8), QSize(200, 200)), QSize(200, 100));
    EXPECT_EQ(RenderPdfThumbnail(path, 0, QSize(200, 200)).size(), QSize(200, 100));
}

}  // namespace
