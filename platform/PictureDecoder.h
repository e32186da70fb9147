// Picture import: JPEG through libjpeg, PNG through libpng and BMP through a strict reader of ours.
//
// Every decoder gives a QImage in Format_RGB888 (3 bytes a pixel, R, G, B): an 8000 × 6000 scan then
// takes 144 MB instead of the 192 MB of a 32-bit format. Rows are decoded straight into the image's
// scanlines, so the picture is never held twice. Failures throw std::runtime_error whose what() is
// UTF-8 text for the user: the library's own message, or ours for size and file problems. A damaged or
// truncated file is always refused; no decoder fills in pixels the file does not hold.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <stdexcept>
#include <stop_token>

class QIODevice;

// Largest picture accepted, in pixels: a 20,000 × 20,000 scan (1.2 GB as RGB888) still opens when
// the memory is there; anything larger is refused before a byte of it is allocated.
constexpr long long kMaxPicturePixels = 400'000'000;

// Decodes with the decoder of the open dialog's filter entry: 1 JPEG, 2 BMP, any other PNG.
// Returns an opaque picture; throws std::runtime_error carrying the decoder's message on any failure.
QImage DecodePicture(const QString& fileName, int filterIndex);
// The same, stopping early with PictureDecodeCancelled once `stop` is requested (from another thread).
QImage DecodePicture(const QString& fileName, int filterIndex, std::stop_token stop);

// What a decode stopped through its stop token throws; not a failure to show.
class PictureDecodeCancelled : public std::runtime_error {
public:
    PictureDecodeCancelled() : std::runtime_error("The picture's decoding was stopped.") {}
};

// A small version of a JPEG picture for the screen while the picture itself decodes: libjpeg's own
// scaled decoding at 1/8, 1/4 or 1/2, the smallest scale that still gives at least `cover` pixels
// (the size the picture will have on screen), 1/2 when none does. fullSize receives the picture's own
// size. It shows what the file holds as far as it goes: a damaged or truncated file may give a preview
// and then fail to decode. Throws std::runtime_error when libjpeg cannot read it at all.
QImage DecodeJpegPreview(const QString& fileName, QSize cover, QSize& fullSize);

// A JPEG picture's size as its header declares it (the header alone is read); an invalid size when the
// header cannot be read. Never throws.
QSize JpegPictureSize(const QString& fileName);

// Showing a large PNG or BMP while it decodes: the caller allocates the picture, the decoder fills it
// on another thread and says how many rows from the top are finished.
//
// The size of a PNG or BMP picture as its header declares it, when a picture of that size may be
// allocated; otherwise, or when the header cannot be read, an invalid size (DecodePicture then says what
// is wrong). topDown, when given, says whether the rows are finished top row first as the file is read:
// an interlaced PNG finishes them so only in its last pass, an RLE-compressed BMP all at its end.
QSize PictureRowsSize(const QString& fileName, int filterIndex, bool* topDown = nullptr);

// RGB888 pixels of the size PictureRowsSize gave, owned by the caller, and how many rows from the
// top hold their final pixels. The decoder stores rowsDone with release order after the rows; a reader
// on another thread loads it with acquire order and may then read those rows, and no others, while
// the decoding goes on.
struct PictureRows {
    uchar* bits = nullptr;  // the first scanline
    qsizetype bytesPerLine = 0;
    int width = 0, height = 0;
    std::atomic<int> rowsDone{0};
};

// Decodes a PNG (filter entry other than 1 and 2) or BMP (2) into `rows`: the pixels DecodePicture
// gives, in the same memory layout. Throws as DecodePicture does, PictureDecodeCancelled once `stop`
// is requested; a file whose size is no longer the one the rows were made for is refused.
void DecodePictureRows(const QString& fileName, int filterIndex, PictureRows& rows, std::stop_token stop);

// The decoders behind DecodePicture. Each reads the file as its own format, whatever its name says.
QImage DecodeJpeg(const QString& fileName, std::stop_token stop = {});
// Transparency is dropped without blending: palette and grey are expanded to RGB, alpha and tRNS are
// discarded so the stored colour values stay; 16-bit samples keep their high byte; no gamma correction.
QImage DecodePng(const QString& fileName, std::stop_token stop = {});
// Windows BMP (core, OS/2 2.x, V3, V4 and V5 headers; 1, 2, 4, 8, 16, 24 and 32 bits; uncompressed,
// bit fields, RLE4 and RLE8). Alpha is dropped like in PNG.
QImage DecodeBmp(const QString& fileName, std::stop_token stop = {});

// Checking a picture without decoding its pixels: what its header declares and whether its end is there.
// What a project's points alone need, and what is checked before a picture is allocated.
//
// The decoder a picture's first bytes (8 or more) belong to: 1 JPEG, 2 BMP, 3 PNG, 0 none of them.
int FilterIndexOfBytes(const QByteArray& head);
// Reads the header of a picture of the filter entry's type (1 JPEG, 2 BMP, any other PNG) from device,
// from its current position on, as far as the header goes; totalBytes is the size of the whole picture
// file. Returns the declared size. Throws std::runtime_error with the reason when the bytes are no
// picture of that type, the header is damaged, the size is over kMaxPicturePixels (the message gives
// the size), or the header alone shows the file to be too short (a BMP's rows, a PNG far too short).
QSize ReadPictureHeader(QIODevice& device, long long totalBytes, int filterIndex);
// The bytes at the end of a picture file PictureEndsComplete looks at.
constexpr int kPictureTailBytes = 4096;
// Whether the type needs its last bytes looked at (JPEG, PNG); a BMP header tells already.
bool PictureTailNeeded(int filterIndex);
// Whether the last bytes of a file (up to kPictureTailBytes) hold the end a complete picture of the type
// has: a PNG its IEND chunk, a JPEG its end-of-image marker.
bool PictureEndsComplete(const QByteArray& tail, int filterIndex);
