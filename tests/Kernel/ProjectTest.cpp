// The project: names, opening and saving project files, the parameters its source
// element and its document share, column settings, and the period presets.

#include "ProjectFixture.h"

#include "Documents/zkDataSource.h"
#include "Documents/zkDocCSV.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QDir>

namespace {

TEST(ProjectNames, OnlyTheLowerCaseExtensionIsAProjectFile)
{
    EXPECT_TRUE(TProject::IsQrdFileCheck("/a/b.qrd"));
    // The check is case-sensitive and looks at the end of the path: "b.QRD" fails on its case,
    // "b.qrd.csv" because the extension is not last, and a bare "qrd" because the dot is missing.
    EXPECT_FALSE(TProject::IsQrdFileCheck("/a/b.QRD"));
    EXPECT_FALSE(TProject::IsQrdFileCheck("/a/b.qrd.csv"));
    EXPECT_FALSE(TProject::IsQrdFileCheck("qrd"));
    EXPECT_EQ(TProject::GetFileTypes(), "*.qrd");
    EXPECT_EQ(TProject::GetFilterString(), "Talvex (*.qrd)|*.qrd");
}

TEST(ProjectNames, TheFiltersNameTheProductAsTheInstallationDoes)
{
    // InstallationValues() hands out state shared by the whole process, so the name set here would
    // reach every later test. The check below is an EXPECT, which lets the test run on to the
    // reset even when it fails.
    InstallationValues().AppDisplayName = "Acme";
    EXPECT_EQ(TProject::GetFilterString(), "Acme (*.qrd)|*.qrd");
    InstallationValues() = TInstallationValues();
}

TEST_F(ProjectTest, ANewProjectComparesWithThePreviousPeriodOfAllData)
{
    TProject project;
    EXPECT_FALSE(project.QRD()->IsBars);
    EXPECT_EQ(project.QRD()->ComparePeriod, TComparePeriod::Previous);
    EXPECT_EQ(project.QRD()->PeriodFast, TPeriodFast::All);
    EXPECT_EQ(project.QrdFile()->AppVersion, AppVersionText());
    // The project, its analysis and the analysis's UI side refer to one another from construction
    // on. The analysis works on the kernel element of the project file itself, so both see the
    // same settings object.
    EXPECT_EQ(project.Fin()->Project(), &project);
    EXPECT_EQ(project.Fin()->QRD(), project.QrdFile()->Kernel());
    EXPECT_EQ(project.FinUi()->Fin(), project.Fin());
    EXPECT_FALSE(project.IsQrdFile());
    // Without a document there is no name to give: the call throws instead of returning an empty
    // text.
    EXPECT_THROW(project.DocumentName(), Exception);
}

TEST_F(ProjectTest, TheOptionsDialogMayCancelTheLoad)
{
    // The fixture's options dialog answers with a cancel in both updates of this test.
    ConfirmSettings = false;
    auto project = Open(FixturePath("kernel/sales.csv"));
    project->SetIsSilentMode(true);
    EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinSettingsCancel);
    EXPECT_TRUE(LastSilent);
    // A cancelled load leaves the form still to be shown and the analysis empty: neither
    // parameters nor a copy of the document's table stay behind.
    EXPECT_TRUE(project->NewIniForm());
    EXPECT_TRUE(project->Fin()->ParametersInitial().empty());
    EXPECT_TRUE(project->Fin()->InitialData().isEmpty());

    // With the form switched off the cancelled update gives the same status, and it must leave
    // NewIniForm at the false set here instead of raising it again.
    project->SetNoIniForm(true);
    project->SetNewIniForm(false);
    EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinSettingsCancel);
    EXPECT_FALSE(project->NewIniForm());
}

TEST_F(ProjectTest, ADocumentWithoutDataRowsIsFatal)
{
    TProject project;
    // The first row of a table holds the column names, so this one has two columns and no data.
    project.AddDocument(std::make_shared<TTableDocument>(TGridArray{TGridRow{"A", "B"}}));
    EXPECT_EQ(project.UpdateFinance(true), TFinStatus::FinFatal);
    // The load gives up before it asks for settings: the options dialog is not shown for a table
    // that cannot be analysed.
    EXPECT_EQ(SettingsShown, 0);
    EXPECT_TRUE(Ui.Texts("message").contains("Error: No data"));
}

TEST_F(ProjectTest, AProjectFileFindsItsDataFileBesideItAfterAMove)
{
    QDir(Dir.path()).mkdir("before");
    const QString data = Dir.filePath("before/sales.csv");
    ASSERT_TRUE(QFile::copy(FixturePath("kernel/sales.csv"), data));
    auto project = Open(data);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    SaveColumns(*project);
    ASSERT_TRUE(project->SaveToFile(Dir.filePath("before/sales.qrd")));
    // The first project is destroyed before the folder is renamed, so what follows depends on the
    // files on disk alone.
    project.reset();
    // Renaming the folder makes the path at the time of saving stale, while the data file still
    // lies beside the project file.
    ASSERT_TRUE(QDir(Dir.path()).rename("before", "after"));

    auto moved = Open(Dir.filePath("after/sales.qrd"));
    ASSERT_TRUE(moved);
    // The new path is settled when the project file is opened, before any update of the analysis.
    EXPECT_EQ(moved->ActiveDocument()->FullPath(), Dir.filePath("after/sales.csv"));
    EXPECT_EQ(moved->UpdateFinance(true), TFinStatus::FinOk);
    EXPECT_EQ(moved->Fin()->Rows(), 90);
    EXPECT_TRUE(Ui.Texts("message").isEmpty());

    // Gone from both places: named, and no project.
    QFile::remove(Dir.filePath("after/sales.csv"));
    std::unique_ptr<TProject> none;
    EXPECT_FALSE(TProject::CreateFromFileName(Dir.filePath("after/sales.qrd"), none));
    EXPECT_FALSE(none);
    // Messages pile up over the whole test. The list was empty after the successful move, so the
    // single entry belongs to the failed opening.
    ASSERT_EQ(Ui.Texts("message").size(), 1);
    EXPECT_TRUE(Ui.Texts("message")[0].startsWith("File not found! "));
}

// The kernel tells what opening a data file found, the data manager only raises it: a
// missing or unreadable file is one error naming it and the reason, and no project; a
// file that lost lines is one warning, and the project.
TEST_F(ProjectTest, OpeningADataFileTellsWhatItFound)
{
    // The three outcomes: no file at all, a file of two lines, which is too short to find a
    // delimiter, and a file where one line does not fit. In ragged.csv the line "3" has one field
    // where the others have two, so 1 of 4 lines is lost; the header counts as a line.
    const struct
    {
        const char *Name;
        const char *Text; // none: no file
        bool Opens;
        TMsgDlgType Type;
        const char *Shown; // after the path, or the start of the warning
    } cases[] = {
        {"missing.csv", nullptr, false, TMsgDlgType::mtError, "\nnot found!"},
        {"two.csv", "a;b\n1;2\n", false, TMsgDlgType::mtError,
         "\nnot loaded!\nFile two.csv has too few lines to find its delimiter"},
        {"ragged.csv", "a;b\n1;2\n3\n4;5\n", true, TMsgDlgType::mtWarning,
         "1 of 4 lines of ragged.csv were not loaded"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that the count of one call below speaks for this file alone.
        Ui.Calls.clear();
        // Without a text the path is put together but nothing is written, which makes the file a
        // missing one.
        const QString path = c.Text ? WriteCsv(c.Name, c.Text) : Dir.filePath(c.Name);
        std::unique_ptr<TProject> project;
        EXPECT_EQ(TProject::CreateFromFileName(path, project), c.Opens) << c.Name;
        EXPECT_EQ(bool(project), c.Opens) << c.Name;
        ASSERT_EQ(Ui.Calls.size(), 1) << c.Name;
        EXPECT_EQ(Ui.Calls[0].Type, c.Type) << c.Name;
        // An error names the path between its heading and its reason, for example "File\n", the
        // path, "\nnot found!". A warning has no such frame, so its text is compared from its
        // first character.
        const QString expected =
            c.Opens ? QString::fromUtf8(c.Shown) : (c.Text ? "Incorrected file\n" : "File\n") + path + c.Shown;
        // A prefix is compared because Shown holds just the start of the warning.
        EXPECT_TRUE(Ui.Calls[0].Text.startsWith(expected)) << Ui.Calls[0].Text.toStdString();
    }
}

// A server document that cannot connect gives its reason; the kernel shows it once.
TEST_F(ProjectTest, AServerThatCannotConnectIsOneErrorOnReload)
{
    TProject project;
    auto server = std::make_shared<TPostgresClient>();
    server->Params()->ServerAddress = QStringLiteral("127.0.0.1");
    // The port cannot be read as a number, so the error is the same whether or not a server
    // listens on this machine.
    server->Params()->Port = QStringLiteral("54x");
    project.AddDocument(server);
    // Reload reports the failure by its result and one message; no exception reaches the caller.
    EXPECT_FALSE(project.Reload(false));
    ASSERT_EQ(Ui.Calls.size(), 1);
    EXPECT_EQ(Ui.Calls[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(Ui.Calls[0].Text, "Error: [zkDataSource]-Postgres.Connect: '54x' is not a valid integer value");
}

// What the Kanban shows of an analysis: the format it reads and writes with, and each
// visible cluster's sum and count texts.
QStringList ShownTexts(TProject &AProject)
{
    TFinance &fin = *AProject.Fin();
    const TFormatSettings &fs = fin.FormatSet();
    // The format comes first in the list, so a changed currency, separator or date order shows up
    // by itself and not just through the figures.
    QStringList out{"currency " + fs.CurrencyString, QStringLiteral("decimal ") + fs.DecimalSeparator,
                    "date " + fs.ShortDateFormat + " " + fs.DateSeparator};
    // Parameters and clusters are taken in the order of their lists, so a changed order after
    // reopening also makes the texts differ.
    for (TParameter *p : fin.Parameters())
        for (TCluster *c : p->Clusters()) {
            // The call needs a variable for the number; just the text it returns goes into the
            // list.
            double value = 0;
            out << p->Name() + "/" + c->Name() + ": " + c->CalculateRatio(fin.RatioSum(), value, false, false) + "| " +
                    c->CalculateRatio(fin.RatioCount(), value, false, false);
        }
    return out;
}

TEST_F(ProjectTest, AReopenedProjectShowsWhatItShowedBeforeTheSave)
{
    // Decimal commas and day.month.year dates, unlike the application's own format.
    const QString data = Dir.filePath("sales.csv");
    ASSERT_TRUE(QFile::copy(FixturePath("kernel/sales.csv"), data));
    auto project = Open(data);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    // Taken before the save, while the first project is alive; the reopened project is measured
    // against these texts.
    const QStringList before = ShownTexts(*project);
    // With "$" as the currency the line "currency $" matches the filter too. More than one match
    // therefore demands at least one figure with the currency in it; without one, the comparison
    // at the end would say little about the currency.
    ASSERT_TRUE(before.filter(" $").size() > 1) << before.join("\n").toStdString();
    SaveColumns(*project);
    ASSERT_TRUE(project->SaveToFile(Dir.filePath("sales.qrd")));
    project.reset();

    // Reopened where the application's currency is another: the project keeps its own.
    struct TRestoreCurrency
    {
        // The application's format is shared by the whole process. The destructor puts the
        // currency back on every way out, including the early return of a failed ASSERT.
        QString Saved = FormatSettings().CurrencyString;
        ~TRestoreCurrency() { FormatSettings().CurrencyString = Saved; }
    } restore;
    FormatSettings().CurrencyString = QStringLiteral("€");
    auto reopened = Open(Dir.filePath("sales.qrd"));
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->UpdateFinance(true), TFinStatus::FinOk);
    // The lists are compared as one text each, so a failure prints both in full.
    EXPECT_EQ(ShownTexts(*reopened).join("\n").toStdString(), before.join("\n").toStdString());
}

TEST_F(ProjectTest, SourcesWithoutANameAreSkippedAndOtherVersionsRefused)
{
    TQRDQrdFile file;
    // The version has to be set for the file to pass the check on loading; the second half of the
    // test breaks just that.
    file.QrdVersion = TQRDQrdFile::CurrentVersion;
    // This source keeps an empty name. Loading drops it without a message, and the project, left
    // with one source of two, still does not count as changed.
    file.DataSources()->Add();
    file.DataSources()->Add()->Params()->DefinedName = FixturePath("kernel/sales.csv");
    const QString path = Dir.filePath("two.qrd");
    file.SaveToFile(path);
    TProject project;
    ASSERT_TRUE(project.LoadFromFile(path));
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
    EXPECT_EQ(project.QrdFile()->DataSources()->Count(), 1);
    EXPECT_FALSE(project.NeedSave());

    QByteArray bytes = ReadTestFile(path);
    // The current version is spelled out here. When CurrentVersion moves on from 43, replace finds
    // nothing, the file stays valid and the refusal below no longer happens, so both numbers have
    // to move with it.
    bytes.replace("QrdVersion=\"43\"", "QrdVersion=\"44\"");
    WriteTestFile(path, bytes);
    TProject other;
    EXPECT_FALSE(other.LoadFromFile(path));
    // value(0) gives an empty text for an empty list, so a missing message fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(Ui.Texts("message").value(0), GlobalStrings.QrdFileVerWrong);
    EXPECT_TRUE(other.Documents().empty());
}

TEST_F(ProjectTest, TheSourceElementOwnsTheParametersItsDocumentWorksOn)
{
    // Declared outside the inner block so that the document outlives the project and its file.
    IDocument kept;
    {
        auto project = Open(FixturePath("kernel/sales.csv"));
        kept = project->Documents().front();
        TQRDParams *shared = project->QrdFile()->DataSources()->Elements(0)->Params();
        EXPECT_EQ(project->QrdFile()->DataSources()->Count(), 1);
        // The same object, not equal contents: what the document changes is at once what the
        // project file would save.
        EXPECT_EQ(kept->Params(), shared);
        EXPECT_EQ(shared->DefinedName, FixturePath("kernel/sales.csv"));
        // Adding the same document again rewrites the one source, still shared.
        project->AddDocument(kept);
        EXPECT_EQ(project->QrdFile()->DataSources()->Count(), 1);
        EXPECT_EQ(kept->Params(), project->QrdFile()->DataSources()->Elements(0)->Params());
        // Written through the document and read back through the file, which proves the sharing
        // still holds after the second AddDocument.
        kept->SetSQL("select 1");
        EXPECT_EQ(project->QrdFile()->Params()->SQL, "select 1");
    }
    // The project and its file are gone; the document keeps a copy of its own.
    EXPECT_EQ(kept->FullPath(), FixturePath("kernel/sales.csv"));
    // The query was set while the parameters were shared, so the document's own copy holds their
    // latest values and not those from the time of opening.
    EXPECT_EQ(kept->SQL(), "select 1");
}

TEST_F(ProjectTest, ColumnSettingsFollowTheAnalysedColumns)
{
    auto project = Open(FixturePath("kernel/sales.csv"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    // A reference to the analysis's own list: cutting it to six below changes what the project
    // sees as its analysed columns.
    TParameterList &analysed = project->Fin()->Parameters();
    ASSERT_GE(analysed.size(), 6u);
    analysed.resize(6);
    // A setting whose column is not in the analysis. It is added before the save to show that the
    // analysed columns still come first, in their own order.
    project->QrdFile()->ColumnsList()->Add()->Name = "Gone";
    // Five widths for six columns. The first four are taken as given, 10 to 40; the columns at
    // index 4 and 5 both get 350, although the list holds a 50 for index 4.
    project->SaveColumnSettingAndCache({10, 20, 30, 40, 50});
    TQRDColumnsList *list = project->QrdFile()->ColumnsList();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->Elements(i)->Name, analysed[std::size_t(i)]->Name());
        EXPECT_TRUE(list->Elements(i)->Visible);
        EXPECT_EQ(list->Elements(i)->Width, i < 4 ? 10.0f * float(i + 1) : 350.0f);
    }
    // The setting of a column no longer analysed stays in the list and is hidden, not removed.
    EXPECT_FALSE(list->ElementsByName("Gone")->Visible);
}

// ---- Period presets -----------------------------------------------------------------------

struct PresetCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char *Name;
    TComparePeriod Compare;
    TDateTime Now;
    // A base period of 0 is one that was never set: the preset leaves it as a new project has it.
    TDateTime CurFrom, CurTo, BaseFrom, BaseTo;
};

TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0)
{
    return EncodeDateTime(AYear, AMonth, ADay, AHour, 0, 0);
}

// The class serves both kinds of test. Those written with TEST_F run once and must not call
// GetParam().
class ProjectPresets : public ProjectTest, public ::testing::WithParamInterface<PresetCase>
{};

TEST_P(ProjectPresets, AComparisonPresetSetsBothPeriods)
{
    const PresetCase &c = GetParam();
    TProject project;
    Clock.SetNow(c.Now);
    project.Fin()->SetClock(&Clock);
    // A period of the user's, set before the preset. Previous, NoCompare and Custom keep it, while
    // the other presets replace it with one counted from the clock, so the order of these calls
    // matters.
    project.Fin()->SetCurPeriodFrom(At(2024, 3, 1, 10));
    project.Fin()->SetCurPeriodTo(At(2024, 3, 10, 10));
    project.SetComparePeriod(c.Compare);
    TFinance &fin = *project.Fin();
    EXPECT_EQ(fin.CurPeriodFrom(), c.CurFrom);
    EXPECT_EQ(fin.CurPeriodTo(), c.CurTo);
    EXPECT_EQ(fin.BasePeriodFrom(), c.BaseFrom);
    EXPECT_EQ(fin.BasePeriodTo(), c.BaseTo);
    // These three presets leave the comparison switched off and the fast period at All; any other
    // switches it on and turns the fast period to Custom.
    const bool switchesOn = c.Compare != TComparePeriod::NoCompare && c.Compare != TComparePeriod::Previous &&
        c.Compare != TComparePeriod::Custom;
    EXPECT_EQ(fin.IsComparePeriods(), switchesOn);
    EXPECT_EQ(project.PeriodFast(), switchesOn ? TPeriodFast::Custom : TPeriodFast::All);
}

const TDateTime Wednesday = At(2024, 5, 15, 14);

// Week runs from Monday 13 May to now, and its base is the same stretch seven days earlier.
// Last2Weeks takes whole weeks, 6 to 12 May against 29 April to 5 May. Days28 counts both ends: 18
// April to 15 May is 13 + 15 = 28 days, and its base ends the day before. Smart28 has the same
// current period but a base reaching back to 19 April 2023. MonthClamped has no 31 February to go
// to, so its base ends on the 29th.
INSTANTIATE_TEST_SUITE_P(
    Presets, ProjectPresets,
    ::testing::Values(
        PresetCase{"Week", TComparePeriod::Week, Wednesday, At(2024, 5, 13), Wednesday, At(2024, 5, 6),
                   At(2024, 5, 8, 14)},
        PresetCase{"Last2Weeks", TComparePeriod::Last2Weeks, Wednesday, At(2024, 5, 6), At(2024, 5, 12),
                   At(2024, 4, 29), At(2024, 5, 5)},
        PresetCase{"Day", TComparePeriod::Day, Wednesday, Wednesday, Wednesday, At(2024, 5, 14, 14),
                   At(2024, 5, 14, 14)},
        PresetCase{"Month", TComparePeriod::Month, Wednesday, At(2024, 5, 1, 14), Wednesday, At(2024, 4, 1, 14),
                   At(2024, 4, 15, 14)},
        PresetCase{"MonthClamped", TComparePeriod::Month, At(2024, 3, 31), At(2024, 3, 1), At(2024, 3, 31),
                   At(2024, 2, 1), At(2024, 2, 29)},
        PresetCase{"Last2Months", TComparePeriod::Last2Months, Wednesday, At(2024, 4, 1), At(2024, 4, 30),
                   At(2024, 3, 1), At(2024, 3, 31)},
        PresetCase{"Year", TComparePeriod::Year, Wednesday, At(2024, 1, 1), Wednesday, At(2023, 1, 1),
                   At(2023, 5, 15, 14)},
        PresetCase{"Days28", TComparePeriod::days28, Wednesday, At(2024, 4, 18, 14), Wednesday, At(2024, 3, 21, 14),
                   At(2024, 4, 17, 14)},
        PresetCase{"Smart28", TComparePeriod::Smart28, Wednesday, At(2024, 4, 18, 14), Wednesday, At(2023, 4, 19, 14),
                   At(2024, 4, 17, 14)},
        // 9 whole days between 1 and 10 March: the base lies 10 days earlier (a leap February).
        PresetCase{"Previous", TComparePeriod::Previous, Wednesday,
                   At(2024, 3, 1, 10), At(2024, 3, 10, 10), At(2024, 2, 20, 10), At(2024, 2, 29, 10)},
        PresetCase{"NoCompare", TComparePeriod::NoCompare, Wednesday, At(2024, 3, 1, 10), At(2024, 3, 10, 10), 0, 0},
        PresetCase{"Custom", TComparePeriod::Custom, Wednesday, At(2024, 3, 1, 10), At(2024, 3, 10, 10), 0, 0}),
    [](const ::testing::TestParamInfo<PresetCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ProjectPresets, CurrentPeriodPresetsWithoutRecordsKeepTheEnd)
{
    TProject project;
    project.Fin()->SetClock(&Clock);
    TFinance &fin = *project.Fin();
    // The presets below build on one another: each starts from the period the one before it left,
    // so their order cannot be changed freely.
    fin.SetCurPeriodFrom(At(2024, 3, 5));
    fin.SetCurPeriodTo(At(2024, 3, 20));
    project.SetPeriodFast(TPeriodFast::All);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 3, 5));
    EXPECT_EQ(fin.CurPeriodTo(), At(2024, 3, 20));
    project.SetPeriodFast(TPeriodFast::Month);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 3, 1));
    // Counted from the end of the current period, still 20 March, and not from the clock: the week
    // before that Wednesday is Monday 11 to Sunday 17 March.
    project.SetPeriodFast(TPeriodFast::PreviousWeek);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 3, 11));
    EXPECT_EQ(fin.CurPeriodTo(), At(2024, 3, 17));
    project.SetPeriodFast(TPeriodFast::WholeYear);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 1, 1));
    // The whole year ends at its last millisecond, unlike the previous week, which ends at
    // midnight of its last day.
    EXPECT_EQ(fin.CurPeriodTo(), EncodeDateTime(2024, 12, 31, 23, 59, 59, 999));
    // Planned with the data's last date in the past: tomorrow to tomorrow.
    project.SetPeriodFast(TPeriodFast::Planned);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 5, 16));
    EXPECT_EQ(fin.CurPeriodTo(), At(2024, 5, 16));
    // Counted from the clock's day, 15 May, and not from the 16 May that Planned has just set.
    // Both results rest on the date the fixture's clock starts with.
    project.SetPeriodFast(TPeriodFast::Days28);
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 4, 18));
    EXPECT_EQ(fin.CurPeriodTo(), At(2024, 5, 15));
}

TEST_F(ProjectPresets, PresetsOfALoadedAnalysisMoveItsFigures)
{
    const QList<SalesRow> rows = ReadSalesCsv(FixturePath("kernel/sales.csv"));
    auto project = Open(FixturePath("kernel/sales.csv"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    // Without comparison the current period is all the data.
    EXPECT_EQ(DateOf(fin.CurPeriodFrom()), EncodeDate(2024, 2, 20));
    // Checks the count of the current period and the sum of the base period, so a mistake in
    // either one shows.
    const auto regionTotal = [&](QDate AFrom, QDate ATo, QDate ABaseFrom, QDate ABaseTo) {
        const auto expected = ExpectedFigures(
            rows, [](const SalesRow &r) { return r.Region; }, AFrom, ATo, ABaseFrom, ABaseTo);
        TParameter *region = fin.FindParameterFromInitial("Region");
        for (TCluster *c : region->ClustersInitial()) {
            // Clusters are looked up by case-folded name, and at() throws for a cluster the CSV
            // text does not have.
            const PeriodFigures &f = expected.at(c->Name().toCaseFolded());
            EXPECT_EQ(c->CalculateRatioAsDouble(fin.RatioCount()), f.Count) << c->Name().toStdString();
            EXPECT_NEAR(c->CalculateRatioAsDoubleBase(fin.RatioSum()), f.BaseSum, 1e-6) << c->Name().toStdString();
        }
    };
    project->SetComparePeriod(TComparePeriod::Year);
    // The preset moves the dates; the figures are compared after this recalculation over the new
    // periods.
    fin.RecalculatePeriods(true);
    regionTotal(QDate(2024, 1, 1), QDate(2024, 5, 15), QDate(2023, 1, 1), QDate(2023, 5, 15));

    // A period of the user's: the comparison keeps it.
    fin.SetCurPeriodFrom(At(2024, 4, 10));
    fin.SetCurPeriodTo(At(2024, 4, 20));
    fin.SetBasePeriodFrom(At(2024, 3, 1));
    fin.SetBasePeriodTo(At(2024, 3, 11));
    // Chosen after all four dates are set, as Custom takes the periods it finds.
    project->SetComparePeriod(TComparePeriod::Custom);
    fin.RecalculatePeriods(true);
    regionTotal(QDate(2024, 4, 10), QDate(2024, 4, 20), QDate(2024, 3, 1), QDate(2024, 3, 11));

    // The current period under comparison resets the preset to the previous period.
    project->SetPeriodFast(TPeriodFast::Month);
    EXPECT_EQ(project->ComparePeriod(), TComparePeriod::Previous);
    // Counted from the user's period, which ended on 20 April, the month would start on 1 April.
    // With records loaded it is May, up to 15 May at 14:00.
    EXPECT_EQ(fin.CurPeriodFrom(), At(2024, 5, 1));
    EXPECT_EQ(fin.CurPeriodTo(), Wednesday);
}

TEST_F(ProjectPresets, TutorialSamplesCountFromTheirLastRecord)
{
    const QString sample = Dir.filePath("TalvexExample.xlsx");
    // The sales workbook again, under the name of the tutorial sample.
    ASSERT_TRUE(QFile::copy(FixturePath("kernel/sales.xlsx"), sample));
    auto project = Open(sample);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    const TTimonList &rows = project->Fin()->All()->Timons();
    // For a sample, the last record's time stands in for the clock.
    EXPECT_EQ(project->NowOrLastOfTutorial(), rows.back()->Time);
    project->SetComparePeriod(TComparePeriod::Day);
    // Day ends at the present moment, so its end shows that the presets use the sample's time as
    // well.
    EXPECT_EQ(project->Fin()->CurPeriodTo(), rows.back()->Time);
}

} // namespace
