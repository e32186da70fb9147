#include "document/ProjectFile.h"

#include "output/SafeFileWriter.h"
#include "platform/PictureDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QTemporaryFile>

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

const char* const kFormatName = "plotsnare-project";
// Version 2 adds dates and times on an axis, the extraction recipes and how the calibration was made. A project without them is written as version 1, byte for
// byte as before, so earlier releases keep reading it; one with any of them is version 2, which an earlier
// release refuses as written by a newer Plotsnare instead of dropping what it does not know. Version 3
// adds error bars on points, written the same way: only a project that has them is version 3.
constexpr int kFormatVersion = 3;
constexpr int kFirstVersionWithAxisValues = 2;
constexpr int kFirstVersionWithErrorBars = 3;
const char* const kJsonEntry = "project.json";

// A name's position is the numeric value of its pen style: ProjectJson indexes the table with the
// style and StyleOf casts the index back. Reordering the names would change the style of lines in
// saved projects.
const char* const kStyleNames[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};

// ---------------------------------------------------------------- writing project.json

class JsonWriter {
public:
    QByteArray text;

    void Raw(const char* s) { text.append(s); }

    void Number(double v) {
        // JSON has no notation for infinity or NaN, so saving stops here instead of producing a
        // file that cannot be parsed.
        if (!std::isfinite(v)) throw ProjectError("A value of the project is not a finite number.");
        if (v == 0 && std::signbit(v)) {
            text.append("-0.0");  // "-0" would read back as the integer 0
            return;
        }
        char digits[32];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, whatever the locale: 0.1 becomes "0.1". That takes at most 24 characters, so the
        // buffer suffices and the result code needs no test.
        const auto result = std::to_chars(digits, digits + sizeof digits, v);
        text.append(digits, result.ptr - digits);
    }

    void Integer(long long v) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, v);
        text.append(digits, result.ptr - digits);
    }

    void String(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        text.append('"');
        for (const char c : utf8) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text.append('\\');
                text.append(c);
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
                text.append(escaped, sizeof escaped);
            } else {
                text.append(c);
            }
        }
        text.append('"');
    }

    void Pair(RelPoint p) {
        text.append('[');
        Number(p.relX);
        text.append(", ");
        Number(p.relY);
        text.append(']');
    }
};

// An unset reference is written as null, but its value is written all the same and so must be
// finite. The name goes out unescaped, which suits the fixed keys passed here.
void WriteReference(JsonWriter& w, const char* name, double value, bool set, RelPoint ref) {
    w.Raw("    \"");
    w.Raw(name);
    w.Raw("\": { \"value\": ");
    w.Number(value);
    w.Raw(", \"ref\": ");
    if (set) w.Pair(ref);
    else w.Raw("null");
    w.Raw(" }");
}

const char* MethodName(CalibrationMethod m) {
    switch (m) {
        case CalibrationMethod::DetectAxes: return "detect-axes";
        case CalibrationMethod::VectorPdf: return "vector-pdf";
        case CalibrationMethod::Manual: break;
    }
    return "manual";
}

const char* ScaleName(AxisScale s) { return s == AxisScale::Log10 ? "log10" : "linear"; }

const char* const kValueKindNames[] = {"number", "datetime", "timeofday"};
const char* const kDateStyleNames[] = {"iso", "regional"};
const char* const kPrecisionNames[] = {"second", "minute", "day", "month", "year"};

void WriteAxisValues(JsonWriter& w, const char* name, const AxisValueFormat& f) {
    w.Raw(",\n    \"");
    w.Raw(name);
    w.Raw("\": { \"kind\": \"");
    w.Raw(kValueKindNames[std::size_t(f.kind)]);
    w.Raw("\", \"style\": \"");
    w.Raw(kDateStyleNames[std::size_t(f.style)]);
    w.Raw("\", \"precision\": \"");
    w.Raw(kPrecisionNames[std::size_t(f.precision)]);
    w.Raw("\" }");
}

// TColor holds red in its lowest byte, so the bytes come out in reverse order: 0x332211 becomes
// "#112233". Bits above the low 24 are dropped. ColorOf is the inverse.
QString ColorText(TColor c) {
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// ---------------------------------------------------------------- reading project.json

[[noreturn]] void Wrong(const QString& what) { throw ProjectError(what.toStdString()); }

// Only an absent member is an error here; a JSON null is returned, because null is a legal value
// for "ref". The path is the prefix for the message with its final dot, such as "picture.", and is
// empty at the top level.
QJsonValue Member(const QJsonObject& object, const QString& path, const char* name) {
    const QJsonValue v = object.value(QLatin1String(name));
    if (v.isUndefined()) Wrong(QStringLiteral("%1%2 is missing.").arg(path, QLatin1String(name)));
    return v;
}

QJsonObject ObjectOf(const QJsonValue& v, const QString& where) {
    if (!v.isObject()) Wrong(QStringLiteral("%1 is not an object.").arg(where));
    return v.toObject();
}

double NumberOf(const QJsonValue& v, const QString& where) {
    if (!v.isDouble()) Wrong(QStringLiteral("%1 is not a number.").arg(where));
    return v.toDouble();
}

// Both bounds are inclusive. 3.0 passes as 3, while 2.5 is refused. The cast comes after the range
// test, because converting a double that does not fit the integer type is undefined.
long long IntegerOf(const QJsonValue& v, const QString& where, long long low, long long high) {
    const double d = NumberOf(v, where);
    if (d != std::floor(d) || d < double(low) || d > double(high))
        Wrong(QStringLiteral("%1 is not a whole number from %2 to %3.").arg(where).arg(low).arg(high));
    return static_cast<long long>(d);
}

QString StringOf(const QJsonValue& v, const QString& where) {
    if (!v.isString()) Wrong(QStringLiteral("%1 is not a text.").arg(where));
    return v.toString();
}

// Exactly two numbers are required; their range is not restricted here.
RelPoint PairOf(const QJsonValue& v, const QString& where) {
    if (!v.isArray()) Wrong(QStringLiteral("%1 is not a pair of numbers.").arg(where));
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        Wrong(QStringLiteral("%1 is not a pair of numbers.").arg(where));
    return {a[0].toDouble(), a[1].toDouble()};
}

AxisScale ScaleOf(const QJsonObject& calibration, const char* name) {
    const QJsonValue v = calibration.value(QLatin1String(name));
    // A missing scale means linear, while a present one of another type or with an unknown name is
    // an error.
    if (v.isUndefined()) return AxisScale::Linear;
    const QString where = QStringLiteral("calibration.") + QLatin1String(name);
    const QString s = StringOf(v, where);
    if (s == QLatin1String("linear")) return AxisScale::Linear;
    if (s == QLatin1String("log10")) return AxisScale::Log10;
    Wrong(QStringLiteral("%1 is \"%2\", not \"linear\" or \"log10\".").arg(where, s));
}

template <std::size_t N>
int NameIndex(const QJsonObject& object, const QString& where, const char* name,
              const char* const (&names)[N]) {
    const QString member = where + u'.' + QLatin1String(name);
    const QString s = StringOf(Member(object, where + u'.', name), member);
    for (std::size_t i = 0; i < N; ++i)
        if (s == QLatin1String(names[i])) return int(i);
    QStringList allowed;
    for (const char* n : names) allowed << QStringLiteral("\"%1\"").arg(QLatin1String(n));
    Wrong(QStringLiteral("%1 is \"%2\", not one of %3.").arg(member, s, allowed.join(QStringLiteral(", "))));
}

AxisValueFormat AxisValuesOf(const QJsonObject& calibration, const char* name, int version) {
    const QJsonValue v = calibration.value(QLatin1String(name));
    if (v.isUndefined()) return {};
    const QString where = QStringLiteral("calibration.") + QLatin1String(name);
    if (version < kFirstVersionWithAxisValues)
        Wrong(QStringLiteral("%1 is there, but a project of version %2 cannot hold it.")
                  .arg(where)
                  .arg(version));
    const QJsonObject o = ObjectOf(v, where);
    AxisValueFormat f;
    f.kind = AxisValueKind(NameIndex(o, where, "kind", kValueKindNames));
    f.style = DateTextStyle(NameIndex(o, where, "style", kDateStyleNames));
    f.precision = DatePrecision(NameIndex(o, where, "precision", kPrecisionNames));
    return f;
}

// Both "value" and "ref" must be present. A null "ref" clears the flag and leaves the point as it
// was, which is the default because ParseProjectJson resets the calibration first.
void ReadReference(const QJsonObject& calibration, const char* name, double& value, bool& set, RelPoint& ref) {
    const QString where = QStringLiteral("calibration.") + QLatin1String(name);
    const QJsonObject entry = ObjectOf(Member(calibration, QStringLiteral("calibration."), name), where);
    value = NumberOf(Member(entry, where + u'.', "value"), where + QStringLiteral(".value"));
    const QJsonValue r = Member(entry, where + u'.', "ref");
    set = !r.isNull();
    if (set) ref = PairOf(r, where + QStringLiteral(".ref"));
}

TColor ColorOf(const QJsonValue& v, const QString& where) {
    const QString s = StringOf(v, where);
    bool ok = s.size() == 7 && s[0] == u'#';
    // The test against 0x80 keeps the digits to ASCII whatever isxdigit says under the current
    // locale. With all six characters checked, the conversion below cannot fail.
    for (int i = 1; ok && i < 7; ++i) ok = std::isxdigit(static_cast<unsigned char>(s[i].toLatin1())) && s[i].unicode() < 0x80;
    if (!ok) Wrong(QStringLiteral("%1 is \"%2\", not a colour \"#rrggbb\".").arg(where, s));
    const unsigned rgb = s.mid(1).toUInt(nullptr, 16);
    // Swaps red and blue and leaves green in the middle: "#112233" is read as 0x112233 and becomes
    // 0x332211.
    return TColor(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

TPenStyle StyleOf(const QJsonValue& v, const QString& where) {
    const QString s = StringOf(v, where);
    for (int i = 0; i < 5; ++i)
        if (s == QLatin1String(kStyleNames[i])) return static_cast<TPenStyle>(i);
    Wrong(QStringLiteral("%1 is \"%2\", not one of solid, dash, dot, dashdot, dashdotdot.").arg(where, s));
}

// ---------------------------------------------------------------- the archive

struct ZipCloser {
    // Closes the archive without writing anything back, which is right for an archive opened only
    // to be read.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

QString ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error structure, so it is copied before zip_error_fini releases it.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Refuses names that would lead out of a folder if the archive were unpacked: absolute paths,
// backslashes, drive letters and ".." as a whole part. "a/../b" fails, "a..b" passes. Entries are
// read only into memory here, yet one such name rejects the entire archive.
bool SafeEntryName(const QByteArray& name) {
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('\0')) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    for (const QByteArray& part : name.split('/'))
        if (part == "..") return false;
    return true;
}

// Deflate cannot shrink data by more than about 1032 to 1; an entry declaring more is made up.
constexpr long long kMaxDeflateRatio = 1100;

// Returns the entry only if its data is exactly as long as declared. The whole size is allocated
// up front, so the caller must have limited it first, as locate does in ReadProjectFile.
QByteArray ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const QString& name) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) Wrong(QStringLiteral("%1 cannot be read: %2").arg(name, QString::fromUtf8(zip_strerror(archive))));
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    // One zip_fread may deliver less than was asked for, so reading goes on until the declared
    // size is reached. A return of 0 before that means the data ended early.
    while (done < size) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, size - done);
        if (n < 0)
            Wrong(QStringLiteral("%1 is damaged: %2").arg(name, QString::fromUtf8(zip_file_strerror(file.get()))));
        if (n == 0) Wrong(QStringLiteral("%1 is shorter than the archive says.").arg(name));
        done += static_cast<zip_uint64_t>(n);
    }
    char extra;
    // Asking for one byte more shows whether the data goes on past the declared size. It also
    // takes libzip to the end of the entry, where it compares the checksum, so damaged content is
    // noticed here.
    const zip_int64_t more = zip_fread(file.get(), &extra, 1);
    if (more < 0) Wrong(QStringLiteral("%1 is damaged: %2").arg(name, QString::fromUtf8(zip_file_strerror(file.get()))));
    if (more > 0) Wrong(QStringLiteral("%1 is longer than the archive says.").arg(name));
    return bytes;
}

QImage DecodeStoredPicture(const QByteArray& bytes, PictureType type, const QString& entryName) {
    // The decoders read files: the stored bytes go through a private temporary file, whose name means
    // nothing to the user; the messages name the archive's entry instead.
    QTemporaryFile file;
    if (!file.open()) Wrong(QStringLiteral("no temporary file for the picture: %1").arg(file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush())
        Wrong(QStringLiteral("no temporary file for the picture: %1").arg(file.errorString()));
    try {
        return DecodePicture(file.fileName(), PictureFilterIndex(type));
    } catch (const std::exception& e) {
        QString reason = QString::fromUtf8(e.what());
        reason.replace(QStringLiteral("\"%1\"").arg(file.fileName()), entryName);
        reason.replace(file.fileName(), entryName);
        Wrong(QStringLiteral("the picture does not decode: %1").arg(reason));
    }
}

// One entry of the archive read as a stream, for reading a picture's header without the whole entry.
class ZipEntryDevice : public QIODevice {
public:
    ZipEntryDevice(zip_t* archive, zip_uint64_t index, const QString& name) : name_(name) {
        file_.reset(zip_fopen_index(archive, index, 0));
        if (!file_)
            Wrong(
                QStringLiteral("%1 cannot be read: %2").arg(name, QString::fromUtf8(zip_strerror(archive))));
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // The reason of a failed read, empty when none failed.
    const QString& Failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const zip_int64_t n = zip_fread(file_.get(), data, zip_uint64_t(maxSize));
        if (n < 0) {
            failure_ = QStringLiteral("%1 is damaged: %2")
                           .arg(name_, QString::fromUtf8(zip_file_strerror(file_.get())));
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<zip_file_t, ZipFileCloser> file_;
    QString name_, failure_;
};

// The last kPictureTailBytes of an entry (all of a shorter one): sought to where the entry is stored as
// it is, read through otherwise.
QByteArray EntryTail(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const QString& name) {
    const zip_uint64_t want = std::min<zip_uint64_t>(size, kPictureTailBytes);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (file && zip_fseek(file.get(), zip_int64_t(size - want), SEEK_SET) == 0) {
        QByteArray tail(qsizetype(want), Qt::Uninitialized);
        zip_uint64_t done = 0;
        while (done < want) {
            const zip_int64_t n = zip_fread(file.get(), tail.data() + done, want - done);
            if (n <= 0) break;
            done += zip_uint64_t(n);
        }
        if (done == want) return tail;
    }
    ZipEntryDevice entry(archive, index, name);
    QByteArray tail, chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = entry.read(chunk.data(), chunk.size());
        if (n < 0)
            Wrong(entry.Failure().isEmpty() ? QStringLiteral("%1 cannot be read.").arg(name)
                                            : entry.Failure());
        if (n == 0) break;
        tail.append(chunk.constData(), n);
        if (tail.size() > 2 * kPictureTailBytes) tail.remove(0, tail.size() - kPictureTailBytes);
    }
    return tail.right(kPictureTailBytes);
}

// Reads the picture entry's header: that it holds a picture of the type project.json gives, of the
// size it gives, within the picture limit; before any of it is allocated.
void CheckPictureHeader(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const Project& project,
                        bool lookAtTheEnd) {
    const QString name = project.pictureFile;
    const int filterIndex = PictureFilterIndex(project.pictureType);
    ZipEntryDevice entry(archive, index, name);
    const int actual = FilterIndexOfBytes(entry.peek(8));
    if (actual != 0 && actual != filterIndex) {
        const char* names[] = {"", "JPEG", "BMP", "PNG"};
        Wrong(QStringLiteral("the picture \"%1\" is a %2 picture, but project.json gives its type as \"%3\".")
                  .arg(name, QLatin1String(names[actual]),
                       QLatin1String(PictureTypeName(project.pictureType))));
    }
    QSize declared;
    try {
        declared = ReadPictureHeader(entry, static_cast<long long>(size), filterIndex);
    } catch (const std::runtime_error& e) {
        if (!entry.Failure().isEmpty()) Wrong(entry.Failure());
        Wrong(QStringLiteral("the picture does not decode: %1").arg(QString::fromUtf8(e.what())));
    }
    if (declared.width() != project.width || declared.height() != project.height)
        Wrong(QStringLiteral("the picture is %1 x %2 pixels, but project.json says %3 x %4.")
                  .arg(declared.width())
                  .arg(declared.height())
                  .arg(project.width)
                  .arg(project.height));
    if (lookAtTheEnd && PictureTailNeeded(filterIndex) &&
        !PictureEndsComplete(EntryTail(archive, index, size, name), filterIndex))
        Wrong(QStringLiteral("the picture \"%1\" is incomplete: its end is missing.").arg(name));
}

// ---------------------------------------------------------------- duplicate members

// A JSON object holding one member name twice is ambiguous: QJsonDocument keeps one of them without a
// word. Scans text that QJsonDocument has accepted (so it is well formed) and refuses the first name
// that repeats within one object, naming where it is ("lines[0].name").
class DuplicateKeyScanner {
public:
    explicit DuplicateKeyScanner(const QByteArray& json) : p_(json.constData()), end_(p_ + json.size()) {}

    void Run() {
        while (p_ < end_) {
            const char c = *p_;
            if (c == '{') {
                frames_.push_back(Frame{true});
                ++p_;
                expectKey_ = true;
            } else if (c == '[') {
                frames_.push_back(Frame{false});
                ++p_;
                expectKey_ = false;
            } else if (c == '}' || c == ']') {
                frames_.pop_back();
                ++p_;
                expectKey_ = false;
            } else if (c == ',') {
                ++p_;
                if (!frames_.empty()) {
                    Frame& f = frames_.back();
                    if (f.object)
                        expectKey_ = true;
                    else
                        ++f.index;
                }
            } else if (c == '"') {
                const QByteArray text = ReadString();
                if (expectKey_ && !frames_.empty() && frames_.back().object) {
                    Frame& f = frames_.back();
                    if (f.keys.contains(text)) Refuse(text);
                    f.keys.insert(text);
                    f.key = text;
                    expectKey_ = false;
                }
            } else {
                ++p_;
            }
        }
    }

private:
    struct Frame {
        bool object;
        QSet<QByteArray> keys{};
        QByteArray key{};
        int index = 0;
    };

    // The string at p_, its escapes resolved (so that "a" and "\u0061" are one name); p_ moves past it.
    QByteArray ReadString() {
        const char* start = ++p_;
        bool escaped = false;
        while (p_ < end_ && *p_ != '"') {
            if (*p_ == '\\') {
                escaped = true;
                ++p_;
            }
            ++p_;
        }
        const QByteArray raw(start, p_ - start);
        ++p_;
        if (!escaped) return raw;
        const QJsonDocument one = QJsonDocument::fromJson("[\"" + raw + "\"]");
        return one.array().at(0).toString().toUtf8();
    }

    [[noreturn]] void Refuse(const QByteArray& key) const {
        QString where;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            if (f.object)
                where += (where.isEmpty() ? QString() : QStringLiteral(".")) + QString::fromUtf8(f.key);
            else
                where += QStringLiteral("[%1]").arg(f.index);
        }
        const QString name = (where.isEmpty() ? QString() : where + u'.') + QString::fromUtf8(key);
        Wrong(
            QStringLiteral("project.json gives %1 twice; which of the two is meant is not clear.").arg(name));
    }

    const char* p_;
    const char* end_;
    std::vector<Frame> frames_;
    bool expectKey_ = false;
};

}  // namespace

// ParseProjectJson compares picture.type with these same words, so a change here needs one there.
const char* PictureTypeName(PictureType type) {
    switch (type) {
        case PictureType::Jpeg: return "jpeg";
        case PictureType::Bmp: return "bmp";
        case PictureType::Png: break;
    }
    return "png";
}

// The extension must be among those ParseProjectJson accepts for the type; otherwise a saved
// project would not open again.
QString PictureEntryName(PictureType type) {
    switch (type) {
        case PictureType::Jpeg: return QStringLiteral("picture.jpg");
        case PictureType::Bmp: return QStringLiteral("picture.bmp");
        case PictureType::Png: break;
    }
    return QStringLiteral("picture.png");
}

// The number tells DecodePicture which format to expect, so the decoder follows the type in
// project.json and not the temporary file's name.
int PictureFilterIndex(PictureType type) {
    switch (type) {
        case PictureType::Jpeg: return 1;
        case PictureType::Bmp: return 2;
        case PictureType::Png: break;
    }
    return 3;
}

QByteArray ProjectJson(const Project& project) {
    JsonWriter w;
    std::size_t points = 0;
    for (const ProjectLine& line : project.lines) points += line.points.size();
    w.text.reserve(qsizetype(1024 + 200 * project.lines.size() + 44 * points));

    w.Raw("{\n  \"format\": \"");
    w.Raw(kFormatName);
    const Calibration& c = project.calibration;
    const bool axisValues = c.xValues.IsDate() || c.yValues.IsDate();
    const bool extended =
        axisValues || !project.recipes.empty() || project.calibrationMethod != CalibrationMethod::Manual;
    bool errorBars = false;
    for (const ProjectLine& line : project.lines) errorBars = errorBars || !line.errorBars.empty();
    w.Raw(errorBars  ? "\",\n  \"version\": 3,\n  \"picture\": { \"file\": "
          : extended ? "\",\n  \"version\": 2,\n  \"picture\": { \"file\": "
                     : "\",\n  \"version\": 1,\n  \"picture\": { \"file\": ");
    w.String(PictureEntryName(project.pictureType));
    w.Raw(", \"type\": \"");
    w.Raw(PictureTypeName(project.pictureType));
    w.Raw("\", \"width\": ");
    w.Integer(project.width);
    w.Raw(", \"height\": ");
    w.Integer(project.height);
    if (!project.originalPath.isEmpty()) {
        w.Raw(",\n               \"originalPath\": ");
        w.String(project.originalPath);
    }
    w.Raw(" },\n");
    if (!project.projectPath.isEmpty()) {
        w.Raw("  \"projectPath\": ");
        w.String(project.projectPath);
        w.Raw(",\n");
    }

    w.Raw("  \"calibration\": {\n    \"xScale\": \"");
    w.Raw(ScaleName(c.xScale));
    w.Raw("\", \"yScale\": \"");
    w.Raw(ScaleName(c.yScale));
    w.Raw("\"");
    if (c.xValues.IsDate()) WriteAxisValues(w, "xValues", c.xValues);
    if (c.yValues.IsDate()) WriteAxisValues(w, "yValues", c.yValues);
    w.Raw(",\n");
    WriteReference(w, "xMin", c.xMinValue, c.xMinSet, c.xMinRef);
    w.Raw(",\n");
    WriteReference(w, "xMax", c.xMaxValue, c.xMaxSet, c.xMaxRef);
    w.Raw(",\n");
    WriteReference(w, "yMin", c.yMinValue, c.yMinSet, c.yMinRef);
    w.Raw(",\n");
    WriteReference(w, "yMax", c.yMaxValue, c.yMaxSet, c.yMaxRef);
    if (project.calibrationMethod != CalibrationMethod::Manual) {
        w.Raw(",\n    \"method\": \"");
        w.Raw(MethodName(project.calibrationMethod));
        w.Raw("\"");
    }
    if (c.perspective) {
        w.Raw(",\n    \"perspective\": [");
        for (std::size_t i = 0; i < c.perspectivePoints.size(); ++i) {
            const PerspectivePoint& p = c.perspectivePoints[i];
            w.Raw(i ? ",\n      { \"ref\": " : "\n      { \"ref\": ");
            if (p.set) w.Pair(p.ref);
            else w.Raw("null");
            w.Raw(", \"x\": ");
            w.Number(p.x);
            w.Raw(", \"y\": ");
            w.Number(p.y);
            w.Raw(" }");
        }
        w.Raw("\n    ]");
    }
    w.Raw("\n  },\n  \"lines\": [");
    for (std::size_t i = 0; i < project.lines.size(); ++i) {
        const ProjectLine& line = project.lines[i];
        w.Raw(i ? ",\n    { \"name\": " : "\n    { \"name\": ");
        w.String(line.name);
        w.Raw(", \"color\": ");
        w.String(ColorText(line.color));
        w.Raw(", \"width\": ");
        w.Integer(line.width);
        w.Raw(", \"style\": \"");
        w.Raw(kStyleNames[line.style <= psDashDotDot ? line.style : psSolid]);
        w.Raw("\",\n      \"points\": [");
        for (std::size_t k = 0; k < line.points.size(); ++k) {
            if (k) w.Raw(", ");
            w.Pair(line.points[k]);
        }
        w.Raw("]");
        if (!line.errorBars.empty()) {
            // Each end as its offset from the point, in the same fractions of the picture.
            w.Raw(",\n      \"errorBars\": [");
            for (std::size_t k = 0; k < line.errorBars.size(); ++k) {
                const auto& [index, bars] = line.errorBars[k];
                w.Raw(k ? ",\n        { \"point\": " : "\n        { \"point\": ");
                w.Integer(static_cast<long long>(index));
                w.Raw(", \"high\": ");
                w.Pair(bars.high);
                if (bars.hasLow) w.Raw(", \"low\": "), w.Pair(bars.low);
                if (bars.hasLeft) w.Raw(", \"left\": "), w.Pair(bars.left);
                if (bars.hasRight) w.Raw(", \"right\": "), w.Pair(bars.right);
                w.Raw(" }");
            }
            w.Raw("\n      ]");
        }
        w.Raw(" }");
    }
    w.Raw(project.lines.empty() ? "],\n  \"currentLine\": " : "\n  ],\n  \"currentLine\": ");
    if (project.currentLine >= 0 && std::size_t(project.currentLine) < project.lines.size())
        w.Integer(project.currentLine);
    else
        w.Raw("null");
    // Extract's mask, only when there is one: a project without it reads as it always did.
    if (!project.extractMask.Empty()) {
        w.Raw(",\n  \"extractMask\": [");
        for (std::size_t i = 0; i < project.extractMask.strokes.size(); ++i) {
            const MaskStroke& stroke = project.extractMask.strokes[i];
            w.Raw(i ? ",\n    { \"erase\": " : "\n    { \"erase\": ");
            w.Raw(stroke.erase ? "true" : "false");
            w.Raw(", \"radius\": ");
            w.Number(stroke.radius);
            w.Raw(", \"points\": [");
            for (std::size_t k = 0; k < stroke.points.size(); ++k) {
                w.Raw(k ? ", [" : "[");
                w.Number(stroke.points[k].x());
                w.Raw(", ");
                w.Number(stroke.points[k].y());
                w.Raw("]");
            }
            w.Raw("] }");
        }
        w.Raw("\n  ]");
    }
    if (!project.recipes.empty()) {
        w.Raw(",\n  \"recipes\": [");
        for (std::size_t i = 0; i < project.recipes.size(); ++i) {
            const ExtractionRecipe& r = project.recipes[i];
            w.Raw(i ? ",\n    { \"line\": " : "\n    { \"line\": ");
            w.String(r.line);
            w.Raw(", \"mode\": ");
            w.String(r.mode);
            w.Raw(", \"color\": ");
            w.String(ColorText(r.color));
            w.Raw(", \"tolerance\": ");
            w.Integer(r.tolerance);
            w.Raw(", \"spacing\": ");
            w.Number(r.spacing);
            w.Raw(",\n      \"area\": ");
            if (r.HasArea()) {
                w.Raw("[");
                w.Number(r.areaLeft);
                w.Raw(", ");
                w.Number(r.areaTop);
                w.Raw(", ");
                w.Number(r.areaRight);
                w.Raw(", ");
                w.Number(r.areaBottom);
                w.Raw("]");
            } else {
                w.Raw("null");
            }
            w.Raw(", \"seed\": ");
            if (r.hasSeed)
                w.Pair(r.seed);
            else
                w.Raw("null");
            w.Raw(" }");
        }
        w.Raw("\n  ]");
    }
    w.Raw("\n}\n");
    return std::move(w.text);
}

void ParseProjectJson(const QByteArray& json, Project& project) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        Wrong(QStringLiteral("project.json is not valid JSON (%1 at byte %2).").arg(error.errorString()).arg(error.offset));
    if (!document.isObject()) Wrong(QStringLiteral("project.json does not hold an object."));
    DuplicateKeyScanner(json).Run();
    const QJsonObject root = document.object();
    const QString top;

    if (StringOf(Member(root, top, "format"), QStringLiteral("format")) != QLatin1String(kFormatName))
        Wrong(QStringLiteral("format is not \"%1\".").arg(QLatin1String(kFormatName)));
    const double version = NumberOf(Member(root, top, "version"), QStringLiteral("version"));
    if (version > kFormatVersion)
        Wrong(QStringLiteral("the project is of version %1, written by a newer Plotsnare; this one reads version %2.")
                  .arg(version)
                  .arg(kFormatVersion));
    if (version != 1 && version != 2 && version != 3)
        Wrong(QStringLiteral("version %1 is not a version of this format.").arg(version));

    const QJsonObject picture = ObjectOf(Member(root, top, "picture"), QStringLiteral("picture"));
    const QString file = StringOf(Member(picture, QStringLiteral("picture."), "file"), QStringLiteral("picture.file"));
    project.pictureFile = file;
    const QString type = StringOf(Member(picture, QStringLiteral("picture."), "type"), QStringLiteral("picture.type"));
    QStringList extensions;
    if (type == QLatin1String("jpeg")) {
        project.pictureType = PictureType::Jpeg;
        extensions = {QStringLiteral(".jpg"), QStringLiteral(".jpeg")};
    } else if (type == QLatin1String("bmp")) {
        project.pictureType = PictureType::Bmp;
        extensions = {QStringLiteral(".bmp")};
    } else if (type == QLatin1String("png")) {
        project.pictureType = PictureType::Png;
        extensions = {QStringLiteral(".png")};
    } else {
        Wrong(QStringLiteral("picture.type is \"%1\", not \"jpeg\", \"bmp\" or \"png\".").arg(type));
    }
    if (std::none_of(extensions.begin(), extensions.end(),
                     [&](const QString& e) { return file.endsWith(e, Qt::CaseInsensitive); }))
        Wrong(QStringLiteral("picture.file \"%1\" does not have the extension of a %2 picture.").arg(file, type));
    project.width = int(IntegerOf(Member(picture, QStringLiteral("picture."), "width"), QStringLiteral("picture.width"), 1,
                                  kMaxPicturePixels));
    project.height = int(IntegerOf(Member(picture, QStringLiteral("picture."), "height"),
                                   QStringLiteral("picture.height"), 1, kMaxPicturePixels));
    if (static_cast<long long>(project.width) * project.height > kMaxPicturePixels)
        Wrong(QStringLiteral("the picture of %1 x %2 pixels is larger than Plotsnare opens.")
                  .arg(project.width)
                  .arg(project.height));
    const QJsonValue originalPath = picture.value(QLatin1String("originalPath"));
    project.originalPath =
        originalPath.isUndefined() ? QString() : StringOf(originalPath, QStringLiteral("picture.originalPath"));
    const QJsonValue projectPath = root.value(QLatin1String("projectPath"));
    project.projectPath = projectPath.isString() ? projectPath.toString() : QString();

    const QJsonObject cal = ObjectOf(Member(root, top, "calibration"), QStringLiteral("calibration"));
    Calibration& c = project.calibration;
    c = Calibration{};
    c.xScale = ScaleOf(cal, "xScale");
    c.yScale = ScaleOf(cal, "yScale");
    c.xValues = AxisValuesOf(cal, "xValues", int(version));
    c.yValues = AxisValuesOf(cal, "yValues", int(version));
    if ((c.xValues.IsDate() && c.xScale == AxisScale::Log10) ||
        (c.yValues.IsDate() && c.yScale == AxisScale::Log10))
        Wrong(QStringLiteral(
            "calibration has an axis of dates or times that is also log10; such an axis is linear."));
    ReadReference(cal, "xMin", c.xMinValue, c.xMinSet, c.xMinRef);
    ReadReference(cal, "xMax", c.xMaxValue, c.xMaxSet, c.xMaxRef);
    ReadReference(cal, "yMin", c.yMinValue, c.yMinSet, c.yMinRef);
    ReadReference(cal, "yMax", c.yMaxValue, c.yMaxSet, c.yMaxRef);
    const QJsonValue perspective = cal.value(QLatin1String("perspective"));
    if (!perspective.isUndefined()) {
        if (!perspective.isArray() || perspective.toArray().size() != 4)
            Wrong(QStringLiteral("calibration.perspective is not a list of four points."));
        const QJsonArray points = perspective.toArray();
        c.perspective = true;
        for (int i = 0; i < 4; ++i) {
            const QString where = QStringLiteral("calibration.perspective[%1]").arg(i);
            const QJsonObject p = ObjectOf(points[i], where);
            PerspectivePoint& point = c.perspectivePoints[std::size_t(i)];
            const QJsonValue ref = Member(p, where + u'.', "ref");
            point.set = !ref.isNull();
            if (point.set) point.ref = PairOf(ref, where + QStringLiteral(".ref"));
            point.x = NumberOf(Member(p, where + u'.', "x"), where + QStringLiteral(".x"));
            point.y = NumberOf(Member(p, where + u'.', "y"), where + QStringLiteral(".y"));
        }
    }
    const auto requirePositive = [](double value, const char* where) {
        if (!(value > 0))
            Wrong(QStringLiteral("%1 is %2, but a log10 axis takes only values above 0.").arg(QLatin1String(where)).arg(value));
    };
    if (c.xScale == AxisScale::Log10) {
        if (c.perspective) {
            for (const PerspectivePoint& p : c.perspectivePoints) requirePositive(p.x, "calibration.perspective[].x");
        } else {
            requirePositive(c.xMinValue, "calibration.xMin.value");
            requirePositive(c.xMaxValue, "calibration.xMax.value");
        }
    }
    if (c.yScale == AxisScale::Log10) {
        if (c.perspective) {
            for (const PerspectivePoint& p : c.perspectivePoints) requirePositive(p.y, "calibration.perspective[].y");
        } else {
            requirePositive(c.yMinValue, "calibration.yMin.value");
            requirePositive(c.yMaxValue, "calibration.yMax.value");
        }
    }

    const QJsonValue linesValue = Member(root, top, "lines");
    if (!linesValue.isArray()) Wrong(QStringLiteral("lines is not a list."));
    const QJsonArray lines = linesValue.toArray();
    project.lines.clear();
    project.lines.reserve(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString where = QStringLiteral("lines[%1]").arg(i);
        const QString prefix = where + u'.';
        const QJsonObject l = ObjectOf(lines[i], where);
        ProjectLine line;
        line.name = StringOf(Member(l, prefix, "name"), prefix + QStringLiteral("name"));
        line.color = ColorOf(Member(l, prefix, "color"), prefix + QStringLiteral("color"));
        line.width = int(IntegerOf(Member(l, prefix, "width"), prefix + QStringLiteral("width"), 1, 100));
        line.style = StyleOf(Member(l, prefix, "style"), prefix + QStringLiteral("style"));
        const QJsonValue pointsValue = Member(l, prefix, "points");
        if (!pointsValue.isArray()) Wrong(QStringLiteral("%1points is not a list.").arg(prefix));
        const QJsonArray points = pointsValue.toArray();
        line.points.reserve(std::size_t(points.size()));
        for (qsizetype k = 0; k < points.size(); ++k) {
            const QJsonValue p = points[k];
            // The common case without building a message.
            if (p.isArray()) {
                const QJsonArray a = p.toArray();
                if (a.size() == 2 && a[0].isDouble() && a[1].isDouble()) {
                    line.points.push_back({a[0].toDouble(), a[1].toDouble()});
                    continue;
                }
            }
            PairOf(p, QStringLiteral("%1points[%2]").arg(prefix).arg(k));
        }
        const QJsonValue barsValue = l.value(QLatin1String("errorBars"));
        if (!barsValue.isUndefined()) {
            const QString barsWhere = prefix + QStringLiteral("errorBars");
            if (version < kFirstVersionWithErrorBars)
                Wrong(QStringLiteral("%1 is there, but a project of version %2 cannot hold it.")
                          .arg(barsWhere)
                          .arg(version));
            if (!barsValue.isArray()) Wrong(QStringLiteral("%1 is not a list.").arg(barsWhere));
            const QJsonArray list = barsValue.toArray();
            for (qsizetype k = 0; k < list.size(); ++k) {
                const QString at = QStringLiteral("%1[%2]").arg(barsWhere).arg(k);
                const QJsonObject b = ObjectOf(list[k], at);
                const long long last = static_cast<long long>(line.points.size()) - 1;
                if (last < 0) Wrong(QStringLiteral("%1 is there, but the line has no points.").arg(at));
                const auto index = std::size_t(
                    IntegerOf(Member(b, at + u'.', "point"), at + QStringLiteral(".point"), 0, last));
                if (!line.errorBars.empty() && index <= line.errorBars.back().first)
                    Wrong(QStringLiteral("%1.point is not after the point of the bars before it.").arg(at));
                ErrorBars bars;
                bars.high = PairOf(Member(b, at + u'.', "high"), at + QStringLiteral(".high"));
                const auto optional = [&](const char* name, RelPoint& end, bool& has) {
                    const QJsonValue v = b.value(QLatin1String(name));
                    has = !v.isUndefined();
                    if (has) end = PairOf(v, at + u'.' + QLatin1String(name));
                };
                optional("low", bars.low, bars.hasLow);
                optional("left", bars.left, bars.hasLeft);
                optional("right", bars.right, bars.hasRight);
                line.errorBars.emplace_back(index, bars);
            }
        }
        project.lines.push_back(std::move(line));
    }

    project.calibrationMethod = CalibrationMethod::Manual;
    project.recipes.clear();
    if (version == 2) {
        const QJsonValue method = cal.value(QLatin1String("method"));
        if (!method.isUndefined()) {
            const QString m = StringOf(method, QStringLiteral("calibration.method"));
            if (m == QLatin1String("manual")) project.calibrationMethod = CalibrationMethod::Manual;
            else if (m == QLatin1String("detect-axes")) project.calibrationMethod = CalibrationMethod::DetectAxes;
            else if (m == QLatin1String("vector-pdf")) project.calibrationMethod = CalibrationMethod::VectorPdf;
            else
                Wrong(QStringLiteral("calibration.method is \"%1\", not \"manual\", \"detect-axes\" or \"vector-pdf\".")
                          .arg(m));
        }
        const QJsonValue recipesValue = root.value(QLatin1String("recipes"));
        if (!recipesValue.isUndefined()) {
            if (!recipesValue.isArray()) Wrong(QStringLiteral("recipes is not a list."));
            const QJsonArray recipes = recipesValue.toArray();
            for (qsizetype i = 0; i < recipes.size(); ++i) {
                const QString where = QStringLiteral("recipes[%1]").arg(i);
                const QString prefix = where + u'.';
                const QJsonObject o = ObjectOf(recipes[i], where);
                ExtractionRecipe r;
                r.line = StringOf(Member(o, prefix, "line"), prefix + QStringLiteral("line"));
                r.mode = StringOf(Member(o, prefix, "mode"), prefix + QStringLiteral("mode"));
                if (r.mode != QLatin1String("curve") && r.mode != QLatin1String("path") &&
                    r.mode != QLatin1String("markers"))
                    Wrong(QStringLiteral("%1mode is \"%2\", not \"curve\", \"path\" or \"markers\".").arg(prefix, r.mode));
                r.color = ColorOf(Member(o, prefix, "color"), prefix + QStringLiteral("color"));
                r.tolerance = int(IntegerOf(Member(o, prefix, "tolerance"), prefix + QStringLiteral("tolerance"), 0, 442));
                r.spacing = NumberOf(Member(o, prefix, "spacing"), prefix + QStringLiteral("spacing"));
                if (!(r.spacing > 0 && r.spacing <= 100000))
                    Wrong(QStringLiteral("%1spacing is %2, not a number of pixels above 0.").arg(prefix).arg(r.spacing));
                const QJsonValue area = Member(o, prefix, "area");
                if (!area.isNull()) {
                    const QJsonArray a = area.isArray() ? area.toArray() : QJsonArray();
                    bool ok = a.size() == 4;
                    for (qsizetype k = 0; ok && k < 4; ++k) ok = a[k].isDouble() && a[k].toDouble() >= 0 && a[k].toDouble() <= 1;
                    if (ok) {
                        r.areaLeft = a[0].toDouble();
                        r.areaTop = a[1].toDouble();
                        r.areaRight = a[2].toDouble();
                        r.areaBottom = a[3].toDouble();
                        ok = r.HasArea();
                    }
                    if (!ok)
                        Wrong(QStringLiteral("%1area is not null or four numbers from 0 to 1 (left, top, right, bottom).")
                                  .arg(prefix));
                }
                const QJsonValue seed = Member(o, prefix, "seed");
                r.hasSeed = !seed.isNull();
                if (r.hasSeed) r.seed = PairOf(seed, prefix + QStringLiteral("seed"));
                project.recipes.push_back(std::move(r));
            }
        }
    }

    const QJsonValue current = root.value(QLatin1String("currentLine"));
    project.currentLine = -1;
    if (!current.isUndefined() && !current.isNull()) {
        if (project.lines.empty()) Wrong(QStringLiteral("currentLine is set, but there are no lines."));
        project.currentLine =
            int(IntegerOf(current, QStringLiteral("currentLine"), 0, static_cast<long long>(project.lines.size()) - 1));
    }

    project.extractMask = SearchMask();
    const QJsonValue maskValue = root.value(QLatin1String("extractMask"));
    if (!maskValue.isUndefined()) {
        if (!maskValue.isArray()) Wrong(QStringLiteral("extractMask is not a list."));
        const QJsonArray strokes = maskValue.toArray();
        for (qsizetype i = 0; i < strokes.size(); ++i) {
            const QString where = QStringLiteral("extractMask[%1]").arg(i);
            const QString prefix = where + u'.';
            const QJsonObject o = ObjectOf(strokes[i], where);
            MaskStroke stroke;
            const QJsonValue erase = Member(o, prefix, "erase");
            if (!erase.isBool()) Wrong(QStringLiteral("%1erase is not true or false.").arg(prefix));
            stroke.erase = erase.toBool();
            stroke.radius = NumberOf(Member(o, prefix, "radius"), prefix + QStringLiteral("radius"));
            if (!(stroke.radius > 0 && stroke.radius <= 1e6))
                Wrong(QStringLiteral("%1radius is not a number from 0 to 1000000.").arg(prefix));
            const QJsonValue pointsValue = Member(o, prefix, "points");
            if (!pointsValue.isArray()) Wrong(QStringLiteral("%1points is not a list.").arg(prefix));
            const QJsonArray points = pointsValue.toArray();
            stroke.points.reserve(std::size_t(points.size()));
            for (qsizetype k = 0; k < points.size(); ++k) {
                const QJsonArray a = points[k].toArray();
                if (!points[k].isArray() || a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
                    Wrong(QStringLiteral("%1points[%2] is not a pair of numbers.").arg(prefix).arg(k));
                stroke.points.emplace_back(a[0].toDouble(), a[1].toDouble());
            }
            project.extractMask.strokes.push_back(std::move(stroke));
        }
    }
}

QByteArray ProjectArchive(const Project& project) {
    const QByteArray json = ProjectJson(project);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw ProjectError("No memory for the project archive.");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw ProjectError("No memory for the project archive.");
    }
    zip_source_keep(buffer);
    const auto fail = [&](const char* what) {
        const QString reason = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(buffer);
        Wrong(QStringLiteral("The project archive cannot be made (%1: %2).").arg(QLatin1String(what), reason));
    };
    const auto add = [&](const QByteArray& name, const QByteArray& bytes, bool compress) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source) fail(name.constData());
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail(name.constData());
        }
        // Fast deflate for the text; JPEG and PNG are compressed already.
        if (zip_set_file_compression(archive, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     compress ? 1 : 0) < 0)
            fail(name.constData());
        if (project.archiveTime > 0 &&
            zip_file_set_mtime(archive, zip_uint64_t(index), time_t(project.archiveTime), 0) < 0)
            fail(name.constData());
    };
    add(kJsonEntry, json, true);
    add(PictureEntryName(project.pictureType).toUtf8(), project.pictureBytes,
        project.pictureType == PictureType::Bmp);
    if (zip_close(archive) < 0) fail("closing");

    QByteArray bytes;
    zip_stat_t stat;
    if (zip_source_open(buffer) < 0 || zip_source_stat(buffer, &stat) < 0) {
        zip_source_free(buffer);
        throw ProjectError("The project archive cannot be read back from memory.");
    }
    bytes.resize(qsizetype(stat.size));
    const zip_int64_t n = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    if (n != zip_int64_t(stat.size)) throw ProjectError("The project archive cannot be read back from memory.");
    return bytes;
}

void WriteProjectFile(const QString& path, const Project& project) {
    const auto fail = [&](const QString& reason) {
        Wrong(QStringLiteral("Cannot save the project \"%1\": %2").arg(path, reason));
    };
    QByteArray bytes;
    try {
        bytes = ProjectArchive(project);
    } catch (const ProjectError& e) {
        fail(QString::fromUtf8(e.what()));
    }
    try {
        SafeFileWriter file(path);
        file.Write(bytes.constData(), std::size_t(bytes.size()));
        file.Commit();
    } catch (const FileWriteError& e) {
        fail(e.Reason());
    }
}

// Looks only at the first four bytes, the signature of a ZIP entry header, so another kind of ZIP
// file matches as well. A file that cannot be opened gives false.
bool LooksLikeProjectFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

OpenedProject ReadProjectFile(const QString& path, PictureReading reading) {
    try {
        const long long fileSize = QFileInfo(path).size();
        int code = 0;
        ZipPtr archive(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code));
        if (!archive) {
            if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ)
                Wrong(QStringLiteral("it cannot be read (%1).").arg(ZipErrorText(code)));
            // A file that starts like a ZIP archive but has no table of contents at its end was cut short.
            if (code == ZIP_ER_NOZIP && LooksLikeProjectFile(path))
                Wrong(QStringLiteral(
                    "it is incomplete or damaged: the end of the archive is missing, as when a file "
                    "is cut short while it is copied or saved."));
            if (code == ZIP_ER_INCONS)
                Wrong(QStringLiteral("it is damaged: the archive's table of contents does not agree with its "
                                     "entries (%1).")
                          .arg(ZipErrorText(code)));
            Wrong(QStringLiteral("it is not a project archive (%1).").arg(ZipErrorText(code)));
        }
        const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
        if (entries > kMaxProjectEntries)
            Wrong(QStringLiteral("the archive holds %1 entries; a project holds at most %2.").arg(entries).arg(kMaxProjectEntries));

        // Every entry is checked before any is read: names, methods and declared sizes.
        QHash<QByteArray, int> nameCounts;
        for (zip_int64_t i = 0; i < entries; ++i) {
            zip_stat_t stat;
            if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &stat) < 0)
                Wrong(QStringLiteral("entry %1 of the archive is damaged.").arg(i));
            const QByteArray name(stat.name ? stat.name : "");
            const QString shown = QString::fromUtf8(name);
            if (!SafeEntryName(name)) Wrong(QStringLiteral("the archive holds an entry named \"%1\".").arg(shown));
            ++nameCounts[name];
            if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD))
                Wrong(QStringLiteral("the entry \"%1\" has no size.").arg(shown));
            if (stat.comp_size > zip_uint64_t(fileSize))
                Wrong(QStringLiteral("the entry \"%1\" declares %2 bytes in a file of %3.").arg(shown).arg(stat.comp_size).arg(fileSize));
            if (stat.comp_method == ZIP_CM_STORE) {
                if (stat.size != stat.comp_size)
                    Wrong(QStringLiteral("the stored entry \"%1\" declares two different sizes.").arg(shown));
            } else if (stat.comp_method == ZIP_CM_DEFLATE) {
                if (stat.size / kMaxDeflateRatio > stat.comp_size)
                    Wrong(QStringLiteral("the entry \"%1\" declares %2 bytes from %3 compressed bytes (a ZIP bomb).")
                              .arg(shown)
                              .arg(stat.size)
                              .arg(stat.comp_size));
            } else {
                Wrong(QStringLiteral("the entry \"%1\" is compressed with a method Plotsnare does not read.").arg(shown));
            }
        }

        const auto locate = [&](const QByteArray& name, long long limit, zip_uint64_t& index,
                                zip_uint64_t& size) {
            if (nameCounts.value(name) > 1)
                Wrong(QStringLiteral(
                          "the archive holds %1 entries named %2; which of them is meant is not clear.")
                          .arg(nameCounts.value(name))
                          .arg(QString::fromUtf8(name)));
            const zip_int64_t found = zip_name_locate(archive.get(), name.constData(), ZIP_FL_ENC_RAW);
            if (found < 0) Wrong(QStringLiteral("the archive holds no %1.").arg(QString::fromUtf8(name)));
            zip_stat_t stat;
            zip_stat_index(archive.get(), zip_uint64_t(found), 0, &stat);
            if (stat.size > zip_uint64_t(limit))
                Wrong(QStringLiteral("%1 is %2 bytes; Plotsnare reads at most %3.")
                          .arg(QString::fromUtf8(name))
                          .arg(stat.size)
                          .arg(limit));
            index = zip_uint64_t(found);
            size = stat.size;
        };

        OpenedProject opened;
        Project& project = opened.project;
        zip_uint64_t index = 0, size = 0;
        locate(kJsonEntry, kMaxProjectJsonBytes, index, size);
        ParseProjectJson(ReadEntry(archive.get(), index, size, QString::fromLatin1(kJsonEntry)), project);

        // The picture entry named in project.json; the name already agrees with the type.
        const QByteArray pictureName = project.pictureFile.toUtf8();
        locate(pictureName, kMaxPictureFileBytes, index, size);
        // The header first: the type and size it declares are checked before the picture is allocated.
        CheckPictureHeader(archive.get(), index, size, project, reading == PictureReading::HeaderOnly);
        if (reading == PictureReading::HeaderOnly) return opened;
        project.pictureBytes = ReadEntry(archive.get(), index, size, QString::fromUtf8(pictureName));
        archive.reset();

        opened.picture = DecodeStoredPicture(project.pictureBytes, project.pictureType, project.pictureFile);
        if (opened.picture.width() != project.width || opened.picture.height() != project.height)
            Wrong(QStringLiteral("the picture is %1 x %2 pixels, but project.json says %3 x %4.")
                      .arg(opened.picture.width())
                      .arg(opened.picture.height())
                      .arg(project.width)
                      .arg(project.height));
        return opened;
    } catch (const ProjectError& e) {
        throw ProjectError(
            QStringLiteral("Cannot open the project \"%1\": %2").arg(path, QString::fromUtf8(e.what())).toStdString());
    }
}
