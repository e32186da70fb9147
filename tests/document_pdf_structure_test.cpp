// The look at a PDF document's structure before it is rendered: every hostile shape is refused with the
// path and the reason, and ordinary documents (Qt's writer, a plotted chart) pass untouched.
#include "document/PdfStructure.h"

#include "pdf_fixtures.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace pdf_fixtures;
using ::testing::HasSubstr;

// A page whose content reads "/X Do" only inside strings and comments, beside a drawing X of
// 10^10 strokes: counting those as drawn would refuse an ordinary page.
QByteArray DrawingNamedOnlyInText(const QByteArray& content) {
    QList<QByteArray> further;
    for (int level = 0; level < 10; ++level) {
        QByteArray body;
        for (int i = 0; i < 10; ++i) body += "/X Do ";
        further << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /X " +
                              QByteArray::number(6 + level) + " 0 R >> >>",
                          body);
    }
    further << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0 0 m 200 200 l S");
    further << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return OnePage("0 0 200 200", "/XObject << /X 5 0 R >> /Font << /F1 16 0 R >>", content, further);
}

// The nested drawings found through resources the page inherits from its page tree node.
QByteArray NestedDrawingsThroughInheritedResources() {
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /X 5 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", Stream("", "/X Do")};
    // Drawings without resources of their own use the page's: X draws X... would draw itself, so each
    // level names the next through its own resources but the last one leans on the page's.
    for (int level = 0; level < 9; ++level)
        objects << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Y " +
                              QByteArray::number(6 + level) + " 0 R >> >>",
                          QByteArray("/Y Do ").repeated(10));
    objects << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0 0 m 200 200 l S");
    return Document(objects);
}

QString QtWrittenPdf(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("written.pdf"));
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.drawText(20, 20, QStringLiteral("page one"));
    for (int i = 0; i < 2000; ++i) painter.drawLine(i % 300, 40, 300 - i % 300, 400);
    writer.newPage();
    painter.fillRect(QRect(0, 0, 72, 72), Qt::black);
    painter.end();
    return path;
}

TEST(PdfStructureTest, HostileDocumentsAreRefusedWithThePathAndTheReason) {
    QTemporaryDir dir;
    const QByteArray hugeImage =
        OnePage("0 0 200 200", "/XObject << /I 5 0 R >>", "q 200 0 0 200 0 0 cm /I Do Q",
                {Stream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8",
                        "\x80")});
    const struct {
        const char* name;
        QByteArray bytes;
        int page;
        const char* reason;
    } cases[] = {
        {"page tree containing itself", PageTreeContainingItself(), -1,
         "its page tree contains itself (object 2"},
        {"page tree doubling at every level", PageTreeDoubling(40), -1, "lists object 42 more than once"},
        {"a drawing that draws itself", DrawingOfItself(), 0, "(form XObject X) draws itself"},
        {"drawings nested 40 deep", NestedDrawings(40, 1), 0, "nested more than 28 deep"},
        {"10^10 strokes through ten nested drawings", NestedDrawings(10, 10), 0,
         "drawing page 1 would take more than 50 million operations"},
        {"the same, the drawings found through inherited resources",
         NestedDrawingsThroughInheritedResources(), 0, "would take more than 50 million operations"},
        {"a drawing named after a string with escaped and nested parentheses",
         DrawingNamedOnlyInText("BT /F1 9 Tf (a \\) ( nested ) b) Tj ET /X Do"), 0,
         "more than 50 million operations"},
        {"a drawing named with #-escapes", DrawingNamedOnlyInText("/#58 Do"), 0,
         "more than 50 million operations"},
        {"content inflating to 300 MB", InflatingContent(300ll << 20), 0,
         "the content of page 1 inflates to more than 256 MB"},
        {"an image of 10^10 pixels", hugeImage, 0, "an image of 100000 x 100000 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir.filePath(QStringLiteral("hostile.pdf")), c.bytes);
        if (std::string(c.name).starts_with("content")) {
            EXPECT_LT(c.bytes.size(), 1'000'000);  // a small file
        }
        try {
            CheckPdfStructure(path, c.page);
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Cannot read the PDF document \"" + path.toStdString() + "\": "));
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
}

TEST(PdfStructureTest, OrdinaryDocumentsPass) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a plotted chart: markers drawn 40 times, text, an inline image", PlotLikePage()},
        {"drawings nested three deep, 1000 strokes", NestedDrawings(3, 10)},
        {"drawings nested 28 deep", NestedDrawings(27, 1)},
        {"a drawing named only inside strings and comments",
         DrawingNamedOnlyInText(
             "BT /F1 9 Tf (/X Do) Tj (\\(/X Do) Tj <2F5820446F> Tj ET\n% /X Do\n0 0 m 9 9 l S")},
        {"content inflating to 8 MB", InflatingContent(8ll << 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir.filePath(QStringLiteral("ordinary.pdf")), c.bytes);
        EXPECT_NO_THROW(CheckPdfStructure(path, -1));
        EXPECT_NO_THROW(CheckPdfStructure(path, 0));
    }
    const QString written = QtWrittenPdf(dir);
    for (const int page : {-1, 0, 1, 2}) EXPECT_NO_THROW(CheckPdfStructure(written, page));
}

TEST(PdfStructureTest, WhatLibqpdfCannotOpenIsLeftToTheRenderer) {
    QTemporaryDir dir;
    const QString text = Write(dir.filePath(QStringLiteral("notes.pdf")), "not a PDF at all");
    EXPECT_NO_THROW(CheckPdfStructure(text, 0));
    EXPECT_NO_THROW(CheckPdfStructure(dir.filePath(QStringLiteral("missing.pdf")), 0));
}

}  // namespace
