#pragma once

// Combines the documents of a project into one query: the documents as a tree
// whose ticked items become tables, a grid of the tables and their fields to
// tick and group, a SELECT over the ticked tables and any SQL run over in-memory
// copies of them. Reached only through RunExecute.

#include "Documents/zkDocument.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TLocalSQL;
class TProject;
class TTableDef;
class TTableList;

class TfMultiData : public QDialog
{
    Q_OBJECT

public:
    static constexpr int GridColumnWidth = 120;

    explicit TfMultiData(QWidget *AParent = nullptr);
    ~TfMultiData() override;

    // Creates the dialog, runs Execute and frees it; True when closed with OK.
    static bool RunExecute(TProject *AProject);
    // The project's documents in the tree, then modal; True when closed with OK
    // (False at once without a project).
    bool Execute(TProject *AProject);

    // The root item for the project, one unticked item per document under it.
    void BuildTree(TProject *AProject);
    // Ticked document items get a table, unticked ones lose theirs; the table grid
    // follows.
    void Synchronize();
    // The table grid: one row per table, its name and then its fields.
    void FillGrid();
    // The SELECT of the ticked tables into the memo (unchanged when none is ticked).
    void BuildSQL();
    // Runs the memo's SQL over the tables' copies into the result grid.
    void ExecSQL();
    // The selected field of the table grid joins the group.
    void SetGroupOfSelectedField(const QString &AGroupName);
    void AddClick();
    void EditClick();
    void RemoveClick();

    // The document an item stands for; none for the root.
    static IDocument ItemDocument(const QTreeWidgetItem *AItem);
    QTreeWidgetItem *AddDocumentItem(const IDocument &ADocument);

    TTableList &TableList() const { return *FTableList; }
    QTreeWidgetItem *ProjectItem() const { return FProjectItem; }
    QTreeWidget *TreeView1() const { return FTreeView1; }
    QTableWidget *Grid1() const { return FGrid1; }
    QTableView *Grid2() const { return FGrid2; }
    QPlainTextEdit *Memo() const { return FMemo; }
    QMenu *GroupMenu() const { return FGroupMenu; }
    QPushButton *ExecSQLButton() const { return FExecSQL; }

private:
    void GridItemChanged(int ARow, int AColumn);
    void ShowTableData(TTableDef &ATable);

    TProject *FProject = nullptr;
    std::unique_ptr<TTableList> FTableList;
    std::unique_ptr<TLocalSQL> FLocalSQL;
    QTreeWidgetItem *FProjectItem = nullptr;
    bool FBuildingTree = false;
    bool FFillingGrid = false;

    QTreeWidget *FTreeView1 = nullptr;
    QPushButton *FAdd = nullptr;
    QPushButton *FEdit = nullptr;
    QPushButton *FRemove = nullptr;
    QPushButton *FAddGroup = nullptr;
    QTabWidget *FTabs = nullptr;
    QTableWidget *FGrid1 = nullptr;
    QMenu *FGroupMenu = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QPushButton *FExecSQL = nullptr;
    QTableView *FGrid2 = nullptr;
    QListWidget *FListBox1 = nullptr;
    QTreeWidget *FTreeView2 = nullptr;
    QComboBox *FComboBox1 = nullptr;
    QComboBox *FComboBox2 = nullptr;
    QComboBox *FComboBox3 = nullptr;
    QTableWidget *FGrid3 = nullptr;
    QPushButton *FOk = nullptr;
    QPushButton *FCancel = nullptr;
};
