#include "output/CsvExport.h"

#include "core/NumberText.h"

#include "output/SafeFileWriter.h"

#include <QFile>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString kLineFileSuffix = QStringLiteral("_Plotsnare.csv");

bool NeedsQuotes(QChar c) {
    return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
}

// Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b"; in the other
// order the enclosing quotes would be doubled too.
QString CsvField(const QString& text) {
    if (std::none_of(text.begin(), text.end(), NeedsQuotes)) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString NumberField(double value, QChar decimalSeparator) {
    return CsvField(FloatToStr(value, decimalSeparator));
}

// On an axis of dates, the date in the axis's format; otherwise the number as before.
QString ValueField(double value, const AxisValueFormat& format, QChar decimalSeparator) {
    if (!format.IsDate()) return NumberField(value, decimalSeparator);
    return CsvField(AxisValueText(value, format, QLocale::system(), decimalSeparator));
}

// Produces the bytes of a CSV file straight into a buffer that is handed to a SafeFileWriter in large
// pieces. The bytes equal the rows of CombinedCsvRows / LineCsvRows encoded and joined with "\r\n".
class CsvFileWriter {
public:
    // The separator U+0001 takes the placeholder route as well, since its byte would otherwise be
    // mistaken for the placeholder.
    CsvFileWriter(const QString& path, QChar decimalSeparator)
        : encoder_(QStringConverter::System, QStringConverter::Flag::Stateless), file_(path) {
        // FloatToChars takes one 8-bit separator; any other is written as a placeholder byte and
        // replaced by its encoded form.
        if (decimalSeparator.unicode() > 0x01 && decimalSeparator.unicode() < 0x80) {
            separator_ = static_cast<char>(decimalSeparator.unicode());
        } else {
            separator_ = '\x01';
            encodedSeparator_ = Encode(QString(decimalSeparator));
        }
        quoteNumbers_ = NeedsQuotes(decimalSeparator);
        // The size is checked only at row ends, so the buffer can pass kFlushSize by up to one
        // row; the extra 4096 bytes let ordinary rows do so without reallocation.
        buffer_.reserve(kFlushSize + 4096);
    }

    void Text(const QString& field) { Bytes(Encode(CsvField(field))); }

    void Value(double value, const AxisValueFormat& format, QChar decimalSeparator) {
        if (format.IsDate())
            Text(AxisValueText(value, format, locale_, decimalSeparator));
        else
            Number(value);
    }

    void Literal(const char* text) { buffer_.append(text); }
    // Text already made of CSV fields and commas.
    void Raw(const QString& fields) { Bytes(Encode(fields)); }

    // Error bar values, each followed by a comma; an end that is not there is an empty field.
    void BarFields(const std::vector<double>& values, const AxisValueFormat& xFormat,
                   const AxisValueFormat& yFormat, QChar decimalSeparator) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (std::isfinite(values[k])) Value(values[k], k < 2 ? yFormat : xFormat, decimalSeparator);
            buffer_.push_back(',');
        }
    }

    // Must give the same bytes as an encoded NumberField. Under a decimal comma 1.5 is written as
    // "1,5" in quotes, while 3, whose text holds no separator, stays bare.
    void Number(double value) {
        char digits[kFloatTextCapacity];
        const std::size_t n = FloatToChars(value, separator_, digits);
        const char* const end = digits + n;
        const bool hasSeparator = std::find(static_cast<const char*>(digits), end, separator_) != end;
        // A separator that needs the placeholder is not one of the characters NeedsQuotes looks
        // for, so this branch can leave quoting out.
        if (separator_ == '\x01' && hasSeparator) {
            for (const char* p = digits; p != end; ++p) {
                if (*p == '\x01') {
                    buffer_.append(encodedSeparator_.constData(), encodedSeparator_.size());
                } else {
                    buffer_.push_back(*p);
                }
            }
        } else if (quoteNumbers_ && hasSeparator) {
            buffer_.push_back('"');
            for (const char* p = digits; p != end; ++p) {
                // Matters only when the decimal separator is itself a double quote; it is then
                // doubled as in CsvField.
                if (*p == '"') buffer_.push_back('"');
                buffer_.push_back(*p);
            }
            buffer_.push_back('"');
        } else {
            buffer_.append(digits, n);
        }
    }

    void EndRow() {
        buffer_.append("\r\n", 2);
        if (buffer_.size() >= kFlushSize) Flush();
    }

    // Brings the file to the disk; only the rename of Commit is left. Frees the buffer, so that many
    // finished files can wait for their Commit together.
    void Finish() {
        Flush();
        file_.Finish();
        buffer_ = std::string();
    }

    void Commit() {
        Finish();
        file_.Commit();
    }

private:
    static constexpr std::size_t kFlushSize = 1 << 20;

    QByteArray Encode(const QString& text) { return encoder_.encode(text); }

    void Bytes(const QByteArray& bytes) { buffer_.append(bytes.constData(), bytes.size()); }

    void Flush() {
        if (buffer_.empty()) return;
        file_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    QStringEncoder encoder_;
    SafeFileWriter file_;
    std::string buffer_;
    char separator_ = '.';
    QByteArray encodedSeparator_;
    bool quoteNumbers_ = false;
    QLocale locale_ = QLocale::system();
};

// Which error bar columns a line has: "Y_low,Y_high" when any of its points has error bars, and
// "X_low,X_high" after them when any has a left or right bar. A line without error bars has none, so
// its columns are as before.
struct BarColumns {
    bool y = false, x = false;
    int Count() const { return (y ? 2 : 0) + (x ? 2 : 0); }
};

BarColumns BarColumnsOf(const DataPointList& line) {
    BarColumns c;
    for (int i = 0; i < line.PointCount(); ++i) {
        const ErrorBars* bars = line.At(i).bars.get();
        if (!bars) continue;
        c.y = true;
        if (bars->hasLeft || bars->hasRight) {
            c.x = true;
            break;
        }
    }
    return c;
}

const char* BarHeadings(BarColumns c) {
    return c.x ? "Y_low,Y_high,X_low,X_high," : c.y ? "Y_low,Y_high," : "";
}

// The bar values of a point in the line's bar columns, NaN where it has no such end.
std::vector<double> BarValues(const DataPoint& p, BarColumns c) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ErrorBars* b = p.bars.get();
    std::vector<double> v;
    if (c.y) v.insert(v.end(), {b ? b->yLow : nan, b ? b->yHigh : nan});
    if (c.x) v.insert(v.end(), {b ? b->xLow : nan, b ? b->xHigh : nan});
    return v;
}

// Gives 0 for an empty list or for lines without points, so the combined output then ends after
// its two heading rows.
int LongestLine(const LineList& lines) {
    int longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line->PointCount());
    return longest;
}

// Characters that would act on the terminal or the text direction where a file name is shown: C0 and C1
// controls, DEL, and the Unicode bidirectional marks, embeddings, overrides and isolates.
bool IsHiddenControl(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x061C || u == 0x200E || u == 0x200F ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The longest start of stem that, followed by ending, makes a file name the file system takes: at most
// NAME_MAX (255) bytes in the file name encoding. Cut between characters, never inside one.
QString FittingStem(const QString& stem, const QString& ending) {
    constexpr qsizetype kMaxFileNameBytes = 255;
    const qsizetype room = kMaxFileNameBytes - QFile::encodeName(ending).size();
    if (QFile::encodeName(stem).size() <= room) return stem;
    qsizetype bytes = 0, end = 0;
    while (end < stem.size()) {
        const qsizetype next = end + (stem[end].isHighSurrogate() && end + 1 < stem.size() ? 2 : 1);
        bytes += QFile::encodeName(stem.mid(end, next - end)).size();
        if (bytes > room) break;
        end = next;
    }
    return stem.left(end);
}

// LineFileName of each line, with " (2)", " (3)"... before the suffix where an earlier line of the list
// has the name already (compared without letter case, as some file systems do), so that no line's file
// replaces another's.
QStringList UniqueLineFileNames(const LineList& lines) {
    QStringList names;
    QSet<QString> taken;
    for (const auto& line : lines) {
        const QString plain = LineFileName(line->name);
        QString name = plain;
        const QString stem = plain.chopped(kLineFileSuffix.size());
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
            const QString number = QStringLiteral(" (%1)").arg(n) + kLineFileSuffix;
            name = FittingStem(stem, number) + number;
        }
        taken.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

// An empty folder yields the bare file name, as a leading "/" would point to the root directory
// instead.
QString JoinPath(const QString& folder, const QString& fileName) {
    if (folder.isEmpty()) return fileName;
    return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
}

// The bar values as fields, each followed by a comma (but the last without one unless trailingComma).
QString BarFieldsText(const std::vector<double>& values, const AxisValueFormat& xFormat,
                      const AxisValueFormat& yFormat, QChar decimalSeparator, bool trailingComma) {
    QString text;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (std::isfinite(values[k]))
            text += ValueField(values[k], k < 2 ? yFormat : xFormat, decimalSeparator);
        if (trailingComma || k + 1 < values.size()) text += u',';
    }
    return text;
}

}  // namespace

QString DefaultExportName(const QString& imageFileName, const QString& suffix) {
    // Without a "/" lastIndexOf gives -1, so mid(0) keeps the whole name. Cutting the folder off
    // first keeps a dot in it, as in "v1.2/fig", from being taken for the extension.
    QString name = imageFileName.mid(imageFileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name + suffix;
}

QStringList CombinedCsvRows(const LineList& lines, QChar decimalSeparator, const AxisValueFormat& xFormat,
                            const AxisValueFormat& yFormat) {
    QStringList rows;
    QString names, headings;
    std::vector<BarColumns> bars;
    for (const auto& line : lines) {
        bars.push_back(BarColumnsOf(*line));
        names += CsvField(line->name) + QStringLiteral(",,") + QString(bars.back().Count(), u',');
        headings += QStringLiteral("X,Y,") + QLatin1String(BarHeadings(bars.back()));
    }
    rows << names << headings;
    const int longest = LongestLine(lines);
    for (int i = 0; i < longest; ++i) {
        QString row;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l];
            if (i < line->PointCount()) {
                const DataPoint* p = line->GetPoint(i);
                row += ValueField(p->x, xFormat, decimalSeparator) + u',' +
                       ValueField(p->y, yFormat, decimalSeparator) + u',';
                row += BarFieldsText(BarValues(*p, bars[l]), xFormat, yFormat, decimalSeparator, true);
            } else {
                row += QStringLiteral(",,") + QString(bars[l].Count(), u',');
            }
        }
        rows << row;
    }
    return rows;
}

QStringList LineCsvRows(const DataPointList& line, QChar decimalSeparator, const AxisValueFormat& xFormat,
                        const AxisValueFormat& yFormat) {
    QStringList rows;
    const BarColumns bars = BarColumnsOf(line);
    QString headings = QStringLiteral("X,Y");
    if (bars.y) headings += u',' + QLatin1String(BarHeadings(bars)).chopped(1);
    rows << CsvField(line.name) + u',' << headings;
    for (int i = 0; i < line.PointCount(); ++i) {
        const DataPoint* p = line.GetPoint(i);
        QString row =
            ValueField(p->x, xFormat, decimalSeparator) + u',' + ValueField(p->y, yFormat, decimalSeparator);
        if (bars.y)
            row += u',' + BarFieldsText(BarValues(*p, bars), xFormat, yFormat, decimalSeparator, false);
        rows << row;
    }
    return rows;
}

QString LineFileName(const QString& lineName) {
    QString name = lineName;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || IsHiddenControl(c)) c = u'_';
    }
    // A leading "." would hide the file from the folder's usual listing.
    if (name.startsWith(u'.')) name[0] = u'_';
    return FittingStem(name, kLineFileSuffix) + kLineFileSuffix;
}

void CheckValuesWritable(const LineList& lines) {
    for (const auto& line : lines) {
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            if (std::isfinite(p->x) && std::isfinite(p->y)) continue;
            throw std::runtime_error(
                QStringLiteral(
                    "Point %1 of the line \"%2\" has no value that can be written as a number (the "
                    "calibration gives %3 for it); check the reference points and their values.")
                    .arg(i + 1)
                    .arg(line->name, std::isfinite(p->x) ? QStringLiteral("Y") : QStringLiteral("X"))
                    .toStdString());
        }
    }
}

void WriteCombinedCsv(const QString& path, const LineList& lines, QChar decimalSeparator,
                      const AxisValueFormat& xFormat, const AxisValueFormat& yFormat) {
    CheckValuesWritable(lines);
    CsvFileWriter out(path, decimalSeparator);
    std::vector<BarColumns> bars;
    for (const auto& line : lines) {
        bars.push_back(BarColumnsOf(*line));
        out.Text(line->name);
        out.Literal(",,");
        for (int k = 0; k < bars.back().Count(); ++k) out.Literal(",");
    }
    out.EndRow();
    for (std::size_t l = 0; l < lines.size(); ++l) {
        out.Literal("X,Y,");
        out.Literal(BarHeadings(bars[l]));
    }
    out.EndRow();
    const int longest = LongestLine(lines);
    for (int i = 0; i < longest; ++i) {
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l];
            if (i < line->PointCount()) {
                const DataPoint* p = line->GetPoint(i);
                out.Value(p->x, xFormat, decimalSeparator);
                out.Literal(",");
                out.Value(p->y, yFormat, decimalSeparator);
                out.Literal(",");
                if (bars[l].y) out.BarFields(BarValues(*p, bars[l]), xFormat, yFormat, decimalSeparator);
            } else {
                out.Literal(",,");
                for (int k = 0; k < bars[l].Count(); ++k) out.Literal(",");
            }
        }
        out.EndRow();
    }
    out.Commit();
}

QStringList LineCsvFilePaths(const QString& folder, const LineList& lines) {
    QStringList paths;
    for (const QString& name : UniqueLineFileNames(lines)) paths << JoinPath(folder, name);
    return paths;
}

QStringList WriteLineCsvFiles(const QString& folder, const LineList& lines, QChar decimalSeparator,
                              const AxisValueFormat& xFormat, const AxisValueFormat& yFormat) {
    CheckValuesWritable(lines);
    const QStringList paths = LineCsvFilePaths(folder, lines);
    // Every file is written and on the disk before the first replaces its target; a failure on the way
    // discards them all.
    std::vector<std::unique_ptr<CsvFileWriter>> finished;
    finished.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        finished.push_back(std::make_unique<CsvFileWriter>(paths[qsizetype(i)], decimalSeparator));
        CsvFileWriter& out = *finished.back();
        out.Text(line->name);
        out.Literal(",");
        out.EndRow();
        const BarColumns bars = BarColumnsOf(*line);
        out.Literal("X,Y");
        if (bars.y) {
            out.Literal(",");
            out.Raw(QLatin1String(BarHeadings(bars)).chopped(1));
        }
        out.EndRow();
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            out.Value(p->x, xFormat, decimalSeparator);
            out.Literal(",");
            out.Value(p->y, yFormat, decimalSeparator);
            if (bars.y) {
                out.Literal(",");
                const QString fields =
                    BarFieldsText(BarValues(*p, bars), xFormat, yFormat, decimalSeparator, false);
                out.Raw(fields);
            }
            out.EndRow();
        }
        out.Finish();
    }
    for (const auto& out : finished) out->Commit();
    return paths;
}
