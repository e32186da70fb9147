// Import Image on a large JPEG: a preview at once in the place and view the picture will have, the
// picture when it is decoded, and everything as before the import when the decoding fails or another
// import replaces it.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "platform/Colors.h"
#include "platform/PictureDecoder.h"
#include "test_support.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PictureImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedMinPixels = TForm1::previewMinPixels;
        TForm1::previewMinPixels = 0;  // every JPEG takes the preview path here
        form = MakeMainWindow();
    }
    void TearDown() override {
        form.reset();
        TForm1::previewMinPixels = savedMinPixels;
    }

    QString SaveJpeg(const QString& name, int w, int h) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(MakeTestPicture(w, h).save(path, "JPG", 95));
        return path;
    }
    // Import Image through its command, as the user does; returns with the preview (or the picture) shown.
    void StartImport(const QString& path) {
        prompts.files.push_back({path, 1});
        form->findChild<QAction*>("Import1")->trigger();
    }
    void WaitForPicture() {
        QElapsedTimer timer;
        timer.start();
        while (form->ImportInProgress() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        FlushDeletes();
        ASSERT_FALSE(form->ImportInProgress());
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    long long savedMinPixels = 0;
};

// The preview lies where the picture will lie, zooming and panning it moves the picture with it, and
// the picture comes in at the same place, at the size a plain import gives.
TEST_F(PictureImportTest, PreviewAndPictureShareTheView) {
    const QString path = SaveJpeg(QStringLiteral("scan.jpg"), 1600, 1000);
    form->ImportPicture(path, 1);
    const TRect plain = form->view.imageRect;
    const QImage decoded = *form->document().sourceImage;

    StartImport(path);
    ASSERT_TRUE(form->ImportInProgress());
    EXPECT_EQ(form->document().sourceImage->width(), 1600 / 2)
        << "libjpeg's 1/2 scale covers this small view";
    EXPECT_EQ(form->view.imageRect, plain);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    form->btn2Click();  // zoom in and pan on the preview
    form->view.PanBy(-40, 25);
    const TRect moved = form->view.imageRect;
    WaitForPicture();
    EXPECT_EQ(form->view.imageRect, moved);
    EXPECT_EQ(*form->document().sourceImage, decoded);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Zooming on goes on from the same place as on a picture imported plainly.
    form->btn3Click();
    form->btn2Click();
    form->btn4Click();
    EXPECT_EQ(form->view.imageRect, plain);
}

// A file that gives a preview but not a picture (cut off: the preview shows what is there, the decode
// refuses it) puts everything back as it was before the import, and says why.
TEST_F(PictureImportTest, AFailedDecodeAfterThePreviewPutsEverythingBack) {
    form->ImportPicture(SaveJpeg(QStringLiteral("first.jpg"), 300, 200), 1);
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    PickUprightAxes(form->document().calibration);
    form->mode = pmCapture;
    form->btn2Click();
    const TRect view = form->view.imageRect;
    const QImage picture = *form->document().sourceImage;
    const QString caption = form->windowTitle();
    form->btn5Click();  // the scale dialog is open
    ASSERT_TRUE(Form2 && Form2->isVisible());
    const QImage scene = form->SceneCanvas();

    QByteArray bytes;
    {
        QFile f(SaveJpeg(QStringLiteral("cut.jpg"), 1600, 1000));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes = f.readAll();
    }
    const QString cut = dir.filePath(QStringLiteral("cut-off.jpg"));
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() * 2 / 3));
    }
    StartImport(cut);
    ASSERT_TRUE(form->ImportInProgress());
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_FALSE(Form2->isVisible());
    WaitForPicture();

    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("Premature end of JPEG file")))
        << prompts.messages[0].text.toStdString();
    EXPECT_EQ(*form->document().sourceImage, picture);
    ASSERT_EQ(form->document().lines.size(), 1u);
    EXPECT_EQ(form->document().currentLine, form->document().lines.front().get());
    EXPECT_TRUE(form->document().calibration.Complete());
    EXPECT_EQ(form->mode, pmCapture);
    EXPECT_EQ(form->view.imageRect, view);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_TRUE(Form2 && Form2->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->SceneCanvas(), scene);
}

// A file whose header reads but whose preview cannot be made (a progressive JPEG with a damaged later
// scan: libjpeg refuses it before the first row) is refused as a plain import refuses it, once, with
// everything left as it was; the decoding started beside the preview never arrives.
TEST_F(PictureImportTest, AFileWithoutAPreviewIsRefusedAsAPlainImportRefusesIt) {
    form->ImportPicture(SaveJpeg(QStringLiteral("first.jpg"), 300, 200), 1);
    const QImage picture = *form->document().sourceImage;
    const QString caption = form->windowTitle();

    const QString path = dir.filePath(QStringLiteral("progressive.jpg"));
    {
        QImageWriter writer(path, "JPG");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(MakeTestPicture(1600, 1000)));
    }
    QByteArray bytes;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        bytes = f.readAll();
        // The second scan's successive-approximation byte (after its component list) set beyond any
        // coefficient bit.
        const qsizetype first = bytes.indexOf(QByteArray("\xFF\xDA", 2));
        const qsizetype second = bytes.indexOf(QByteArray("\xFF\xDA", 2), first + 2);
        ASSERT_GT(second, first);
        const int components = uchar(bytes[second + 4]);
        bytes[second + 5 + 2 * components + 2] = char(0x0E);
        f.seek(0);
        f.write(bytes);
    }
    const QSize size = JpegPictureSize(path);
    ASSERT_EQ(size, QSize(1600, 1000));
    QSize previewSize;
    EXPECT_THROW(DecodeJpegPreview(path, QSize(100, 100), previewSize), std::runtime_error);

    StartImport(path);
    EXPECT_FALSE(form->ImportInProgress());
    WaitForPicture();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("progressive")))
        << prompts.messages[0].text.toStdString();
    EXPECT_EQ(*form->document().sourceImage, picture);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// An import started while another decodes replaces it: the first never arrives, and the picture
// before both is what a failure of the second would bring back.
TEST_F(PictureImportTest, ASecondImportCancelsTheFirst) {
    const QString first = SaveJpeg(QStringLiteral("a.jpg"), 2400, 1600), second = SaveJpeg(QStringLiteral("b.jpg"), 1200, 900);
    StartImport(first);
    ASSERT_TRUE(form->ImportInProgress());
    StartImport(second);
    WaitForPicture();
    EXPECT_EQ(form->document().sourceImage->size(), QSize(1200, 900));
    EXPECT_TRUE(ShownTitle(form.get()).endsWith(second));
    EXPECT_TRUE(prompts.messages.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->document().sourceImage->size(), QSize(1200, 900));
}

// While the preview shows, a click that would capture a point is not taken.
TEST_F(PictureImportTest, ClicksWaitForThePicture) {
    StartImport(SaveJpeg(QStringLiteral("scan.jpg"), 1600, 1000));
    ASSERT_TRUE(form->ImportInProgress());
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    form->mode = pmCapture;
    const TRect r = form->view.imageRect;
    const QPoint centre((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    QTest::mouseClick(form->pb1, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(form->document().currentLine->PointCount(), 0);
    WaitForPicture();
    QTest::mouseClick(form->pb1, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(form->document().currentLine->PointCount(), 1);
}

}  // namespace
