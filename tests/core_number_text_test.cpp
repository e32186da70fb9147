/*
 * Pins down the conversions between doubles and text in both directions. FloatToStr writes up to
 * fifteen significant digits, FormatFloat follows a pattern of digit places, and TryStrToFloat
 * reads text back and reports failure by its result, where StrToFloat throws a
 * NumberConversionError. These functions take the decimal separator as an optional last argument,
 * a point by default.
 */
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Rounding to fifteen digits comes before the choice of notation: 999999999999999 stays plain, but
// 999999999999999.9 rounds up and becomes 1E15. On the small side 0.0001 is still plain, while
// 0.00005 turns into 5E-5.
TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {2, "2"},
        {-2, "-2"},
        {1234.5, "1234.5"},
        {0.00012, "0.00012"},
        {0.0001, "0.0001"},
        {0.00005, "5E-5"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {999999999999999, "999999999999999"},
        {999999999999999.9, "1E15"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-1.5e-10, "-1.5E-10"},
        {100, "100"},
        {5e-324, "4.94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(FloatToStr(1.5, u','), "1,5");
    EXPECT_EQ(FloatToStr(1.5e-7, u','), "1,5E-7");
}

TEST(FloatToStr, NonFiniteValuesAreNamed) {
    EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(FloatToStr(HUGE_VAL), "INF");
    EXPECT_EQ(FloatToStr(-HUGE_VAL), "-INF");
}

TEST(FormatFloat, PatternsWithOptionalDecimals) {
    const QString ten = QStringLiteral("0.##########"), nine = QStringLiteral("0.#########");
    const struct {
        QString format;
        double value;
        const char* text;
    } cases[] = {
        {ten, 0.5, "0.5"},
        {ten, 2, "2"},
        {ten, 1.0 / 3, "0.3333333333"},
        {ten, 2.0 / 3, "0.6666666667"},
        {ten, 0.1, "0.1"},
        {ten, 0, "0"},
        {ten, -1.5, "-1.5"},
        {ten, 1.0 / 2048, "0.0004882813"},  // an exact tie rounds away from zero
        {ten, -1e-11, "0"},                 // no minus sign on a rounded zero
        {ten, 0.99999999999, "1"},
        {ten, 1e17, "100000000000000000"},
        {ten, 12345.678, "12345.678"},
        {nine, 0.1234567891234, "0.123456789"},
        {nine, -7.25, "-7.25"},
        {QStringLiteral("0.##"), 2.675, "2.67"},  // stored just below 2.675
        {QStringLiteral("0.##"), 0.125, "0.13"},
        {QStringLiteral("0.00"), 3, "3.00"},
        {QStringLiteral("0"), 2.5, "3"},
        {QStringLiteral("00.#"), 1.25, "01.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), QString::fromLatin1(c.text)) << c.format.toStdString() << " "
                                                                               << c.text;
    EXPECT_EQ(FormatFloat(ten, 0.25, u','), "0,25");
}

// Rounding to fifteen digits lifts the largest double to 1.79769313486232E308, slightly above the
// range. That text still has to read back as the maximum, or FloatToStr output could not be
// reread. Too small a number is no error either: 1e-400 becomes 0.
TEST(StrToFloat, AcceptsWhatPeopleTypeAsNumbers) {
    const struct {
        const char* text;
        double value;
    } ok[] = {
        {"1", 1},        {"-1.5", -1.5}, {"+2", 2},         {".5", 0.5},      {"5.", 5},
        {"1e3", 1000},   {"1E-3", 0.001}, {"-2.5e+2", -250}, {"0001.2500", 1.25},
        {"1e-400", 0},   {"0e999999", 0},  {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"1.79769313486232E308", std::numeric_limits<double>::max()},
    };
    for (const auto& c : ok) {
        // No table entry equals -99, so a result left unwritten shows up.
        double v = -99;
        EXPECT_TRUE(TryStrToFloat(QString::fromLatin1(c.text), v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToFloat(QStringLiteral("  3.25 \t")), 3.25);
    EXPECT_EQ(StrToFloat(QStringLiteral("1,5"), u','), 1.5);
}

TEST(StrToFloat, RefusesEverythingElse) {
    const char* bad[] = {"",    " ",    "nan", "NaN",  "inf", "-inf", "Infinity", "1e999", "-1e400000000000",
                         "1,5", "1.2.3", "e5", "1e",  "--1", "0x10", "1 000",     "+",     ".",
                         "1e+", "abc",  "5%", "1.79769313486233E308"};
    for (const char* text : bad) {
        double v = -99;
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(text), v)) << text;
        // A refusal leaves the output argument as it was.
        EXPECT_EQ(v, -99) << text;
    }
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("1.5"), v, u','));
    EXPECT_FALSE(TryStrToFloat(QString(QChar(0x0661)), v));  // a non-ASCII digit
    EXPECT_FALSE(TryStrToFloat(QString(10000, u'9'), v));     // beyond the range of a double
    // Length alone is no ground for refusal: ten thousand leading zeros are accepted, as many
    // nines overflow.
    EXPECT_TRUE(TryStrToFloat(QString(10000, u'0') + QStringLiteral("7"), v));
    EXPECT_EQ(v, 7);
}

TEST(StrToFloat, ErrorCarriesTheTrimmedText) {
    try {
        StrToFloat(QStringLiteral("  abc "));
        FAIL() << "no error";
    } catch (const NumberConversionError& e) {
        EXPECT_EQ(e.message(), "'abc' is not a valid floating point value");
    }
    const QString longText(10000, u'x');
    const QString message = ConversionErrorMessage(longText);
    // A long text is quoted only in part, so 10000 characters still give a short message.
    EXPECT_LT(message.size(), 200);
    EXPECT_TRUE(message.startsWith("'xxxx"));
}

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(Trim(QStringLiteral(" \t a b \r\n")), "a b");
    EXPECT_EQ(Trim(QStringLiteral("   ")), "");
}

}  // namespace
