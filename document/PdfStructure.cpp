#include "document/PdfStructure.h"

// qpdf 11: use std::shared_ptr where qpdf hands out pointers.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QFile>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A refusal of ours, told apart from libqpdf's own errors (which derive from std::runtime_error too).
struct StructureRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const QString& path, const QString& reason) {
    throw StructureRefusal(
        QStringLiteral("Cannot read the PDF document \"%1\": %2").arg(path, reason).toStdString());
}

// Thrown from inside a stream's decoding to stop it; libqpdf catches it, the scanner remembers why.
struct StopDecoding {};

bool IsWhite(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool IsDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// A name token without its '/', its #hh escapes decoded ("/F#31" names the resource F1).
std::string DecodedName(const std::string& token) {
    std::string name;
    for (std::size_t i = 1; i < token.size(); ++i) {
        const auto hex = [&](std::size_t at) {
            const char c = at < token.size() ? token[at] : '\0';
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        if (token[i] == '#' && hex(i + 1) >= 0 && hex(i + 2) >= 0) {
            name.push_back(static_cast<char>(hex(i + 1) * 16 + hex(i + 2)));
            i += 2;
        } else {
            name.push_back(token[i]);
        }
    }
    return name;
}

// Reads decoded content as it inflates, keeping nothing of it: counts the bytes (stopping the decoding
// past the budget), the operators, and how often each named XObject is drawn ("/Name Do").
class ContentScanner : public Pipeline {
public:
    explicit ContentScanner(long long& budget) : Pipeline("content scanner", nullptr), budget_(budget) {}

    void write(unsigned char const* data, size_t len) override {
        if (static_cast<long long>(len) > budget_) {
            overBudget = true;
            budget_ = -1;
            throw StopDecoding();
        }
        budget_ -= static_cast<long long>(len);
        for (size_t i = 0; i < len; ++i) Take(data[i]);
    }
    void finish() override { EndToken(); }

    bool overBudget = false;
    long long operators = 0;
    std::map<std::string, long long> drawn;  // XObject name (without '/') → times drawn

private:
    enum class State { Between, Token, Comment, String, Hex, InlineData };

    void Take(unsigned char c) {
        if (pendingAngle_) {  // "<<" opens a dictionary, '<' and anything else a hex string
            pendingAngle_ = false;
            if (c == '<') return;
            state_ = State::Hex;
        }
        switch (state_) {
            case State::Comment:
                if (c == '\n' || c == '\r') state_ = State::Between;
                return;
            case State::String:
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '(')
                    ++depth_;
                else if (c == ')' && --depth_ == 0) {
                    state_ = State::Between;
                    lastName_.clear();
                }
                return;
            case State::Hex:
                if (c == '>') {
                    state_ = State::Between;
                    lastName_.clear();
                }
                return;
            case State::InlineData:
                // The image's bytes end at "EI" between white space.
                tail_ = tail_ << 8 | c;
                if (IsWhite(c) && ((tail_ >> 8) & 0xFF) == 'I' && ((tail_ >> 16) & 0xFF) == 'E' &&
                    IsWhite(static_cast<unsigned char>(tail_ >> 24)))
                    state_ = State::Between;
                return;
            case State::Token:
                if (!IsWhite(c) && !IsDelimiter(c)) {
                    if (token_.size() < 256) token_.push_back(static_cast<char>(c));
                    return;
                }
                EndToken();
                if (state_ == State::InlineData) return;
                break;
            case State::Between:
                break;
        }
        if (IsWhite(c)) return;
        switch (c) {
            case '%':
                state_ = State::Comment;
                return;
            case '(':
                state_ = State::String;
                depth_ = 1;
                escaped_ = false;
                return;
            case '<':
                pendingAngle_ = true;
                return;
            case '>':
                lastName_.clear();
                return;
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
                lastName_.clear();
                return;
            default:
                break;
        }
        token_.assign(1, static_cast<char>(c));
        state_ = State::Token;
    }

    void EndToken() {
        if (state_ != State::Token) return;
        state_ = State::Between;
        std::string token;
        token.swap(token_);
        if (token.empty()) return;
        const char first = token.front();
        if (first == '/') {
            lastName_ = DecodedName(token);
            return;
        }
        const bool number = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
        if (!number && token != "true" && token != "false" && token != "null") {
            ++operators;
            if (token == "Do" && !lastName_.empty()) ++drawn[lastName_];
            if (token == "ID") {
                state_ = State::InlineData;
                tail_ = 0;
            }
        }
        lastName_.clear();
    }

    long long& budget_;
    State state_ = State::Between;
    std::string token_, lastName_;
    int depth_ = 0;
    bool escaped_ = false;
    bool pendingAngle_ = false;
    unsigned tail_ = 0;
};

long long SaturatingAdd(long long a, long long b, long long cap) {
    return std::min(cap, a + std::min(b, cap));
}
long long SaturatingMul(long long a, long long b, long long cap) {
    if (a == 0 || b == 0) return 0;
    if (a > cap / b) return cap;
    return std::min(cap, a * b);
}

class PageCheck {
public:
    PageCheck(const QString& path, int page, const PdfStructureLimits& limits)
        : path_(path), page_(page), limits_(limits), budget_(limits.maxContentBytes) {}

    void Run(QPDFObjectHandle pageObject, QPDFObjectHandle resources) {
        long long operations = 0;
        ContentScanner scanner(budget_);
        QPDFObjectHandle contents = pageObject.getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isStream())
            streams.push_back(contents);
        else if (contents.isArray())
            streams = contents.getArrayAsVector();
        for (QPDFObjectHandle& stream : streams)
            if (stream.isStream()) Scan(stream, scanner);
        scanner.finish();
        operations = scanner.operators;
        std::vector<QPDFObjGen> drawing;
        for (const auto& [name, times] : scanner.drawn)
            operations = SaturatingAdd(
                operations, SaturatingMul(times, Cost(name, resources, QPDFObjGen(), drawing), Cap()), Cap());
        if (operations > limits_.maxOperations)
            Fail(path_, QStringLiteral("drawing page %1 would take more than %2 operations.")
                            .arg(page_ + 1)
                            .arg(limits_.maxOperations % 1'000'000 == 0
                                     ? QStringLiteral("%1 million").arg(limits_.maxOperations / 1'000'000)
                                     : QString::number(limits_.maxOperations)));
    }

private:
    long long Cap() const { return limits_.maxOperations + 1; }

    void Scan(QPDFObjectHandle stream, ContentScanner& scanner) {
        try {
            stream.pipeStreamData(&scanner, 0, qpdf_dl_generalized, true);
        } catch (const StopDecoding&) {
        }
        if (scanner.overBudget)
            Fail(path_, QStringLiteral("the content of page %1 inflates to more than %2 MB.")
                            .arg(page_ + 1)
                            .arg(limits_.maxContentBytes >> 20));
    }

    // The operators that drawing the XObject called name in resources runs, its drawings included.
    // resourcesOwner: the drawing whose resources these are (none: the page's).
    long long Cost(const std::string& name, QPDFObjectHandle resources, QPDFObjGen resourcesOwner,
                   std::vector<QPDFObjGen>& drawing) {
        QPDFObjectHandle xobjects =
            resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
        if (!xobjects.isDictionary()) return 0;
        QPDFObjectHandle xobject = xobjects.getKey("/" + name);
        if (!xobject.isStream()) return 0;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (!subtype.isName()) return 0;
        if (subtype.getName() == "/Image") {
            QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
            if (w.isInteger() && h.isInteger() && w.getIntValue() > 0 && h.getIntValue() > 0 &&
                SaturatingMul(w.getIntValue(), h.getIntValue(), limits_.maxImagePixels + 1) >
                    limits_.maxImagePixels)
                Fail(path_,
                     QStringLiteral("page %1 holds an image of %2 x %3 pixels, more than Plotsnare opens.")
                         .arg(page_ + 1)
                         .arg(w.getIntValue())
                         .arg(h.getIntValue()));
            return 1;
        }
        if (subtype.getName() != "/Form") return 0;
        const QPDFObjGen id = xobject.getObjGen();
        if (std::find(drawing.begin(), drawing.end(), id) != drawing.end())
            Fail(path_, QStringLiteral("a drawing on page %1 (form XObject %2) draws itself.")
                            .arg(page_ + 1)
                            .arg(QString::fromStdString(name)));
        if (static_cast<int>(drawing.size()) >= limits_.maxFormDepth)
            Fail(path_,
                 QStringLiteral("the drawings on page %1 (form XObjects) are nested more than %2 deep.")
                     .arg(page_ + 1)
                     .arg(limits_.maxFormDepth));
        // A drawing without resources of its own uses those it is drawn with.
        QPDFObjectHandle own = dict.getKey("/Resources");
        if (own.isDictionary()) {
            resources = own;
            resourcesOwner = id;
        }
        const auto key = std::make_pair(id, resourcesOwner);
        if (const auto known = costs_.find(key); known != costs_.end()) return known->second;

        ContentScanner scanner(budget_);
        Scan(xobject, scanner);
        scanner.finish();
        long long cost = scanner.operators;
        drawing.push_back(id);
        for (const auto& [child, times] : scanner.drawn)
            cost = SaturatingAdd(
                cost, SaturatingMul(times, Cost(child, resources, resourcesOwner, drawing), Cap()), Cap());
        drawing.pop_back();
        costs_[key] = cost;
        return cost;
    }

    const QString& path_;
    const int page_;
    const PdfStructureLimits& limits_;
    long long budget_;
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, long long> costs_;
};

struct PageLeaf {
    QPDFObjectHandle page;
    QPDFObjectHandle resources;  // its own or inherited from the tree
};

// The pages in the order of the tree; refuses a tree that contains itself or lists a part twice (a
// tree of n objects could otherwise stand for 2^n pages).
std::vector<PageLeaf> PageLeaves(QPDF& pdf, const QString& path) {
    std::vector<PageLeaf> leaves;
    struct Node {
        QPDFObjectHandle node, resources;
        std::vector<QPDFObjectHandle> kids;
        std::size_t next = 0;
    };
    std::vector<Node> branch;  // from the root to the node being walked
    std::set<QPDFObjGen> seen, onBranch;
    const auto enter = [&](QPDFObjectHandle node, QPDFObjectHandle inherited) {
        QPDFObjectHandle own = node.getKey("/Resources");
        QPDFObjectHandle resources = own.isDictionary() ? own : inherited;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            leaves.push_back({node, resources});
            return;
        }
        if (node.isIndirect()) onBranch.insert(node.getObjGen());
        branch.push_back({node, resources, kids.getArrayAsVector()});
    };
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary()) return leaves;
    if (root.isIndirect()) seen.insert(root.getObjGen());
    enter(root, QPDFObjectHandle::newNull());
    while (!branch.empty()) {
        Node& last = branch.back();
        if (last.next == last.kids.size()) {
            if (last.node.isIndirect()) onBranch.erase(last.node.getObjGen());
            branch.pop_back();
            continue;
        }
        QPDFObjectHandle kid = last.kids[last.next++];
        if (!kid.isDictionary()) continue;
        if (kid.isIndirect()) {
            if (onBranch.count(kid.getObjGen()))
                Fail(path, QStringLiteral("its page tree contains itself (object %1 is among its own pages).")
                               .arg(kid.getObjectID()));
            if (!seen.insert(kid.getObjGen()).second)
                Fail(path,
                     QStringLiteral("its page tree lists object %1 more than once.").arg(kid.getObjectID()));
        }
        const QPDFObjectHandle resources = last.resources;
        enter(kid, resources);  // may grow branch: last is not used after this
    }
    return leaves;
}

}  // namespace

void CheckPdfStructure(const QString& path, int page, const PdfStructureLimits& limits) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(QFile::encodeName(path).constData());
    } catch (const std::exception&) {
        return;  // the renderer says why it cannot read the file
    }
    std::vector<PageLeaf> leaves;
    try {
        leaves = PageLeaves(pdf, path);
        if (page < 0 || page >= static_cast<int>(leaves.size())) return;
        PageCheck(path, page, limits).Run(leaves[page].page, leaves[page].resources);
    } catch (const StructureRefusal&) {
        throw;
    } catch (const std::exception&) {
        // libqpdf's own (a damaged object): left to the renderer, which is bounded all the same
    }
}
