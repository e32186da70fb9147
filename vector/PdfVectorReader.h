// Reads one page of a PDF file as vector content (paths and text): libqpdf opens the file and decodes
// the content streams, its tokenizer splits them, and the operators are run here on plain numbers. A
// PDF is outside input: every count below is checked before the memory for it is taken, and
// a file that breaks one is refused with a sentence naming the file and the reason.
#pragma once

#include "vector/VectorPage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <stdexcept>

namespace pdfvector {

struct ReadLimits {
    std::size_t contentBytes = 64u << 20;  // decoded content of the page and its Forms together
    long long operators = 4'000'000;       // operators of the page and its Forms together
    std::size_t pathPoints = 4'000'000;    // vertices kept over the whole page
    std::size_t texts = 200'000;           // text runs kept
    int formDepth = 12;                    // Forms inside Forms
    int formCalls = 200'000;               // Form calls in all
    std::size_t inlineImages = 10'000;     // inline images skipped over
    double coordinateMagnitude = 1e7;      // a coordinate beyond this (points) refuses the page
};

// A failure to read: the message is a complete sentence for the user.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The number of pages of the file. Throws ReadError.
int PageCount(const QString& path);

// Reads page pageNumber (1-based) of the file at path. Throws ReadError for a damaged, truncated or
// encrypted file, a page that does not exist, or content beyond the limits.
VectorPage ReadVectorPage(const QString& path, int pageNumber, const ReadLimits& limits = {});
// The same for a file already in memory; name is used in messages.
VectorPage ReadVectorPageFromMemory(const QByteArray& data, const QString& name, int pageNumber,
                                    const ReadLimits& limits = {});

}  // namespace pdfvector
