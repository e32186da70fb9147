// "Export Image": the picture at its own size with the overlays, whatever the view shows.
#include "app/Unit1.h"
#include "platform/Colors.h"
#include "test_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ImageExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = MakeMainWindow();
    }
    void TearDown() override { form.reset(); }

    void Import(const QImage& picture) {
        const QString path = dir.filePath(QStringLiteral("scan.png"));
        ASSERT_TRUE(picture.save(path));
        prompts.files.push_back({path, 3});
        form->findChild<QAction*>("Import1")->trigger();
        ASSERT_TRUE(form->PictureLoaded());
    }
    QByteArray Export(const QString& name) {
        const QString path = dir.filePath(name);
        prompts.files.push_back({path, 1});
        form->findChild<QAction*>("Exit1")->trigger();  // File > Export Image
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void AddLine(TColor colour, RelPoint at) {
        form->document().lines.push_back(std::make_unique<DataPointList>(colour, psSolid, "L", 1));
        auto* p = new DataPoint;
        p->relX = at.relX;
        p->relY = at.relY;
        form->document().lines.back()->AddPoint(p);
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

// Drops the alpha byte: an opaque red pixel reads 0xFFFF0000 and becomes 0xFF0000.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

TEST_F(ImageExportTest, MarkersLandOnTheirPictureSpotsWhateverTheView) {
    const QImage picture = MakeTestPicture(200, 100);
    Import(picture);
    const QByteArray bare = Export(QStringLiteral("bare.bmp"));
    EXPECT_EQ(prompts.proposedNames.last(), "scan_Plotsnare.bmp");
    QImage read = QImage::fromData(bare, "BMP").convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(read, picture) << "no overlays: the picture unchanged";

    form->document().calibration.xMinSet = true;
    form->document().calibration.xMinRef = {0.5, 0.5};  // picture pixel (100, 50)
    AddLine(clLime, {0.25, 0.25});           // picture pixel (50, 25): one point, one marker
    const QImage before = *form->document().sourceImage;
    const QByteArray first = Export(QStringLiteral("first.bmp"));
    form->btn2Click();  // the view changes; the export does not
    form->btn2Click();
    form->view.PanBy(-37, 21);
    form->RedrawImage();
    const QByteArray second = Export(QStringLiteral("second.bmp"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(*form->document().sourceImage, before) << "the imported picture is left as it was";

    read = QImage::fromData(first, "BMP");
    ASSERT_EQ(read.size(), QSize(200, 100));
    EXPECT_EQ(At(read, 96, 46), 0xFF0000u);
    EXPECT_EQ(At(read, 103, 53), 0xFF0000u);
    EXPECT_NE(At(read, 104, 50), 0xFF0000u);
    EXPECT_NE(At(read, 95, 50), 0xFF0000u);
    int lime = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) lime += At(read, x, y) == 0x00FF00u;
    EXPECT_EQ(lime, 64) << "a one-point line is one 8 x 8 marker";
    EXPECT_EQ(At(read, 46, 21), 0x00FF00u);
    EXPECT_EQ(At(read, 53, 28), 0x00FF00u);
    EXPECT_EQ(At(read, 180, 90), 0xFFFFFFu) << "the picture elsewhere";
    EXPECT_EQ(At(read, 0, 99), 0x000000u);
}

TEST_F(ImageExportTest, AxisLinesRunToThePicturesOwnEdges) {
    Import(MakeTestPicture(2000, 100));  // wider than the view
    Calibration& c = form->document().calibration;
    c.xMinSet = c.xMaxSet = true;
    c.xMinRef = {0.25, 0.5};
    c.xMaxRef = {0.75, 0.5};
    const QImage read = QImage::fromData(Export(QStringLiteral("axis.bmp")), "BMP");
    ASSERT_EQ(read.width(), 2000);
    EXPECT_EQ(At(read, 1, 50), 0xFF0000u);
    EXPECT_EQ(At(read, 1998, 50), 0xFF0000u);
}

TEST_F(ImageExportTest, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    Import(MakeTestPicture(50, 40));
    const QString blocked = dir.filePath(QStringLiteral("folder.bmp"));
    // A folder with the target's name makes the write fail, and it takes the part of the old file
    // that has to survive.
    ASSERT_TRUE(QDir().mkpath(blocked));
    Export(QStringLiteral("folder.bmp"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "Plotsnare");
    EXPECT_TRUE(prompts.messages[0].text.contains(blocked)) << prompts.messages[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// Lines whose file names come out alike get numbered files, and the message after the export says so;
// an export without such lines shows nothing, as before.
TEST_F(ImageExportTest, PerLineExportNamesTheNumberedFiles) {
    Import(MakeTestPicture(50, 40));
    const QString folder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    AddLine(clLime, {0.5, 0.5});
    form->document().lines.back()->name = QStringLiteral("a/b");
    prompts.folders.push_back(folder);
    form->findChild<QAction*>("ExportMultipleResultFiles1")->trigger();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.LastMessage().toStdString();

    AddLine(clRed, {0.25, 0.5});
    form->document().lines.back()->name = QStringLiteral("a_b");
    prompts.folders.push_back(folder);
    form->findChild<QAction*>("ExportMultipleResultFiles1")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].type, Prompts::MessageType::Information);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("\"a_b\" → a_b (2)_Plotsnare.csv")))
        << prompts.messages[0].text.toStdString();
    EXPECT_FALSE(prompts.messages[0].text.contains(QStringLiteral("\"a/b\"")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

}  // namespace
