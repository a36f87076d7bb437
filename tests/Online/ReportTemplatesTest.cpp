/*
 * Tests how a CRM document lists, orders, selects and remembers report templates and user reports.
 * WriteTemplate puts small .kcr files into the fixture's folders, a TTestCrm reads them into
 * Templates() or UserReports(), and the tests compare names, index and count. What is remembered
 * travels through the preferences: one document saves, and a document created later in the same
 * test reads it back. An index gives a report only if the list of the current report type has an
 * entry there.
 */
#include "CrmFixture.h"
#include "RawPreferences.h"

namespace {

class ReportTemplates : public CrmFixture
{
protected:
    // Writes a template with a name, a sort key and SQL.
    static QString WriteTemplate(const QString &AFile, const QString &AName, int ASort, bool AIsDebug = false)
    {
        // mkpath makes missing parents too, so a test can name a nested folder such as deeper/
        // without preparing it.
        QDir().mkpath(QFileInfo(AFile).absolutePath());
        TKCRReport report;
        report.SetName(AName);
        report.Report()->Sort = ASort;
        report.Report()->IsDebug = AIsDebug;
        report.Report()->SQL = "select * from Leads";
        report.SaveToFile(AFile);
        return AFile;
    }

    // The last folder is the name DoFillTemplates is given: these files are found for TestCrm but
    // not for NoSuchConnector.
    QString ProgramTemplates() const { return Dir.filePath("Program/Templates/TestCrm"); }

    static QStringList Names(const TReportList &AList)
    {
        QStringList names;
        for (const auto &report : AList)
            names << report->Name();
        return names;
    }
};

TEST_F(ReportTemplates, ListedBySortKeyThenFileNameWithoutDevelopmentTemplates)
{
    // By file name alone "Three" (c) would come before "Two too" (e). The keys 1, 2, 2, 3 put it
    // last, and the tie at 2 is settled by file name, b before e.
    WriteTemplate(ProgramTemplates() + "/c.kcr", "Three", 3);
    WriteTemplate(ProgramTemplates() + "/a.kcr", "One", 1);
    WriteTemplate(ProgramTemplates() + "/b.kcr", "Two", 2);
    WriteTemplate(ProgramTemplates() + "/e.kcr", "Two too", 2);
    // The debug template and the nested one have key 0, so either would head the list if it got
    // in.
    WriteTemplate(ProgramTemplates() + "/d.kcr", "Debug", 0, true);
    WriteTestFile(ProgramTemplates() + "/notes.txt", "not a template");
    WriteTemplate(ProgramTemplates() + "/deeper/x.kcr", "Nested", 0);

    TTestCrm document;
    // An empty folder of the user's counts as none.
    QDir().mkpath(Dir.filePath("Documents/Talvex/Templates"));
    document.DoFillTemplates("TestCrm");
    EXPECT_EQ(Names(document.Templates()), (QStringList{"One", "Two", "Two too", "Three"}));
    EXPECT_EQ(document.TemplateCount(), 4);

    // Once the user has templates of their own, those are read instead.
    WriteTemplate(Dir.filePath("Documents/Talvex/Templates/TestCrm/mine.kcr"), "Mine", 0);
    // Filling the same document again replaces its list. The four program templates are neither
    // kept nor merged with the user's.
    document.DoFillTemplates("TestCrm");
    EXPECT_EQ(Names(document.Templates()), QStringList{"Mine"});

    // A name without a folder empties the list rather than leaving "Mine" in it.
    document.DoFillTemplates("NoSuchConnector");
    EXPECT_EQ(document.TemplateCount(), 0);
}

TEST_F(ReportTemplates, TheCurrentTemplateComesFromTheListOfTheReportType)
{
    TTestCrm document;
    document.Templates().Add(std::make_unique<TKCRReport>());
    document.Templates().Items(0)->SetName("Deals");
    // Set before the template is selected, because the checks below expect the selection to carry
    // both values over to DataObj().
    document.Templates().Items(0)->AliasIsFieldPath = true;
    document.Templates().Items(0)->HiddenTablePrefix = "Leads";
    document.Params()->DefinedName = "shop.example.org";

    document.SetTemplateIndex(0);
    ASSERT_EQ(document.CurrentReport(), document.Templates().Items(0));
    EXPECT_TRUE(document.DataObj().AliasIsFieldPath());
    EXPECT_EQ(document.DataObj().HiddenTablePrefix(), "Leads");
    // The test attaches no source itself. Finding the document's DefinedName in the report's
    // Params shows that selecting the report ties it to the document.
    ASSERT_NE(document.CurrentReport()->Source(), nullptr);
    EXPECT_EQ(document.CurrentReport()->Params()->DefinedName, "shop.example.org");

    // The custom list is empty, so there is no current report although Templates() still holds
    // one.
    document.SetReportType(TReportType::rtCustom);
    EXPECT_EQ(document.CurrentReport(), nullptr);
    document.SetReportType(TReportType::rtStandart);
    // With one template only index 0 is valid. Both 1, just past the end, and -1 must give null
    // instead of reading outside the list.
    document.SetTemplateIndex(1);
    EXPECT_EQ(document.CurrentReport(), nullptr);
    document.SetTemplateIndex(-1);
    EXPECT_EQ(document.CurrentReport(), nullptr);

    QStringList listed;
    document.EnumTemplates(TReportType::rtStandart, [&](TKCRReport *r) { listed << r->Name(); });
    document.EnumTemplates(TReportType::rtSmart, [&](TKCRReport *r) { listed << r->Name(); });
    // An empty callback must be accepted. "Deals" is listed once, by the first call, as there are
    // no smart templates.
    document.EnumTemplates(TReportType::rtStandart, {});
    EXPECT_EQ(listed, QStringList{"Deals"});
}

TEST_F(ReportTemplates, UserReportsAreListedOncePerFileAndRemembered)
{
    TTestCrm document;
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << WriteTemplate(Dir.filePath(QStringLiteral("mine/r%1.kcr").arg(i, 2, 10, QChar('0'))),
                               QStringLiteral("R%1").arg(i), 0);
    EXPECT_EQ(document.AddUserReport(std::make_unique<TKCRReport>(files[0])), 0);
    EXPECT_EQ(document.AddUserReport(std::make_unique<TKCRReport>(files[1])), 1);
    // The same file in a new report object gives the index of the entry already there, and the
    // count stays 2.
    EXPECT_EQ(document.AddUserReport(std::make_unique<TKCRReport>(files[0])), 0);
    EXPECT_EQ(document.UserReports().Count(), 2);
    for (int i = 2; i < 12; ++i)
        document.AddUserReport(std::make_unique<TKCRReport>(files[i]));

    document.SaveUserReportList(document.GetUserReportSection());
    // Keys are plain decimal indexes from 0. Twelve files give two-digit keys, so reading them
    // back in text order, with 10 before 2, would break the expected order below.
    EXPECT_EQ(TRawPreferences(IniPath()).ReadString("UserReports\\TestCrm", "10", {}), files[10]);

    // One remembered file is now missing and another has become a debug template. Both must be
    // skipped on loading, with the other ten in their old order.
    QFile::remove(files[3]);
    WriteTemplate(files[4], "Now a debug one", 0, true);
    TTestCrm later;
    later.LoadUserReportList(later.GetUserReportSection());
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        if (i != 3 && i != 4)
            expected << QStringLiteral("R%1").arg(i);
    EXPECT_EQ(Names(later.UserReports()), expected);
    // The type comes first, so that index 0 means the first user report and not the first
    // template.
    later.SetReportType(TReportType::rtCustom);
    later.SetTemplateIndex(0);
    EXPECT_EQ(later.CurrentReport()->Name(), "R0");
}

TEST_F(ReportTemplates, TheLastTemplateIsRememberedAboveIndexZero)
{
    TTestCrm document;
    for (const QString &name : {"a", "b"})
        document.Templates().AddFromFile(WriteTemplate(Dir.filePath("t/" + name + ".kcr"), name, 0));
    document.SetTemplateIndex(0);
    document.SaveLastTemplate();
    // Index 0 is what a document starts with, so saving it writes no value.
    EXPECT_FALSE(TRawPreferences(IniPath()).ValueExists("Sessions\\TestCrm", "LastTemplate"));
    document.SetTemplateIndex(1);
    document.SaveLastTemplate();
    // The file path is stored, not the index, so the choice can be found again when the list is
    // ordered differently.
    EXPECT_EQ(TRawPreferences(IniPath()).ReadString("Sessions\\TestCrm", "LastTemplate", {}), Dir.filePath("t/b.kcr"));
}

TEST_F(ReportTemplates, TheTemplateUsedLastIsChosenWhenTheTemplatesAreListed)
{
    WriteTemplate(ProgramTemplates() + "/a.kcr", "One", 1);
    const QString second = WriteTemplate(ProgramTemplates() + "/b.kcr", "Two", 2);
    WriteTemplate(ProgramTemplates() + "/c.kcr", "Three", 3);
    {
        // The block ends this document before the next one exists, leaving the settings as the
        // only way for the choice to get across.
        TTestCrm document;
        document.DoFillTemplates("TestCrm");
        EXPECT_EQ(document.TemplateIndex(), 0) << "none used yet";
        document.SetTemplateIndex(1);
        document.SaveLastTemplate();
    }
    TTestCrm later;
    later.DoFillTemplates("TestCrm");
    EXPECT_EQ(later.TemplateIndex(), 1);
    ASSERT_NE(later.CurrentReport(), nullptr);
    EXPECT_EQ(later.CurrentReport()->FileName(), second);

    // A file name that differs in letter case only is the same template; one that is
    // gone leaves the choice as it was.
    Settings->SetLastTemplate(later.GetSection(), second.toUpper());
    TTestCrm upper;
    upper.DoFillTemplates("TestCrm");
    EXPECT_EQ(upper.TemplateIndex(), 1);
    // One and Three remain. Index 0 shows that Three does not inherit the choice by moving up to
    // index 1.
    QFile::remove(second);
    TTestCrm gone;
    gone.DoFillTemplates("TestCrm");
    EXPECT_EQ(gone.TemplateIndex(), 0);
}

TEST_F(ReportTemplates, AUserReportIsOpenedFromTheChosenFile)
{
    TTestCrm document;
    std::unique_ptr<TKCRReport> report;
    // No file name is queued in UI yet, so no file is chosen and the call returns false.
    EXPECT_FALSE(document.OpenUserReport(report));
    // Marked as a debug template on purpose: the filter applies to listing, not to a file the user
    // picks.
    UI.FileNames.push_back(WriteTemplate(Dir.filePath("mine.kcr"), "Mine", 0, true));
    ASSERT_TRUE(document.OpenUserReport(report));
    EXPECT_EQ(report->Name(), "Mine");
    EXPECT_TRUE(report->IsFromFile);
    // A missing file is reported by the index -1, while one that exists but cannot be parsed
    // throws.
    EXPECT_EQ(document.Templates().AddFromFile(Dir.filePath("missing.kcr")), -1);
    WriteTestFile(Dir.filePath("broken.kcr"), "<QrdFile");
    EXPECT_THROW(document.Templates().AddFromFile(Dir.filePath("broken.kcr")), Exception);
}

} // namespace
