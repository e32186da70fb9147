#include "output/TableExport.h"

#include "output/SafeFileWriter.h"
#include "platform/HugePages.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- numbers

// A finite, non-zero magnitude as significant digits d1 d2 ... dcount (no trailing zeros) and the
// exponent e of d1.d2d3... x 10^e.
struct Decimal {
    static constexpr int kRoom = 40;  // for fixed-size copies past count
    char16_t text[8 + kRoom];         // eight before the digits for digits written in groups of eight
    char16_t* digits() { return text + 8; }
    int count = 0;
    int exponent = 0;
};

// Reads std::to_chars' scientific form "d[.ddd]e[+-]xx".
void ParseScientific(const char* first, const char* last, Decimal& d) {
    const char* p = first;
    d.count = 0;
    d.digits()[d.count++] = char16_t(*p++);
    if (p < last && *p == '.') {
        for (++p; p < last && *p != 'e'; ++p) d.digits()[d.count++] = char16_t(*p);
    }
    ++p;  // 'e'
    if (p < last && *p == '+') ++p;
    std::from_chars(p, last, d.exponent);
    while (d.count > 1 && d.digits()[d.count - 1] == '0') --d.count;
}

__extension__ typedef unsigned __int128 Wide;

// 10^k for |k| <= kPowerRange as a mantissa in [2^63, 2^64) and a binary exponent: the mantissa is
// truncated, so mantissa x 2^exponent <= 10^k < (mantissa + 2) x 2^exponent.
struct Power10 {
    std::uint64_t mantissa;
    int exponent;
};
constexpr int kPowerRange = 350;  // a double times 10^k spans at most 17 digits for |k| <= 341

constexpr std::array<Power10, 2 * kPowerRange + 1> MakePowers() {
    std::array<Power10, 2 * kPowerRange + 1> table{};
    // Carried with 125 bits, in [2^124, 2^125), each step truncated: the value stays below the exact
    // power by less than 2^-115 of it after all steps, far below the stored 64 bits.
    const Wide one = Wide(1) << 124;
    const auto store = [&table](int k, Wide m, int e) {
        table[static_cast<std::size_t>(k + kPowerRange)] = {static_cast<std::uint64_t>(m >> 61), e + 61};
    };
    Wide m = one;
    int e = -124;
    store(0, m, e);
    for (int k = 1; k <= kPowerRange; ++k) {
        m *= 5, e += 1;  // x 10 = x 5 x 2
        while (m >= one << 1) m >>= 1, ++e;
        store(k, m, e);
    }
    m = one, e = -124;
    for (int k = 1; k <= kPowerRange; ++k) {
        m <<= 3, e -= 3;
        m /= 5, e -= 1;  // / 10 = / 5 / 2
        while (m >= one << 1) m >>= 1, ++e;
        store(-k, m, e);
    }
    return table;
}
constexpr auto kPowers = MakePowers();

constexpr std::array<std::uint64_t, 19> MakeIntegerPowers() {
    std::array<std::uint64_t, 19> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}
constexpr auto kIntegerPowers = MakeIntegerPowers();

constexpr auto kDigitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char16_t>(u'0' + i / 10);
        pairs[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
    return pairs;
}();

void WritePair(char16_t* out, std::uint32_t v) {
    std::memcpy(out, kDigitPairs.data() + 2 * v, 2 * sizeof(char16_t));
}

// The eight digits of v < 10^8, leading zeros included, from four independent pairs.
[[gnu::always_inline]] inline void WriteEight(char16_t* out, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    WritePair(out, high / 100), WritePair(out + 2, high % 100);
    WritePair(out + 4, low / 100), WritePair(out + 6, low % 100);
}

// The count digits of v, which has that many (at most 17), in whole groups of eight: up to eight
// leading zeros land in the room before out.
void WriteDigits(char16_t* out, std::uint64_t v, int count) {
    if (count > 8) {
        WriteEight(out + count - 8, static_cast<std::uint32_t>(v % 100000000));
        v /= 100000000;
        count -= 8;
    }
    if (count == 9) *out++ = char16_t(u'0' + v / 100000000), v %= 100000000, count = 8;
    WriteEight(out + count - 8, static_cast<std::uint32_t>(v));
}

// floor(log10(2^b)), exact for |b| <= 1200.
constexpr int FloorLog10Pow2(int b) {
    return (b * 78913) >> 18;
}

// The magnitude rounded to n significant digits, as std::to_chars with a precision rounds the exact
// binary value (half to even). The magnitude times 10^(n - 1 - exponent) is taken from one 64 x 64-bit
// product whose error is under a sixteenth of the last digit; only when that leaves the side of the
// half undecided (an exact or near tie) does the slower exact conversion decide.
void SignificantDigits(double magnitude, int n, Decimal& d) {
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
    int q = -1074;
    if (biased != 0) m |= std::uint64_t(1) << 52, q = biased - 1075;
    const int s = std::countl_zero(m);
    m <<= s, q -= s;  // magnitude = m x 2^q, m in [2^63, 2^64)
    // The decimal exponent from the binary one is at most one too small: one more when the magnitude
    // is surely at least the next power of ten (the rare doubt, within 2 of its mantissa, is left to the
    // check on the digits below). Taken without a branch, as the answer is a toss-up on real data.
    int e10 = FloorLog10Pow2(q + 63);
    const Power10& next = kPowers[static_cast<std::size_t>(e10 + 1 + kPowerRange)];
    e10 += (q > next.exponent) | ((q == next.exponent) & (m - 2 >= next.mantissa));
    for (;;) {
        const Power10& p = kPowers[static_cast<std::size_t>(n - 1 - e10 + kPowerRange)];
        const Wide product = Wide(m) * p.mantissa;  // the scaled value x 2^(64 + shift), less by under 2m
        const auto high = static_cast<std::uint64_t>(product >> 64);
        const int shift = -(q + p.exponent) - 64;  // 3 to 63
        std::uint64_t whole = high >> shift;
        if (whole >= kIntegerPowers[static_cast<std::size_t>(n)]) {
            ++e10;
            continue;
        }
        const std::uint64_t fractionHigh = high & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t halfHigh = std::uint64_t(1) << (shift - 1);
        // Above the half: up. At most the half less 2m: down. Between: the exact way. (The side of the half
        // is a coin toss on real data, so it is taken without a branch.)
        const bool up = (fractionHigh > halfHigh) |
                        ((fractionHigh == halfHigh) & (static_cast<std::uint64_t>(product) != 0));
        const bool down = (product & ((Wide(1) << (64 + shift)) - 1)) + 2 * Wide(m) <= Wide(halfHigh) << 64;
        whole += up;
        if (!up && !down) {
            char buf[64];
            const auto exact =
                std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, n - 1);
            ParseScientific(buf, exact.ptr, d);
            return;
        }
        if (whole == kIntegerPowers[static_cast<std::size_t>(n)]) whole /= 10, ++e10;
        WriteDigits(d.digits(), whole, n);
        int count = n;
        while (count > 1 && d.digits()[count - 1] == u'0') --count;
        d.count = count;
        d.exponent = e10;
        return;
    }
}

int DecimalLength(int v) {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

constexpr int kNumberCapacity = 48;

// Writes the number's text to out (kNumberCapacity characters at least); returns its length. Not
// finite: nothing.
int FormatNumber(double value, int digits, char16_t separator, char16_t* out) {
    if (!std::isfinite(value)) return 0;
    if (value == 0) {
        out[0] = u'0';
        return 1;
    }
    Decimal d;  // digits past count stay unset: copied, never shown
    SignificantDigits(std::fabs(value), digits, d);
    const int e = d.exponent, count = d.count;
    const int fixedLength =
        e >= 0 ? std::max(e + 1, count) + (count > e + 1 ? 1 : 0) : 1 + 1 + (-e - 1) + count;
    const int exponentLength = (count > 1 ? count + 1 : 1) + 1 + (e < 0 ? 1 : 0) + DecimalLength(std::abs(e));
    // The digits go out in fixed-size copies (within kNumberCapacity), the pointer then moved by the
    // length that counts.
    static_assert(kNumberCapacity >= 1 + Decimal::kRoom);
    char16_t* o = out;
    *o = u'-';  // kept when negative: the sign of real data is a coin toss, so no branch
    o += std::signbit(value);
    if (fixedLength <= exponentLength) {
        if (e >= 0) {
            if (count < e + 1) std::fill(d.digits() + count, d.digits() + e + 1, u'0');
            std::memcpy(o, d.digits(), Decimal::kRoom * sizeof(char16_t));
            o += e + 1;
            if (count > e + 1) {
                *o++ = separator;
                std::memcpy(o, d.digits() + e + 1, Decimal::kRoom / 2 * sizeof(char16_t));
                o += count - (e + 1);
            }
        } else {
            *o++ = u'0';
            *o++ = separator;
            for (int i = 0; i < -e - 1; ++i) *o++ = u'0';
            std::memcpy(o, d.digits(), Decimal::kRoom / 2 * sizeof(char16_t));
            o += count;
        }
    } else {
        *o++ = d.digits()[0];
        if (count > 1) {
            *o++ = separator;
            std::memcpy(o, d.digits() + 1, Decimal::kRoom / 2 * sizeof(char16_t));
            o += count - 1;
        }
        *o++ = u'E';
        if (e < 0) *o++ = u'-';
        auto a = static_cast<std::uint32_t>(std::abs(e));
        if (a >= 100)
            *o++ = char16_t(u'0' + a / 100), a %= 100, WritePair(o, a), o += 2;
        else if (a >= 10)
            WritePair(o, a), o += 2;
        else
            *o++ = char16_t(u'0' + a);
    }
    return static_cast<int>(o - out);
}

// Vectors of megabytes filled at once, in huge pages (platform/HugePages.h). Elements are left
// uninitialised by resize, as they are written right after.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    explicit HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
        void* p = bytes >= kHugePage ? AllocateHugePages(bytes) : std::malloc(bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

template <class T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

bool NeedsQuotes(QChar c, QChar delimiter) {
    return c == delimiter || c == u'"' || c == u'\r' || c == u'\n';
}

// ---------------------------------------------------------------- rows

// Assembles rows field by field, one after another, into blocks of text that the rows' strings share: a
// finished row becomes a QString that refers to its place in the block, as a copy of a QString shares
// the original's text, instead of a copy in an allocation of its own. Each row is followed by a '\0' in
// the block, so its string ends like any other. A block lives until its last row (and the builder)
// lets go of it; a row changed later gets a text of its own, as a shared string does.
class RowBuilder {
public:
    // Rows kept together (a whole table) take blocks that double in size up to megabytes, so that a
    // small table stays small and a big one costs few allocations; rows handed on one by one take small
    // blocks, which the heap gives back for the next.
    enum class Rows : std::uint8_t { Kept, Passed };

    RowBuilder(const TableOptions& options, Rows rows, const Calibration& calibration)
        : xFormat_(calibration.xValues),
          yFormat_(calibration.yValues),
          seconds_(options.seconds),
          delimiter_(options.delimiter.unicode()),
          separator_(options.decimalSeparator.unicode()),
          digits_(options.significantDigits),
          delimiterChar_(options.delimiter),
          blockChars_(rows == Rows::Kept ? kFirstKeptBlock : kPassedBlock),
          largestBlock_(rows == Rows::Kept ? kLargestKeptBlock : kPassedBlock) {}
    RowBuilder(const RowBuilder&) = delete;
    RowBuilder& operator=(const RowBuilder&) = delete;
    ~RowBuilder() { Release(); }

    [[gnu::always_inline]] void Number(double value) {
        char16_t* out = Room(1 + kNumberCapacity);
        if (!first_) *out++ = delimiter_;
        first_ = false;
        end_ = out + FormatNumber(value, digits_, separator_, out);
    }

    void Text(const QString& text) { Field(TableField(text, delimiterChar_)); }

    // A chart value of the X or Y axis: a number, or on an axis of dates the date in the axis's format
    // followed, when asked for, by its number of seconds.
    void X(double value) { xFormat_.IsDate() ? Date(value, xFormat_) : Number(value); }
    void Y(double value) { yFormat_.IsDate() ? Date(value, yFormat_) : Number(value); }
    // A value's title, with the title of its seconds column where there is one.
    void XTitle(const QString& title) { Title(title, xFormat_); }
    void YTitle(const QString& title) { Title(title, yFormat_); }
    // The columns a value of the axis takes.
    int XColumns() const { return xFormat_.IsDate() && seconds_ ? 2 : 1; }
    int YColumns() const { return yFormat_.IsDate() && seconds_ ? 2 : 1; }

    // A field already quoted as it needs.
    void Field(const QString& field) {
        const auto n = static_cast<qsizetype>(field.size());
        char16_t* out = Room(1 + n);
        if (!first_) *out++ = delimiter_;
        first_ = false;
        end_ = std::copy_n(reinterpret_cast<const char16_t*>(field.constData()), n, out);
    }

    void Empty() {
        if (!first_) *Room(1) = delimiter_, ++end_;
        first_ = false;
    }

    QString Take() {
        if (!block_) Room(0);
        *end_ = u'\0';
        block_->ref();
        QString row(QString::DataPointer(block_, row_, end_ - row_));
        row_ = end_ = end_ + 1;
        first_ = true;
        return row;
    }

private:
    using Block = QTypedArrayData<char16_t>;

    void Date(double value, const AxisValueFormat& format) {
        if (std::isfinite(value))
            Text(AxisValueText(value, format, locale_, QChar(separator_)));
        else
            Empty();
        if (seconds_) Number(value);
    }

    void Title(const QString& title, const AxisValueFormat& format) {
        Text(title);
        if (format.IsDate() && seconds_) Text(title + QStringLiteral(" seconds"));
    }
    static constexpr qsizetype kPassedBlock = qsizetype(1) << 13;
    static constexpr qsizetype kFirstKeptBlock = qsizetype(1) << 12;
    static constexpr qsizetype kLargestKeptBlock = qsizetype(1) << 22;

    // Where the next n characters go, with room for the row's end after them.
    char16_t* Room(qsizetype n) {
        if (limit_ - end_ <= n) NewBlock(n);
        return end_;
    }

    // The row so far moved to a fresh block with room for n more.
    void NewBlock(qsizetype n) {
        const qsizetype used = end_ - row_;
        auto [block, text] = Block::allocate(std::max(blockChars_, 2 * (used + n + 1)));
        if (!block) throw std::bad_alloc();
        blockChars_ = std::min(2 * blockChars_, largestBlock_);
        AdviseHugePages(text, static_cast<std::size_t>(block->allocatedCapacity()) * sizeof(char16_t));
        std::copy_n(row_, used, text);
        Release();
        block_ = block;
        row_ = text;
        end_ = text + used;
        limit_ = text + block->allocatedCapacity();
    }

    void Release() {
        if (block_ && !block_->deref()) Block::deallocate(block_);
        block_ = nullptr;
    }

    AxisValueFormat xFormat_, yFormat_;
    bool seconds_;
    QLocale locale_ = QLocale::system();
    char16_t delimiter_, separator_;
    int digits_;
    QChar delimiterChar_;
    qsizetype blockChars_, largestBlock_;
    Block* block_ = nullptr;   // the builder's own hold on it
    char16_t* row_ = nullptr;  // the row being written
    char16_t* end_ = nullptr;
    char16_t* limit_ = nullptr;
    bool first_ = true;
};

using RowSink = std::function<bool(const QString&)>;

// Thrown when the sink wants no more rows.
struct StopRows {};

void Emit(const RowSink& sink, RowBuilder& row) {
    if (!sink(row.Take())) throw StopRows{};
}

// The half-widths of x and y over the picture pixel square centred on the relative position.
struct Spread {
    double dx, dy;
};

class SpreadFinder {
public:
    SpreadFinder(const Calibration& calibration, int width, int height)
        : calibration_(calibration),
          stepX_(width > 0 ? 1.0 / width : std::nan("")),
          stepY_(height > 0 ? 1.0 / height : std::nan("")) {}

    Spread At(double relX, double relY) const {
        double x0, y0, x1, y1, x2, y2;
        ImageToData(calibration_, relX, relY, x0, y0);
        ImageToData(calibration_, relX + stepX_, relY, x1, y1);
        ImageToData(calibration_, relX, relY + stepY_, x2, y2);
        return {(std::fabs(x1 - x0) + std::fabs(x2 - x0)) / 2, (std::fabs(y1 - y0) + std::fabs(y2 - y0)) / 2};
    }

    const Calibration& calibration() const { return calibration_; }

private:
    const Calibration& calibration_;
    double stepX_, stepY_;
};

// Which error bar columns a line has (or, for the Long layout, the whole table): y_low and y_high when
// any point has error bars, x_low and x_high after them when any has a left or right bar. Without error
// bars there are none, so such a table is as before.
struct BarColumns {
    bool y = false, x = false;
    void Take(const DataPointList& line) {
        for (int i = 0; i < line.PointCount() && !x; ++i) {
            const ErrorBars* bars = line.At(i).bars.get();
            if (!bars) continue;
            y = true;
            x = bars->hasLeft || bars->hasRight;
        }
    }
};

void BarTitles(RowBuilder& row, BarColumns c, bool capital) {
    if (c.y)
        row.YTitle(capital ? QStringLiteral("Y_low") : QStringLiteral("y_low")),
            row.YTitle(capital ? QStringLiteral("Y_high") : QStringLiteral("y_high"));
    if (c.x)
        row.XTitle(capital ? QStringLiteral("X_low") : QStringLiteral("x_low")),
            row.XTitle(capital ? QStringLiteral("X_high") : QStringLiteral("x_high"));
}

// A point's bar values in the columns; an end that is not there is an empty field.
void BarFields(RowBuilder& row, BarColumns c, const DataPoint* p) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ErrorBars* b = p ? p->bars.get() : nullptr;
    if (c.y) row.Y(b ? b->yLow : nan), row.Y(b ? b->yHigh : nan);
    if (c.x) row.X(b ? b->xLow : nan), row.X(b ? b->xHigh : nan);
}

int BarColumnCount(const RowBuilder& row, BarColumns c) {
    return (c.y ? 2 * row.YColumns() : 0) + (c.x ? 2 * row.XColumns() : 0);
}

void SideBySideRows(const LineList& lines, const SpreadFinder& spread, const TableOptions& options,
                    RowBuilder::Rows kept, const RowSink& sink) {
    RowBuilder row(options, kept, spread.calibration());
    const int columnsPerLine = (options.uncertainty ? 2 : 0) + row.XColumns() + row.YColumns();
    std::vector<BarColumns> bars(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) bars[l].Take(*lines[l]);
    if (options.header) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
            row.Text(lines[l]->name);
            for (int i = 1; i < columnsPerLine + BarColumnCount(row, bars[l]); ++i) row.Empty();
        }
        Emit(sink, row);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (options.uncertainty) {
                row.XTitle(QStringLiteral("X")), row.Text(QStringLiteral("dX"));
                row.YTitle(QStringLiteral("Y")), row.Text(QStringLiteral("dY"));
            } else {
                row.XTitle(QStringLiteral("X")), row.YTitle(QStringLiteral("Y"));
            }
            BarTitles(row, bars[l], true);
        }
        Emit(sink, row);
    }
    int longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line->PointCount());
    for (int i = 0; i < longest; ++i) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const DataPoint* p = lines[l]->GetPoint(i);
            if (!p) {
                for (int c = 0; c < columnsPerLine + BarColumnCount(row, bars[l]); ++c) row.Empty();
                continue;
            } else if (options.uncertainty) {
                const Spread s = spread.At(p->relX, p->relY);
                row.X(p->x), row.Number(s.dx), row.Y(p->y), row.Number(s.dy);
            } else {
                row.X(p->x), row.Y(p->y);
            }
            BarFields(row, bars[l], p);
        }
        Emit(sink, row);
    }
}

void LongRows(const LineList& lines, const SpreadFinder& spread, const TableOptions& options,
              RowBuilder::Rows kept, const RowSink& sink) {
    RowBuilder row(options, kept, spread.calibration());
    BarColumns bars;
    for (const auto& line : lines) bars.Take(*line);
    if (options.header) {
        row.Text(QStringLiteral("line")), row.XTitle(QStringLiteral("x"));
        if (options.uncertainty) row.Text(QStringLiteral("dX"));
        row.YTitle(QStringLiteral("y"));
        if (options.uncertainty) row.Text(QStringLiteral("dY"));
        BarTitles(row, bars, false);
        Emit(sink, row);
    }
    for (const auto& line : lines) {
        const QString name = TableField(line->name, options.delimiter);
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            row.Field(name);
            if (options.uncertainty) {
                const Spread s = spread.At(p->relX, p->relY);
                row.X(p->x), row.Number(s.dx), row.Y(p->y), row.Number(s.dy);
            } else {
                row.X(p->x), row.Y(p->y);
            }
            BarFields(row, bars, p);
            Emit(sink, row);
        }
    }
}

// ---------------------------------------------------------------- shared X

// Runs first on a second thread and second on this one; once both are done, rethrows what either threw.
template <class First, class Second>
void OnTwoThreads(First&& first, Second&& second) {
    std::exception_ptr failure;
    {
        const std::jthread helper([&] {
            try {
                first();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        second();  // when it throws, the helper is joined on the way out
    }
    if (failure) std::rethrow_exception(failure);
}

// A line's point as the shared-X rows read it: its chart values, the same in interpolation units (log10
// on a log axis) and its place on the picture, for the uncertainty.
struct SharedPoint {
    static constexpr bool kPlain = false;
    double x, y;
    double keyX, keyY;
    double relX, relY;
};

// The same on straight axes without the uncertainty, where the chart values are what is interpolated
// and the place is not needed: a third of the memory to fill and to walk.
struct PlainPoint {
    static constexpr bool kPlain = true;
    double x, y;
};

double KeyX(const SharedPoint& p) {
    return p.keyX;
}
double KeyY(const SharedPoint& p) {
    return p.keyY;
}
double KeyX(const PlainPoint& p) {
    return p.x;
}
double KeyY(const PlainPoint& p) {
    return p.y;
}

// A line's points that can be placed on the axes, in X order (capture order among equal X).
template <class Point>
HugePageVector<Point> PlaceablePoints(const DataPointList& line, const Calibration& calibration) {
    const bool logX = calibration.xScale == AxisScale::Log10, logY = calibration.yScale == AxisScale::Log10;
    const int count = line.PointCount();
    HugePageVector<Point> points;
    points.resize(static_cast<std::size_t>(count));
    Point* out = points.data();
    constexpr int kAhead = 8;  // each point is an object of its own: fetched ahead by hand
    for (int i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(&line.At(i + kAhead));
        const DataPoint* p = &line.At(i);
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) continue;
        if constexpr (Point::kPlain) {
            *out++ = {p->x, p->y};
        } else {
            if ((logX && p->x <= 0) || (logY && p->y <= 0)) continue;
            *out++ = {p->x,    p->y,   logX ? std::log10(p->x) : p->x, logY ? std::log10(p->y) : p->y,
                      p->relX, p->relY};
        }
    }
    points.resize(static_cast<std::size_t>(out - points.data()));
    const auto byX = [](const Point& a, const Point& b) { return a.x < b.x; };
    // Lines are mostly captured from left to right: a sorted line costs one pass.
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    return points;
}

template <class Point>
using PlacedLines = std::vector<HugePageVector<Point>>;
using Grid = HugePageVector<double>;

// Runs of points, each from its first to past its last.
template <class Point>
using PointRanges = std::vector<std::pair<const Point*, const Point*>>;

// The points of each line with an X from lo up to below hi.
template <class Point>
PointRanges<Point> PointsBetween(const PlacedLines<Point>& placed, double lo, double hi) {
    PointRanges<Point> ranges;
    for (const auto& points : placed) {
        const auto below = [](double limit) { return [limit](const Point& p) { return p.x < limit; }; };
        const Point* end = points.data() + points.size();
        const Point* first = std::partition_point(points.data(), end, below(lo));
        const Point* last = std::partition_point(first, end, below(hi));
        if (first != last) ranges.emplace_back(first, last);
    }
    return ranges;
}

template <class Point>
std::size_t PointsIn(const PointRanges<Point>& ranges) {
    std::size_t total = 0;
    for (const auto& [first, last] : ranges) total += static_cast<std::size_t>(last - first);
    return total;
}

// Every distinct X of the ranges, ascending, written to out (room for all of their points); returns how
// many. Each line is in X order already, so the lines' runs are merged in pairs, level by level, between
// out and a second buffer, starting in the one where the last level ends in out.
template <class Point>
std::size_t UnionOfX(const PointRanges<Point>& ranges, double* out) {
    const std::size_t total = PointsIn(ranges);
    int levels = 0;
    for (std::size_t runs = ranges.size(); runs > 1; runs = (runs + 1) / 2) ++levels;
    Grid spare;
    spare.resize(levels > 0 ? total : 0);
    double* from = levels % 2 == 0 ? out : spare.data();
    double* to = levels % 2 == 0 ? spare.data() : out;
    std::vector<std::size_t> bounds{0};
    for (const auto& [first, last] : ranges) {
        double* x = from + bounds.back();
        for (const Point* p = first; p != last; ++p) *x++ = p->x;
        bounds.push_back(static_cast<std::size_t>(x - from));
    }
    // Which run gives the next value is a coin toss: taken without a branch.
    const auto merge = [](const double* a, const double* aEnd, const double* b, const double* bEnd,
                          double* into) {
        while (a != aEnd && b != bEnd) {
            const bool fromB = *b < *a;
            *into++ = fromB ? *b : *a;
            b += fromB;
            a += !fromB;
        }
        std::copy(b, bEnd, std::copy(a, aEnd, into));
    };
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
            if (r + 2 < bounds.size()) {
                merge(from + bounds[r], from + bounds[r + 1], from + bounds[r + 1], from + bounds[r + 2],
                      to + bounds[r]);
                merged.push_back(bounds[r + 2]);
            } else {
                std::copy(from + bounds[r], from + bounds[r + 1], to + bounds[r]);
                merged.push_back(bounds[r + 1]);
            }
        }
        std::swap(from, to);
        bounds.swap(merged);
    }
    return static_cast<std::size_t>(std::unique(out, out + total) - out);
}

template <class Point>
Grid UnionOfX(const PlacedLines<Point>& placed) {
    const auto ranges = PointsBetween(placed, -INFINITY, INFINITY);
    Grid grid;
    grid.resize(PointsIn(ranges));
    grid.resize(UnionOfX(ranges, grid.data()));
    return grid;
}

// The same on two threads, each taking the X on one side of the middle X of the longest line, into its
// own part of the grid.
template <class Point>
Grid UnionOfXOnTwoThreads(const PlacedLines<Point>& placed) {
    const auto longest = std::max_element(placed.begin(), placed.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (longest == placed.end() || longest->empty()) return {};
    const double middle = (*longest)[longest->size() / 2].x;
    const auto lower = PointsBetween(placed, -INFINITY, middle),
               upper = PointsBetween(placed, middle, INFINITY);
    const std::size_t lowerTotal = PointsIn(lower), upperTotal = PointsIn(upper);
    Grid grid;
    grid.resize(lowerTotal + upperTotal);
    std::size_t lowerCount = 0, upperCount = 0;
    OnTwoThreads([&] { lowerCount = UnionOfX(lower, grid.data()); },
                 [&] { upperCount = UnionOfX(upper, grid.data() + lowerTotal); });
    std::copy(grid.begin() + static_cast<std::ptrdiff_t>(lowerTotal),
              grid.begin() + static_cast<std::ptrdiff_t>(lowerTotal + upperCount),
              grid.begin() + static_cast<std::ptrdiff_t>(lowerCount));
    grid.resize(lowerCount + upperCount);
    return grid;
}

template <class Point>
Grid SharedGrid(const PlacedLines<Point>& placed, double step) {
    Grid grid;
    if (step == 0) return UnionOfX(placed);
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& points : placed) {
        if (points.empty()) continue;
        lo = std::min(lo, points.front().x);
        hi = std::max(hi, points.back().x);
    }
    if (lo > hi) return grid;
    // A step that lands on the largest X up to rounding still reaches it.
    const double steps = std::floor((hi - lo) / step * (1 + 1e-12) + 1e-9);
    if (!(steps + 1 <= static_cast<double>(kMaxTableRows)))
        throw std::invalid_argument(
            QStringLiteral("The X step makes more than %1 rows.").arg(kMaxTableRows).toStdString());
    const auto count = static_cast<std::size_t>(steps) + 1;
    grid.reserve(count);
    for (std::size_t i = 0; i < count; ++i) grid.push_back(std::min(lo + static_cast<double>(i) * step, hi));
    return grid;
}

void SharedXHeader(const LineList& lines, const TableOptions& options, RowBuilder& row) {
    row.XTitle(QStringLiteral("X"));
    for (const auto& line : lines) {
        row.YTitle(line->name);
        if (options.uncertainty) row.Text(QStringLiteral("dY"));
    }
}

// What the shared-X rows are made of: each line's placeable points and the column of X.
template <class Point>
struct SharedTable {
    PlacedLines<Point> placed;
    Grid grid;
    bool logX = false, logY = false;
};

// twoThreads: the lines' points are put in order, and their X merged, on two threads.
template <class Point>
SharedTable<Point> MakeSharedTable(const LineList& lines, const Calibration& calibration,
                                   const TableOptions& options, bool twoThreads = false) {
    SharedTable<Point> table;
    table.placed.resize(lines.size());
    const auto place = [&](std::size_t from, std::size_t to) {
        for (std::size_t l = from; l < to; ++l)
            table.placed[l] = PlaceablePoints<Point>(*lines[l], calibration);
    };
    if (twoThreads) {
        // The lines split where half of all points lie on either side.
        std::size_t total = 0, half = 0, split = 0;
        for (const auto& line : lines) total += static_cast<std::size_t>(line->PointCount());
        while (split < lines.size() && 2 * half < total)
            half += static_cast<std::size_t>(lines[split++]->PointCount());
        OnTwoThreads([&] { place(0, split); }, [&] { place(split, lines.size()); });
    } else {
        place(0, lines.size());
    }
    table.grid = twoThreads && options.xStep == 0 ? UnionOfXOnTwoThreads(table.placed)
                                                  : SharedGrid(table.placed, options.xStep);
    table.logX = calibration.xScale == AxisScale::Log10;
    table.logY = calibration.yScale == AxisScale::Log10;
    return table;
}

// The rows of grid[begin, end), each handed to deliver(RowBuilder&) in order to be taken.
template <class Point, class Deliver>
void SharedXGridRows(const SharedTable<Point>& table, const SpreadFinder& spread, const TableOptions& options,
                     std::size_t begin, std::size_t end, RowBuilder& row, Deliver&& deliver) {
    // Each thread walks its own copies of what it reads for every cell, away from the cache lines that
    // the other thread writes.
    struct Cursor {
        const Point* first;
        const Point* at;  // the first point at or after the row's X
        const Point* last;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(table.placed.size());
    for (const auto& points : table.placed) {
        const Point* first = points.data();
        const Point* last = first + points.size();
        const Point* at = begin < end
                              ? std::partition_point(
                                    first, last, [x = table.grid[begin]](const Point& p) { return p.x < x; })
                              : first;
        cursors.push_back({first, at, last});
    }
    // Plain points are only made on straight axes without the uncertainty.
    const bool logX = !Point::kPlain && table.logX, logY = !Point::kPlain && table.logY,
               uncertainty = !Point::kPlain && options.uncertainty;
    const double* const grid = table.grid.data();
    // A row's values are all worked out before any is written, so that the lines' interpolations do not
    // wait on one another's digits. An empty cell is a NaN, which writes as nothing.
    std::vector<double> cells(cursors.size() * (uncertainty ? 2 : 1));
    for (std::size_t r = begin; r < end; ++r) {
        const double x = grid[r];
        const double keyX = logX ? std::log10(x) : x;
        double* cell = cells.data();
        for (Cursor& c : cursors) {
            const Point*& i = c.at;
            while (i < c.last && i->x < x) ++i;
            // A line's cursor moves on every few rows, too slowly for the processor to see a stream in
            // its points: they are fetched ahead by hand.
            __builtin_prefetch(c.last - i > 8 ? i + 8 : i);
            if (i < c.last && i->x == x) {
                *cell++ = i->y;
                if constexpr (!Point::kPlain)
                    if (uncertainty) *cell++ = spread.At(i->relX, i->relY).dy;
            } else if (i == c.first || i == c.last) {
                *cell++ = NAN;
                if (uncertainty) *cell++ = NAN;
            } else {
                // Between the last point of the X before and the first of the X after: a vertical step
                // in the line is kept on both sides.
                const Point& a = i[-1];
                const Point& b = *i;
                const double t = (keyX - KeyX(a)) / (KeyX(b) - KeyX(a));
                const double key = KeyY(a) + t * (KeyY(b) - KeyY(a));
                *cell++ = logY ? std::pow(10.0, key) : key;
                if constexpr (!Point::kPlain)
                    if (uncertainty)
                        *cell++ =
                            spread.At(a.relX + t * (b.relX - a.relX), a.relY + t * (b.relY - a.relY)).dy;
            }
        }
        row.X(x);
        if (uncertainty) {
            for (std::size_t k = 0; k < cells.size(); k += 2) row.Y(cells[k]), row.Number(cells[k + 1]);
        } else {
            for (const double value : cells) row.Y(value);
        }
        deliver(row);
    }
}

template <class Point>
void SharedXRows(const LineList& lines, const Calibration& calibration, const SpreadFinder& spread,
                 const TableOptions& options, const RowSink& sink) {
    RowBuilder row(options, RowBuilder::Rows::Passed, calibration);
    if (options.header) {
        SharedXHeader(lines, options, row);
        Emit(sink, row);
    }
    const SharedTable<Point> table = MakeSharedTable<Point>(lines, calibration, options);
    SharedXGridRows(table, spread, options, 0, table.grid.size(), row, [&sink](RowBuilder& done) {
        if (!sink(done.Take())) throw StopRows{};
    });
}

// Below this many rows a table is built on the calling thread alone.
constexpr std::size_t kParallelRows = 50'000;
// Rows taken at a time by each thread of a big table: small enough that a thread slowed by other work on
// the machine leaves the rest to the other.
constexpr std::size_t kRowsPerChunk = 8'192;

// The whole shared-X table. A big one is built on two threads that take chunks of rows in turn, each row
// put in its own place in the list, so the rows come out the same as from one thread.
template <class Point>
QStringList SharedXTable(const LineList& lines, const Calibration& calibration, const SpreadFinder& spread,
                         const TableOptions& options) {
    QStringList rows;
    RowBuilder row(options, RowBuilder::Rows::Kept, calibration);
    if (options.header) {
        SharedXHeader(lines, options, row);
        rows.append(row.Take());
    }
    std::size_t points = 0;
    for (const auto& line : lines) points += static_cast<std::size_t>(line->PointCount());
    const bool twoThreads = std::thread::hardware_concurrency() >= 2;
    const SharedTable<Point> table =
        MakeSharedTable<Point>(lines, calibration, options, twoThreads && points >= kParallelRows);
    const std::size_t count = table.grid.size();
    if (count < kParallelRows || !twoThreads) {
        rows.reserve(rows.size() + static_cast<qsizetype>(count));
        SharedXGridRows(table, spread, options, 0, count, row,
                        [&rows](RowBuilder& done) { rows.append(done.Take()); });
        return rows;
    }
    const qsizetype first = rows.size();
    rows.reserve(first + static_cast<qsizetype>(count));
    AdviseHugePages(rows.constData(), static_cast<std::size_t>(rows.capacity()) * sizeof(QString));
    rows.resize(first + static_cast<qsizetype>(count));
    QString* const out = rows.data() + first;
    const std::size_t chunks = (count + kRowsPerChunk - 1) / kRowsPerChunk;
    std::atomic<std::size_t> nextChunk{0};
    // Builds chunks until none is left.
    const auto build = [&](RowBuilder& builder) {
        try {
            for (;;) {
                const std::size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
                if (c >= chunks) return;
                const std::size_t begin = c * kRowsPerChunk, end = std::min(begin + kRowsPerChunk, count);
                QString* slot = out + begin;
                SharedXGridRows(table, spread, options, begin, end, builder,
                                [&slot](RowBuilder& done) { *slot++ = done.Take(); });
            }
        } catch (...) {
            nextChunk.store(chunks);  // the table fails anyway: the other thread may stop
            throw;
        }
    };
    OnTwoThreads(
        [&] {
            RowBuilder builder(options, RowBuilder::Rows::Kept, calibration);
            build(builder);
        },
        [&] { build(row); });
    return rows;
}

// Whether the shared-X rows can be made from plain points.
bool PlainPoints(const Calibration& calibration, const TableOptions& options) {
    return calibration.xScale != AxisScale::Log10 && calibration.yScale != AxisScale::Log10 &&
           !options.uncertainty;
}

}  // namespace

QString TableOptionsProblem(const TableOptions& options) {
    const QChar d = options.delimiter, s = options.decimalSeparator;
    if (options.significantDigits < 1 || options.significantDigits > 17)
        return QStringLiteral("The number of significant digits must be from 1 to 17.");
    if (d == s) return QStringLiteral("The delimiter and the decimal separator must differ.");
    if (d == u'"' || d == u'\r' || d == u'\n' || d.isDigit() || d == u'-' || d == u'E')
        return QStringLiteral("The delimiter cannot be a double quote, a line end, a digit, \"-\" or \"E\".");
    if (s == u'"' || s == u'\r' || s == u'\n' || s.isDigit() || s == u'-' || s == u'E')
        return QStringLiteral(
            "The decimal separator cannot be a double quote, a line end, a digit, \"-\" or \"E\".");
    if (!(options.xStep >= 0) || !std::isfinite(options.xStep))
        return QStringLiteral("The X step must be 0 (every X) or a positive number.");
    return {};
}

QString TableNumber(double value, int significantDigits, QChar decimalSeparator) {
    char16_t buf[kNumberCapacity];
    const int n = FormatNumber(value, std::clamp(significantDigits, 1, 17), decimalSeparator.unicode(), buf);
    return QString(reinterpret_cast<const QChar*>(buf), n);
}

QString TableField(const QString& text, QChar delimiter) {
    if (std::none_of(text.begin(), text.end(), [delimiter](QChar c) { return NeedsQuotes(c, delimiter); }))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

namespace {

// Every row to row.
void EachRow(const LineList& lines, const Calibration& calibration, int pictureWidth, int pictureHeight,
             const TableOptions& options, RowBuilder::Rows kept, const RowSink& row) {
    const QString problem = TableOptionsProblem(options);
    if (!problem.isEmpty()) throw std::invalid_argument(problem.toStdString());
    const SpreadFinder spread(calibration, pictureWidth, pictureHeight);
    try {
        switch (options.layout) {
            case TableLayout::SideBySide:
                SideBySideRows(lines, spread, options, kept, row);
                break;
            case TableLayout::SharedX:
                if (PlainPoints(calibration, options))
                    SharedXRows<PlainPoint>(lines, calibration, spread, options, row);
                else
                    SharedXRows<SharedPoint>(lines, calibration, spread, options, row);
                break;
            case TableLayout::Long:
                LongRows(lines, spread, options, kept, row);
                break;
        }
    } catch (const StopRows&) {
        // The caller has what it wanted.
    }
}

}  // namespace

void ForEachTableRow(const LineList& lines, const Calibration& calibration, int pictureWidth,
                     int pictureHeight, const TableOptions& options,
                     const std::function<bool(const QString& row)>& row) {
    EachRow(lines, calibration, pictureWidth, pictureHeight, options, RowBuilder::Rows::Passed, row);
}

QStringList TableRows(const LineList& lines, const Calibration& calibration, int pictureWidth,
                      int pictureHeight, const TableOptions& options) {
    if (options.layout == TableLayout::SharedX) {
        const QString problem = TableOptionsProblem(options);
        if (!problem.isEmpty()) throw std::invalid_argument(problem.toStdString());
        const SpreadFinder spread(calibration, pictureWidth, pictureHeight);
        return PlainPoints(calibration, options)
                   ? SharedXTable<PlainPoint>(lines, calibration, spread, options)
                   : SharedXTable<SharedPoint>(lines, calibration, spread, options);
    }
    QStringList rows;
    EachRow(lines, calibration, pictureWidth, pictureHeight, options, RowBuilder::Rows::Kept,
            [&rows](const QString& row) {
                rows.append(row);
                return true;
            });
    return rows;
}

void WriteTableFile(const QString& path, const LineList& lines, const Calibration& calibration,
                    int pictureWidth, int pictureHeight, const TableOptions& options) {
    // Check the options before the file is touched.
    const QString problem = TableOptionsProblem(options);
    if (!problem.isEmpty()) throw std::invalid_argument(problem.toStdString());
    SafeFileWriter file(path);
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QByteArray buffer;
    constexpr qsizetype kFlushSize = 1 << 20;
    auto flush = [&] {
        file.Write(buffer.constData(), static_cast<std::size_t>(buffer.size()));
        buffer.resize(0);
    };
    ForEachTableRow(lines, calibration, pictureWidth, pictureHeight, options, [&](const QString& row) {
        buffer += encoder.encode(row);
        buffer += "\r\n";
        if (buffer.size() >= kFlushSize) flush();
        return true;
    });
    flush();
    file.Commit();
}
