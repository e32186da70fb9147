// Feeds arbitrary bytes to the BMP decoder: it must refuse them with a message or give a valid picture.
#include "fuzz/FuzzPictureFile.h"

#include "platform/PictureDecoder.h"

#include <cstdlib>

namespace {

long long I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                     (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

// An RLE picture is filled with palette colour 0 before its runs are drawn, so a few bytes declaring a
// large one cost a second per 30 megapixels under AddressSanitizer and would starve the search. Such
// inputs are skipped; their header checks are the same as for small pictures, and sizes beyond the
// decoder's limit (refused before allocating) still run.
bool IsLargeRlePicture(const std::uint8_t* data, std::size_t size) {
    constexpr long long kLargePixels = 1 << 21;
    if (size < 34) return false;
    const long long headerSize = I32(data + 14);
    if (headerSize < 40) return false;  // the OS/2 headers have no compression field before byte 30
    const long long compression = I32(data + 30);
    if (compression != 1 && compression != 2) return false;
    const long long pixels = std::llabs(I32(data + 18)) * std::llabs(I32(data + 22));
    return pixels > kLargePixels && pixels <= kMaxPicturePixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (IsLargeRlePicture(data, size)) return -1;  // not added to the corpus
    FuzzPictureDecoder(&DecodeBmp, data, size);
    return 0;
}
