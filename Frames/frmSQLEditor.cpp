/*
 * Edits and runs an SQL text and shows its rows, helped by a tree of tables and fields whose check
 * marks write simple selects. Checked items collect in FItemDefs, from which RebuildSQL composes
 * the text. A text change sets FSQLIsChanged; ExecuteSQL, called by the button and on entering the
 * result page, runs only while that flag is set and swaps a successful query into FQuery and the
 * grid's model. SetConnection loads the tree, so the callbacks for used tables and field titles
 * have to be set before it.
 */
#include "Frames/frmSQLEditor.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataSource.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Text/zkFormat.h"
#include "Platform/Database/zkDbConnection.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The table's or field's own name, kept on the item beside its display text.
constexpr int NameRole = Qt::UserRole + 1;

QString Tr(const char *AText)
{
    return TzkSysUtils::TranslateText(QLatin1String(AText));
}

} // namespace

// ---- Rules ---------------------------------------------------------------------------

QString TSQLEditorRules::TableItemText(const QString &AName, const QString &ATranslation)
{
    // A table "Customers" translated as "Kunden" shows as "Kunden(Customers)"; a translation equal
    // to the name counts as none.
    return ATranslation == AName ? AName : ATranslation + QLatin1Char('(') + AName + QLatin1Char(')');
}

QString TSQLEditorRules::FieldItemText(const QString &AField, const QString &ATitle)
{
    // A field CITY titled "City" shows as "City (CITY)".
    return ATitle.isEmpty() ? AField : ATitle + QStringLiteral(" (") + AField + QLatin1Char(')');
}

QString TSQLEditorRules::ComposeSQL(const QStringList &ATables, const QStringList &AFields)
{
    // Fields alone give no query, since there would be nothing to select them from.
    if (ATables.isEmpty())
        return {};
    const QString tables = ATables.join(QStringLiteral(", "));
    if (AFields.isEmpty())
        return QStringLiteral("select * from %1").arg(tables);
    // Tables a and b with the field a.x give "select a.x from a, b", without a join condition.
    // Both texts go into one arg call, so a "%2" inside a field name is not mistaken for a
    // placeholder.
    return QStringLiteral("select %1 from %2").arg(AFields.join(QStringLiteral(", ")), tables);
}

QString TSQLEditorRules::LogLine(const QString &ATime, const QString &AText)
{
    return QLatin1Char('[') + ATime + QStringLiteral("]: ") + AText;
}

QRgb TSQLEditorRules::LogColor(TSQLEditor::TLogType AType)
{
    // Both values carry full alpha in the top byte, which WriteEditorLog needs because it reads
    // them with fromRgba.
    return AType == TSQLEditor::TLogType::Error ? 0xFFFF0000u : 0xFF00008Bu;
}

QString TSQLEditorRules::QuotedDatabaseName(const QString &ADatabase)
{
    // Only the last part of a path is kept and quotes are doubled: "/data/it's.db" becomes
    // 'it''s.db'. An empty name gives a pair of quotes.
    QString name = QFileInfo(ADatabase).fileName();
    name.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

// ---- TDbQueryModel -------------------------------------------------------------------

void TDbQueryModel::SetQuery(const TDbQuery *AQuery)
{
    // The model keeps a bare pointer and does not own the query, so whoever replaces or destroys
    // the query must call this first. The reset makes the view read the row and column counts
    // again; null gives an empty table.
    beginResetModel();
    FQuery = AQuery;
    endResetModel();
}

int TDbQueryModel::rowCount(const QModelIndex &AParent) const
{
    // Cells have no children: a valid parent has to report zero, as Qt expects of a table model.
    return AParent.isValid() || !FQuery ? 0 : FQuery->RecordCount();
}

int TDbQueryModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() || !FQuery ? 0 : FQuery->FieldCount();
}

QVariant TDbQueryModel::data(const QModelIndex &AIndex, int ARole) const
{
    // The tool tip carries the same text as the cell, so a value cut off by a narrow column can
    // still be read.
    if (!FQuery || !AIndex.isValid() || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return {};
    return TCustomBase::FieldText(FQuery->Field(AIndex.column()), FQuery->Value(AIndex.row(), AIndex.column()));
}

QVariant TDbQueryModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (ARole != Qt::DisplayRole || !FQuery)
        return {};
    // Rows are numbered from 1 for the user: section 0 shows 1.
    if (AOrientation == Qt::Vertical)
        return ASection + 1;
    if (ASection < 0 || ASection >= FQuery->FieldCount())
        return {};
    const TDbField &field = FQuery->Field(ASection);
    return field.DisplayLabel.isEmpty() ? field.DisplayName() : field.DisplayLabel;
}

// ---- TExpander -----------------------------------------------------------------------

TExpander::TExpander(const QString &AText, QWidget *AParent) : QWidget(AParent), FCaption(new QToolButton(this))
{
    setProperty("StyleLookup", QStringLiteral("LogExpanderStyle"));
    FCaption->setObjectName(QStringLiteral("ExpanderCaption"));
    FCaption->setText(AText);
    FCaption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FCaption->setArrowType(Qt::DownArrow);
    FCaption->setAutoRaise(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FCaption);
    connect(FCaption, &QToolButton::clicked, this, [this] { SetExpanded(!FExpanded); });
}

void TExpander::SetContent(QWidget *AContent)
{
    // The layout makes the content a child of the expander, which thereby owns it; its visibility
    // follows the present state at once.
    FContent = AContent;
    layout()->addWidget(AContent);
    AContent->setVisible(FExpanded);
}

void TExpander::SetExpanded(bool AValue)
{
    // Setting the present state again emits nothing.
    if (FExpanded == AValue)
        return;
    FExpanded = AValue;
    FCaption->setArrowType(AValue ? Qt::DownArrow : Qt::RightArrow);
    if (FContent)
        FContent->setVisible(AValue);
    // Folded, only the caption keeps its room.
    setMaximumHeight(AValue ? QWIDGETSIZE_MAX : FCaption->sizeHint().height());
    // Comes last, so that receivers find the content's visibility and the height limit already
    // changed.
    Q_EMIT ExpandedChanged(AValue);
}

// ---- TSQLEditor ----------------------------------------------------------------------

TSQLEditor::TSQLEditor(QWidget *AOwner) : QWidget(AOwner), FQuery(std::make_unique<TDbQuery>())
{
    setObjectName(QStringLiteral("SQLEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 4);
    btnExecAndEditSQL = new QPushButton(QStringLiteral("Execute SQL"), Panel1);
    btnExecAndEditSQL->setObjectName(QStringLiteral("btnExecAndEditSQL"));
    lblCountLastRows = new QLabel(QStringLiteral("Load the count of last rows:"), Panel1);
    lblCountLastRows->setObjectName(QStringLiteral("lblCountLastRows"));
    sbCountLastRows = new QSpinBox(Panel1);
    sbCountLastRows->setObjectName(QStringLiteral("sbCountLastRows"));
    sbCountLastRows->setRange(1, 99999999);
    sbCountLastRows->setValue(RowLimitLarge);
    lblCountLastRows->setBuddy(sbCountLastRows);
    // The limit controls appear only when SetLimitRows finds a usable number; IsExistLimitRows
    // takes their hidden state as the answer.
    lblCountLastRows->hide();
    sbCountLastRows->hide();
    panel->addWidget(btnExecAndEditSQL);
    panel->addStretch(1);
    panel->addWidget(lblCountLastRows);
    panel->addWidget(sbCountLastRows);
    layout->addWidget(Panel1);

    splStructure = new QSplitter(Qt::Horizontal, this);
    splStructure->setObjectName(QStringLiteral("splStructure"));
    splStructure->setChildrenCollapsible(false);
    tvStructure = new QTreeWidget(splStructure);
    tvStructure->setObjectName(QStringLiteral("tvStructure"));
    tvStructure->setHeaderHidden(true);
    tvStructure->setColumnCount(1);
    // Names of the data, not texts of the program.
    ExcludeFromTranslation(tvStructure);

    tbcEditor = new QTabWidget(splStructure);
    tbcEditor->setObjectName(QStringLiteral("tbcEditor"));
    tbiSQL = new QWidget;
    tbiSQL->setObjectName(QStringLiteral("tbiSQL"));
    auto *sqlLayout = new QVBoxLayout(tbiSQL);
    sqlLayout->setContentsMargins(2, 2, 2, 2);
    splLog = new QSplitter(Qt::Vertical, tbiSQL);
    splLog->setObjectName(QStringLiteral("splLog"));
    splLog->setChildrenCollapsible(false);
    FSQL = new QPlainTextEdit(splLog);
    FSQL->setObjectName(QStringLiteral("SQL"));
    FSQL->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    FSQL->setFont(mono);
    ExcludeFromTranslation(FSQL);
    ExpanderLog = new TExpander(QStringLiteral("Messages"), splLog);
    ExpanderLog->setObjectName(QStringLiteral("ExpanderLog"));
    lvLog = new QListWidget;
    lvLog->setObjectName(QStringLiteral("lvLog"));
    ExcludeFromTranslation(lvLog);
    ExpanderLog->SetContent(lvLog);
    splLog->addWidget(FSQL);
    splLog->addWidget(ExpanderLog);
    splLog->setStretchFactor(0, 3);
    splLog->setStretchFactor(1, 1);
    splLog->handle(1)->setObjectName(QStringLiteral("Splitter2"));
    sqlLayout->addWidget(splLog);
    tbcEditor->addTab(tbiSQL, QStringLiteral("SQL"));

    tbiResult = new QWidget;
    tbiResult->setObjectName(QStringLiteral("tbiResult"));
    auto *resultLayout = new QVBoxLayout(tbiResult);
    resultLayout->setContentsMargins(2, 2, 2, 2);
    Grid1 = new QTableView(tbiResult);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setAlternatingRowColors(true);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One fixed height taken from the font spares the view from measuring rows, which matters with
    // long results.
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->verticalHeader()->setDefaultSectionSize(Grid1->fontMetrics().height() + 6);
    FModel = new TDbQueryModel(this);
    FModel->SetQuery(FQuery.get());
    Grid1->setModel(FModel);
    resultLayout->addWidget(Grid1);
    tbcEditor->addTab(tbiResult, QStringLiteral("Result"));

    splStructure->addWidget(tvStructure);
    splStructure->addWidget(tbcEditor);
    splStructure->setStretchFactor(0, 1);
    splStructure->setStretchFactor(1, 3);
    splStructure->handle(1)->setObjectName(QStringLiteral("Splitter1"));
    layout->addWidget(splStructure, 1);

    // The first page is chosen before the signals are connected, so this does not set off
    // tbcEditorChange.
    tbcEditor->setCurrentWidget(tbiSQL);

    connect(btnExecAndEditSQL, &QPushButton::clicked, this,
            [this] { RunHandler(this, [this] { btnExecAndEditSQLClick(); }); });
    connect(tbcEditor, &QTabWidget::currentChanged, this, [this] { RunHandler(this, [this] { tbcEditorChange(); }); });
    connect(FSQL, &QPlainTextEdit::textChanged, this, [this] { SQLChange(); });
    // LoadStructure sets texts, data and check states, and each of these can emit itemChanged;
    // FFilling keeps them from being taken for the user's clicks.
    connect(tvStructure, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *AItem) {
        if (!FFilling)
            RunHandler(this, [this, AItem] { tvStructureChangeCheck(AItem); });
    });
    connect(tvStructure, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *AItem) { RunHandler(this, [this, AItem] { tvStructureDblClick(AItem); }); });
    // With the log folded there is nothing left to resize, so the handle between text and log goes
    // too.
    connect(ExpanderLog, &TExpander::ExpandedChanged, this,
            [this](bool AExpanded) { splLog->handle(1)->setVisible(AExpanded); });
}

TSQLEditor::~TSQLEditor()
{
    // FQuery is a member and dies before the base class deletes the child widgets; the model and
    // its grid would be left pointing at a destroyed query.
    FModel->SetQuery(nullptr);
}

void TSQLEditor::SetConnection(TDbConnection *AConnection)
{
    FConnection = AConnection;
    // The entries hold bare pointers to tree items, so they must go whenever the tree is cleared.
    FItemDefs.clear();
    {
        const QSignalBlocker blocker(tvStructure);
        tvStructure->clear();
    }
    // The grid lets go of the query while its connection changes, and attaching it again makes the
    // view read it afresh.
    FModel->SetQuery(nullptr);
    FQuery->SetConnection(AConnection);
    FModel->SetQuery(FQuery.get());
    // The result went with the old connection: the next run runs the text again.
    FSQLIsChanged = true;
    // Without a connection the tree simply stays empty.
    if (!AConnection)
        return;
    // LoadStructure asks the connection for its tables and fields, so it has to be open by then.
    if (!AConnection->Connected())
        AConnection->Open();
    LoadStructure();
}

void TSQLEditor::SetOnGetUsedTables(TOnGetUsedTables AEvent)
{
    // The tree is not reloaded here; the handler and the switch to used tables take effect at the
    // next LoadStructure.
    FOnGetUsedTables = std::move(AEvent);
    FFilterTable = TFilterTable::ftUsed;
}

QString TSQLEditor::SQLText() const
{
    return FSQL->toPlainText();
}

void TSQLEditor::SetSQLText(const QString &AText)
{
    // This emits textChanged, so the text counts as changed and will be run again; it also clears
    // the editor's undo history.
    FSQL->setPlainText(AText);
}

const TDbQuery *TSQLEditor::Query() const
{
    // The pointer holds only until the next successful run, which replaces the query object.
    return FQuery.get();
}

// Needs a connection, as the fields of each table are read from it. In the used-tables mode
// without a handler the list of names stays empty, and so does the tree.
void TSQLEditor::LoadStructure()
{
    QStringList names;
    if (FFilterTable == TFilterTable::ftAll)
        names = FConnection->GetTableNames();
    else if (FOnGetUsedTables)
        FOnGetUsedTables(names);
    FItemDefs.clear();
    FFilling = true;
    tvStructure->setUpdatesEnabled(false);
    // Whatever fails while reading names, the flag and the painting must be restored: otherwise
    // later clicks would be ignored and the tree would stay frozen.
    try {
        tvStructure->clear();
        for (const QString &name : names) {
            auto *table = new QTreeWidgetItem(tvStructure);
            table->setText(0, TSQLEditorRules::TableItemText(name, TzkSysUtils::TranslateText(name)));
            // The displayed text may be translated, so the real name is kept apart for building
            // SQL.
            table->setData(0, NameRole, name);
            table->setFlags(table->flags() | Qt::ItemIsUserCheckable);
            table->setCheckState(0, Qt::Unchecked);
            for (const QString &field : FConnection->GetFieldNames(name)) {
                // The handler gets the field as "table.field" and may leave the title empty, in
                // which case the bare field name is shown.
                QString title;
                if (FOnGetFieldTitle)
                    FOnGetFieldTitle(name + QLatin1Char('.') + field, title);
                auto *item = new QTreeWidgetItem(table);
                item->setText(0, TSQLEditorRules::FieldItemText(field, title));
                item->setData(0, NameRole, field);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(0, Qt::Unchecked);
            }
        }
    } catch (...) {
        FFilling = false;
        tvStructure->setUpdatesEnabled(true);
        throw;
    }
    FFilling = false;
    tvStructure->setUpdatesEnabled(true);
}

QString TSQLEditor::QuotedTable(QTreeWidgetItem *AItem) const
{
    // The tree has two levels, so an item without a parent is itself the table.
    QTreeWidgetItem *table = AItem->parent() ? AItem->parent() : AItem;
    return DbQuoteTableName(table->data(0, NameRole).toString(), FConnection ? FConnection->DriverID() : QString());
}

bool TSQLEditor::HasItemDef(QTreeWidgetItem *AItem) const
{
    return std::any_of(FItemDefs.begin(), FItemDefs.end(), [AItem](const auto &p) { return p.first == AItem; });
}

void TSQLEditor::StoreItemDef(QTreeWidgetItem *AItem, const TItemDef &ADef)
{
    // Replacing an entry in place keeps its position, and with it the order of tables and fields
    // in the composed SQL.
    for (auto &p : FItemDefs)
        if (p.first == AItem) {
            p.second = ADef;
            return;
        }
    FItemDefs.emplace_back(AItem, ADef);
}

void TSQLEditor::RemoveItemDef(QTreeWidgetItem *AItem)
{
    // The remaining entries keep their order, so unchecking one field does not reshuffle the
    // others.
    FItemDefs.erase(
        std::remove_if(FItemDefs.begin(), FItemDefs.end(), [AItem](const auto &p) { return p.first == AItem; }),
        FItemDefs.end());
}

// Keeps FItemDefs in step with the check marks. Setting another item's mark emits itemChanged and
// leads back into this method, so checking a field also registers its table, and unchecking a
// table also removes its fields. The comparison with HasItemDef ends this chain, since an item
// already in step returns at once.
void TSQLEditor::tvStructureChangeCheck(QTreeWidgetItem *AItem)
{
    if (!AItem)
        return;
    const bool checked = AItem->checkState(0) == Qt::Checked;
    // itemChanged also comes for other changes of an item.
    if (checked == HasItemDef(AItem))
        return;
    QTreeWidgetItem *parent = AItem->parent();
    if (checked) {
        if (parent) {
            const QString field = DbQuoteIdentifier(AItem->data(0, NameRole).toString(),
                                                    FConnection ? FConnection->DriverID() : QString());
            // The field is stored before its table is checked, so the rebuild set off by the table
            // already sees it: checking City under Orders gives a select of that field, not of
            // "*".
            StoreItemDef(AItem, {QuotedTable(AItem) + QLatin1Char('.') + field, TItemType::itField});
            parent->setCheckState(0, Qt::Checked);
        } else {
            StoreItemDef(AItem, {QuotedTable(AItem), TItemType::itTable});
        }
    } else {
        // Unchecking the last field leaves its table checked, and the query falls back to "select
        // *".
        RemoveItemDef(AItem);
        // Fields of a table that is no longer selected would give a query that cannot run.
        if (!parent)
            for (int i = 0; i < AItem->childCount(); ++i)
                AItem->child(i)->setCheckState(0, Qt::Unchecked);
    }
    RebuildSQL();
}

void TSQLEditor::RebuildSQL()
{
    // Replaces the whole text, including anything typed by hand; with no item checked the text
    // becomes empty. Tables and fields each appear in the order they were checked.
    QStringList tables, fields;
    for (const auto &p : FItemDefs)
        (p.second.Typ == TItemType::itTable ? tables : fields) << p.second.Name;
    FSQL->setPlainText(TSQLEditorRules::ComposeSQL(tables, fields));
}

void TSQLEditor::tvStructureDblClick(QTreeWidgetItem *AItem)
{
    if (!AItem)
        return;
    // A double click on a field selects from its table. Check marks are left alone, so the next
    // change of a mark composes the text from them again.
    FSQL->setPlainText(QStringLiteral("select * from %1").arg(QuotedTable(AItem)));
}

void TSQLEditor::SQLChange()
{
    FSQLIsChanged = true;
}

void TSQLEditor::SetLimitRows()
{
    // A limit of "50" shows the box with 50. No limit at all fails the conversion, and "0" lies
    // below the box's minimum of 1; both hide the controls.
    const QString limit = ExtractSQLLimit(SQLText());
    bool number = false;
    const int value = limit.toInt(&number);
    // A limit the spin box cannot hold ("50;") is left to the text.
    const bool shown = number && value >= sbCountLastRows->minimum() && value <= sbCountLastRows->maximum();
    lblCountLastRows->setVisible(shown);
    sbCountLastRows->setVisible(shown);
    if (shown)
        sbCountLastRows->setValue(value);
}

void TSQLEditor::ReplaceLimitRows()
{
    const QString text = SQLText();
    const QString replaced = ReplaceSQLLimit(text, sbCountLastRows->text());
    // Writing back an equal text would still mark it as changed and cause a needless second run.
    if (replaced != text)
        SetSQLText(replaced);
}

bool TSQLEditor::IsExistLimitRows() const
{
    // Asks for the box's own state, so the answer also holds while the editor itself is not on
    // screen.
    return !sbCountLastRows->isHidden();
}

// Opens the query and logs the outcome. A database error is logged and passed on, leaving the
// message to the caller; a cancelled load or another exception goes through without a log line
// here.
void TSQLEditor::OpenQuery(TDbQuery &AQuery)
{
    TWorkFeedback feedback(FFeedback, false);
    feedback->SetStep(Tr("Execute SQL"));
    FTimeExecute.restart();
    try {
        AQuery.Open(feedback->Callback());
    } catch (const EDatabaseError &e) {
        WriteEditorLog(
            QStringLiteral("Error during SQL request to database %1: %2")
                .arg(TSQLEditorRules::QuotedDatabaseName(FConnection ? FConnection->Params().Database : QString()),
                     e.Message()),
            TLogType::Error);
        throw;
    }
    // The time covers the Open call: 1234 ms is logged as 1.234 seconds.
    const double seconds = double(FTimeExecute.elapsed()) / 1000;
    WriteEditorLog(QStringLiteral("Query implemented in %1 seconds").arg(QString::number(seconds, 'f', 3)),
                   TLogType::Info);
}

// Returns true when the grid holds the result of the current text, either just fetched or still
// valid from the last run. After a cancelled or failed run FSQLIsChanged stays set, so the next
// attempt runs the text again.
bool TSQLEditor::ExecuteSQL(const QString &AText)
{
    if (!FSQLIsChanged)
        return true;
    // The run goes into a query of its own: until it succeeds the grid keeps the last result.
    auto query = std::make_unique<TDbQuery>(FConnection);
    query->SetSQL(AText);
    query->SetLimits(QueryResultLimits());
    try {
        OpenQuery(*query);
        // Called before the swap below, so an exception from the handler counts as a failed run
        // and the old result stays.
        if (FOnGetTranslatedFields)
            FOnGetTranslatedFields(*query);
    } catch (const ELoadCancelled &) {
        // A cancelled load ends without a message box.
        return false;
    } catch (const Exception &e) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message() + QStringLiteral("\nSQL:\n") + query->SQL());
        return false;
    } catch (const std::exception &e) {
        UserInterface().ShowMessage(TMsgDlgType::mtError,
                                    QString::fromLocal8Bit(e.what()) + QStringLiteral("\nSQL:\n") + query->SQL());
        return false;
    }
    // The assignment destroys the old query, so the model has to let go of it first.
    FModel->SetQuery(nullptr);
    FQuery = std::move(query);
    FModel->SetQuery(FQuery.get());
    // Sized by the first rows (the header's precision), so a long result shows at once.
    Grid1->resizeColumnsToContents();
    // Cleared only now, after everything that can fail in the run itself.
    FSQLIsChanged = false;
    return true;
}

void TSQLEditor::WriteEditorLog(const QString &AText, TLogType ALogType)
{
    auto *item = new QListWidgetItem(TSQLEditorRules::LogLine(TimeToStr(Now()), AText));
    item->setForeground(QColor::fromRgba(TSQLEditorRules::LogColor(ALogType)));
    // The newest line goes on top, where it is seen without scrolling; the list takes ownership of
    // the item.
    lvLog->insertItem(0, item);
}

void TSQLEditor::UpdateButtonText()
{
    // The caption names what the next click will do, not the page being shown.
    btnExecAndEditSQL->setText(tbcEditor->currentWidget() == tbiResult ? Tr("Edit SQL") : Tr("Execute SQL"));
}

void TSQLEditor::btnExecAndEditSQLClick()
{
    // The number in the box goes into the text first: with "limit 100" in the text and 50 in the
    // box, the run uses 50.
    if (IsExistLimitRows())
        ReplaceLimitRows();
    if (tbcEditor->currentWidget() == tbiSQL) {
        // Switching the page calls tbcEditorChange, whose own ExecuteSQL returns at once because
        // the flag has just been cleared. After a failed run the text page stays in front.
        if (ExecuteSQL(SQLText()))
            tbcEditor->setCurrentWidget(tbiResult);
    } else {
        tbcEditor->setCurrentWidget(tbiSQL);
    }
}

void TSQLEditor::SetPageTabsVisible(bool AVisible)
{
    tbcEditor->tabBar()->setVisible(AVisible);
}

void TSQLEditor::ShowPage(bool AResult)
{
    // Asking for the result page runs a changed text through tbcEditorChange, so a failed run ends
    // on the text page after all.
    tbcEditor->setCurrentWidget(AResult ? tbiResult : tbiSQL);
}

void TSQLEditor::tbcEditorChange()
{
    // Going back to the text page enters this method once more; that inner call runs nothing and
    // only sets the caption.
    if (tbcEditor->currentWidget() == tbiResult && !ExecuteSQL(SQLText()))
        tbcEditor->setCurrentWidget(tbiSQL);
    // The text follows the page that is finally shown, also after a failed run sent it back.
    UpdateButtonText();
}
