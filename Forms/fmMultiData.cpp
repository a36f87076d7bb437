/*
 * Lets the user pick documents of a project, turn them into tables and run a statement across
 * them. Ticks in the project tree are the source: Synchronize adds or drops tables in the table
 * list to match, and FillGrid draws that list with one row per table. Ticks in the grid go back
 * into the table and field definitions, from which BuildSQL writes the statement that ExecSQL
 * runs. Two flags, FBuildingTree and FFillingGrid, keep changes made by code from being taken for
 * the user's, so code that alters either widget must raise the matching one.
 */
#include "Forms/fmMultiData.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDatasetWrapper.h"
#include "Documents/zkTableList.h"
#include "Forms/zkModalResult.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/zkProject.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Lets a tree item hold the document in a QVariant, from which ItemDocument takes it back.
Q_DECLARE_METATYPE(IDocument)

namespace {

// The tag object of a tree item: its document, or the project of the root.
constexpr int DocumentRole = Qt::UserRole;
// A role of its own, so that asking the root item for a document gives an empty one.
constexpr int ProjectRole = Qt::UserRole + 1;

// A grid array as a read-only table: row 0 the column titles, the rest the rows.
class TGridArrayModel : public QAbstractTableModel
{
public:
    explicit TGridArrayModel(TGridArray AData, QObject *AParent) : QAbstractTableModel(AParent), FData(std::move(AData))
    {}

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override
    {
        // The title row is not counted: an array of four rows shows three. The test for an empty
        // array avoids a count of -1, and a valid parent has no rows because the table is flat.
        return AParent.isValid() || FData.isEmpty() ? 0 : int(FData.size() - 1);
    }
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override
    {
        return AParent.isValid() ? 0 : int(FData.ColumnCount());
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole || !AIndex.isValid())
            return {};
        // View row 0 is array row 1, as the titles occupy array row 0.
        return FData.Cell(AIndex.row() + 1, AIndex.column());
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        // Only the horizontal header comes from the array; the vertical one falls through to Qt's
        // default section numbers.
        if (ARole == Qt::DisplayRole && AOrientation == Qt::Horizontal)
            return FData.Cell(0, ASection);
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    }

private:
    TGridArray FData;
};

// Empty for a project that has neither a file name nor a document; otherwise its document name.
QString ProjectName(const TProject *AProject)
{
    if (AProject->FileFullName().isEmpty() && AProject->Documents().empty())
        return {};
    return AProject->DocumentName();
}

QTableWidgetItem *GridItem(const QString &AText, bool AChecked)
{
    auto *item = new QTableWidgetItem(AText);
    // The editable flag is left out, so the user can tick a cell but not change its text.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    item->setForeground(Qt::black);
    return item;
}

// A field "Price" in the group "Group1" reads "Price (Group1)". FillGrid and
// SetGroupOfSelectedField share this form, so a cell looks the same after either.
QString FieldCellText(const TFieldDef &AField)
{
    return AField.Name() + QStringLiteral(" (") + AField.GroupName() + QLatin1Char(')');
}

} // namespace

// Builds the tree on the left and the pages on the right, then connects them. The table list and
// the SQL engine are created before any widget, so the handlers can use both without a test.
TfMultiData::TfMultiData(QWidget *AParent)
    : QDialog(AParent), FTableList(std::make_unique<TTableList>()), FLocalSQL(std::make_unique<TLocalSQL>())
{
    setObjectName(QStringLiteral("fMultiData"));
    setWindowTitle(QStringLiteral("Form1"));
    setModal(true);

    FTreeView1 = new QTreeWidget(this);
    FTreeView1->setObjectName(QStringLiteral("TreeView1"));
    FTreeView1->setHeaderHidden(true);
    ExcludeFromTranslation(FTreeView1);
    FAdd = new QPushButton(QStringLiteral("Add"), this);
    FAdd->setObjectName(QStringLiteral("btnAdd"));
    FEdit = new QPushButton(QStringLiteral("Edit"), this);
    FEdit->setObjectName(QStringLiteral("btnEdit"));
    FRemove = new QPushButton(QStringLiteral("Remove"), this);
    FRemove->setObjectName(QStringLiteral("btnRemove"));
    FAddGroup = new QPushButton(QStringLiteral("AddGroup"), this);
    FAddGroup->setObjectName(QStringLiteral("btnAddGroup"));

    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("TabControl1"));
    auto *dataPage = new QWidget(FTabs);
    dataPage->setObjectName(QStringLiteral("TabItem1"));
    FGrid1 = new QTableWidget(dataPage);
    FGrid1->setObjectName(QStringLiteral("Grid1"));
    FGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    FGrid1->horizontalHeader()->setDefaultSectionSize(GridColumnWidth);
    ExcludeFromTranslation(FGrid1);
    FGroupMenu = new QMenu(FGrid1);
    FGroupMenu->setObjectName(QStringLiteral("PopupMenu1"));
    // The text of an action is also the group name that its click assigns to the field.
    for (const char *group : {"Group1", "Group2", "Group3"}) {
        QAction *action = FGroupMenu->addAction(QLatin1String(group));
        action->setObjectName(QLatin1String(group));
    }
    FMemo = new QPlainTextEdit(QStringLiteral("sql"), dataPage);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    ExcludeFromTranslation(FMemo);
    FExecSQL = new QPushButton(QStringLiteral("ExecSQL"), dataPage);
    FExecSQL->setObjectName(QStringLiteral("btnExecSQL"));
    FGrid2 = new QTableView(dataPage);
    FGrid2->setObjectName(QStringLiteral("Grid2"));
    ExcludeFromTranslation(FGrid2);
    FListBox1 = new QListWidget(dataPage);
    FListBox1->setObjectName(QStringLiteral("ListBox1"));
    FTreeView2 = new QTreeWidget(dataPage);
    FTreeView2->setObjectName(QStringLiteral("TreeView2"));
    FTreeView2->setHeaderHidden(true);
    auto *sqlRow = new QHBoxLayout;
    sqlRow->addWidget(FMemo, 1);
    sqlRow->addWidget(FExecSQL, 0, Qt::AlignTop);
    // The result is what the page is for; the list and the second tree stay narrow.
    auto *resultRow = new QHBoxLayout;
    resultRow->addWidget(FGrid2, 4);
    resultRow->addWidget(FListBox1, 1);
    resultRow->addWidget(FTreeView2, 1);
    auto *dataLayout = new QVBoxLayout(dataPage);
    dataLayout->addWidget(FGrid1, 2);
    dataLayout->addLayout(sqlRow, 1);
    dataLayout->addLayout(resultRow, 3);
    FTabs->addTab(dataPage, QStringLiteral("Data"));

    auto *secondPage = new QWidget(FTabs);
    secondPage->setObjectName(QStringLiteral("TabItem2"));
    FComboBox1 = new QComboBox(secondPage);
    FComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    FComboBox2 = new QComboBox(secondPage);
    FComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    FComboBox3 = new QComboBox(secondPage);
    FComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    FGrid3 = new QTableWidget(0, 3, secondPage);
    FGrid3->setObjectName(QStringLiteral("Grid3"));
    auto *secondLayout = new QVBoxLayout(secondPage);
    auto *combos = new QHBoxLayout;
    combos->addWidget(FComboBox1);
    combos->addWidget(FComboBox2);
    combos->addWidget(FComboBox3);
    secondLayout->addLayout(combos);
    secondLayout->addWidget(FGrid3, 1);
    FTabs->addTab(secondPage, QStringLiteral("TabItem2"));

    FOk = new QPushButton(QStringLiteral("OK"), this);
    FOk->setObjectName(QStringLiteral("btnOK"));
    FCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    // In a dialog, push buttons are auto-default and would react to Enter pressed elsewhere; here
    // they need a click or the focus.
    for (QPushButton *button : {FAdd, FEdit, FRemove, FAddGroup, FExecSQL, FOk, FCancel})
        button->setAutoDefault(false);

    auto *treeButtons = new QHBoxLayout;
    for (QPushButton *button : {FAdd, FEdit, FRemove, FAddGroup})
        treeButtons->addWidget(button);
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(FTreeView1, 1);
    leftLayout->addLayout(treeButtons);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(FTabs);
    // Extra width goes to the pages, as the tree side keeps a stretch factor of 0.
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({240, 720});
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(FOk);
    bottom->addWidget(FCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    // Wraps a member function for connect and runs it through RunHandler, like the lambdas below
    // that need arguments.
    const auto guarded = [this](void (TfMultiData::*AHandler)()) {
        return [this, AHandler] { RunHandler(this, [this, AHandler] { (this->*AHandler)(); }); };
    };
    // Qt emits this for check states set by code too. Without the flag each item added while the
    // tree is built would start a synchronization.
    connect(FTreeView1, &QTreeWidget::itemChanged, this, [this] {
        if (!FBuildingTree)
            RunHandler(this, [this] { Synchronize(); });
    });
    connect(FTreeView1, &QTreeWidget::itemDoubleClicked, this, guarded(&TfMultiData::EditClick));
    connect(FAdd, &QPushButton::clicked, this, guarded(&TfMultiData::AddClick));
    connect(FEdit, &QPushButton::clicked, this, guarded(&TfMultiData::EditClick));
    connect(FRemove, &QPushButton::clicked, this, guarded(&TfMultiData::RemoveClick));
    connect(FExecSQL, &QPushButton::clicked, this, guarded(&TfMultiData::ExecSQL));
    // Filling the grid sets items and emits this signal as well; the flag stops those from being
    // written back into the tables.
    connect(FGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *AItem) {
        if (!FFillingGrid)
            RunHandler(this, [this, AItem] { GridItemChanged(AItem->row(), AItem->column()); });
    });
    // Only the name column loads a table's rows, so moving through the field cells leaves the
    // result grid alone. The row is checked because it can be -1 when no cell is current.
    connect(FGrid1, &QTableWidget::currentCellChanged, this, [this](int ARow, int AColumn) {
        if (!FFillingGrid && AColumn == 0 && ARow >= 0 && ARow < FTableList->Count())
            RunHandler(this, [this, ARow] { ShowTableData(*FTableList->Items(ARow)); });
    });
    // For a scroll area the position is given in viewport coordinates, so the viewport does the
    // mapping; the grid itself would be off by its headers.
    connect(FGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { FGroupMenu->popup(FGrid1->viewport()->mapToGlobal(APos)); });
    connect(FGroupMenu, &QMenu::triggered, this, [this](QAction *AAction) {
        RunHandler(this, [this, AAction] { SetGroupOfSelectedField(AAction->text()); });
    });
    connect(FOk, &QPushButton::clicked, this, [this] { done(ModalResult::mrOk); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (TTranslate *translator = Translator())
        translator->Form(this);
    resize(960, 640);
}

TfMultiData::~TfMultiData() = default;

bool TfMultiData::RunExecute(TProject *AProject)
{
    TfMultiData dialog(QApplication::activeWindow());
    return dialog.Execute(AProject);
}

// A null project returns false without showing anything. True means the dialog was closed with OK;
// documents added meanwhile are in the project either way.
bool TfMultiData::Execute(TProject *AProject)
{
    if (!AProject)
        return false;
    BuildTree(AProject);
    return exec() == ModalResult::mrOk;
}

// Empty for a null item and for the project's root, so callers need one test for both.
IDocument TfMultiData::ItemDocument(const QTreeWidgetItem *AItem)
{
    return AItem ? AItem->data(0, DocumentRole).value<IDocument>() : IDocument();
}

QTreeWidgetItem *TfMultiData::AddDocumentItem(const IDocument &ADocument)
{
    // The earlier value is restored instead of false: BuildTree calls this in a loop with the flag
    // already raised and needs it to stay so, whereas AddClick calls it with the flag down.
    const bool building = FBuildingTree;
    FBuildingTree = true;
    auto *item = new QTreeWidgetItem(FProjectItem, {ADocument->GetName()});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A new item starts unticked and so has no table yet; that is why AddClick need not
    // synchronize.
    item->setCheckState(0, Qt::Unchecked);
    item->setData(0, DocumentRole, QVariant::fromValue(ADocument));
    FProjectItem->setExpanded(true);
    FBuildingTree = building;
    return item;
}

// Starts over for a project: tree and table list are emptied together, since tables left over
// would belong to items that no longer exist. The closing Synchronize then draws the grid, at
// first without tables.
void TfMultiData::BuildTree(TProject *AProject)
{
    FProject = AProject;
    FBuildingTree = true;
    FTreeView1->clear();
    FTableList->Clear();
    // The project's name: a caption for the user, not the code that reads it.
    FProjectItem = new QTreeWidgetItem(FTreeView1, {ProjectName(FProject)});
    FProjectItem->setFlags(FProjectItem->flags() | Qt::ItemIsUserCheckable);
    FProjectItem->setCheckState(0, Qt::Checked);
    FProjectItem->setData(0, ProjectRole, QVariant::fromValue(static_cast<void *>(FProject)));
    for (const IDocument &document : FProject->Documents())
        AddDocumentItem(document);
    FProjectItem->setExpanded(true);
    FBuildingTree = false;
    Synchronize();
}

// Brings the table list in line with the ticks. A ticked document without a table gets one, and an
// unticked one with a table loses it. The other two cases are left alone, so the tables that stay
// keep their own ticks and groups.
void TfMultiData::Synchronize()
{
    bool droppedTicked = false;
    if (FProjectItem)
        for (int i = 0; i < FProjectItem->childCount(); ++i) {
            const QTreeWidgetItem *item = FProjectItem->child(i);
            const IDocument document = ItemDocument(item);
            if (!document)
                continue;
            TTableDef *table = FTableList->GetTableDefByDocument(document.get());
            if (item->checkState(0) == Qt::Checked && !table) {
                // The table is added with a callback for a new statement; GridItemChanged only
                // sets the ticks and does not call BuildSQL itself.
                FTableList->AddDocumentTable(document.get(), [this] { BuildSQL(); });
            } else if (item->checkState(0) != Qt::Checked && table) {
                // Read before the deletion, after which the pointer must not be used. One dropped
                // table that was ticked is enough to require a new statement.
                droppedTicked = droppedTicked || table->Checked();
                FTableList->DeleteByDocumet(document.get());
            }
        }
    FillGrid();
    // The statement must not name a table that is gone.
    if (droppedTicked)
        BuildSQL();
}

// Redraws the grid from the table list. Grid row r is table r and column f + 1 is field f, and the
// other grid handlers rely on this mapping.
void TfMultiData::FillGrid()
{
    FFillingGrid = true;
    FGrid1->clear();
    // One column more than the widest table has fields, for the name. With tables of 3 and 5
    // fields there are 6 columns, and the first table's row has no items in its last two.
    FGrid1->setColumnCount(FTableList->CalcMaxColumns() + 1);
    FGrid1->setRowCount(FTableList->Count());
    for (int c = 0; c < FGrid1->columnCount(); ++c)
        FGrid1->setColumnWidth(c, GridColumnWidth);
    for (int r = 0; r < FTableList->Count(); ++r) {
        const TTableDef &table = *FTableList->Items(r);
        FGrid1->setItem(r, 0, GridItem(table.TableName(), table.Checked()));
        for (int f = 0; f < table.FieldCount(); ++f)
            FGrid1->setItem(r, f + 1, GridItem(FieldCellText(*table.Field(f)), table.Field(f)->Check()));
    }
    FFillingGrid = false;
}

// Column 0 ticks the table, any other column the field one position to its left. Cells beyond a
// shorter table's fields are ignored.
void TfMultiData::GridItemChanged(int ARow, int AColumn)
{
    if (ARow < 0 || ARow >= FTableList->Count())
        return;
    const QTableWidgetItem *item = FGrid1->item(ARow, AColumn);
    const bool checked = item && item->checkState() == Qt::Checked;
    TTableDef &table = *FTableList->Items(ARow);
    if (AColumn == 0)
        table.SetChecked(checked);
    else if (AColumn - 1 < table.FieldCount())
        table.Field(AColumn - 1)->SetCheck(checked);
}

void TfMultiData::BuildSQL()
{
    QString sql;
    // When no statement can be built, the text already in the memo stays.
    if (FTableList->BuildSQL(sql))
        FMemo->setPlainText(sql);
}

void TfMultiData::ExecSQL()
{
    // The model goes first: a failing statement leaves the grid empty, not stale.
    QAbstractItemModel *old = FGrid2->model();
    // The view lets go of the model before it is deleted, because setModel does not free the
    // previous one.
    FGrid2->setModel(nullptr);
    delete old;
    // The tables are registered before the statement is opened, so that it can refer to the
    // current list.
    FLocalSQL->Register(*FTableList);
    FGrid2->setModel(new TGridArrayModel(FLocalSQL->Open(FMemo->toPlainText()), FGrid2));
}

// Copies the table's cells into an array and shows it in the result grid, in place of any earlier
// query result.
void TfMultiData::ShowTableData(TTableDef &ATable)
{
    const TzkDatasetWrapper rows(&ATable.DataSet());
    TGridArray data;
    for (int r = 0; r < rows.GetRowCount(); ++r) {
        TGridRow row;
        for (int c = 0; c < rows.GetColumnCount(); ++c)
            row << rows.GetCells(r, c);
        // The wrapper's rows are taken in order from row 0, and the model uses that first one as
        // the column titles.
        data.append(row);
    }
    QAbstractItemModel *old = FGrid2->model();
    FGrid2->setModel(new TGridArrayModel(std::move(data), FGrid2));
    delete old;
}

// Applies to the current cell, which must be a field: column 0 holds the table's name and has no
// group, and without a current cell both indexes are -1.
void TfMultiData::SetGroupOfSelectedField(const QString &AGroupName)
{
    const int row = FGrid1->currentRow();
    const int column = FGrid1->currentColumn();
    if (row < 0 || row >= FTableList->Count() || column < 1)
        return;
    TTableDef &table = *FTableList->Items(row);
    // A shorter table has empty cells at the end of its row, with no field behind them.
    if (column - 1 >= table.FieldCount())
        return;
    TFieldDef &field = *table.Field(column - 1);
    field.SetGroupName(AGroupName);
    // Changing the text emits itemChanged too. Only the text is replaced, so the cell keeps its
    // tick and the grid its current cell.
    FFillingGrid = true;
    if (QTableWidgetItem *item = FGrid1->item(row, column))
        item->setText(FieldCellText(field));
    FFillingGrid = false;
}

// Each early return comes before the project is touched, so cancelling or failing at any step
// leaves it unchanged. After the last step the document belongs to the project at once, without
// waiting for OK.
void TfMultiData::AddClick()
{
    QString fileName;
    if (!TDataManager::OpenDialog(fileName, QString()))
        return;
    TDescription kind;
    // The file's kind is checked before loading, so that an unknown one is reported by name; the
    // description itself is not used further.
    if (!TDataManager::GetDescriptionByFileName(fileName, kind)) {
        ShowErrorMessage(GlobalStrings.FileCantBeOpened + QLatin1Char('\n') + fileName);
        return;
    }
    IDocument document;
    if (!TDataManager::LoadFromFile(fileName, document) || !document)
        return; // cancelled; a file that does not load has raised its reason
    // A warning does not stop the process; the document has loaded and is still added.
    if (!document->LoadWarning().isEmpty())
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, document->LoadWarning());
    std::shared_ptr<IDocumentDialog> dialog;
    if (TDataManager::CreateDialog(document, dialog)) {
        if (!dialog->Execute(false))
            return;
        // The dialog's document replaces the loaded one, so the project and the tree item both get
        // the one the user confirmed.
        document = dialog->GetDocument();
    }
    // A kind without a dialog of its own is added as loaded, as opening it does.
    FProject->AddDocument(document);
    AddDocumentItem(document);
}

// Also the handler for a double click in the tree. The root item carries no document and is passed
// over, and a kind without a dialog cannot be edited.
void TfMultiData::EditClick()
{
    const IDocument document = ItemDocument(FTreeView1->currentItem());
    if (!document)
        return;
    std::shared_ptr<IDocumentDialog> dialog;
    if (!TDataManager::CreateDialog(document, dialog) || !dialog->Execute(true))
        return;
    if (TTableDef *table = FTableList->GetTableDefByDocument(document.get())) {
        // Editing can change the fields, so the table is read from the document again before the
        // grid and the statement, which both depend on it.
        table->FromDocument(document.get());
        FillGrid();
        BuildSQL();
    } else {
        FillGrid();
    }
}

// Takes the current document out of the tree and the table list. The root item cannot be removed,
// since the other methods hang their items on it.
void TfMultiData::RemoveClick()
{
    QTreeWidgetItem *item = FTreeView1->currentItem();
    if (!item || item == FProjectItem)
        return;
    // Its table goes with it: the grid and the statement show no table whose item
    // is gone.
    const IDocument document = ItemDocument(item);
    const TTableDef *table = document ? FTableList->GetTableDefByDocument(document.get()) : nullptr;
    // Asked for while the table still exists; afterwards only this flag tells whether the
    // statement has to be rebuilt.
    const bool wasTicked = table && table->Checked();
    if (table)
        FTableList->DeleteByDocumet(document.get());
    FBuildingTree = true;
    delete item;
    FBuildingTree = false;
    // Redrawing is enough here, as the table was already deleted above and Synchronize would find
    // nothing to change. A table that was not ticked leaves the statement, and any text the user
    // has typed into it, alone.
    FillGrid();
    if (wasTicked)
        BuildSQL();
}
