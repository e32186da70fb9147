// CSV result files: the rows of both file kinds, the bytes on disk, the per-line export into a folder,
// and what a failed write leaves behind.
#include "output/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

// Readable failure output for texts and rows.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Points = std::vector<std::pair<double, double>>;

// Builds one line from coordinate pairs, keeping their order. The colour, style and width passed
// to the constructor are fixed because the CSV comparisons here set only the name and the points.
// Each point is handed to the line with AddPoint and not freed here.
std::unique_ptr<DataPointList> MakeLine(const QString& name, const Points& points) {
    auto line = std::make_unique<DataPointList>(0, psSolid, name, 1);
    for (const auto& [x, y] : points) {
        auto* p = new DataPoint;
        p->x = x;
        p->y = y;
        line->AddPoint(p);
    }
    return line;
}

// A plain, copyable description of a line. The cases need it because a LineList holds unique
// pointers, which cannot be copied out of an initializer list.
struct LineData {
    QString name;
    Points points;
};

// Turns descriptions into real lines in the same order, so index i of the result belongs to index
// i of the input. Several tests rely on that when they match files to lines.
LineList MakeLines(const std::vector<LineData>& wanted) {
    LineList lines;
    for (const auto& s : wanted) lines.push_back(MakeLine(s.name, s.points));
    return lines;
}

// Returns a marker text when the file cannot be opened. An empty array would be indistinguishable
// from an empty file, while the marker makes the comparison fail and shows why.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

// Returns void because ASSERT_TRUE can only be used in such a function, and a failed assertion
// leaves just this helper. The bytes reach the disk when f is destroyed at the end.
void WriteText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What a file of these rows must hold: each row encoded and followed by "\r\n".
QByteArray FileBytes(const QStringList& rows) {
    // The system encoding is used, not a fixed UTF-8, so the expectation follows the locale of the
    // machine. Stateless makes each row encode on its own, with nothing carried over from the row
    // before.
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QByteArray bytes;
    // The last row gets its line end too, so the rows "A," and "X,Y" become "A,\r\nX,Y\r\n".
    for (const QString& row : rows) bytes += QByteArray(encoder.encode(row)) + "\r\n";
    return bytes;
}

// Runs f, expecting std::runtime_error whose message names path.
template <typename F>
void ExpectFailureNaming(const QString& path, F f) {
    try {
        f();
        // Reached only when f returns normally. An exception of another type passes through this
        // helper and fails the test in GoogleTest itself.
        ADD_FAILURE() << "no exception for " << path.toStdString();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

// One input with its expected rows. The rows carry no line ends, because that is how
// CombinedCsvRows returns them; FileBytes adds the ends for comparisons with a file. The label
// what is printed when a case fails.
struct CombinedCase {
    const char* what;
    std::vector<LineData> lines;
    QChar separator;
    QStringList rows;
};

const std::vector<CombinedCase>& CombinedCases() {
    static const std::vector<CombinedCase> cases = {
        {"no lines", {}, u'.', {"", ""}},
        {"two lines of different length",
         {{"A", {{1, 2}, {5, 6}}}, {"B", {{3.5, 4}}}},
         u'.',
         {"A,,B,,", "X,Y,X,Y,", "1,2,3.5,4,", "5,6,,,"}},
        {"lines of 3, 1 and 0 points",
         {{"L1", {{1, 2}, {3, 4}, {5, 6}}}, {"L2", {{7, 8}}}, {"L3", {}}},
         u'.',
         {"L1,,L2,,L3,,", "X,Y,X,Y,X,Y,", "1,2,7,8,,,", "3,4,,,,,", "5,6,,,,,"}},
        {"general number format",
         {{"P", {{0.5, 0.00005}, {1e20, -2}, {0.00012, 1234.5}}}},
         u'.',
         {"P,,", "X,Y,", "0.5,5E-5,", "1E20,-2,", "0.00012,1234.5,"}},
        {"names with a comma and with quotes",
         {{"a,b", {{1, 2}}}, {"say \"hi\"", {}}},
         u'.',
         {"\"a,b\",,\"say \"\"hi\"\"\",,", "X,Y,X,Y,", "1,2,,,"}},
        {"decimal comma",
         {{"N", {{1.5, 2}, {-0.25, 5e-5}}}},
         u',',
         {"N,,", "X,Y,", "\"1,5\",2,", "\"-0,25\",5E-5,"}},
        {"non-ASCII decimal separator",
         {{"N", {{1.5, 2}}}},
         QChar(0x066B),
         {"N,,", "X,Y,", QString("1") + QChar(0x066B) + "5,2,"}},
        {"non-ASCII name",
         {{QString::fromUtf8("Kurve \u00e9\u03a9"), {{1, 2}}}},
         u'.',
         {QString::fromUtf8("Kurve \u00e9\u03a9,,"), "X,Y,", "1,2,"}},
    };
    return cases;
}

TEST(CsvRows, CombinedFile) {
    for (const auto& c : CombinedCases()) {
        const LineList lines = MakeLines(c.lines);
        EXPECT_EQ(CombinedCsvRows(lines, c.separator), c.rows) << c.what;
    }
}

// The form for a single line differs from the combined one: the name is followed by one comma, and
// the X,Y row and the number rows have no comma at the end. A line without points still gives two
// rows. A line break inside a name stays in the text, within quotes, so one row can span two lines
// of the file.
TEST(CsvRows, FileOfOneLine) {
    struct Case {
        LineData line;
        QChar separator;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {{"A", {{1, 2}, {5, 6}}}, u'.', {"A,", "X,Y", "1,2", "5,6"}},
        {{"Empty", {}}, u'.', {"Empty,", "X,Y"}},
        {{"a,b", {{0.00005, -2}}}, u'.', {"\"a,b\",", "X,Y", "5E-5,-2"}},
        {{"say \"hi\"", {{1e20, 0}}}, u'.', {"\"say \"\"hi\"\"\",", "X,Y", "1E20,0"}},
        {{"N", {{1.5, -2.25}, {3, 4}}}, u',', {"N,", "X,Y", "\"1,5\",\"-2,25\"", "3,4"}},
        {{"line\r\nbreak", {}}, u'.', {"\"line\r\nbreak\",", "X,Y"}},
    };
    for (const auto& c : cases) {
        // The temporary line made here lives until the end of the full expression, so the
        // reference passed to LineCsvRows stays valid during the call.
        EXPECT_EQ(LineCsvRows(*MakeLine(c.line.name, c.line.points), c.separator), c.rows)
            << c.line.name.toStdString();
    }
}

TEST(CsvFiles, NoLinesGiveTwoEmptyRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("none.csv");
    WriteCombinedCsv(path, LineList{}, u'.');
    // The name row and the X,Y row are written even without columns, so the file holds two line
    // ends and is not empty.
    EXPECT_EQ(ReadAll(path), QByteArray("\r\n\r\n"));
}

TEST(CsvFiles, NonAsciiNameInUtf8WithoutBom) {
    QStringEncoder encoder(QStringConverter::System);
    // The expected bytes below are UTF-8, and the writer follows the system encoding. The probe
    // encodes one letter, which is C3 A9 in UTF-8, and skips the test where the locale gives
    // something else.
    if (QByteArray(encoder.encode(QString::fromUtf8("\u00e9"))) != "\xc3\xa9") {
        GTEST_SKIP() << "the locale's encoding is not UTF-8";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LineList lines = MakeLines({{QString::fromUtf8("\u00e9\u03a9"), {{1, 2}}}});
    const QString path = dir.filePath("utf8.csv");
    WriteCombinedCsv(path, lines, u'.');
    // The file starts directly with the name, C3 A9 CE A9, so a byte order mark in front would
    // make this comparison fail.
    EXPECT_EQ(ReadAll(path), QByteArray("\xc3\xa9\xce\xa9,,\r\nX,Y,\r\n1,2,\r\n"));
}

// The fast byte writer must produce exactly the rows of the reference functions.
TEST(CsvFiles, WrittenBytesEqualTheRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both sides of the comparison come from the program: the writers on one side, the row
    // functions on the other. The row functions are checked against rows typed by hand in the
    // CsvRows tests, which is what makes them usable as a reference here.
    for (const auto& c : CombinedCases()) {
        const LineList lines = MakeLines(c.lines);
        // Every case runs with all four separators, not with its own. The comma forces quotes
        // around numbers, the quote character is itself special in CSV, and U+066B takes more than
        // one byte in UTF-8.
        for (QChar separator : {QChar(u'.'), QChar(u','), QChar(u'"'), QChar(0x066B)}) {
            // The same path is used in each round, so after the first one the writer also has to
            // replace an existing file completely, including a longer one.
            const QString path = dir.filePath("combined.csv");
            WriteCombinedCsv(path, lines, separator);
            EXPECT_EQ(ReadAll(path), FileBytes(CombinedCsvRows(lines, separator))) << c.what;
            const QStringList written = WriteLineCsvFiles(dir.path(), lines, separator);
            // An assertion and not an expectation, because the loop below indexes written by the
            // line's position.
            ASSERT_EQ(written.size(), qsizetype(lines.size()));
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Lines of one case have distinct names, so each file holds its own line.
                EXPECT_EQ(ReadAll(written[qsizetype(i)]), FileBytes(LineCsvRows(*lines[i], separator)))
                    << c.what;
            }
        }
    }
}

// On an axis of dates the files hold the dates in the axis's format, the rows and the written bytes
// alike; a regional date with a comma in it is quoted like any other field.
TEST(CsvFiles, DateAxesWriteDates) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AxisValueFormat day{AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
    const AxisValueFormat minute{AxisValueKind::TimeOfDay, DateTextStyle::Iso, DatePrecision::Minute};
    const LineList lines =
        MakeLines({{"A", {{1372550400, 50700}, {-2208988800, 86399}}}, {"B", {{951782400, 0}}}});
    const QStringList combined = {"A,,B,,", "X,Y,X,Y,", "2013-06-30,14:05,2000-02-29,00:00,",
                                  "1900-01-01,24:00,,,"};
    EXPECT_EQ(CombinedCsvRows(lines, u',', day, minute), combined);
    EXPECT_EQ(LineCsvRows(*lines[1], u'.', {}, minute), (QStringList{"B,", "X,Y", "951782400,00:00"}));
    const QString path = dir.filePath("dates.csv");
    WriteCombinedCsv(path, lines, u',', day, minute);
    EXPECT_EQ(ReadAll(path), FileBytes(combined));
    const QStringList written = WriteLineCsvFiles(dir.path(), lines, u'.', day, minute);
    EXPECT_EQ(ReadAll(written[0]), FileBytes(LineCsvRows(*lines[0], u'.', day, minute)));
    // Fractions of a second are shown to the second; a very far value falls back to a number.
    const LineList far = MakeLines({{"F", {{1e300, 0.5}}}});
    const AxisValueFormat second{AxisValueKind::TimeOfDay, DateTextStyle::Iso, DatePrecision::Second};
    EXPECT_EQ(CombinedCsvRows(far, u',', day, second).last(), "1E300,00:00:01,");
}

// Several megabytes, so the writer hands its buffer to the file more than once.
TEST(CsvFiles, LargeFileEqualsTheRows) {
    // A fixed seed gives the same points in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-8, 18);
    LineList lines;
    for (int l = 0; l < 3; ++l) {
        Points points;
        // The lines have 20000, 25000 and 30000 points, so the last rows have empty fields for the
        // shorter lines.
        for (int i = 0; i < 20000 + 5000 * l; ++i) {
            // The exponents from -8 to 18 spread the X values over small and large magnitudes, so
            // plain and exponent notation both occur in quantity.
            points.emplace_back(mantissa(rng) * std::pow(10.0, exponent(rng)), mantissa(rng));
        }
        lines.push_back(MakeLine(QString("L%1").arg(l), points));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (QChar separator : {QChar(u'.'), QChar(u',')}) {
        const QString path = dir.filePath("large.csv");
        WriteCombinedCsv(path, lines, separator);
        const QByteArray bytes = ReadAll(path);
        // Guards the premise of the test: the file must exceed 2 << 20 = 2097152 bytes. If the
        // data were made smaller, the test could pass without reaching the case it is for.
        EXPECT_GT(bytes.size(), 2 << 20);
        EXPECT_EQ(bytes, FileBytes(CombinedCsvRows(lines, separator)));
    }
}

TEST(CsvFiles, LineFileNames) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"A", "A_Plotsnare.csv"},
        {"x/y", "x_y_Plotsnare.csv"},
        {"../up", "_._up_Plotsnare.csv"},
        {"back\\slash", "back_slash_Plotsnare.csv"},
        {QString("nul") + QChar(0) + "x", "nul_x_Plotsnare.csv"},
        // A leading "." would hide the file.
        {"..", "_._Plotsnare.csv"},
        {".", "__Plotsnare.csv"},
        {".hidden", "_hidden_Plotsnare.csv"},
        {"a.b.", "a.b._Plotsnare.csv"},
        {"", "_Plotsnare.csv"},
        {QString::fromUtf8("\u00e9\u03a9"), QString::fromUtf8("\u00e9\u03a9_Plotsnare.csv")},
        // Control characters (terminal escapes, line breaks, DEL, C1) and direction controls.
        {"red\x1b[31mtext", "red_[31mtext_Plotsnare.csv"},
        {"two\nlines\r\t", "two_lines___Plotsnare.csv"},
        {QString("del") + QChar(0x7F) + QChar(0x85), "del___Plotsnare.csv"},
        {QString(QChar(0x202E)) + "fdp.exe", "_fdp.exe_Plotsnare.csv"},
        {QString("a") + QChar(0x200F) + QChar(0x2066) + QChar(0x061C) + "b", "a___b_Plotsnare.csv"},
    };
    for (const auto& [name, fileName] : cases) EXPECT_EQ(LineFileName(name), fileName) << name.toStdString();
}

// U+1F600, four bytes in UTF-8, two UTF-16 units.
QString FourByteLetter() {
    return QString(QChar(0xD83D)) + QChar(0xDE00);
}

// A name too long for a file name (255 bytes in the file name encoding) is cut at its end, between
// characters: one-byte, two-byte and four-byte (a surrogate pair in the text) ones.
TEST(CsvFiles, LongLineNamesAreShortenedBetweenCharacters) {
    const qsizetype suffixBytes = QByteArray("_Plotsnare.csv").size();
    const struct {
        const char* what;
        QString name;
        QString stem;  // expected start of the file name
    } cases[] = {
        {"ASCII, just fits", QString(255 - suffixBytes, u'a'), QString(255 - suffixBytes, u'a')},
        {"ASCII, one over", QString(256 - suffixBytes, u'a'), QString(255 - suffixBytes, u'a')},
        {"ASCII, far over", QString(5000, u'b'), QString(255 - suffixBytes, u'b')},
        {"two-byte letters", QString(200, QChar(0x00e9)), QString((255 - suffixBytes) / 2, QChar(0x00e9))},
        {"four-byte letters", FourByteLetter().repeated(100),
         FourByteLetter().repeated((255 - suffixBytes) / 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString fileName = LineFileName(c.name);
        EXPECT_LE(QFile::encodeName(fileName).size(), 255);
        EXPECT_EQ(fileName, c.stem + "_Plotsnare.csv");
        EXPECT_TRUE(fileName.isValidUtf16());
    }
}

TEST(CsvFiles, OneFilePerLineStaysInsideTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("out");
    ASSERT_TRUE(QDir().mkdir(folder));
    const LineList lines = MakeLines({{"A", {{1, 2}}},
                                      {"x/y", {{3, 4}}},
                                      {"..", {}},
                                      {"Same", {{1, 1}}},
                                      {QString::fromUtf8("\u00e9"), {}},
                                      {"Same", {{2, 2}, {3, 3}}}});
    // A folder path ending in "/" (as the root would) must give the same files.
    const QStringList written = WriteLineCsvFiles(folder + "/", lines, u'.');
    EXPECT_EQ(written, QStringList({folder + "/A_Plotsnare.csv", folder + "/x_y_Plotsnare.csv",
                                    folder + "/_._Plotsnare.csv", folder + "/Same_Plotsnare.csv",
                                    folder + QString::fromUtf8("/\u00e9_Plotsnare.csv"),
                                    folder + "/Same (2)_Plotsnare.csv"}));
    QStringList present =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(present, QStringList({"A_Plotsnare.csv", "Same (2)_Plotsnare.csv", "Same_Plotsnare.csv",
                                    "_._Plotsnare.csv", "x_y_Plotsnare.csv",
                                    QString::fromUtf8("\u00e9_Plotsnare.csv")}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"out"}));
    EXPECT_EQ(ReadAll(folder + "/x_y_Plotsnare.csv"), QByteArray("x/y,\r\nX,Y\r\n3,4\r\n"));
    EXPECT_EQ(ReadAll(folder + "/_._Plotsnare.csv"), QByteArray("..,\r\nX,Y\r\n"));
    EXPECT_EQ(ReadAll(folder + "/Same_Plotsnare.csv"), QByteArray("Same,\r\nX,Y\r\n1,1\r\n"));
    EXPECT_EQ(ReadAll(folder + "/Same (2)_Plotsnare.csv"), QByteArray("Same,\r\nX,Y\r\n2,2\r\n3,3\r\n"));
}

// No line's file replaces another's: names that end up alike (the same name, names that differ only
// in replaced characters or in letter case, a name that looks like a numbered one) are numbered in list
// order, and each file holds its own line.
TEST(CsvFiles, EveryLineGetsAFileOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The number continues over all names that collide, whatever made them alike: the fifth,
    // "A_B", gets (5) but keeps its own letter case. "a_b (2)" finds its name taken by the second
    // line and is therefore numbered itself, giving "a_b (2) (2)".
    const std::vector<std::pair<QString, QString>> cases = {
        {"a/b", "a_b_Plotsnare.csv"},          {"a_b", "a_b (2)_Plotsnare.csv"},
        {"a\\b", "a_b (3)_Plotsnare.csv"},     {"a\nb", "a_b (4)_Plotsnare.csv"},
        {"A_B", "A_B (5)_Plotsnare.csv"},      {"a_b (2)", "a_b (2) (2)_Plotsnare.csv"},
        {"other", "other_Plotsnare.csv"},
    };
    std::vector<LineData> wanted;
    // The index is used as X, so lines that share a file name pattern still differ in content and
    // a mix-up shows.
    for (std::size_t i = 0; i < cases.size(); ++i) wanted.push_back({cases[i].first, {{double(i), 0}}});
    const LineList lines = MakeLines(wanted);
    const QStringList written = WriteLineCsvFiles(dir.path(), lines, u'.');
    ASSERT_EQ(written.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first.toStdString());
        EXPECT_EQ(QFileInfo(written[qsizetype(i)]).fileName(), cases[i].second);
        EXPECT_EQ(ReadAll(written[qsizetype(i)]), FileBytes(LineCsvRows(*lines[i], u'.')));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), qsizetype(cases.size()));
}

TEST(CsvFiles, NoLinesWriteNoFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Unlike the combined export, which writes two empty rows for no lines, the export per line
    // creates nothing.
    EXPECT_TRUE(WriteLineCsvFiles(dir.path(), LineList{}, u'.').isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CsvFailures, DirectoryInTheWayOfTheCombinedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("taken.csv");
    // A directory at the target path makes the write fail for any user, root included, without
    // touching permissions.
    ASSERT_TRUE(QDir().mkdir(path));
    const LineList lines = MakeLines({{"A", {{1, 2}}}});
    ExpectFailureNaming(path, [&] { WriteCombinedCsv(path, lines, u'.'); });
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(CsvFailures, MissingFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("missing/out.csv");
    // The list is empty on purpose: the missing folder must be reported even when there are no
    // points to write, and it is not created on the way.
    ExpectFailureNaming(path, [&] { WriteCombinedCsv(path, LineList{}, u'.'); });
    EXPECT_FALSE(QFileInfo::exists(path));
}

// All files or none: a failing line's file leaves the files of the lines before and after it as they
// were, and no temporary file behind.
TEST(CsvFailures, PerLineExportWritesAllFilesOrNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(QDir().mkdir(folder + "/B_Plotsnare.csv"));
    WriteText(folder + "/A_Plotsnare.csv", "old A");
    WriteText(folder + "/C_Plotsnare.csv", "old C");
    const LineList lines = MakeLines({{"A", {{1, 2}}}, {"B", {{3, 4}}}, {"C", {{5, 6}}}});
    ExpectFailureNaming(folder + "/B_Plotsnare.csv", [&] { WriteLineCsvFiles(folder, lines, u'.'); });
    EXPECT_EQ(ReadAll(folder + "/A_Plotsnare.csv"), QByteArray("old A"));
    EXPECT_TRUE(QFileInfo(folder + "/B_Plotsnare.csv").isDir());
    EXPECT_EQ(ReadAll(folder + "/C_Plotsnare.csv"), QByteArray("old C"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    // Names far beyond what a file system takes: every file is written, each of its own.
    const LineList longNames = MakeLines({{QString(300, u'n'), {{1, 1}}},
                                          {QString(300, u'n') + "x", {{2, 2}}},
                                          {QString(300, u'n'), {{3, 3}}},
                                          {"short", {{4, 4}}}});
    QTemporaryDir other;
    const QStringList written = WriteLineCsvFiles(other.path(), longNames, u'.');
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files).size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_LE(QFile::encodeName(QFileInfo(written[i]).fileName()).size(), 255);
        EXPECT_EQ(ReadAll(written[i]), FileBytes(LineCsvRows(*longNames[std::size_t(i)], u'.')));
    }
    EXPECT_TRUE(written[1].endsWith(" (2)_Plotsnare.csv")) << written[1].toStdString();
    EXPECT_TRUE(written[2].endsWith(" (3)_Plotsnare.csv")) << written[2].toStdString();
}

// A point whose value is not a number (a calibration that cannot convert it, a point far outside the
// range of doubles) is never written as "NAN" or "INF": both exports refuse before any file is touched.
TEST(CsvFailures, ValuesThatAreNotNumbersAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath("all.csv");
    WriteText(csv, "old");
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const struct {
        Points points;
        const char* message;
    } cases[] = {
        {{{1, 2}, {nan, 3}},
         "Point 2 of the line \"L\" has no value that can be written as a number (the calibration gives X"},
        {{{1, -inf}},
         "Point 1 of the line \"L\" has no value that can be written as a number (the calibration gives Y"},
        {{{inf, nan}}, "Point 1 of the line \"L\""},
    };
    for (const auto& c : cases) {
        const LineList lines = MakeLines({{"fine", {{1, 1}}}, {"L", c.points}});
        for (const auto& write :
             std::vector<std::function<void()>>{[&] { WriteCombinedCsv(csv, lines, u'.'); },
                                                [&] { WriteLineCsvFiles(dir.path(), lines, u'.'); }}) {
            try {
                write();
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_EQ(ReadAll(csv), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"all.csv"}));
}

// A new file cannot be made in a folder the user may not write to (an existing one is replaced in place,
// see safe_write_test).
TEST(CsvFailures, ReadOnlyFolderTakesNoNewFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("result.csv");
    WriteText(path, "old");
    // Reading and entering the folder stay allowed, creating entries does not. The old file has to
    // be written before this call.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const LineList lines = MakeLines({{"A", {{1, 2}}}});
    ExpectFailureNaming(dir.filePath("new.csv"), [&] { WriteCombinedCsv(dir.filePath("new.csv"), lines, u'.'); });
    ExpectFailureNaming(dir.filePath("A_Plotsnare.csv"), [&] { WriteLineCsvFiles(dir.path(), lines, u'.'); });
    // Write permission must come back before the test ends, otherwise QTemporaryDir could not
    // remove the folder's content.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    // Hidden files are listed as well, so a temporary file left by a failed write would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"result.csv"}));
}

// Only the last extension goes, so "chart.old.png" gives "chart.old", and a dot in a folder name
// does not count. In ".hidden" the part before the dot is empty, which leaves the suffix alone,
// just as an empty path does.
TEST(DefaultExportName, DropsFolderAndExtension) {
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"/home/u/fig3.png", "_Plotsnare.csv", "fig3_Plotsnare.csv"},
        {"fig3.png", "_Plotsnare.csv", "fig3_Plotsnare.csv"},
        {"/data/chart.old.png", "_Plotsnare.csv", "chart.old_Plotsnare.csv"},
        {"/data/data", "_Plotsnare.csv", "data_Plotsnare.csv"},
        {"/a.dir/scan", "_Plotsnare.bmp", "scan_Plotsnare.bmp"},
        {"/pics/scan.jpg", "_Plotsnare.bmp", "scan_Plotsnare.bmp"},
        {"/pics/.hidden", "_Plotsnare.csv", "_Plotsnare.csv"},
        {"", "_Plotsnare.csv", "_Plotsnare.csv"},
    };
    for (const auto& [file, suffix, expected] : cases) {
        EXPECT_EQ(DefaultExportName(file, suffix), expected) << file.toStdString();
    }
}

}  // namespace
