#pragma once

// The two sides of a document tab. The shell sees each analysis frame through
// IAnalysisFrame; a frame reaches the main window only through IFrameHost, so
// neither includes the other's header and both are tested against fakes.

#include "Frames/zkTutorial.h"
#include "Platform/zkServiceSlot.h"

#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QAction;
class QMenu;
class QObject;
class QWidget;
class TSelectView;
class TTabItemClose;

class IAnalysisFrame;

// Raised after a frame changed its state.
using TOnUpdate = std::function<void(IAnalysisFrame *AFrame)>;

// What the main window asks of the frame in a document tab.
class IAnalysisFrame
{
public:
    virtual ~IAnalysisFrame() = default;

    // The frame's widget; the document tab takes it and frees it (and with it
    // the frame and its project) when the tab goes.
    virtual QWidget *Widget() = 0;
    // Places the frame in its document tab.
    virtual void SetThisTab(TTabItemClose *ATab) = 0;

    // The project file name without folder; the document's full name.
    virtual QString DocumentName() const = 0;
    virtual QString DocumentFullName() const = 0;
    // The document is a project file.
    virtual bool IsQrdFile() const = 0;
    virtual bool NeedSave() const = 0;
    virtual void SetNeedSave(bool AValue) = 0;
    // In place, or under a name the user picks; NeedSave tells whether it was saved.
    virtual void Save(bool ASaveAs) = 0;

    virtual bool IsTimeUsed() const = 0;
    virtual void WeekDaysCol() = 0;
    virtual void FillFastMenu(QMenu *AMenu) = 0;
    virtual void ShowTutorial(TSlide ASlide) = 0;
    virtual void OpenOptions(int APage) = 0;
    virtual void EditDocument() = 0;
    // Marks the kernel as being edited while a dialog changes it.
    virtual void SetKernelUpdating(bool AValue) = 0;

    // The view tab shown ("tbFullPivot", "tbFastPivot", "tbData", "tbRobot", ...).
    virtual QString ActiveViewTab() const = 0;
    virtual void SetActiveViewTab(const QString &ATabName) = 0;

    // Re-applying the document after a settings dialog.
    // The filter of the project file's default view.
    virtual QString DefaultViewFilter() const = 0;
    virtual void SetDefaultViewFilter(const QString &AFilter) = 0;
    // Stores the frame's layout in its current view.
    virtual void SaveView() = 0;
    // The kernel recompiles the project's code.
    virtual void UpdateCode() = 0;
    // The rating definition has a rating type other than None.
    virtual bool IsRatingUsed() const = 0;
    virtual void CalcScoring() = 0;
    virtual void UpdateViewMenu() = 0;
    virtual void FillFilterList() = 0;
    // The frame's ratio is still one of the kernel's ratios.
    virtual bool IsRatioInKernel() const = 0;
    virtual bool KernelHasRatios() const = 0;
    virtual void SelectFirstKernelRatio() = 0;
    // Re-applies the current view.
    virtual void LoadView() = 0;
    virtual void FillData() = 0;
    // The Ratios grid holds its painting while it is refilled.
    virtual void BeginFastPivotUpdate() = 0;
    virtual void EndFastPivotUpdate() = 0;
    // The frame's ratio button (a tutorial target).
    virtual QWidget *RatesButton() = 0;

    // The dialogs on one column: the "Segments" dialog ("Others"; true when it was
    // confirmed) and the range boundaries, and whether a column for them is chosen.
    virtual bool ShowVisibleSet() { return false; }
    virtual void ShowManualDiv() {}
    virtual bool HasVisibleSetParam() const { return false; }
    virtual bool IsNumericParam() const { return false; }
};

// The main window's services for its frames.
class IFrameHost
{
public:
    virtual ~IFrameHost() = default;

    // The frame of the active document tab; raises the no-document error
    // without one, so it is never null.
    virtual IAnalysisFrame *GetCurFrame() const = 0;
    // The view chooser pop-up.
    virtual TSelectView *SelectView() = 0;
    // Activates the tab of that open file (a project file also by its bare name).
    virtual bool ActiveTabByFileName(const QString &AFileName) = 0;
    // Re-applies the current document after a settings dialog.
    virtual void UpdateAfterSettings() = 0;
    // Reloads every open document; the dashboard's automatic update allows no dialogs.
    virtual void acUpdateAllProjectsExecute(bool AAllowDialogs) = 0;
    virtual void UpdateActionsEnabled() = 0;
    virtual void acFiltersRatiosExecute(QObject *ASender) = 0;
    virtual void UpdateUserRatiosForChart() = 0;
    virtual void acCompareCurMonthSameLastMonthExecute() = 0;
    // The handler the main window gives each frame as its OnUpdate.
    virtual void DoUpdateValues(IAnalysisFrame *AFrame) = 0;
    // Open the frame's column dialogs, which live with the window's forms.
    virtual bool ShowVisibleSet(IAnalysisFrame *) { return false; }
    virtual void ShowManualDiv(IAnalysisFrame *) {}

    // The window's commands, menus and named controls (tutorial targets, combo
    // boxes, pop-up buttons); null for an unknown name.
    virtual QAction *Action(const QString &AName) const = 0;
    virtual QMenu *Menu(const QString &AName) const = 0;
    virtual QWidget *Control(const QString &AName) const = 0;
    virtual ITutorial &Tutorial() = 0;
};

// The main window once it exists, else null.
IFrameHost *FrameHost();
TServiceSlot<IFrameHost> &FrameHostSlot();

// Makes each button stay pressed after a click, like a toggle.
void SetButtonsStaysPressed(const QList<QAbstractButton *> &AButtons);
