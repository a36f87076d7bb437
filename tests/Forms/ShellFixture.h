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
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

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
    explicit FakeTutorial(QList<TTutorialCall> &ACalls) : FCalls(ACalls) {}

    bool TryTutorial(TSlide ASlide, QWidget *AControl, double) override
    {
        FCalls.append({"try", ASlide, AControl ? AControl->objectName() : QString()});
        return false;
    }
    bool PopupOnTarget(QWidget *AControl, TSlide ASlide, double) override
    {
        FCalls.append({"popup", ASlide, AControl ? AControl->objectName() : QString()});
        return false;
    }
    void SetVisibleTutorial(bool AValue) override
    {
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
    void SetOnOtherClick(std::function<void()>) override {}

private:
    QList<TTutorialCall> &FCalls;
    QString FFileDoc;
};

// A document frame that records the window's calls in one log.
class FakeFrame final : public QWidget, public IAnalysisFrame
{
public:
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
        Note(QStringLiteral("SetNeedSave(%1)").arg(AValue));
        FNeedSave = AValue;
    }
    void Save(bool ASaveAs) override
    {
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
    QWidget *RatesButton() override { return this; }

    bool SaveFails = false;
    bool TimeUsed = false;
    bool RatingUsed = false;
    bool RatioInKernel = true;
    bool HasRatios = true;
    QString ViewTab = QStringLiteral("tbFullPivot");
    QString ViewFilter;
    TTabItemClose *Tab = nullptr;

private:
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

class ShellFixture : public ::testing::Test, protected TestSettingsEnvironment
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Apply());
        RegisterWidgetTranslator();
        RegisterShellDocumentKinds();
        DataModuleObject = std::make_unique<TdmMain>();
        SetTutorialFactory([this](QWidget *) { return std::make_unique<FakeTutorial>(TutorialCalls); });
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        ExtRep = false;
        DrillCutShown = 0;
    }

    void TearDown() override
    {
        Window.reset();
        FinalizeSettings();
        SetTutorialFactory(nullptr);
        DataModuleObject.reset();
        UnregisterShellDocumentKinds();
        Restore();
        OpenLastAutomatic = false;
        OpenedProjectsCount = 0;
    }

    QString IniText() const { return QString::fromUtf8(ReadTestFile(IniPath())); }

    // Creates the settings (over whatever the test wrote to the file) and the window.
    TMainForm &OpenWindow()
    {
        InitializeSettings();
        Window = std::make_unique<TMainForm>();
        Window->SetCommandLine({});
        return *Window;
    }

    // Adds existing files to the recent list, the first name ending up on top.
    QStringList AddRecentFiles(int ACount)
    {
        QStringList names;
        for (int i = 0; i < ACount; ++i)
            names << WriteTestFile(Path(QStringLiteral("docs/file%1.csv").arg(i)), "a;b\n1;2\n");
        for (auto it = names.crbegin(); it != names.crend(); ++it)
            Settings->AddRecentDocument(*it);
        return names;
    }

    FakeFrame *AddFrame(const QString &AName, bool AIsQrd = false, bool ANeedSave = false)
    {
        auto *frame = new FakeFrame(AName, AIsQrd, ANeedSave, &FrameLog);
        Window->InsertDocumentTab(frame);
        return frame;
    }

    const TPendingOpenRoad &Road() { return static_cast<const TPendingOpenRoad &>(Window->OpenRoad()); }

    FakeUserInterface Ui;
    std::unique_ptr<TdmMain> DataModuleObject;
    std::unique_ptr<TMainForm> Window;
    QList<TTutorialCall> TutorialCalls;
    QStringList FrameLog;
};
