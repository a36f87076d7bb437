#pragma once

// A project built from a small table in memory (no file), loaded on a fixed clock,
// a fake host with a silent tutorial, and the scripted user interface; a canvas
// that records what the painter draws with a font of fixed width, so geometry is
// checked exactly.

#include "AcceptOfferedSettings.h"
#include "FakeUserInterface.h"
#include "TestFiles.h"

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkCellDraw.h"
#include "Frames/zkFrameHost.h"

#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A document whose table the test gives.
class TMemoryDocument final : public TDocument
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.mem"); }
    QString GetFilterString() const override { return QStringLiteral("Memory(*.mem)|*.mem"); }
    bool Reload() override { return true; }
    // Like a database source: no file behind it.
    bool GetIsFile() const override { return false; }
};

// The main window's services as a frame sees them; named actions on request.
class FakeHost final : public IFrameHost
{
public:
    IAnalysisFrame *GetCurFrame() const override { return CurrentFrame ? CurrentFrame() : nullptr; }
    TSelectView *SelectView() override { return nullptr; }
    bool ActiveTabByFileName(const QString &AFileName) override
    {
        ActivatedTabs << AFileName;
        return false;
    }
    void UpdateAfterSettings() override {}
    void acUpdateAllProjectsExecute(bool AAllowDialogs) override
    {
        if (OnUpdateAll)
            OnUpdateAll(AAllowDialogs);
    }
    void UpdateActionsEnabled() override { ++ActionUpdates; }
    void acFiltersRatiosExecute(QObject *) override {}
    void UpdateUserRatiosForChart() override {}
    void acCompareCurMonthSameLastMonthExecute() override { ++CompareCalls; }
    void DoUpdateValues(IAnalysisFrame *) override {}
    bool ShowVisibleSet(IAnalysisFrame *AFrame) override
    {
        DialogCalls.append({"ShowVisibleSet", AFrame});
        return true;
    }
    void ShowManualDiv(IAnalysisFrame *AFrame) override { DialogCalls.append({"ShowManualDiv", AFrame}); }
    QAction *Action(const QString &AName) const override
    {
        for (QAction *a : Owner.findChildren<QAction *>())
            if (a->objectName() == AName)
                return a;
        return nullptr;
    }
    QMenu *Menu(const QString &) const override { return nullptr; }
    QWidget *Control(const QString &AName) const override { return Controls.value(AName); }
    ITutorial &Tutorial() override { return *Tutor; }

    QAction *AddAction(const QString &AName, const QString &AText)
    {
        auto *action = new QAction(AText, &Owner);
        action->setObjectName(AName);
        return action;
    }

    QWidget Owner;
    // The window's named controls a test gives (combo boxes, the ribbon's tabs).
    QHash<QString, QWidget *> Controls;
    // The frame of the active document tab, as the test decides.
    std::function<IAnalysisFrame *()> CurrentFrame;
    std::function<void(bool AAllowDialogs)> OnUpdateAll;
    int CompareCalls = 0;
    // The stand-in that shows nothing.
    std::unique_ptr<ITutorial> Tutor = CreateTutorial(nullptr);
    int ActionUpdates = 0;
    // The document tabs asked for, by file name.
    QStringList ActivatedTabs;
    // The column dialogs the frame asked for, with the frame.
    QList<QPair<QString, IAnalysisFrame *>> DialogCalls;

private:
    TScopedService<IFrameHost> FRegistration{FrameHostSlot(), this};
};

// Texts of a fixed width (size × 0.5 per character, height size × 1.25, a size above
// the baseline).
class RecordingCanvas final : public ICellCanvas
{
public:
    struct Op
    {
        QString Kind; // "fill", "frame", "line", "text"
        QRectF Rect;
        TAlphaColor Color = 0;
        QString Text;
        TTextStyle Style;
    };

    void FillRect(const QRectF &ARect, TAlphaColor AColor, double, double) override
    {
        Ops.push_back({"fill", ARect, AColor, {}, {}});
    }
    void FrameRect(const QRectF &ARect, TAlphaColor AColor, double, double) override
    {
        Ops.push_back({"frame", ARect, AColor, {}, {}});
    }
    void Line(QPointF AFrom, QPointF ATo, TAlphaColor AColor, double) override
    {
        Ops.push_back({"line", QRectF(AFrom, ATo), AColor, {}, {}});
    }
    void Text(const QRectF &ARect, const QString &AText, const TTextStyle &AStyle) override
    {
        Ops.push_back({"text", ARect, AStyle.Color, AText, AStyle});
    }
    QSizeF MeasureText(const QString &AText, double ASize, bool) const override
    {
        return {AText.size() * ASize * 0.5, ASize * 1.25};
    }
    double Ascent(double ASize, bool) const override { return ASize; }

    std::vector<Op> Of(const QString &AKind) const
    {
        std::vector<Op> out;
        for (const Op &op : Ops)
            if (op.Kind == AKind)
                out.push_back(op);
        return out;
    }

    std::vector<Op> Ops;
};

// One row of the small sales table.
struct MemoryRow
{
    const char *Date;
    const char *Manager;
    const char *Region;
    const char *Amount;
};

class FrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        GlobalStringsBase = GlobalStrings;
        TProject::SetSettingsDialog([](TFinance *AFin, bool) { return AcceptOfferedSettings(AFin); });
    }
    void TearDown() override { TProject::SetSettingsDialog(nullptr); }

    static std::vector<MemoryRow> SalesRows()
    {
        return {
            {"2024-05-14", "Ann", "North", "100"}, {"2024-05-13", "Ann", "South", "250"},
            {"2024-05-10", "Bob", "North", "75"},  {"2024-05-02", "Bob", "East", "20"},
            {"2024-04-20", "Ann", "North", "60"},  {"2024-04-12", "Cyrill", "West", "300"},
            {"2024-04-03", "Bob", "North", "40"},  {"2024-05-15", "Ann", "East", "80"},
            {"2024-05-15", "Bob", "South", "30"},  {"2024-05-11", "Dora", "North", "55"},
            {"2024-05-09", "Ann", "South", "65"},  {"2024-04-28", "Dora", "West", "95"},
        };
    }

    // A project over the table, its kernel loaded.
    std::unique_ptr<TProject> MakeProject(const std::vector<MemoryRow> &ARows = SalesRows())
    {
        TGridArray data;
        data.append({"Date", "Manager", "Region", "Amount"});
        for (const MemoryRow &r : ARows)
            data.append({QString::fromUtf8(r.Date), QString::fromUtf8(r.Manager), QString::fromUtf8(r.Region),
                         QString::fromUtf8(r.Amount)});
        return MakeProjectOf(data);
    }

    // A project over any table (header row first).
    std::unique_ptr<TProject> MakeProjectOf(const TGridArray &AData)
    {
        auto document = std::make_shared<TMemoryDocument>();
        document->SetData(AData);
        document->SetFullPath(QStringLiteral("Sales.mem"));
        auto project = std::make_unique<TProject>();
        project->Fin()->SetClock(&Clock);
        project->AddDocument(document);
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        return project;
    }

    // A frame holding a fresh project (of the sales table unless given), laid out at a fixed size.
    std::unique_ptr<TFrameAnalyze> MakeFrame(std::unique_ptr<TProject> AProject = nullptr)
    {
        auto frame = std::make_unique<TFrameAnalyze>();
        frame->resize(1100, 620);
        frame->AddNewProject(AProject ? std::move(AProject) : MakeProject());
        return frame;
    }

    static TParameter *Param(TFinance &AFin, const QString &AName)
    {
        for (TParameter *p : AFin.Parameters())
            if (p->Name() == AName)
                return p;
        return nullptr;
    }
    static int ColumnOf(TFinance &AFin, const QString &AName)
    {
        for (std::size_t i = 0; i < AFin.Parameters().size(); ++i)
            if (AFin.Parameters()[i]->Name() == AName)
                return int(i);
        return -1;
    }

    FakeUserInterface Ui;
    FakeHost Host;
    TFixedKernelClock Clock{EncodeDateTime(2024, 5, 15, 14, 0, 0)};
};
