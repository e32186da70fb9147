// The vector reader on hand-made pages: what it keeps of paths, paint, transforms, Forms and text, and
// how it refuses hostile or damaged files.
#include "VectorTestPdf.h"
#include "vector/AxisCalibration.h"
#include "vector/PdfVectorReader.h"
#include "vector/SeriesFinder.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace pdfvector;
using vectortest::OnePage;
using vectortest::Stream;

namespace {

VectorPage Read(const QByteArray& pdf, const ReadLimits& limits = {}) {
    return ReadVectorPageFromMemory(pdf, QStringLiteral("test.pdf"), 1, limits);
}

// The message of the refusal, or "" when the page was read.
std::string Refusal(const QByteArray& pdf, const ReadLimits& limits = {}) {
    try {
        Read(pdf, limits);
    } catch (const ReadError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(VectorReader, PathsKeepTheirTransformPaintWidthAndDash) {
    const VectorPage page =
        Read(OnePage("q 2 0 0 2 10 20 cm 0.5 w [3 1] 0 d 1 0 0 RG 0 0 m 10 0 l 10 5 l S Q\n"
                     "0 0 1 rg 0.5 G 100 100 20 10 re B\n"
                     "0.25 g 0 0 0 1 K 200 200 m 210 210 l 220 200 230 210 240 200 c h S\n"
                     "/DeviceRGB cs 0 1 0 sc 1 1 m 2 2 l f\n"
                     "5 5 m 6 6 l n\n"));
    ASSERT_EQ(page.paths.size(), 4u);
    const Path& a = page.paths[0];
    ASSERT_EQ(a.subpaths.size(), 1u);
    ASSERT_EQ(a.subpaths[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(a.subpaths[0].points[1].x, 30);  // 2 * 10 + 10
    EXPECT_DOUBLE_EQ(a.subpaths[0].points[2].y, 30);  // 2 * 5 + 20
    EXPECT_EQ(a.paint, kStroke);
    EXPECT_EQ(a.stroke, 0xFF0000u);
    EXPECT_DOUBLE_EQ(a.width, 1.0);  // 0.5 scaled by 2
    EXPECT_EQ(a.dash, (std::vector<double>{6, 2}));

    const Path& b = page.paths[1];  // after Q: the transform and width are back
    EXPECT_EQ(b.paint, kStroke | kFill);
    EXPECT_EQ(b.fill, 0x0000FFu);
    EXPECT_EQ(b.stroke, 0x808080u);
    EXPECT_TRUE(b.subpaths[0].closed);
    EXPECT_DOUBLE_EQ(b.subpaths[0].points[2].x, 120);
    EXPECT_DOUBLE_EQ(b.width, 1.0);
    EXPECT_TRUE(b.dash.empty());  // set inside q ... Q

    const Path& c = page.paths[2];
    EXPECT_EQ(c.stroke, 0x000000u);  // CMYK with full black
    EXPECT_EQ(c.fill, 0x404040u);
    EXPECT_TRUE(c.subpaths[0].curved);
    EXPECT_TRUE(c.subpaths[0].closed);
    EXPECT_DOUBLE_EQ(c.subpaths[0].points.back().x, 240);

    EXPECT_EQ(page.paths[3].fill, 0x00FF00u);
    EXPECT_EQ(page.paths[3].paint, kFill);
}

TEST(VectorReader, FormsAreDrawnThroughTheirMatrixAtTheirPlace) {
    const QByteArray form = Stream("/Type /XObject /Subtype /Form /BBox [-5 -5 5 5] /Matrix [2 0 0 2 0 0]",
                                   "-1 -1 m 1 -1 l 1 1 l -1 1 l h f");
    const VectorPage page = Read(OnePage("q 1 0 0 1 100 200 cm /M0 Do Q q 1 0 0 1 300 50 cm /M0 Do Q",
                                         "<< /XObject << /M0 5 0 R >> >>", {form}));
    ASSERT_EQ(page.paths.size(), 2u);
    EXPECT_DOUBLE_EQ(page.paths[0].subpaths[0].points[0].x, 98);
    EXPECT_DOUBLE_EQ(page.paths[0].subpaths[0].points[2].y, 202);
    EXPECT_DOUBLE_EQ(page.paths[1].formOrigin.x, 300);
    EXPECT_DOUBLE_EQ(page.paths[1].formOrigin.y, 50);
    EXPECT_NE(page.paths[0].form, page.paths[1].form);
}

TEST(VectorReader, TextIsDecodedThroughToUnicodeDifferencesOrTheStandardEncoding) {
    const QByteArray cmap = Stream("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "2 beginbfchar <01> <2212> <02> <0035> endbfchar\n"
                                   "1 beginbfrange <10> <19> <0030> endbfrange\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end");
    const QByteArray fonts = "<< /Font << /U 5 0 R /D 6 0 R /S 7 0 R >> >>";
    const VectorPage page = Read(
        OnePage("BT /U 10 Tf 1 0 0 1 50 60 Tm <011112> Tj ET\n"
                "BT /D 10 Tf 100 60 Td (\\001\\002.5) Tj ET\n"
                "BT /S 20 Tf 200 60 Td [(1) -500 (0)] TJ ET\n",
                fonts,
                {"<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 8 0 R /FirstChar 0 /LastChar 255 >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Y /Encoding << /Differences [1 /minus /two] >> "
                 "/FirstChar 1 "
                 "/Widths [500 600] >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", cmap}));
    ASSERT_EQ(page.texts.size(), 3u);
    EXPECT_EQ(page.texts[0].text, QStringLiteral("\u221212"));
    EXPECT_DOUBLE_EQ(page.texts[0].start.x, 50);
    EXPECT_DOUBLE_EQ(page.texts[0].size, 10);
    EXPECT_EQ(page.texts[1].text, QStringLiteral("\u22122.5"));
    // Advances: 0.5 + 0.6 em from the widths, then two codes without a width at half an em.
    EXPECT_DOUBLE_EQ(page.texts[1].end.x, 100 + 10 * (0.5 + 0.6 + 0.5 + 0.5));
    EXPECT_EQ(page.texts[2].text, QStringLiteral("10"));
    // Two glyphs of half an em and the TJ shift of half an em at 20 points.
    EXPECT_DOUBLE_EQ(page.texts[2].end.x, 200 + 20 * (0.5 + 0.5 + 0.5));
}

TEST(VectorReader, LabelsReadAsNumbers) {
    const struct {
        const char16_t* text;
        bool ok;
        double value;
        bool decade, multiplier;
    } cases[] = {
        {u"1.5", true, 1.5, false, false},
        {u"\u22122", true, -2, false, false},
        {u"-0.25", true, -0.25, false, false},
        {u"1e3", true, 1000, false, false},
        {u"10^\u22123", true, 1e-3, true, false},
        {u"10^{4}", true, 1e4, true, false},
        {u"10\u00B2", true, 100, true, false},
        {u"2\u00D710^4", true, 2e4, false, false},
        {u"\u00D710^\u22123", true, 1e-3, false, true},
        {u"$\\times10^{3}$", true, 1e3, false, true},
        {u"\u00D71e3", true, 1e3, false, true},
        {u"x", false, 0, false, false},
        {u"1.2.3", false, 0, false, false},
        {u"", false, 0, false, false},
        {u"10^999", false, 0, false, false},
    };
    for (const auto& c : cases) {
        const std::optional<Label> l = ParseLabel(QString::fromUtf16(c.text));
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        ASSERT_EQ(l.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_NEAR(l->value, c.value, 1e-12 * std::abs(c.value));
        EXPECT_EQ(l->decade, c.decade);
        EXPECT_EQ(l->multiplier, c.multiplier);
    }
}

namespace {

// A framed chart: frame 100..500 x 100..400, x ticks at 100 + 80 k labelled with labelsX, y ticks at
// 100 + 60 k labelled with labelsY, and one red line.
QByteArray Chart(const QList<QByteArray>& labelsX, const QList<QByteArray>& labelsY,
                 const QByteArray& extra = {}) {
    QByteArray c = "0 G 1 w 100 100 400 300 re S\n";
    for (int k = 0; k < labelsX.size(); ++k) {
        const QByteArray x = QByteArray::number(100 + 80 * k);
        c += x + " 100 m " + x + " 96 l S\n";
        c += "BT /F 10 Tf " + QByteArray::number(100 + 80 * k - 2.5 * labelsX[k].size()) + " 84 Td (" +
             labelsX[k] + ") Tj ET\n";
    }
    for (int k = 0; k < labelsY.size(); ++k) {
        const QByteArray y = QByteArray::number(100 + 60 * k);
        c += "100 " + y + " m 96 " + y + " l S\n";
        c += "BT /F 10 Tf " + QByteArray::number(92 - 5 * labelsY[k].size()) + " " +
             QByteArray::number(100 + 60 * k - 3.5) + " Td (" + labelsY[k] + ") Tj ET\n";
    }
    c += "1 0 0 RG 0.5 w 120 130 m 200 190 l 330 250 l S\n" + extra;
    return OnePage(
        c, "<< /Font << /F 5 0 R >> >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
         QByteArray("500 ").repeated(95) + "] >>"});
}

}  // namespace

TEST(VectorCalibration, TicksAndLabelsGiveBothAxesAndTheFurnitureStaysOutOfTheSeries) {
    const VectorPage page = Read(Chart({"0", "2", "4", "6", "8", "10"}, {"-1", "0", "1", "2", "3", "4"}));
    const PageData data = FindSeries(page);
    ASSERT_EQ(data.series.size(), 1u);
    EXPECT_EQ(data.series[0].kind, SeriesKind::Line);
    EXPECT_EQ(data.series[0].colour, 0xFF0000u);
    EXPECT_EQ(data.series[0].PointCount(), 3);
    EXPECT_EQ(data.ticks[kBottom].size(), 6u);
    EXPECT_EQ(data.ticks[kLeft].size(), 6u);
    const PageCalibration c = ProposeCalibration(page, data);
    ASSERT_TRUE(c.Found()) << c.x.reason.toStdString() << " / " << c.y.reason.toStdString();
    EXPECT_FALSE(c.x.log);
    EXPECT_NEAR(c.x.ToValue(120), 0.5, 1e-12);
    EXPECT_NEAR(c.y.ToValue(130), -0.5, 1e-12);
    EXPECT_LT(c.x.residual, 1e-9);
}

TEST(VectorCalibration, DecadeLabelsGiveALogAxisAndAMultiplierScalesItsAxis) {
    const VectorPage page = Read(Chart({"0", "1", "2", "3", "4", "5"}, {"1", "10", "100", "1000"},
                                       "BT /F 10 Tf 470 84 Td (\\3271e3) Tj ET\n"));
    const PageCalibration c = ProposeCalibration(page, FindSeries(page));
    ASSERT_TRUE(c.Found());
    EXPECT_TRUE(c.y.log);
    EXPECT_NEAR(c.y.ToValue(130), std::pow(10.0, 0.5), 1e-9);
    EXPECT_DOUBLE_EQ(c.x.multiplier, 1e3);
    EXPECT_NEAR(c.x.ToValue(180), 1e3, 1e-9);
}

TEST(VectorCalibration, RefusedWhenFewerThanThreeLabelsAgree) {
    const struct {
        QList<QByteArray> x;
        const char* why;
    } cases[] = {
        {{"0", "2"}, "two ticks only"},
        {{"0", "12", "13", "19", "14", "4"}, "labels that fit no scale"},
        {{"a", "b", "c", "d", "e", "f"}, "labels that are not numbers"},
        {{"0", "0", "0", "0", "0", "0"}, "one value on every tick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const VectorPage page = Read(Chart(c.x, {"-1", "0", "1", "2", "3", "4"}));
        const PageCalibration calibration = ProposeCalibration(page, FindSeries(page));
        EXPECT_FALSE(calibration.x.found);
        EXPECT_TRUE(calibration.y.found);
        EXPECT_FALSE(calibration.x.reason.isEmpty());
    }
}

TEST(VectorCalibration, AnAxisWithHundredsOfTicksIsNotPaired) {
    // 400 labelled ticks 1 pt apart under a frame as wide as they are, and a calibrated y axis.
    QByteArray c = "0 G 1 w 100 100 400 300 re S\n";
    for (int k = 0; k < 400; ++k) {
        const QByteArray x = QByteArray::number(100 + k);
        c += x + " 100 m " + x + " 96 l S BT /F 4 Tf " + x + " 84 Td (" + QByteArray::number(k % 10) +
             ") Tj ET\n";
    }
    for (int k = 0; k < 6; ++k) {
        const QByteArray y = QByteArray::number(100 + 60 * k);
        c += "100 " + y + " m 96 " + y + " l S BT /F 10 Tf 80 " + QByteArray::number(100 + 60 * k - 3.5) +
             " Td (" + QByteArray::number(k) + ") Tj ET\n";
    }
    c += "1 0 0 RG 120 130 m 200 190 l S\n";
    const VectorPage page = Read(
        OnePage(c, "<< /Font << /F 5 0 R >> >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    const PageData data = FindSeries(page);
    EXPECT_EQ(data.ticks[kBottom].size(), 400u);
    const PageCalibration calibration = ProposeCalibration(page, data);
    EXPECT_FALSE(calibration.x.found);
    EXPECT_TRUE(calibration.x.reason.contains(QStringLiteral("too many")))
        << calibration.x.reason.toStdString();
    EXPECT_TRUE(calibration.y.found);
}

TEST(VectorReader, HostileAndDamagedFilesAreRefusedWithTheirReason) {
    const QByteArray selfForm =
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X 5 0 R >> >>",
               "0 0 m 1 1 l S /X Do");
    QList<QByteArray> chain;
    for (int i = 0; i < 20; ++i)
        chain << Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /X " +
                            QByteArray::number(6 + i) + " 0 R >> >>",
                        i < 19 ? "/X Do" : "0 0 m 1 1 l S");
    const QByteArray good = OnePage("0 0 m 10 10 l S");
    QByteArray brokenXref = good;
    brokenXref.replace(brokenXref.indexOf("startxref\n") + 10, 3, "999");
    const QByteArray many = QByteArray("n\n").repeated(10'000'000);
    const struct {
        const char* name;
        QByteArray pdf;
        const char* reason;
    } cases[] = {
        {"a Form that draws itself", OnePage("/X Do", "<< /XObject << /X 5 0 R >> >>", {selfForm}),
         "draws itself"},
        {"Forms nested too deep", OnePage("/X Do", "<< /XObject << /X 5 0 R >> >>", chain), "nested"},
        {"ten million operators", OnePage(many, "<< >>", {}, true), "drawing operators"},
        {"a huge rectangle", OnePage("0 0 100000000000000000000.0 1 re f"), "coordinates beyond"},
        {"a broken cross-reference table", brokenXref, "damaged"},
        {"a truncated file", good.left(good.size() / 2), "damaged"},
        {"no PDF at all", QByteArray("GIF89a not a PDF"), "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = Refusal(c.pdf);
        EXPECT_NE(message.find("\"test.pdf\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    // The same good file is read.
    EXPECT_EQ(Refusal(good), "");
    EXPECT_NE(Refusal(good, ReadLimits{.pathPoints = 1}).find("points"), std::string::npos);
}

TEST(VectorReader, AFileWithAPasswordAndAMissingPageAreRefused) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.pdf")),
                  locked = dir.filePath(QStringLiteral("locked.pdf"));
    const QByteArray bytes = OnePage("0 0 m 10 10 l S");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QPDF pdf;
    const QByteArray plainName = QFile::encodeName(plain);
    pdf.processFile(plainName.constData());
    const QByteArray lockedName = QFile::encodeName(locked);  // QPDFWriter keeps the pointer
    QPDFWriter writer(pdf, lockedName.constData());
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();

    EXPECT_EQ(ReadVectorPage(plain, 1).paths.size(), 1u);
    const auto message = [](const QString& path, int page) {
        try {
            ReadVectorPage(path, page);
        } catch (const ReadError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(message(locked, 1).find("password"), std::string::npos) << message(locked, 1);
    EXPECT_NE(message(plain, 2).find("no page 2"), std::string::npos) << message(plain, 2);
    EXPECT_NE(message(dir.filePath(QStringLiteral("none.pdf")), 1).find("does not exist"), std::string::npos);
}
