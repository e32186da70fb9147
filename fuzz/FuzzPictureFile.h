// What the picture decoder fuzzers share. The decoders read files, so each input is written to one
// temporary file, reused for the whole run, and decoded from there.
#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stop_token>

using PictureDecoderFunction = QImage (*)(const QString& fileName, std::stop_token stop);

// Decodes `data` with `decode`. A refusal must be a std::runtime_error with a message, and a decoded
// picture must be a non-empty RGB888 image; anything else aborts, which libFuzzer reports as a crash.
void FuzzPictureDecoder(PictureDecoderFunction decode, const std::uint8_t* data, std::size_t size);
