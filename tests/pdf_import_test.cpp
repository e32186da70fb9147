// File > Import PDF Page… in the main window: an ordinary page comes in with the same pixels as
// before, hostile documents are refused with the file and the reason while the window keeps working and
// the work stays, and the progress window's Cancel ends the helper.
#include "dialogs/PdfPage.h"
#include "document/PdfRender.h"
#include "test_support.h"

#include "pdf_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUndoStack>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace pdf_fixtures;
using ::testing::HasSubstr;

// Settings and data go to a folder of the test's own.
QTemporaryDir& Home() {
    static QTemporaryDir home;
    return home;
}
const bool kPrivateHome = [] {
    qputenv("XDG_DATA_HOME", QFile::encodeName(Home().filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home().filePath(QStringLiteral("config"))));
    return true;
}();

// Answers the page dialog once it shows: waits until its preview is drawn or refused, records what it
// shows, sets the resolution and presses OK. Fails the test when no dialog comes within the bound.
class PageDialogAnswer {
public:
    explicit PageDialogAnswer(int dpi) : dpi_(dpi) {
        QTimer::singleShot(0, [this] { Poll(3000); });
    }
    bool shown = false;
    QString previewText, sizeText;
    QImage preview;

private:
    void Poll(int triesLeft) {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == QStringLiteral("PdfPageDialog")) {
            auto* thumbnail = dialog->findChild<QLabel*>(QStringLiteral("pdfThumbnail"));
            const bool drawn = !thumbnail->pixmap().isNull();
            if (drawn || thumbnail->text().startsWith(QStringLiteral("No preview"))) {
                shown = true;
                previewText = thumbnail->text();
                if (drawn) preview = thumbnail->pixmap().toImage();
                dialog->findChild<QSpinBox*>(QStringLiteral("pdfResolution"))->setValue(dpi_);
                sizeText = dialog->findChild<QLabel*>(QStringLiteral("pdfPictureSize"))->text();
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return;
            }
        }
        if (triesLeft > 0)
            QTimer::singleShot(10, [this, triesLeft] { Poll(triesLeft - 1); });
        else
            ADD_FAILURE() << "the page dialog did not show its preview";
    }
    int dpi_;
};

class PdfImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kPrivateHome);
        const QString picture = dir.filePath(QStringLiteral("fig3.png"));
        ASSERT_TRUE(MakeTestPicture(40, 30).save(picture));
        form = MakeMainWindow();
        prompts.files.push_back({picture, 3});
        form->btn1Click();
        ASSERT_TRUE(form->PictureLoaded());
    }
    void TearDown() override {
        CloseDialogs();
        form->document().undoStack->clear();
        form.reset();
        EXPECT_EQ(HelpersRunning(), 0);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

TEST_F(PdfImportTest, AnOrdinaryPageComesInWithTheSamePixelsAsBefore) {
    const QString path = Write(dir.filePath(QStringLiteral("plot.pdf")), PlotLikePage());
    prompts.files.push_back({path});
    PageDialogAnswer answer(150);
    form->ImportPdfPageClick();
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(answer.preview.convertToFormat(QImage::Format_RGB32),
              RenderPdfThumbnail(path, 0, QSize(200, 200)).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(answer.sizeText, QStringLiteral("900 x 600 pixels"));
    ASSERT_EQ(form->document().sourceImage->size(), QSize(900, 600));
    EXPECT_EQ(form->document().sourceImage->convertToFormat(QImage::Format_RGB32),
              RenderPdfPage(path, 0, 150).convertToFormat(QImage::Format_RGB32));
    EXPECT_THAT(form->windowTitle().toStdString(), HasSubstr("plot page 1"));
}

TEST_F(PdfImportTest, HostileDocumentsAreRefusedWithTheFileAndTheReasonAndTheWorkStays) {
    const struct {
        const char* name;
        QByteArray bytes;
        bool dialog;          // the pages can be read: the dialog shows, its preview or size refused
        const char* shown;    // in the dialog's preview or size
        const char* refusal;  // the message after OK
        // Inflating 300 MB to find that out takes about a second, but many times that under the
        // sanitizers on a busy machine: there the preview's time limit may come first.
        const char* shownWhenSlow = nullptr;
    } cases[] = {
        {"page tree containing itself", PageTreeContainingItself(), false, nullptr,
         "its page tree contains itself"},
        {"10^10 strokes", NestedDrawings(10, 10), true, "No preview: drawing page 1 would take more than",
         "drawing page 1 would take more than 50 million operations"},
        {"content inflating to 300 MB", InflatingContent(300ll << 20), true,
         "No preview: the content of page 1 inflates", "the content of page 1 inflates to more than 256 MB",
         "No preview: drawing the preview of page 1 took longer than"},
        {"a MediaBox of 10^9 points", OnePage("0 0 1000000000 1000000000", "", ""), true,
         "4166666667 x 4166666667 pixels, more than Plotsnare opens",
         "page 1 at 300 dpi would be 4166666667 x 4166666667 pixels"},
    };
    const QImage before = *form->document().sourceImage;
    const QString title = form->windowTitle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir.filePath(QStringLiteral("hostile.pdf")), c.bytes);
        prompts.files.push_back({path});
        std::unique_ptr<PageDialogAnswer> answer;
        if (c.dialog) answer = std::make_unique<PageDialogAnswer>(300);
        try {
            form->ImportPdfPageClick();
            ADD_FAILURE() << "imported";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Cannot read the PDF document \"" + path.toStdString() + "\": "));
            EXPECT_THAT(e.what(), HasSubstr(c.refusal));
        }
        if (answer) {
            ASSERT_TRUE(answer->shown);
            const std::string shown = (answer->previewText + answer->sizeText).toStdString();
            if (c.shownWhenSlow)
                EXPECT_THAT(shown, ::testing::AnyOf(HasSubstr(c.shown), HasSubstr(c.shownWhenSlow)));
            else
                EXPECT_THAT(shown, HasSubstr(c.shown));
        }
        EXPECT_EQ(*form->document().sourceImage, before);
        EXPECT_EQ(form->windowTitle(), title);
        EXPECT_EQ(HelpersRunning(), 0);
    }
}

TEST_F(PdfImportTest, TheProgressWindowsCancelEndsTheHelper) {
    const QString path = Write(dir.filePath(QStringLiteral("cycle.pdf")), PageTreeContainingItself());
    PdfLimits limits = PdfLimits::ForPages();
    limits.seconds = 120;
    limits.checkStructure = false;  // the renderer never finishes this one
    PdfPageJob job;
    job.StartPages(path, limits);
    QString label;
    bool clicked = false;
    std::function<void(int)> poll = [&](int triesLeft) {
        auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("PdfProgressDialog"));
        if (progress && progress->isVisible()) {
            label = progress->labelText();
            EXPECT_EQ(HelpersRunning(), 1);
            const auto buttons = progress->findChildren<QPushButton*>();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons[0]->text(), QStringLiteral("Cancel"));
            buttons[0]->click();
            clicked = true;
            return;
        }
        if (triesLeft > 0) QTimer::singleShot(10, [&poll, triesLeft] { poll(triesLeft - 1); });
    };
    QTimer::singleShot(0, [&] { poll(2000); });
    EXPECT_FALSE(WaitWithProgress(form.get(), job, QStringLiteral("Reading the pages of cycle.pdf…")));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(label, QStringLiteral("Reading the pages of cycle.pdf…"));
    EXPECT_TRUE(job.Cancelled());
    EXPECT_EQ(HelpersRunning(), 0);
}

}  // namespace
