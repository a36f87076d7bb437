#pragma once

// The SQL editor frame: the SQL that selects the rows of a database or CRM-cache
// source, with a tree of the connection's tables and fields (checking items
// composes a simple query), the result of the last run in a grid, a log of
// messages and an optional row-limit spin box. The database dialog and the CRM
// login dialogs embed it; they hand it the connection (which stays theirs) and,
// for CRM caches, field titles, the tables in use and the translation of result
// columns.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QRgb>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDbConnection;
class TDbQuery;
class TFeedback;

// The title of a field; AFieldPath is the table name, a point and the field name.
using TOnGetFieldTitle = std::function<void(const QString &AFieldPath, QString &ATitle)>;
// The tables to list instead of all tables of the connection.
using TOnGetUsedTables = std::function<void(QStringList &AList)>;
// Renames the result columns after a query ran.
using TOnGetTranslatedFields = std::function<void(TDbQuery &ADataSet)>;

// The rows of a query as a table: the field labels (else names) as column titles and
// every value as the source shows it. The query is not owned.
class TDbQueryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TDbQueryModel(QObject *AParent = nullptr) : QAbstractTableModel(AParent) {}

    // Resets the model; none shows nothing.
    void SetQuery(const TDbQuery *AQuery);
    const TDbQuery *Query() const { return FQuery; }

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    const TDbQuery *FQuery = nullptr;
};

// A panel that folds away below its caption.
class TExpander : public QWidget
{
    Q_OBJECT

public:
    explicit TExpander(const QString &AText, QWidget *AParent = nullptr);

    void SetContent(QWidget *AContent);
    bool IsExpanded() const { return FExpanded; }
    void SetExpanded(bool AValue);
    QToolButton *Caption() const { return FCaption; }

Q_SIGNALS:
    // After the expanded state changed.
    void ExpandedChanged(bool AExpanded);

private:
    QToolButton *FCaption;
    QWidget *FContent = nullptr;
    bool FExpanded = true;
};

class TSQLEditor : public QWidget
{
    Q_OBJECT

public:
    enum class TFilterTable { ftAll, ftUsed };
    enum class TItemType { itTable, itField };
    enum class TLogType { Info, Error };

    // A checked tree item: the statement text it stands for (its names quoted for the
    // connection's dialect) and what it is.
    struct TItemDef
    {
        QString Name;
        TItemType Typ = TItemType::itTable;
    };

    // The row counts the hosts' limits give; a source that loads exactly one of them
    // through such SQL tells the user that only the last rows were loaded.
    static constexpr int RowLimitSmall = 50;
    static constexpr int RowLimitLarge = 150000;

    explicit TSQLEditor(QWidget *AOwner = nullptr);
    ~TSQLEditor() override;

    TDbConnection *Connection() const { return FConnection; }
    // Keeps the connection (not owned), opens it when closed, runs the queries on it
    // and lists its tables and fields in the tree. An error of the connection propagates.
    void SetConnection(TDbConnection *AConnection);

    const TOnGetUsedTables &OnGetUsedTables() const { return FOnGetUsedTables; }
    // The tree lists the tables this event gives from now on.
    void SetOnGetUsedTables(TOnGetUsedTables AEvent);
    TFilterTable FilterTable() const { return FFilterTable; }
    const TOnGetFieldTitle &OnGetFieldTitle() const { return FOnGetFieldTitle; }
    void SetOnGetFieldTitle(TOnGetFieldTitle AEvent) { FOnGetFieldTitle = std::move(AEvent); }
    const TOnGetTranslatedFields &OnGetTranslatedFields() const { return FOnGetTranslatedFields; }
    void SetOnGetTranslatedFields(TOnGetTranslatedFields AEvent) { FOnGetTranslatedFields = std::move(AEvent); }

    // The feedback the queries report the rows fetched to and whose cancel stops them
    // (not owned); none: each query shows a progress of its own.
    void SetFeedback(TFeedback *AFeedback) { FFeedback = AFeedback; }

    // The memo; hosts read and write the query text there.
    QPlainTextEdit *SQL() const { return FSQL; }
    QString SQLText() const;
    void SetSQLText(const QString &AText);
    bool IsSQLChanged() const { return FSQLIsChanged; }

    // The result of the last successful run (none before the first).
    const TDbQuery *Query() const;
    // The checked items in the order they were checked.
    const std::vector<std::pair<QTreeWidgetItem *, TItemDef>> &ItemDefs() const { return FItemDefs; }

    // Shows the row-limit control with the limit of the SQL when it has one of the
    // hosts' limits; hides it otherwise.
    void SetLimitRows();
    // Writes the spin box's limit into the SQL.
    void ReplaceLimitRows();
    bool IsExistLimitRows() const;
    // The strip of the editor's own pages (SQL and Result); its button still switches them.
    void SetPageTabsVisible(bool AVisible);
    // The SQL page, or the result page, which runs the SQL when it changed.
    void ShowPage(bool AResult);

    // Runs the text when it changed since the last successful run; True when it ran
    // or had not changed. A failure is shown with the SQL and leaves the last result;
    // a cancelled run answers False and leaves it too.
    bool ExecuteSQL(const QString &AText);
    // Adds a line at the top of the log.
    void WriteEditorLog(const QString &AText, TLogType ALogType);

    // Event handlers.
    void btnExecAndEditSQLClick();
    void tbcEditorChange();
    void SQLChange();
    void tvStructureChangeCheck(QTreeWidgetItem *AItem);
    void tvStructureDblClick(QTreeWidgetItem *AItem);

private:
    void LoadStructure();
    void RebuildSQL();
    void StoreItemDef(QTreeWidgetItem *AItem, const TItemDef &ADef);
    void RemoveItemDef(QTreeWidgetItem *AItem);
    bool HasItemDef(QTreeWidgetItem *AItem) const;
    // The quoted table of a table item or of a field item's table.
    QString QuotedTable(QTreeWidgetItem *AItem) const;
    void OpenQuery(TDbQuery &AQuery);
    void UpdateButtonText();

    TDbConnection *FConnection = nullptr;
    std::unique_ptr<TDbQuery> FQuery;
    std::vector<std::pair<QTreeWidgetItem *, TItemDef>> FItemDefs;
    TFilterTable FFilterTable = TFilterTable::ftAll;
    TOnGetFieldTitle FOnGetFieldTitle;
    TOnGetUsedTables FOnGetUsedTables;
    TOnGetTranslatedFields FOnGetTranslatedFields;
    bool FSQLIsChanged = false;
    QElapsedTimer FTimeExecute;
    TFeedback *FFeedback = nullptr;
    bool FFilling = false; // while the tree is filled: checks are no user's

    QTreeWidget *tvStructure;
    QSplitter *splStructure;
    QTabWidget *tbcEditor;
    QWidget *tbiSQL;
    QWidget *tbiResult;
    QPlainTextEdit *FSQL;
    QSplitter *splLog;
    TExpander *ExpanderLog;
    QListWidget *lvLog;
    QTableView *Grid1;
    TDbQueryModel *FModel;
    QWidget *Panel1;
    QPushButton *btnExecAndEditSQL;
    QLabel *lblCountLastRows;
    QSpinBox *sbCountLastRows;
};

// What the editor shows and composes, apart from the widgets.
namespace TSQLEditorRules {
// The name, or translation + "(" + name + ")" when the translation differs.
QString TableItemText(const QString &AName, const QString &ATranslation);
// The field name, or title + " (" + field name + ")" when there is a title.
QString FieldItemText(const QString &AField, const QString &ATitle);
// "select <fields> from <tables>", "select * from <tables>" without fields, empty without tables.
QString ComposeSQL(const QStringList &ATables, const QStringList &AFields);
// "[<time>]: <text>".
QString LogLine(const QString &ATime, const QString &AText);
// Dark blue for Info, red for Error.
QRgb LogColor(TSQLEditor::TLogType AType);
// The database of a connection as the error lines name it: its file name in single quotes.
QString QuotedDatabaseName(const QString &ADatabase);
} // namespace TSQLEditorRules
