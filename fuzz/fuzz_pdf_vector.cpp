// Feeds arbitrary bytes to the vector reader as a PDF file, then to the series finder and the
// calibration: each must refuse the input with a message or give its result, never crash, hang or
// take memory beyond its limits.
#include "vector/AxisCalibration.h"
#include "vector/PdfVectorReader.h"
#include "vector/SeriesFinder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Smaller limits than the program's keep each run short; the checks are the same.
    pdfvector::ReadLimits limits;
    limits.contentBytes = 8u << 20;
    limits.operators = 200'000;
    limits.pathPoints = 200'000;
    limits.formCalls = 5'000;
    try {
        const pdfvector::VectorPage page = pdfvector::ReadVectorPageFromMemory(
            QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)),
            QStringLiteral("fuzz.pdf"), 1, limits);
        const pdfvector::PageData found = pdfvector::FindSeries(page);
        (void)pdfvector::ProposeCalibration(page, found);
    } catch (const pdfvector::ReadError&) {
    }
    return 0;
}
