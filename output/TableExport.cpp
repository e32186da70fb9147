#include "output/TableExport.h"

#include "output/SafeFileWriter.h"

#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- numbers

// A finite, non-zero magnitude as significant digits d1 d2 ... dcount (no trailing zeros) and the
// exponent e of d1.d2d3... x 10^e.
struct Decimal {
    char digits[32];
    int count = 0;
    int exponent = 0;
};

// Reads std::to_chars' scientific form "d[.ddd]e[+-]xx".
void ParseScientific(const char* first, const char* last, Decimal& d) {
    const char* p = first;
    d.count = 0;
    d.digits[d.count++] = *p++;
    if (p < last && *p == '.') {
        for (++p; p < last && *p != 'e'; ++p) d.digits[d.count++] = *p;
    }
    ++p;  // 'e'
    if (p < last && *p == '+') ++p;
    std::from_chars(p, last, d.exponent);
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// Keeps the first n digits, rounding on digit n + 1 (which the caller knows is not a tie).
void RoundDigits(Decimal& d, int n) {
    const bool up = d.digits[n] >= '5';
    d.count = n;
    if (up) {
        int i = n - 1;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits[0] = '1';
            d.count = 1;
            ++d.exponent;
        }
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// The magnitude rounded to n significant digits. Rounding the exact binary value is what
// std::to_chars with a precision does, but the shortest round-trip form is several times faster and,
// for n <= 15, rounds to the same digits unless its digit n + 1 is its last and a 5 (a possible tie):
// a 15-digit grid is coarser than the spacing of doubles, so no rounding boundary lies between the
// double and its shortest form. Seventeen digits tell every double apart; sixteen and seventeen go the
// exact way.
void SignificantDigits(double magnitude, int n, Decimal& d) {
    char buf[64];
    if (n <= 15) {
        const auto shortest = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
        ParseScientific(buf, shortest.ptr, d);
        if (d.count <= n) return;
        if (!(d.count == n + 1 && d.digits[n] == '5')) {
            RoundDigits(d, n);
            return;
        }
    }
    const auto exact = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, n - 1);
    ParseScientific(buf, exact.ptr, d);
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
    Decimal d;
    SignificantDigits(std::fabs(value), digits, d);
    const int e = d.exponent, count = d.count;
    const int fixedLength =
        e >= 0 ? std::max(e + 1, count) + (count > e + 1 ? 1 : 0) : 1 + 1 + (-e - 1) + count;
    const int exponentLength = (count > 1 ? count + 1 : 1) + 1 + (e < 0 ? 1 : 0) + DecimalLength(std::abs(e));
    char16_t* o = out;
    if (value < 0) *o++ = u'-';
    if (fixedLength <= exponentLength) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i) *o++ = i < count ? char16_t(d.digits[i]) : u'0';
            if (count > e + 1) {
                *o++ = separator;
                for (int i = e + 1; i < count; ++i) *o++ = char16_t(d.digits[i]);
            }
        } else {
            *o++ = u'0';
            *o++ = separator;
            for (int i = 0; i < -e - 1; ++i) *o++ = u'0';
            for (int i = 0; i < count; ++i) *o++ = char16_t(d.digits[i]);
        }
    } else {
        *o++ = char16_t(d.digits[0]);
        if (count > 1) {
            *o++ = separator;
            for (int i = 1; i < count; ++i) *o++ = char16_t(d.digits[i]);
        }
        *o++ = u'E';
        if (e < 0) *o++ = u'-';
        char exp[8];
        const auto r = std::to_chars(exp, exp + sizeof exp, std::abs(e));
        for (const char* p = exp; p != r.ptr; ++p) *o++ = char16_t(*p);
    }
    return static_cast<int>(o - out);
}

bool NeedsQuotes(QChar c, QChar delimiter) {
    return c == delimiter || c == u'"' || c == u'\r' || c == u'\n';
}

// ---------------------------------------------------------------- rows

// Assembles one row field by field into a reused buffer.
class RowBuilder {
public:
    explicit RowBuilder(const TableOptions& options)
        : delimiter_(options.delimiter.unicode()),
          separator_(options.decimalSeparator.unicode()),
          digits_(options.significantDigits),
          delimiterChar_(options.delimiter) {
        buffer_.reserve(256);
    }

    void Number(double value) {
        Next();
        const std::size_t at = buffer_.size();
        buffer_.resize(at + kNumberCapacity);
        const int n = FormatNumber(value, digits_, separator_, buffer_.data() + at);
        buffer_.resize(at + static_cast<std::size_t>(n));
    }

    void Text(const QString& text) { Field(TableField(text, delimiterChar_)); }

    // A field already quoted as it needs.
    void Field(const QString& field) {
        Next();
        buffer_.append(reinterpret_cast<const char16_t*>(field.constData()),
                       static_cast<std::size_t>(field.size()));
    }

    void Empty() { Next(); }

    QString Take() {
        QString row(reinterpret_cast<const QChar*>(buffer_.data()), static_cast<qsizetype>(buffer_.size()));
        buffer_.clear();
        first_ = true;
        return row;
    }

private:
    void Next() {
        if (!first_) buffer_.push_back(delimiter_);
        first_ = false;
    }

    std::u16string buffer_;
    char16_t delimiter_, separator_;
    int digits_;
    QChar delimiterChar_;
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

void SharedXRows(const LineList& lines, const Calibration& calibration, const SpreadFinder& spread,
                 const TableOptions& options, const RowSink& sink) {
    RowBuilder row(options);
    if (options.header) {
        row.Text(QStringLiteral("X"));
        for (const auto& line : lines) {
            row.Text(line->name);
            if (options.uncertainty) row.Text(QStringLiteral("dY"));
        }
        Emit(sink, row);
    }
    std::vector<std::vector<SharedPoint>> placed;
    placed.reserve(lines.size());
    for (const auto& line : lines) placed.push_back(PlaceablePoints(*line, calibration));
    const std::vector<double> grid = SharedGrid(placed, options.xStep);

    const bool logX = calibration.xScale == AxisScale::Log10, logY = calibration.yScale == AxisScale::Log10;
    std::vector<std::size_t> next(placed.size(), 0);  // per line: its first point at or after the row's X
    for (const double x : grid) {
        row.Number(x);
        const double keyX = logX ? std::log10(x) : x;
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
                row.Number(logY ? std::pow(10.0, key) : key);
                if (options.uncertainty)
                    row.Number(spread.At(a.relX + t * (b.relX - a.relX), a.relY + t * (b.relY - a.relY)).dy);
            }
        }
        Emit(sink, row);
    }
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
