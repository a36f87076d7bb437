/*
 * Checks the number format and value helpers on their own, without opening a workbook: whether a
 * format text shows a date or time, which built-in ids do so, how serials of the 1900 and 1904
 * systems become date values, and how a cell value turns into text. The tests are tables of inputs
 * and expected results and share no state.
 */
#include "Platform/Workbook/Workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(WorkbookFormat, DateTimeTokensOutsideQuotesBracketsAndEscapes)
{
    // A date letter counts only where it is a live token. In "0\\d" the d is escaped, in "*d0" it
    // is the fill character and in "[Red]" it is part of a colour, so none is a date; "[h]" is
    // elapsed time and is one. In "\"Day \"d" the quoted word is passed over and the bare d
    // decides.
    const struct
    {
        const char *format;
        bool date;
    } cases[] = {
        {"General", false},
        {"0.00", false},
        {"#,##0.00;[Red]-#,##0.00", false},
        {"0.00E+00", false},
        {"@", false},
        {"0.00%", false},
        {"mm-dd-yy", true},
        {"dd.mm.yyyy hh:mm", true},
        {"yyyy", true},
        {"h:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"[mm]:ss", true},
        {"[SS]", true},
        {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"[$-409]#,##0", false},
        {"[Red]0.00", false},
        {"[Blue][<=100]0;0", false},
        {"0.00\" m\"", false},
        {"#,##0 \"руб.\"", false},
        {"0\\d", false},
        {"_(* #,##0_);_(* \\(#,##0\\)", false},
        {"*d0", false},
        {"\"Day \"d", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDateTimeFormat(QString::fromUtf8(c.format)), c.date) << c.format;
}

TEST(WorkbookFormat, BuiltInFormatsThatAreDates)
{
    for (int id = 0; id < 50; ++id) {
        const bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47);
        EXPECT_EQ(IsDateTimeFormat(BuiltInNumberFormat(id)), date) << id;
    }
    // An id without a built-in format gives an empty text, not an error.
    EXPECT_TRUE(BuiltInNumberFormat(200).isEmpty());
}

TEST(WorkbookFormat, SerialNumbersOfBothDateSystems)
{
    // Results count days from 1899-12-30. The 1900 system has a serial 60 for a 29 February that
    // did not exist, so serials 1 to 59 move up by one (59 gives 60) and from 61 on they stay as
    // they are. The 1904 system adds 1462: 43843 gives 45305.
    const struct
    {
        double serial;
        bool date1904;
        double expected;
    } cases[] = {
        {0.5, false, 0.5}, // a time of day alone
        {1, false, 2}, // 1900-01-01
        {59, false, 60}, // 1900-02-28
        {61, false, 61}, // 1900-03-01, after the day that never was
        {45306.75, false, 45306.75},
        {2958465, false, 2958465}, // 9999-12-31
        {0, true, 1462}, // 1904-01-01
        {1, true, 1463},
        {43843, true, 45305},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ExcelSerialToDateTime(c.serial, c.date1904), c.expected) << c.serial;
    // A negative serial, the day after 9999-12-31, NaN and infinity have no date and must throw.
    for (double bad : {-1.0, 2958466.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ExcelSerialToDateTime(bad, false), EConvertError) << bad;
}

TEST(WorkbookFormat, TextFormOfValues)
{
    // Numbers are given with up to 15 significant digits, so 1/3 ends after fifteen threes and the
    // 18-digit integer is rounded. Exponents have neither a plus sign nor leading zeros: 1E20,
    // 1.5E-5.
    const struct
    {
        double number;
        const char *text;
    } numbers[] = {
        {1e20, "1E20"},
        {1.5e-5, "1.5E-5"},
        {0.1, "0.1"},
        {-15.25, "-15.25"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0, "0"},
    };
    for (const auto &c : numbers) {
        TCellValue value;
        value.Kind = TCellKind::Number;
        value.Number = c.number;
        EXPECT_EQ(value.ToString(), QLatin1String(c.text));
    }
    TCellValue flag;
    flag.Kind = TCellKind::Boolean;
    flag.Boolean = false;
    EXPECT_EQ(flag.ToString(), QLatin1String("FALSE"));
    EXPECT_EQ(TCellValue().ToString(), QString());
}
