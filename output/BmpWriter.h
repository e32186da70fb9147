// Writing a picture as a Windows BMP file.
#pragma once

#include <QImage>
#include <QString>

// Writes image as a 24-bit uncompressed bottom-up BMP (BITMAPFILEHEADER + BITMAPINFOHEADER, B,G,R
// pixels, rows padded to 4 bytes). Format_RGB888, Format_RGB32 and Format_ARGB32 are written directly
// (alpha is dropped, colour values stay); other formats are converted a strip at a time. The file is
// replaced only once it is complete. Throws std::runtime_error with the reason and the path on failure,
// also for a null image or one too large for the format's 32-bit sizes.
void SaveBmp(const QImage& image, const QString& path);
