// Writes the seed inputs of the fuzzers: a few tiny pictures in each of the layouts the decoders handle
// (so the fuzzers start deep inside them) and a few typed numbers. Each picture is decoded once here, so
// a seed that the decoders refuse is noticed when the seeds are made.
//   make_fuzz_seeds <folder>   (writes <folder>/fuzz_png, fuzz_jpeg, fuzz_bmp, fuzz_number)
#include "platform/PictureDecoder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <stdexcept>
#include <vector>

namespace {

// The odd width makes rows end in the middle of a byte in the 1-bit format. The largest values, 50
// * 4 = 200 and 120 * 2 = 240, stay within a byte, and column 2 has alpha 0, so formats with alpha
// carry both opaque and transparent pixels.
QImage Sample(QImage::Format format) {
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(50 * x, 120 * y, 255 - 40 * x, x == 2 ? 0 : 255));
    return image.convertToFormat(format);
}

// Truncating matters when the tool runs again on the same folder: a longer file from before would
// otherwise keep its old tail. A failed open or a short write gives false.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Little-endian byte writer for the hand-made BMP files.
struct Bytes {
    QByteArray data;
    void u8(unsigned v) { data.append(char(v & 0xFF)); }
    void u16(unsigned v) { u8(v), u8(v >> 8); }
    // The low half goes first, so 0x73524742 comes out as the bytes 42 47 52 73 on a host of
    // either byte order.
    void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void raw(std::initializer_list<unsigned> bytes) {
        for (unsigned b : bytes) u8(b);
    }
};

// MakeBmp writes these values as they stand and does not compare them, so whoever adds a layout
// must make the bit count, palette and pixel bytes agree. The table in main fills the fields by
// position, so their order matters too.
struct BmpLayout {
    int headerSize;     // 12, 40, 108 or 124
    int width, height;  // height < 0: top-down
    int bitCount;
    // 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 means that masks are given. A 12-byte header
    // has no such field, and the value is then left out.
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;    // after a 40-byte header, or inside a larger one
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    // Finished rows or run codes, appended unchanged: padding of rows to 4 bytes must already be
    // included.
    QByteArray pixels;
};

QByteArray MakeBmp(const BmpLayout& s) {
    const bool core = s.headerSize == 12;
    const int maskBytes = s.headerSize == 40 ? int(s.masks.size()) * 4 : 0;
    const int paletteBytes = int(s.palette.size()) * (core ? 3 : 4);
    // Only masks that follow a 40-byte header count here, as those of larger headers lie inside
    // headerSize. Three masks and no palette give 14 + 40 + 12 = 66; a 12-byte header with four
    // 3-byte colours gives 14 + 12 + 12 = 38.
    const std::uint32_t offset = 14 + s.headerSize + maskBytes + paletteBytes;
    Bytes b;
    b.raw({'B', 'M'});
    b.u32(offset + std::uint32_t(s.pixels.size()));
    b.u32(0);
    b.u32(offset);
    b.u32(s.headerSize);
    if (core) {
        b.u16(s.width), b.u16(s.height), b.u16(1), b.u16(s.bitCount);
    } else {
        // The casts keep the two's complement of a negative height: -2 is stored as FE FF FF FF,
        // which marks a top-down picture.
        b.u32(std::uint32_t(s.width)), b.u32(std::uint32_t(s.height)), b.u16(1), b.u16(s.bitCount);
        b.u32(s.compression), b.u32(std::uint32_t(s.pixels.size())), b.u32(2835), b.u32(2835);
        b.u32(std::uint32_t(s.palette.size())), b.u32(0);
        if (s.headerSize > 40) {
            // 54 bytes are written by now. Four masks, absent ones as zero, make 70, the colour
            // space makes 74, and the zero fill then runs to the end of the header, byte 138 for
            // the 124-byte one.
            for (int i = 0; i < 4; ++i) b.u32(i < int(s.masks.size()) ? s.masks[std::size_t(i)] : 0);
            b.u32(0x73524742);  // 'sRGB'
            while (b.data.size() < 14 + s.headerSize) b.u8(0);
        }
    }
    if (s.headerSize == 40)
        for (std::uint32_t m : s.masks) b.u32(m);
    // Low byte first turns 0x00RRGGBB into B, G, R. The fourth, zero byte exists only after the
    // larger headers; writing it after a 12-byte one would shift the later colours and break the
    // offset computed above.
    for (std::uint32_t c : s.palette) {
        b.u8(c), b.u8(c >> 8), b.u8(c >> 16);
        if (!core) b.u8(0);
    }
    b.data.append(s.pixels);
    return b.data;
}

QByteArray Pixels(std::initializer_list<unsigned> bytes) {
    Bytes b;
    b.raw(bytes);
    return b.data;
}

// Qt writes no interlaced PNG, nor grey with alpha or a tRNS colour key; libpng does.
bool WriteInterlacedPng(const QString& path, int colorType, bool colourKey) {
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here, where setjmp then
    // returns non-zero. What the cleanup needs (out, png and info) is therefore set before this
    // point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    constexpr int kWidth = 9, kHeight = 9;  // every Adam7 pass has pixels
    png_init_io(png, out);
    png_set_IHDR(png, info, kWidth, kHeight, 8, colorType, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The key must be set before png_write_info, which writes the tRNS chunk. PNG forbids tRNS in
    // types with an alpha channel, so main asks for it only with RGB.
    if (colourKey) {
        png_color_16 key{};
        key.red = 10, key.green = 20, key.blue = 30;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Any type but RGB is taken as grey with alpha, so a row has 27 or 18 bytes.
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 2;
    std::vector<png_byte> row(std::size_t(kWidth * channels));
    // Adam7 has 7 passes. Each one is given all the full rows and libpng picks the pixels
    // belonging to it, so the row contents must depend only on i and y, never on the pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < kHeight; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = png_byte(i * 29 + std::size_t(y) * 7);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides success.
    return std::fclose(out) == 0;
}

// Raised by Check for each refused seed; main turns a non-zero count into exit code 1.
int failures = 0;

// Only std::runtime_error counts as a refusal, after which the remaining seeds are still made;
// another exception type would leave main and end the program.
void Check(const QString& path, QImage (*decode)(const QString&)) {
    try {
        decode(path);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s: refused: %s\n", qPrintable(path), e.what());
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which chooses its platform plugin when constructed;
    // "offscreen" lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // Qt's JPEG writer is a plugin
    // Counted after the application object exists, because Qt removes the options it recognises
    // from argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char* sub : {"fuzz_png", "fuzz_jpeg", "fuzz_bmp", "fuzz_number"}) root.mkpath(sub);

    // PNG: every colour type and depth Qt writes (1-bit palette, palette with transparency, grey 8 and
    // 16, RGB, RGBA 8 and 16).
    const struct {
        const char* name;
        QImage::Format format;
    } pngs[] = {{"mono", QImage::Format_Mono},        {"palette", QImage::Format_Indexed8},
                {"grey8", QImage::Format_Grayscale8}, {"grey16", QImage::Format_Grayscale16},
                {"rgb", QImage::Format_RGB32},        {"rgba", QImage::Format_ARGB32},
                {"rgba16", QImage::Format_RGBA64}};
    for (const auto& p : pngs) {
        const QString path = root.filePath(QStringLiteral("fuzz_png/%1.png").arg(QLatin1String(p.name)));
        QImage image = Sample(p.format);
        // Makes one palette entry fully transparent, whatever alpha the conversion to Indexed8 has
        // kept.
        if (p.format == QImage::Format_Indexed8) image.setColor(1, qRgba(1, 2, 3, 0));
        image.save(path, "PNG");
        Check(path, DecodePng);
    }

    for (const bool rgb : {true, false}) {
        const QString path = root.filePath(rgb ? QStringLiteral("fuzz_png/interlaced-rgb-key.png")
                                               : QStringLiteral("fuzz_png/interlaced-grey-alpha.png"));
        WriteInterlacedPng(path, rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY_ALPHA, rgb);
        Check(path, DecodePng);
    }

    // JPEG: baseline colour and grey, progressive, optimised Huffman tables.
    const struct {
        const char* name;
        QImage::Format format;
        bool progressive, optimized;
        int quality;
    } jpegs[] = {{"baseline", QImage::Format_RGB32, false, false, 75},
                 {"grey", QImage::Format_Grayscale8, false, false, 90},
                 {"progressive", QImage::Format_RGB32, true, false, 60},
                 {"optimized", QImage::Format_RGB32, false, true, 95}};
    for (const auto& j : jpegs) {
        const QString path = root.filePath(QStringLiteral("fuzz_jpeg/%1.jpg").arg(QLatin1String(j.name)));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(j.quality);
        writer.setProgressiveScanWrite(j.progressive);
        writer.setOptimizedWrite(j.optimized);
        if (!writer.write(Sample(j.format)))
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        Check(path, DecodeJpeg);
    }

    // BMP: the header versions, bit depths and compressions of the strict reader, 4 × 2 pixels each.
    const std::vector<std::uint32_t> grey4 = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
    // For the 1-bit picture: a 0 bit is blue, a 1 bit yellow. The four-colour palette above is
    // shorter than 4 or 8 bits could address, so pixels using it must keep to indices 0 to 3.
    const std::vector<std::uint32_t> two = {0x0000FF, 0xFFFF00};
    // The rle8 bytes read: 2,1 draws two pixels of colour 1; 0,2,2,0 moves two to the right; 0,0
    // ends the row; 0,3,0,1,3,0 gives three literal pixels and a pad byte; 0,1 ends the picture.
    // In rle4, 4,0x12 draws 1,2,1,2 and 0,4,0x30,0x21 gives the literals 3,0,2,1.
    const struct {
        const char* name;
        BmpLayout layout;
    } bmps[] = {
        {"rgb24", {40, 4, 2, 24, 0, {}, {}, QByteArray(24, '\x40')}},
        {"rgb32-topdown", {40, 4, -2, 32, 0, {}, {}, QByteArray(32, '\x7F')}},
        {"rgb565",
         {40,
          4,
          2,
          16,
          3,
          {0xF800, 0x07E0, 0x001F},
          {},
          Pixels({0x1F, 0, 0xE0, 7, 0, 0xF8, 0xFF, 0xFF, 0, 0, 0x1F, 0, 0xE0, 7, 0, 0xF8})}},
        {"mono", {40, 4, 2, 1, 0, {}, two, Pixels({0xA0, 0, 0, 0, 0x50, 0, 0, 0})}},
        {"pal4", {40, 4, 2, 4, 0, {}, grey4, Pixels({0x01, 0x23, 0, 0, 0x32, 0x10, 0, 0})}},
        {"rle8", {40, 4, 2, 8, 1, {}, grey4, Pixels({2, 1, 0, 2, 2, 0, 0, 0, 0, 3, 0, 1, 3, 0, 0, 1})}},
        {"rle4", {40, 4, 2, 4, 2, {}, grey4, Pixels({4, 0x12, 0, 0, 0, 4, 0x30, 0x21, 0, 1})}},
        {"os2-pal8", {12, 4, 2, 8, 0, {}, grey4, Pixels({0, 1, 2, 3, 3, 2, 1, 0})}},
        {"v5-argb32",
         {124, 4, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {}, QByteArray(32, '\x22')}},
    };
    for (const auto& b : bmps) {
        const QString path = root.filePath(QStringLiteral("fuzz_bmp/%1.bmp").arg(QLatin1String(b.name)));
        WriteFile(path, MakeBmp(b.layout));
        Check(path, DecodeBmp);
    }

    // Typed numbers: byte 0 is the mode (bit 0: ',' as separator, bit 1: UTF-16), the rest the text.
    const struct {
        const char* name;
        // Must suit the text: a number written with a comma needs bit 0 set.
        char mode;
        const char* text;
    } numbers[] = {{"plain", 0, "12.5"},
                   {"comma", 1, "-0,0025"},
                   {"exponent", 0, "6.02214076E23"},
                   {"tiny", 0, "4.9e-324"},
                   {"huge", 1, "1,7976931348623157e308"},
                   {"digits", 0, "0.000123456789012345678901234567890"}};
    // The mode is added as a counted byte, since a mode of 0 in a C string would end it at once.
    // "plain" becomes a zero byte followed by 12.5, five bytes in all.
    for (const auto& n : numbers)
        WriteFile(root.filePath(QStringLiteral("fuzz_number/%1").arg(QLatin1String(n.name))),
                  QByteArray(1, n.mode) + QByteArray(n.text));
    // The leading no-break space lies outside the number grammar, so this text differs from a
    // plain number before trimming. Its 9 UTF-16 units give 18 bytes in the host's order, which is
    // how the fuzzer copies them back; mode 3 sets both the comma and the UTF-16 bit.
    const QString wide = QStringLiteral("\u00A0+3,25e-2");
    WriteFile(
        root.filePath(QStringLiteral("fuzz_number/utf16")),
        QByteArray(1, '\x03') + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2));
    return failures == 0 ? 0 : 1;
}
