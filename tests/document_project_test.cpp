// Project files: saving then opening gives back every field bit for bit; damaged, wrong and hostile
// files are refused with a message that says what is wrong.
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "document/RecoveryFile.h"
#include "platform/PictureDecoder.h"
#include "write_failure_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives the tests a picture with a known size, encoded in memory, so no image file has to ship
// with them. With the default 7 x 5 the red channel runs from 0 to 180 and the green from 0 to
// 160, so a swapped axis or a shifted row changes the pixels. A format that cannot be written
// fails the calling test through the EXPECT, but the bytes gathered so far are still returned.
QByteArray EncodedPicture(const char* format, int w = 7, int h = 5) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 30, y * 40, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 100));
    return bytes;
}

// Compares the stored bytes, which is stricter than ==: 0.0 and -0.0 count as different, and a NaN
// equals a copy of itself. A double that comes back one unit off in its last place fails.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Project BaseProject(PictureType type = PictureType::Png) {
    Project p;
    p.pictureType = type;
    p.pictureBytes = EncodedPicture(type == PictureType::Jpeg ? "JPG" : type == PictureType::Bmp ? "BMP" : "PNG");
    p.width = 7;
    p.height = 5;
    p.originalPath = QStringLiteral("/home/ana/papers/fig3.png");
    Calibration& c = p.calibration;
    c.xMinSet = c.xMaxSet = true;
    c.xMinRef = {0.104, 0.881};
    c.xMaxRef = {0.921, 0.875};
    c.xMinValue = -2.5;
    c.xMaxValue = 17.25;
    c.yMinValue = -40.5;
    c.yMaxValue = 1234.75;
    p.lines.push_back(
        {QStringLiteral("Série 2, β"), 0xFF00FF, 1, psSolid, {{0.25, 0.5}, {0.2625, 0.4875}}, {}});
    p.currentLine = 0;
    return p;
}

void ExpectSameProject(const Project& a, const Project& b) {
    EXPECT_EQ(a.pictureBytes, b.pictureBytes);
    EXPECT_EQ(a.pictureType, b.pictureType);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.originalPath, b.originalPath);
    const Calibration &x = a.calibration, &y = b.calibration;
    EXPECT_EQ(x.xScale, y.xScale);
    EXPECT_EQ(x.yScale, y.yScale);
    EXPECT_TRUE(x.xValues == y.xValues);
    EXPECT_TRUE(x.yValues == y.yValues);
    const bool setsA[] = {x.xMinSet, x.xMaxSet, x.yMinSet, x.yMaxSet};
    const bool setsB[] = {y.xMinSet, y.xMaxSet, y.yMinSet, y.yMaxSet};
    const RelPoint refsA[] = {x.xMinRef, x.xMaxRef, x.yMinRef, x.yMaxRef};
    const RelPoint refsB[] = {y.xMinRef, y.xMaxRef, y.yMinRef, y.yMaxRef};
    const double valuesA[] = {x.xMinValue, x.xMaxValue, x.yMinValue, x.yMaxValue};
    const double valuesB[] = {y.xMinValue, y.xMaxValue, y.yMinValue, y.yMaxValue};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(setsA[i], setsB[i]) << i;
        EXPECT_TRUE(SameBits(valuesA[i], valuesB[i])) << i << ": " << valuesA[i] << " " << valuesB[i];
        if (setsA[i]) {
            EXPECT_TRUE(SameBits(refsA[i].relX, refsB[i].relX)) << i;
            EXPECT_TRUE(SameBits(refsA[i].relY, refsB[i].relY)) << i;
        }
    }
    EXPECT_EQ(x.perspective, y.perspective);
    if (x.perspective) {
        for (std::size_t i = 0; i < 4; ++i) {
            const PerspectivePoint &p = x.perspectivePoints[i], &q = y.perspectivePoints[i];
            EXPECT_EQ(p.set, q.set) << i;
            EXPECT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y)) << i;
            if (p.set) {
                EXPECT_TRUE(SameBits(p.ref.relX, q.ref.relX) && SameBits(p.ref.relY, q.ref.relY)) << i;
            }
        }
    }
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const ProjectLine &l = a.lines[i], &m = b.lines[i];
        EXPECT_EQ(l.name, m.name);
        EXPECT_EQ(l.color, m.color);
        EXPECT_EQ(l.width, m.width);
        EXPECT_EQ(l.style, m.style);
        ASSERT_EQ(l.points.size(), m.points.size()) << i;
        for (std::size_t k = 0; k < l.points.size(); ++k)
            EXPECT_TRUE(SameBits(l.points[k].relX, m.points[k].relX) && SameBits(l.points[k].relY, m.points[k].relY))
                << "line " << i << " point " << k;
    }
    EXPECT_EQ(a.currentLine, b.currentLine);
    ASSERT_EQ(a.extractMask.strokes.size(), b.extractMask.strokes.size());
    for (std::size_t i = 0; i < a.extractMask.strokes.size(); ++i) {
        const MaskStroke &s = a.extractMask.strokes[i], &t = b.extractMask.strokes[i];
        EXPECT_EQ(s.erase, t.erase) << "stroke " << i;
        EXPECT_TRUE(SameBits(s.radius, t.radius)) << "stroke " << i;
        ASSERT_EQ(s.points.size(), t.points.size()) << "stroke " << i;
        for (std::size_t k = 0; k < s.points.size(); ++k)
            EXPECT_TRUE(SameBits(s.points[k].x(), t.points[k].x()) &&
                        SameBits(s.points[k].y(), t.points[k].y()))
                << "stroke " << i << " point " << k;
    }
    EXPECT_EQ(a.calibrationMethod, b.calibrationMethod);
    ASSERT_EQ(a.recipes.size(), b.recipes.size());
    for (std::size_t i = 0; i < a.recipes.size(); ++i) {
        const ExtractionRecipe &r = a.recipes[i], &q = b.recipes[i];
        EXPECT_EQ(r.line, q.line);
        EXPECT_EQ(r.mode, q.mode);
        EXPECT_EQ(r.color, q.color);
        EXPECT_EQ(r.tolerance, q.tolerance);
        EXPECT_TRUE(SameBits(r.spacing, q.spacing));
        EXPECT_TRUE(SameBits(r.areaLeft, q.areaLeft) && SameBits(r.areaTop, q.areaTop) &&
                    SameBits(r.areaRight, q.areaRight) && SameBits(r.areaBottom, q.areaBottom))
            << "recipe " << i;
        EXPECT_EQ(r.hasSeed, q.hasSeed);
        EXPECT_TRUE(SameBits(r.seed.relX, q.seed.relX) && SameBits(r.seed.relY, q.seed.relY));
    }
}

// Each test gets its own fixture object and so its own temporary folder, which is deleted with its
// contents when the test ends. File names can therefore repeat between tests.
class ProjectFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString PathOf(const QString& name) const { return dir.filePath(name); }
};

TEST_F(ProjectFileTest, EveryFieldReadsBackBitForBit) {
    const struct {
        const char* what;
        std::function<void(Project&)> change;
    } cases[] = {
        {"the example project", [](Project&) {}},
        {"a JPEG picture", [](Project& p) { p = BaseProject(PictureType::Jpeg); }},
        {"a BMP picture", [](Project& p) { p = BaseProject(PictureType::Bmp); }},
        {"log axes",
         [](Project& p) {
             p.calibration.xScale = AxisScale::Log10;
             p.calibration.yScale = AxisScale::Log10;
             p.calibration.xMinValue = 1e-3;
             p.calibration.yMinValue = 0.1;
         }},
        {"Extract's brush mask: a brush stroke, an eraser stroke, a single dab",
         [](Project& p) {
             p.extractMask.strokes = {{false, 12.5, {{10.25, 3.5}, {100, 4.0 / 3}, {6, 0.1 + 0.2}}},
                                      {true, 3, {{50, 2}, {51, 4}}},
                                      {false, 1e-3, {{0, 0}}}};
         }},
        {"a perspective calibration with one point not picked",
         [](Project& p) {
             Calibration& c = p.calibration;
             c.perspective = true;
             c.perspectivePoints[0] = {{0.1, 0.9}, true, -1.5, 2.25};
             c.perspectivePoints[1] = {{0.9, 0.875}, true, 10, 0.1 + 0.2};
             c.perspectivePoints[2] = {{0.125, 0.0625}, true, 0, 1e300};
             c.perspectivePoints[3] = {{}, false, 0, 0};
         }},
        {"names with commas, quotes, line ends and other scripts; every style; wide pens",
         [](Project& p) {
             p.lines.clear();
             const QString names[] = {QStringLiteral("a,b"), QStringLiteral("say \"hi\"\\"),
                                      QStringLiteral("two\nrows\t"), QStringLiteral("日本語 ✓ 𝛼"), QString()};
             for (int i = 0; i < 5; ++i)
                 p.lines.push_back(
                     {names[i], TColor(0x010203 * (i + 1)), i + 1, TPenStyle(i), {{0.5, 0.5}}, {}});
             p.currentLine = 4;
         }},
        {"empty lines",
         [](Project& p) {
             p.lines.push_back({QStringLiteral("empty"), 0, 2, psDot, {}, {}});
             p.currentLine = 1;
         }},
        {"no lines",
         [](Project& p) {
             p.lines.clear();
             p.currentLine = -1;
         }},
        {"no current line", [](Project& p) { p.currentLine = -1; }},
        {"extraction recipes, one with an area, and the calibration found by Detect Axes",
         [](Project& p) {
             p.recipes.push_back({QStringLiteral("a,b \"c\""),
                                  QStringLiteral("markers"),
                                  0x123456,
                                  0,
                                  0.1 + 0.2,
                                  0,
                                  0,
                                  0,
                                  0,
                                  false,
                                  {}});
             p.recipes.push_back({QStringLiteral("line"),
                                  QStringLiteral("path"),
                                  0xFF,
                                  442,
                                  25,
                                  0.1,
                                  1.0 / 3,
                                  0.9,
                                  1,
                                  true,
                                  {0.1 + 0.2, 2.0 / 3}});
             p.calibrationMethod = CalibrationMethod::DetectAxes;
         }},
        {"the calibration read from a vector PDF, no recipes",
         [](Project& p) { p.calibrationMethod = CalibrationMethod::VectorPdf; }},
        {"no reference point picked, no original path",
         [](Project& p) {
             p.calibration.xMinSet = p.calibration.xMaxSet = false;
             p.originalPath.clear();
         }},
        {"a date axis shown regionally to the minute and a time-of-day axis",
         [](Project& p) {
             Calibration& c = p.calibration;
             c.xValues = {AxisValueKind::DateTime, DateTextStyle::Regional, DatePrecision::Minute};
             c.yValues = {AxisValueKind::TimeOfDay, DateTextStyle::Iso, DatePrecision::Second};
             c.xMinValue = -2208988800;  // 1900-01-01
             c.xMaxValue = 2147483648.25;
         }},
        {"a date axis to the year under perspective",
         [](Project& p) {
             Calibration& c = p.calibration;
             c.yValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Year};
             c.perspective = true;
             c.perspectivePoints = {PerspectivePoint{{0.1, 0.9}, true, 0, 1230768000},
                                    PerspectivePoint{{0.9, 0.9}, true, 1, 1230768000},
                                    PerspectivePoint{{0.9, 0.1}, true, 1, 1356998400},
                                    PerspectivePoint{{0.1, 0.1}, true, 0, 1356998400}};
         }},
        {"doubles at the edges, points outside the picture",
         [](Project& p) {
             const double d = std::numeric_limits<double>::denorm_min();
             p.calibration.xMinValue = -1e-300;
             p.calibration.xMaxValue = std::numeric_limits<double>::max();
             p.calibration.yMinValue = 123456789012345680.0;
             p.calibration.yMaxValue = 1.0 / 3;
             p.lines[0].points = {{d, -d}, {-1e-300, 1.0000000000000002}, {-3.5, 12.75}, {0.1 + 0.2, 2.0 / 3}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project saved = BaseProject();
        c.change(saved);
        const QString path = PathOf(QStringLiteral("work.plotsnare"));
        WriteProjectFile(path, saved);
        const OpenedProject opened = ReadProjectFile(path);
        ExpectSameProject(saved, opened.project);
        QFile stored(path + QStringLiteral(".picture"));
        ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
        stored.write(saved.pictureBytes);
        stored.close();
        EXPECT_EQ(opened.picture, DecodePicture(stored.fileName(), PictureFilterIndex(saved.pictureType)));
    }
}

// Version 2 only where there is a recipe or a calibration not made by hand; everything else is written
// as before, byte for byte, and an older program's project opens with neither.
TEST_F(ProjectFileTest, RecipesAndTheCalibrationMethodMakeVersionTwoAndNothingElseChanges) {
    const Project plain = BaseProject();
    const QByteArray before = ProjectJson(plain);
    EXPECT_EQ(QJsonDocument::fromJson(before).object()[u"version"].toInt(), 1);
    EXPECT_FALSE(before.contains("recipes"));
    EXPECT_FALSE(before.contains("method"));

    Project withRecipe = plain;
    withRecipe.recipes.push_back(
        {QStringLiteral("a"), QStringLiteral("curve"), 0xFF, 60, 10, 0, 0, 0, 0, false, {}});
    const QJsonObject root = QJsonDocument::fromJson(ProjectJson(withRecipe)).object();
    EXPECT_EQ(root[u"version"].toInt(), 2);
    EXPECT_EQ(root[u"recipes"].toArray().size(), 1);
    EXPECT_TRUE(root[u"recipes"].toArray()[0].toObject()[u"area"].isNull());
    withRecipe.recipes.clear();
    EXPECT_EQ(ProjectJson(withRecipe), before);

    Project found = plain;
    found.calibrationMethod = CalibrationMethod::DetectAxes;
    const QJsonObject detected = QJsonDocument::fromJson(ProjectJson(found)).object();
    EXPECT_EQ(detected[u"version"].toInt(), 2);
    EXPECT_EQ(detected[u"calibration"].toObject()[u"method"].toString(), QStringLiteral("detect-axes"));

    // A version 1 file read as before: recipes in it are not this program's and are left alone.
    Project read;
    QJsonObject old = QJsonDocument::fromJson(before).object();
    old[u"recipes"] = QJsonArray{QJsonObject{{"line", 1}}};
    ParseProjectJson(QJsonDocument(old).toJson(), read);
    EXPECT_TRUE(read.recipes.empty());
    EXPECT_EQ(read.calibrationMethod, CalibrationMethod::Manual);
}

TEST_F(ProjectFileTest, TheTextIsTheDocumentedFormat) {
    const QJsonObject root = QJsonDocument::fromJson(ProjectJson(BaseProject())).object();
    EXPECT_EQ(root[u"format"].toString(), QStringLiteral("plotsnare-project"));
    EXPECT_EQ(root[u"version"].toInt(), 1);
    EXPECT_FALSE(root.contains(u"extractMask")) << "a project without a mask gained a member";
    const QJsonObject picture = root[u"picture"].toObject();
    EXPECT_EQ(picture[u"file"].toString(), QStringLiteral("picture.png"));
    EXPECT_EQ(picture[u"type"].toString(), QStringLiteral("png"));
    EXPECT_EQ(picture[u"originalPath"].toString(), QStringLiteral("/home/ana/papers/fig3.png"));
    const QJsonObject calibration = root[u"calibration"].toObject();
    EXPECT_EQ(calibration[u"xScale"].toString(), QStringLiteral("linear"));
    EXPECT_TRUE(calibration[u"yMin"].toObject()[u"ref"].isNull());
    EXPECT_FALSE(calibration.contains(u"perspective"));
    const QJsonObject line = root[u"lines"].toArray()[0].toObject();
    EXPECT_EQ(line[u"color"].toString(), QStringLiteral("#ff00ff"));
    EXPECT_EQ(line[u"style"].toString(), QStringLiteral("solid"));
    // Shortest round-trip text, not printf's 17 digits.
    const QByteArray text = ProjectJson(BaseProject());
    EXPECT_THAT(text.toStdString(), HasSubstr("[0.2625, 0.4875]"));
    EXPECT_THAT(text.toStdString(), HasSubstr("\"value\": 1234.75"));
    EXPECT_THAT(text.toStdString(), HasSubstr("\"name\": \"Série 2, β\""));
}

// ---------------------------------------------------------------- refusals

// A ZIP archive of stored entries, written byte by byte so that any field can lie.
struct RawEntry {
    QByteArray name, data;
    quint16 method = 0;
    qint64 declaredSize = -1, declaredCompressed = -1;  // -1: the true size
    QByteArray inflated = {};                           // for a deflated entry, the data its checksum is of
};

// ZIP stores numbers with the low byte first, whatever the machine's own order. Put32 writes its
// low half first for the same reason, so 0x04034b50 becomes the bytes 50 4b 03 04, which begin
// with "PK".
void Put16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void Put32(QByteArray& b, quint32 v) { Put16(b, quint16(v & 0xFFFF)), Put16(b, quint16(v >> 16)); }

QByteArray RawZip(const std::vector<RawEntry>& entries) {
    QByteArray out, central;
    for (const RawEntry& e : entries) {
        const QByteArray& plain = e.inflated.isEmpty() ? e.data : e.inflated;
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(plain.constData()), uInt(plain.size())));
        const quint32 size = quint32(e.declaredSize < 0 ? e.data.size() : e.declaredSize);
        const quint32 compressed = quint32(e.declaredCompressed < 0 ? e.data.size() : e.declaredCompressed);
        const quint32 offset = quint32(out.size());
        const auto header = [&](QByteArray& b, bool isCentral) {
            Put32(b, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) Put16(b, 20);
            Put16(b, 20);
            Put16(b, 0);
            Put16(b, e.method);
            Put16(b, 0);
            Put16(b, 0x21);
            Put32(b, crc);
            Put32(b, compressed);
            Put32(b, size);
            Put16(b, quint16(e.name.size()));
            Put16(b, 0);
            if (isCentral) {
                Put16(b, 0), Put16(b, 0), Put16(b, 0), Put32(b, 0), Put32(b, offset);
            }
            b.append(e.name);
        };
        header(out, false);
        out.append(e.data);
        header(central, true);
    }
    const quint32 centralOffset = quint32(out.size());
    out.append(central);
    Put32(out, 0x06054b50);
    Put16(out, 0), Put16(out, 0);
    Put16(out, quint16(entries.size())), Put16(out, quint16(entries.size()));
    Put32(out, quint32(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

QByteArray Deflated(const QByteArray& data) {
    // Raw deflate, as ZIP keeps it: qCompress's zlib stream without its 4-byte size, 2-byte header and
    // 4-byte checksum.
    const QByteArray z = qCompress(data, 9);
    // Skips 4 + 2 = 6 bytes at the front; the length drops by 10 to leave out those 6 and the 4 at
    // the end.
    return z.mid(6, z.size() - 10);
}

TEST_F(ProjectFileTest, WrongMembersAreRefusedWithTheirName) {
    const Project base = BaseProject();
    const QJsonObject good = QJsonDocument::fromJson(ProjectJson(base)).object();
    const auto edit = [&](const char* key, const char* sub, QJsonValue v) {
        return [=](QJsonObject& root) {
            if (!sub) {
                if (v.isUndefined()) root.remove(QLatin1String(key));
                else root[QLatin1String(key)] = v;
                return;
            }
            QJsonObject o = root[QLatin1String(key)].toObject();
            if (v.isUndefined()) o.remove(QLatin1String(sub));
            else o[QLatin1String(sub)] = v;
            root[QLatin1String(key)] = o;
        };
    };
    const auto lineEdit = [](const char* member, QJsonValue v) {
        return [=](QJsonObject& root) {
            QJsonArray lines = root[u"lines"].toArray();
            QJsonObject line = lines[0].toObject();
            if (v.isUndefined()) line.remove(QLatin1String(member));
            else line[QLatin1String(member)] = v;
            lines[0] = line;
            root[u"lines"] = lines;
        };
    };
    // A version 2 project with one recipe, one member of it changed.
    const auto recipeEdit = [](const char* member, QJsonValue v) {
        return [=](QJsonObject& root) {
            root[u"version"] = 2;
            QJsonObject recipe{
                {"line", "a"},   {"mode", "curve"},          {"color", "#ff0000"},      {"tolerance", 60},
                {"spacing", 10}, {"area", QJsonValue::Null}, {"seed", QJsonValue::Null}};
            if (v.isUndefined()) recipe.remove(QLatin1String(member));
            else recipe[QLatin1String(member)] = v;
            root[u"recipes"] = QJsonArray{recipe};
        };
    };
    const QJsonValue missing = QJsonValue(QJsonValue::Undefined);
    const struct {
        std::function<void(QJsonObject&)> change;
        const char* message;
    } cases[] = {
        {edit("format", nullptr, missing), "format is missing"},
        {edit("format", nullptr, QStringLiteral("other")), "format is not \"plotsnare-project\""},
        {edit("version", nullptr, 4), "version 4, written by a newer Plotsnare"},
        {edit("version", nullptr, 1.5), "version 1.5 is not a version"},
        {edit("calibration", "xValues",
              QJsonObject{{"kind", QStringLiteral("datetime")},
                          {"style", QStringLiteral("iso")},
                          {"precision", QStringLiteral("day")}}),
         "calibration.xValues is there, but a project of version 1 cannot hold it"},
        {edit("version", nullptr, QStringLiteral("1")), "version is not a number"},
        {edit("picture", nullptr, missing), "picture is missing"},
        {edit("picture", "file", missing), "picture.file is missing"},
        {edit("picture", "type", QStringLiteral("gif")), "picture.type is \"gif\""},
        {edit("picture", "type", QStringLiteral("jpeg")), "does not have the extension of a jpeg picture"},
        {edit("picture", "width", 8), "project.json says 8 x 5"},
        {edit("picture", "height", 2.5), "picture.height is not a whole number"},
        {edit("calibration", "yMax", missing), "calibration.yMax is missing"},
        {edit("calibration", "xMin", QJsonObject{{"ref", QJsonValue::Null}}),
         "calibration.xMin.value is missing"},
        {edit("calibration", "xMin", QJsonObject{{"value", 1}, {"ref", QJsonArray{1}}}),
         "calibration.xMin.ref is not a pair"},
        {edit("calibration", "xScale", QStringLiteral("log")), "calibration.xScale is \"log\""},
        {edit("calibration", "yScale", QStringLiteral("log10")), "calibration.yMin.value is -40.5"},
        {edit("calibration", "perspective", QJsonArray{1, 2}),
         "calibration.perspective is not a list of four"},
        {edit("lines", nullptr, missing), "lines is missing"},
        {lineEdit("name", 5), "lines[0].name is not a text"},
        {lineEdit("color", QStringLiteral("red")), "lines[0].color is \"red\""},
        {lineEdit("width", 0), "lines[0].width is not a whole number"},
        {lineEdit("style", QStringLiteral("dashed")), "lines[0].style is \"dashed\""},
        {lineEdit("points", missing), "lines[0].points is missing"},
        {lineEdit("points", QJsonArray{QJsonArray{0.5, QStringLiteral("x")}}),
         "lines[0].points[0] is not a pair"},
        {edit("currentLine", nullptr, 1), "currentLine is not a whole number from 0 to 0"},
        {edit("extractMask", nullptr, QJsonObject{}), "extractMask is not a list"},
        {edit("extractMask", nullptr, QJsonArray{5}), "extractMask[0] is not an object"},
        {edit("extractMask", nullptr,
              QJsonArray{QJsonObject{{"erase", 1}, {"radius", 3}, {"points", QJsonArray{}}}}),
         "extractMask[0].erase is not true or false"},
        {edit("extractMask", nullptr,
              QJsonArray{QJsonObject{{"erase", false}, {"radius", -3}, {"points", QJsonArray{}}}}),
         "extractMask[0].radius is not a number from 0"},
        {edit("extractMask", nullptr, QJsonArray{QJsonObject{{"erase", false}, {"points", QJsonArray{}}}}),
         "extractMask[0].radius is missing"},
        {edit(
             "extractMask", nullptr,
             QJsonArray{QJsonObject{{"erase", false}, {"radius", 3}, {"points", QJsonArray{QJsonArray{1}}}}}),
         "extractMask[0].points[0] is not a pair of numbers"},
        {recipeEdit("mode", QStringLiteral("lines")), "recipes[0].mode is \"lines\""},
        {recipeEdit("line", missing), "recipes[0].line is missing"},
        {recipeEdit("color", QStringLiteral("blue")), "recipes[0].color is \"blue\""},
        {recipeEdit("tolerance", 500), "recipes[0].tolerance is not a whole number from 0 to 442"},
        {recipeEdit("spacing", 0), "recipes[0].spacing is 0"},
        {recipeEdit("area", QJsonArray{0.5, 0.5, 0.2, 0.9}), "recipes[0].area is not null or four numbers"},
        {recipeEdit("area", QJsonArray{0, 0, 1.5, 1}), "recipes[0].area is not null or four numbers"},
        {recipeEdit("seed", missing), "recipes[0].seed is missing"},
        {recipeEdit("seed", QJsonArray{0.5}), "recipes[0].seed is not a pair"},
        {[](QJsonObject& root) {
             root[u"version"] = 2;
             root[u"recipes"] = 7;
         },
         "recipes is not a list"},
        {[](QJsonObject& root) {
             root[u"version"] = 2;
             QJsonObject c = root[u"calibration"].toObject();
             c[u"method"] = QStringLiteral("guessed");
             root[u"calibration"] = c;
         },
         "calibration.method is \"guessed\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        QJsonObject root = good;
        c.change(root);
        const QString path = PathOf(QStringLiteral("wrong.plotsnare"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(RawZip({{"project.json", QJsonDocument(root).toJson()}, {"picture.png", base.pictureBytes}}));
        file.close();
        try {
            ReadProjectFile(path);
            ADD_FAILURE() << "opened";
        } catch (const ProjectError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        }
    }
}

// Axes of dates and times make the project version 2, with the formats under calibration; their wrong
// members are named like every other. Without them the text is version 1, as earlier releases read it.
TEST_F(ProjectFileTest, DateAxesAreVersionTwoAndTheirMembersAreChecked) {
    Project dated = BaseProject();
    dated.calibration.xValues = {AxisValueKind::DateTime, DateTextStyle::Iso, DatePrecision::Day};
    const QByteArray text = ProjectJson(dated);
    EXPECT_THAT(text.toStdString(), HasSubstr("\"version\": 2,"));
    EXPECT_THAT(
        text.toStdString(),
        HasSubstr("\"xValues\": { \"kind\": \"datetime\", \"style\": \"iso\", \"precision\": \"day\" }"));
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("yValues")));
    // Taking the date axis away again gives exactly the version 1 text of the project.
    dated.calibration.xValues = {};
    EXPECT_EQ(ProjectJson(dated), ProjectJson(BaseProject()));

    const auto withX = [](QJsonObject values, double version = 2) {
        Project p = BaseProject();
        QJsonObject root = QJsonDocument::fromJson(ProjectJson(p)).object();
        QJsonObject cal = root[u"calibration"].toObject();
        cal[u"xValues"] = values;
        root[u"calibration"] = cal;
        root[u"version"] = version;
        return QJsonDocument(root).toJson();
    };
    const QJsonObject good{{"kind", QStringLiteral("timeofday")},
                           {"style", QStringLiteral("regional")},
                           {"precision", QStringLiteral("minute")}};
    Project read;
    ParseProjectJson(withX(good), read);
    EXPECT_TRUE((read.calibration.xValues ==
                 AxisValueFormat{AxisValueKind::TimeOfDay, DateTextStyle::Regional, DatePrecision::Minute}));
    const auto with = [&](const char* key, QJsonValue v) {
        QJsonObject o = good;
        if (v.isUndefined())
            o.remove(QLatin1String(key));
        else
            o[QLatin1String(key)] = v;
        return o;
    };
    const struct {
        QByteArray json;
        const char* message;
    } cases[] = {
        {withX(with("kind", QStringLiteral("date"))),
         "calibration.xValues.kind is \"date\", not one of \"number\""},
        {withX(with("style", QJsonValue::Undefined)), "calibration.xValues.style is missing"},
        {withX(with("precision", 3)), "calibration.xValues.precision is not a text"},
        {withX(good, 1), "project of version 1 cannot hold it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseProjectJson(c.json, read);
            ADD_FAILURE() << "read";
        } catch (const ProjectError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
    // A log axis of dates is no axis this program makes.
    Project log = BaseProject();
    log.calibration.xValues.kind = AxisValueKind::DateTime;
    log.calibration.xScale = AxisScale::Log10;
    log.calibration.xMinValue = 1;
    try {
        ParseProjectJson(ProjectJson(log), read);
        ADD_FAILURE() << "read";
    } catch (const ProjectError& e) {
        EXPECT_THAT(e.what(), HasSubstr("also log10"));
    }
}

// Here the archive itself is wrong, not a member in the JSON. In the cases with lying sizes the
// real data is small, so the reader has to refuse from what the headers declare and not by
// unpacking.
TEST_F(ProjectFileTest, DamagedAndHostileArchivesAreRefused) {
    const Project base = BaseProject();
    const QByteArray json = ProjectJson(base);
    const QByteArray picture = base.pictureBytes;
    std::vector<RawEntry> many;
    // None of these entries is project.json, so the expected message also shows that the count is
    // checked before the search for that entry.
    for (int i = 0; i < 3000; ++i) many.push_back({"x" + QByteArray::number(i), "y"});
    // 4 << 20 is 4194304 zero bytes, which deflate shrinks to a few kilobytes. The bomb case
    // declares 4'000'000'000 bytes for them with the true compressed size, a ratio no honest
    // deflate stream reaches.
    const QByteArray zeros(4 << 20, '\0');
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"not a ZIP archive", "just text", "not a project archive"},
        {"no project.json", RawZip({{"picture.png", picture}}), "holds no project.json"},
        {"no picture", RawZip({{"project.json", json}}), "holds no picture.png"},
        {"not JSON", RawZip({{"project.json", "{ nope"}, {"picture.png", picture}}), "not valid JSON"},
        {"a picture that does not decode", RawZip({{"project.json", json}, {"picture.png", "\x89PNG broken"}}),
         "the picture does not decode"},
        {"a parent folder in a name",
         RawZip({{"project.json", json}, {"picture.png", picture}, {"../../evil", "x"}}), "\"../../evil\""},
        {"an absolute name", RawZip({{"project.json", json}, {"picture.png", picture}, {"/etc/passwd", "x"}}),
         "\"/etc/passwd\""},
        {"a size beyond the file's",
         RawZip({{"project.json", json}, {"picture.png", picture, 0, 3'000'000'000LL, 3'000'000'000LL}}),
         "declares 3000000000 bytes"},
        {"a ZIP bomb",
         RawZip({{"project.json", json}, {"picture.png", Deflated(zeros), 8, 4'000'000'000LL, -1}}), "ZIP bomb"},
        {"thousands of entries", RawZip(many), "3000 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = PathOf(QStringLiteral("hostile.plotsnare"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_THROW(
            {
                try {
                    ReadProjectFile(path);
                } catch (const ProjectError& e) {
                    EXPECT_THAT(e.what(), HasSubstr(c.message));
                    // Passes the exception on after its text is checked; otherwise EXPECT_THROW
                    // would report that nothing was thrown.
                    throw;
                }
            },
            ProjectError);
    }
}

// Lets scripts and later additions put more into a project without breaking it: unknown members at
// the top and inside picture, and unknown entries before and after the needed ones. A folder in a
// name, as in thumbnails/1.png, is fine as long as it does not lead out of the archive.
TEST_F(ProjectFileTest, ExtraEntriesAndUnknownMembersAreIgnored) {
    const Project base = BaseProject();
    QJsonObject root = QJsonDocument::fromJson(ProjectJson(base)).object();
    root[u"comment"] = QStringLiteral("written by a script");
    QJsonObject picture = root[u"picture"].toObject();
    picture[u"dpi"] = 300;
    root[u"picture"] = picture;
    const QString path = PathOf(QStringLiteral("extra.plotsnare"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(RawZip({{"README.txt", "hello"},
                       {"project.json", QJsonDocument(root).toJson()},
                       {"picture.png", base.pictureBytes},
                       {"thumbnails/1.png", "x"}}));
    file.close();
    ExpectSameProject(base, ReadProjectFile(path).project);
}

TEST_F(ProjectFileTest, AFailedSaveLeavesTheOldFileWhole) {
    const QString path = PathOf(QStringLiteral("kept.plotsnare"));
    WriteProjectFile(path, BaseProject());
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes, not the parsed project, are the reference, so even a rewrite with the same
    // content but other bytes counts as a change.
    const QByteArray old = before.readAll();
    // Closed before the next save, since on Windows an open handle can keep a file from being
    // replaced.
    before.close();

    Project bad = BaseProject();
    // JSON has no way to write infinity, so the save must fail on the value instead of writing a
    // file that could not be read back.
    bad.calibration.xMaxValue = std::numeric_limits<double>::infinity();
    try {
        WriteProjectFile(path, bad);
        ADD_FAILURE() << "saved";
    } catch (const ProjectError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        EXPECT_THAT(e.what(), HasSubstr("not a finite number"));
    }
    // The second kind of failure: the project is good but the folder does not exist, so no file
    // can be created there.
    const QString unwritable = PathOf(QStringLiteral("no-such-folder/x.plotsnare"));
    try {
        WriteProjectFile(unwritable, BaseProject());
        ADD_FAILURE() << "saved";
    } catch (const ProjectError& e) {
        EXPECT_THAT(e.what(), HasSubstr(unwritable.toStdString()));
    }
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Read only after both failed saves, so neither may have emptied, shortened or replaced the
    // file.
    EXPECT_EQ(after.readAll(), old);
}

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Writes bytes to a file of the test's folder and returns the message ReadProjectFile refuses it with
// (empty when it opens).
std::string RefusalOf(const QString& path, const QByteArray& bytes,
                      PictureReading reading = PictureReading::Decode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return "(not written)";
    file.close();
    try {
        ReadProjectFile(path, reading);
    } catch (const ProjectError& e) {
        return e.what();
    }
    return {};
}

// Two of the same entry or member: which one is meant is not clear, so the project is refused.
TEST_F(ProjectFileTest, AmbiguousProjectsAreRefused) {
    const Project base = BaseProject();
    const QByteArray json = ProjectJson(base), picture = base.pictureBytes;
    QByteArray twiceFormat = json, twiceName = json, escapedTwice = json;
    twiceFormat.replace("\"version\": 1,", "\"version\": 1, \"format\": \"plotsnare-project\",");
    twiceName.replace("\"name\": \"S", "\"name\": \"other\", \"name\": \"S");
    escapedTwice.replace("\"version\": 1,", "\"version\": 1, \"\\u0066ormat\": \"plotsnare-project\",");
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"two project.json entries",
         RawZip({{"project.json", json}, {"picture.png", picture}, {"project.json", json}}),
         "the archive holds 2 entries named project.json; which of them is meant is not clear."},
        {"two picture entries",
         RawZip({{"project.json", json}, {"picture.png", picture}, {"picture.png", picture}}),
         "2 entries named picture.png"},
        {"a member twice", RawZip({{"project.json", twiceFormat}, {"picture.png", picture}}),
         "project.json gives format twice; which of the two is meant is not clear."},
        {"a nested member twice", RawZip({{"project.json", twiceName}, {"picture.png", picture}}),
         "project.json gives lines[0].name twice"},
        {"the same name written with an escape",
         RawZip({{"project.json", escapedTwice}, {"picture.png", picture}}),
         "project.json gives format twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const PictureReading reading : {PictureReading::Decode, PictureReading::HeaderOnly})
            EXPECT_THAT(RefusalOf(PathOf(QStringLiteral("twice.plotsnare")), c.bytes, reading),
                        HasSubstr(c.message));
    }
    // The same member name in different objects, or as a value, is no repetition.
    EXPECT_EQ(RefusalOf(PathOf(QStringLiteral("fine.plotsnare")),
                        RawZip({{"project.json", json}, {"picture.png", picture}})),
              "");
}

// Messages that say what is wrong with the project, in the project's own terms: no temporary file, no
// import dialog, no "not a project archive" for one that was cut short.
TEST_F(ProjectFileTest, RefusalsSayWhatIsWrongWithTheProject) {
    const QString good = PathOf(QStringLiteral("good.plotsnare"));
    WriteProjectFile(good, BaseProject());
    const QByteArray whole = Bytes(good);
    const Project base = BaseProject();
    const QByteArray jpeg = EncodedPicture("JPG");
    const struct {
        const char* what;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"cut short", whole.left(whole.size() / 2),
         "it is incomplete or damaged: the end of the archive is missing"},
        {"cut short in its last bytes", whole.chopped(10), "it is incomplete or damaged"},
        {"a JPEG picture declared as PNG",
         RawZip({{"project.json", ProjectJson(base)}, {"picture.png", jpeg}}),
         "the picture \"picture.png\" is a JPEG picture, but project.json gives its type as \"png\"."},
        {"a PNG picture that is cut short",
         RawZip({{"project.json", ProjectJson(base)}, {"picture.png", base.pictureBytes.chopped(20)}}),
         "picture.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = PathOf(QStringLiteral("wrong.plotsnare"));
        const std::string message = RefusalOf(path, c.bytes);
        EXPECT_THAT(message, HasSubstr(c.message));
        EXPECT_THAT(message, HasSubstr(path.toStdString()));
        // A temporary file is named after the program ("document_project_test.XXXXXX" here).
        const std::string temporaryFile = QCoreApplication::applicationName().toStdString() + '.';
        for (const std::string& foreign :
             {temporaryFile, std::string("Import Image"), std::string("not a project archive")})
            EXPECT_THAT(message, ::testing::Not(HasSubstr(foreign)));
    }
}

// The picture of a project whose points are all that is needed: its header and end are checked, its
// pixels are not decoded, and no temporary file is made: with no room for one, decoding fails and
// reading the header does not.
TEST_F(ProjectFileTest, ThePointsAloneReadOnlyThePicturesHeader) {
    for (const PictureType type : {PictureType::Png, PictureType::Jpeg, PictureType::Bmp}) {
        SCOPED_TRACE(PictureTypeName(type));
        const Project base = BaseProject(type);
        const QString path = PathOf(QStringLiteral("points.plotsnare"));
        WriteProjectFile(path, base);
        OpenedProject opened;
        {
            const FileSizeLimit noRoom(40);
            try {
                ReadProjectFile(path, PictureReading::Decode);
                ADD_FAILURE() << "decoded with no room for a temporary file";
            } catch (const ProjectError& e) {
                EXPECT_THAT(e.what(), HasSubstr("no temporary file"));
            }
            opened = ReadProjectFile(path, PictureReading::HeaderOnly);
        }
        EXPECT_TRUE(opened.picture.isNull());
        EXPECT_TRUE(opened.project.pictureBytes.isEmpty());
        Project expected = base;
        expected.pictureBytes.clear();
        ExpectSameProject(expected, opened.project);
    }

    // What the header shows is refused without the pixels: a picture cut short, of another size than
    // project.json gives, or over the picture limit (the message gives its size).
    const Project png = BaseProject(PictureType::Png), jpeg = BaseProject(PictureType::Jpeg),
                  bmp = BaseProject(PictureType::Bmp);
    QByteArray hugeBmp = bmp.pictureBytes;
    const auto put32 = [](QByteArray& b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(hugeBmp, 18, 30000);
    put32(hugeBmp, 22, 30000);
    QByteArray otherPng = EncodedPicture("PNG", 8, 5);
    const struct {
        const char* what;
        QByteArray json, entryName, picture;
        quint16 method;
        const char* message;
    } cases[] = {
        {"a PNG without its end", ProjectJson(png), "picture.png", png.pictureBytes.chopped(12), 0,
         "the picture \"picture.png\" is incomplete: its end is missing."},
        {"a deflated PNG without its end", ProjectJson(png), "picture.png",
         Deflated(png.pictureBytes.chopped(12)), 8, "is incomplete"},
        {"a JPEG without its end", ProjectJson(jpeg), "picture.jpg", jpeg.pictureBytes.chopped(2), 0,
         "is incomplete"},
        {"a BMP without its last rows", ProjectJson(bmp), "picture.bmp", bmp.pictureBytes.chopped(30), 0,
         "The BMP file is truncated"},
        {"a PNG of another size", ProjectJson(png), "picture.png", otherPng, 0,
         "the picture is 8 x 5 pixels, but project.json says 7 x 5."},
        {"a BMP over the picture limit", ProjectJson(bmp), "picture.bmp", hugeBmp, 0,
         "The picture is 30000 × 30000 pixels (900 megapixels); Plotsnare opens pictures of up to 400 "
         "megapixels."},
        {"not a picture at all", ProjectJson(png), "picture.png", "plain text, not a picture", 0,
         "It is not a PNG picture."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawEntry entry{c.entryName, c.picture, c.method};
        if (c.method == 8) {
            entry.inflated = png.pictureBytes.chopped(12);
            entry.declaredSize = entry.inflated.size();
        }
        const QByteArray archive = RawZip({{"project.json", c.json}, entry});
        const QString path = PathOf(QStringLiteral("header.plotsnare"));
        EXPECT_THAT(RefusalOf(path, archive, PictureReading::HeaderOnly), HasSubstr(c.message));
        // Opening it in the window reads the same header first, so it says the same before it allocates
        // anything; only a missing end is found by the decoder, in its own words.
        const std::string decoding = RefusalOf(path, archive, PictureReading::Decode);
        if (std::strstr(c.message, "is incomplete") == nullptr)
            EXPECT_THAT(decoding, HasSubstr(c.message));
        else
            EXPECT_NE(decoding, "");
    }
}

// A project of about 1.8 KB, small enough to sit in any write buffer until the file is closed.
Project SmallProject() {
    Project p = BaseProject();
    for (int i = 0; i < 40; ++i) p.lines[0].points.push_back({i / 40.0, 1 - i / 40.0});
    return p;
}

// Every write of a project, where the disk takes only part of it: the save, a save under a new name
// and the recovery file. Each reports the system's reason; the old file stays byte for byte, a new name
// gets no file at all.
TEST_F(ProjectFileTest, ASaveThatDoesNotReachTheDiskFailsAndKeepsTheOldFile) {
    const QString path = PathOf(QStringLiteral("kept.plotsnare")),
                  fresh = PathOf(QStringLiteral("new.plotsnare"));
    WriteProjectFile(path, BaseProject());
    // The recovery file of a run: its picture and its work's project.json.
    RecoveryWriter writer(PathOf(QStringLiteral("recovery")));
    writer.Write(BaseProject());
    writer.WaitForWrites();
    ASSERT_EQ(writer.LastError(), QString());
    const QString recoveryWork = writer.Path() + QStringLiteral("/picture-1/project.json");
    const QByteArray old = Bytes(path), oldRecovery = Bytes(recoveryWork);
    ASSERT_FALSE(oldRecovery.isEmpty());
    ASSERT_GT(ProjectArchive(SmallProject()).size(), old.size());
    ASSERT_LT(ProjectArchive(SmallProject()).size(), 4096);
    for (const QString& target : {path, fresh}) {
        SCOPED_TRACE(target.toStdString());
        const FileSizeLimit limit(rlim_t(old.size()));
        ASSERT_TRUE(limit.Active());
        try {
            WriteProjectFile(target, SmallProject());
            ADD_FAILURE() << "saved";
        } catch (const ProjectError& e) {
            EXPECT_THAT(e.what(), HasSubstr("Cannot save the project \"" + target.toStdString() +
                                            "\": File too large"));
        }
    }
    QString recoveryError;
    {
        const FileSizeLimit limit(rlim_t(old.size()));
        writer.Write(SmallProject());
        writer.WaitForWrites();
        recoveryError = writer.LastError();
    }
    EXPECT_THAT(recoveryError.toStdString(), HasSubstr("File too large"));
    EXPECT_EQ(Bytes(path), old);
    EXPECT_EQ(Bytes(recoveryWork), oldRecovery);
    ExpectSameProject(BaseProject(), ReadRecoveryFile(writer.Path()).project);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"kept.plotsnare"}));
    EXPECT_EQ(QDir(writer.Path() + QStringLiteral("/picture-1")).entryList(QDir::Files),
              QStringList({"picture.png", "project.json"}));
    // Once the disk takes it, the same save goes through.
    WriteProjectFile(path, SmallProject());
    ExpectSameProject(SmallProject(), ReadProjectFile(path).project);
}

// The same on a real full disk: a 64 KiB tmpfs, where the root user may mount one.
TEST_F(ProjectFileTest, ASaveOnAFullDiskFailsAndKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: cannot mount a small file system to fill";
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const QString path = PathOf(QStringLiteral("kept.plotsnare")),
                  fresh = PathOf(QStringLiteral("new.plotsnare"));
    WriteProjectFile(path, BaseProject());
    const QByteArray old = Bytes(path);
    {
        QFile filler(PathOf(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    for (const QString& target : {path, fresh}) {
        SCOPED_TRACE(target.toStdString());
        try {
            WriteProjectFile(target, SmallProject());
            ADD_FAILURE() << "saved";
        } catch (const ProjectError& e) {
            EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
        }
    }
    const QByteArray kept = Bytes(path);
    const bool leftNothing = !QFile::exists(fresh) && QDir(dir.path()).entryList(QDir::Files).size() == 2;
    ::umount(mountPoint.constData());
    EXPECT_EQ(kept, old);
    EXPECT_TRUE(leftNothing);
}

TEST(ProjectLinesTest, LinesConvertBothWays) {
    Calibration c;
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    c.xMinRef = {0, 1}, c.xMaxRef = {1, 1}, c.yMinRef = {0, 1}, c.yMaxRef = {0, 0};
    c.xMinValue = 0, c.xMaxValue = 10, c.yMinValue = 0, c.yMaxValue = 100;
    const std::vector<ProjectLine> lines = {
        {QStringLiteral("a"), 0x123456, 3, psDashDot, {{0.5, 0.25}, {0.1, 0.9}}, {}},
        {QStringLiteral("b"), 0, 1, psSolid, {}, {}}};
    const LineList built = BuildLines(lines, c);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0]->PointCount(), 2);
    EXPECT_DOUBLE_EQ(built[0]->GetPoint(0)->x, 5);
    EXPECT_DOUBLE_EQ(built[0]->GetPoint(0)->y, 75);
    const std::vector<ProjectLine> back = SnapshotLines(built);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, QStringLiteral("a"));
    EXPECT_EQ(back[0].color, 0x123456u);
    EXPECT_EQ(back[0].width, 3);
    EXPECT_EQ(back[0].style, psDashDot);
    EXPECT_EQ(back[0].points.size(), 2u);
    EXPECT_EQ(back[0].points[1].relY, 0.9);
    EXPECT_TRUE(back[1].points.empty());

    // Into an earlier snapshot with more lines and more points: the same as a fresh one.
    std::vector<ProjectLine> reused = {lines[1], lines[0], lines[0]};
    reused[1].points.assign(5, {0.7, 0.7});
    SnapshotLines(built, reused);
    ASSERT_EQ(reused.size(), 2u);
    for (std::size_t l = 0; l < 2; ++l) {
        EXPECT_EQ(reused[l].name, back[l].name);
        EXPECT_EQ(reused[l].color, back[l].color);
        EXPECT_EQ(reused[l].style, back[l].style);
        ASSERT_EQ(reused[l].points.size(), back[l].points.size());
        for (std::size_t i = 0; i < back[l].points.size(); ++i)
            EXPECT_EQ(reused[l].points[i].relX, back[l].points[i].relX);
    }
}

}  // namespace
