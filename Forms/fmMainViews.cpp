// The main window's saved-views commands: the views of the current document in the
// ribbon's "View" group, and the chooser behind "Select View" with the views of every
// open document.

#include "Forms/fmMain.h"

#include "Controls/GUI.Ribbon.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Forms/zkViewNames.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/fmSelectView.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QToolButton>

namespace {

// Runs its handler when the mouse enters or moves over the watched widget.
class TMouseOver final : public QObject
{
public:
    // The watched widget is passed as parent too, so the filter is deleted with it and its handler
    // cannot be called for a widget that is gone.
    TMouseOver(QObject *AParent, std::function<void()> AHandler) : QObject(AParent), FHandler(std::move(AHandler)) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // The handler runs before the event goes on. The base class returns false, so the widget
        // still gets its mouse events.
        if (AEvent->type() == QEvent::MouseMove || AEvent->type() == QEvent::Enter)
            FHandler();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FHandler;
};

// Null when any link of the chain is missing: no frame, no project or no QRD file. Callers
// therefore need to test only this one pointer.
TQRDViews *ViewsOf(const IAnalysisFrame *AFrame)
{
    TProject *project = AFrame ? AFrame->Project() : nullptr;
    return project && project->QrdFile() ? project->QrdFile()->Views() : nullptr;
}

// The items of ASource, with its selection.
void CopyItems(const QComboBox &ASource, QComboBox &ATarget)
{
    // Clearing and filling would emit index changes for states that exist only during the copy. Qt
    // also selects the first item added to an empty combo box, so the source's index is set last;
    // -1 leaves nothing selected.
    const QSignalBlocker blocker(ATarget);
    ATarget.clear();
    for (int i = 0; i < ASource.count(); ++i)
        ATarget.addItem(ASource.itemText(i), ASource.itemData(i));
    ATarget.setCurrentIndex(ASource.currentIndex());
}

} // namespace

// Connects the commands and the widgets to their handlers. Both combo boxes are looked up by
// object name and used without a test, here and in the handlers, so the layout must contain them
// under exactly these names.
void TMainForm::BindViewCommands()
{
    Bind("acNewView", [this] { acNewViewExecute(); });
    Bind("acSaveView", [this] { acSaveViewExecute(); });
    Bind("acDeleteView", [this] { acDeleteViewExecute(); });
    auto *views = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews"));
    views->setEnabled(true);
    Layout1->findChild<QComboBox *>(QStringLiteral("cbeViewSaveTo"))->setEnabled(true);
    // A choice in the list, by mouse or keyboard, once its popup is closed.
    connect(views, &QComboBox::activated, this, [this] { RunHandler(this, [this] { cbeViewsClosePopup(); }); });
    connect(UISelectView, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { UISelectViewClick(); }); });
    // Without tracking, Qt sends move events only while a mouse button is held, and the chooser
    // would not close on a plain pass of the mouse.
    UIRibbonScrollBox1->setMouseTracking(true);
    UIRibbonScrollBox1->installEventFilter(
        new TMouseOver(UIRibbonScrollBox1, [this] { RunHandler(this, [this] { UIRibbonScrollBox1MouseMove(); }); }));
}

// Rebuilds the view list from the current frame and passes it on to the save list and, if it
// exists, to the chooser. Without a frame the lists stay as they are; a frame without views
// empties them.
void TMainForm::FillViewsCombo()
{
    IAnalysisFrame *frame = FCurFrame;
    if (!frame)
        return;
    auto *combo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews"));
    auto *saveTo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViewSaveTo"));
    frame->UpdateViewMenu();
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        if (TQRDViews *views = ViewsOf(frame)) {
            // A document without views gets one automatic view, which is also made the active one,
            // so the list has an entry to select.
            if (views->IsEmpty()) {
                views->Add()->Name = AutomaticViewName();
                views->ActiveView = AutomaticViewName();
            }
            // Each item carries its view by its stored name.
            for (const TQRDView *view : *views)
                combo->addItem(ListedViewName(view->Name), view->Name);
            // An active name that is not listed gives -1 and falls back to the first entry; only
            // an empty list ends with no selection.
            const int active = combo->findText(views->ActiveView, Qt::MatchExactly);
            combo->setCurrentIndex(active >= 0 ? active : (combo->count() > 0 ? 0 : -1));
        }
    }
    // A refill keeps the save target the user chose while it is still listed.
    const QString target = saveTo->currentText();
    CopyItems(*combo, *saveTo);
    // CopyItems has just moved the save list to the combo's entry, which is why the target was
    // read before it. With "A" shown and "B" as target, the copy selects "A" and this step returns
    // to "B"; if "B" is no longer listed, "A" stays.
    if (const int kept = saveTo->findText(target, Qt::MatchExactly); kept >= 0) {
        const QSignalBlocker blocker(saveTo);
        saveTo->setCurrentIndex(kept);
    }
    if (FSelectView)
        CopyItems(*combo, *FSelectView->ViewSaveTo());
}

// Adds a view under a name the user enters and saves the frame's state into it. Cancelling the
// query or entering only blanks leaves the views unchanged.
void TMainForm::acNewViewExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    TQRDViews *views = ViewsOf(frame);
    if (!views)
        return;
    const auto *combo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews"));
    QString name = ProposedViewName(combo->count());
    if (!UserInterface().InputQuery(GlobalStrings.InputViewName, GlobalStrings.InputViewName, name))
        return;
    // A view without a name could not be chosen again.
    if (name.trimmed().isEmpty())
        return;
    // The predicate tells which names this document already uses, so a repeated entry does not
    // give two views the same key for GetByName.
    name = UniqueViewName(name, [views](const QString &AName) { return views->GetByName(AName) != nullptr; });
    TQRDView *view = views->Add();
    view->Name = name;
    // The active view is set before the refill, because FillViewsCombo selects its entry by this
    // name.
    views->ActiveView = name;
    frame->SetLastViewName(name);
    frame->SaveView(view);
    FillViewsCombo();
    auto *saveTo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViewSaveTo"));
    // The refill keeps the earlier save target, so the new view has to be made the target
    // explicitly.
    saveTo->setCurrentIndex(saveTo->findText(combo->currentText(), Qt::MatchExactly));
    if (FSelectView && FSelectView->isVisible())
        FSelectView->hide();
}

// Overwrites the view chosen in the save list, which can differ from the one selected in the views
// combo, and then runs the document's save command.
void TMainForm::acSaveViewExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    const auto *saveTo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViewSaveTo"));
    if (saveTo->currentIndex() < 0) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.NoViewsToSave);
        return;
    }
    TQRDViews *views = ViewsOf(frame);
    // The lookup uses the item's data, the stored name, since the text shown may be another. A
    // missing frame also ends here with a null view, so the frame is not used below without one.
    TQRDView *view = views ? views->GetByName(saveTo->currentData().toString()) : nullptr;
    if (!view)
        return;
    frame->SaveView(view);
    acSaveExecute(false);
}

// The last remaining view cannot be deleted: with one entry or none the command does nothing.
void TMainForm::acDeleteViewExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    auto *combo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews"));
    if (combo->count() <= 1)
        return;
    frame->DeleteViewFromXml(frame->LastViewName());
    {
        // Removing the current entry makes Qt select a neighbour; the blocker keeps that passing
        // selection from being signalled.
        const QSignalBlocker blocker(combo);
        combo->removeItem(combo->currentIndex());
    }
    // The default view is listed under its translated text.
    frame->SetLastViewName(combo->itemData(0).toString());
    frame->LoadView(nullptr);
    FillViewsCombo();
}

// After the frame has handled the change, the chosen view also becomes the save target, so a
// following save goes to the view just picked.
void TMainForm::cbeViewsClosePopup()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->ViewChanged();
    const auto *combo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews"));
    auto *saveTo = Layout1->findChild<QComboBox *>(QStringLiteral("cbeViewSaveTo"));
    saveTo->setCurrentIndex(saveTo->findText(combo->currentText(), Qt::MatchExactly));
}

// Works as a toggle: a second click hides the chooser and returns before the list is rebuilt.
// Filling it on each showing picks up documents and views that have changed meanwhile.
void TMainForm::UISelectViewClick()
{
    FTutorial->TryTutorial(TSlide::sHighLightLessons, UISelectView);
    TSelectView *chooser = SelectView();
    // The point 24 pixels below the button's top edge, converted to the main window's coordinates.
    chooser->move(UISelectView->mapTo(this, QPoint(0, 24)));
    chooser->setVisible(!chooser->isVisible());
    if (!chooser->isVisible())
        return;
    chooser->raise();
    chooser->ViewsList()->setFocus();
    {
        QListWidget *list = chooser->ViewsList();
        // Painting is held back while the list is emptied and refilled, so the intermediate states
        // do not flicker.
        list->setUpdatesEnabled(false);
        chooser->ClearViews();
        // Tabs without an analysis frame or a project are skipped. The tab goes along with the
        // project so that a click on an entry can bring that document to the front.
        for (TTabItemClose *tab : DocumentTabs())
            if (IAnalysisFrame *frame = FrameOf(tab); frame && frame->Project())
                chooser->FillViews(frame->Project(), tab);
        list->setUpdatesEnabled(true);
    }
    CopyItems(*Layout1->findChild<QComboBox *>(QStringLiteral("cbeViews")), *chooser->ViewSaveTo());
}

void TMainForm::lbSelectViewItemClick(QListWidgetItem *AItem)
{
    if (!AItem)
        return;
    auto *tab = qobject_cast<QWidget *>(AItem->data(TSelectView::TabRole).value<QObject *>());
    // The tab may have been closed since the chooser was filled.
    if (tab && tbcAnalyze->indexOf(tab) >= 0)
        tbcAnalyze->setCurrentWidget(tab);
    // The frame is fetched after the tab switch, so the name is looked up in the chosen entry's
    // document. If it is not found, nothing is loaded but the chooser still closes.
    IAnalysisFrame *frame = GetCurFrame();
    const QString name = AItem->text();
    TQRDViews *views = ViewsOf(frame);
    TQRDView *view = views ? views->GetByName(name) : nullptr;
    TSelectView *chooser = SelectView();
    chooser->ViewSaveTo()->setCurrentIndex(chooser->ViewSaveTo()->findText(name, Qt::MatchExactly));
    if (view)
        frame->LoadView(view);
    chooser->hide();
}

// Tests the member itself, as the mouse can cross the ribbon before a chooser exists.
void TMainForm::UIRibbonScrollBox1MouseMove()
{
    if (FSelectView && FSelectView->isVisible())
        FSelectView->hide();
}
