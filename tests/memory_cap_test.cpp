// A picture too large for the memory the process may use is refused with the program's message.
// The address space is capped with setrlimit (what `ulimit -v` does) after the file is written.
#include "platform/PictureDecoder.h"

#include <png.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A valid white PNG of width x height, written a row at a time (the picture is never in memory).
bool WriteLargePng(const QString& path, int width, int height) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3, 0xFF);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

long VirtualSizeBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').value(0).toLong() * 1024;
    return -1;
}

TEST(MemoryCap, APictureTooLargeForTheMachineIsRefusedWithAMessage) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any cap allows";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 16,000 x 16,000 is within the program's limit but needs 768 MB, more than the cap leaves.
    const QString path = dir.filePath(QStringLiteral("scan.png"));
    ASSERT_TRUE(WriteLargePng(path, 16000, 16000));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const long now = VirtualSizeBytes();
    ASSERT_GT(now, 0);
    rlimit capped = old;
    capped.rlim_cur = static_cast<rlim_t>(now) + (256L << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    std::string message;
    try {
        DecodePicture(path, 3);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_AS, &old);
    EXPECT_NE(message.find("Not enough memory"), std::string::npos) << message;
    EXPECT_NE(message.find("16000"), std::string::npos) << message;
}

}  // namespace
