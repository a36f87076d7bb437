/*
 * Holds helpers for errors, enumerations, versions, dates and report texts to exact strings and
 * values. Error helpers run inside MessageOf, which turns a raised exception into its text, so one
 * comparison covers both raising and staying silent. Tests that depend on the wording use a
 * fixture that swaps the global string table for the English one and puts the earlier table back,
 * so they may edit it. The translator is global too: the test that needs one creates and frees it
 * itself, and steps aside if one exists.
 */
#include "FakeUserInterface.h"
#include "Foundation/Runtime/Version.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkDateTimeFunctions.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkArray.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// English texts in the global table for the test's duration.
class WithEnglishStrings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is saved before it is replaced; in the other order the English texts would be
        // saved and the real ones lost.
        FSaved = GlobalStrings;
        GlobalStrings = TGlobalStrings::EnglishDefaults();
    }
    // GoogleTest calls this even after an ASSERT has cut the test short, so edits such as SiteLang
    // = "ru" do not reach later tests.
    void TearDown() override { GlobalStrings = FSaved; }

private:
    TGlobalStrings FSaved;
};

// Polymorphic through its virtual destructor, so that the error helpers can find the real class
// behind a base reference or pointer.
class TSample
{
public:
    virtual ~TSample() = default;
};
class TSampleChild : public TSample
{};

// Used for parsing by name; a plain C++ enum keeps no names at run time that a text could be
// compared with.
ZK_ENUM(TSampleKind, skFirst, skSecond)

QString MessageOf(const std::function<void()> &ACall)
{
    // Only Exception and its descendants become text; anything else passes through and fails the
    // test.
    try {
        ACall();
    } catch (const Exception &e) {
        return e.Message();
    }
    // A marker and not an empty string, so that a helper that returned is told apart from one that
    // raised without a text.
    return QStringLiteral("<nothing raised>");
}

TEST(TzkSysUtils, ErrorMessagesNameTheClassAndOperation)
{
    const TSampleChild child;
    // The pointer's static class is TSample, yet the messages below must say TSampleChild.
    const TSample *asBase = &child;
    EXPECT_EQ(MessageOf([&] { TzkSysUtils::MethodNotImplemented(asBase, QStringLiteral("Load")); }),
              QStringLiteral("TSampleChild.Load is not implemented"));
    // True as the third argument keeps the call silent.
    EXPECT_EQ(MessageOf([&] { TzkSysUtils::MethodNotImplemented(asBase, QStringLiteral("Load"), true); }),
              QStringLiteral("<nothing raised>"));
    EXPECT_EQ(MessageOf([&] { TzkSysUtils::UnknownError(asBase, QStringLiteral("Run")); }),
              QStringLiteral("TSampleChild.Run Unknown Error"));
    EXPECT_EQ(MessageOf([&] { TzkSysUtils::TypeNotSupportedError(asBase, QStringLiteral("Export")); }),
              QStringLiteral("Export Type not supported: TSampleChild"));
    EXPECT_EQ(MessageOf([] {
                  TzkSysUtils::ValueNotSupported(QStringLiteral("x.bin"),
                                                 QStringLiteral("TDataManager.CreateDocument"));
              }),
              QStringLiteral("TDataManager.CreateDocument x.bin is not supported"));
    EXPECT_EQ(MessageOf([] { TzkSysUtils::ValueNotSupported(42, QStringLiteral("Flow")); }),
              QStringLiteral("Flow 42 is not supported"));
    // "%1" in a value is not taken for a placeholder
    EXPECT_EQ(MessageOf([] { TzkSysUtils::ValueNotSupported(QStringLiteral("%1"), QStringLiteral("F")); }),
              QStringLiteral("F %1 is not supported"));
}

TEST(TzkSysUtils, NullDefaultsAndUnixTime)
{
    EXPECT_EQ(TzkSysUtils::NullToDefault(QVariant(), 5).toInt(), 5);
    EXPECT_EQ(TzkSysUtils::NullToDefault(7, 5).toInt(), 7);
    EXPECT_DOUBLE_EQ(TzkSysUtils::UnixToDateTime(0, true), 0);
    // 1600000000 seconds after the start of 1970 is 12:26:40 UTC, so true asks for UTC and false,
    // below, for local time.
    EXPECT_DOUBLE_EQ(TzkSysUtils::UnixToDateTime(1600000000, true), EncodeDateTime(2020, 9, 13, 12, 26, 40));
    // Qt works out the expected local time from the machine's own zone, which lets the test pass
    // in any zone.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(1600000000).toLocalTime();
    EXPECT_DOUBLE_EQ(TzkSysUtils::UnixToDateTime(1600000000, false), FromQDateTime(local));
}

TEST(TzkSysUtils, EnumerationOperations)
{
    TSampleKind kind = TSampleKind::skFirst;
    // Names match whatever their letter case.
    EXPECT_TRUE(TzkSysUtils::TryStrToEnum(QStringLiteral("SKSECOND"), kind, TSampleKind::skFirst));
    EXPECT_EQ(kind, TSampleKind::skSecond);
    // kind still holds skSecond here, so finding skFirst afterwards proves that a failed parse
    // writes the default and does not leave the old value.
    EXPECT_FALSE(TzkSysUtils::TryStrToEnum(QStringLiteral("skThird"), kind, TSampleKind::skFirst));
    EXPECT_EQ(kind, TSampleKind::skFirst);

    // The ordinals run from 0 to 7, from None to Excellent, so 8 and -1 are the nearest values
    // outside. An int has no such list: -5 is in range, and 12 is printed as digits further down.
    EXPECT_TRUE(TzkSysUtils::IsEnumInRange<TEvaluation>(7));
    EXPECT_FALSE(TzkSysUtils::IsEnumInRange<TEvaluation>(8));
    EXPECT_FALSE(TzkSysUtils::IsEnumInRange<TEvaluation>(-1));
    EXPECT_TRUE(TzkSysUtils::IsEnumInRange<int>(-5));

    EXPECT_EQ(TzkSysUtils::EnumToStr<TEvaluation>(1), QStringLiteral("Awful"));
    // An ordinal with no name gives empty text and does not raise.
    EXPECT_EQ(TzkSysUtils::EnumToStr<TEvaluation>(8), QString());
    EXPECT_EQ(TzkSysUtils::EnumToStr<int>(12), QStringLiteral("12"));
    EXPECT_EQ(TzkSysUtils::EnumTypeName<TEvaluation>(), QStringLiteral("TEvaluation"));
    EXPECT_EQ(TzkSysUtils::EnumTypeName<int>(), QStringLiteral("Integer"));
}

TEST(TzkSysUtils, EnumToStrTranslatesWhenAsked)
{
    // Creating and freeing a translator here would disturb the one already in use by the process.
    if (Translator())
        GTEST_SKIP() << "a process-wide translator exists already";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Russian.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("[Translate Below]\nAwful=Ужасно\n").toUtf8());
    // QFile buffers what is written, so the file is closed before the translator is to read it.
    out.close();
    CreateTranslator(file, QStringLiteral("English"))->SetLanguage(QStringLiteral("Russian"));
    const QString translated = TzkSysUtils::EnumToStr<TEvaluation>(1, true);
    // Without the flag the text stays English even though a translator is active.
    const QString plain = TzkSysUtils::EnumToStr<TEvaluation>(1, false);
    // Both texts are fetched while the translator lives, and it is freed before the checks, so it
    // is gone whatever they show.
    FreeTranslator();
    EXPECT_EQ(translated, QStringLiteral("Ужасно"));
    EXPECT_EQ(plain, QStringLiteral("Awful"));
}

TEST(TVersion, TextComparisonAndParsing)
{
    TVersion a, b;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.ToString(), QStringLiteral("0.0.0.0"));
    // Parts compare as numbers from the left: 10 against 9 settles it at the second part, and the
    // later nines do not matter. Compared as text, "1.10" would come before "1.9".
    a.FromString(QStringLiteral("1.10.0.0"));
    b.FromString(QStringLiteral("1.9.9.9"));
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.ToString(), QStringLiteral("1.10.0.0"));
    // The fifth part is ignored, so the 7 does not make b the greater.
    b.FromString(QStringLiteral("1.10.0.0.7"));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a > b);
    a.FromString(QStringLiteral("1.2"));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_THROW(a.FromString(QStringLiteral("1.x.0.0")), EConvertError);
    b.Empty();
    EXPECT_TRUE(b.IsEmpty());
    a.FromString(QStringLiteral("3.2.1.0"));
    EXPECT_EQ(a.ToString(), QStringLiteral("3.2.1.0"));
    b.FromString(QStringLiteral("3.2.1.1"));
    EXPECT_TRUE(a < b); // the build number decides last
    EXPECT_TRUE(b > a);
}

TEST(TArrayHelper, LeadingEmptyTextsLeaveNoSeparators)
{
    // A separator goes in only once the result holds some text. The first empty item adds nothing,
    // "a" stands alone, the second empty item adds just ", " and "b" adds ", b".
    EXPECT_EQ(TArrayHelper::ToString({QString(), QStringLiteral("a"), QString(), QStringLiteral("b")}),
              QStringLiteral("a, , b"));
    EXPECT_EQ(TArrayHelper::ToString({QStringLiteral("x"), QStringLiteral("y")}), QStringLiteral("x, y"));
    EXPECT_EQ(TArrayHelper::ToString({}), QString());
}

TEST(DateTimeFunctions, ExplicitFormats)
{
    EXPECT_DOUBLE_EQ(StrToSQLDateTime(QStringLiteral("2021-03-05 14:07:00")), EncodeDateTime(2021, 3, 5, 14, 7, 0));
    EXPECT_DOUBLE_EQ(StrToSQLDateTime(QStringLiteral("2021-03-05")), EncodeDate(2021, 3, 5));
    // Text that cannot be read gives 0 and raises nothing; the other parsers below do the same.
    EXPECT_DOUBLE_EQ(StrToSQLDateTime(QStringLiteral("garbage")), 0);
    EXPECT_EQ(DateToDayMonthStr(false, EncodeDate(2021, 3, 5)), QStringLiteral("05.03"));
    EXPECT_EQ(DateToDayMonthStr(true, EncodeDate(2021, 3, 5)), QStringLiteral("05.03.2021"));
    EXPECT_EQ(TimeToStrFmt(QStringLiteral("hh.mm"), QLatin1Char('.'), EncodeTime(9, 0, 0)), QStringLiteral("09.00"));
    // The separator passed in replaces the colons of the format.
    EXPECT_EQ(TimeToStrFmt(QStringLiteral("hh:mm:ss"), QLatin1Char('-'), EncodeTime(9, 5, 7)),
              QStringLiteral("09-05-07"));
    EXPECT_DOUBLE_EQ(StrToTimeFmt(QStringLiteral("09.00"), QStringLiteral("hh.mm"), QLatin1Char('.')),
                     EncodeTime(9, 0, 0));
    // Missing leading zeros are accepted, but a wrong separator, as in "9:0" below, is not.
    EXPECT_DOUBLE_EQ(StrToTimeFmt(QStringLiteral("9.0"), QStringLiteral("hh.mm"), QLatin1Char('.')),
                     EncodeTime(9, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTimeFmt(QStringLiteral("9:0"), QStringLiteral("hh.mm"), QLatin1Char('.')), 0);
    EXPECT_DOUBLE_EQ(StrToDateFmt(QStringLiteral("05.03.2021"), QStringLiteral("dd.mm.yyyy"), QLatin1Char('.')),
                     EncodeDate(2021, 3, 5));
    EXPECT_DOUBLE_EQ(StrToDateFmt(QStringLiteral("03/05/2021"), QStringLiteral("mm/dd/yyyy"), QLatin1Char('/')),
                     EncodeDate(2021, 3, 5));
    // The text fits the format, but February has no day 30, so the calendar is checked as well.
    EXPECT_DOUBLE_EQ(StrToDateFmt(QStringLiteral("2021-02-30"), QStringLiteral("yyyy-mm-dd"), QLatin1Char('-')), 0);
}

TEST_F(WithEnglishStrings, EvaluationReportText)
{
    // Only the three "usual" grades take their text from the global table; the expected texts of
    // the others are fixed English words.
    const struct
    {
        TEvaluation value;
        QString text;
    } cases[] = {{TEvaluation::None, QString()},
                 {TEvaluation::Awful, QStringLiteral("Awful")},
                 {TEvaluation::Bad, QStringLiteral("Bad")},
                 {TEvaluation::WorseUsual, GlobalStrings.WorseUsual},
                 {TEvaluation::Usual, GlobalStrings.AsUsual},
                 {TEvaluation::BetterUsual, GlobalStrings.BetterUsual},
                 {TEvaluation::Good, QStringLiteral("Good")},
                 {TEvaluation::Excellent, QStringLiteral("Excellent")}};
    for (const auto &c : cases)
        EXPECT_EQ(EvaluationReportText(c.value), c.text) << EnumName(c.value).toStdString();
    // Were this text empty, the row for Usual would compare two empty strings and prove nothing.
    EXPECT_FALSE(GlobalStrings.AsUsual.isEmpty());

    // untranslated in every language
    GlobalStrings.AsUsual = QStringLiteral("Как обычно");
    // The table is read at the time of the call, so the new text shows at once, while "Awful"
    // stays as it is.
    EXPECT_EQ(EvaluationReportText(TEvaluation::Usual), QStringLiteral("Как обычно"));
    EXPECT_EQ(EvaluationReportText(TEvaluation::Awful), QStringLiteral("Awful"));
}

TEST_F(WithEnglishStrings, ProductPageUsesTheSiteLanguage)
{
    FakeUserInterface ui;
    // The language becomes the first part of the path. The host is taken from
    // InstallationValues(), so the test does not depend on a certain site.
    GlobalStrings.SiteLang = QStringLiteral("ru");
    OpenProductWebPage();
    EXPECT_EQ(ui.Texts(QStringLiteral("url")),
              QStringList(QStringLiteral("http://") + InstallationValues().HelpSite +
                          QStringLiteral("/ru/products/pivot-table")));
}

} // namespace
