// A quick look at a PDF document's structure before it is rendered: refuses documents whose page tree
// contains itself, whose drawings (form XObjects) draw themselves or nest too deep, whose content
// inflates beyond a bound or would take too many operations to draw, and pages or images too large to
// hold. Reads the file with libqpdf, never with the renderer.
#pragma once

#include <QString>

struct PdfStructureLimits {
    // Decoded content of one page: its content streams and those of every drawing it uses, each once.
    long long maxContentBytes = 256ll << 20;
    // Operators the page would run, counting a drawing's operators each time it is drawn.
    long long maxOperations = 50'000'000;
    // Drawings inside drawings.
    int maxFormDepth = 28;
    // Pixels of one image the page holds.
    long long maxImagePixels = 1ll << 30;
};

// Throws std::runtime_error ("Cannot read the PDF document "path": reason") when the page tree is
// unsound or, for page >= 0 (0-based), when that page is. A file libqpdf cannot open at all is left to
// the renderer, which says why it cannot read it either.
void CheckPdfStructure(const QString& path, int page, const PdfStructureLimits& limits = {});
