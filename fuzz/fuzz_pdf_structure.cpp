// Feeds arbitrary bytes to the PDF structure check: it must pass them or refuse them with a message
// that names the file, never fail any other way. The check reads files, so each input is written to one
// temporary file, reused for the whole run.
#include "document/PdfStructure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

const QString& InputPath() {
    static const QString path = QDir::temp().filePath(
        QStringLiteral("fuzz_pdf_structure-%1.pdf").arg(QString::number(QCoreApplication::applicationPid())));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString& path = InputPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Smaller bounds than the program's, so that an input is checked in milliseconds.
    PdfStructureLimits limits;
    limits.maxContentBytes = 16 << 20;
    limits.maxOperations = 1'000'000;
    const std::string prefix =
        "Cannot read the PDF document \"" + QFile::encodeName(path).toStdString() + "\": ";
    for (const int page : {-1, 0, 1}) {
        try {
            CheckPdfStructure(path, page, limits);
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).rfind(prefix, 0) != 0 ||
                std::string(e.what()).size() == prefix.size()) {
                std::fprintf(stderr, "refusal without the file or a reason: %s\n", e.what());
                std::abort();
            }
        }
    }
    return 0;
}
