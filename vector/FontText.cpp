#include "vector/FontText.h"

#include <cctype>
#include <cstdlib>

namespace pdfvector {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The tokens of a CMap stream that matter here: hex strings (as their bytes), "[" "]" and words.
struct CMapToken {
    enum Kind { Hex, Open, Close, Word } kind;
    std::string text;
};

std::vector<CMapToken> TokeniseCMap(const std::string& s, std::size_t maxTokens) {
    std::vector<CMapToken> tokens;
    std::size_t i = 0;
    while (i < s.size() && tokens.size() < maxTokens) {
        const char c = s[i];
        if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            std::string bytes;
            int high = -1;
            ++i;
            for (; i < s.size() && s[i] != '>'; ++i) {
                const int v = HexValue(s[i]);
                if (v < 0) continue;
                if (high < 0) {
                    high = v;
                } else {
                    bytes.push_back(char(high * 16 + v));
                    high = -1;
                }
            }
            if (high >= 0) bytes.push_back(char(high * 16));
            ++i;
            tokens.push_back({CMapToken::Hex, bytes});
        } else if (c == '[') {
            tokens.push_back({CMapToken::Open, {}});
            ++i;
        } else if (c == ']') {
            tokens.push_back({CMapToken::Close, {}});
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '>' || c == '<') {
            ++i;
        } else {
            const std::size_t from = i;
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '<' &&
                   s[i] != '[' && s[i] != ']')
                ++i;
            tokens.push_back({CMapToken::Word, s.substr(from, i - from)});
        }
    }
    return tokens;
}

unsigned CodeOf(const std::string& bytes) {
    unsigned code = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        code = (code << 8) | static_cast<unsigned char>(bytes[i]);
    return code;
}

QString Utf16BeText(const std::string& bytes) {
    QString text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.append(QChar(char16_t((static_cast<unsigned char>(bytes[i]) << 8) |
                                   static_cast<unsigned char>(bytes[i + 1]))));
    return text;
}

// Windows code page 1252 for the codes 0x80 to 0x9F that PDF's WinAnsiEncoding takes from it.
char16_t WinAnsiHigh(unsigned code) {
    static const char16_t table[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    return code >= 0x80 && code < 0xA0 ? table[code - 0x80] : 0;
}

}  // namespace

QString GlyphNameText(const std::string& name) {
    static const std::map<std::string, char16_t> names = {
        {"zero", u'0'},
        {"one", u'1'},
        {"two", u'2'},
        {"three", u'3'},
        {"four", u'4'},
        {"five", u'5'},
        {"six", u'6'},
        {"seven", u'7'},
        {"eight", u'8'},
        {"nine", u'9'},
        {"period", u'.'},
        {"comma", u','},
        {"minus", u'\u2212'},
        {"hyphen", u'-'},
        {"plus", u'+'},
        {"space", u' '},
        {"multiply", u'\u00D7'},
        {"parenleft", u'('},
        {"parenright", u')'},
        {"slash", u'/'},
        {"percent", u'%'},
        {"colon", u':'},
        {"equal", u'='},
        {"asciicircum", u'^'},
        {"underscore", u'_'},
        {"endash", u'\u2013'},
        {"emdash", u'\u2014'},
        {"bracketleft", u'['},
        {"bracketright", u']'},
        {"degree", u'\u00B0'},
        {"mu", u'\u00B5'},
        {"periodcentered", u'\u00B7'},
        {"quoteright", u'\''},
        {"quotesingle", u'\''},
        {"dollar", u'$'},
        {"numbersign", u'#'},
        {"ampersand", u'&'},
        {"asterisk", u'*'},
        {"semicolon", u';'},
        {"less", u'<'},
        {"greater", u'>'},
        {"question", u'?'},
        {"at", u'@'},
        {"exclam", u'!'},
        {"braceleft", u'{'},
        {"braceright", u'}'},
        {"bar", u'|'},
        {"backslash", u'\\'},
        {"onesuperior", u'\u00B9'},
        {"twosuperior", u'\u00B2'},
        {"threesuperior", u'\u00B3'},
    };
    if (const auto it = names.find(name); it != names.end()) return QString(QChar(it->second));
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return QString(QChar(name[0]));
    // uniXXXX (one or more four-digit groups) and uXXXX to uXXXXXX.
    const auto hexRun = [&](std::size_t from) {
        unsigned v = 0;
        for (std::size_t i = from; i < name.size(); ++i) {
            const int h = HexValue(name[i]);
            if (h < 0 || (name[i] >= 'a' && name[i] <= 'f')) return ~0u;
            v = v * 16 + unsigned(h);
        }
        return v;
    };
    if (name.size() == 7 && name.compare(0, 3, "uni") == 0) {
        const unsigned v = hexRun(3);
        if (v != ~0u) return QString(QChar(char16_t(v)));
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        const unsigned v = hexRun(1);
        if (v != ~0u && v <= 0x10FFFF) return QString::fromUcs4(reinterpret_cast<const char32_t*>(&v), 1);
    }
    return {};
}

FontText::FontText(QPDFObjectHandle font) {
    if (!font.isDictionary()) return;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Type0") codeBytes = 2;
    QPDFObjectHandle baseFont = font.getKey("/BaseFont");
    if (baseFont.isName()) {
        const std::string base = baseFont.getName();
        texSymbols = base.find("CMSY") != std::string::npos || base.find("cmsy") != std::string::npos;
    }
    QPDFObjectHandle toUni = font.getKey("/ToUnicode");
    if (toUni.isStream()) ReadToUnicode(toUni);
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isDictionary()) ReadDifferences(encoding);
    ReadWidths(font);
}

void FontText::ReadToUnicode(QPDFObjectHandle stream) {
    std::string data;
    try {
        const auto buffer = stream.getStreamData(qpdf_dl_generalized);
        if (buffer->getSize() > (4u << 20)) return;
        data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        return;
    }
    const std::vector<CMapToken> t = TokeniseCMap(data, 400'000);
    constexpr std::size_t kMaxEntries = 70'000;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != CMapToken::Word) continue;
        if (t[i].text == "begincodespacerange" && i + 1 < t.size() && t[i + 1].kind == CMapToken::Hex) {
            const std::size_t n = t[i + 1].text.size();
            if (n >= 1 && n <= 2) codeBytes = int(n);
        } else if (t[i].text == "beginbfchar") {
            for (++i; i + 1 < t.size() && t[i].kind == CMapToken::Hex && toUnicode.size() < kMaxEntries;
                 i += 2)
                if (t[i + 1].kind == CMapToken::Hex)
                    toUnicode[CodeOf(t[i].text)] = Utf16BeText(t[i + 1].text);
            --i;
        } else if (t[i].text == "beginbfrange") {
            for (++i; i + 2 < t.size() && t[i].kind == CMapToken::Hex && t[i + 1].kind == CMapToken::Hex;) {
                const unsigned lo = CodeOf(t[i].text), hi = CodeOf(t[i + 1].text);
                if (hi < lo || hi - lo > 0xFFFF) break;
                if (t[i + 2].kind == CMapToken::Hex) {
                    std::string dst = t[i + 2].text;
                    for (unsigned c = lo; c <= hi && toUnicode.size() < kMaxEntries; ++c) {
                        toUnicode[c] = Utf16BeText(dst);
                        if (!dst.empty()) dst.back() = char(static_cast<unsigned char>(dst.back()) + 1);
                    }
                    i += 3;
                } else if (t[i + 2].kind == CMapToken::Open) {
                    std::size_t j = i + 3;
                    for (unsigned c = lo; j < t.size() && t[j].kind == CMapToken::Hex; ++j, ++c)
                        if (c <= hi && toUnicode.size() < kMaxEntries) toUnicode[c] = Utf16BeText(t[j].text);
                    i = j + 1;
                } else {
                    break;
                }
            }
            --i;
        }
    }
}

void FontText::ReadDifferences(QPDFObjectHandle encoding) {
    QPDFObjectHandle diffs = encoding.getKey("/Differences");
    if (!diffs.isArray()) return;
    const int n = std::min(diffs.getArrayNItems(), 2048);
    long long code = 0;
    for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = diffs.getArrayItem(i);
        if (item.isInteger()) {
            code = item.getIntValue();
        } else if (item.isName() && code >= 0 && code < 256) {
            differences[unsigned(code)] = GlyphNameText(item.getName().substr(1));
            ++code;
        }
    }
}

void FontText::ReadWidths(QPDFObjectHandle font) {
    double scale = 0.001;
    QPDFObjectHandle matrix = font.getKey("/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6 && matrix.getArrayItem(0).isNumber()) {
        const double m = matrix.getArrayItem(0).getNumericValue();
        if (std::abs(m) > 1e-9 && std::abs(m) < 10) scale = m;
    }
    if (codeBytes == 1) {
        QPDFObjectHandle first = font.getKey("/FirstChar"), w = font.getKey("/Widths");
        if (first.isInteger() && w.isArray()) {
            const long long f = first.getIntValue();
            const int n = std::min(w.getArrayNItems(), 256);
            for (int i = 0; i < n; ++i)
                if (w.getArrayItem(i).isNumber() && f + i >= 0 && f + i < 256)
                    widths[unsigned(f + i)] = w.getArrayItem(i).getNumericValue() * scale;
        }
        return;
    }
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (!descendants.isArray() || descendants.getArrayNItems() < 1) return;
    QPDFObjectHandle cid = descendants.getArrayItem(0);
    if (!cid.isDictionary()) return;
    if (cid.getKey("/DW").isNumber()) defaultWidth = cid.getKey("/DW").getNumericValue() * 0.001;
    QPDFObjectHandle w = cid.getKey("/W");
    if (!w.isArray()) return;
    const int n = std::min(w.getArrayNItems(), 100'000);
    for (int i = 0; i + 1 < n && widths.size() < 70'000;) {
        QPDFObjectHandle a = w.getArrayItem(i), b = w.getArrayItem(i + 1);
        if (!a.isInteger()) break;
        const long long c0 = a.getIntValue();
        if (b.isArray()) {
            const int m = std::min(b.getArrayNItems(), 70'000);
            for (int k = 0; k < m; ++k)
                if (b.getArrayItem(k).isNumber() && c0 + k >= 0 && c0 + k <= 0xFFFF)
                    widths[unsigned(c0 + k)] = b.getArrayItem(k).getNumericValue() * 0.001;
            i += 2;
        } else if (b.isInteger() && i + 2 < n && w.getArrayItem(i + 2).isNumber()) {
            const long long c1 = b.getIntValue();
            const double width = w.getArrayItem(i + 2).getNumericValue() * 0.001;
            for (long long c = std::max(0LL, c0); c <= c1 && c <= 0xFFFF && widths.size() < 70'000; ++c)
                widths[unsigned(c)] = width;
            i += 3;
        } else {
            break;
        }
    }
}

QString FontText::StandardText(unsigned code) const {
    if (texSymbols) {
        if (code == 0) return QString(QChar(u'\u2212'));
        if (code == 2) return QString(QChar(u'\u00D7'));
    }
    if (code >= 0x20 && code < 0x7F) return QString(QChar(char16_t(code)));
    if (const char16_t c = WinAnsiHigh(code)) return QString(QChar(c));
    if (code >= 0xA0 && code <= 0xFF) return QString(QChar(char16_t(code)));
    return {};
}

std::vector<Glyph> FontText::Decode(const std::string& bytes) const {
    std::vector<Glyph> glyphs;
    glyphs.reserve(bytes.size() / std::size_t(codeBytes));
    for (std::size_t i = 0; i + std::size_t(codeBytes) <= bytes.size(); i += std::size_t(codeBytes)) {
        const unsigned code = CodeOf(bytes.substr(i, std::size_t(codeBytes)));
        Glyph g;
        if (const auto it = toUnicode.find(code); it != toUnicode.end()) {
            g.text = it->second;
        } else if (const auto d = differences.find(code); d != differences.end()) {
            g.text = d->second;
        } else if (codeBytes == 1) {
            g.text = StandardText(code);
        }
        const auto w = widths.find(code);
        g.advance = w != widths.end() ? w->second : defaultWidth;
        g.singleByteSpace = codeBytes == 1 && code == 32;
        glyphs.push_back(std::move(g));
    }
    return glyphs;
}

}  // namespace pdfvector
