// PDF pages read and rendered by the helper process: the same pages and pixels as rendering here, every
// hostile document refused with the path and a reason, the time and memory limits bounding what the
// structure check lets through, and Cancel ending the helper at once.
#include "document/PdfPageProcess.h"
#include "document/PdfRender.h"

#include "pdf_fixtures.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace pdf_fixtures;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::HasSubstr;

QString TwoPagePdf(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("figures.pdf"));
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(4, 6), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawText(20, 20, QStringLiteral("page one"));
    painter.setPen(QPen(Qt::blue, 2));
    painter.drawEllipse(QRectF(30, 40, 200, 120));
    writer.newPage();
    painter.fillRect(QRect(0, 0, 72, 72), Qt::black);
    painter.drawLine(10, 300, 280, 120);
    painter.end();
    return path;
}

std::string Refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(not refused)";
}

TEST(PdfPageProcessTest, PagesAndPixelsAreThoseOfRenderingInThisProcess) {
    QTemporaryDir dir;
    const QString written = TwoPagePdf(dir);
    const QString plotted = Write(dir.filePath(QStringLiteral("plot.pdf")), PlotLikePage());
    const struct {
        QString path;
        int page, dpi;
    } cases[] = {{written, 0, 100}, {written, 1, 300}, {plotted, 0, 72}, {plotted, 0, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 page %2 at %3 dpi").arg(c.path).arg(c.page).arg(c.dpi).toStdString());
        const PdfPages pages = ReadPdfPages(c.path);
        EXPECT_EQ(pages.points, PdfPagePointSizes(c.path));
        const QSize size = PdfPixelSize(c.path, c.page, pages.points[c.page], c.dpi);
        EXPECT_EQ(size, PdfPageSize(c.path, c.page, c.dpi));
        const QImage page = RenderPdfPageBounded(c.path, c.page, size);
        const QImage before = RenderPdfPage(c.path, c.page, c.dpi);
        ASSERT_EQ(page.format(), before.format());
        EXPECT_TRUE(page == before);
        const QSize thumbnail = PdfThumbnailSize(pages.points[c.page], QSize(200, 200));
        EXPECT_TRUE(RenderPdfPageBounded(c.path, c.page, thumbnail) ==
                    RenderPdfThumbnail(c.path, c.page, QSize(200, 200)));
    }
    // Not all white: the page was drawn.
    const QImage chart = RenderPdfPageBounded(plotted, 0, QSize(432, 288));
    EXPECT_NE(chart.pixel(54, 288 - 144), qRgb(255, 255, 255));
    EXPECT_EQ(HelpersRunning(), 0);
}

TEST(PdfPageProcessTest, HostileDocumentsAreRefusedWithThePathAndAReason) {
    QTemporaryDir dir;
    const QString text = Write(dir.filePath(QStringLiteral("notes.pdf")), "not a PDF at all");
    const struct {
        const char* name;
        QByteArray bytes;
        bool render;  // else: reading the pages
        const char* reason;
    } cases[] = {
        {"page tree containing itself", PageTreeContainingItself(), false, "its page tree contains itself"},
        {"10^10 strokes", NestedDrawings(10, 10), true, "would take more than 50 million operations"},
        {"a drawing of itself", DrawingOfItself(), true, "draws itself"},
        {"content inflating to 300 MB", InflatingContent(300ll << 20), true, "inflates to more than 256 MB"},
        {"no PDF at all", "not a PDF at all", false, "it is not a PDF document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir.filePath(QStringLiteral("hostile.pdf")), c.bytes);
        const std::string refusal = Refusal([&] {
            if (c.render)
                RenderPdfPageBounded(path, 0, QSize(200, 200));
            else
                ReadPdfPages(path);
        });
        EXPECT_THAT(refusal, HasSubstr("Cannot read the PDF document \"" + path.toStdString() + "\": "));
        EXPECT_THAT(refusal, HasSubstr(c.reason));
    }
    // A named pipe would hold the reader until something writes to it: refused before any helper starts.
    const QString pipe = dir.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THAT(Refusal([&] { ReadPdfPages(pipe); }),
                HasSubstr("\"" + pipe.toStdString() + "\": it is a named pipe (FIFO), not a PDF document."));
    EXPECT_THAT(Refusal([&] { ReadPdfPages(dir.path()); }), HasSubstr("it is a folder, not a PDF document."));
    const QString missing = dir.filePath(QStringLiteral("missing.pdf"));
    EXPECT_THAT(Refusal([&] { ReadPdfPages(missing); }), HasSubstr("the file does not exist."));
    EXPECT_EQ(HelpersRunning(), 0);
}

TEST(PdfPageProcessTest, TheTimeAndMemoryLimitsAloneStopWhatTheRendererCannotFinish) {
    // Without the structure check the renderer itself meets these documents: the helper is stopped at
    // its time or runs out of its address space, and the program says which.
    QTemporaryDir dir;
    PdfLimits limits;
    limits.seconds = 4;
    limits.baseMemoryBytes = 1ll << 30;
    limits.checkStructure = false;
    const auto timeOut = HasSubstr("took longer than 4 seconds, so Plotsnare stopped it.");
    const auto memory = HasSubstr("MB Plotsnare allows");
    const QString cycle = Write(dir.filePath(QStringLiteral("cycle.pdf")), PageTreeContainingItself());
    EXPECT_THAT(Refusal([&] { ReadPdfPages(cycle, limits); }),
                AllOf(HasSubstr(cycle.toStdString()), HasSubstr("reading its pages"), timeOut));
    const QString nested = Write(dir.filePath(QStringLiteral("nested.pdf")), NestedDrawings(10, 10));
    EXPECT_THAT(Refusal([&] { RenderPdfPageBounded(nested, 0, QSize(200, 200), limits); }),
                AllOf(HasSubstr(nested.toStdString()), HasSubstr("drawing page 1"), AnyOf(timeOut, memory)));
    const QString inflating =
        Write(dir.filePath(QStringLiteral("inflating.pdf")), InflatingContent(300ll << 20));
    EXPECT_THAT(Refusal([&] { RenderPdfPageBounded(inflating, 0, QSize(200, 200), limits); }),
                AllOf(HasSubstr(inflating.toStdString()), AnyOf(timeOut, memory)));
    EXPECT_EQ(HelpersRunning(), 0);
}

TEST(PdfPageProcessTest, CancelAndDestroyingAJobEndTheHelperAtOnce) {
    QTemporaryDir dir;
    const QString cycle = Write(dir.filePath(QStringLiteral("cycle.pdf")), PageTreeContainingItself());
    PdfLimits limits = PdfLimits::ForPages();
    limits.seconds = 120;
    limits.checkStructure = false;  // the renderer never finishes this one
    {
        PdfPageJob job;
        int reports = 0;
        job.finished = [&] { ++reports; };
        job.StartPages(cycle, limits);
        QElapsedTimer clock;
        clock.start();
        while (HelpersRunning() == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents();
        ASSERT_TRUE(job.Running());
        EXPECT_EQ(HelpersRunning(), 1);
        job.Cancel();
        EXPECT_FALSE(job.Running());
        EXPECT_TRUE(job.Cancelled());
        EXPECT_FALSE(job.Succeeded());
        EXPECT_TRUE(job.Error().isEmpty());
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(HelpersRunning(), 0);
        // The job can be used again.
        job.StartRender(Write(dir.filePath(QStringLiteral("plot.pdf")), PlotLikePage()), 0, QSize(43, 29),
                        PdfLimits::ForPreview(), QStringLiteral("the preview"));
        while (job.Running()) QCoreApplication::processEvents();
        EXPECT_TRUE(job.Succeeded()) << job.Error().toStdString();
        EXPECT_EQ(job.TakePicture().size(), QSize(43, 29));
        EXPECT_EQ(reports, 2);
    }
    {
        auto job = std::make_unique<PdfPageJob>();
        job->StartPages(cycle, limits);
        QElapsedTimer clock;
        clock.start();
        while (HelpersRunning() == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents();
        EXPECT_EQ(HelpersRunning(), 1);
        job.reset();
        EXPECT_EQ(HelpersRunning(), 0);
    }
}

}  // namespace
