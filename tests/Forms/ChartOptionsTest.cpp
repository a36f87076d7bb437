// The chart and table options of the ribbon, saving the chart or a grid, the export to a
// spreadsheet, and the ratio menus, on real analysis frames in the main window.

#include "ShellFixture.h"

#include "AcceptOfferedSettings.h"
#include "Online/FakeSheetsServer.h"
#include "RawPreferences.h"

#include "Forms/zkChartOptions.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "GoogleApi/GoogleApi.h"
#include "Kernel/zkProject.h"
#include "Online/zkDataSourceOnline.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

// A table in memory; with a link template its "ID" column holds record ids of a CRM.
class TLinkedDocument final : public TDocument
{
public:
    // The base class demands these overrides. The table is filled through SetData, so Reload has
    // nothing to fetch and simply reports success, and GetIsFile says that no disk file stands
    // behind the document.
    QString GetFileTypes() const override { return QStringLiteral("*.mem"); }
    QString GetFilterString() const override { return QStringLiteral("Memory(*.mem)|*.mem"); }
    bool Reload() override { return true; }
    bool GetIsFile() const override { return false; }
    // The template goes out with its %d still in place and the row is ignored; the caller puts the
    // record id in. With the id 7, ".../deal/%d/" comes out as ".../deal/7/" in the tests below.
    // False means a plain value: that is the answer for columns other than the first, and for
    // every column when the template is empty.
    bool TryPKColumnValueToUrl(int AColumn, int, QString &AUrl) override
    {
        if (LinkTemplate.isEmpty() || AColumn != 0)
            return false;
        AUrl = LinkTemplate;
        return true;
    }
    void SetName(const QString &AName) { FName = AName; }
    QString LinkTemplate;
};

// Row 0 is the header; record i gets the id 7 + i, the day 2 + i of May 2024 padded to two digits,
// and the amount 100 + 10 * i. The third city thus becomes 9, 2024-05-04, 120. Only the first
// record's note looks like a formula, which lets the export tests see how such a text is treated.
TGridArray CityTable(const QStringList &ACities)
{
    TGridArray data;
    data.append({"ID", "Date", "City", "Amount", "Note"});
    for (int i = 0; i < ACities.size(); ++i)
        data.append({QString::number(7 + i), QStringLiteral("2024-05-%1").arg(2 + i, 2, 10, QLatin1Char('0')),
                     ACities[i], QString::number(100 + 10 * i), i == 0 ? QStringLiteral("=1+1") : QString("n")});
    return data;
}

// Six records, dated 2 to 7 May, give three distinct values: Moscow three times, Kazan twice and
// Omsk once.
const QStringList Cities = {"Moscow", "Kazan", "Moscow", "Omsk", "Kazan", "Moscow"};

// Gives each test an open main window and a way to put calculated analysis frames into it. The
// helpers look up actions, menus and widgets by object name, so renaming one in the window breaks
// the tests at run time and not at compile time.
class ChartOptionsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The hook is static and applies to every project in the process. It has to be in place
        // before AddAnalysis calculates, so that the offered settings are accepted by code with no
        // user present.
        TProject::SetSettingsDialog([](TFinance *AFin, bool) { return AcceptOfferedSettings(AFin); });
        OpenWindow();
    }
    void TearDown() override
    {
        // The window goes first, together with its frames, while the hook and the base fixture's
        // surroundings still exist. The hook is then cleared so that it does not reach into the
        // next test.
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    // Runs the whole path from table to visible tab: document, project, calculation, frame, tab.
    // The project moves into the frame and the frame is handed to the window, so the returned
    // reference is good only while that tab is open. Called several times, it adds the tabs in
    // call order.
    TFrameAnalyze &AddAnalysis(const TGridArray &AData, const QString &AName = QStringLiteral("Sales.mem"),
                               const QString &ALinkTemplate = {})
    {
        auto document = std::make_shared<TLinkedDocument>();
        document->LinkTemplate = ALinkTemplate;
        document->SetData(AData);
        document->SetFullPath(AName);
        document->SetName(QFileInfo(AName).completeBaseName());
        auto project = std::make_unique<TProject>();
        // The clock must be set before the calculation, or periods relative to today would depend
        // on the day the test runs.
        project->Fin()->SetClock(&Clock);
        project->AddDocument(document);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        auto *frame = new TFrameAnalyze;
        frame->resize(1100, 620);
        frame->AddNewProject(std::move(project));
        Window->InsertDocumentTab(frame);
        return *frame;
    }

    QAction *Action(const char *AName) { return Window->Action(QLatin1String(AName)); }
    // Runs a command as the ribbon would, but whatever its enabled state. A failed ASSERT here
    // leaves only this helper, and the calling test goes on.
    void Trigger(const char *AName)
    {
        QAction *action = Action(AName);
        ASSERT_NE(action, nullptr) << AName;
        // QAction::trigger does nothing on a disabled action. As a result a test that cares about
        // the enabled state has to check it before calling Trigger.
        action->setEnabled(true);
        action->trigger();
    }
    QCheckBox *LegendBox() { return Window->findChild<QCheckBox *>(QStringLiteral("chkHideLegend")); }
    QMenu *GridMenu() { return Window->Menu(QStringLiteral("pmGrid")); }
    // The search goes by object name through the menu's children, so it finds the submenu even
    // while its item is not among the grid menu's actions. A non-null result does not mean that
    // the user can see it.
    QMenu *AddRatioMenu() { return GridMenu()->findChild<QMenu *>(QStringLiteral("AddUserRatio")); }
    // The texts of the grid menu's visible items as they stand, the submenu by its title.
    QStringList GridMenuTexts()
    {
        QStringList texts;
        for (QAction *a : GridMenu()->actions())
            if (!a->isSeparator() && a->isVisible())
                texts << a->text();
        return texts;
    }
    static QStringList Texts(const QMenu *AMenu)
    {
        QStringList texts;
        for (const QAction *a : AMenu->actions())
            texts << a->text();
        return texts;
    }
    // Returns the first item whose text matches exactly, or null. The pointer should be fetched
    // again after a menu is refilled.
    static QAction *Item(const QMenu *AMenu, const QString &AText)
    {
        for (QAction *a : AMenu->actions())
            if (a->text() == AText)
                return a;
        return nullptr;
    }
    // The position among the parameters also serves as the model column of the full pivot grid in
    // the tests below. A missing name gives -1, which callers must check before indexing.
    static int ColumnOf(TFrameAnalyze &AFrame, const QString &AName)
    {
        const auto &columns = AFrame.Fin()->Parameters();
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i]->Name() == AName)
                return int(i);
        return -1;
    }
    // Null stands for two cases, an unknown column and a column without exactly this value.
    static TCluster *Cluster(TFrameAnalyze &AFrame, const QString &AColumn, const QString &AName)
    {
        for (TParameter *p : AFrame.Fin()->Parameters())
            if (p->Name() == AColumn)
                return p->FindClusterExact(AName);
        return nullptr;
    }
    // Joins every message since the calls were last cleared, in order and with a bar between them;
    // no message gives an empty string. A test that looks at one step alone clears Ui.Calls first.
    QString Messages() const
    {
        QStringList texts;
        for (const auto &call : Ui.Calls)
            if (call.Kind == QLatin1String("message"))
                texts << call.Text;
        return texts.join(QLatin1Char('|'));
    }

    // Projects receive the address of this clock. TearDown destroys the window before the
    // fixture's members go, so the frames do not outlive it. Its date, 15 May 2024, lies in the
    // same month as the records of CityTable.
    TFixedKernelClock Clock{EncodeDateTime(2024, 5, 15, 14, 0, 0)};
};

// --- Chart style and toggles ---

TEST_F(ChartOptionsTest, TheStyleDecidesWhetherTheLegendCanBeSwitched)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    // Line appears twice on purpose: the second time it follows Pie, which shows that the legend
    // switch is turned off again and not merely off at the start.
    const struct
    {
        TChartStyle Style;
        bool Legend;
    } cases[] = {{TChartStyle::Line, false},
                 {TChartStyle::Pie, true},
                 {TChartStyle::Line, false},
                 {TChartStyle::CompareHistogram, true},
                 {TChartStyle::MultiLine, true}};
    for (const auto &c : cases) {
        Window->SyncChartStyle(c.Style);
        EXPECT_EQ(frame.DrawChartStyle(), c.Style);
        EXPECT_EQ(Action("acHideLegend")->isEnabled(), c.Legend) << EnumName(c.Style).toStdString();
        EXPECT_EQ(LegendBox()->isEnabled(), c.Legend) << EnumName(c.Style).toStdString();
    }
    // The commands of the ribbon reach the same place.
    Trigger("acChartLine");
    EXPECT_FALSE(LegendBox()->isEnabled());
    Trigger("acChartPie");
    EXPECT_EQ(frame.DrawChartStyle(), TChartStyle::Pie);
    EXPECT_TRUE(LegendBox()->isEnabled());
}

TEST_F(ChartOptionsTest, ShowEmptyValueSwitchesTheProjectAndItsImage)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    ASSERT_FALSE(frame.Project()->QRD()->EmptyValueShowInChart);
    Trigger("acEmptyShow");
    EXPECT_TRUE(frame.Project()->QRD()->EmptyValueShowInChart);
    // The image tells the state: 33 while empty values are shown, 39 while they are not.
    EXPECT_EQ(Action("acEmptyShow")->property("ImageIndex").toInt(), 33);
    Trigger("acEmptyShow");
    EXPECT_FALSE(frame.Project()->QRD()->EmptyValueShowInChart);
    EXPECT_EQ(Action("acEmptyShow")->property("ImageIndex").toInt(), 39);
}

TEST_F(ChartOptionsTest, TheLegendCommandAndItsCheckBoxRunOnceEach)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    Window->SyncChartStyle(TChartStyle::Pie);
    ASSERT_FALSE(frame.HideLegend());
    // The command sets the check box, whose change would run it a second time.
    Trigger("acHideLegend");
    EXPECT_TRUE(frame.HideLegend());
    // The check box and the action show the opposite of HideLegend: checked means that the legend
    // is visible. If the command ran twice, HideLegend would flip back to false and the check
    // above would fail.
    EXPECT_FALSE(LegendBox()->isChecked());
    EXPECT_FALSE(Action("acHideLegend")->isChecked());
    LegendBox()->click();
    EXPECT_FALSE(frame.HideLegend());
    EXPECT_TRUE(LegendBox()->isChecked());
    EXPECT_TRUE(Action("acHideLegend")->isChecked());
}

TEST_F(ChartOptionsTest, TableTogglesFlipTheFrameAndShowTheirState)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    Trigger("acInvertSort");
    EXPECT_TRUE(frame.InvertSort());
    EXPECT_TRUE(Action("acInvertSort")->isChecked());
    Trigger("acLeadersInRed");
    EXPECT_TRUE(frame.LeadersInRed());
    EXPECT_TRUE(Action("acLeadersInRed")->isChecked());
    Trigger("acLeadersInRed");
    EXPECT_FALSE(frame.LeadersInRed());
    EXPECT_FALSE(Action("acLeadersInRed")->isChecked());
    Trigger("acChangeColumsRows");
    EXPECT_TRUE(frame.ChangeColumsRows());
    Trigger("acRound");
    EXPECT_TRUE(frame.ClearValues());
    // The images are the other way round from acEmptyShow: here 39 goes with the switch being on
    // and 33 with it being off.
    EXPECT_EQ(Action("acRound")->property("ImageIndex").toInt(), 39);
    Trigger("acRound");
    EXPECT_FALSE(frame.ClearValues());
    EXPECT_EQ(Action("acRound")->property("ImageIndex").toInt(), 33);
}

TEST_F(ChartOptionsTest, CompareLinesTakesTheMonthPresetOnlyWithoutBaseData)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    TFinance &fin = *frame.Fin();
    // A base period that holds records stays.
    fin.SetBasePeriodFrom(EncodeDate(2024, 5, 1));
    // The base period from 1 to 4 May covers the records of 2, 3 and 4 May, so it is not empty.
    fin.SetBasePeriodTo(EncodeDate(2024, 5, 4));
    const TComparePeriod before = frame.Project()->QRD()->ComparePeriod;
    // If the project already compared by month, an unchanged value would prove nothing and the
    // later change to Month could not be seen.
    ASSERT_NE(before, TComparePeriod::Month);
    Window->ChartStyleExecute(TChartStyle::CompareLines);
    EXPECT_EQ(frame.Project()->QRD()->ComparePeriod, before);
    EXPECT_EQ(fin.BasePeriodTo(), EncodeDate(2024, 5, 4));
    // One that ends before the first record gives way to the month comparison.
    fin.SetBasePeriodFrom(EncodeDate(2024, 3, 1));
    // March lies wholly before the first record of 2 May, so this base period holds no data.
    fin.SetBasePeriodTo(EncodeDate(2024, 3, 31));
    // Cleared so that the tutorial call checked below can only come from the second switch to
    // CompareLines.
    TutorialCalls.clear();
    Window->ChartStyleExecute(TChartStyle::CompareLines);
    EXPECT_EQ(frame.Project()->QRD()->ComparePeriod, TComparePeriod::Month);
    EXPECT_GE(fin.BasePeriodTo(), EncodeDate(2024, 4, 1));
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::s1FastPivot, "tbFastPivot"}));
}

// --- Saving and exporting ---

TEST_F(ChartOptionsTest, TheCsvFileHoldsPlainIdsWhereTheClipboardHoldsLinks)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable({"Moscow", "Kazan"}), QStringLiteral("Deals.mem"),
                                       QStringLiteral("https://crm.example/deal/%d/"));
    frame.SetActiveViewTab(QStringLiteral("tbData"));
    // The copy works on the active tab's grid, so the data tab is chosen and filled before
    // anything is copied or saved.
    frame.FillData();
    frame.CopyActiveGrid();
    EXPECT_TRUE(Ui.Last("clipboard").Text.contains("=HYPERLINK(\"https://crm.example/deal/7/\"; \"7\")"))
        << Ui.Last("clipboard").Text.toStdString();

    const QString path = Path(QStringLiteral("out/Data.csv"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // FileNames holds the answers of the file chooser. A list with a path accepts the dialog and
    // an empty one cancels it.
    Ui.FileNames = {path};
    Trigger("acGridSaveToCSV");
    const auto save = Ui.Last("save");
    EXPECT_EQ(save.Filter, "CSV(*.csv)|*.csv");
    EXPECT_EQ(save.FileName, frame.ActiveTabCaption());
    EXPECT_EQ(save.DefaultExt, "csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    const QString text = QString::fromUtf8(bytes);
    EXPECT_FALSE(text.contains("HYPERLINK")) << text.toStdString();
    // Each field is followed by a semicolon, the last one of the line included, hence the one
    // after Note. The next check finds the bare id 7 at the start of a line.
    EXPECT_TRUE(text.startsWith("ID;Date;City;Amount;Note;")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n7;")) << text.toStdString();
    EXPECT_TRUE(text.contains(";=1+1;")) << "a data text stays as it is";
    // The next copy still has its links: the switch was the call's.
    frame.CopyActiveGrid();
    EXPECT_TRUE(Ui.Last("clipboard").Text.contains("=HYPERLINK("));

    // A cancelled chooser writes nothing.
    ASSERT_TRUE(QFile::remove(path));
    Ui.FileNames.clear();
    Trigger("acGridSaveToCSV");
    EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).isEmpty());
}

TEST_F(ChartOptionsTest, ThePngFileDecodesToTheChartsSize)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    Window->resize(1400, 900);
    Window->show();
    // The chart gets its real size only once the window is laid out on screen, and the saved image
    // is compared with that size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    const QString path = Path(QStringLiteral("out/chart.png"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    Ui.FileNames = {path};
    Trigger("acChartSaveToPNG");
    const auto save = Ui.Last("save");
    EXPECT_EQ(save.FileName, frame.ChartTitle());
    EXPECT_EQ(save.DefaultExt, "png");
    EXPECT_TRUE(save.Filter.contains("PNG (*.png)|*.png")) << save.Filter.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    image.save(TestImagePath("chart-saved.png"));
    ASSERT_NE(frame.ChartControl(), nullptr);
    // Widget sizes are in logical pixels and the image is in device pixels. At a pixel ratio of 2,
    // a chart of 800 by 400 has to give an image of 1600 by 800.
    EXPECT_EQ(image.size(), frame.ChartControl()->size() * frame.ChartControl()->devicePixelRatioF());
    // Guards the comparison above, which two empty sizes would also pass.
    EXPECT_FALSE(frame.ChartControl()->size().isEmpty());

    // The format follows the extension.
    const QString jpeg = Path(QStringLiteral("out/chart.jpg"));
    Ui.FileNames = {jpeg};
    Trigger("acChartSaveToPNG");
    EXPECT_TRUE(QImage(jpeg, "JPG").size() == image.size());
    Ui.FileNames.clear();
    Trigger("acChartSaveToPNG");
    // Two files are expected, the PNG and the JPEG; the cancelled third call adds none.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 2);
}

// Points the export at a fake Sheets server and stores a session beforehand, so that an export
// runs from the ribbon command to the HTTP request without a sign-in or a real network service.
class GoogleExportTest : public ChartOptionsTest
{
protected:
    void SetUp() override
    {
        ChartOptionsTest::SetUp();
        for (const auto &[key, value] : {std::pair{"GoogleClientId", QStringLiteral("client-1")},
                                         std::pair{"GoogleClientSecret", QStringLiteral("secret-1")},
                                         std::pair{"GoogleSheetsHost", Sheets.BaseUrl()}}) {
            // Save, raw write and Load belong together in this order. Save puts the settings held
            // in memory into the file, the raw write adds one key beside them, and Load brings the
            // result back; without the Save, Load could drop changes not yet written.
            Settings->Save();
            TRawPreferences(IniPath()).WriteString(TSettings::InstallationSection, QLatin1String(key), value);
            Settings->Load();
        }
        // A saved session that is still valid: no sign-in.
        TOnlineDocumentBase::SaveSessionData(
            "GoogleSheets", "LastTokenInfo",
            R"({"AccessToken":"token-1","RefreshToken":"r","AccessTokenExpiry":"2099-01-01T00:00:00Z","TokenType":1})");
        // Must accept the same access token as the session saved above, otherwise the server would
        // turn the export away.
        Sheets.SetTokenCheck([](const QString &AToken) { return AToken == "token-1"; });
        // The spreadsheet starts with Sheet1 alone, so a sheet titled after the document can only
        // come from the export.
        Sheets.Add("sheet-1", {"Plan", {{"Sheet1", 1, 1000, 26, {}}}});
    }

    // Walks the requests from newest to oldest and returns the rows of the first data range in the
    // latest values update. Without such a request, or with a body of another shape, the result is
    // an empty array, so callers check its size before indexing.
    QJsonArray LastValues()
    {
        const QList<FakeHttpRequest> requests = Sheets.Server().Requests();
        for (auto it = requests.crbegin(); it != requests.crend(); ++it)
            if (it->Target.endsWith("/values:batchUpdate"))
                return QJsonDocument::fromJson(it->Body)
                    .object()["data"]
                    .toArray()
                    .at(0)
                    .toObject()["values"]
                    .toArray();
        return {};
    }

    FakeSheetsServer Sheets;
};

TEST_F(GoogleExportTest, WithoutASpreadsheetIdOnlyTheWarningShows)
{
    AddAnalysis(CityTable(Cities));
    Settings->SetSpreadSheetID({});
    Trigger("acGoogleSheetExport");
    EXPECT_EQ(Messages(), "Google sheet ID is empty, enter Settings->Common->Export to Google Sheet, ID");
    // The missing id has to be noticed before any request goes out, so the server must have seen
    // no call at all.
    EXPECT_TRUE(Sheets.Calls().isEmpty());
}

TEST_F(GoogleExportTest, LinksArriveAsFormulasAndOtherTextsAsText)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable({"Moscow", "Kazan"}), QStringLiteral("Deals.mem"),
                                       QStringLiteral("https://crm.example/deal/%d/"));
    frame.SetActiveViewTab(QStringLiteral("tbData"));
    frame.FillData();
    Settings->SetSpreadSheetID(QStringLiteral("sheet-1"));
    Trigger("acGoogleSheetExport");
    EXPECT_EQ(Messages(), "");
    const FakeSheetsServer::Spreadsheet spreadsheet = Sheets.Get("sheet-1");
    QStringList titles;
    for (const auto &sheet : spreadsheet.Sheets)
        titles << sheet.Title;
    EXPECT_TRUE(titles.contains(frame.FirstDocumentName())) << titles.join(',').toStdString();
    const QJsonArray values = LastValues();
    // The header and two records.
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].toArray().at(0).toString(), "ID");
    const QJsonArray first = values[1].toArray();
    ASSERT_GE(first.size(), 5);
    EXPECT_EQ(first[0].toString(), "=HYPERLINK(\"https://crm.example/deal/7/\"; \"7\")");
    // The formula keeps to its cell: the date is in the next column.
    EXPECT_EQ(first[1].toString(), "2024-05-02");
    EXPECT_EQ(first[2].toString(), "Moscow");
    // The leading apostrophe makes Sheets keep the note as text; without it the cell would be
    // calculated and show 2. The link in the first column has none, because it is meant to work as
    // a formula. The CSV file, by contrast, holds the note unchanged.
    EXPECT_EQ(first[4].toString(), "'=1+1");
}

// --- The ratio menus ---

TEST_F(ChartOptionsTest, AShareOfAnAverageIsInNeitherMenu)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    TFinance &fin = *frame.Fin();
    // The standard ratios divide by nothing or allocate; one of them is made a share.
    TRatio *averageShare = nullptr;
    // The loop has no break, so the last match is taken. Only an average that is valid, undivided
    // and of the current period qualifies, which leaves the share set below as the one thing that
    // changes.
    for (TRatio *r : fin.RatiosHidden())
        if (r->RatioType() == TRatioType::Average && r->DividedBy() == TDivideByType::None &&
            r->RatioPeriod() == TRatioPeriod::Current && r->IsValid())
            averageShare = r;
    ASSERT_NE(averageShare, nullptr);
    averageShare->SetDividedBy(TDivideByType::Share);
    // Still valid after the change, so its absence from the menus is due to being a share of an
    // average and not to being unusable.
    ASSERT_TRUE(averageShare->IsValid());
    Window->UpdateUserRatiosForChart();
    const QStringList chart = Texts(Window->Menu(QStringLiteral("pmRates")));
    EXPECT_FALSE(chart.contains(averageShare->Name()));
    // Finding Sum shows that the menu was filled; an empty menu would pass the check before it.
    EXPECT_TRUE(chart.contains(QStringLiteral("Sum"))) << chart.join(',').toStdString();

    frame.SetActiveViewTab(QStringLiteral("tbFullPivot"));
    // A value must be selected before the popup, because the submenu adds a ratio for that value.
    frame.SelectCluster(Cluster(frame, "City", "Moscow"));
    Window->pmGridPopup();
    ASSERT_NE(AddRatioMenu(), nullptr);
    const QStringList add = Texts(AddRatioMenu());
    EXPECT_FALSE(add.contains(averageShare->Name()));
    EXPECT_TRUE(add.contains(QStringLiteral("Sum"))) << add.join(',').toStdString();
}

TEST_F(ChartOptionsTest, TheChartRatioMenuSetsTheRatioAndChecksOneItem)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    Window->UpdateUserRatiosForChart();
    QMenu *rates = Window->Menu(QStringLiteral("pmRates"));
    QAction *sum = Item(rates, QStringLiteral("Sum"));
    ASSERT_NE(sum, nullptr);
    sum->trigger();
    EXPECT_EQ(frame.RatioName(), "Sum");
    EXPECT_EQ(Window->findChild<QToolButton *>(QStringLiteral("pbRates"))->text(), "Sum");
    EXPECT_EQ(Window->findChild<QToolButton *>(QStringLiteral("pbRobotRatio"))->text(), "Sum");
    // Counts over all items, since a ratio checked earlier must lose its mark when Sum gets one.
    int checked = 0;
    for (QAction *a : rates->actions())
        checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(sum->isChecked());
    EXPECT_EQ(TutorialCalls.last().Slide, TSlide::s5CustomRatioFinish);
}

TEST_F(ChartOptionsTest, TheAddRatioItemFollowsTheTab)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    frame.SetActiveViewTab(QStringLiteral("tbData"));
    // Calls the popup handler directly: it brings the items up to date for the current tab and
    // selection without opening a menu that would wait for a click.
    Window->pmGridPopup();
    QStringList texts = GridMenuTexts();
    EXPECT_FALSE(texts.join(',').contains("Add ratio")) << texts.join(',').toStdString();
    EXPECT_FALSE(texts.contains("Colors and IF settings"));

    frame.SetActiveViewTab(QStringLiteral("tbFullPivot"));
    frame.SelectCluster(Cluster(frame, "City", "Moscow"));
    Window->pmGridPopup();
    texts = GridMenuTexts();
    const qsizetype csv = texts.indexOf("Save grid to CSV file");
    ASSERT_GE(csv, 0);
    // The item after the CSV command is read by index, so it must exist. The submenu's place
    // directly behind that command is part of what is tested.
    ASSERT_LT(csv + 1, texts.size());
    EXPECT_EQ(texts[csv + 1], "Add ratio \"Moscow\"");
    EXPECT_TRUE(texts.contains("Show only \"Moscow\""));
    // Opened again, the item is still there once.
    Window->pmGridPopup();
    EXPECT_EQ(GridMenuTexts().count("Add ratio \"Moscow\""), 1);
    // Without a value the item goes, and no text names the value any more.
    frame.ClearSelection();
    Window->pmGridPopup();
    texts = GridMenuTexts();
    EXPECT_FALSE(texts.join(',').contains("Moscow")) << texts.join(',').toStdString();
    EXPECT_TRUE(texts.contains("Temporary filter"));
}

TEST_F(ChartOptionsTest, AddingARatioForAValueMakesItsFilterOnce)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable({"Moscow", "Kazan", "Moscow", "1st", "\u20BD cash"}));
    frame.SetActiveViewTab(QStringLiteral("tbFullPivot"));
    TQRDCode &code = *frame.Project()->QrdFile()->Kernel()->Code();
    // Selects the value and prepares the menu anew each time, because the submenu belongs to the
    // value selected at its opening. A failed ASSERT leaves only the lambda, not the test.
    const auto addSum = [&](const QString &AValue) {
        frame.SelectCluster(Cluster(frame, "City", AValue));
        Window->pmGridPopup();
        ASSERT_NE(AddRatioMenu(), nullptr);
        QAction *sum = Item(AddRatioMenu(), QStringLiteral("Sum"));
        ASSERT_NE(sum, nullptr);
        sum->trigger();
    };
    // The project may bring filters of its own, so later counts are relative to this one.
    const int filters = code.Filters()->Count();
    addSum("Moscow");
    ASSERT_EQ(code.CustomRatios()->Count(), 1);
    const TQRDRatio *ratio = code.CustomRatios()->First();
    EXPECT_EQ(ratio->Name, "Moscow, Sum");
    EXPECT_EQ(ratio->RatioType, TRatioType::Sum);
    EXPECT_EQ(ratio->Filter, "Moscow");
    ASSERT_EQ(code.Filters()->Count(), filters + 1);
    const TQRDFilter *filter = code.Filters()->GetByName("Moscow");
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->Parameters()->Count(), 1);
    EXPECT_EQ(filter->Parameters()->First()->Name, "City");
    ASSERT_EQ(filter->Parameters()->First()->Segments()->Count(), 1);
    EXPECT_EQ(filter->Parameters()->First()->Segments()->First()->Name, "Moscow");
    // The kernel has it at once, and so has the chart's menu.
    ASSERT_NE(frame.FindRatio("Moscow, Sum"), nullptr);
    EXPECT_TRUE(Texts(Window->Menu(QStringLiteral("pmRates"))).contains("Moscow, Sum"));
    EXPECT_TRUE(frame.NeedSave());

    addSum("Moscow");
    // Ratios may repeat but filters may not: the second call adds another ratio that refers to the
    // existing filter Moscow.
    EXPECT_EQ(code.CustomRatios()->Count(), 2);
    EXPECT_EQ(code.Filters()->Count(), filters + 1) << "the filter is reused";

    // A ratio name is made valid while the filter keeps the value as it is. A leading digit gets
    // an underscore, so 1st becomes _1st, and the rouble sign U+20BD is replaced by the Cyrillic
    // letter U+0440.
    const struct
    {
        QString Value;
        QString Ratio;
    } names[] = {{"1st", "_1st, Sum"}, {"\u20BD cash", "\u0440 cash, Sum"}};
    for (const auto &n : names) {
        addSum(n.Value);
        // The newest ratio stands first in the list, so First is the one just added.
        EXPECT_EQ(code.CustomRatios()->First()->Name, n.Ratio);
        EXPECT_EQ(code.CustomRatios()->First()->Filter, n.Value);
        EXPECT_NE(code.Filters()->GetByName(n.Value), nullptr);
    }
}

// For tests that depend on the real mouse position: the window has to be shown and laid out before
// a cell can be turned into a screen point.
class RatioLinkTest : public ChartOptionsTest
{
protected:
    // The Ratios tab of the frame in front with the mouse over its first ratio column.
    void PointAtFirstRatio(TFrameAnalyze &AFrame)
    {
        Window->resize(1400, 900);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        AFrame.SetActiveViewTab(QStringLiteral("tbFastPivot"));
        AFrame.FillFastPivot();
        QTableView *grid = AFrame.FastPivotGrid();
        // Gives the event loop time to finish the layout, as the cell rectangle read below would
        // otherwise be out of date.
        QTest::qWait(50);
        // The first ratio is in model column 1, so a grid with a single column has nothing to
        // point at.
        ASSERT_GT(grid->model()->columnCount(), 1);
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        QCursor::setPos(grid->viewport()->mapToGlobal(QPoint(cell.left() + 5, cell.center().y())));
        // Confirms that the frame finds a ratio at this point, so that a later failure lies in the
        // menu and not in the mouse position.
        ASSERT_NE(AFrame.GetRatioForSub(), nullptr);
    }
};

TEST_F(RatioLinkTest, TheGridMenuNamesTheColumnAndTheValueUnderTheMouse)
{
    TFrameAnalyze &frame = AddAnalysis(CityTable(Cities));
    Window->resize(1400, 900);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    frame.SetActiveViewTab(QStringLiteral("tbFullPivot"));
    QTableView *grid = frame.KanbanGrid();
    const int col = ColumnOf(frame, "City");
    ASSERT_GE(col, 0);
    const QString header = grid->model()->headerData(col, Qt::Horizontal).toString();
    // Over the header: the column, no value.
    frame.ClearSelection();
    QHeaderView *top = grid->horizontalHeader();
    QCursor::setPos(top->mapToGlobal(QPoint(top->sectionViewportPosition(col) + 5, top->height() / 2)));
    Window->pmGridPopup();
    EXPECT_EQ(Action("acHideColumn")->text(), "Hide column [" + header + "]");
    EXPECT_EQ(Action("acHideColumn")->isEnabled(), frame.IsCanHideColumn(col));
    // The popup also moves the current cell to the column under the mouse.
    EXPECT_EQ(grid->currentIndex().column(), col);
    ASSERT_NE(AddRatioMenu(), nullptr);
    // The submenu object stays alive, but its item is taken out of the grid menu while there is no
    // value.
    EXPECT_FALSE(GridMenu()->actions().contains(AddRatioMenu()->menuAction()));
    // Over a cell: its value is the clicked one.
    const QRect cell = grid->visualRect(grid->model()->index(1, col));
    // Near its left edge: a wide column may reach past the grid's right border.
    QCursor::setPos(grid->viewport()->mapToGlobal(QPoint(cell.left() + 5, cell.center().y())));
    int atCol = -1;
    int atRow = -1;
    // Checks the hit first, so that a misplaced cursor is told apart from a wrong menu.
    ASSERT_TRUE(frame.ColumnIdxByMousePos(atCol, atRow));
    EXPECT_EQ(QPoint(atCol, atRow), QPoint(col, 1));
    Window->pmGridPopup();
    ASSERT_NE(frame.SelectedCluster(), nullptr);
    // In this grid row n of a column shows the column's value n, so row 1 matches Clusters()[1].
    const QString value = frame.Fin()->Parameters()[std::size_t(col)]->Clusters()[1]->Name();
    EXPECT_EQ(frame.SelectedCluster()->Name(), value);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, col));
    EXPECT_TRUE(GridMenuTexts().contains("Add ratio \"" + value + "\""));
}

TEST_F(RatioLinkTest, LinkingNeedsASavedReferenceAndAnOpenTarget)
{
    TFrameAnalyze &target = AddAnalysis(CityTable(Cities), QStringLiteral("Target.mem"));
    TFrameAnalyze &gone = AddAnalysis(CityTable(Cities), QStringLiteral("Gone.mem"));
    // Added last, so this frame is in front and acts as the reference; the two others are the
    // possible targets.
    TFrameAnalyze &source = AddAnalysis(CityTable(Cities), QStringLiteral("Book.xlsx"));
    PointAtFirstRatio(source);
    const QString ratio = source.GetRatioForSub()->Name();
    Window->pmGridPopup();
    ASSERT_NE(AddRatioMenu(), nullptr);
    EXPECT_EQ(AddRatioMenu()->title(), "Add ratio \"" + ratio + "\" into");
    const QStringList targets = Texts(AddRatioMenu());
    // The targets are listed in tab order, and the reference itself is not offered.
    EXPECT_EQ(targets, QStringList({target.Fin()->ProjectName(), gone.Fin()->ProjectName()}));

    // A workbook never saved links nothing.
    AddRatioMenu()->actions().front()->trigger();
    EXPECT_EQ(Messages(), GlobalStrings.SaveSub);
    EXPECT_EQ(target.Project()->QrdFile()->Kernel()->Code()->CustomRatios()->Count(), 0);

    // Once the reference is a project file, the target takes the ratio and shows it.
    source.Fin()->SetProjectName(Path(QStringLiteral("Book.qrd")));
    Window->pmGridPopup();
    // Drops the message of the refused attempt. The item is also fetched again below, since the
    // popup has just prepared the menu anew.
    Ui.Calls.clear();
    AddRatioMenu()->actions().front()->trigger();
    const TQRDCustomRatios &linked = *target.Project()->QrdFile()->Kernel()->Code()->CustomRatios();
    ASSERT_EQ(linked.Count(), 1);
    // The ratio's own name is kept unchanged in SubProjectRatio, while the name shown in the
    // target carries the document in front and is made valid.
    EXPECT_EQ(linked.First()->Name, MakeValidRatioName(source.DocumentName() + ": " + ratio));
    EXPECT_EQ(linked.First()->SubProject, Path(QStringLiteral("Book.qrd")));
    EXPECT_EQ(linked.First()->SubProjectRatio, ratio);
    EXPECT_TRUE(target.NeedSave());
    source.Fin()->SetProjectName(QStringLiteral("Book"));

    // A closed tab's entry is gone at the next opening.
    Window->CloseAnalyzeTab(Window->DocumentTabs()[1]);
    // The reference has to be in front again, and the mouse is placed anew, before the popup can
    // offer its ratio.
    Window->AnalyzeTabs()->setCurrentWidget(Window->DocumentTabs().back());
    PointAtFirstRatio(source);
    Window->pmGridPopup();
    ASSERT_NE(AddRatioMenu(), nullptr);
    EXPECT_EQ(Texts(AddRatioMenu()), QStringList({target.Fin()->ProjectName()}));
}

} // namespace
