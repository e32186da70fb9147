// A large PNG or BMP shown while it decodes: its rows arrive top row first in memory allocated before the
// decoding, with the pixels and errors of the plain decode, and Import Image shows them band by band.
#include "app/PictureBands.h"
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "platform/Colors.h"
#include "platform/PictureDecoder.h"
#include "test_support.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

constexpr int kBmpFilter = 2, kPngFilter = 3;

struct Decoded {
    QImage image;
    QString error;
};

Decoded Plain(const QString& path, int filter) {
    try {
        return {DecodePicture(path, filter), {}};
    } catch (const std::runtime_error& e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}

Decoded InRows(const QString& path, int filter, QSize size, int* rowsDone = nullptr) {
    QImage image(size, QImage::Format_RGB888);
    PictureRows rows;
    rows.bits = image.bits();
    rows.bytesPerLine = image.bytesPerLine();
    rows.width = size.width();
    rows.height = size.height();
    try {
        DecodePictureRows(path, filter, rows, {});
    } catch (const std::runtime_error& e) {
        return {{}, QString::fromUtf8(e.what())};
    }
    if (rowsDone) *rowsDone = rows.rowsDone.load();
    return {image, {}};
}

// Every file of the PNG and BMP suites: the rows hold the plain decode's pixels, or the decode fails
// with its message. Where the header promises rows top row first, it gives the picture's size, and no
// interlaced PNG or RLE-compressed BMP promises that; every header that can be read gives the size.
TEST(PictureRows, GiveThePlainDecodeOfEverySuiteFile) {
    const QString suites = QStringLiteral(PLOTSNARE_TESTDATA_DIR);
    if (!QFileInfo(suites + QStringLiteral("/pngsuite")).isDir())
        GTEST_SKIP() << "no suites at " << suites.toStdString();
    int topDown = 0, files = 0;
    for (const char* suite : {"pngsuite", "bmpsuite"}) {
        QDirIterator it(suites + QLatin1Char('/') + QLatin1String(suite),
                        {QStringLiteral("*.png"), QStringLiteral("*.bmp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QStringLiteral("/reference/"))) continue;
            const int filter = path.endsWith(QStringLiteral(".bmp")) ? kBmpFilter : kPngFilter;
            SCOPED_TRACE(path.toStdString());
            ++files;
            const Decoded plain = Plain(path, filter);
            // Every file gives rows of its header's size, top row first or not.
            bool rowsInOrder = false;
            const QSize rowsSize = PictureRowsSize(path, filter, &rowsInOrder);
            const QString name = QFileInfo(path).fileName();
            if (rowsSize.isValid() && rowsInOrder) {
                ++topDown;
                EXPECT_FALSE(name.startsWith(QStringLiteral("basi")) || name.contains(QStringLiteral("rle")));
            }
            if (plain.error.isEmpty()) {
                EXPECT_EQ(rowsSize, plain.image.size());
            }
            if (rowsSize.isEmpty()) continue;  // refused from its header: no rows to give
            int rowsDone = -1;
            const Decoded rows = InRows(path, filter, rowsSize, &rowsDone);
            // Of several pixels with a palette index the palette lacks, the first in reading order is
            // named, and the rows are read top row first.
            const QString badIndex = QStringLiteral("refers to palette entry");
            if (!(rows.error.contains(badIndex) && plain.error.contains(badIndex))) {
                EXPECT_EQ(rows.error.toStdString(), plain.error.toStdString());
            }
            if (plain.error.isEmpty()) {
                EXPECT_EQ(rows.image, plain.image);
                EXPECT_EQ(rowsDone, rowsSize.height());
            }
        }
    }
    EXPECT_GT(files, 200);
    EXPECT_GT(topDown, files / 2);
}

// The rows were allocated for the size the file had when it was opened; a file that changed since is
// refused, not written outside them.
TEST(PictureRows, RefuseAFileOfAnotherSize) {
    QTemporaryDir dir;
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::blue);
    for (const char* format : {"PNG", "BMP"}) {
        const QString path = dir.filePath(QStringLiteral("p.") + QString::fromLatin1(format).toLower());
        ASSERT_TRUE(picture.save(path, format));
        const int filter = QLatin1String(format) == QLatin1String("BMP") ? kBmpFilter : kPngFilter;
        ASSERT_EQ(PictureRowsSize(path, filter), QSize(40, 30));
        const Decoded rows = InRows(path, filter, QSize(40, 31));
        EXPECT_TRUE(rows.error.contains(QStringLiteral("now 40 × 30 pixels, not 40 × 31")))
            << rows.error.toStdString();
    }
}

// The preview grows by whole rows as the picture's rows arrive, each pixel the rounded average of the
// picture pixels it covers, also along the right and bottom edges where fewer are left.
TEST(PictureBandsPreview, AveragesTheRowsDone) {
    const QSize size(37, 21);
    for (const auto& [cover, factor] :
         {std::pair{QSize(1, 1), 8}, std::pair{QSize(9, 4), 4}, std::pair{QSize(30, 30), 2}}) {
        SCOPED_TRACE(factor);
        PictureBands bands(size, cover);
        ASSERT_FALSE(bands.IsNull());
        ASSERT_EQ(bands.Factor(), factor);
        PictureRows& rows = bands.Rows();
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() * 3; ++x)
                rows.bits[y * rows.bytesPerLine + x] = uchar((x * 37 + y * 101 + x * y) % 256);
        QImage preview = bands.NewPreview();
        ASSERT_EQ(preview.size(), QSize((37 + factor - 1) / factor, (21 + factor - 1) / factor));
        auto expected = [&](int px, int py, int c) {
            int sum = 0, count = 0;
            for (int y = py * factor; y < std::min((py + 1) * factor, size.height()); ++y)
                for (int x = px * factor; x < std::min((px + 1) * factor, size.width()); ++x, ++count)
                    sum += rows.bits[y * rows.bytesPerLine + x * 3 + c];
            return (sum + count / 2) / count;
        };
        rows.rowsDone = factor + 1;  // one preview row and a part of the next
        EXPECT_TRUE(bands.Update(preview));
        EXPECT_FALSE(bands.Update(preview)) << "nothing new";
        EXPECT_EQ(preview.constScanLine(0)[0], expected(0, 0, 0));
        EXPECT_EQ(preview.copy(0, 1, preview.width(), 1), bands.NewPreview().copy(0, 1, preview.width(), 1));
        rows.rowsDone = size.height();
        EXPECT_TRUE(bands.Update(preview));
        EXPECT_TRUE(bands.Complete());
        for (int py = 0; py < preview.height(); ++py)
            for (int px = 0; px < preview.width(); ++px)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(preview.constScanLine(py)[px * 3 + c], expected(px, py, c)) << px << "," << py;
    }
}

// A chart-like picture with no pixel of the picture area's grey, so a grey preview row is one that has
// not arrived.
QImage Chart(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const bool line =
                (x % 97) < 2 || (y % 89) < 2 || std::abs(y - h / 2 - int(h / 4 * std::sin(x * 0.01))) < 3;
            p[0] = line ? 20 : uchar(230 + (x * 7 + y * 3) % 20);
            p[1] = line ? 30 : uchar(228 + (x * 5 + y * 11) % 20);
            p[2] = line ? 160 : uchar(220 + (x * 13 + y) % 20);
        }
    }
    return img;
}

class BandImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedMinPixels = TForm1::previewMinPixels;
        savedRefresh = TForm1::bandRefreshMs;
        TForm1::previewMinPixels = 1'000'000;
        TForm1::bandRefreshMs = 1;  // every band that arrives is shown
        form = MakeMainWindow();
    }
    void TearDown() override {
        form.reset();
        TForm1::previewMinPixels = savedMinPixels;
        TForm1::bandRefreshMs = savedRefresh;
    }

    void StartImport(const QString& path, int filter) {
        prompts.files.push_back({path, filter});
        form->findChild<QAction*>("Import1")->trigger();
    }
    // Runs the event loop until the import ends; counts the scenes that showed the preview's top row
    // and not yet its bottom one.
    int WaitCountingPartialScenes() {
        int partial = 0;
        QElapsedTimer timer;
        timer.start();
        while (form->ImportInProgress() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const QImage* shown = form->document().sourceImage.get();
            if (!form->ImportInProgress() || !shown) continue;
            const uchar* top = shown->constScanLine(0);
            const uchar* bottom = shown->constScanLine(shown->height() - 1);
            const uchar grey = PictureBands::kGrey;
            if (!(top[0] == grey && top[1] == grey && top[2] == grey) && bottom[0] == grey &&
                bottom[1] == grey && bottom[2] == grey)
                ++partial;
        }
        FlushDeletes();
        EXPECT_FALSE(form->ImportInProgress());
        return partial;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    long long savedMinPixels = 0;
    int savedRefresh = 0;
};

// A large PNG, and a BMP stored bottom row first, come in top band first in the place and view a plain
// import gives them, and end as the plain decode's picture.
TEST_F(BandImportTest, ShowsBandsThenThePicture) {
    const QImage chart = Chart(4000, 3000);
    for (const auto& [name, format, filter] :
         {std::tuple{"scan.png", "PNG", kPngFilter}, std::tuple{"scan.bmp", "BMP", kBmpFilter}}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(chart.save(path, format));
        const QImage plain = DecodePicture(path, filter);
        TForm1::previewMinPixels = 0;
        form->ImportPicture(path, filter);
        const TRect plainRect = form->view.imageRect;
        TForm1::previewMinPixels = 1'000'000;

        StartImport(path, filter);
        ASSERT_TRUE(form->ImportInProgress());
        const int factor = 4000 / form->document().sourceImage->width();
        EXPECT_TRUE(factor == 2 || factor == 4 || factor == 8) << factor;
        EXPECT_EQ(form->document().sourceImage->size() * factor, chart.size());
        EXPECT_EQ(form->view.imageRect, plainRect);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        EXPECT_GT(WaitCountingPartialScenes(), 0);
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(*form->document().sourceImage, plain);
        EXPECT_EQ(form->view.imageRect, plainRect);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// An interlaced PNG, whose rows are final only in its last pass, and RLE-compressed BMPs, whose rows are
// final only at their end, decode in the background too and end as the plain decode's picture.
TEST_F(BandImportTest, RowsFinishedLateStillComeInTheBackground) {
    const QString suites = QStringLiteral(PLOTSNARE_TESTDATA_DIR);
    if (!QFileInfo(suites + QStringLiteral("/pngsuite")).isDir())
        GTEST_SKIP() << "no suites at " << suites.toStdString();
    TForm1::previewMinPixels = 0;
    for (const auto& [name, filter] :
         {std::pair{"pngsuite/basi2c08.png", kPngFilter}, std::pair{"bmpsuite/g/pal8rle.bmp", kBmpFilter},
          std::pair{"bmpsuite/g/pal4rle.bmp", kBmpFilter}}) {
        SCOPED_TRACE(name);
        const QString path = suites + QLatin1Char('/') + QLatin1String(name);
        bool rowsInOrder = true;
        ASSERT_TRUE(PictureRowsSize(path, filter, &rowsInOrder).isValid());
        ASSERT_FALSE(rowsInOrder);
        StartImport(path, filter);
        ASSERT_TRUE(form->ImportInProgress());
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        WaitCountingPartialScenes();
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(*form->document().sourceImage, DecodePicture(path, filter));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// A PNG damaged part way through its image data shows its first bands, then everything comes back as it
// was before the import, and the damage is reported.
TEST_F(BandImportTest, DamageAfterAGoodStartPutsEverythingBack) {
    const QString first = dir.filePath(QStringLiteral("first.png"));
    ASSERT_TRUE(Chart(300, 200).save(first, "PNG"));
    form->ImportPicture(first, kPngFilter);
    form->document().lines.push_back(std::make_unique<DataPointList>(clRed, psSolid, QStringLiteral("L"), 1));
    form->document().currentLine = form->document().lines.back().get();
    PickUprightAxes(form->document().calibration);
    form->mode = pmCapture;
    const TRect view = form->view.imageRect;
    const QString caption = form->windowTitle();
    form->RedrawImage();
    const QImage scene = form->SceneCanvas();

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Chart(4000, 3000).save(&buffer, "PNG"));
    }
    for (qsizetype i = bytes.size() * 3 / 5; i < bytes.size() * 3 / 5 + 64; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    const QString damaged = dir.filePath(QStringLiteral("damaged.png"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    StartImport(damaged, kPngFilter);
    ASSERT_TRUE(form->ImportInProgress());
    EXPECT_TRUE(form->document().lines.empty());
    EXPECT_GT(WaitCountingPartialScenes(), 0);

    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(QStringLiteral("damaged.png")))
        << prompts.messages[0].text.toStdString();
    ASSERT_EQ(form->document().lines.size(), 1u);
    EXPECT_EQ(form->document().currentLine, form->document().lines.front().get());
    EXPECT_TRUE(form->document().calibration.Complete());
    EXPECT_EQ(form->mode, pmCapture);
    EXPECT_EQ(form->view.imageRect, view);
    EXPECT_EQ(form->windowTitle(), caption);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->SceneCanvas(), scene);
}

}  // namespace
