#include "output/CsvExport.h"

#include "core/NumberText.h"

#include <QSaveFile>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const QString kLineFileSuffix = QStringLiteral("_Plotsnare.csv");

bool NeedsQuotes(QChar c) {
    return c == u',' || c == u'"' || c == u'\r' || c == u'\n';
}

QString CsvField(const QString& text) {
    if (std::none_of(text.begin(), text.end(), NeedsQuotes)) return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString NumberField(double value, QChar decimalSeparator) {
    return CsvField(FloatToStr(value, decimalSeparator));
}

[[noreturn]] void ThrowFileError(const char* what, const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot %1 the file \"%2\": %3").arg(QLatin1String(what), path, reason).toStdString());
}

// Produces the bytes of a CSV file straight into a buffer that is handed to a QSaveFile in large
// pieces. The bytes equal the rows of CombinedCsvRows / LineCsvRows encoded and joined with "\r\n".
class CsvFileWriter {
public:
    CsvFileWriter(const QString& path, QChar decimalSeparator)
        : path_(path), encoder_(QStringConverter::System, QStringConverter::Flag::Stateless), file_(path) {
        // FloatToChars takes one 8-bit separator; any other is written as a placeholder byte and
        // replaced by its encoded form.
        if (decimalSeparator.unicode() > 0x01 && decimalSeparator.unicode() < 0x80) {
            separator_ = static_cast<char>(decimalSeparator.unicode());
        } else {
            separator_ = '\x01';
            encodedSeparator_ = Encode(QString(decimalSeparator));
        }
        quoteNumbers_ = NeedsQuotes(decimalSeparator);
        if (!file_.open(QIODevice::WriteOnly)) ThrowFileError("create", path_, file_.errorString());
        buffer_.reserve(kFlushSize + 4096);
    }

    void Text(const QString& field) { Bytes(Encode(CsvField(field))); }

    void Literal(const char* text) { buffer_.append(text); }

    void Number(double value) {
        char digits[kFloatTextCapacity];
        const std::size_t n = FloatToChars(value, separator_, digits);
        const char* const end = digits + n;
        const bool hasSeparator = std::find(static_cast<const char*>(digits), end, separator_) != end;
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

    void Commit() {
        Flush();
        if (!file_.commit()) ThrowFileError("write", path_, file_.errorString());
    }

private:
    static constexpr std::size_t kFlushSize = 1 << 20;

    QByteArray Encode(const QString& text) { return encoder_.encode(text); }

    void Bytes(const QByteArray& bytes) { buffer_.append(bytes.constData(), bytes.size()); }

    void Flush() {
        if (buffer_.empty()) return;
        const auto size = static_cast<qint64>(buffer_.size());
        if (file_.write(buffer_.data(), size) != size) {
            const QString reason = file_.errorString();
            file_.cancelWriting();
            ThrowFileError("write", path_, reason);
        }
        buffer_.clear();
    }

    QString path_;
    QStringEncoder encoder_;
    QSaveFile file_;
    std::string buffer_;
    char separator_ = '.';
    QByteArray encodedSeparator_;
    bool quoteNumbers_ = false;
};

int LongestLine(const LineList& lines) {
    int longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line->PointCount());
    return longest;
}

QString JoinPath(const QString& folder, const QString& fileName) {
    if (folder.isEmpty()) return fileName;
    return folder.endsWith(u'/') ? folder + fileName : folder + u'/' + fileName;
}

}  // namespace

QString DefaultExportName(const QString& imageFileName, const QString& suffix) {
    QString name = imageFileName.mid(imageFileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    return name + suffix;
}

QStringList CombinedCsvRows(const LineList& lines, QChar decimalSeparator) {
    QStringList rows;
    QString names, headings;
    for (const auto& line : lines) {
        names += CsvField(line->name) + QStringLiteral(",,");
        headings += QStringLiteral("X,Y,");
    }
    rows << names << headings;
    const int longest = LongestLine(lines);
    for (int i = 0; i < longest; ++i) {
        QString row;
        for (const auto& line : lines) {
            if (i < line->PointCount()) {
                const DataPoint* p = line->GetPoint(i);
                row +=
                    NumberField(p->x, decimalSeparator) + u',' + NumberField(p->y, decimalSeparator) + u',';
            } else {
                row += QStringLiteral(",,");
            }
        }
        rows << row;
    }
    return rows;
}

QStringList LineCsvRows(const DataPointList& line, QChar decimalSeparator) {
    QStringList rows;
    rows << CsvField(line.name) + u',' << QStringLiteral("X,Y");
    for (int i = 0; i < line.PointCount(); ++i) {
        const DataPoint* p = line.GetPoint(i);
        rows << NumberField(p->x, decimalSeparator) + u',' + NumberField(p->y, decimalSeparator);
    }
    return rows;
}

QString LineFileName(const QString& lineName) {
    QString name = lineName;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == QChar(0)) c = u'_';
    }
    return name + kLineFileSuffix;
}

void WriteCombinedCsv(const QString& path, const LineList& lines, QChar decimalSeparator) {
    CsvFileWriter out(path, decimalSeparator);
    for (const auto& line : lines) {
        out.Text(line->name);
        out.Literal(",,");
    }
    out.EndRow();
    for (std::size_t l = 0; l < lines.size(); ++l) out.Literal("X,Y,");
    out.EndRow();
    const int longest = LongestLine(lines);
    for (int i = 0; i < longest; ++i) {
        for (const auto& line : lines) {
            if (i < line->PointCount()) {
                const DataPoint* p = line->GetPoint(i);
                out.Number(p->x);
                out.Literal(",");
                out.Number(p->y);
                out.Literal(",");
            } else {
                out.Literal(",,");
            }
        }
        out.EndRow();
    }
    out.Commit();
}

QStringList WriteLineCsvFiles(const QString& folder, const LineList& lines, QChar decimalSeparator) {
    QStringList written;
    for (const auto& line : lines) {
        const QString path = JoinPath(folder, LineFileName(line->name));
        CsvFileWriter out(path, decimalSeparator);
        out.Text(line->name);
        out.Literal(",");
        out.EndRow();
        out.Literal("X,Y");
        out.EndRow();
        for (int i = 0; i < line->PointCount(); ++i) {
            const DataPoint* p = line->GetPoint(i);
            out.Number(p->x);
            out.Literal(",");
            out.Number(p->y);
            out.EndRow();
        }
        out.Commit();
        written << path;
    }
    return written;
}
