/*
 * Lets tests drive the real main window while the tutorial and the document frames behind it are
 * doubles. SetUp prepares the state but makes neither settings nor window, so a test may write the
 * preferences file before OpenWindow reads it; AddFrame in turn needs the window that OpenWindow
 * made. The doubles append to lists held by the fixture, so one list shows the order of requests,
 * also across several frames. Queries on a frame are answered from its public fields, which a test
 * sets before it triggers a command. TearDown takes everything down again, starting with the
 * window.
 */
#pragma once

// The shell over a temporary preferences file and folders, the registered
// document kinds, the data module, a recording tutorial and the scripted user
// interface; frames are fakes that record what the window asks of them.

#include "Controls/dmMainUnit.h"
#include "Controls/zkTabControl.h"
#include "Controls/zkTranslateWidgets.h"
#include "FakeUserInterface.h"
#include "Forms/fmMain.h"
#include "Forms/zkShellDocumentKinds.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/zkFrameHost.h"
#include "Frames/zkTutorial.h"
#include "TestFiles.h"
#include "TestSettingsEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// One request to the tutorial. The defaulted comparison covers all three fields, so a test can
// match a whole list of expected calls at once. Kinds that carry no slide or control are stored
// with sNoTutorial and an empty target.
struct TTutorialCall
{
    QString Kind; // "try", "popup", "hide", "show", "noshow"
    TSlide Slide = TSlide::sNoTutorial;
    QString Target; // object name of the control
    bool operator==(const TTutorialCall &) const = default;
};

// Records every request; never shows anything.
class FakeTutorial final : public ITutorial
{
public:
    // Holds a reference to the list, not a copy, so the list must outlive each tutorial built on
    // it.
    explicit FakeTutorial(QList<TTutorialCall> &ACalls) : FCalls(ACalls) {}

    bool TryTutorial(TSlide ASlide, QWidget *AControl, double) override
    {
        // A null control is logged with an empty target instead of being asked for its name.
        FCalls.append({"try", ASlide, AControl ? AControl->objectName() : QString()});
        // The answer is false for any slide, so the caller goes on as it does when a request was
        // refused.
        return false;
    }
    bool PopupOnTarget(QWidget *AControl, TSlide ASlide, double) override
    {
        FCalls.append({"popup", ASlide, AControl ? AControl->objectName() : QString()});
        return false;
    }
    void SetVisibleTutorial(bool AValue) override
    {
        // Only hiding leaves an entry. A call with true is not logged, so a test cannot tell from
        // the list whether it happened.
        if (!AValue)
            FCalls.append({"hide", TSlide::sNoTutorial, {}});
    }
    void SetIsShowTutorial(bool AValue) override
    {
        FCalls.append({AValue ? "show" : "noshow", TSlide::sNoTutorial, {}});
    }
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return FFileDoc; }
    void SetFileDoc(const QString &AFileName) override { FFileDoc = AFileName; }
    // The handler is dropped, so this double never calls back.
    void SetOnOtherClick(std::function<void()>) override {}

private:
    QList<TTutorialCall> &FCalls;
    QString FFileDoc;
};

// A document frame that records the window's calls in one log.
class FakeFrame final : public QWidget, public IAnalysisFrame
{
public:
    // Without a log the frame still answers queries and changes its state, but Note writes
    // nothing. The log is not owned and must outlive the frame.
    FakeFrame(const QString &AName, bool AIsQrd, bool ANeedSave, QStringList *ALog = nullptr)
        : FName(AName), FIsQrd(AIsQrd), FNeedSave(ANeedSave), FLog(ALog)
    {
        setObjectName(QStringLiteral("Frame_") + AName);
    }

    QWidget *Widget() override { return this; }
    void SetThisTab(TTabItemClose *ATab) override { Tab = ATab; }
    QString DocumentName() const override { return FName; }
    QString DocumentFullName() const override { return QStringLiteral("/data/") + FName; }
    bool IsQrdFile() const override { return FIsQrd; }
    bool NeedSave() const override { return FNeedSave; }
    void SetNeedSave(bool AValue) override
    {
        // The bool is formatted as a number, so the entry reads SetNeedSave(1) or SetNeedSave(0).
        // SetKernelUpdating and Reload are logged the same way.
        Note(QStringLiteral("SetNeedSave(%1)").arg(AValue));
        FNeedSave = AValue;
    }
    void Save(bool ASaveAs) override
    {
        // Logged before the outcome is decided, so a failed save leaves the same entry as a good
        // one. With SaveFails set nothing is thrown; the caller can tell the failure only because
        // NeedSave stays true.
        Note(ASaveAs ? QStringLiteral("SaveAs") : QStringLiteral("Save"));
        if (!SaveFails)
            FNeedSave = false;
    }
    bool IsTimeUsed() const override { return TimeUsed; }
    void WeekDaysCol() override { Note("WeekDaysCol"); }
    void FillFastMenu(QMenu *) override { Note("FillFastMenu"); }
    void ShowTutorial(TSlide) override { Note("ShowTutorial"); }
    void OpenOptions(int) override { Note("OpenOptions"); }
    void EditDocument() override { Note("EditDocument"); }
    void SetKernelUpdating(bool AValue) override { Note(QStringLiteral("SetKernelUpdating(%1)").arg(AValue)); }
    QString ActiveViewTab() const override { return ViewTab; }
    void SetActiveViewTab(const QString &ATab) override { ViewTab = ATab; }
    QString DefaultViewFilter() const override { return ViewFilter; }
    void SetDefaultViewFilter(const QString &AFilter) override
    {
        Note("SetDefaultViewFilter");
        ViewFilter = AFilter;
    }
    // A caller that wants to keep the filter has to read it before this call and set it again
    // afterwards. A wrong order shows up as the text "overwritten" in ViewFilter.
    void SaveView() override
    {
        Note("SaveView");
        // Storing the layout overwrites the default view's filter.
        ViewFilter = QStringLiteral("overwritten");
    }
    void UpdateCode() override { Note("UpdateCode"); }
    bool IsRatingUsed() const override { return RatingUsed; }
    void CalcScoring() override { Note("CalcScoring"); }
    void UpdateViewMenu() override { Note("UpdateViewMenu"); }
    void FillFilterList() override { Note("FillFilterList"); }
    bool IsRatioInKernel() const override { return RatioInKernel; }
    bool KernelHasRatios() const override { return HasRatios; }
    void SelectFirstKernelRatio() override { Note("SelectFirstKernelRatio"); }
    void LoadView() override { Note("LoadView"); }
    void FillData() override { Note("FillData"); }
    void BeginFastPivotUpdate() override { Note("BeginFastPivotUpdate"); }
    void EndFastPivotUpdate() override { Note("EndFastPivotUpdate"); }
    // The frame plays its own button, so a tutorial aimed at the button is logged with the target
    // "Frame_" followed by the document name.
    QWidget *RatesButton() override { return this; }

    bool IsPeriodColumn() const override { return PeriodColumn; }
    bool IsNumericParam() const override { return NumericParam; }
    bool HasVisibleSetParam() const override { return VisibleSetParam; }
    bool GetIsCRM() const override { return IsCrm; }
    bool IsTrendValid() const override { return TrendValid; }
    bool LeadersInRed() const override { return Leaders; }
    bool InvertSort() const override { return Inverted; }
    TRatingType RatingType() const override { return Rating; }
    TEntityType EntityType() const override { return Entity; }
    bool IsRatioValid(const QString &ARatioName) const override { return ValidRatios.contains(ARatioName); }
    bool ClearValues() const override { return Unrounded; }
    bool HideLegend() const override { return LegendHidden; }
    QString RatioName() const override { return Ratio; }
    void ReapplyRatio() override { Note("ReapplyRatio"); }
    void SetRatesButtonText(const QString &AText) override { RatesText = AText; }
    TBarType BarType() const override { return Bar; }
    TChartStyle DrawChartStyle() const override { return Style; }
    QString RatioScoringName() const override { return RatioScoring; }
    QStringList ConversionRatioNames() const override { return ConversionRatios; }
    TFramePeriods Periods() const override
    {
        // Lets a test check how the caller copes with a frame that cannot give its periods: it
        // gets an exception in place of values.
        if (PeriodsThrow)
            throw Exception(QStringLiteral("no periods"));
        return PeriodValues;
    }
    TFrameBars Bars() const override { return BarValues; }
    TRobotSets RobotSets() const override { return Robot; }
    void SetRobotSets(const TRobotSets &ASets) override { Robot = ASets; }
    void FillRobot() override { Note("FillRobot"); }
    void SetProjectPeriodFast(TPeriodFast AValue) override
    {
        Note(QStringLiteral("SetProjectPeriodFast(%1)").arg(EnumName(AValue)));
    }
    void CopyChart() override { Note("CopyChart"); }
    void CopyActiveGrid() override { Note("CopyActiveGrid"); }
    void CopyCell() override { Note("CopyCell"); }
    void CopyPropertiesGrid() override { Note("CopyPropertiesGrid"); }
    void CopyChartHint() override { Note("CopyChartHint"); }
    void HideActiveColumn() override { Note("HideActiveColumn"); }
    void SetTemporaryFilter() override { Note("SetTemporaryFilter"); }
    void DoFilterFromRatio() override { Note("DoFilterFromRatio"); }
    void ShowManualDiv() override { Note("ShowManualDiv"); }
    bool ShowVisibleSet() override
    {
        Note("ShowVisibleSet");
        return true;
    }
    void AddToScoring() override { Note("AddToScoring"); }
    void AddToRating() override { Note("AddToRating"); }
    void CreareReportToExcel() override { Note("CreareReportToExcel"); }
    void CreateReportToWord() override { Note("CreateReportToWord"); }
    void ShowDashboard() override { Note("ShowDashboard"); }
    void FocusDataGrid() override { Note("FocusDataGrid"); }
    QString RatioForSub() const override { return RatioUnderMouse; }
    // An empty name finds nothing. Any other name finds the same FoundRatio, which is null until a
    // test sets it, so the name itself is not checked.
    TRatio *FindRatio(const QString &ARatioName) const override { return ARatioName.isEmpty() ? nullptr : FoundRatio; }
    void RepaintActiveGrid() override { Note("RepaintActiveGrid"); }
    TProject *Project() const override { return nullptr; }
    int SelectedParamIndexInDataSet() const override { return SelectedParamIndex; }
    bool IsSelectedParamTime() const override { return SelectedParamTime; }
    bool Reload(bool AShowDialog) override
    {
        Note(QStringLiteral("Reload(%1)").arg(AShowDialog));
        return ReloadSucceeds;
    }
    bool HasSubKernels() const override { return SubKernels; }
    void ReadUserRatios() override { Note("ReadUserRatios"); }
    void ClearCache() override { Note("ClearCache"); }
    bool FullUpdate() override
    {
        Note("FullUpdate");
        // The result follows IsCrm, so one field decides both what GetIsCRM answers and whether a
        // full update reports true.
        return IsCrm;
    }

    // What the ribbon reads.
    bool PeriodColumn = false;
    bool NumericParam = false;
    bool VisibleSetParam = false;
    bool IsCrm = false;
    bool TrendValid = false;
    bool Leaders = false;
    bool Inverted = false;
    TRatingType Rating = TRatingType::None;
    TEntityType Entity = TEntityType::None;
    QStringList ValidRatios;
    bool Unrounded = false;
    bool LegendHidden = false;
    QString Ratio;
    QString RatesText;
    TBarType Bar = TBarType::Auto;
    TChartStyle Style = TChartStyle::None;
    QString RatioScoring;
    QStringList ConversionRatios;
    TFramePeriods PeriodValues;
    bool PeriodsThrow = false;
    TFrameBars BarValues;
    TRobotSets Robot;
    QString RatioUnderMouse;
    TRatio *FoundRatio = nullptr;
    int SelectedParamIndex = -1;
    bool SelectedParamTime = false;
    bool ReloadSucceeds = true;
    bool SubKernels = false;

    bool SaveFails = false;
    bool TimeUsed = false;
    bool RatingUsed = false;
    bool RatioInKernel = true;
    bool HasRatios = true;
    QString ViewTab = QStringLiteral("tbFullPivot");
    QString ViewFilter;
    TTabItemClose *Tab = nullptr;

    // What the HTML report reads: the project file, the grid text by view name (the
    // view loaded last; "" before any), the chart and the Ratios table.
    TQRDQrdFile *QrdFile() const override { return Qrd; }
    // A null view is logged as "LoadView:" with no name and leaves the loaded view and the active
    // tab as they were. The colon tells these entries apart from the overload without a parameter,
    // which logs plain "LoadView".
    void LoadView(TQRDView *AView) override
    {
        Note(QStringLiteral("LoadView:") + (AView ? AView->Name : QString()));
        if (AView) {
            LoadedView = AView->Name;
            ViewTab = AView->TabName;
        }
    }
    void SetChartSizeForHTML() override { Note("SetChartSizeForHTML"); }
    // Grids keeps its texts with semicolons. For another separator they are replaced on the way
    // out, so "a;b" asked for with a comma comes back as "a,b", while the stored text stays
    // unchanged. A view without an entry in Grids gives an empty text.
    QString ActiveGridToString(QChar ASeparator, bool ALinkFormulas) const override
    {
        GridLinkFormulas = ALinkFormulas;
        QString text = Grids.value(LoadedView);
        return ASeparator == QLatin1Char(';') ? text : text.replace(QLatin1Char(';'), ASeparator);
    }
    QWidget *DashboardChart() const override { return ChartWidget; }
    QString RatiosHtml() const override { return RatiosTable; }
    TEvaluation RatiosEvaluation() const override { return Evaluation; }

    TQRDQrdFile *Qrd = nullptr;
    QString LoadedView;
    QHash<QString, QString> Grids;
    // Written by a const method, hence mutable. It starts as true, so a test that finds false
    // knows that a grid was asked for with false.
    mutable bool GridLinkFormulas = true;
    QWidget *ChartWidget = nullptr;
    QString RatiosTable;
    TEvaluation Evaluation = TEvaluation::None;

private:
    // Puts the document name in front, as in "Deals.qrd:Save", because the frames of one test
    // share a log.
    void Note(const QString &AText)
    {
        if (FLog)
            FLog->append(FName + QLatin1Char(':') + AText);
    }

    QString FName;
    bool FIsQrd;
    bool FNeedSave;
    QStringList *FLog;
};

// GoogleTest builds a new object for each test, but the registrations and settings touched here
// are shared by the whole process. What SetUp installs must therefore be undone in TearDown, or
// the next test starts with leftovers.
class ShellFixture : public ::testing::Test, protected TestSettingsEnvironment
{
protected:
    void SetUp() override
    {
        // On failure this returns at once and the test body is skipped, yet GoogleTest still runs
        // TearDown. The steps there must therefore cope with a window and a data module that were
        // never made.
        ASSERT_TRUE(Apply());
        RegisterWidgetTranslator();
        RegisterShellDocumentKinds();
        DataModuleObject = std::make_unique<TdmMain>();
        // The lambda keeps the address of this fixture, so TearDown has to clear the factory
        // before the fixture is destroyed.
        SetTutorialFactory([this](QWidget *) { return std::make_unique<FakeTutorial>(TutorialCalls); });
        // Set for each test, so that values left by an earlier one cannot decide which slide or
        // counter this one starts with.
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        ExtRep = false;
        DrillCutShown = 0;
    }

    void TearDown() override
    {
        // The window goes first, while the settings, the data module and the document kinds it was
        // opened over still exist.
        Window.reset();
        // Also reached when a test made no settings or has already finalized them itself, so it
        // must accept being called with none present.
        FinalizeSettings();
        SetTutorialFactory(nullptr);
        DataModuleObject.reset();
        UnregisterShellDocumentKinds();
        Restore();
        OpenLastAutomatic = false;
        OpenedProjectsCount = 0;
    }

    // Reads the file afresh on each call, so a change still held in memory does not show up here.
    QString IniText() const { return QString::fromUtf8(ReadTestFile(IniPath())); }

    // Creates the settings (over whatever the test wrote to the file) and the window.
    TMainForm &OpenWindow()
    {
        // The settings come before the window that works with them; TearDown goes the other way
        // round.
        InitializeSettings();
        Window = std::make_unique<TMainForm>();
        // An empty command line, so the window is given no file to open.
        Window->SetCommandLine({});
        return *Window;
    }

    // Adds existing files to the recent list, the first name ending up on top.
    QStringList AddRecentFiles(int ACount)
    {
        QStringList names;
        for (int i = 0; i < ACount; ++i)
            names << WriteTestFile(Path(QStringLiteral("docs/file%1.csv").arg(i)), "a;b\n1;2\n");
        // Walks backwards because the latest addition goes on top: with three files, file2 is
        // added first and file0 last, so file0 leads the list and the returned names match its
        // order.
        for (auto it = names.crbegin(); it != names.crend(); ++it)
            Settings->AddRecentDocument(*it);
        return names;
    }

    // Requires OpenWindow to have run. The fixture does not delete the frame, which is handed over
    // to the window with its tab, so the returned pointer must not be used once that tab may be
    // gone.
    FakeFrame *AddFrame(const QString &AName, bool AIsQrd = false, bool ANeedSave = false)
    {
        auto *frame = new FakeFrame(AName, AIsQrd, ANeedSave, &FrameLog);
        Window->InsertDocumentTab(frame);
        return frame;
    }

    // The cast is not checked at run time. It holds only while the window keeps a
    // TPendingOpenRoad; with another type behind OpenRoad the behaviour would be undefined.
    const TPendingOpenRoad &Road() { return static_cast<const TPendingOpenRoad &>(Window->OpenRoad()); }

    // Declared ahead of the data module and the window, so it is built before them and destroyed
    // after them.
    FakeUserInterface Ui;
    std::unique_ptr<TdmMain> DataModuleObject;
    std::unique_ptr<TMainForm> Window;
    QList<TTutorialCall> TutorialCalls;
    QStringList FrameLog;
};
