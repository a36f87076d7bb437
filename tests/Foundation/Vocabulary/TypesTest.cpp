/*
 * Checks the shared vocabulary types by feeding them literal cases and comparing the results.
 * Recent-document entries get the closest look: a TVexoDoc is built by Create, written by
 * ToString, read back by FromString, and then named through DocDisplayName and DocFolderPath.
 * Further tests cover records that move together with their scoring, set operators, and tables
 * indexed by enum ordinal. The enumeration texts come from the global GlobalStrings, so their
 * fixture saves that object before each test and puts it back afterwards.
 */
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include "Platform/Exception.h"
#include "ScopedTranslator.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, and QString lives in the global
// namespace, so this overload has to stay outside the anonymous namespace below. The quotes make
// an empty string visible in a failure message.
static void PrintTo(const QString &AText, std::ostream *os)
{
    *os << '"' << AText.toStdString() << '"';
}

// The kind is printed as its ordinal, the same number that opens a stored entry. Quoting each text
// shows which of the three is empty.
static void PrintTo(const TVexoDoc &ADoc, std::ostream *os)
{
    *os << Ord(ADoc.DocType) << " \"" << ADoc.FullName.toStdString() << "\" \"" << ADoc.ConnectString.toStdString()
        << "\" \"" << ADoc.SQL.toStdString() << '"';
}

namespace {

// --- recent-document entries ---

struct FileKindCase
{
    // A null pointer would break both the conversion to QString and the failure message, so a case
    // without a name uses "".
    const char *FileName;
    TDocType Kind;
};

class DocTypeFromFileNameTest : public ::testing::TestWithParam<FileKindCase>
{};

TEST_P(DocTypeFromFileNameTest, KindFromExtension)
{
    EXPECT_EQ(DocTypeFromFileName(GetParam().FileName), GetParam().Kind) << GetParam().FileName;
}

// The upper-case entries pin that the extension is compared without regard to case. In
// "/dir.qrd/file" the dot belongs to a folder, so it must not be taken for an extension; a name
// without extension and an empty name give dtUnknown as well.
INSTANTIATE_TEST_SUITE_P(
    Files, DocTypeFromFileNameTest,
    ::testing::Values(FileKindCase{"report.XLSM", TDocType::Excel}, FileKindCase{"/a/book.xls", TDocType::Excel},
                      FileKindCase{"b.xlsb", TDocType::Excel}, FileKindCase{"data.CSV", TDocType::Csv},
                      FileKindCase{"/Users/ann/sales.qrd", TDocType::Qrd},
                      FileKindCase{"notes.txt", TDocType::dtUnknown}, FileKindCase{"noextension", TDocType::dtUnknown},
                      FileKindCase{"/dir.qrd/file", TDocType::dtUnknown}, FileKindCase{"", TDocType::dtUnknown}));

struct ToStringCase
{
    // Built by Create, so a case also depends on how Create fills FullName and ConnectString from
    // its arguments.
    TVexoDoc Doc;
    const char *Text;
};

class VexoDocToString : public ::testing::TestWithParam<ToStringCase>
{};

TEST_P(VexoDocToString, PlainForm)
{
    // Decoded as UTF-8, so a case may hold text outside ASCII.
    EXPECT_EQ(GetParam().Doc.ToString(), QString::fromUtf8(GetParam().Text));
}

// The number in front is the kind's ordinal. File kinds write two parts, kind and name; database
// kinds write three, so an empty query still leaves its closing bar, as in "5|File=C:\base\|". A
// percent sign alone does not trigger escaping. DB_MSSQL and an unknown kind without a name give
// an empty string instead of an entry.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VexoDocToString,
    ::testing::Values(ToStringCase{TVexoDoc::Create(TDocType::Qrd, "/a/b.qrd"), "1|/a/b.qrd"},
                      ToStringCase{TVexoDoc::Create("/Users/ann/Documents/sales.qrd"),
                                   "1|/Users/ann/Documents/sales.qrd"},
                      ToStringCase{TVexoDoc::Create(TDocType::Excel, "/x.xls"), "2|/x.xls"},
                      ToStringCase{TVexoDoc::Create(TDocType::Csv, "/x 50%.csv"), "3|/x 50%.csv"},
                      ToStringCase{TVexoDoc::Create(TDocType::dtUnknown, "/n.txt"), "0|/n.txt"},
                      ToStringCase{TVexoDoc::Create(TDocType::dtUnknown, ""), ""},
                      ToStringCase{TVexoDoc::Create(TDocType::DB_MSSQL, "srv", "SELECT 1"), ""},
                      ToStringCase{TVexoDoc::Create(TDocType::DB_ADO, "Data Source=/d.mdb", "SELECT '%' FROM t"),
                                   "4|Data Source=/d.mdb|SELECT '%' FROM t"},
                      ToStringCase{TVexoDoc::Create(TDocType::DB_1C, "File=C:\\base\\", ""), "5|File=C:\\base\\|"}));

// A file entry fills FullName directly from its second part. A database entry fills ConnectString
// and SQL, and FullName is then derived from the connection string.
TEST(VexoDocFromString, ReadsFileAndDatabaseEntries)
{
    TVexoDoc doc;
    doc.FromString("2|/a/x.xls");
    EXPECT_EQ(doc.DocType, TDocType::Excel);
    EXPECT_EQ(doc.FullName, "/a/x.xls");

    // Starting from a blank value keeps fields of the previous entry from satisfying the checks
    // that follow.
    doc = TVexoDoc();
    doc.FromString("4|Provider=P;Data Source=/d/base.mdb|SELECT 1");
    EXPECT_EQ(doc.DocType, TDocType::DB_ADO);
    EXPECT_EQ(doc.ConnectString, "Provider=P;Data Source=/d/base.mdb");
    EXPECT_EQ(doc.SQL, "SELECT 1");
    // The name is the value behind "Data Source=", not the whole connection string.
    EXPECT_EQ(doc.FullName, "/d/base.mdb");

    doc = TVexoDoc();
    doc.FromString("5|File=/x;Usr=a|SELECT 2");
    EXPECT_EQ(doc.DocType, TDocType::DB_1C);
    // A 1C entry takes its whole connection string as name, and DocDisplayName cuts that at the
    // first semicolon: "File=/x;Usr=a" is shown as "File=/x".
    EXPECT_EQ(doc.FullName, "File=/x;Usr=a");
    EXPECT_EQ(DocDisplayName(doc), "File=/x");
}

// Fewer than two parts is no error: FromString returns without throwing and changes no field. "%1"
// covers the same rule for the escaped form, where one part is left behind the percent mark.
TEST(VexoDocFromString, TooFewPartsLeaveTheEntryAlone)
{
    const TVexoDoc before = TVexoDoc::Create(TDocType::Csv, "/keep.csv");
    for (const char *text : {"", "1", "%1"}) {
        // A copy per text, so a change made by one text cannot hide behind the next.
        TVexoDoc doc = before;
        doc.FromString(text);
        EXPECT_EQ(doc, before) << text;
    }
}

// With two parts present the kind must be a valid number. The cases are a letter, an empty kind, 7
// (one past DB_MSSQL, whose ordinal is 6), a negative number, and a letter behind the escape mark.
// Callers reading stored lists have to expect EConvertError here, unlike for too few parts.
TEST(VexoDocFromString, BadKindRaisesConvertError)
{
    for (const char *text : {"x|/a.qrd", "|/a.qrd", "7|/a.qrd", "-1|/a.qrd", "%x|a"}) {
        TVexoDoc doc;
        EXPECT_THROW(doc.FromString(text), EConvertError) << text;
    }
}

TEST(VexoDocFromString, DatabaseEntryWithExtraPartsKeepsOnlyTheName)
{
    // Unescaped text with a stray "|" is not an entry of three parts.
    TVexoDoc doc;
    // Splitting at the bars gives five parts: "4", "Data Source=/d.mdb", "SELECT a", "b" and "c".
    // The kind is still read, but the second part goes to FullName as it stands, without the path
    // being taken out of it.
    doc.FromString("4|Data Source=/d.mdb|SELECT a|b|c");
    EXPECT_EQ(doc.DocType, TDocType::DB_ADO);
    EXPECT_EQ(doc.FullName, "Data Source=/d.mdb");
    EXPECT_TRUE(doc.SQL.isEmpty());
}

class VexoDocRoundTrip : public ::testing::TestWithParam<TVexoDoc>
{};

// Writes an entry and reads it into a blank document. Fields are compared one by one instead of
// with ==, because a 1C entry may legitimately come back with a different FullName.
TEST_P(VexoDocRoundTrip, BarsAndPercentsSurvive)
{
    const TVexoDoc original = GetParam();
    TVexoDoc read;
    read.FromString(original.ToString());
    EXPECT_EQ(read.DocType, original.DocType);
    // Only these two kinds store a connection string and a query; for the others the name is the
    // whole payload.
    if (original.DocType == TDocType::DB_ADO || original.DocType == TDocType::DB_1C) {
        EXPECT_EQ(read.ConnectString, original.ConnectString);
        EXPECT_EQ(read.SQL, original.SQL);
        // A read 1C entry is named by its connection string.
        EXPECT_EQ(read.FullName, original.DocType == TDocType::DB_1C ? original.ConnectString : original.FullName);
    } else {
        EXPECT_EQ(read.FullName, original.FullName);
    }
}

// The hard cases mix real bars with text that already looks escaped. "SELECT '%7C|%25' FROM t" has
// to be written with its own percents escaped too, as '%257C%7C%2525', or reading would turn the
// literal %7C into a bar. The entry with an empty connection string and "|" as query shows that
// empty parts keep their place.
INSTANTIATE_TEST_SUITE_P(
    Entries, VexoDocRoundTrip,
    ::testing::Values(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=/d.mdb;Pwd=a|b", "SELECT a || b FROM t"),
                      TVexoDoc::Create(TDocType::DB_ADO, "Data Source=/d.mdb", "SELECT '%7C|%25' FROM t"),
                      TVexoDoc::Create(TDocType::DB_1C, "File=/x|y;Usr=a", "%"),
                      TVexoDoc::Create(TDocType::DB_ADO, "", "|"),
                      TVexoDoc::Create(TDocType::DB_ADO, "Data Source=/d.mdb", "SELECT 'a%' FROM t"),
                      TVexoDoc::Create(TDocType::Qrd, "/odd|name%7C.qrd"),
                      TVexoDoc::Create(TDocType::Excel, "/plain.xlsx"), TVexoDoc::Create(TDocType::dtUnknown, "/a|b")));

TEST(VexoDocEscapedForm, OnlyEntriesWithBarsAreEscaped)
{
    // A bar in any part switches the whole entry to the escaped form: a leading % marks it, each
    // bar becomes %7C and each percent %25. Thus "a|b%" is stored as "a%7Cb%25".
    EXPECT_EQ(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=a|b%", "x").ToString(), "%4|Data Source=a%7Cb%25|x");
    // No bar, so no mark and no escaping, although the text contains %7C.
    EXPECT_EQ(TVexoDoc::Create(TDocType::DB_ADO, "Data Source=a%7C", "x").ToString(), "4|Data Source=a%7C|x");
    // The plain form of an escape-like text reads back as written.
    TVexoDoc doc;
    // The entry does not begin with %, so the reader must leave %7C and %25 alone.
    doc.FromString("4|Data Source=a%7C|x%25");
    EXPECT_EQ(doc.ConnectString, "Data Source=a%7C");
    EXPECT_EQ(doc.SQL, "x%25");
}

TEST(VexoDocNames, DataSourceDisplayAndFolder)
{
    TVexoDoc ado = TVexoDoc::Create(TDocType::DB_ADO, "Provider=P;Data Source=/d/base.mdb;Mode=1", "");
    EXPECT_EQ(ado.FullName, "/d/base.mdb");
    EXPECT_EQ(DocDisplayName(ado), "base.mdb");
    // The folder keeps its trailing slash, here and for plain files below.
    EXPECT_EQ(DocFolderPath(ado), "/d/");
    // Without "Data Source=" the name stays what it was.
    ado.FullName = "previous";
    // The marker is matched with its exact case: "data source=" does not count, and the function
    // returns the document's current FullName.
    EXPECT_EQ(DataSourceName(ado, "Provider=P;data source=/x"), "previous");

    const TVexoDoc file = TVexoDoc::Create("/Users/ann/sales.qrd");
    EXPECT_EQ(file.DocType, TDocType::Qrd);
    EXPECT_EQ(DocDisplayName(file), "sales.qrd");
    EXPECT_EQ(DocFolderPath(file), "/Users/ann/");
    // A name without any folder gives an empty path, not "." or "/".
    EXPECT_EQ(DocFolderPath(TVexoDoc::Create("bare.csv")), "");
    EXPECT_EQ(DocDisplayName(TVexoDoc::Create(TDocType::DB_1C, "File=/x;Usr=a", "")), "File=/x");
    EXPECT_EQ(DocDisplayName(TVexoDoc::Create(TDocType::DB_1C, "File=/x", "")), "File=/x");
    // Names never show a password, also where one comes first or holds the marker text.
    EXPECT_EQ(DocDisplayName(TVexoDoc::Create(TDocType::DB_1C, "Pwd=\"s;t\";File=/x", "")), "Pwd=***");
    // The quoted password holds a semicolon and a second marker. A plain text search would stop at
    // that one and return "leak'" as the file, so quotes have to be respected while the string is
    // split.
    EXPECT_EQ(TVexoDoc::Create(TDocType::DB_ADO, "Password='x;Data Source=leak';Data Source=/d/b.mdb", "").FullName,
              "/d/b.mdb");
}

// --- records ---

TEST(Records, PeriodRangeEqualityAndHintDefaults)
{
    // Both ends take part in the comparison: the other two ranges differ from this one in just the
    // end or just the start.
    const TPeriodRange a = TPeriodRange::Create(1, 2);
    EXPECT_TRUE(a == TPeriodRange::Create(1, 2));
    EXPECT_TRUE(a != TPeriodRange::Create(1, 3));
    EXPECT_TRUE(a != TPeriodRange::Create(0, 2));

    const THintData hint = THintData::Create("Sum", "10");
    EXPECT_EQ(hint.Name, "Sum");
    EXPECT_EQ(hint.Value, "10");
    // Create takes no weight, so a hint is plain until someone sets Bold.
    EXPECT_FALSE(hint.Bold);

    // A default-made record already answers with a usable scoring; code may write through Scoring
    // without creating one first.
    TTimon row;
    ASSERT_NE(row.Scoring, nullptr);
    EXPECT_EQ(row.Period, TPeriodType::ptDefault);
}

// Scorings are kept beside the records: each record has its own, a moved record takes
// its scoring along, and a record made where a freed one was starts with none.
TEST(Records, ScoringsBelongToTheirRecords)
{
    // Two neighbours in one array, so a mix-up between their scorings shows as a value at the
    // wrong record.
    auto records = std::make_unique<TTimon[]>(2);
    records[0].Scoring->Mark = "A";
    records[1].Scoring->Quality = 7;
    EXPECT_EQ(records[0].Scoring->Quality, 0);
    EXPECT_EQ(records[1].Scoring->Mark, "");

    TTimon moved(std::move(records[0]));
    EXPECT_EQ(moved.Scoring->Mark, "A");
    // The moved-from record may still be read and then shows an empty scoring.
    EXPECT_EQ(records[0].Scoring->Mark, "");
    records[1] = std::move(moved);
    EXPECT_EQ(records[1].Scoring->Mark, "A");
    // The move assignment replaces the target's whole scoring: the Quality of 7 set above is gone,
    // not merged with the new Mark.
    EXPECT_EQ(records[1].Scoring->Quality, 0);

    TTimon *at = &records[1];
    // Ends the record's life without releasing its memory. The new record must be made at the same
    // address before the array goes, since the array's deleter destroys both elements.
    at->~TTimon();
    new (at) TTimon;
    EXPECT_EQ(at->Scoring->Mark, "");
}

// The count stays 2 because one value is added and one removed. The operators follow set algebra:
// * keeps the common values, - removes, + joins.
TEST(Records, SetsIncludeExcludeAndCombine)
{
    TFieldTypeSet set{TFieldType::ftMoney, TFieldType::ftB24iblock_element};
    EXPECT_TRUE(set.Contains(TFieldType::ftB24iblock_element));
    EXPECT_FALSE(set.Contains(TFieldType::ftUnknown));
    set.Include(TFieldType::ftUnknown);
    set.Exclude(TFieldType::ftMoney);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set * TFieldTypeSet{TFieldType::ftUnknown}, TFieldTypeSet{TFieldType::ftUnknown});
    EXPECT_TRUE((set - set).IsEmpty());
    EXPECT_EQ((TMarkTypes{TMarkType::mtGood} + TMarkTypes{TMarkType::mtBad}).Count(), 2);
}

TEST(Records, StoredOrdinalsAndNames)
{
    // A changed count, name or ordinal fails here. Recent entries begin with the ordinal of
    // TDocType, so reordering that enum would make stored entries read as another kind.
    EXPECT_EQ(EnumCount<TFieldType>(), 40u);
    EXPECT_EQ(EnumName(TFieldType::ftB24iblock_element), "ftB24iblock_element");
    EXPECT_EQ(Ord(TDocType::DB_MSSQL), 6);
    EXPECT_EQ(Ord(TDelayDashBoard::D1), 9);
}

TEST(CheckHelper, TasksSettleBothFlags)
{
    auto helper = std::make_unique<TCheckHelper>();
    helper->CheckAll();
    // A second call on the same object must be tolerated even if the tasks of the first have not
    // ended.
    helper->CheckAll();
    helper.reset(); // waits for the tasks
    TCheckHelper other;
    other.CheckAll();
    EXPECT_FALSE(other.IsExcelInstalled());
    EXPECT_FALSE(other.Is1CInstalled());
}

// --- dashboard delays ---

TEST(DelayDashBoard, MillisecondsAndNames)
{
    // Both tables are indexed by the enum's ordinal and the loop runs to EnumCount, so a new delay
    // needs a row in each. The largest value, 24 * 3600 * 1000 = 86400000, still fits an int.
    const int expected[] = {5000, 10000, 15000, 30000, 60000, 600000, 1800000, 3600000, 14400000, 86400000};
    const char *names[] = {"5 seconds",  "10 seconds", "15 seconds", "30 seconds", "1 minute",
                           "10 minutes", "30 minutes", "1 hour",     "4 hours",    "1 day"};
    for (std::size_t i = 0; i < EnumCount<TDelayDashBoard>(); ++i) {
        EXPECT_EQ(TDelayDashBoardHelper::Millisec(static_cast<TDelayDashBoard>(i)), expected[i]) << i;
        EXPECT_EQ(TDelayDashBoardHelper::Name(static_cast<TDelayDashBoard>(i)), QString::fromLatin1(names[i])) << i;
    }
    // The loop works on ordinals alone and would not notice two swapped enumerators; these checks
    // tie the names to their delays.
    EXPECT_EQ(TDelayDashBoardHelper::Name(TDelayDashBoard::M1), "1 minute");
    EXPECT_EQ(TDelayDashBoardHelper::Name(TDelayDashBoard::S15), "15 seconds");
    EXPECT_EQ(TDelayDashBoardHelper::Name(TDelayDashBoard::H4), "4 hours");
    EXPECT_EQ(TDelayDashBoardHelper::Name(TDelayDashBoard::D1), "1 day");
}

TEST(DelayDashBoard, UnitWordGoesThroughTheTranslator)
{
    {
        // The translation holds as long as this object lives, hence the inner block. Just the unit
        // word is looked up, with the number put in front, and "hour" has no entry, so it comes
        // back unchanged.
        TScopedTranslator translator("minutes=Minuten\n");
        EXPECT_EQ(TDelayDashBoardHelper::Name(TDelayDashBoard::M30), "30 Minuten");
        EXPECT_EQ(TDelayDashBoardHelper::PeriodName(TDelayDashBoard::H1), "hour");
    }
    // Outside the block the English word is back, so PeriodName may not keep a translated word.
    EXPECT_EQ(TDelayDashBoardHelper::PeriodName(TDelayDashBoard::M30), "minutes");
}

// --- texts and colours of the project-file enumerations ---

class EnumerationTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved first, because the tests below overwrite fields of this program-wide object.
        FSaved = GlobalStrings;
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        // A text of its own for None, so a fallback result cannot be confused with any default
        // wording.
        GlobalStrings.None = "(none)";
    }
    // Runs also after a failed assertion, so later tests do not see the altered texts.
    void TearDown() override { GlobalStrings = FSaved; }

    TGlobalStrings FSaved;
};

TEST_F(EnumerationTexts, ComeFromTheCurrentLanguage)
{
    EXPECT_EQ(EvaluationText(TEvaluation::Usual), "As usual");
    EXPECT_EQ(EvaluationText(TEvaluation::WorseUsual), "Worse than usual");
    EXPECT_EQ(EvaluationText(TEvaluation::None), "(none)");
    EXPECT_EQ(ConditionText(TCondition::NotEmpty), "Filled");
    EXPECT_EQ(ConditionText(TCondition::MoreOrEqual), "More or equal");
    EXPECT_EQ(ConditionText(TCondition::Contains), "Contains");
    EXPECT_EQ(DateRangeText(TDateRange::NextMonth), "Next month");
    EXPECT_EQ(DateRangeText(TDateRange::ThisWeek), "This week");
    EXPECT_EQ(ValueDateText(TValueDate::BeginTime), "Begin date");
    EXPECT_EQ(ValueDateText(TValueDate::EndTime), "End date");
    EXPECT_EQ(ValueDateText(TValueDate::Now), "Now");

    // Changing the field after a first call shows that the text is looked up on each call and not
    // cached.
    GlobalStrings.AsUsual = "Wie immer";
    EXPECT_EQ(EvaluationText(TEvaluation::Usual), "Wie immer");
}

TEST_F(EnumerationTexts, EveryValueTakesItsOwnField)
{
    // Each field holds its own name, so a value mapped to the wrong field shows.
    for (const TGlobalStringField &f : TGlobalStrings::Fields())
        GlobalStrings.*f.Member = f.Name.toString();
    // The names stand in the order of the enum's ordinals and are those of the string fields,
    // which can differ from the enumerators: TEvaluation::Usual reads AsUsual, and
    // TValueDate::BeginTime reads BeginDate.
    const QStringList conditions = {"None",        "SelectedPeriod", "Empty",       "NotEmpty", "Equals",  "More",
                                    "MoreOrEqual", "Less",           "LessOrEqual", "NotEqual", "Contains"};
    const QStringList ranges = {"None",      "ThisYear", "ThisMonth", "ThisWeek",
                                "Yesterday", "Today",    "LastMonth", "NextMonth"};
    const QStringList evaluations = {"None",    "Awful",       "Bad",  "WorseUsual",
                                     "AsUsual", "BetterUsual", "Good", "Excellent"};
    const QStringList valueDates = {"None", "BeginDate", "EndDate", "Now"};
    // The sizes are asserted before the loops, since a value added to an enum without a name here
    // would otherwise go unchecked.
    ASSERT_EQ(std::size_t(conditions.size()), EnumCount<TCondition>());
    ASSERT_EQ(std::size_t(ranges.size()), EnumCount<TDateRange>());
    ASSERT_EQ(std::size_t(evaluations.size()), EnumCount<TEvaluation>());
    ASSERT_EQ(std::size_t(valueDates.size()), EnumCount<TValueDate>());
    for (int i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(ConditionText(static_cast<TCondition>(i)), conditions[i]) << i;
    for (int i = 0; i < ranges.size(); ++i)
        EXPECT_EQ(DateRangeText(static_cast<TDateRange>(i)), ranges[i]) << i;
    for (int i = 0; i < evaluations.size(); ++i)
        EXPECT_EQ(EvaluationText(static_cast<TEvaluation>(i)), evaluations[i]) << i;
    for (int i = 0; i < valueDates.size(); ++i)
        EXPECT_EQ(ValueDateText(static_cast<TValueDate>(i)), valueDates[i]) << i;
}

TEST_F(EnumerationTexts, ValuesOutsideTheTypeGiveNone)
{
    // There are 11 conditions with ordinals 0 to 10, so 11 is the first value past the end; 8 and
    // 4 are the same for evaluations and value dates, while -1 tries the lower side. The fallback
    // is the translated None text, never an empty string.
    EXPECT_EQ(ConditionText(static_cast<TCondition>(11)), "(none)");
    EXPECT_EQ(DateRangeText(static_cast<TDateRange>(-1)), "(none)");
    EXPECT_EQ(EvaluationText(static_cast<TEvaluation>(8)), "(none)");
    EXPECT_EQ(ValueDateText(static_cast<TValueDate>(4)), "(none)");
}

TEST(EvaluationColors, TableAndOutOfRange)
{
    // Indexed by the ordinal of TEvaluation; the first entry is None, opaque white.
    const TAlphaColor expected[] = {0xFFFFFFFF, 0xFFFF8C80, 0xFFFFBAB3, 0xFFFFE8E6,
                                    0xFFFEF2CD, 0xFFECF8F8, 0xFFDAF1F0, 0xFFB5E3E2};
    for (std::size_t i = 0; i < EnumCount<TEvaluation>(); ++i)
        EXPECT_EQ(EvaluationColor(static_cast<TEvaluation>(i)), expected[i]) << i;
    // A value beyond either end gets the colour of None instead of reading outside the table.
    EXPECT_EQ(EvaluationColor(static_cast<TEvaluation>(99)), 0xFFFFFFFFu);
    EXPECT_EQ(EvaluationColor(static_cast<TEvaluation>(-1)), 0xFFFFFFFFu);
}

TEST(CheckMarks, OneCharacterEach)
{
    // U+2714 is a heavy check mark and U+2610 an empty ballot box. Each fits one QChar, so the
    // text is one character long in both states.
    EXPECT_EQ(BoolToCheckMark(true), QString(QChar(0x2714)));
    EXPECT_EQ(BoolToCheckMark(false), QString(QChar(0x2610)));
}

} // namespace
