// What the three picture decoders share: opening the file, the size check and allocation of the
// picture, and turning a failure into the exception the user sees. Internal to platform/.
#pragma once

#include "platform/PictureBuffer.h"
#include "platform/PictureDecoder.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <memory>
#include <stop_token>

namespace picture_decoding {

enum class Outcome {
    Decoded,
    LibraryError,  // Report::message holds the library's text
    InvalidSize,   // a width or height of zero or less
    TooLarge,      // over kMaxPicturePixels
    OutOfMemory,   // the picture could not be allocated
    ReadFailed,    // the file system refused to read further
    Refused,       // a refusal of ours, Report::message holds the text
    Cancelled,     // stopped through the stop token
};

// Filled in by the code that runs between setjmp and longjmp, which must not own C++ objects with
// destructors; so it records what happened here and the caller builds the message afterwards.
struct Report {
    Outcome outcome = Outcome::Decoded;
    long long width = 0;  // the declared size, pixels
    long long height = 0;
    char message[256] = {};
};

// Copies a C string into Report::message, truncating. Safe to call from library callbacks.
void SetMessage(Report& report, const char* text) noexcept;

// Opens the file read-only; throws with the path and the system's reason when it cannot.
std::unique_ptr<QFile> OpenPictureFile(const QString& fileName);

// Reads up to `length` bytes, retrying short reads; returns the count read (less only at the end of the
// file) or -1 on a read error. Never throws.
long long ReadFully(QFile& file, void* data, std::size_t length) noexcept;

// Checks a declared size against the pixel limit; on failure sets report.outcome (InvalidSize or
// TooLarge) and returns false. Never throws.
bool CheckPictureSize(long long width, long long height, Report& report) noexcept;

// Checks the declared size and allocates an RGB888 picture of it into `image`. Returns its first
// scanline, or nullptr with report.outcome set (InvalidSize, TooLarge, OutOfMemory). Never throws, so
// it may be called from inside a setjmp region (its own frame has ended before any longjmp).
uchar* AllocatePicture(QImage& image, long long width, long long height, Report& report,
                       PicturePages pages = PicturePages::Huge) noexcept;

// Throws std::runtime_error with the user's text for a report whose outcome is not Decoded.
[[noreturn]] void ThrowFailure(const Report& report, const QFile& file);

// The per-format parts of PictureRowsSize and DecodePictureRows; the file is read as that format.
QSize PngRowsSize(const QString& fileName, bool& topDown);
QSize BmpRowsSize(const QString& fileName, bool& topDown);
void DecodePngRows(const QString& fileName, PictureRows& rows, std::stop_token stop);
void DecodeBmpRows(const QString& fileName, PictureRows& rows, std::stop_token stop);

// The header of a BMP picture read from device (see ReadPictureHeader).
QSize BmpHeaderSize(QIODevice& device, long long totalBytes);

// Throws with the text for a file whose picture size changed after its rows were allocated.
[[noreturn]] void RefuseChangedSize(long long width, long long height, const PictureRows& rows);

// Throws std::runtime_error with `message` (UTF-8).
[[noreturn]] void Fail(const QString& message);

}  // namespace picture_decoding
