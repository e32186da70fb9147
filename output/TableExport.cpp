#include "output/TableExport.h"

#include "output/SafeFileWriter.h"

#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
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

bool NeedsQuotes(QChar c, QChar delimiter) {
    return c == delimiter || c == u'"' || c == u'\r' || c == u'\n';
}

// ---------------------------------------------------------------- rows

// Assembles one row field by field into a reused buffer, then makes it one QString of its own size.
class RowBuilder {
public:
    explicit RowBuilder(const TableOptions& options)
        : delimiter_(options.delimiter.unicode()),
          separator_(options.decimalSeparator.unicode()),
          digits_(options.significantDigits),
          delimiterChar_(options.delimiter),
          buffer_(256) {}

    void Number(double value) {
        char16_t* out = Room(1 + kNumberCapacity);
        if (!first_) *out++ = delimiter_;
        first_ = false;
        out += FormatNumber(value, digits_, separator_, out);
        size_ = static_cast<std::size_t>(out - buffer_.data());
    }

    void Text(const QString& text) { Field(TableField(text, delimiterChar_)); }

    // A field already quoted as it needs.
    void Field(const QString& field) {
        const auto n = static_cast<std::size_t>(field.size());
        char16_t* out = Room(1 + n);
        if (!first_) *out++ = delimiter_;
        first_ = false;
        std::copy_n(reinterpret_cast<const char16_t*>(field.constData()), n, out);
        size_ = static_cast<std::size_t>(out + n - buffer_.data());
    }

    void Empty() {
        if (!first_) *Room(1) = delimiter_, ++size_;
        first_ = false;
    }

    QString Take() {
        QString row(reinterpret_cast<const QChar*>(buffer_.data()), static_cast<qsizetype>(size_));
        size_ = 0;
        first_ = true;
        return row;
    }

    // The row appended to text instead, its end recorded in ends.
    void TakeInto(std::vector<char16_t>& text, std::vector<std::size_t>& ends) {
        text.insert(text.end(), buffer_.data(), buffer_.data() + size_);
        ends.push_back(text.size());
        size_ = 0;
        first_ = true;
    }

private:
    // Where the next n characters go.
    char16_t* Room(std::size_t n) {
        if (size_ + n > buffer_.size()) buffer_.resize(std::max(2 * buffer_.size(), size_ + n));
        return buffer_.data() + size_;
    }

    char16_t delimiter_, separator_;
    int digits_;
    QChar delimiterChar_;
    std::vector<char16_t> buffer_;
    std::size_t size_ = 0;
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

private:
    const Calibration& calibration_;
    double stepX_, stepY_;
};

void SideBySideRows(const LineList& lines, const SpreadFinder& spread, const TableOptions& options,
                    const RowSink& sink) {
    RowBuilder row(options);
    const int columnsPerLine = options.uncertainty ? 4 : 2;
    if (options.header) {
        for (const auto& line : lines) {
            row.Text(line->name);
            for (int i = 1; i < columnsPerLine; ++i) row.Empty();
        }
        Emit(sink, row);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (options.uncertainty) {
                row.Text(QStringLiteral("X")), row.Text(QStringLiteral("dX"));
                row.Text(QStringLiteral("Y")), row.Text(QStringLiteral("dY"));
            } else {
                row.Text(QStringLiteral("X")), row.Text(QStringLiteral("Y"));
            }
        }
        Emit(sink, row);
    }
    int longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line->PointCount());
    for (int i = 0; i < longest; ++i) {
        for (const auto& line : lines) {
            const DataPoint* p = line->GetPoint(i);
            if (!p) {
                for (int c = 0; c < columnsPerLine; ++c) row.Empty();
            } else if (options.uncertainty) {
                const Spread s = spread.At(p->relX, p->relY);
                row.Number(p->x), row.Number(s.dx), row.Number(p->y), row.Number(s.dy);
            } else {
                row.Number(p->x), row.Number(p->y);
            }
        }
        Emit(sink, row);
    }
}

void LongRows(const LineList& lines, const SpreadFinder& spread, const TableOptions& options,
              const RowSink& sink) {
    RowBuilder row(options);
    if (options.header) {
        row.Text(QStringLiteral("line")), row.Text(QStringLiteral("x"));
        if (options.uncertainty) row.Text(QStringLiteral("dX"));
        row.Text(QStringLiteral("y"));
        if (options.uncertainty) row.Text(QStringLiteral("dY"));
        Emit(sink, row);
    }
    for (const auto& line : lines) {
        const QString name = TableField(line->name, options.delimiter);
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            row.Field(name);
            if (options.uncertainty) {
                const Spread s = spread.At(p->relX, p->relY);
                row.Number(p->x), row.Number(s.dx), row.Number(p->y), row.Number(s.dy);
            } else {
                row.Number(p->x), row.Number(p->y);
            }
            Emit(sink, row);
        }
    }
}

// ---------------------------------------------------------------- shared X

struct SharedPoint {
    double x, y;        // chart values
    double keyX, keyY;  // the same in interpolation units: log10 on a log axis
    double relX, relY;
};

// A line's points that can be placed on the axes, in X order (capture order among equal X).
std::vector<SharedPoint> PlaceablePoints(const DataPointList& line, const Calibration& calibration) {
    const bool logX = calibration.xScale == AxisScale::Log10, logY = calibration.yScale == AxisScale::Log10;
    std::vector<SharedPoint> points;
    points.reserve(static_cast<std::size_t>(line.PointCount()));
    for (int i = 0; i < line.PointCount(); ++i) {
        const DataPoint* p = line.GetPoint(i);
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) continue;
        if ((logX && p->x <= 0) || (logY && p->y <= 0)) continue;
        points.push_back(
            {p->x, p->y, logX ? std::log10(p->x) : p->x, logY ? std::log10(p->y) : p->y, p->relX, p->relY});
    }
    const auto byX = [](const SharedPoint& a, const SharedPoint& b) { return a.x < b.x; };
    // Lines are mostly captured from left to right: a sorted line costs one pass.
    if (!std::is_sorted(points.begin(), points.end(), byX))
        std::stable_sort(points.begin(), points.end(), byX);
    return points;
}

std::vector<double> SharedGrid(const std::vector<std::vector<SharedPoint>>& placed, double step) {
    std::vector<double> grid;
    if (step == 0) {
        std::size_t total = 0;
        for (const auto& points : placed) total += points.size();
        grid.reserve(total);
        // Each line is in X order already: merge the runs instead of sorting them all again.
        for (const auto& points : placed) {
            const auto mid = static_cast<std::ptrdiff_t>(grid.size());
            for (const SharedPoint& p : points) grid.push_back(p.x);
            std::inplace_merge(grid.begin(), grid.begin() + mid, grid.end());
        }
        grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
        return grid;
    }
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
    row.Text(QStringLiteral("X"));
    for (const auto& line : lines) {
        row.Text(line->name);
        if (options.uncertainty) row.Text(QStringLiteral("dY"));
    }
}

// What the shared-X rows are made of: each line's placeable points and the column of X.
struct SharedTable {
    std::vector<std::vector<SharedPoint>> placed;
    std::vector<double> grid;
    bool logX = false, logY = false;
};

SharedTable MakeSharedTable(const LineList& lines, const Calibration& calibration,
                            const TableOptions& options) {
    SharedTable table;
    table.placed.reserve(lines.size());
    for (const auto& line : lines) table.placed.push_back(PlaceablePoints(*line, calibration));
    table.grid = SharedGrid(table.placed, options.xStep);
    table.logX = calibration.xScale == AxisScale::Log10;
    table.logY = calibration.yScale == AxisScale::Log10;
    return table;
}

// The rows of grid[begin, end), each handed to deliver(RowBuilder&) in order to be taken.
template <class Deliver>
void SharedXGridRows(const SharedTable& table, const SpreadFinder& spread, const TableOptions& options,
                     std::size_t begin, std::size_t end, RowBuilder& row, Deliver&& deliver) {
    const auto& placed = table.placed;
    // Per line: its first point at or after the row's X.
    std::vector<std::size_t> next(placed.size(), 0);
    if (begin < end) {
        for (std::size_t l = 0; l < placed.size(); ++l) {
            next[l] = static_cast<std::size_t>(
                std::partition_point(placed[l].begin(), placed[l].end(),
                                     [x = table.grid[begin]](const SharedPoint& p) { return p.x < x; }) -
                placed[l].begin());
        }
    }
    for (std::size_t r = begin; r < end; ++r) {
        const double x = table.grid[r];
        row.Number(x);
        const double keyX = table.logX ? std::log10(x) : x;
        for (std::size_t l = 0; l < placed.size(); ++l) {
            const auto& points = placed[l];
            std::size_t& i = next[l];
            while (i < points.size() && points[i].x < x) ++i;
            if (i < points.size() && points[i].x == x) {
                row.Number(points[i].y);
                if (options.uncertainty) row.Number(spread.At(points[i].relX, points[i].relY).dy);
            } else if (i == 0 || i == points.size()) {
                row.Empty();
                if (options.uncertainty) row.Empty();
            } else {
                // Between the last point of the X before and the first of the X after: a vertical step
                // in the line is kept on both sides.
                const SharedPoint& a = points[i - 1];
                const SharedPoint& b = points[i];
                const double t = (keyX - a.keyX) / (b.keyX - a.keyX);
                const double key = a.keyY + t * (b.keyY - a.keyY);
                row.Number(table.logY ? std::pow(10.0, key) : key);
                if (options.uncertainty)
                    row.Number(spread.At(a.relX + t * (b.relX - a.relX), a.relY + t * (b.relY - a.relY)).dy);
            }
        }
        deliver(row);
    }
}

void SharedXRows(const LineList& lines, const Calibration& calibration, const SpreadFinder& spread,
                 const TableOptions& options, const RowSink& sink) {
    RowBuilder row(options);
    if (options.header) {
        SharedXHeader(lines, options, row);
        Emit(sink, row);
    }
    const SharedTable table = MakeSharedTable(lines, calibration, options);
    SharedXGridRows(table, spread, options, 0, table.grid.size(), row, [&sink](RowBuilder& done) {
        if (!sink(done.Take())) throw StopRows{};
    });
}

// Below this many rows a table is built on the calling thread alone.
constexpr std::size_t kParallelRows = 50'000;
// Rows taken at a time by each thread of a big table: small enough that a thread slowed by other work on
// the machine leaves the rest to the other.
constexpr std::size_t kRowsPerChunk = 8'192;

// The texts of a chunk of rows, one after the other.
struct FlatRows {
    std::vector<char16_t> text;
    std::vector<std::size_t> ends;
};

// The whole shared-X table. A big one is built on two threads that take chunks of rows in turn, each row
// put in its own place in the list, so the rows come out the same as from one thread. Only the calling
// thread makes the row strings: the other one writes its chunks as plain text that the calling thread
// turns into strings between chunks of its own. (Strings made on both threads cost more than they
// save: growing the second thread's heap in small steps holds up the first one's page faults.)
QStringList SharedXTable(const LineList& lines, const Calibration& calibration, const SpreadFinder& spread,
                         const TableOptions& options) {
    QStringList rows;
    RowBuilder row(options);
    if (options.header) {
        SharedXHeader(lines, options, row);
        rows.append(row.Take());
    }
    const SharedTable table = MakeSharedTable(lines, calibration, options);
    const std::size_t count = table.grid.size();
    if (count < kParallelRows || std::thread::hardware_concurrency() < 2) {
        rows.reserve(rows.size() + static_cast<qsizetype>(count));
        SharedXGridRows(table, spread, options, 0, count, row,
                        [&rows](RowBuilder& done) { rows.append(done.Take()); });
        return rows;
    }
    const qsizetype first = rows.size();
    rows.resize(first + static_cast<qsizetype>(count));
    QString* const out = rows.data() + first;
    const std::size_t chunks = (count + kRowsPerChunk - 1) / kRowsPerChunk;
    std::atomic<std::size_t> nextChunk{0};
    std::vector<FlatRows> flat(chunks);
    enum : int { kMine, kTheirsDone, kStored };
    std::vector<std::atomic<int>> state(chunks);
    const auto rowsOf = [&](std::size_t chunk) {
        return std::pair{chunk * kRowsPerChunk, std::min((chunk + 1) * kRowsPerChunk, count)};
    };
    // The text buffers of chunks already made into strings, for the other thread's next chunks: a
    // chunk's text is megabytes, which a fresh buffer would take from the system page by page each time.
    std::mutex sparesMutex;
    std::vector<FlatRows> spares;
    // Makes strings of the other thread's finished chunks.
    const auto store = [&](std::size_t upTo) {
        for (std::size_t c = 0; c < upTo; ++c) {
            if (state[c].load(std::memory_order_acquire) != kTheirsDone) continue;
            QString* slot = out + rowsOf(c).first;
            std::size_t from = 0;
            for (const std::size_t end : flat[c].ends) {
                *slot++ = QString(reinterpret_cast<const QChar*>(flat[c].text.data() + from),
                                  static_cast<qsizetype>(end - from));
                from = end;
            }
            FlatRows done = std::move(flat[c]);
            done.text.clear(), done.ends.clear();
            {
                const std::lock_guard lock(sparesMutex);
                spares.push_back(std::move(done));
            }
            state[c].store(kStored, std::memory_order_relaxed);
        }
    };
    std::exception_ptr failure;
    {
        const std::jthread helper([&] {
            try {
                RowBuilder builder(options);
                for (;;) {
                    const std::size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
                    if (c >= chunks) return;
                    const auto [begin, end] = rowsOf(c);
                    FlatRows& f = flat[c];
                    {
                        const std::lock_guard lock(sparesMutex);
                        if (!spares.empty()) {
                            f = std::move(spares.back());
                            spares.pop_back();
                        }
                    }
                    f.ends.reserve(end - begin);
                    SharedXGridRows(table, spread, options, begin, end, builder,
                                    [&f](RowBuilder& done) { done.TakeInto(f.text, f.ends); });
                    state[c].store(kTheirsDone, std::memory_order_release);
                }
            } catch (...) {
                failure = std::current_exception();
                nextChunk.store(chunks);  // the table fails anyway: the other thread may stop
            }
        });
        try {
            for (;;) {
                const std::size_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
                if (c >= chunks) break;
                const auto [begin, end] = rowsOf(c);
                QString* slot = out + begin;
                SharedXGridRows(table, spread, options, begin, end, row,
                                [&slot](RowBuilder& done) { *slot++ = done.Take(); });
                store(c);
            }
        } catch (...) {
            nextChunk.store(chunks);
            throw;  // after the helper has joined
        }
    }
    if (failure) std::rethrow_exception(failure);
    store(chunks);
    return rows;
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

void ForEachTableRow(const LineList& lines, const Calibration& calibration, int pictureWidth,
                     int pictureHeight, const TableOptions& options,
                     const std::function<bool(const QString& row)>& row) {
    const QString problem = TableOptionsProblem(options);
    if (!problem.isEmpty()) throw std::invalid_argument(problem.toStdString());
    const SpreadFinder spread(calibration, pictureWidth, pictureHeight);
    try {
        switch (options.layout) {
            case TableLayout::SideBySide:
                SideBySideRows(lines, spread, options, row);
                break;
            case TableLayout::SharedX:
                SharedXRows(lines, calibration, spread, options, row);
                break;
            case TableLayout::Long:
                LongRows(lines, spread, options, row);
                break;
        }
    } catch (const StopRows&) {
        // The caller has what it wanted.
    }
}

QStringList TableRows(const LineList& lines, const Calibration& calibration, int pictureWidth,
                      int pictureHeight, const TableOptions& options) {
    if (options.layout == TableLayout::SharedX) {
        const QString problem = TableOptionsProblem(options);
        if (!problem.isEmpty()) throw std::invalid_argument(problem.toStdString());
        return SharedXTable(lines, calibration, SpreadFinder(calibration, pictureWidth, pictureHeight),
                            options);
    }
    QStringList rows;
    ForEachTableRow(lines, calibration, pictureWidth, pictureHeight, options, [&rows](const QString& row) {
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
