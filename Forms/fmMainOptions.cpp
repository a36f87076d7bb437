// The main window's chart and table options, saving the chart or a grid to a file,
// the export of a grid into a spreadsheet, and the ratio menus of the chart and the grids.

#include "Forms/fmMain.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Foundation/Runtime/zkAtomicFile.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "GoogleApi/Exporters.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageWriter>
#include <QLayout>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

namespace {

// The frame interface is narrowed through its widget, so a null frame and a widget of another
// class both give null, and callers must test the result before use.
TFrameAnalyze *AnalysisFrame(IAnalysisFrame *AFrame)
{
    return AFrame ? dynamic_cast<TFrameAnalyze *>(AFrame->Widget()) : nullptr;
}

// BuildUserRatioMenu finds its submenu again under this object name, so the grid menu holds one
// such submenu however often it opens.
const QString AddUserRatioName = QStringLiteral("AddUserRatio");

// "PNG (*.png)|*.png|..." for every image format the platform writes.
QString ImageFilter()
{
    // Label and mask are separate entries, so one separator joins both the halves and the formats:
    // jpg and png give "JPG (*.jpg)|*.jpg|PNG (*.png)|*.png".
    QStringList parts;
    for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format).toLower();
        const QString mask = QStringLiteral("*.") + suffix;
        parts << suffix.toUpper() + QStringLiteral(" (") + mask + QLatin1Char(')') << mask;
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

void TMainForm::BindOptionCommands()
{
    // Paired by position with RibbonCommands::ChartStyles: the order here must follow that list,
    // and a style added there needs its entry here at the same index.
    static const TChartStyle chartStyles[] = {TChartStyle::Line,      TChartStyle::CompareLines,
                                              TChartStyle::Pie,       TChartStyle::CompareHistogram,
                                              TChartStyle::MultiLine, TChartStyle::MultiRatio};
    for (int i = 0; i < RibbonCommands::ChartStyles.size(); ++i) {
        const TChartStyle style = chartStyles[i];
        Bind(RibbonCommands::ChartStyles[i].toLatin1().constData(), [this, style] { ChartStyleExecute(style); });
    }
    Bind("acEmptyShow", [this] { acEmptyShowExecute(); });
    Bind("acHideLegend", [this] { acHideLegendExecute(); });
    // The check box is optional. Its toggled signal also fires when acHideLegendExecute sets it
    // from code, which is why that method guards against being entered twice.
    if (auto *legend = findChild<QCheckBox *>(QStringLiteral("chkHideLegend")))
        connect(legend, &QCheckBox::toggled, this, [this] { RunHandler(this, [this] { acHideLegendExecute(); }); });
    Bind("acInvertSort", [this] { acInvertSortExecute(); });
    Bind("acLeadersInRed", [this] { acLeadersInRedExecute(); });
    Bind("acChangeColumsRows", [this] { acChangeColumsRowsExecute(); });
    Bind("acRound", [this] { acRoundExecute(); });
    Bind("acChartSaveToPNG", [this] { acChartSaveToPNGExecute(); });
    Bind("acGridSaveToCSV", [this] { acGridSaveToCSVExecute(); });
    Bind("acGoogleSheetExport", [this] { ExportToGoogleSheet(); });
    // The grid menu is brought up to date each time just before it shows, so its items follow the
    // tab and the cell of that moment.
    if (QMenu *grid = Menu(QStringLiteral("pmGrid")))
        connect(grid, &QMenu::aboutToShow, this, [this] { RunHandler(this, [this] { pmGridPopup(); }); });
}

// --- Chart style and toggles ---

void TMainForm::SyncChartStyle(TChartStyle AStyle)
{
    // Both the style commands and the empty-value toggle end here, because the ribbon states
    // depend on the style and on the empty-value flag together.
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetDrawChartStyle(AStyle);
    ApplyStates(ChartStyleStates(AStyle, frame->EmptyValueShowInChart()));
}

// The comparison period is settled before the style is applied, so the frame takes the style with
// the new period already in place.
void TMainForm::ChartStyleExecute(TChartStyle AStyle)
{
    IAnalysisFrame *frame = GetCurFrame();
    if (AStyle == TChartStyle::CompareLines && frame->Project()) {
        // A base period before the first record holds no data to compare with.
        TFinance &fin = *frame->Project()->Fin();
        // Only the days are compared, not the times. With a first day of 1 April, a base period
        // ending on 31 March is switched to Month, while one ending on 1 April is kept.
        if (DateOf(fin.BasePeriodTo()) < DateOf(fin.CalcFirstDay()))
            SetComparePeriod(TComparePeriod::Month);
    }
    SyncChartStyle(AStyle);
    // The slide needs a widget to point at, so it is offered only if the frame has the tab.
    if (AStyle == TChartStyle::CompareLines)
        if (QWidget *ratiosTab = frame->Widget()->findChild<QWidget *>(QStringLiteral("tbFastPivot")))
            FTutorial->TryTutorial(TSlide::s1FastPivot, ratiosTab);
}

void TMainForm::acEmptyShowExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetEmptyValueShowInChart(!frame->EmptyValueShowInChart());
    // The style itself stays the same; it is applied again so that the ribbon states are worked
    // out with the flipped flag.
    SyncChartStyle(frame->DrawChartStyle());
}

void TMainForm::acHideLegendExecute()
{
    // Setting the check box below emits toggled, which calls this method again. The flag makes
    // that inner call return at once; without it the legend would flip a second time.
    if (FIsChecksChanging)
        return;
    FIsChecksChanging = true;
    try {
        IAnalysisFrame *frame = GetCurFrame();
        // The frame stores "hidden" while the check box and the action show "visible", hence the
        // negations: when HideLegend turns true, both end up unchecked.
        frame->SetHideLegend(!frame->HideLegend());
        auto *legend = findChild<QCheckBox *>(QStringLiteral("chkHideLegend"));
        if (legend)
            legend->setChecked(!frame->HideLegend());
        // The action copies the check box so the two can't disagree; without a check box it is set
        // from the frame.
        Action(QStringLiteral("acHideLegend"))->setChecked(legend ? legend->isChecked() : !frame->HideLegend());
    } catch (...) {
        // The flag must drop on an exception too, or every later call would return at the guard
        // and the command would stay dead.
        FIsChecksChanging = false;
        throw;
    }
    FIsChecksChanging = false;
}

void TMainForm::acInvertSortExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetInvertSort(!frame->InvertSort());
    // The check mark is read back from the frame, so it shows what the frame holds after the
    // change.
    Action(QStringLiteral("acInvertSort"))->setChecked(frame->InvertSort());
    frame->RedrawChart();
    FillViewsCombo();
}

void TMainForm::acLeadersInRedExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetLeadersInRed(!frame->LeadersInRed());
    Action(QStringLiteral("acLeadersInRed"))->setChecked(frame->LeadersInRed());
    frame->RedrawChart();
}

void TMainForm::acChangeColumsRowsExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetChangeColumsRows(!frame->ChangeColumsRows());
    // The lesson slide on prices this offered is the lessons' empty place (s1Unused),
    // which the tutorial never reaches: nothing is offered.
}

void TMainForm::acRoundExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetClearValues(!frame->ClearValues());
    TRibbonStates states;
    // The image follows the opposite of ClearValues: switching the flag on passes false. The map
    // holds this one command, so no other state is handed over.
    states[QStringLiteral("acRound")].Image = TRibbonRules::ToggleImage(!frame->ClearValues());
    ApplyStates(states);
}

// --- Saving and exporting ---

void TMainForm::acChartSaveToPNGExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    const QString fileName =
        UserInterface().SaveFileName(Action(QStringLiteral("acChartSaveToPNG"))->text(), ImageFilter(), QString(),
                                     frame->ChartTitle(), QStringLiteral("png"));
    // An empty name means no file was chosen, and the command ends before the chart is touched.
    if (fileName.isEmpty())
        return;
    QWidget *chart = frame->ChartControl();
    if (!chart)
        return;
    // The picture is taken of the chart as laid out now, from the window down.
    QList<QWidget *> chain;
    // Each parent is put in front, so the list runs from the top window to the chart. A parent's
    // layout has to give its child a size before the child's own layout can divide it.
    for (QWidget *widget = chart; widget; widget = widget->parentWidget())
        chain.prepend(widget);
    // Layout changes still pending are carried out now; otherwise the picture could be taken at an
    // outdated size.
    for (QWidget *widget : chain)
        if (QLayout *layout = widget->layout())
            layout->activate();
    const QImage image = chart->grab().toImage();
    // The extension of the chosen name decides the format, and only its last part counts:
    // "Sales.May.PNG" gives "png".
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    QByteArray bytes;
    // The picture is encoded in memory first, so a failed encoding leaves a file already under
    // that name untouched.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A name without an extension is refused here as well, before any encoding is tried.
    if (format.isEmpty() || !image.save(&buffer, format.constData()))
        throw EFileSaveError(QStringLiteral("Cannot save \"%1\": the image format is not supported").arg(fileName));
    TAtomicFile::Save(fileName, bytes);
}

void TMainForm::acGridSaveToCSVExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    const QString fileName = UserInterface().SaveFileName(Action(QStringLiteral("acGridSaveToCSV"))->text(),
                                                          QStringLiteral("CSV(*.csv)|*.csv"), QString(),
                                                          frame->ActiveTabCaption(), QStringLiteral("csv"));
    if (fileName.isEmpty())
        return;
    // Record links as plain ids: a file is no spreadsheet that follows them.
    const QString text = frame->ActiveGridToString(QLatin1Char(';'), false);
    // The text is written as UTF-8, and the conversion adds no byte order mark.
    TAtomicFile::Save(fileName, text.toUtf8());
}

void TMainForm::ExportToGoogleSheet()
{
    IAnalysisFrame *frame = GetCurFrame();
    // Missing settings count as an empty ID, so both cases lead to the same warning and nothing is
    // exported.
    const QString id = Settings ? Settings->SpreadSheetID() : QString();
    if (id.isEmpty()) {
        UserInterface().ShowMessage(
            TMsgDlgType::mtWarning,
            TzkSysUtils::TranslateText(
                QStringLiteral("Google sheet ID is empty, enter Settings->Common->Export to Google Sheet, ID")));
        return;
    }
    TSheetExporter::ExportRows(id, frame->FirstDocumentName(), frame->ActiveGridCells(QLatin1Char(';')));
}

// --- The chart ratio menu ---

void TMainForm::UpdateUserRatiosForChart()
{
    // Rebuilds the menu from the ratios of the frame in front. It has to run again whenever those
    // ratios change, as acAddRatioExecute does after adding one.
    QMenu *menu = Menu(QStringLiteral("pmRates"));
    if (!menu)
        return;
    // The groups are children of the menu, and clear() removes only actions. Without this loop one
    // more group would be left behind at each rebuild.
    for (QActionGroup *group : menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly))
        delete group;
    menu->clear();
    TFrameAnalyze *frame = AnalysisFrame(FCurFrame);
    TFinance *fin = frame ? frame->Fin() : nullptr;
    // The menu is already empty at this point, so without an analysis frame no ratios of an
    // earlier one remain on offer.
    if (!fin)
        return;
    auto *group = new QActionGroup(menu);
    // One item at most is checked; none is if the frame's current ratio is not a chart ratio.
    group->setExclusive(true);
    const QString current = frame->RatioName();
    for (const std::unique_ptr<TRatio> &ratio : fin->Ratios()) {
        if (!IsChartRatio(*ratio))
            continue;
        QAction *item = menu->addAction(ratio->Name());
        // The name travels as item data because acRatioExecute identifies the ratio by it and not
        // by the visible text.
        item->setData(ratio->Name());
        item->setCheckable(true);
        item->setChecked(ratio->Name() == current);
        group->addAction(item);
        // The lambda holds a bare pointer to the item, which is sound because the connection ends
        // when the item, its sender, is deleted.
        connect(item, &QAction::triggered, this,
                [this, item] { RunHandler(this, [this, item] { acRatioExecute(item); }); });
    }
}

void TMainForm::acRatioExecute(QAction *AItem)
{
    IAnalysisFrame *frame = GetCurFrame();
    TFrameAnalyze *analysis = AnalysisFrame(frame);
    if (!analysis || !AItem)
        return;
    // Drawing may rebuild the menu: the item is known by its ratio from here on.
    const QString chosen = AItem->data().toString();
    // The ratio is looked up by name at the time of the click, so a menu entry whose ratio no
    // longer exists does nothing.
    TRatio *ratio = analysis->FindRatio(chosen);
    if (!ratio)
        return;
    analysis->SetRatio(ratio);
    // Read back after SetRatio, so that the buttons show the name the frame now reports.
    const QString name = analysis->RatioName();
    // Either button may be absent from the layout; those found get the new text.
    for (const char *button : {"pbRates", "pbRobotRatio"})
        if (auto *control = Layout1->findChild<QToolButton *>(QLatin1String(button)))
            control->setText(name);
    // The menu's present actions are walked and matched by name, since AItem may be gone after a
    // rebuild.
    for (QAction *item : Menu(QStringLiteral("pmRates"))->actions())
        item->setChecked(item->data().toString() == chosen);
    frame->SetRatesButtonText(name);
    FTutorial->TryTutorial(TSlide::s5CustomRatioFinish, tbcAnalyze->widget(tbcAnalyze->count() - 1));
}

// --- The grid menu ---

void TMainForm::pmGridPopup()
{
    QMenu *menu = Menu(QStringLiteral("pmGrid"));
    IAnalysisFrame *frame = FCurFrame;
    if (!menu || !frame)
        return;
    const QString tab = frame->ActiveViewTab();
    // Six commands make sense only on this tab and are hidden on the others; acColorsIF belongs to
    // tbFastPivot instead.
    const bool kanban = tab == QLatin1String("tbFullPivot");
    for (const char *name :
         {"acAddFilter", "acHideColumn", "acAddToScoring", "acAddToRating", "acRangeValues", "acAddRatio"})
        Action(QLatin1String(name))->setVisible(kanban);
    Action(QStringLiteral("acColorsIF"))->setVisible(tab == QLatin1String("tbFastPivot"));
    // Texts named after an earlier column or value go back to their plain form.
    Action(QStringLiteral("acHideColumn"))->setText(TzkSysUtils::TranslateText(QStringLiteral("Hide column")));
    Action(QStringLiteral("acAddFilter"))->setText(TzkSysUtils::TranslateText(QStringLiteral("Temporary filter")));
    TFrameAnalyze *analysis = AnalysisFrame(frame);
    if (kanban && analysis) {
        // Both indexes are filled in by ColumnIdxByMousePos and are used only when it returns
        // true.
        int col = -1;
        int row = -1;
        QTableView *grid = analysis->KanbanGrid();
        if (analysis->ColumnIdxByMousePos(col, row) && grid->model()) {
            QAction *hide = Action(QStringLiteral("acHideColumn"));
            hide->setText(HideColumnText(grid->model()->headerData(col, Qt::Horizontal).toString()));
            hide->setEnabled(analysis->IsCanHideColumn(col));
            // The grid counts no header row: the row under the mouse is the cell's own.
            if (row >= 0 && row < grid->model()->rowCount()) {
                // This call takes column then row, while the model index below takes row then
                // column. The selection is handled here directly, so the model's signals are
                // blocked while the current index moves; slots connected to them don't run for the
                // same cell again.
                analysis->sgAnalysisSelectCell(col, row);
                const QSignalBlocker blocker(grid->selectionModel());
                grid->setCurrentIndex(grid->model()->index(row, col));
            } else {
                // The mouse is over a column but not over a data row, so just the column becomes
                // active.
                analysis->ActivateColumn(col);
            }
        }
    }
    // Read after the step above, so that a cell selected by this very click counts. Without a
    // selected cluster the value ratios are not offered.
    TCluster *cluster =
        analysis && analysis->SelectedType() == TSelectedType::Cluster ? analysis->SelectedCluster() : nullptr;
    BuildUserRatioMenu(menu, cluster);
}

// Fills one submenu for two purposes: on tbFastPivot it passes the selected ratio to another open
// document, on tbFullPivot it adds a ratio for the selected cluster. In any other case the submenu
// is taken out of the menu.
void TMainForm::BuildUserRatioMenu(QMenu *AMenu, TCluster *ACluster)
{
    auto *item = AMenu->findChild<QMenu *>(AddUserRatioName, Qt::FindDirectChildrenOnly);
    if (!item) {
        item = new QMenu(AMenu);
        item->setObjectName(AddUserRatioName);
    }
    item->clear();
    // Cleared together with the submenu, because each action carries an index into this list and
    // the two must stay in step.
    FMenuItemRatios.clear();
    const auto place = [this, AMenu, item] {
        // Taken out first so that the submenu is not counted when the position is worked out.
        AMenu->removeAction(item->menuAction());
        // Right after "Save grid to CSV file".
        const QList<QAction *> actions = AMenu->actions();
        // With the CSV command at index 3 of 8 actions, the submenu goes before index 4. If the
        // command is last or absent, the null action makes insertMenu append at the end.
        const qsizetype at = actions.indexOf(Action(QStringLiteral("acGridSaveToCSV")));
        QAction *before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;
        AMenu->insertMenu(before, item);
    };
    IAnalysisFrame *current = FCurFrame;
    TFrameAnalyze *frame = AnalysisFrame(current);
    TFinance *fin = frame ? frame->Fin() : nullptr;
    const QString tab = current ? current->ActiveViewTab() : QString();
    if (fin && tab == QLatin1String("tbFastPivot")) {
        const TRatio *selected = frame->GetRatioForSub();
        // Frame and ratio name are noted even when no ratio is selected; the name is then empty.
        FRatioSelectedFrame = current;
        FRatioSelected = selected ? selected->Name() : QString();
        if (selected) {
            item->setTitle(AddRatioIntoText(selected->Name()));
            for (TTabItemClose *tabItem : DocumentTabs()) {
                // Neither the frame itself nor another frame on the same TFinance is a target, so
                // a ratio is not offered to its own data.
                TFrameAnalyze *other = AnalysisFrame(FrameOf(tabItem));
                if (!other || other == frame || !other->Fin() || other->Fin() == fin)
                    continue;
                TMenuRatio entry;
                entry.SubRatio = selected->Name();
                entry.Frame = other;
                FMenuItemRatios.push_back(entry);
                const int index = int(FMenuItemRatios.size()) - 1;
                QAction *sub = item->addAction(other->Fin()->ProjectName());
                connect(sub, &QAction::triggered, this,
                        [this, index] { RunHandler(this, [this, index] { acAddSubRatioExecute(index); }); });
            }
            place();
            return;
        }
    } else if (fin && tab == QLatin1String("tbFullPivot") && ACluster) {
        // Replaces the plain text that pmGridPopup has just restored, so that reset must come
        // before this method is called.
        Action(QStringLiteral("acAddFilter"))->setText(ShowOnlyText(ACluster->Name()));
        item->setTitle(AddRatioForValueText(ACluster->Name()));
        for (TRatio *ratio : fin->RatiosHidden()) {
            if (!ratio || !IsAddableRatio(*ratio))
                continue;
            TMenuRatio entry;
            // Names are copied rather than pointers to the cluster or ratio, so the entry can
            // still be resolved after those objects are rebuilt.
            entry.ClusterName = ACluster->Name();
            entry.ParameterName = ACluster->Parameter() ? ACluster->Parameter()->Name() : QString();
            entry.KindName = ratio->Name();
            entry.RatioType = ratio->RatioType();
            entry.DividedBy = ratio->DividedBy();
            entry.Frame = frame;
            FMenuItemRatios.push_back(entry);
            const int index = int(FMenuItemRatios.size()) - 1;
            QAction *sub = item->addAction(ratio->Name());
            connect(sub, &QAction::triggered, this,
                    [this, index] { RunHandler(this, [this, index] { acAddRatioExecute(index); }); });
        }
        place();
        return;
    }
    // Only the action leaves the menu. The submenu object remains a child of it, and the next call
    // finds and reuses it.
    AMenu->removeAction(item->menuAction());
}

void TMainForm::acAddRatioExecute(int AEntry)
{
    if (AEntry < 0 || AEntry >= int(FMenuItemRatios.size()))
        return;
    // Held as a copy, so that a change to the list during the updates below can't affect the
    // values still needed at the end.
    const TMenuRatio entry = FMenuItemRatios[std::size_t(AEntry)];
    TFrameAnalyze *frame = AnalysisFrame(FCurFrame);
    // The entry was made for the frame in front; another one takes nothing of it.
    if (!frame || entry.Frame != frame || !frame->Fin() || !frame->Project() || !frame->Project()->QrdFile())
        return;
    AddValueRatio(*frame->Project()->QrdFile(), entry.ClusterName, entry.ParameterName, entry.KindName, entry.RatioType,
                  entry.DividedBy);
    // The first custom ratio is taken to be the one just added, so this relies on AddValueRatio
    // putting new ratios at the front.
    TQRDRatio *added = frame->Project()->QrdFile()->Kernel()->Code()->CustomRatios()->First();
    // The finance object must know the ratio before the chart menu is rebuilt from its list.
    frame->Fin()->AddRatioFromFullPivot(added);
    frame->SetNeedSave(true);
    UpdateUserRatiosForChart();
    DoUpdateValues(frame);
    // The cluster is searched again by its names after the update instead of keeping an earlier
    // pointer. If it is not found, the selection is left alone.
    TParameter *parameter = frame->Fin()->FindParameterFromParameters(entry.ParameterName);
    TCluster *cluster = parameter ? parameter->FindClusterExact(entry.ClusterName) : nullptr;
    if (cluster)
        frame->SelectCluster(cluster);
    frame->FillInfoTable();
    frame->FillFilterList();
    QTableWidget *info = frame->InfoGrid();
    // The slide is placed at the lower edge of the second row; a missing grid or one with fewer
    // than two rows gives 0.
    const double offset = info && info->rowCount() > 1 ? info->visualItemRect(info->item(1, 0)).bottom() : 0;
    FTutorial->TryTutorial(TSlide::s5CustomRatioInfo, info, offset);
}

// The frame in front supplies the ratio, and the document picked in the submenu receives the
// reference and is changed.
void TMainForm::acAddSubRatioExecute(int AEntry)
{
    if (AEntry < 0 || AEntry >= int(FMenuItemRatios.size()))
        return;
    const TMenuRatio entry = FMenuItemRatios[std::size_t(AEntry)];
    TFrameAnalyze *frame = AnalysisFrame(FCurFrame);
    if (!frame || !frame->Fin() || entry.SubRatio.isEmpty())
        return;
    // The target refers to this project by name, so a project without a saved reference is stopped
    // with a message.
    if (!IsSavedReference(frame->Fin()->ProjectName())) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.SaveSub);
        return;
    }
    // A target whose tab was closed since the menu opened takes nothing.
    TFrameAnalyze *target = nullptr;
    for (TTabItemClose *tab : DocumentTabs())
        if (TFrameAnalyze *other = AnalysisFrame(FrameOf(tab)); other && other == entry.Frame)
            target = other;
    if (!target || !target->Fin() || !target->Project() || !target->Project()->QrdFile())
        return;
    AddSubRatio(*target->Project()->QrdFile(), frame->DocumentName(), frame->Fin()->ProjectName(), entry.SubRatio);
    // The code is updated before the ratios are read, so that the selection below works on the
    // list as it stands after the addition.
    target->UpdateCode();
    // The first ratio of the target becomes its current one; an empty list leaves the choice as it
    // was.
    if (!target->Fin()->Ratios().empty())
        target->SetRatio(target->Fin()->Ratios().front().get());
    target->RefreshAll();
    // The target is the document that changed, so it is marked for saving and the one in front is
    // not.
    target->SetNeedSave(true);
}
