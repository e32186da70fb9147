// What plotsnare-pdf-page writes to its standard output, and how it ends.
//   plotsnare-pdf-page pages PATH [options]
//       "pages N\n", then a line "WIDTH HEIGHT\n" per page, in points (%.17g).
//   plotsnare-pdf-page render PATH PAGE WIDTH HEIGHT [options]
//       a PdfPictureHeader, then the picture's rows (QImage::Format_RGB888, bytesPerLine each).
//   options: --memory BYTES (address space), --seconds N (processor time), --no-structure-check
// Exit status 0: done; 1: refused, the message (with the path) on standard error; 3: out of memory.
#pragma once

#include <cstdint>

inline constexpr char kPdfHelperName[] = "plotsnare-pdf-page";
inline constexpr char kPdfPictureMagic[4] = {'P', 'S', 'P', 'X'};
inline constexpr int kPdfHelperRefused = 1;
inline constexpr int kPdfHelperOutOfMemory = 3;

struct PdfPictureHeader {
    char magic[4];
    std::int32_t width, height, bytesPerLine;
};
inline constexpr int kPdfPictureHeaderBytes = sizeof(PdfPictureHeader);
static_assert(kPdfPictureHeaderBytes == 16);
