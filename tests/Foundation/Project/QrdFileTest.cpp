// Project files on disk: hand-written files read and written back byte for byte,
// the version-42 conversion, malformed input, atomic saving and credentials.

#include "FakeUserInterface.h"
#include "Foundation/Project/QRD.h"
#include "TestFiles.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/MemoryCredentialStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

namespace {

// The path of a project file kept with the tests; these files are only read, and whatever a test
// writes goes to its temporary folder.
QString Fixture(const QString &AName)
{
    return FixturePath(QStringLiteral("qrd/")) + AName;
}

// A store whose reads or writes fail, as with no keyring service.
class TBrokenStore final : public ICredentialStore
{
public:
    // Reading and writing can fail separately. A read that does not fail gives nothing, as for an
    // unknown key.
    bool FailWrite = true;
    bool FailRead = true;
    int Writes = 0;
    void Write(const QString &, const QString &) override
    {
        // Counted before the failure, so Writes is the number of attempts and shows how far a save
        // went.
        ++Writes;
        if (FailWrite)
            throw ECredentialStore(QStringLiteral("no keyring"));
    }
    std::optional<QString> Read(const QString &) override
    {
        if (FailRead)
            throw ECredentialStore(QStringLiteral("no keyring"));
        return std::nullopt;
    }
    void Remove(const QString &) override {}
};

// A store whose n-th write fails (counting from 1; 0 for never).
class TFailingStore final : public ICredentialStore
{
public:
    // The count runs over the life of the store, not over one save. A test that means the n-th
    // write of a particular save sets Writes back to 0 first.
    int FailAt = 0;
    int Writes = 0;
    TMemoryCredentialStore Kept;
    void Write(const QString &AKey, const QString &ASecret) override
    {
        // The failing write leaves nothing in Kept, while those before it stay, which is the state
        // a real store would have after failing halfway.
        if (++Writes == FailAt)
            throw ECredentialStore(QStringLiteral("the keyring is locked"));
        Kept.Write(AKey, ASecret);
    }
    std::optional<QString> Read(const QString &AKey) override { return Kept.Read(AKey); }
    void Remove(const QString &AKey) override { Kept.Remove(AKey); }
};

// Files this process writes cannot grow beyond `bytes`, as on a full disk.
class TFileSizeLimit
{
public:
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit limit = FOld;
        // A soft limit above the hard one would be refused by setrlimit and leave the old limit in
        // force, hence the smaller of the two.
        limit.rlim_cur = std::min(ABytes, FOld.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes first and the signal handler second, so the signal is still ignored as long
    // as a write could hit the limit.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FHandler);
    }

private:
    rlimit FOld{};
    void (*FHandler)(int) = nullptr;
};

// Gives each test an empty credential store, a temporary folder that disappears with it, and the
// English texts, since messages and view names are compared with them.
class QrdFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FStrings = GlobalStrings;
        GlobalStrings = TGlobalStrings::EnglishDefaults();
    }
    // GlobalStrings is shared by the whole process, so a test that translates some texts must not
    // leave them to the next one.
    void TearDown() override { GlobalStrings = FStrings; }

    QString Temp(const QString &AName) const { return FDir.filePath(AName); }
    QString WriteTemp(const QString &AName, const QByteArray &AData) const { return WriteTestFile(Temp(AName), AData); }

    TMemoryCredentialStore FStore;
    // Declared after FStore and therefore destroyed before it: the slot stops pointing to the
    // store while the store still exists. Tests that need another store register it in an inner
    // scope on top of this one.
    TScopedService<ICredentialStore> FStoreRegistration{CredentialStoreSlot(), &FStore};
    QTemporaryDir FDir;
    TGlobalStrings FStrings;
};

// ---- Hand-written files --------------------------------------------------------------

class QrdGoldenFile : public QrdFileTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(QrdGoldenFile, LoadsAndSavesByteForByte)
{
    // The files name their secrets by these keys, so the store must hold them before loading. A
    // key the store cannot give leaves the secret empty.
    FStore.Write(QStringLiteral("qrd/11111111-1111-1111-1111-111111111111"), QStringLiteral("db-pass"));
    FStore.Write(QStringLiteral("qrd/22222222-2222-2222-2222-222222222222"), QStringLiteral("api-key"));
    FStore.Write(QStringLiteral("qrd/33333333-3333-3333-3333-333333333333"), QStringLiteral("mail-pass"));
    const QString source = Fixture(QString::fromLatin1(GetParam()));
    const QByteArray original = ReadTestFile(source);
    ASSERT_FALSE(original.isEmpty());

    TQRDQrdFile file;
    file.LoadFromFile(source);
    EXPECT_EQ(file.FileName(), source);
    EXPECT_EQ(QString::fromUtf8(file.XMLNode().name()), QStringLiteral("QrdFile"));
    // Kept for the comparison at the end: two node handles are equal only if they refer to the
    // same node, so an exchanged document would be noticed.
    const pugi::xml_node loadedRoot = file.XMLNode();
    const QString saved = Temp(QStringLiteral("saved.qrd"));
    file.SaveToFile(saved);
    EXPECT_EQ(ReadTestFile(saved).toStdString(), original.toStdString());
    EXPECT_EQ(file.AsText().toUtf8().toStdString(), original.toStdString());
    // With a file name the text goes to that file and nothing is returned.
    const QString written = Temp(QStringLiteral("as-text.qrd"));
    EXPECT_TRUE(file.AsText(written).isEmpty());
    EXPECT_EQ(ReadTestFile(written).toStdString(), original.toStdString());
    EXPECT_EQ(file.XMLNode(), loadedRoot); // saving leaves it
    EXPECT_EQ(FStore.Count(), 3); // saving reused the keys the file named
}

// The suffix becomes part of the test name, where only letters, digits and underscores are
// allowed, so "sales.qrd" turns into "sales_qrd".
INSTANTIATE_TEST_SUITE_P(
    Files, QrdGoldenFile, ::testing::Values("sales.qrd", "crm.qrd", "template.kcr"), [](const auto &info) {
        return QString::fromLatin1(info.param).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    });

TEST_F(QrdFileTest, HandWrittenFilesGiveTheirObjects)
{
    // The key starting with 2 is left out on purpose: the API key of crm.qrd then stays empty and
    // is marked as unresolved, while the other two secrets are found.
    FStore.Write(QStringLiteral("qrd/11111111-1111-1111-1111-111111111111"), QStringLiteral("db-pass"));
    FStore.Write(QStringLiteral("qrd/33333333-3333-3333-3333-333333333333"), QStringLiteral("mail-pass"));
    TQRDQrdFile crm;
    crm.LoadFromFile(Fixture(QStringLiteral("crm.qrd")));
    ASSERT_NE(crm.Params(), nullptr);
    EXPECT_EQ(crm.Params()->Password, QStringLiteral("db-pass"));
    EXPECT_TRUE(crm.Params()->ApiKey.isEmpty()); // its key is not in the store
    EXPECT_TRUE(crm.Params()->ApiKeyRef.Unresolved);
    EXPECT_EQ(crm.EMail()->Password, QStringLiteral("mail-pass"));
    EXPECT_EQ(crm.Params()->ReportType, TReportType::rtSmart);
    EXPECT_EQ(crm.UserFields()->ElementsByName(QStringLiteral("OPPORTUNITY"))->TableTranslated,
              QStringLiteral("Сделки"));
    EXPECT_TRUE(crm.Params()->SQL.contains(QStringLiteral("d.TITLE <> ''")));
    EXPECT_TRUE(crm.Converted);

    TQRDQrdFile sales;
    sales.LoadFromFile(Fixture(QStringLiteral("sales.qrd")));
    TQRDFilter *won = sales.Filters()->GetByName(QStringLiteral("Won deals"));
    ASSERT_NE(won, nullptr);
    EXPECT_EQ(won->Comment, QStringLiteral("closed \"won\""));
    EXPECT_EQ(won->Parameters()->Elements(0)->Segments()->Elements(1)->Name, QStringLiteral("Closed <won>"));
    // Compared with the float 0.1f, because Width is a float; the double 0.1 is a slightly
    // different number.
    EXPECT_EQ(sales.ColumnsList()->ElementsByName(QStringLiteral("Amount"))->Width, 0.1f);
    // A column without a width holds the sentinel, here converted to float like the field.
    EXPECT_EQ(sales.DataColumns()->Elements(1)->Width, float(NoValue));
    EXPECT_EQ(sales.Code()->CustomRatios()->Elements(1)->Value1, NoValue);
    EXPECT_EQ(sales.Kernel()->ScoringBaseSum, 1e20);
    EXPECT_EQ(sales.Project()->ComparePeriod, TComparePeriod::Smart28);
    EXPECT_EQ(sales.Kernel()->Rating()->NameRating(), QStringLiteral("TALVEXABCDEAL"));

    TQRDQrdFile report;
    report.LoadFromFile(Fixture(QStringLiteral("template.kcr")));
    // The template has a report but no data source, so the shortcuts that lead through the source
    // give null.
    EXPECT_EQ(report.Sort(), 10);
    EXPECT_EQ(report.Report()->SQL, QStringLiteral("select * from Deals where STAGE_ID <> 'LOSE'"));
    EXPECT_EQ(report.Source(), nullptr);
    EXPECT_EQ(report.Params(), nullptr);
    EXPECT_EQ(report.UserFields(), nullptr);
}

TEST_F(QrdFileTest, FreshTreeWritesVersionZeroAndTheDefaultChildren)
{
    TQRDQrdFile file;
    // The whole text is compared, so the order of the elements, the two-space indentation and the
    // attributes written for a fresh tree are all fixed by this test.
    EXPECT_EQ(file.AsText(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<QrdFile QrdVersion=\"0\">\n"
                             "  <Kernel ScoringBaseProbability=\"0\" ScoringBaseSum=\"0\" GridWidth=\"0\">\n"
                             "    <FormatSettings />\n    <Code />\n    <Rating />\n  </Kernel>\n"
                             "  <Report Sort=\"0\" />\n"
                             "  <Project PeriodFast=\"Custom\" ComparePeriod=\"NoCompare\" />\n"
                             "  <EMail Port=\"0\" />\n"
                             "</QrdFile>\n"));
    EXPECT_EQ(file.Source(), nullptr);
    EXPECT_NE(file.Filters(), nullptr);
    EXPECT_EQ(file.Sort(), 0);
    EXPECT_TRUE(file.FileName().isEmpty());

    // The shortcuts give null (or 0) where a child on the way is missing.
    file.Report()->Sort = 5;
    // SetReport hands the old child back as an owning pointer. With null in its place Sort is 0,
    // although the detached report still holds 5.
    const std::unique_ptr<TQRDReport> report = file.SetReport(nullptr);
    EXPECT_EQ(file.Sort(), 0);
    // The code and its filters hang below the kernel, so both shortcuts become null with it.
    const std::unique_ptr<TQRDKernel> kernel = file.SetKernel(nullptr);
    EXPECT_EQ(file.Code(), nullptr);
    EXPECT_EQ(file.Filters(), nullptr);
}

TEST_F(QrdFileTest, LoadingMakesTheAutomaticViewAndDropsTheStandardOne)
{
    // Three rules meet in this file: "Automatic" is missing and gets added in front, "Standard" is
    // dropped, and the active view becomes "Automatic" although the file says "Mine". Two views
    // remain.
    const QString path = WriteTemp(QStringLiteral("views.qrd"),
                                   "<QrdFile QrdVersion='43'><Views ActiveView='Mine'><View Name='Mine'/>"
                                   "<View Name='Standard'/></Views></QrdFile>");
    TQRDQrdFile file;
    file.LoadFromFile(path);
    EXPECT_TRUE(file.IsFromFile);
    ASSERT_EQ(file.Views()->Count(), 2);
    EXPECT_EQ(file.Views()->Elements(0)->Name, QStringLiteral("Automatic"));
    EXPECT_EQ(file.Views()->Elements(1)->Name, QStringLiteral("Mine"));
    EXPECT_EQ(file.Views()->ActiveView, QStringLiteral("Automatic"));
    EXPECT_EQ(file.View(), file.Views()->Elements(0));

    // An existing automatic view is used wherever it stands.
    const QString second = WriteTemp(QStringLiteral("auto.qrd"),
                                     "<QrdFile><Views><View Name='Mine'/><View Name='Automatic'/></Views></QrdFile>");
    // Here "Automatic" already stands second. It stays where it is, no other one is added, and
    // View() points to it.
    TQRDQrdFile other;
    other.LoadFromFile(second);
    EXPECT_EQ(other.Views()->Count(), 2);
    EXPECT_EQ(other.View(), other.Views()->Elements(1));
    EXPECT_EQ(other.QrdVersion, int(NoValue)); // no attribute: the sentinel
    // IsFromFile was set by loading and is written along, so the saved file carries an attribute
    // the original did not have.
    other.SaveToFile(second);
    EXPECT_TRUE(ReadTestFile(second).contains("IsFromFile=\"True\""));

    // In another language the view dropped bears that language's Standard text,
    // while the default view keeps the base-language name.
    GlobalStrings.Standard = QStringLiteral("Стандарт");
    GlobalStrings.Automatic = QStringLiteral("Автоматически");
    const QString translated = WriteTemp(QStringLiteral("ru.qrd"),
                                         QStringLiteral("<QrdFile><Views ActiveView='Стандарт'><View Name='Стандарт'/>"
                                                        "<View Name='Standard'/></Views></QrdFile>")
                                             .toUtf8());
    // The dropped view is the translated one; the view named "Standard" is now an ordinary view
    // and stays. The added view is still called "Automatic", not by its translated text, so the
    // name in the file does not depend on the language.
    TQRDQrdFile ru;
    ru.LoadFromFile(translated);
    QStringList names;
    ru.Views()->FillStringList(names);
    EXPECT_EQ(names, (QStringList{"Automatic", "Standard"}));
    EXPECT_EQ(ru.Views()->ActiveView, QStringLiteral("Automatic"));
}

TEST_F(QrdFileTest, UnknownElementsAndAttributesAreIgnored)
{
    // Something unknown at each level: an attribute and an element below the root, an element
    // among the views, and an attribute and a child in a view. The known view "x" between them
    // must still be read.
    const QString path = WriteTemp(QStringLiteral("unknown.qrd"),
                                   "<QrdFile QrdVersion='43' Future='1'><Gadget/><Views><Widget Name='w'/>"
                                   "<View Name='x' Colour='red'><Extra/></View></Views></QrdFile>");
    TQRDQrdFile file;
    file.LoadFromFile(path);
    QStringList names;
    file.Views()->FillStringList(names);
    EXPECT_EQ(names, (QStringList{"Automatic", "x"}));
    EXPECT_EQ(file.QrdVersion, 43);
}

// ---- Version 42 ----------------------------------------------------------------------

TEST_F(QrdFileTest, Version42IsConvertedElementByElement)
{
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("v42.qrd")));
    // Loading raises the version number together with the content, so a file saved from here is
    // not converted a second time.
    EXPECT_EQ(file.QrdVersion, 43);
    EXPECT_TRUE(file.Converted);
    EXPECT_EQ(file.AppVersion, QStringLiteral("1.9"));

    TQRDParams *params = file.Params();
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(params->OSAuthent);
    EXPECT_EQ(params->DefinedName, QStringLiteral("/old/sales.xls"));
    EXPECT_EQ(params->Password, QStringLiteral("plain-secret")); // a clear credential of an old file
    ASSERT_EQ(params->UserFields()->Count(), 3); // the comment gives the third
    EXPECT_TRUE(params->UserFields()->Elements(2)->Name.isEmpty());
    TQRDUserField *amount = params->UserFields()->Elements(0);
    EXPECT_EQ(amount->Name, QStringLiteral("AMOUNT"));
    EXPECT_EQ(amount->FieldType, QStringLiteral("ftMoney"));
    EXPECT_EQ(amount->FromTableName, QStringLiteral("crm_deal"));

    ASSERT_EQ(file.ColumnsList()->Count(), 1);
    EXPECT_TRUE(file.ColumnsList()->Elements(0)->Visible);

    TQRDFilter *won = file.Filters()->GetByName(QStringLiteral("Won"));
    ASSERT_NE(won, nullptr);
    EXPECT_EQ(won->Comment, QStringLiteral("Won only"));
    TQRDParameter *stage = won->Parameters()->ElementsByName(QStringLiteral("Stage"));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->Condition, TCondition::Equals);
    QStringList segments;
    stage->Segments()->FillStringList(segments);
    // The order is compared as well as the names, because the conversion must not rearrange the
    // segments.
    EXPECT_EQ(segments, (QStringList{"C", "B", "A"}));
    TQRDParameter *date = won->Parameters()->ElementsByName(QStringLiteral("Date"));
    EXPECT_EQ(date->ValueDate, TValueDate::BeginTime);
    EXPECT_EQ(date->Value, 0);
    EXPECT_EQ(date->DateRange, TDateRange::ThisMonth);
    TQRDFilter *late = file.Filters()->GetByName(QStringLiteral("Late"));
    EXPECT_TRUE(late->Comment.isEmpty());
    EXPECT_EQ(late->Parameters()->Elements(0)->ValueDate, TValueDate::EndTime);
    EXPECT_EQ(late->Parameters()->Elements(0)->DateRange, TDateRange::LastMonth);

    TQRDCustomRatios *ratios = file.Code()->CustomRatios();
    EXPECT_EQ(ratios->Elements(0)->Func, TRatioFunc::Minus);
    EXPECT_EQ(ratios->Elements(0)->Comment, QStringLiteral("Difference"));
    EXPECT_EQ(ratios->Elements(1)->Func, TRatioFunc::Plus);

    TQRDView *old = file.Views()->GetByName(QStringLiteral("Old"));
    ASSERT_NE(old, nullptr);
    // The standard view is dropped after the conversion, as with a file of the current version.
    EXPECT_EQ(file.Views()->GetByName(QStringLiteral("Standard")), nullptr);
    EXPECT_EQ(old->TabName, QStringLiteral("tbCrossTable"));
    EXPECT_EQ(old->ChartTimePeriod, TBarType::Week);
    EXPECT_EQ(old->ChartClusterType, TChartStyle::Line);
    EXPECT_EQ(old->ChartParamterType, TChartStyle::Pie);
    EXPECT_EQ(old->DrawChartStyle, TChartStyle::Pie);
    EXPECT_EQ(old->ChartSelectedType, TSelectedType::Parameter);
    TQRDColumns *columns = old->Tables()->Elements(0)->Columns();
    ASSERT_EQ(columns->Count(), 2);
    EXPECT_EQ(columns->Elements(0)->Header, QStringLiteral("Second"));
    EXPECT_EQ(columns->Elements(1)->Width, 10.0f);

    EXPECT_EQ(file.Project()->PeriodFast, TPeriodFast::Month);
    EXPECT_EQ(file.Project()->ComparePeriod, TComparePeriod::days28);
    EXPECT_TRUE(file.Project()->IsCompare);

    // The old "View" names the active view; loading then sets "Automatic" anyway.
    pugi::xml_document doc;
    // Comments are parsed too, which pugixml does not do by default. The conversion sees a comment
    // among the user fields as an entry, so without them the result would differ from the one
    // above.
    ASSERT_TRUE(doc.load_file(Fixture(QStringLiteral("v42.qrd")).toLocal8Bit().constData(),
                              pugi::parse_default | pugi::parse_comments));
    // Runs the conversion alone on a plain document, to see the step between: here the active view
    // is still "Old", while after a full load it is "Automatic".
    TQRDQrdFile::ConvertFromVersion42(doc);
    EXPECT_STREQ(doc.document_element().child("Views").attribute("ActiveView").value(), "Old");
    EXPECT_EQ(file.Views()->ActiveView, QStringLiteral("Automatic"));

    // The whole converted tree, as written (the never-stored secret is left out of the text).
    EXPECT_EQ(file.AsText().toUtf8().toStdString(),
              ReadTestFile(Fixture(QStringLiteral("v42-converted.qrd"))).toStdString());
}

TEST_F(QrdFileTest, Version42NumberTables)
{
    // Each case gives the attributes of the old Project element and the two values they must
    // become. Both number 0 and number 6 of Period give Custom, so the table cannot be read
    // backwards.
    struct
    {
        const char *project;
        TPeriodFast fast;
        TComparePeriod compare;
    } cases[] = {{"Period='0' ComparePeriod='0'", TPeriodFast::Custom, TComparePeriod::NoCompare},
                 {"Period='5' ComparePeriod='7'", TPeriodFast::All, TComparePeriod::Custom},
                 {"Period='6' ComparePeriod='1'", TPeriodFast::Custom, TComparePeriod::Previous},
                 {"Period='4' ComparePeriod='5'", TPeriodFast::Year, TComparePeriod::Year},
                 {"Period='1' ComparePeriod='2'", TPeriodFast::Day, TComparePeriod::Day},
                 {"Period='2' ComparePeriod='3'", TPeriodFast::Week, TComparePeriod::Week},
                 {"Period='3' ComparePeriod='4'", TPeriodFast::Month, TComparePeriod::Month},
                 // A number without a name leaves what the file said.
                 {"Period='9' PeriodFast='Year' ComparePeriod='6'", TPeriodFast::Year, TComparePeriod::days28}};
    // The same small file is overwritten for each case and read by a new object, so nothing of the
    // case before remains.
    for (const auto &c : cases) {
        const QString path = WriteTemp(QStringLiteral("p.qrd"),
                                       QByteArray("<QrdFile QrdVersion='42'><Project ") + c.project + "/></QrdFile>");
        TQRDQrdFile file;
        file.LoadFromFile(path);
        EXPECT_EQ(file.Project()->PeriodFast, c.fast) << c.project;
        EXPECT_EQ(file.Project()->ComparePeriod, c.compare) << c.project;
    }
    // The place in this array is the old tab number: TabIndex 3 must become "tbCrossTable".
    const char *tabs[] = {"tbData", "tbFullPivot", "tbFastPivot", "tbCrossTable", "tbRobot"};
    // One number serves two attributes: as TabIndex it is looked up in the array, as
    // ChartTimePeriod it must come out as the enumeration value with the same ordinal.
    for (int i = 0; i < 5; ++i) {
        const QString path =
            WriteTemp(QStringLiteral("t.qrd"),
                      QStringLiteral("<QrdFile QrdVersion='42'><Views>"
                                     "<View Name='v' TabIndex='%1' ChartTimePeriod='%1'/></Views></QrdFile>")
                          .arg(i)
                          .toUtf8());
        TQRDQrdFile file;
        file.LoadFromFile(path);
        EXPECT_EQ(file.Views()->GetByName(QStringLiteral("v"))->TabName, QString::fromLatin1(tabs[i]));
        EXPECT_EQ(Ord(file.Views()->GetByName(QStringLiteral("v"))->ChartTimePeriod), i);
    }
    {
        const QString path = WriteTemp(QStringLiteral("t.qrd"),
                                       "<QrdFile QrdVersion='42'><Views>"
                                       "<View Name='v' TabIndex='7'/></Views></QrdFile>");
        TQRDQrdFile file;
        file.LoadFromFile(path);
        EXPECT_TRUE(file.Views()->GetByName(QStringLiteral("v"))->TabName.isEmpty()); // no tab for 7
    }
    // Old files hold the text that was displayed, with a space: "This month" must become
    // ThisMonth. "Today" reads the same in both forms and passes unchanged.
    struct
    {
        const char *text;
        TDateRange range;
    } ranges[] = {{"This month", TDateRange::ThisMonth},
                  {"Last month", TDateRange::LastMonth},
                  {"Next month", TDateRange::NextMonth},
                  {"This year", TDateRange::ThisYear},
                  {"Today", TDateRange::Today}}; // already a value name
    for (const auto &c : ranges) {
        const QString path = WriteTemp(QStringLiteral("r.qrd"),
                                       QByteArray("<QrdFile QrdVersion='42'><Kernel><Code><Filters><Filter Name='F'>"
                                                  "<Parameter Name='Date' DateRange='") +
                                           c.text + "'/></Filter></Filters></Code></Kernel></QrdFile>");
        TQRDQrdFile file;
        file.LoadFromFile(path);
        EXPECT_EQ(file.Filters()->Elements(0)->Parameters()->Elements(0)->DateRange, c.range) << c.text;
    }
}

TEST_F(QrdFileTest, Version42PlainCredentialMovesToTheStoreOnSave)
{
    // The secret stands in clear text in the old file. Loading only takes it into the tree; it is
    // the save that moves it to the store and writes a reference in its place.
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("v42.qrd")));
    const QString saved = Temp(QStringLiteral("moved.qrd"));
    file.SaveToFile(saved);
    const QByteArray text = ReadTestFile(saved);
    EXPECT_FALSE(text.contains("plain-secret"));
    EXPECT_TRUE(text.contains("Password=\"credential:qrd/"));
    EXPECT_EQ(FStore.Count(), 1);

    TQRDQrdFile back;
    back.LoadFromFile(saved);
    EXPECT_EQ(back.Params()->Password, QStringLiteral("plain-secret"));
    // Saving gave the secret a new key and noted it in the tree, so the tree that was saved and
    // the one read back name the same entry.
    EXPECT_EQ(back.Params()->PasswordRef.Key, file.Params()->PasswordRef.Key);
}

// ---- Malformed input -----------------------------------------------------------------

struct BadFile
{
    // The name serves both as the name of the test and as that of the file. The content is a
    // QByteArray because some cases hold zero bytes, at which a C string would end.
    const char *name;
    QByteArray content;
    const char *message; // what the message holds after "Invalid qrd file: "
};

class QrdBadFile : public QrdFileTest, public ::testing::WithParamInterface<BadFile>
{};

// A good file is loaded first, so that there is a tree to lose. The text and the file name are
// compared afterwards: a refused file must not replace or mix with what was there.
TEST_P(QrdBadFile, RaisesAndLeavesTheTreeAsItWas)
{
    const BadFile c = GetParam();
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("sales.qrd")));
    const QString before = file.AsText();

    const QString path = WriteTemp(QString::fromLatin1(c.name), c.content);
    try {
        file.LoadFromFile(path);
        FAIL() << "loaded";
    } catch (const EQrdInvalid &e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EQrdInvalid"));
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid qrd file: "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
    }
    // Also checks that the failure did not come halfway: the new content may be taken over only
    // once the whole file has been accepted.
    EXPECT_EQ(file.AsText(), before);
    EXPECT_EQ(file.FileName(), Fixture(QStringLiteral("sales.qrd")));
}

// The root comes on top of ADepth, so a depth of 80 makes 81 levels, well over the 64 allowed.
QByteArray Nested(int ADepth)
{
    QByteArray xml = "<QrdFile>";
    for (int i = 0; i < ADepth; ++i)
        xml += "<a>";
    for (int i = 0; i < ADepth; ++i)
        xml += "</a>";
    return xml + "</QrdFile>";
}

// The cases are built before a test object exists, so they use only free functions. The lengths
// given to QByteArray keep the zero bytes: 22 counts the one inside the attribute. The text with
// U+001F is split in two literals, since the "b" after it would otherwise be read as another hex
// digit. In "wide" the root comes on top of the million children and passes the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, QrdBadFile,
    ::testing::Values(
        BadFile{"truncated", ReadTestFile(Fixture(QStringLiteral("sales.qrd"))).left(700),
                "Premature end of document (line 17, column 38)"},
        BadFile{"empty", QByteArray(), "No document element found"},
        BadFile{"blank", "  \n", "No document element found"},
        BadFile{"text", "not a project", "Start tag expected (line 1, column 1)"},
        BadFile{"root", "<Project PeriodFast='Day'/>", "the root element is \"Project\", not \"QrdFile\""},
        BadFile{"roots", "<QrdFile/><QrdFile/>", "Extra content at end of document"},
        // Not well-formed XML 1.0, although pugixml would take each of these.
        BadFile{"entityInValue", "<QrdFile Comment='a&nbsp;b'/>", "Entity 'nbsp' not declared (line 1, column 25)"},
        BadFile{"entityInText", "<QrdFile><Report><SQL>a&nbsp;b</SQL></Report></QrdFile>",
                "Entity 'nbsp' not declared"},
        BadFile{"duplicate", "<QrdFile Comment='a' Comment='b'/>", "Attribute 'Comment' redefined"},
        BadFile{"lessThan", "<QrdFile Comment='a<b'/>", "Unexpected '<'"},
        BadFile{"bareAmpersand", "<QrdFile Comment='a & b'/>", "Expected '#' or '[a-zA-Z]', but got ' '"},
        BadFile{"controlReference", "<QrdFile Comment='&#1;'/>", "Invalid character reference"},
        BadFile{"nonCharacterReference", "<QrdFile Comment='&#xFFFE;'/>", "Invalid character reference"},
        BadFile{"surrogateReference", "<QrdFile Comment='&#xD800;'/>", "Invalid character reference"},
        BadFile{"rawControl",
                "<QrdFile>\n<Report><SQL>a\x1f"
                "b</SQL></Report></QrdFile>",
                "the control character U+001F, which XML does not allow (line 2, column 15)"},
        BadFile{"rawNul", QByteArray("<QrdFile Comment='\0'/>", 22), "the control character U+0000"},
        BadFile{"cdataEnd", "<QrdFile><Report><SQL>a]]>b</SQL></Report></QrdFile>", "Sequence ']]>' not allowed"},
        BadFile{"textAfterRoot", "<QrdFile/>\ntrailing", "Extra content at end of document (line 2, column 1)"},
        BadFile{"invalidUtf8", "<QrdFile Comment='\xcf\xf0'/>", "Encountered incorrectly encoded content"},
        BadFile{"overlongUtf8", "<QrdFile Comment='\xc0\xbc'/>", "Encountered incorrectly encoded content"},
        BadFile{"otherEncoding", "<?xml version='1.0' encoding='windows-1251'?><QrdFile Comment='\xcf\xf0'/>",
                "the file declares the encoding \"windows-1251\"; project files are UTF-8"},
        BadFile{"utf16", QByteArray("\xff\xfe<\0Q\0/\0>\0", 10), "the file is not UTF-8 text"},
        BadFile{"utf16NoMark", QByteArray("<\0Q\0/\0>\0", 8), "the file is not UTF-8 text"},
        BadFile{"doctype", "<!DOCTYPE QrdFile [<!ENTITY e 'x'>]><QrdFile Comment='&e;'/>",
                "a document type declaration is not allowed"},
        BadFile{"version11", "<?xml version='1.1'?><QrdFile/>", "Unsupported XML version"},
        BadFile{"enumeration", "<QrdFile><Project PeriodFast='Fortnight'/></QrdFile>",
                "'Fortnight' is not a valid PeriodFast value"},
        BadFile{"listitem", "<QrdFile><Views><View Name='v' ChartTimePeriod='Hour'/></Views></QrdFile>",
                "'Hour' is not a valid ChartTimePeriod value"},
        BadFile{"integer", "<QrdFile QrdVersion='4x'/>", "'4x' is not a valid integer value"},
        BadFile{"boolean", "<QrdFile IsFromFile='maybe'/>", "'maybe' is not a valid boolean value"},
        BadFile{"period42", "<QrdFile QrdVersion='42'><Project Period='three'/></QrdFile>",
                "'three' is not a valid integer value"},
        BadFile{"tab42", "<QrdFile QrdVersion='42'><Views><View TabIndex='x'/></Views></QrdFile>",
                "'x' is not a valid integer value"},
        BadFile{"compare42", "<QrdFile QrdVersion='42'><Project ComparePeriod='Week'/></QrdFile>",
                "'Week' is not a valid integer value"},
        BadFile{"chart42", "<QrdFile QrdVersion='42'><Views><View ChartTimePeriod='Day'/></Views></QrdFile>",
                "'Day' is not a valid integer value"},
        BadFile{"deep", Nested(80), "nested deeper than 64 levels"},
        BadFile{"wide", "<QrdFile>" + QByteArray("<a/>").repeated(1000000) + "</QrdFile>",
                "more than 1000000 XML nodes"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(QrdFileTest, MissingAndHugeFilesAreRefused)
{
    TQRDQrdFile file;
    // A missing file raises the same exception as a malformed one, so a caller needs to handle
    // only one kind.
    EXPECT_THROW(file.LoadFromFile(Temp(QStringLiteral("absent.qrd"))), EQrdInvalid);
    QFile huge(Temp(QStringLiteral("huge.qrd")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(65) * 1024 * 1024)); // sparse: costs no disk
    huge.close();
    try {
        file.LoadFromFile(huge.fileName());
        FAIL() << "loaded";
    } catch (const EQrdInvalid &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("larger than"))) << e.Message().toStdString();
    }
    // The object was new, so it must still look new after both refusals: no file name and no
    // views.
    EXPECT_TRUE(file.FileName().isEmpty());
    EXPECT_EQ(file.Views()->Count(), 0);
}

// ---- Saving --------------------------------------------------------------------------

TEST_F(QrdFileTest, FailedSaveKeepsThePreviousFile)
{
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("sales.qrd")));
    const QString target = Temp(QStringLiteral("project.qrd"));
    file.SaveToFile(target);
    const QByteArray before = ReadTestFile(target);

    // The store fails halfway through the save.
    TBrokenStore broken;
    {
        // In force to the end of the block; after it the working store of the test class is
        // registered again, which the last save needs.
        TScopedService registered(CredentialStoreSlot(), &broken);
        // One secret and one ordinary value are changed, so a file written in part would show
        // either of them.
        file.EMail()->Password = QStringLiteral("new secret");
        file.Kernel()->Money = QStringLiteral("changed");
        EXPECT_THROW(file.SaveToFile(target), ECredentialStore);
        // The first failing write ends the save; the remaining secrets are not tried.
        EXPECT_EQ(broken.Writes, 1);
        EXPECT_EQ(ReadTestFile(target), before);
        EXPECT_EQ(file.EMail()->Password, QStringLiteral("new secret")); // the secret is back in the tree
        // The only file in the folder is the old one, so the save left no temporary file behind.
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("project.qrd")});
    }

    // A target that cannot be written.
    EXPECT_THROW(file.SaveToFile(FDir.path()), EQrdSaveError);
    EXPECT_THROW(file.SaveToFile(Temp(QStringLiteral("no/such/folder/p.qrd"))), EQrdSaveError);
    // After all the failures the same tree still saves, and the value changed before them arrives
    // in the file.
    file.SaveToFile(target);
    EXPECT_TRUE(ReadTestFile(target).contains("Money=\"changed\""));
}

TEST_F(QrdFileTest, AFailedWriteNamesTheFileAndTheReason)
{
    const QString target = Temp(QStringLiteral("full.qrd"));
    TQRDQrdFile small;
    small.SaveToFile(target);
    const QByteArray before = ReadTestFile(target);
    // A large tree reaches the disk in direct writes, a small one in the final flush.
    TQRDQrdFile large;
    // Two thousand sources make the text far longer than the limit set below, so it is hit while
    // the text is still being written.
    for (int i = 0; i < 2000; ++i)
        large.DataSources()->Add()->Name = QStringLiteral("Source %1").arg(i);
    // The file must outgrow the limit of its old size plus 100 bytes: a thousand characters do
    // that, yet the whole text stays small enough to wait for the final flush.
    small.Kernel()->Money = QString(1000, QLatin1Char('m'));
    // The system's own text for the error a write gives at the size limit, so the expectation
    // holds in any locale.
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    for (TQRDQrdFile *file : {&small, &large}) {
        try {
            // Lives only inside the try block, so the normal limit is back before the handler runs
            // and before the folder is examined.
            TFileSizeLimit limit(qint64(before.size()) + 100);
            file->SaveToFile(target);
            ADD_FAILURE() << "saved";
        } catch (const EQrdSaveError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot save \"%1\": %2").arg(target, reason));
        }
        // The target keeps its old content although the write failed, and the started file is gone
        // from the folder.
        EXPECT_EQ(ReadTestFile(target), before);
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("full.qrd")});
    }
}

// ---- Bounds --------------------------------------------------------------------------

// One bound of TQrdBounds, set through a value.
struct BoundCase
{
    // The setter takes a qint64 for all bounds, so one search serves them all; for the int bound
    // MaxDepth the value is converted inside. In the excess text %1 stands for the bound.
    const char *name;
    std::function<void(TQrdBounds &, qint64)> set;
    const char *excess; // the refusal's text for the value below the least that saves
};

TEST_F(QrdFileTest, WhatTheWriterAcceptsTheReaderOpensAndNoMore)
{
    TQRDQrdFile file;
    // The tree is mixed so that each bound has something to count: forty fields give nodes and
    // attributes, the path from the source down to a field gives depth, and the password brings in
    // the store.
    TQRDParams *params = file.DataSources()->Add()->Params();
    params->Password = QStringLiteral("secret");
    params->SQL = QStringLiteral("select 1");
    for (int i = 0; i < 40; ++i) {
        TQRDUserField *field = params->UserFields()->Add();
        field->Name = QStringLiteral("F%1").arg(i);
        field->Title = QStringLiteral("Field %1").arg(i);
    }
    file.Views()->Add()->Name = QStringLiteral("v");
    const QString target = Temp(QStringLiteral("bounded.qrd"));
    const BoundCase cases[] = {
        {"nodes", [](TQrdBounds &b, qint64 v) { b.MaxNodes = v; }, "more than %1 XML nodes"},
        {"attributes", [](TQrdBounds &b, qint64 v) { b.MaxAttributes = v; }, "more than %1 XML attributes"},
        {"depth", [](TQrdBounds &b, qint64 v) { b.MaxDepth = int(v); }, "elements nested deeper than %1 levels"},
        {"size", [](TQrdBounds &b, qint64 v) { b.MaxFileSize = v; }, "the file is larger than %1 bytes"},
    };
    for (const BoundCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Tries one value of one bound. The other bounds go back to their defaults first, so a
        // refusal can come only from the bound under test. Errors of another kind are not caught
        // and fail the test.
        const auto saves = [&](qint64 AValue) {
            file.Bounds = {};
            c.set(file.Bounds, AValue);
            try {
                file.SaveToFile(target);
                return true;
            } catch (const EQrdSaveError &) {
                return false;
            }
        };
        // While the search runs, high is a value that saves and low one that does not. 0 is taken
        // to fail without a try, and 100000 is checked by the ASSERT. From there about 17 halvings
        // bring the two next to each other.
        qint64 low = 0, high = 100000; // the least value that saves, by bisection
        ASSERT_TRUE(saves(high));
        while (low + 1 < high) {
            // The conditional below chooses a variable, not a value: the middle becomes the new
            // high if it saves and the new low otherwise.
            const qint64 middle = (low + high) / 2;
            (saves(middle) ? high : low) = middle;
        }
        // Saves once more with the bound found, so the file read next is the one written under it.
        ASSERT_TRUE(saves(high));
        const QByteArray saved = ReadTestFile(target);
        TQRDQrdFile opened;
        // The reader gets the same number as the writer. If it counted even one node or byte more,
        // it would refuse a file the writer had let through.
        c.set(opened.Bounds, high);
        opened.LoadFromFile(target);
        EXPECT_EQ(opened.UserFields()->Count(), 40);

        // One less: the writer refuses before the store or the file are touched, and
        // the reader refuses the file with the same words.
        const QString excess = QString::fromLatin1(c.excess).arg(high - 1);
        TFailingStore store;
        {
            TScopedService registered(CredentialStoreSlot(), &store);
            file.Bounds = {};
            c.set(file.Bounds, high - 1);
            try {
                file.SaveToFile(target);
                ADD_FAILURE() << "saved";
            } catch (const EQrdSaveError &e) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Cannot save \"%1\": the project could not be opened again: %2")
                              .arg(target, excess));
            }
        }
        // Counting the writes shows that the bounds are checked before the first secret is stored,
        // so a refused save leaves no entries behind in the store.
        EXPECT_EQ(store.Writes, 0);
        EXPECT_EQ(ReadTestFile(target), saved);
        // A new object with the same lowered bound: for the file written above, reader and writer
        // draw the line at the same number.
        TQRDQrdFile refused;
        c.set(refused.Bounds, high - 1);
        try {
            refused.LoadFromFile(target);
            ADD_FAILURE() << "loaded";
        } catch (const EQrdInvalid &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid qrd file: ") + excess);
        }
    }
}

TEST_F(QrdFileTest, AVeryLargeProjectSavesAndOpensAgain)
{
    // More user fields than the nodes the reader once allowed (200,000); shorter
    // texts than a real portal's keep the test quick.
    constexpr int Fields = 250000;
    TQRDQrdFile file;
    // The fields stay owned by the tree; the pointer serves for adding here and for comparing
    // after the file has been read back.
    TQRDUserFields *fields = file.DataSources()->Add()->Params()->UserFields();
    for (int i = 0; i < Fields; ++i) {
        TQRDUserField *field = fields->Add();
        field->Name = QStringLiteral("UF_%1").arg(i);
        field->Title = QStringLiteral("Поле %1").arg(i);
        field->IsSelected = true;
    }
    const QString path = Temp(QStringLiteral("large.qrd"));
    file.SaveToFile(path);

    TQRDQrdFile back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.UserFields()->Count(), Fields);
    // The first, one in the middle and the last field stand for the rest, since comparing all of
    // them would add little but time.
    for (const int i : {0, 123456, Fields - 1}) {
        const TQRDUserField *field = back.UserFields()->Elements(i);
        EXPECT_EQ(field->Name, fields->Elements(i)->Name);
        EXPECT_EQ(field->Title, fields->Elements(i)->Title);
        EXPECT_TRUE(field->IsSelected);
    }
}

// ---- Characters XML cannot carry -----------------------------------------------------

TEST_F(QrdFileTest, TextsWithControlCharactersSurviveSaveAndReload)
{
    // The 32 control characters, zero included. XML 1.0 allows only tab, line feed and carriage
    // return among them, so the others need a form of their own in the file.
    QString every;
    for (char16_t c = 0; c < 0x20; ++c)
        every += QChar(c);
    // Two values that are no characters, half of a surrogate pair, and texts that look like an
    // escape or an entity. The written-out "_x0001_" must come back as these seven characters and
    // not as U+0001.
    every +=
        QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(char16_t(0xDC00)) + QStringLiteral("_x0001_ a&nbsp;b <&> \"'");
    TQRDQrdFile file;
    file.Comment = every;
    TQRDParams *params = file.DataSources()->Add()->Params();
    // An XML reader turns CR LF and a single CR into LF, so the carriage returns survive only if
    // they are escaped.
    params->SQL = QStringLiteral("select 1\r\nfrom t\r") + every;
    // The same text goes through all the ways a value can take: attributes at several depths, an
    // element's text and, for the password, the credential store.
    params->Password = every;
    TQRDFilter *filter = file.Filters()->Add();
    filter->Name = every;
    filter->Parameters()->Add()->Segments()->Add()->Name = every;
    const QString path = Temp(QStringLiteral("controls.qrd"));
    file.SaveToFile(path);
    const QByteArray bytes = ReadTestFile(path);
    EXPECT_TRUE(bytes.contains("Comment=\"_x0000__x0001_")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("a&amp;nbsp;b"));
    // CR LF became the escape followed by a real line feed, and the single CR became the escape
    // alone. The zero character that begins the common text follows directly.
    EXPECT_TRUE(bytes.contains("<SQL>select 1_x000D_\nfrom t_x000D__x0000_"));

    TQRDQrdFile back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Comment, every);
    EXPECT_EQ(back.Params()->SQL, params->SQL);
    EXPECT_EQ(back.Params()->Password, every);
    EXPECT_EQ(back.Filters()->Elements(0)->Name, every);
    EXPECT_EQ(back.Filters()->Elements(0)->Parameters()->Elements(0)->Segments()->Elements(0)->Name, every);
    // A copy made in memory must keep the characters just as a file does.
    const std::unique_ptr<TQRDFilter> copy = filter->Clone();
    EXPECT_EQ(copy->Name, every);

    // Files of other writers: character references and escape-like texts as XML says.
    const QString other =
        WriteTemp(QStringLiteral("other.qrd"), "<QrdFile Comment='a&#9;b&#10;c&#13;d _x0041_ _x0001'/>");
    TQRDQrdFile read;
    read.LoadFromFile(other);
    // Character references give their characters, including the carriage return. "_x0041_" has the
    // form of an escape but names a character XML can hold, and "_x0001" lacks the closing
    // underscore, so both stay as text.
    EXPECT_EQ(read.Comment, QStringLiteral("a\tb\nc\rd _x0041_ _x0001"));
}

// ---- Credentials ---------------------------------------------------------------------

TEST_F(QrdFileTest, AStoreFailingAtAnyWriteLeavesEverySecretInTheTree)
{
    // Each secret gets a text of its own, made of the tag, its kind and the name of its source.
    // Two secrets exchanged, or an old one left in place of a new one, are noticed that way.
    const auto fill = [](TQRDQrdFile &AFile, const QString &ATag) {
        for (TQRDSource *source : *AFile.DataSources()) {
            source->Params()->Password = ATag + QStringLiteral(" password of ") + source->Name;
            source->Params()->ApiKey = ATag + QStringLiteral(" key of ") + source->Name;
        }
        AFile.EMail()->Password = ATag + QStringLiteral(" mail");
    };
    // Collects the secrets in a fixed order, so that two trees can be compared with one list
    // comparison.
    const auto secrets = [](TQRDQrdFile &AFile) {
        QStringList all;
        for (TQRDSource *source : *AFile.DataSources())
            all << source->Params()->Password << source->Params()->ApiKey;
        return all << AFile.EMail()->Password;
    };
    // Two sources with a password and a key each, and the mail password. A save therefore makes
    // five writes, and n below reaches each of them.
    constexpr int Secrets = 5;
    const QString target = Temp(QStringLiteral("secrets.qrd"));
    // The tree is new (fresh keys) in the first pass, loaded from its file in the second.
    for (const bool loaded : {false, true}) {
        for (int n = 1; n <= Secrets; ++n) {
            SCOPED_TRACE(testing::Message() << (loaded ? "loaded" : "new") << ", write " << n);
            // A new store for each pass, so entries and counts of the pass before do not carry
            // over. It is declared before its registration and outlives it.
            TFailingStore store;
            TScopedService registered(CredentialStoreSlot(), &store);
            TQRDQrdFile file;
            if (loaded) {
                TQRDQrdFile first;
                first.DataSources()->Add()->Name = QStringLiteral("A");
                first.DataSources()->Add()->Name = QStringLiteral("B");
                fill(first, QStringLiteral("old"));
                first.SaveToFile(target);
                file.LoadFromFile(target);
            } else {
                file.DataSources()->Add()->Name = QStringLiteral("A");
                file.DataSources()->Add()->Name = QStringLiteral("B");
                // A new tree has no file yet. This one gives the comparison below something that a
                // failed save could damage.
                WriteTemp(QStringLiteral("secrets.qrd"), "<QrdFile/>");
            }
            // After the load, so the secrets in the tree differ from those in the store and in the
            // file; otherwise a restored old secret would pass for the new one.
            fill(file, QStringLiteral("new"));
            const QStringList expected = secrets(file);
            const QByteArray before = ReadTestFile(target);

            // In the loaded pass the save that made the file has already counted five writes, so n
            // would otherwise not mean the n-th write of the save under test.
            store.Writes = 0;
            store.FailAt = n;
            EXPECT_THROW(file.SaveToFile(target), ECredentialStore);
            // During a save the tree holds references where the secrets were. The failure must put
            // all of them back, those already written as well as those still waiting.
            EXPECT_EQ(secrets(file), expected);
            EXPECT_EQ(ReadTestFile(target), before);

            // The next save keeps the real secrets, never the reference texts.
            store.FailAt = 0;
            file.SaveToFile(target);
            EXPECT_EQ(secrets(file), expected);
            // Reading the file back resolves the references through the store, so this compares
            // what was really stored and not only what the tree shows.
            TQRDQrdFile back;
            back.LoadFromFile(target);
            EXPECT_EQ(secrets(back), expected);
        }
    }
}

TEST_F(QrdFileTest, SecretsGoToTheStoreAndTheFileHoldsReferences)
{
    TQRDQrdFile file;
    TQRDParams *params = file.DataSources()->Add()->Params();
    params->Password = QStringLiteral("pa$$ \"word\"");
    file.EMail()->Password = QStringLiteral("mail");

    // Text forms never touch the store and never show a secret.
    EXPECT_FALSE(file.AsText().contains(QStringLiteral("pa$$")));
    EXPECT_EQ(FStore.Count(), 0);

    const QString path = Temp(QStringLiteral("secret.qrd"));
    // Only the save writes to the store: two secrets are set, so two entries appear, and the tree
    // keeps the clear texts for further use.
    file.SaveToFile(path);
    EXPECT_EQ(FStore.Count(), 2);
    EXPECT_EQ(params->Password, QStringLiteral("pa$$ \"word\""));
    const QByteArray text = ReadTestFile(path);
    EXPECT_FALSE(text.contains("pa$$"));
    EXPECT_FALSE(text.contains("\"mail\""));
    // The API key was not set, and an empty secret gives neither an attribute nor an entry.
    EXPECT_FALSE(text.contains("ApiKey"));
    EXPECT_TRUE(text.contains(("Password=\"credential:" + params->PasswordRef.Key + "\"").toUtf8()));
    // Now that the secrets have keys, the text form shows the same references as the file and can
    // be compared with it byte for byte.
    EXPECT_EQ(file.AsText().toUtf8(), text);

    file.SaveToFile(path); // the same keys again
    EXPECT_EQ(FStore.Count(), 2);
    EXPECT_EQ(ReadTestFile(path), text);

    TQRDQrdFile back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Params()->Password, QStringLiteral("pa$$ \"word\""));
    EXPECT_EQ(back.EMail()->Password, QStringLiteral("mail"));

    // A cleared secret leaves the file.
    back.EMail()->Password.clear();
    back.SaveToFile(path);
    EXPECT_FALSE(ReadTestFile(path).contains(("credential:" + back.EMail()->PasswordRef.Key).toUtf8()));
}

TEST_F(QrdFileTest, ReferencesTheStoreCannotGiveAreKept)
{
    const QString path =
        WriteTemp(QStringLiteral("ref.qrd"),
                  "<QrdFile QrdVersion='43'><DataSources><Source><Params Password='credential:qrd/gone' "
                  "ApiKey='credential:qrd/also-gone'/></Source></DataSources></QrdFile>");
    TBrokenStore unreadable;
    unreadable.FailRead = true;
    // Two ways of not getting a secret: the first store works but does not know the keys, the
    // second raises on reading. The casts give both pointers the one type the list needs.
    for (ICredentialStore *store :
         {static_cast<ICredentialStore *>(&FStore), static_cast<ICredentialStore *>(&unreadable)}) {
        TQRDQrdFile file;
        {
            // The store under test serves the load only. The save after the block goes to the
            // common store, which lets the last line show that nothing was written there.
            TScopedService registered(CredentialStoreSlot(), store);
            file.LoadFromFile(path);
        }
        EXPECT_TRUE(file.Params()->Password.isEmpty());
        // The mark keeps an unresolved secret apart from a cleared one. Both are empty, but the
        // reference of this one must be written back, or a save without the keyring would lose it
        // for good.
        EXPECT_TRUE(file.Params()->PasswordRef.Unresolved);
        const QString saved = Temp(QStringLiteral("ref-saved.qrd"));
        file.SaveToFile(saved);
        const QByteArray text = ReadTestFile(saved);
        EXPECT_TRUE(text.contains("Password=\"credential:qrd/gone\""));
        EXPECT_TRUE(text.contains("ApiKey=\"credential:qrd/also-gone\""));
    }
    EXPECT_EQ(FStore.Count(), 0);
}

} // namespace

// ---- Cancelled work ---------------------------------------------------------------------

TEST_F(QrdFileTest, ACancelledLoadLeavesTheTreeAsItWas)
{
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("sales.qrd")));
    const QString before = file.AsText();
    // At the first report, while reading, and at the last moment before the tree is taken.
    const std::function<bool(const QList<FakeUserInterface::ProgressReport> &)> whens[] = {
        [](const auto &) { return true; },
        [](const auto &AReports) { return AReports.last().Progress > 0; },
        [](const auto &AReports) { return AReports.last().Progress >= 90; },
    };
    for (const auto &when : whens) {
        // New in each round, so the list of reports starts empty and the first condition applies
        // to the first report.
        FakeUserInterface ui;
        ui.CancelWhen = when;
        TFeedback feedback;
        // The file itself is good, so only the cancelling can raise here, and the tree must stay
        // the one of sales.qrd even at the latest of the three moments.
        EXPECT_THROW(file.LoadFromFile(Fixture(QStringLiteral("crm.qrd")), &feedback), ELoadCancelled);
        EXPECT_EQ(file.AsText(), before);
        EXPECT_EQ(file.FileName(), Fixture(QStringLiteral("sales.qrd")));
    }
    // With this feedback the load runs to its end, which shows that the cancelled attempts did not
    // leave the object unable to load.
    TFeedback feedback(false);
    file.LoadFromFile(Fixture(QStringLiteral("crm.qrd")), &feedback);
    EXPECT_EQ(file.FileName(), Fixture(QStringLiteral("crm.qrd")));
}

TEST_F(QrdFileTest, ACancelledSaveLeavesTheOldFileAndStoresNoSecret)
{
    TQRDQrdFile file;
    file.LoadFromFile(Fixture(QStringLiteral("sales.qrd")));
    const QString target = Temp(QStringLiteral("project.qrd"));
    file.SaveToFile(target);
    const QByteArray before = ReadTestFile(target);
    // The first save has already stored the secrets of the file, so the count to compare with is
    // taken after it and need not be zero.
    const int secrets = FStore.Count();

    // Big enough to be written in several pieces.
    for (int i = 0; i < 20000; ++i)
        file.DataSources()->Add()->Name = QStringLiteral("Source %1").arg(i);
    // A changed secret, so the save has something new for the store and a cancelled one could
    // leave a trace there.
    file.EMail()->Password = QStringLiteral("new secret");
    // The places in the list of reports at which the user cancels: at the very start, just after
    // it and further on.
    const int reports[] = {0, 1, 3};
    for (const int at : reports) {
        FakeUserInterface ui;
        ui.CancelAtReport = at;
        TFeedback feedback;
        EXPECT_THROW(file.SaveToFile(target, &feedback), ELoadCancelled) << at;
        // More reports than the place chosen means that the place was reached, so the save was
        // stopped there and did not fail earlier for another reason.
        EXPECT_GT(ui.Progress.size(), at);
        EXPECT_EQ(ReadTestFile(target), before) << at;
        // An unchanged count means that no entry was added before the save was cancelled; the
        // folder then shows that no temporary file was left either.
        EXPECT_EQ(FStore.Count(), secrets) << at;
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("project.qrd")});
        EXPECT_EQ(file.EMail()->Password, QStringLiteral("new secret"));
    }
    // Without cancelling, the same tree is saved completely: the last of the 20000 sources has the
    // number 19999.
    file.SaveToFile(target);
    EXPECT_TRUE(ReadTestFile(target).contains("Source 19999"));
}
