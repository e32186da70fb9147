// Turning the bytes of a PDF text-showing operator into characters and advances: through the font's
// /ToUnicode map, else its /Encoding /Differences glyph names, else the standard encodings.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace pdfvector {

struct Glyph {
    QString text;                  // what the code stands for (may be empty for an unknown code)
    double advance = 0.5;          // horizontal advance in text space units for a font size of 1
    bool singleByteSpace = false;  // the one-byte code 32, which word spacing applies to
};

class FontText {
public:
    FontText() = default;
    // Reads what is needed of the font dictionary; a malformed entry only loses that information.
    explicit FontText(QPDFObjectHandle font);
    std::vector<Glyph> Decode(const std::string& bytes) const;

private:
    void ReadToUnicode(QPDFObjectHandle stream);
    void ReadDifferences(QPDFObjectHandle encoding);
    void ReadWidths(QPDFObjectHandle font);
    QString StandardText(unsigned code) const;

    int codeBytes = 1;                        // 2 for Type0 fonts
    std::map<unsigned, QString> toUnicode;    // from /ToUnicode
    std::map<unsigned, QString> differences;  // from /Encoding /Differences
    std::map<unsigned, double> widths;        // code to advance (text space, size 1)
    double defaultWidth = 0.5;
    bool texSymbols = false;  // a TeX math symbol font with its built-in encoding
};

// The character a glyph name stands for ("minus" gives U+2212, "uni2212" too); empty when unknown.
QString GlyphNameText(const std::string& name);

}  // namespace pdfvector
