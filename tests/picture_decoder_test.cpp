// The picture decoders: every file of the shared PNG, BMP and JPEG suites against its golden pixels or
// its refusal, and pictures made here for what the suites do not show (the filter entry choosing the
// decoder, truncated copies, sizes declared beyond the limit, paths outside ASCII).
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Helpers

// MD5 of the pixels as 8-bit RGB rows, width × 3 bytes, top row first (the goldens' definition).
QString PixelMd5(const QImage& image) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)),
                                    qsizetype(image.width()) * 3));
    return QString::fromLatin1(hash.result().toHex());
}

struct Outcome {
    std::optional<QImage> image;  // set when the decode succeeded
    std::string error;            // what() of the exception otherwise
};

Outcome Decode(const QString& path, int filterIndex) {
    Outcome out;
    try {
        out.image = DecodePicture(path, filterIndex);
    } catch (const std::runtime_error& e) {
        out.error = e.what();
    }
    return out;
}

std::string Describe(const Outcome& o) {
    if (o.image)
        return "decoded " + std::to_string(o.image->width()) + "x" + std::to_string(o.image->height());
    return "refused: " + o.error;
}

constexpr int kJpegFilter = 1, kBmpFilter = 2, kPngFilter = 3;

QString SuiteDir(const char* name) {
    return QDir(QStringLiteral(PLOTSNARE_TESTDATA_DIR)).filePath(QLatin1String(name));
}

#define REQUIRE_SUITE(name)                 \
    if (!QFileInfo(SuiteDir(name)).isDir()) \
    GTEST_SKIP() << "no " << name << " suite at " << PLOTSNARE_TESTDATA_DIR << " (a plain clone has none)"

// Rows of a tab-separated goldens file, header skipped.
std::vector<QStringList> ReadTsv(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::vector<QStringList> rows;
    QTextStream in(&f);
    in.readLine();
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty()) rows.push_back(line.split(QLatin1Char('\t')));
    }
    return rows;
}

QString SizeText(const QImage& image) {
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// Largest and mean difference of any channel between two RGB888 pictures of the same size.
int MaxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 3; ++i) worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}
double MeanChannelDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 3; ++i) sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(a.width()) * a.height() * 3);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A small picture with what charts have: a light background, grid lines, a curve and a colour ramp,
// with an odd width so row padding matters.
QImage ChartPicture(int width = 61, int height = 37) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QRgb c = qRgb(250, 250, 245);
            if (x % 10 == 0 || y % 10 == 0) c = qRgb(180, 180, 180);
            if (y == height / 2 + (x * x) % 7) c = qRgb(200, 20, 30);
            if (y >= height - 4) c = qRgb(x * 4 % 256, 255 - x * 4 % 256, y * 6);
            image.setPixel(x, y, c);
        }
    return image;
}

// CRC of a PNG chunk (type and data), for chunks written by hand.
std::uint32_t PngCrc(const QByteArray& typeAndData) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : typeAndData) {
        crc ^= uchar(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void AppendBe32(QByteArray& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
}
void AppendLe16(QByteArray& out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
void AppendLe32(QByteArray& out, std::uint32_t v) {
    AppendLe16(out, v & 0xFFFF);
    AppendLe16(out, v >> 16);
}

void AppendPngChunk(QByteArray& png, const char* type, const QByteArray& data) {
    AppendBe32(png, std::uint32_t(data.size()));
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    png.append(typeAndData);
    AppendBe32(png, PngCrc(typeAndData));
}

// A PNG of a signature, an IHDR declaring an 8-bit RGB picture of the given size, a scrap of IDAT and IEND.
QByteArray PngDeclaring(std::uint32_t width, std::uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    AppendBe32(ihdr, width);
    AppendBe32(ihdr, height);
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    AppendPngChunk(png, "IHDR", ihdr);
    AppendPngChunk(png, "IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    AppendPngChunk(png, "IEND", {});
    return png;
}

// A BMP with a 40-byte header. `pixels` are the stored bytes, `masks` the bit fields that follow the
// header; the file size field is the real size.
QByteArray Bmp(std::int32_t width, std::int32_t height, int bitCount, std::uint32_t compression,
               const std::vector<QRgb>& palette, const QByteArray& pixels,
               const std::vector<std::uint32_t>& masks = {}) {
    const std::uint32_t offset = 14 + 40 + std::uint32_t(masks.size() + palette.size()) * 4;
    QByteArray out("BM");
    AppendLe32(out, offset + std::uint32_t(pixels.size()));
    AppendLe32(out, 0);
    AppendLe32(out, offset);
    AppendLe32(out, 40);
    AppendLe32(out, std::uint32_t(width));
    AppendLe32(out, std::uint32_t(height));
    AppendLe16(out, 1);
    AppendLe16(out, std::uint32_t(bitCount));
    AppendLe32(out, compression);
    AppendLe32(out, std::uint32_t(pixels.size()));
    AppendLe32(out, 2835);
    AppendLe32(out, 2835);
    AppendLe32(out, std::uint32_t(palette.size()));
    AppendLe32(out, 0);
    for (std::uint32_t m : masks) AppendLe32(out, m);
    for (QRgb c : palette) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append('\0');
    }
    return out + pixels;
}

QRgb PixelAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + x * 3;
    return qRgb(p[0], p[1], p[2]);
}

class TempFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = Path(name);
        WriteAll(path, bytes);
        return path;
    }
    // The chart picture saved by Qt in the given format ("PNG", "JPG", "BMP").
    QString Save(const QString& name, const char* format, const QImage& image = ChartPicture()) const {
        const QString path = Path(name);
        EXPECT_TRUE(image.save(path, format, 100)) << "cannot write " << format;
        return path;
    }
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------------------
// The shared suites

TEST(PictureSuites, PngSuiteValidFilesMatchGoldensAndDamagedOnesAreRefused) {
    REQUIRE_SUITE("pngsuite");
    const QDir dir(SuiteDir("pngsuite"));
    std::map<QString, QStringList> goldens;
    for (const QStringList& row : ReadTsv(dir.filePath(QStringLiteral("goldens.tsv")))) goldens[row[0]] = row;

    int valid = 0, damaged = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        SCOPED_TRACE(name.toStdString());
        const Outcome o = Decode(dir.filePath(name), kPngFilter);
        if (name.startsWith(QLatin1Char('x'))) {
            ++damaged;
            EXPECT_FALSE(o.image) << Describe(o);
            EXPECT_FALSE(o.error.empty());
            continue;
        }
        ++valid;
        ASSERT_TRUE(goldens.count(name)) << "no golden for a valid file";
        const QStringList& g = goldens[name];
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(o.image->format(), QImage::Format_RGB888);
        EXPECT_EQ(SizeText(*o.image), g[1]);
        const QString md5 = PixelMd5(*o.image);
        EXPECT_TRUE(md5 == g[2] || md5 == g[3]) << "pixel MD5 " << md5.toStdString();
    }
    EXPECT_EQ(valid, int(goldens.size()));
    EXPECT_GT(damaged, 0);
}

TEST(PictureSuites, JpegFilesMatchGoldensAndTruncatedOrUnsupportedOnesAreRefused) {
    REQUIRE_SUITE("jpeg");
    const QDir dir(SuiteDir("jpeg"));
    const std::vector<QStringList> rows = ReadTsv(dir.filePath(QStringLiteral("goldens.tsv")));
    ASSERT_FALSE(rows.empty());
    for (const QStringList& row : rows) {
        SCOPED_TRACE(row[0].toStdString());
        const Outcome o = Decode(dir.filePath(row[0]), kJpegFilter);
        const QString note = row.value(3);
        if (note.startsWith(QLatin1String("CMYK"))) {
            // Plain libjpeg stops at CMYK; ours converts it to RGB (without the colour profile this file
            // was made with, so its colours are not those of its YCbCr version: the crafted CMYK files
            // below check the conversion).
            ASSERT_TRUE(o.image) << Describe(o);
            const Outcome rgb = Decode(dir.filePath(QString(row[0]).replace(".cmyk", "")), kJpegFilter);
            ASSERT_TRUE(rgb.image) << Describe(rgb);
            EXPECT_EQ(SizeText(*o.image), SizeText(*rgb.image));
            continue;
        }
        if (row[2] == QLatin1String("FAIL") || note.startsWith(QLatin1String("truncated"))) {
            EXPECT_FALSE(o.image) << Describe(o);
            EXPECT_FALSE(o.error.empty());
            if (note.startsWith(QLatin1String("truncated"))) {
                EXPECT_TRUE(o.error.ends_with("Premature end of JPEG file")) << o.error;
            }
            continue;
        }
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(SizeText(*o.image), row[1]);
        EXPECT_EQ(PixelMd5(*o.image), row[2]);
    }
}

// How each good BMP should look. Several files encode the same picture differently; pal8nonsquare's
// "-e" reference has its stored size (the "-v" one is stretched to the intended aspect).
const std::map<QString, QString> kBmpReference = {
    {"pal1", "pal1"},           {"pal1bg", "pal1bg"},
    {"pal1wb", "pal1"},         {"pal4", "pal4"},
    {"pal4gs", "pal4gs"},       {"pal4rle", "pal4"},
    {"pal8-0", "pal8"},         {"pal8", "pal8"},
    {"pal8gs", "pal8gs"},       {"pal8nonsquare", "pal8nonsquare-e"},
    {"pal8os2", "pal8"},        {"pal8rle", "pal8"},
    {"pal8topdown", "pal8"},    {"pal8v4", "pal8"},
    {"pal8v5", "pal8"},         {"pal8w124", "pal8w124"},
    {"pal8w125", "pal8w125"},   {"pal8w126", "pal8w126"},
    {"rgb16-565", "rgb16-565"}, {"rgb16-565pal", "rgb16-565"},
    {"rgb16", "rgb16"},         {"rgb16bfdef", "rgb16"},
    {"rgb24", "rgb24"},         {"rgb24pal", "rgb24"},
    {"rgb32", "rgb24"},         {"rgb32bf", "rgb24"},
    {"rgb32bfdef", "rgb24"},
};

// Reading only the header never refuses what the decoder opens, and gives the size it decodes: over
// every file of the three suites, for the decoder of its own type. (What the header alone cannot show,
// damaged pixel data, is left to the decoder.)
TEST(PictureSuites, TheHeaderAloneAgreesWithTheDecoder) {
    REQUIRE_SUITE("pngsuite");
    int decoded = 0;
    for (const auto& [suite, filter] : {std::pair{"pngsuite", kPngFilter}, std::pair{"jpeg", kJpegFilter},
                                        std::pair{"bmpsuite", kBmpFilter}}) {
        QDirIterator files(SuiteDir(suite),
                           {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                            QStringLiteral("*.bmp")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QLatin1String("/reference/"))) continue;
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            if (FilterIndexOfBytes(bytes.left(8)) != filter) continue;
            const Outcome o = Decode(path, filter);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QSize size;
            std::string refusal;
            try {
                size = ReadPictureHeader(buffer, bytes.size(), filter);
            } catch (const std::runtime_error& e) {
                refusal = e.what();
            }
            if (!o.image) continue;  // refused either way, or by the decoder alone
            ++decoded;
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(size, o.image->size());
            EXPECT_TRUE(PictureEndsComplete(bytes.right(kPictureTailBytes), filter));
        }
    }
    EXPECT_GT(decoded, 100);
}

TEST(PictureSuites, BmpSuiteGoodFilesLookLikeTheirReferences) {
    REQUIRE_SUITE("bmpsuite");
    const QDir good(SuiteDir("bmpsuite/g")), reference(SuiteDir("bmpsuite/reference"));
    const QStringList names = good.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString base = QFileInfo(name).completeBaseName();
        ASSERT_TRUE(kBmpReference.count(base)) << "no reference named for this file";
        const Outcome o = Decode(good.filePath(name), kBmpFilter);
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(o.image->format(), QImage::Format_RGB888);
        const QImage expected =
            DecodePng(reference.filePath(kBmpReference.at(base) + QStringLiteral(".png")));
        ASSERT_EQ(SizeText(*o.image), SizeText(expected));
        EXPECT_EQ(PixelMd5(*o.image), PixelMd5(expected));
    }
}

// Refused, except the files whose only fault is a header field that nothing depends on (an absurd
// resolution, a file or pixel data size larger than what is there) while every pixel is present: those
// load, and show their picture.
TEST(PictureSuites, BmpSuiteBadFilesAreRefusedUnlessEveryPixelIsThere) {
    REQUIRE_SUITE("bmpsuite");
    const QDir bad(SuiteDir("bmpsuite/b")), reference(SuiteDir("bmpsuite/reference"));
    const std::map<QString, QString> complete = {
        {"baddens1", "pal1"}, {"baddens2", "pal1"}, {"badfilesize", "pal1"}, {"badbitssize", "pal1"}};
    const QStringList names = bad.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const Outcome o = Decode(bad.filePath(name), kBmpFilter);
        const auto ref = complete.find(QFileInfo(name).completeBaseName());
        if (ref == complete.end()) {
            EXPECT_FALSE(o.image) << Describe(o);
            EXPECT_FALSE(o.error.empty());
            continue;
        }
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(PixelMd5(*o.image),
                  PixelMd5(DecodePng(reference.filePath(ref->second + QStringLiteral(".png")))));
    }
}

// Questionable and out-of-range files may go either way, but one that loads must look as its reference
// says where there is one (RLE files that skip pixels: the reference with palette colour 0 there). Not
// compared: rgb24prof2, whose reference has its colour profile applied (profiles are not used), and
// rgb16faketrns, whose reference paints the pixels with the unused bit set as background grey, and the
// files with alpha, whose references hold other colours under transparent pixels.
TEST(PictureSuites, BmpSuiteQuestionableFilesLoadCorrectlyOrAreRefused) {
    REQUIRE_SUITE("bmpsuite");
    const QDir reference(SuiteDir("bmpsuite/reference"));
    const std::map<QString, QString> references = {
        {"pal1p1", "pal1p1"},
        {"pal2", "pal2"},
        {"pal2color", "pal2color"},
        {"pal4rlecut", "pal4rlecut-0"},
        {"pal4rletrns", "pal4rletrns-0"},
        {"pal8rlecut", "pal8rlecut-0"},
        {"pal8rletrns", "pal8rletrns-0"},
        {"pal8offs", "pal8"},
        {"pal8os2sp", "pal8"},
        {"pal8os2v2", "pal8"},
        {"pal8os2v2-16", "pal8"},
        {"rgb16-231", "rgb16-231"},
        {"rgb16-3103", "rgb16-3103"},
        {"rgb24largepal", "rgb24"},
        {"rgb24lprof", "rgb24"},
        {"rgb24prof", "rgb24"},
        {"rgb32-111110", "rgb24"},
        {"rgb32-xbgr", "rgb24"},
        {"rgb32fakealpha", "rgb24"},
        {"rgb32h52", "rgb24"},
        {"rgb32-7187", "rgb32-7187"},
    };
    for (const char* folder : {"bmpsuite/q", "bmpsuite/x"}) {
        const QDir dir(SuiteDir(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            const Outcome o = Decode(dir.filePath(name), kBmpFilter);
            if (!o.image) {
                EXPECT_FALSE(o.error.empty());
                continue;
            }
            EXPECT_GT(o.image->width(), 0);
            const auto ref = references.find(QFileInfo(name).completeBaseName());
            if (ref == references.end()) continue;
            const QImage expected = DecodePng(reference.filePath(ref->second + QStringLiteral(".png")));
            ASSERT_EQ(SizeText(*o.image), SizeText(expected));
            // Channels of other than 8 bits: one step of rounding between our scaling and the reference's.
            EXPECT_LE(MaxChannelDifference(*o.image, expected), 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Pictures made here

using GeneratedPictures = TempFiles;

TEST_F(GeneratedPictures, EachFormatRoundTripsToRgb888) {
    const QImage original = ChartPicture();
    struct Case {
        const char* format;
        int filter;
        // JPEG is lossy even at quality 100, and its halved colour resolution blurs thin coloured lines.
        double meanTolerance;
    };
    for (const Case& c :
         {Case{"PNG", kPngFilter, 0}, Case{"BMP", kBmpFilter, 0}, Case{"JPG", kJpegFilter, 6}}) {
        SCOPED_TRACE(c.format);
        const QString path = Save(QStringLiteral("chart.") + QLatin1String(c.format), c.format);
        const Outcome o = Decode(path, c.filter);
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(o.image->format(), QImage::Format_RGB888);
        ASSERT_EQ(o.image->size(), original.size());
        EXPECT_LE(MeanChannelDifference(*o.image, original), c.meanTolerance);
        // Qt's own readers agree on a complete, plain file (its JPEG reader uses libjpeg's defaults too).
        EXPECT_EQ(PixelMd5(*o.image), PixelMd5(QImage(path).convertToFormat(QImage::Format_RGB888)));
    }
}

TEST_F(GeneratedPictures, FilterEntryChoosesTheDecoderWhateverTheFileHolds) {
    const QString png = Save(QStringLiteral("a.png"), "PNG"), jpg = Save(QStringLiteral("a.jpg"), "JPG"),
                  bmp = Save(QStringLiteral("a.bmp"), "BMP");
    const QString garbage = Write(QStringLiteral("notes.txt"), "plain text, no picture");
    struct Case {
        QString file;
        int filter;
        std::string message;  // the decoder's own text; empty: decodes
        std::string hint;     // the file type entry the message proposes; empty: none
    };
    const Case cases[] = {
        {png, kJpegFilter, "Not a JPEG file: starts with 0x89 0x50", "\"PNG Image File (*.png)\""},
        {bmp, kJpegFilter, "Not a JPEG file: starts with 0x42 0x4d", "\"Bitmaps (*.bmp)\""},
        {jpg, kBmpFilter, "Not a BMP file: starts with 0xff 0xd8", "\"JPG Image File (*.jpg)\""},
        {png, kBmpFilter, "Not a BMP file: starts with 0x89 0x50", "\"PNG Image File (*.png)\""},
        {jpg, kPngFilter, "Not a PNG file", "\"JPG Image File (*.jpg)\""},
        {bmp, kPngFilter, "Not a PNG file", "\"Bitmaps (*.bmp)\""},
        {garbage, kPngFilter, "Not a PNG file", ""},
        // Every entry other than 1 and 2 is the PNG decoder.
        {png, 0, "", ""},
        {png, 4, "", ""},
        {bmp, 0, "Not a PNG file", "\"Bitmaps (*.bmp)\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.file).fileName().toStdString() + " with filter " + std::to_string(c.filter));
        const Outcome o = Decode(c.file, c.filter);
        if (c.message.empty()) {
            EXPECT_TRUE(o.image) << Describe(o);
            continue;
        }
        // The decoder's words, the file they are about, and the way out when the file shows its type.
        EXPECT_NE(o.error.find(c.message), std::string::npos) << o.error;
        EXPECT_NE(o.error.find(QDir::toNativeSeparators(c.file).toStdString()), std::string::npos) << o.error;
        if (c.hint.empty())
            EXPECT_EQ(o.error.find("Import Image dialog"), std::string::npos) << o.error;
        else
            EXPECT_NE(o.error.find("choose " + c.hint + " as the file type"), std::string::npos) << o.error;
    }
}

TEST_F(GeneratedPictures, TruncatedCopiesAreRefused) {
    struct Source {
        const char* format;
        int filter;
    };
    for (const Source& s :
         {Source{"PNG", kPngFilter}, Source{"JPG", kJpegFilter}, Source{"BMP", kBmpFilter}}) {
        const QByteArray whole = ReadAll(Save(QStringLiteral("whole.") + QLatin1String(s.format), s.format));
        // Inside the header, in the middle of the pixel data, and one byte short (PNG: half of IEND's CRC;
        // JPEG: half of the end-of-image marker; BMP: the last row's padding).
        for (qsizetype keep : {qsizetype(0), qsizetype(20), whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(s.format) + " cut to " + std::to_string(keep) + " bytes");
            const Outcome o =
                Decode(Write(QStringLiteral("cut.") + QLatin1String(s.format), whole.left(keep)), s.filter);
            EXPECT_FALSE(o.image) << Describe(o);
            EXPECT_FALSE(o.error.empty());
        }
    }
    // Mid-data cuts give the libraries' own words.
    const QByteArray jpg = ReadAll(Save(QStringLiteral("whole.jpg"), "JPG"));
    EXPECT_TRUE(Decode(Write(QStringLiteral("half.jpg"), jpg.left(jpg.size() / 2)), kJpegFilter)
                    .error.ends_with("Premature end of JPEG file"));
    const QByteArray png = ReadAll(Save(QStringLiteral("whole.png"), "PNG"));
    EXPECT_TRUE(Decode(Write(QStringLiteral("noend.png"), png.left(png.size() - 12)), kPngFilter)
                    .error.ends_with("Premature end of PNG file"));
}

// The size a JPEG's header declares, read without decoding the picture: what Import Image decides the
// preview on. Anything whose header cannot be read gives no size, and nothing is thrown.
TEST_F(GeneratedPictures, JpegPictureSizeReadsTheHeaderAlone) {
    const QByteArray jpg = ReadAll(Save(QStringLiteral("whole.jpg"), "JPG"));
    EXPECT_EQ(JpegPictureSize(Write(QStringLiteral("a.jpg"), jpg)), ChartPicture().size());
    // Cut right after the header (the first scan's data gone): the size is there, the picture is not.
    const qsizetype scan = jpg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    const QByteArray header = jpg.left(scan + 2 + ((uchar(jpg[scan + 2]) << 8) | uchar(jpg[scan + 3])));
    EXPECT_EQ(JpegPictureSize(Write(QStringLiteral("header.jpg"), header)), ChartPicture().size());
    for (const auto& [name, bytes] : std::initializer_list<std::pair<const char*, QByteArray>>{
             {"empty.jpg", QByteArray()},
             {"short.jpg", jpg.left(20)},
             {"png.jpg", ReadAll(Save(QStringLiteral("chart.png"), "PNG"))},
         }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(JpegPictureSize(Write(QLatin1String(name), bytes)).isValid());
    }
    EXPECT_FALSE(JpegPictureSize(Path(QStringLiteral("missing.jpg"))).isValid());
}

TEST_F(GeneratedPictures, DamagedPngDataIsRefusedWithLibpngsMessage) {
    const QByteArray png = ReadAll(Save(QStringLiteral("chart.png"), "PNG"));
    const qsizetype idat = png.indexOf("IDAT");
    ASSERT_GT(idat, 4);
    const qsizetype length = qsizetype(uchar(png[idat - 4])) << 24 | qsizetype(uchar(png[idat - 3])) << 16 |
                             qsizetype(uchar(png[idat - 2])) << 8 | qsizetype(uchar(png[idat - 1]));
    QByteArray badCrc = png;
    badCrc[idat + 4 + length] = char(badCrc[idat + 4 + length] ^ 0x01);
    EXPECT_TRUE(Decode(Write(QStringLiteral("crc.png"), badCrc), kPngFilter).error.ends_with("IDAT: CRC error"));
    // Damaged compressed data whose chunk CRC was made to fit: zlib's complaint, through libpng.
    QByteArray badData = png;
    badData[idat + 4 + length - 2] = char(badData[idat + 4 + length - 2] ^ 0x01);
    const std::uint32_t crc = PngCrc(badData.mid(idat, 4 + length));
    for (int i = 0; i < 4; ++i) badData[idat + 4 + length + i] = char(crc >> (24 - 8 * i));
    EXPECT_TRUE(Decode(Write(QStringLiteral("data.png"), badData), kPngFilter)
                    .error.ends_with("IDAT: incorrect data check"));
}

TEST_F(GeneratedPictures, PngTransparencyIsDroppedWithoutBlending) {
    QImage image(3, 1, QImage::Format_ARGB32);  // not premultiplied: the file stores these values
    image.setPixel(0, 0, qRgba(200, 100, 50, 0));
    image.setPixel(1, 0, qRgba(10, 20, 30, 128));
    image.setPixel(2, 0, qRgba(1, 2, 3, 255));
    const Outcome o = Decode(Save(QStringLiteral("alpha.png"), "PNG", image), kPngFilter);
    ASSERT_TRUE(o.image) << Describe(o);
    EXPECT_EQ(PixelAt(*o.image, 0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(PixelAt(*o.image, 1, 0), qRgb(10, 20, 30));
    EXPECT_EQ(PixelAt(*o.image, 2, 0), qRgb(1, 2, 3));
}

// Sizes beyond the limit are refused with the picture's size, and small files that declare a large
// picture are refused before it is allocated (or, for JPEG, within the limit, when the data runs out).
TEST_F(GeneratedPictures, DeclaredSizesAreCheckedBeforeAllocating) {
    const std::string overLimit =
        "The picture is 30000 × 30000 pixels (900 megapixels); Plotsnare opens pictures "
        "of up to 400 megapixels.";
    EXPECT_TRUE(Decode(Write(QStringLiteral("huge.png"), PngDeclaring(30000, 30000)), kPngFilter)
                    .error.ends_with(overLimit));
    EXPECT_TRUE(Decode(Write(QStringLiteral("huge.bmp"), Bmp(30000, 30000, 24, 0, {}, QByteArray(12, '\0'))),
                       kBmpFilter)
                    .error.ends_with(overLimit));
    // One row over 20,000 × 20,000: the size text never rounds down to the limit.
    EXPECT_NE(Decode(Write(QStringLiteral("over.bmp"), Bmp(20000, 20001, 24, 0, {}, {})), kBmpFilter)
                  .error.find("20000 × 20001 pixels (400.1 megapixels)"),
              std::string::npos);

    // JPEG: the chart picture with its frame header patched to 30000 × 30000.
    QByteArray jpg = ReadAll(Save(QStringLiteral("chart.jpg"), "JPG"));
    const qsizetype sof = jpg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (int i : {5, 7}) {
        jpg[sof + i] = char(30000 >> 8);
        jpg[sof + i + 1] = char(30000 & 0xFF);
    }
    EXPECT_TRUE(Decode(Write(QStringLiteral("huge.jpg"), jpg), kJpegFilter).error.ends_with(overLimit));

    // 20,000 × 20,000 is within the limit, but a few bytes cannot hold it.
    const Outcome png = Decode(Write(QStringLiteral("big.png"), PngDeclaring(20000, 20000)), kPngFilter);
    EXPECT_NE(png.error.find("too short for the 20000 × 20000 pixels"), std::string::npos) << Describe(png);
    const Outcome bmp =
        Decode(Write(QStringLiteral("big.bmp"), Bmp(20000, 20000, 24, 0, {}, {})), kBmpFilter);
    EXPECT_NE(bmp.error.find("truncated"), std::string::npos) << Describe(bmp);
    // RLE data can skip pixels: a few bytes ending at once must not claim a picture of gigabytes.
    const Outcome rle = Decode(Write(QStringLiteral("big-rle.bmp"),
                                     Bmp(20000, 20000, 8, 1, {qRgb(0, 0, 0)}, QByteArray("\x00\x01", 2))),
                               kBmpFilter);
    EXPECT_NE(rle.error.find("too short for the 20000 × 20000 pixels"), std::string::npos) << Describe(rle);
}

TEST_F(GeneratedPictures, PathsOutsideAsciiOpenAndMissingFilesNameThePath) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Diagramme – Übersicht/图表")));
    const QString folder = QStringLiteral("Diagramme – Übersicht/图表/");
    const QImage original = ChartPicture();
    const struct {
        const char* format;
        int filter;
    } cases[] = {{"PNG", kPngFilter}, {"JPG", kJpegFilter}, {"BMP", kBmpFilter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString path = Save(folder + QStringLiteral("Kurve_é.") + QLatin1String(c.format), c.format);
        const Outcome o = Decode(path, c.filter);
        ASSERT_TRUE(o.image) << Describe(o);
        EXPECT_EQ(o.image->size(), original.size());
    }
    const QString missing = Path(folder + QStringLiteral("fehlt.png"));
    for (int filter : {kJpegFilter, kBmpFilter, kPngFilter}) {
        const Outcome o = Decode(missing, filter);
        EXPECT_FALSE(o.image);
        EXPECT_NE(QString::fromStdString(o.error).indexOf(QDir::toNativeSeparators(missing)), -1) << o.error;
    }
}

// BMP rules the suite shows only when present, on files built byte by byte.
TEST_F(GeneratedPictures, BmpRowOrderPaletteAndRle) {
    const std::vector<QRgb> palette = {qRgb(9, 8, 7), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    // 2 × 2, 8 bits: stored rows are 4 bytes each; first stored row is the bottom one unless the height
    // is negative.
    const QByteArray rows("\x01\x02\x00\x00\x02\x01\x00\x00", 8);
    for (int sign : {1, -1}) {
        const Outcome o =
            Decode(Write(QStringLiteral("order.bmp"), Bmp(2, 2 * sign, 8, 0, palette, rows)), kBmpFilter);
        ASSERT_TRUE(o.image) << Describe(o);
        const int firstStoredRow = sign > 0 ? 1 : 0;
        EXPECT_EQ(PixelAt(*o.image, 0, firstStoredRow), qRgb(255, 0, 0));
        EXPECT_EQ(PixelAt(*o.image, 1, firstStoredRow), qRgb(0, 0, 255));
        EXPECT_EQ(PixelAt(*o.image, 0, 1 - firstStoredRow), qRgb(0, 0, 255));
    }

    struct Case {
        const char* what;
        QByteArray file;
        const char* refusal;  // nullptr: loads, with topLeft as its top-left pixel
        QRgb topLeft = 0;
    };
    const Case cases[] = {
        {"index beyond the palette", Bmp(2, 1, 8, 0, palette, QByteArray("\x01\x03\x00\x00", 4)), "entry 3"},
        {"RLE8 run, end of line, delta, run, end",
         Bmp(3, 2, 8, 1, palette, QByteArray("\x02\x01\x00\x00\x00\x02\x01\x00\x01\x02\x00\x01", 12)),
         nullptr, qRgb(9, 8, 7)},
        {"RLE8 without its end code", Bmp(3, 2, 8, 1, palette, QByteArray("\x03\x01\x00\x00", 4)),
         "ends at row 1"},
        {"RLE8 run past the row end", Bmp(3, 1, 8, 1, palette, QByteArray("\x04\x01\x00\x01", 4)), "outside"},
        {"RLE8 top-down", Bmp(3, -1, 8, 1, palette, QByteArray("\x03\x01\x00\x01", 4)), "top-down"},
        {"16-bit 5-6-5 fields",
         Bmp(1, 1, 16, 3, {}, QByteArray("\x1F\x00\x00\x00", 4), {0xF800, 0x07E0, 0x001F}), nullptr,
         qRgb(0, 0, 255)},
        {"16-bit zero blue mask", Bmp(1, 1, 16, 3, {}, QByteArray(4, '\0'), {0xF800, 0x07E0, 0}),
         "colour masks"},
        {"16-bit overlapping masks", Bmp(1, 1, 16, 3, {}, QByteArray(4, '\0'), {0xF800, 0x0FE0, 0x1F}),
         "colour masks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Decode(Write(QStringLiteral("case.bmp"), c.file), kBmpFilter);
        if (c.refusal) {
            EXPECT_FALSE(o.image);
            EXPECT_NE(o.error.find(c.refusal), std::string::npos) << o.error;
        } else {
            ASSERT_TRUE(o.image) << Describe(o);
            EXPECT_EQ(PixelAt(*o.image, 0, 0), c.topLeft);
        }
    }
    // The RLE case that loads: bottom row red, red and an early end of line; then a skip to (1, top row)
    // where one blue pixel is drawn. Skipped pixels take palette colour 0.
    const Outcome rle = Decode(Write(QStringLiteral("rle.bmp"), cases[1].file), kBmpFilter);
    ASSERT_TRUE(rle.image);
    EXPECT_EQ(PixelAt(*rle.image, 0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(PixelAt(*rle.image, 1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(PixelAt(*rle.image, 2, 1), qRgb(9, 8, 7));
    EXPECT_EQ(PixelAt(*rle.image, 0, 0), qRgb(9, 8, 7));
    EXPECT_EQ(PixelAt(*rle.image, 1, 0), qRgb(0, 0, 255));
}

// ---------------------------------------------------------------------------------------------------
// Files that are whole but unusual, and files that are no pictures at all

// bytes with the 32-bit little-endian field at `at` set to value.
QByteArray WithLe32(QByteArray bytes, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
    return bytes;
}

// A JPEG of one solid colour given as four stored samples, written by libjpeg as CMYK or YCCK, with or
// without the Adobe marker that says the samples are stored inverted.
QByteArray SolidCmykJpeg(J_COLOR_SPACE stored, bool adobeMarker, const std::array<JSAMPLE, 4>& samples) {
    constexpr int kSize = 16;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = c.image_height = kSize;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    c.write_Adobe_marker = adobeMarker;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(kSize * 4);
    for (int x = 0; x < kSize; ++x) std::copy(samples.begin(), samples.end(), row.begin() + 4 * x);
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// Files whose pixels are all there load, whatever the fields nothing depends on say; files that lost
// pixels or hold damaged data are still refused.
TEST_F(GeneratedPictures, WholeFilesWithUnusualFieldsLoadAndDamagedOnesDoNot) {
    const std::vector<QRgb> palette = {qRgb(9, 8, 7), qRgb(255, 0, 0)};
    const QByteArray rows("\x01\x00\x00\x00", 4);  // 1 × 1, 8 bits: red
    const QByteArray plain = Bmp(1, 1, 8, 0, palette, rows);
    // RLE8 of 2 × 1: a run of two red pixels, end of line, end of picture.
    const QByteArray rle = Bmp(2, 1, 8, 1, palette, QByteArray("\x02\x01\x00\x00\x00\x01", 6));
    const QByteArray jpg = ReadAll(Save(QStringLiteral("chart.jpg"), "JPG"));
    const qsizetype sof = jpg.indexOf(QByteArray("\xFF\xC0", 2)), sos = jpg.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sof, 0);
    ASSERT_GT(sos, sof);
    QByteArray strayBytes = jpg, cutScan = jpg;
    strayBytes.insert(sof, QByteArray("\x00\x17\x00", 3));     // stray bytes before a marker, as cameras write
    cutScan.replace(sos + 40, 2, QByteArray("\xFF\xD9", 2));  // an end marker in the middle of the data

    constexpr int kFileSize = 2, kSizeImage = 34, kXDensity = 38, kYDensity = 42;
    struct Case {
        const char* what;
        QByteArray file;
        int filter;
        const char* refusal;  // nullptr: loads, with topLeft as its top-left pixel (±3 for JPEG)
        QRgb topLeft = 0;
    };
    const Case cases[] = {
        {"BMP resolution 1 × 2835 px/m", WithLe32(WithLe32(plain, kXDensity, 1), kYDensity, 2835), kBmpFilter,
         nullptr, qRgb(255, 0, 0)},
        {"BMP file size field beyond the file", WithLe32(plain, kFileSize, 100000), kBmpFilter, nullptr,
         qRgb(255, 0, 0)},
        {"BMP pixel data size beyond the file", WithLe32(plain, kSizeImage, 100000), kBmpFilter, nullptr,
         qRgb(255, 0, 0)},
        {"RLE8 with its pixel data size beyond the file", WithLe32(rle, kSizeImage, 100000), kBmpFilter,
         nullptr, qRgb(255, 0, 0)},
        {"RLE8 that lost its end code, shorter than its file size field",
         WithLe32(rle.left(rle.size() - 2), kFileSize, std::uint32_t(rle.size())), kBmpFilter, "truncated"},
        {"BMP without its last row", Bmp(1, 2, 8, 0, palette, rows), kBmpFilter, "truncated"},
        {"CMYK JPEG", SolidCmykJpeg(JCS_CMYK, false, {0, 255, 255, 0}), kJpegFilter, nullptr, qRgb(255, 0, 0)},
        {"CMYK JPEG, Adobe (inverted)", SolidCmykJpeg(JCS_CMYK, true, {255, 0, 0, 255}), kJpegFilter, nullptr,
         qRgb(255, 0, 0)},
        {"YCCK JPEG, Adobe (inverted)", SolidCmykJpeg(JCS_YCCK, true, {255, 255, 0, 128}), kJpegFilter,
         nullptr, qRgb(128, 128, 0)},
        {"JPEG with stray bytes before a marker", strayBytes, kJpegFilter, nullptr,
         PixelAt(*Decode(Write(QStringLiteral("orig.jpg"), jpg), kJpegFilter).image, 0, 0)},
        {"JPEG with an end marker inside its data", cutScan, kJpegFilter, "premature end of data segment"},
        {"JPEG cut in its data", jpg.left(jpg.size() / 2), kJpegFilter, "Premature end of JPEG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Decode(Write(QStringLiteral("case.pic"), c.file), c.filter);
        if (c.refusal) {
            EXPECT_FALSE(o.image) << Describe(o);
            EXPECT_NE(o.error.find(c.refusal), std::string::npos) << o.error;
            continue;
        }
        ASSERT_TRUE(o.image) << Describe(o);
        const QRgb got = PixelAt(*o.image, 0, 0);
        EXPECT_LE(std::abs(qRed(got) - qRed(c.topLeft)), 3) << std::hex << got;
        EXPECT_LE(std::abs(qGreen(got) - qGreen(c.topLeft)), 3) << std::hex << got;
        EXPECT_LE(std::abs(qBlue(got) - qBlue(c.topLeft)), 3) << std::hex << got;
    }
    // The stray bytes change nothing: every pixel is the original's.
    EXPECT_EQ(PixelMd5(*Decode(Write(QStringLiteral("a.jpg"), strayBytes), kJpegFilter).image),
              PixelMd5(*Decode(Write(QStringLiteral("b.jpg"), jpg), kJpegFilter).image));
}

// A named pipe would block the import until something writes to it, and a device may act on being
// opened: neither is opened, and the message says what the path is.
TEST_F(GeneratedPictures, OnlyRegularFilesAreOpened) {
    const QString fifo = Path(QStringLiteral("pipe.png")), folder = Path(QStringLiteral("folder.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = Path(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(fifo, link));
    const std::pair<QString, std::string> cases[] = {
        {fifo, "a named pipe (FIFO)"},
        {link, "a named pipe (FIFO)"},
        {folder, "a folder"},
        {QStringLiteral("/dev/null"), "a device"},
    };
    for (const auto& [path, kind] : cases) {
        for (int filter : {kJpegFilter, kBmpFilter, kPngFilter}) {
            SCOPED_TRACE(path.toStdString() + " with filter " + std::to_string(filter));
            const Outcome o = Decode(path, filter);
            EXPECT_FALSE(o.image);
            EXPECT_NE(o.error.find("it is " + kind + ", not a picture file"), std::string::npos) << o.error;
            EXPECT_NE(o.error.find(QDir::toNativeSeparators(path).toStdString()), std::string::npos) << o.error;
        }
    }
}

// RLE codes are read as a stream, and no further than a picture of the declared size can need: a 10 × 10
// picture whose file says nothing of its data's size and goes on for 6 GiB (sparse) reads a few KiB.
TEST_F(GeneratedPictures, RleDataIsReadNoFurtherThanThePictureNeeds) {
    QByteArray codes;
    for (int row = 0; row < 10; ++row) codes += QByteArray("\x0A\x01\x00\x00", 4);  // ten red, end of line
    const QByteArray header = WithLe32(Bmp(10, 10, 8, 1, {qRgb(0, 0, 0), qRgb(255, 0, 0)}, codes), 34, 0);
    const QString path = Write(QStringLiteral("sparse.bmp"), header);
    QFile file(path);
    if (!file.resize(6LL << 30)) GTEST_SKIP() << "no sparse 6 GiB file here: " << file.errorString().toStdString();
    const Outcome o = Decode(path, kBmpFilter);
    file.remove();
    ASSERT_TRUE(o.image) << Describe(o);
    EXPECT_EQ(PixelAt(*o.image, 9, 9), qRgb(255, 0, 0));
}

}  // namespace
