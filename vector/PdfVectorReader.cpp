#include "vector/PdfVectorReader.h"

#include "vector/FontText.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QFileInfo>

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace pdfvector {
namespace {

QString Quoted(const QString& name) {
    return QStringLiteral("\"%1\"").arg(name);
}

[[noreturn]] void Refuse(const QString& name, const QString& reason) {
    throw ReadError(
        QStringLiteral("The PDF file %1 cannot be read: %2").arg(Quoted(name), reason).toStdString());
}

// Collects decoded stream bytes, refusing to grow beyond what is left of the page's allowance.
class BoundedBytes : public Pipeline {
public:
    BoundedBytes(std::string& out, std::size_t& left)
        : Pipeline("bounded content", nullptr), out(out), left(left) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > left) {
            overflow = true;
            throw std::length_error("content beyond the limit");
        }
        left -= len;
        out.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool overflow = false;

private:
    std::string& out;
    std::size_t& left;
};

struct GraphicsState {
    Affine ctm;
    Rgb stroke = 0, fill = 0;
    double lineWidth = 1;
    std::vector<double> dash;
    // Text state (kept with the graphics state, as PDF has it).
    const FontText* font = nullptr;
    double fontSize = 0, charSpacing = 0, wordSpacing = 0, horizontalScale = 1, leading = 0, rise = 0;
};

Rgb ToRgb(double r, double g, double b) {
    const auto c = [](double v) {
        return std::uint32_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
    };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

Rgb ColourFromComponents(const std::vector<double>& v) {
    if (v.size() == 1) return ToRgb(v[0], v[0], v[0]);
    if (v.size() == 3) return ToRgb(v[0], v[1], v[2]);
    if (v.size() == 4)
        return ToRgb((1 - v[0]) * (1 - v[3]), (1 - v[1]) * (1 - v[3]), (1 - v[2]) * (1 - v[3]));
    return 0;
}

// An operand of the content stream as the walker needs it: a number, a name, a string or an array of
// those (anything else is kept as Other). Numbers stay plain doubles: a chart page is mostly numbers,
// and building a PDF object for each would cost several times the tokenizing itself.
class Operand {
public:
    enum Kind : std::uint8_t { Number, Name, String, Array, Other };
    static Operand Of(Kind kind) {
        Operand o;
        o.kind = kind;
        return o;
    }
    bool isNumber() const { return kind == Number; }
    bool isName() const { return kind == Name; }
    bool isString() const { return kind == String; }
    bool isArray() const { return kind == Array; }
    double getNumericValue() const { return number; }
    const std::string& getName() const { return text; }
    const std::string& getStringValue() const { return text; }
    int getArrayNItems() const { return int(items.size()); }
    const Operand& getArrayItem(int i) const { return items[std::size_t(i)]; }
    const std::vector<Operand>& getArrayAsVector() const { return items; }

    Kind kind = Other;
    double number = 0;
    std::string text;
    std::vector<Operand> items;
};

class ContentWalker {
public:
    ContentWalker(QPDF& pdf, const QString& name, const ReadLimits& limits, VectorPage& page)
        : pdf(pdf), name(name), limits(limits), page(page), bytesLeft(limits.contentBytes) {}

    void Walk(QPDFObjectHandle contents, QPDFObjectHandle resources) {
        std::string bytes;
        if (contents.isArray()) {
            const int n = contents.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                AppendStream(contents.getArrayItem(i), bytes);
                bytes.push_back('\n');
            }
        } else if (contents.isStream()) {
            AppendStream(contents, bytes);
        }
        Parse(bytes, resources);
    }

    // One operator with its operands, as the tokenizer delivered them.
    void Execute(const std::string& op) {
        if (++page.operators > limits.operators)
            Refuse(name,
                   QStringLiteral("the page holds more than %L1 drawing operators.").arg(limits.operators));
        Operator(op);
        operands.clear();
    }

private:
    void AppendStream(QPDFObjectHandle stream, std::string& bytes) {
        if (!stream.isStream()) return;
        BoundedBytes sink(bytes, bytesLeft);
        bool ok = false;
        try {
            ok = stream.pipeStreamData(&sink, 0, qpdf_dl_generalized);
        } catch (const std::length_error&) {
        }
        if (sink.overflow)
            Refuse(name, QStringLiteral("the page's drawing instructions take more than %L1 MB decoded.")
                             .arg(limits.contentBytes >> 20));
        if (!ok) Refuse(name, QStringLiteral("a content stream of the page is damaged."));
    }

    void Parse(const std::string& bytes, QPDFObjectHandle resources) {
        if (bytes.empty()) return;
        QPDFObjectHandle saved = this->resources;
        this->resources = resources;
        std::vector<Operand> outerOperands = std::move(operands);
        operands.clear();
        Tokenize(bytes);
        operands = std::move(outerOperands);
        this->resources = saved;
    }

    // Reads the content with libqpdf's tokenizer: operands onto the stack, each operator executed with
    // them. Arrays nest up to a bound; dictionaries (marked-content properties) are skipped over; an
    // inline image is skipped from ID to its end. A token the tokenizer finds bad is passed over, as
    // viewers do.
    void Tokenize(const std::string& bytes) {
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer);
        QPDFTokenizer tokenizer;
        std::vector<Operand> arrays;  // the arrays being read, innermost last
        int dictionaries = 0;
        std::size_t items = 0;
        qpdf_offset_t last = -1;
        const auto push = [&](Operand o) {
            if (++items > 1'000'000)
                Refuse(name, QStringLiteral("an operator of the page has too many operands."));
            if (!arrays.empty()) {
                arrays.back().items.push_back(std::move(o));
            } else if (dictionaries == 0) {
                if (operands.size() >= 4096)
                    Refuse(name, QStringLiteral("an operator of the page has too many operands."));
                operands.push_back(std::move(o));
            }
        };
        for (;;) {
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof) break;
            // At the end the tokenizer may report a bad token instead of the end: stop when nothing was read.
            const qpdf_offset_t at = input->tell();
            if (at <= last && type == QPDFTokenizer::tt_bad) break;
            last = at;
            switch (type) {
                case QPDFTokenizer::tt_integer:
                case QPDFTokenizer::tt_real: {
                    Operand o = Operand::Of(Operand::Number);
                    o.number = std::strtod(token.getValue().c_str(), nullptr);
                    if (!std::isfinite(o.number)) o.kind = Operand::Other;
                    push(std::move(o));
                    break;
                }
                case QPDFTokenizer::tt_name: {
                    Operand o = Operand::Of(Operand::Name);
                    o.text = token.getValue();
                    push(std::move(o));
                    break;
                }
                case QPDFTokenizer::tt_string: {
                    Operand o = Operand::Of(Operand::String);
                    o.text = token.getValue();
                    push(std::move(o));
                    break;
                }
                case QPDFTokenizer::tt_array_open:
                    if (arrays.size() >= 32)
                        Refuse(name, QStringLiteral("arrays of the page are nested too deep."));
                    arrays.push_back(Operand::Of(Operand::Array));
                    break;
                case QPDFTokenizer::tt_array_close:
                    if (!arrays.empty()) {
                        Operand done = std::move(arrays.back());
                        arrays.pop_back();
                        push(std::move(done));
                    }
                    break;
                case QPDFTokenizer::tt_dict_open:
                    if (++dictionaries > 32)
                        Refuse(name, QStringLiteral("dictionaries of the page are nested too deep."));
                    break;
                case QPDFTokenizer::tt_dict_close:
                    if (dictionaries > 0 && --dictionaries == 0) push(Operand::Of(Operand::Other));
                    break;
                case QPDFTokenizer::tt_word: {
                    const std::string& word = token.getValue();
                    if (word == "true" || word == "false" || word == "null") {
                        push(Operand::Of(Operand::Other));
                        break;
                    }
                    // An operator ends whatever array or dictionary was left open.
                    arrays.clear();
                    dictionaries = 0;
                    items = 0;
                    if (word == "ID") {
                        tokenizer.expectInlineImage(input);
                        tokenizer.readToken(input, "content", true);  // the image data, passed over
                        operands.clear();
                        break;
                    }
                    Execute(word);
                    break;
                }
                default:
                    break;  // bad tokens, braces, comments
            }
        }
    }

    double Num(std::size_t i) const {
        if (i >= operands.size() || !operands[i].isNumber()) return std::nan("");
        return operands[i].getNumericValue();
    }
    bool HasNumbers(std::size_t n) const {
        if (operands.size() < n) return false;
        for (std::size_t i = operands.size() - n; i < operands.size(); ++i)
            if (!operands[i].isNumber()) return false;
        return true;
    }
    // The k-th of the last n operands.
    double Last(std::size_t n, std::size_t k) const { return Num(operands.size() - n + k); }

    Point Place(double x, double y) {
        const Point p = gs.ctm.Apply({x, y});
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > limits.coordinateMagnitude ||
            std::abs(p.y) > limits.coordinateMagnitude)
            Refuse(name, QStringLiteral("the page draws at coordinates beyond %L1 points.")
                             .arg(limits.coordinateMagnitude, 0, 'g', 3));
        return p;
    }
    void CountPoints(std::size_t n) {
        pathPoints += n;
        if (pathPoints > limits.pathPoints)
            Refuse(name, QStringLiteral("the page's paths hold more than %L1 points.")
                             .arg(qulonglong(limits.pathPoints)));
    }
    void AddPoint(Point p) {
        CountPoints(1);
        if (path.empty()) path.push_back({});
        path.back().points.push_back(p);
    }
    void Paint(std::uint8_t paint, bool close) {
        if (close && !path.empty()) path.back().closed = true;
        if (paint != 0 && !path.empty()) {
            Path p;
            p.subpaths = std::move(path);
            p.paint = paint;
            p.stroke = gs.stroke;
            p.fill = gs.fill;
            const double scale = std::sqrt(std::abs(gs.ctm.a * gs.ctm.d - gs.ctm.b * gs.ctm.c));
            p.width = gs.lineWidth * scale;
            for (double d : gs.dash) p.dash.push_back(d * scale);
            p.form = formIndex;
            p.formOrigin = formOrigin;
            p.order = int(page.paths.size() + page.texts.size());
            page.paths.push_back(std::move(p));
        } else {
            pathPoints -= std::min(pathPoints, PathSize());
        }
        path.clear();
    }
    std::size_t PathSize() const {
        std::size_t n = 0;
        for (const Subpath& s : path) n += s.points.size();
        return n;
    }

    const FontText* Font(const std::string& key) {
        QPDFObjectHandle font =
            resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
        font = font.isDictionary() ? font.getKey(key) : QPDFObjectHandle::newNull();
        if (!font.isDictionary()) return nullptr;
        const QPDFObjGen id = font.getObjGen();
        auto& slot =
            fonts[{id.getObj(), id.getGen(), id.getObj() == 0 ? reinterpret_cast<std::uintptr_t>(&font) : 0}];
        if (!slot) slot = std::make_unique<FontText>(font);
        return slot.get();
    }

    void ShowText(const std::vector<Operand>& parts) {
        if (!inText || gs.font == nullptr) return;
        TextRun run;
        const Affine space = gs.ctm;
        bool started = false;
        const auto advance = [&](double tx) { tm = Affine{1, 0, 0, 1, tx, 0}.Then(tm); };
        for (const Operand& part : parts) {
            if (part.isNumber()) {
                advance(-part.getNumericValue() / 1000 * gs.fontSize * gs.horizontalScale);
                continue;
            }
            if (!part.isString()) continue;
            for (const Glyph& g : gs.font->Decode(part.getStringValue())) {
                const Affine trm =
                    Affine{gs.fontSize * gs.horizontalScale, 0, 0, gs.fontSize, 0, gs.rise}.Then(tm).Then(
                        space);
                if (!started) {
                    run.start = trm.Apply({0, 0});
                    const Point up = trm.Apply({0, 1});
                    run.size = std::hypot(up.x - run.start.x, up.y - run.start.y);
                    started = true;
                }
                run.text += g.text;
                advance(
                    (g.advance * gs.fontSize + gs.charSpacing + (g.singleByteSpace ? gs.wordSpacing : 0)) *
                    gs.horizontalScale);
            }
        }
        if (!started) return;
        run.end = Affine{1, 0, 0, 1, 0, gs.rise}.Then(tm).Then(space).Apply({0, 0});
        if (!std::isfinite(run.start.x + run.start.y + run.end.x + run.end.y + run.size)) return;
        if (page.texts.size() >= limits.texts)
            Refuse(
                name,
                QStringLiteral("the page holds more than %L1 pieces of text.").arg(qulonglong(limits.texts)));
        run.order = int(page.paths.size() + page.texts.size());
        page.texts.push_back(std::move(run));
    }
    void NextLine(double tx, double ty) {
        tlm = Affine{1, 0, 0, 1, tx, ty}.Then(tlm);
        tm = tlm;
    }

    // Some producers draw the characters a font subset lacks (a minus sign beside digits) as Forms named
    // after the font and the glyph ("/F1-DejaVuSans-minus"), in glyph units of a thousandth of the font
    // size. Such a Form is read as that character, not drawn: it belongs to a label, not to the data.
    bool GlyphForm(const std::string& key, QPDFObjectHandle form) {
        const std::size_t dash = key.rfind('-');
        if (dash == std::string::npos || dash + 1 >= key.size()) return false;
        const QString text = GlyphNameText(key.substr(dash + 1));
        if (text.isEmpty()) return false;
        double width = 500;
        QPDFObjectHandle bbox = form.getDict().getKey("/BBox");
        if (bbox.isArray() && bbox.getArrayNItems() == 4 && bbox.getArrayItem(0).isNumber() &&
            bbox.getArrayItem(2).isNumber())
            width = std::abs(bbox.getArrayItem(2).getNumericValue() - bbox.getArrayItem(0).getNumericValue());
        TextRun run;
        run.text = text;
        run.start = gs.ctm.Apply({0, 0});
        const Point up = gs.ctm.Apply({0, 1000});
        run.size = std::hypot(up.x - run.start.x, up.y - run.start.y);
        // The box may hold more than the advance; a glyph advances an em at most.
        run.end = gs.ctm.Apply({std::min(width, 1000.0), 0});
        if (!std::isfinite(run.start.x + run.start.y + run.end.x + run.end.y + run.size)) return true;
        if (page.texts.size() >= limits.texts)
            Refuse(
                name,
                QStringLiteral("the page holds more than %L1 pieces of text.").arg(qulonglong(limits.texts)));
        run.order = int(page.paths.size() + page.texts.size());
        page.texts.push_back(std::move(run));
        return true;
    }

    void CallForm(const std::string& key) {
        QPDFObjectHandle xobjects =
            resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        QPDFObjectHandle form = xobjects.isDictionary() ? xobjects.getKey(key) : QPDFObjectHandle::newNull();
        if (!form.isStream()) return;
        QPDFObjectHandle dict = form.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Form") return;
        if (GlyphForm(key, form)) return;
        const QPDFObjGen id = form.getObjGen();
        if (active.count({id.getObj(), id.getGen()}) != 0)
            Refuse(name, QStringLiteral("a Form of the page draws itself."));
        if (depth >= limits.formDepth)
            Refuse(name, QStringLiteral("Forms are nested more than %1 deep.").arg(limits.formDepth));
        if (++page.formCalls > limits.formCalls)
            Refuse(name, QStringLiteral("the page calls Forms more than %L1 times.").arg(limits.formCalls));
        Affine matrix;
        QPDFObjectHandle m = dict.getKey("/Matrix");
        if (m.isArray() && m.getArrayNItems() == 6) {
            double v[6];
            for (int i = 0; i < 6; ++i)
                v[i] = m.getArrayItem(i).isNumber() ? m.getArrayItem(i).getNumericValue() : std::nan("");
            if (std::isfinite(v[0] + v[1] + v[2] + v[3] + v[4] + v[5]))
                matrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        std::string bytes;
        AppendStream(form, bytes);
        QPDFObjectHandle formResources = dict.getKey("/Resources");
        if (!formResources.isDictionary()) formResources = resources;

        const GraphicsState savedGs = gs;
        const std::vector<GraphicsState> savedStack = std::move(stack);
        stack.clear();
        const std::vector<Subpath> savedPath = std::move(path);
        path.clear();
        const int savedIndex = formIndex;
        const Point savedOrigin = formOrigin;
        const bool savedInText = inText;
        gs.ctm = matrix.Then(gs.ctm);
        formIndex = page.formCalls - 1;
        formOrigin = gs.ctm.Apply({0, 0});
        inText = false;
        active.insert({id.getObj(), id.getGen()});
        ++depth;
        Parse(bytes, formResources);
        --depth;
        active.erase({id.getObj(), id.getGen()});
        gs = savedGs;
        stack = savedStack;
        path = savedPath;
        formIndex = savedIndex;
        formOrigin = savedOrigin;
        inText = savedInText;
    }

    void Operator(const std::string& op) {
        const std::size_t n = operands.size();
        if (op == "m" && HasNumbers(2)) {
            CountPoints(1);
            path.push_back({});
            path.back().points.push_back(Place(Last(2, 0), Last(2, 1)));
        } else if (op == "l" && HasNumbers(2)) {
            AddPoint(Place(Last(2, 0), Last(2, 1)));
        } else if (op == "c" && HasNumbers(6)) {
            AddPoint(Place(Last(6, 4), Last(6, 5)));
            path.back().curved = true;
        } else if ((op == "v" || op == "y") && HasNumbers(4)) {
            AddPoint(Place(Last(4, 2), Last(4, 3)));
            path.back().curved = true;
        } else if (op == "re" && HasNumbers(4)) {
            const double x = Last(4, 0), y = Last(4, 1), w = Last(4, 2), h = Last(4, 3);
            CountPoints(4);
            Subpath s;
            s.points = {Place(x, y), Place(x + w, y), Place(x + w, y + h), Place(x, y + h)};
            s.closed = true;
            path.push_back(std::move(s));
        } else if (op == "h") {
            if (!path.empty()) path.back().closed = true;
        } else if (op == "S") {
            Paint(kStroke, false);
        } else if (op == "s") {
            Paint(kStroke, true);
        } else if (op == "f" || op == "F" || op == "f*") {
            Paint(kFill, false);
        } else if (op == "B" || op == "B*") {
            Paint(kStroke | kFill, false);
        } else if (op == "b" || op == "b*") {
            Paint(kStroke | kFill, true);
        } else if (op == "n") {
            Paint(0, false);
        } else if (op == "q") {
            if (stack.size() >= 4096)
                Refuse(name, QStringLiteral("the graphics state is saved more than 4096 deep."));
            stack.push_back(gs);
        } else if (op == "Q") {
            if (!stack.empty()) {
                gs = stack.back();
                stack.pop_back();
            }
        } else if (op == "cm" && HasNumbers(6)) {
            const Affine m{Last(6, 0), Last(6, 1), Last(6, 2), Last(6, 3), Last(6, 4), Last(6, 5)};
            if (std::isfinite(m.a + m.b + m.c + m.d + m.e + m.f)) gs.ctm = m.Then(gs.ctm);
        } else if (op == "w" && HasNumbers(1)) {
            const double w = Last(1, 0);
            if (std::isfinite(w) && w >= 0) gs.lineWidth = w;
        } else if (op == "d" && n >= 2 && operands[n - 2].isArray()) {
            gs.dash.clear();
            const Operand& a = operands[n - 2];
            const int k = std::min(a.getArrayNItems(), 64);
            for (int i = 0; i < k; ++i)
                if (a.getArrayItem(i).isNumber()) gs.dash.push_back(a.getArrayItem(i).getNumericValue());
            bool allZero = true;
            for (double d : gs.dash) allZero = allZero && d == 0;
            if (allZero) gs.dash.clear();
        } else if (op == "G" || op == "g" || op == "RG" || op == "rg" || op == "K" || op == "k" ||
                   op == "SC" || op == "SCN" || op == "sc" || op == "scn") {
            std::vector<double> v;
            for (const Operand& o : operands)
                if (o.isNumber()) v.push_back(o.getNumericValue());
            const bool stroke = op == "G" || op == "RG" || op == "K" || op == "SC" || op == "SCN";
            if (v.size() == 1 || v.size() == 3 || v.size() == 4)
                (stroke ? gs.stroke : gs.fill) = ColourFromComponents(v);
        } else if (op == "CS") {
            gs.stroke = 0;
        } else if (op == "cs") {
            gs.fill = 0;
        } else if (op == "BT") {
            inText = true;
            tm = tlm = Affine{};
        } else if (op == "ET") {
            inText = false;
        } else if (op == "Tf" && n >= 2 && operands[n - 2].isName() && operands[n - 1].isNumber()) {
            gs.font = Font(operands[n - 2].getName());
            gs.fontSize = operands[n - 1].getNumericValue();
        } else if (op == "Tc" && HasNumbers(1)) {
            gs.charSpacing = Last(1, 0);
        } else if (op == "Tw" && HasNumbers(1)) {
            gs.wordSpacing = Last(1, 0);
        } else if (op == "Tz" && HasNumbers(1)) {
            gs.horizontalScale = Last(1, 0) / 100;
        } else if (op == "TL" && HasNumbers(1)) {
            gs.leading = Last(1, 0);
        } else if (op == "Ts" && HasNumbers(1)) {
            gs.rise = Last(1, 0);
        } else if (op == "Td" && HasNumbers(2)) {
            NextLine(Last(2, 0), Last(2, 1));
        } else if (op == "TD" && HasNumbers(2)) {
            gs.leading = -Last(2, 1);
            NextLine(Last(2, 0), Last(2, 1));
        } else if (op == "Tm" && HasNumbers(6)) {
            tm = tlm = Affine{Last(6, 0), Last(6, 1), Last(6, 2), Last(6, 3), Last(6, 4), Last(6, 5)};
        } else if (op == "T*") {
            NextLine(0, -gs.leading);
        } else if (op == "Tj" && n >= 1) {
            ShowText({operands[n - 1]});
        } else if (op == "'" && n >= 1) {
            NextLine(0, -gs.leading);
            ShowText({operands[n - 1]});
        } else if (op == "\"" && n >= 3) {
            if (operands[n - 3].isNumber()) gs.wordSpacing = operands[n - 3].getNumericValue();
            if (operands[n - 2].isNumber()) gs.charSpacing = operands[n - 2].getNumericValue();
            NextLine(0, -gs.leading);
            ShowText({operands[n - 1]});
        } else if (op == "TJ" && n >= 1 && operands[n - 1].isArray()) {
            ShowText(operands[n - 1].getArrayAsVector());
        } else if (op == "Do" && n >= 1 && operands[n - 1].isName()) {
            CallForm(operands[n - 1].getName());
        } else if (op == "BI") {
            if (++inlineImages > limits.inlineImages)
                Refuse(name, QStringLiteral("the page holds more than %L1 inline images.")
                                 .arg(qulonglong(limits.inlineImages)));
        } else if (op == "gs" && n >= 1 && operands[n - 1].isName()) {
            QPDFObjectHandle states =
                resources.isDictionary() ? resources.getKey("/ExtGState") : QPDFObjectHandle::newNull();
            QPDFObjectHandle state = states.isDictionary() ? states.getKey(operands[n - 1].getName())
                                                           : QPDFObjectHandle::newNull();
            if (state.isDictionary() && state.getKey("/LW").isNumber()) {
                const double w = state.getKey("/LW").getNumericValue();
                if (std::isfinite(w) && w >= 0) gs.lineWidth = w;
            }
        }
    }

    QPDF& pdf;
    const QString& name;
    const ReadLimits& limits;
    VectorPage& page;
    std::size_t bytesLeft;
    std::size_t pathPoints = 0, inlineImages = 0;
    QPDFObjectHandle resources;
    std::vector<Operand> operands;
    GraphicsState gs;
    std::vector<GraphicsState> stack;
    std::vector<Subpath> path;
    Affine tm, tlm;
    bool inText = false;
    int depth = 0, formIndex = -1;
    Point formOrigin;
    std::set<std::pair<int, int>> active;
    std::map<std::tuple<int, int, std::uintptr_t>, std::unique_ptr<FontText>> fonts;
};

QRectF BoxOf(QPDFObjectHandle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!box.getArrayItem(i).isNumber()) return {};
        v[i] = box.getArrayItem(i).getNumericValue();
    }
    if (!std::isfinite(v[0] + v[1] + v[2] + v[3])) return {};
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                  QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

template <typename Open>
VectorPage ReadWith(Open open, const QString& name, int pageNumber, const ReadLimits& limits) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // A damaged cross-reference table is refused rather than rebuilt by guessing.
    pdf.setAttemptRecovery(false);
    try {
        open(pdf);
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            Refuse(name, QStringLiteral("it is protected by a password."));
        Refuse(name, QStringLiteral("it is damaged or not a PDF file (%1).")
                         .arg(QString::fromStdString(e.getMessageDetail())));
    } catch (const std::exception& e) {
        Refuse(name,
               QStringLiteral("it is damaged or not a PDF file (%1).").arg(QString::fromUtf8(e.what())));
    }
    VectorPage page;
    page.pageNumber = pageNumber;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pageNumber < 1 || std::size_t(pageNumber) > pages.size())
            Refuse(name, pages.size() == 1
                             ? QStringLiteral("it has no page %1 (it has one page).").arg(pageNumber)
                             : QStringLiteral("it has no page %1 (it has %2 pages).")
                                   .arg(pageNumber)
                                   .arg(pages.size()));
        QPDFPageObjectHelper helper = pages[std::size_t(pageNumber - 1)];
        page.cropBox = BoxOf(helper.getCropBox());
        if (page.cropBox.isEmpty()) page.cropBox = BoxOf(helper.getMediaBox());
        QPDFObjectHandle rotate = helper.getAttribute("/Rotate", false);
        if (rotate.isInteger()) page.rotate = int(((rotate.getIntValue() % 360) + 360) % 360) / 90 * 90;
        ContentWalker walker(pdf, name, limits, page);
        walker.Walk(helper.getObjectHandle().getKey("/Contents"), helper.getAttribute("/Resources", false));
    } catch (const ReadError&) {
        throw;
    } catch (const std::exception& e) {
        Refuse(name,
               QStringLiteral("page %1 is damaged (%2).").arg(pageNumber).arg(QString::fromUtf8(e.what())));
    }
    return page;
}

}  // namespace

int PageCount(const QString& path) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    const QString name = QFileInfo(path).fileName();
    try {
        pdf.processFile(QFile::encodeName(path).constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            Refuse(name, QStringLiteral("it is protected by a password."));
        Refuse(name, QStringLiteral("it is damaged or not a PDF file (%1).")
                         .arg(QString::fromStdString(e.getMessageDetail())));
    } catch (const std::exception& e) {
        Refuse(name,
               QStringLiteral("it is damaged or not a PDF file (%1).").arg(QString::fromUtf8(e.what())));
    }
}

VectorPage ReadVectorPage(const QString& path, int pageNumber, const ReadLimits& limits) {
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isFile()) Refuse(name, QStringLiteral("the file does not exist."));
    const QByteArray local = QFile::encodeName(path);
    return ReadWith([&](QPDF& pdf) { pdf.processFile(local.constData()); }, name, pageNumber, limits);
}

VectorPage ReadVectorPageFromMemory(const QByteArray& data, const QString& name, int pageNumber,
                                    const ReadLimits& limits) {
    const std::string label = name.toStdString();
    return ReadWith(
        [&](QPDF& pdf) { pdf.processMemoryFile(label.c_str(), data.constData(), std::size_t(data.size())); },
        name, pageNumber, limits);
}

}  // namespace pdfvector
