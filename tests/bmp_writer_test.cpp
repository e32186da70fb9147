// The BMP writer: headers and padding, pixel-exact round trips through Qt's reader, and failures.
#include "output/BmpWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace {

// Images filled from a seeded generator are saved with SaveBmp into a temporary folder. The result
// is then checked twice: raw header fields and padding are decoded from the bytes on disk, and the
// pixels are compared after Qt has loaded the file. Failure cases go through one helper that wants
// an exception naming the target path. Seeds are fixed, so a failing picture comes out the same on
// the next run.
std::uint32_t U32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 36 00 00 00 (hex) reads as 54. The cast matters where
    // char is signed: a byte of 80 or more would otherwise sign-extend and set all the higher
    // bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint16_t U16(const QByteArray& b, int at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty array, which the size assertion in the caller turns into a
    // failure before any byte is indexed.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QImage RandomImage(int width, int height, QImage::Format format, unsigned seed) {
    std::mt19937 rng(seed);
    QImage image(width, height, format);
    // Indexed pixels need their colour table. With 256 opaque entries, any random byte written
    // below is a valid index.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i) table << (rng() | 0xff000000u);
        image.setColorTable(table);
    }
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        // Fills the whole scan line, alignment bytes included. An RGB888 row of width 1 has 3
        // pixel bytes and 1 random spare byte, so a writer copying rows whole would fail the zero
        // padding check.
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i) row[i] = static_cast<uchar>(rng());
    }
    return image;
}

// Every pixel of the file read back has the colour (without alpha) of the source pixel.
void ExpectSamePixels(const QImage& source, const QString& path) {
    QImage back(path, "BMP");
    ASSERT_FALSE(back.isNull()) << path.toStdString();
    ASSERT_EQ(back.size(), source.size());
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // Rebuilding both colours with qRgb sets alpha to ff on each side, so random alpha in
            // the source does not count as a difference.
            ASSERT_EQ(qRgb(qRed(back.pixel(x, y)), qGreen(back.pixel(x, y)), qBlue(back.pixel(x, y))),
                      qRgb(qRed(source.pixel(x, y)), qGreen(source.pixel(x, y)), qBlue(source.pixel(x, y))))
                << source.format() << " " << source.width() << "x" << source.height() << " at " << x << ","
                << y;
        }
    }
}

TEST(SaveBmp, HeadersPaddingAndPixels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The widths leave every possible padding: 8 needs 0 bytes, 1 needs 1, 2 needs 2 and 3 needs
    // 3.
    const QSize sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {7, 7}, {8, 3}, {13, 1}};
    unsigned seed = 1;
    for (const QSize size : sizes) {
        const QImage image = RandomImage(size.width(), size.height(), QImage::Format_RGB888, seed++);
        // The name is reused, so a small image follows a larger one (7x7, then 8x3) and leftover
        // bytes would break the size check.
        const QString path = dir.filePath("rgb.bmp");
        SaveBmp(image, path);
        const QByteArray b = ReadAll(path);
        // Rounds up to a multiple of 4: width 5 has 15 colour bytes, (15 + 3) / 4 * 4 = 16.
        const int rowBytes = (size.width() * 3 + 3) / 4 * 4;
        // 54 is the 14-byte file header plus the 40-byte info header. It must hold before the
        // fixed offsets below are read.
        ASSERT_EQ(b.size(), 54 + rowBytes * size.height());
        EXPECT_EQ(b.left(2), QByteArray("BM"));
        EXPECT_EQ(U32(b, 2), std::uint32_t(b.size()));
        EXPECT_EQ(U32(b, 10), 54u);
        EXPECT_EQ(U32(b, 14), 40u);
        EXPECT_EQ(U32(b, 18), std::uint32_t(size.width()));
        EXPECT_EQ(U32(b, 22), std::uint32_t(size.height()));  // positive: bottom-up
        EXPECT_EQ(U16(b, 26), 1);
        EXPECT_EQ(U16(b, 28), 24);
        EXPECT_EQ(U32(b, 30), 0u);  // BI_RGB
        EXPECT_EQ(U32(b, 34), std::uint32_t(rowBytes * size.height()));
        // The first stored row is the bottom one, B,G,R, padded with zeros.
        const uchar* bottom = image.constScanLine(size.height() - 1);
        EXPECT_EQ(static_cast<uchar>(b[54]), bottom[2]);
        EXPECT_EQ(static_cast<uchar>(b[55]), bottom[1]);
        EXPECT_EQ(static_cast<uchar>(b[56]), bottom[0]);
        for (int i = size.width() * 3; i < rowBytes; ++i) EXPECT_EQ(b[54 + i], 0) << size.width();
        ExpectSamePixels(image, path);
    }
}

// Formats other than RGB888 keep their colours; 150 rows cross the writer's conversion strips.
TEST(SaveBmp, OtherFormats) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                      QImage::Format_Indexed8, QImage::Format_RGB16};
    unsigned seed = 100;
    for (const QImage::Format format : formats) {
        QImage image = RandomImage(5, 150, format, seed++);
        if (format == QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);  // alpha ff
        const QString path = dir.filePath("other.bmp");
        SaveBmp(image, path);
        ExpectSamePixels(image, path);
    }
}

void ExpectFailureNaming(const QString& path, const QImage& picture) {
    try {
        SaveBmp(picture, path);
        ADD_FAILURE() << "no exception for " << path.toStdString();
    } catch (const std::runtime_error& e) {
        // Other exception types are not caught here and fail the test by themselves.
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

TEST(SaveBmp, FailuresThrowWithThePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage image = RandomImage(3, 3, QImage::Format_RGB888, 9);
    // A folder already bears the target name; the save must fail and leave it a folder.
    const QString dirInTheWay = dir.filePath("taken.bmp");
    ASSERT_TRUE(QDir().mkdir(dirInTheWay));
    ExpectFailureNaming(dirInTheWay, image);
    EXPECT_TRUE(QFileInfo(dirInTheWay).isDir());

    ExpectFailureNaming(dir.filePath("missing/x.bmp"), image);
    ExpectFailureNaming(dir.filePath("null.bmp"), QImage());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("null.bmp")));
}

// A new file cannot be made in a folder the user may not write to (an existing one is replaced in place,
// see safe_write_test).
TEST(SaveBmp, ReadOnlyFolderTakesNoNewFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = dir.filePath("old.bmp");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Read and execute without write: entries can be listed and opened, but none created.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    ExpectFailureNaming(dir.filePath("new.bmp"), RandomImage(3, 3, QImage::Format_RGB888, 9));
    // Write permission comes back before the temporary folder is destroyed, as its contents could
    // not be deleted without it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadAll(old), QByteArray("old"));
    // Hidden files are listed too, so a dot-named temporary file left by the failed save would
    // show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.bmp"}));
}

}  // namespace
