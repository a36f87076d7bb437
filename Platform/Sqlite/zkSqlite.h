#pragma once

// A thin RAII layer over the SQLite C API: connection, prepared statement,
// transaction guard and custom scalar functions. Values always travel as
// bindings; the only way outside text enters statement text is
// SqliteQuoteIdentifier.

#include "Platform/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <variant>

// Carries SQLite's own message and its (extended) result code.
class ESqliteError : public Exception
{
public:
    ESqliteError(const QString &AMessage, int AExtendedCode);

    // The primary result code (SQLITE_CONSTRAINT, SQLITE_CANTOPEN, ...).
    int Code() const { return FExtendedCode & 0xff; }
    // The extended code (SQLITE_CONSTRAINT_UNIQUE, ...).
    int ExtendedCode() const { return FExtendedCode; }

protected:
    ESqliteError(const QString &AMessage, int AExtendedCode, const QString &AClassName);

private:
    int FExtendedCode;
};

// The storage class of one value.
enum class TSqliteType { stInteger, stFloat, stText, stBlob, stNull };

// One SQLite value: NULL, 64-bit integer, double, text or blob.
using TSqliteValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

TSqliteType SqliteValueType(const TSqliteValue &AValue);

// Quotes a table or column name that comes from outside: doubles every
// quote inside; an empty name or one holding NUL raises ESqliteError.
QString SqliteQuoteIdentifier(const QString &AName);

// Argument access for a custom scalar function. Indexes are 0-based.
class TSqliteArguments
{
public:
    TSqliteArguments(int ACount, sqlite3_value **AValues) : FCount(ACount), FValues(AValues) {}

    int Count() const { return FCount; }
    TSqliteType Type(int AIndex) const;
    bool IsNull(int AIndex) const { return Type(AIndex) == TSqliteType::stNull; }
    qint64 AsInt64(int AIndex) const;
    double AsDouble(int AIndex) const;
    // NULL gives a null QString.
    QString AsText(int AIndex) const;
    QByteArray AsBlob(int AIndex) const;
    TSqliteValue Value(int AIndex) const;

private:
    sqlite3_value *At(int AIndex) const;

    int FCount;
    sqlite3_value **FValues;
};

// The body of a scalar function; what it throws becomes the statement's error.
using TSqliteFunction = std::function<TSqliteValue(const TSqliteArguments &)>;

// Registers a scalar function on any open handle (also one owned by Qt SQL).
// argCount -1 accepts any number of arguments.
void SqliteCreateFunction(sqlite3 *db, const QString &AName, int AArgCount, TSqliteFunction ABody,
                          bool ADeterministic = false);

// Calls `visit` with the handle of every TSqliteConnection open at this moment;
// none of them closes meanwhile (a function registry reaches open connections so).
void SqliteForEachOpenConnection(const std::function<void(sqlite3 *)> &AVisit);

// What SQLite asks an authorizer while it prepares a statement: the action code
// (SQLITE_INSERT, SQLITE_ATTACH, ...) and its texts, empty where SQLite gives none.
struct TSqliteAuthRequest
{
    int Action = 0;
    QString Arg1;
    QString Arg2;
    QString Database; // "main", "temp", ...
    QString Trigger; // the trigger or view the access comes from
};

enum class TSqliteAuthAnswer { Allow, Deny, Ignore };

using TSqliteAuthorizer = std::function<TSqliteAuthAnswer(const TSqliteAuthRequest &)>;

// Installs an authorizer on a handle (also one owned by Qt SQL) for the life of
// the scope and removes it again. A function that throws denies. The handle keeps
// one authorizer: scopes do not nest.
class TSqliteAuthorizerScope
{
public:
    TSqliteAuthorizerScope(sqlite3 *db, TSqliteAuthorizer AAuthorizer);
    ~TSqliteAuthorizerScope();
    TSqliteAuthorizerScope(const TSqliteAuthorizerScope &) = delete;
    TSqliteAuthorizerScope &operator=(const TSqliteAuthorizerScope &) = delete;

private:
    static int Callback(void *AScope, int AAction, const char *AArg1, const char *AArg2, const char *ADatabase,
                        const char *ATrigger);

    sqlite3 *FDb;
    TSqliteAuthorizer FAuthorizer;
};

// One result column of a statement and the table it comes from (empty for an
// expression).
struct TSqliteResultColumn
{
    QString Name;
    QString Table;
};

// The result columns of the first statement of `sql` that has any; the
// statements are prepared, never run. A statement that does not prepare raises.
QList<TSqliteResultColumn> SqliteResultColumns(sqlite3 *db, const QString &ASql);

// Open flags, combined with |.
namespace SqliteOpen {
constexpr int ReadOnly = SQLITE_OPEN_READONLY;
constexpr int ReadWrite = SQLITE_OPEN_READWRITE;
constexpr int Create = SQLITE_OPEN_CREATE;
constexpr int Uri = SQLITE_OPEN_URI;
constexpr int NoMutex = SQLITE_OPEN_NOMUTEX;
constexpr int FullMutex = SQLITE_OPEN_FULLMUTEX;
constexpr int Default = ReadWrite | Create;
} // namespace SqliteOpen

class TSqliteConnection
{
public:
    // `fileName` may be ":memory:". A file that cannot be opened raises ESqliteError.
    explicit TSqliteConnection(const QString &AFileName, int AFlags = SqliteOpen::Default);
    ~TSqliteConnection();
    TSqliteConnection(const TSqliteConnection &) = delete;
    TSqliteConnection &operator=(const TSqliteConnection &) = delete;

    const QString &FileName() const { return FFileName; }
    sqlite3 *Handle() const { return FDb; }

    void SetBusyTimeout(int AMilliseconds);
    // Runs statement text (several statements allowed) that carries no values.
    void Exec(const QString &ASql);
    void CreateFunction(const QString &AName, int AArgCount, TSqliteFunction ABody, bool ADeterministic = false);

    qint64 LastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 Changes() const;
    bool InTransaction() const;

    // Raises ESqliteError with the connection's last message when `rc` is an error.
    void Check(int rc, const QString &AContext = {}) const;

private:
    sqlite3 *FDb = nullptr;
    QString FFileName;
};

// A prepared statement. Columns are 0-based; parameters keep SQLite's
// 1-based numbers (?1 is parameter 1).
class TSqliteStatement
{
public:
    // Exactly one statement; text after it (other than comments) raises ESqliteError.
    // The statement may outlive the connection object: closing waits for it.
    TSqliteStatement(TSqliteConnection &AConnection, const QString &ASql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement &) = delete;
    TSqliteStatement &operator=(const TSqliteStatement &) = delete;

    sqlite3_stmt *Handle() const { return FStmt; }
    QString Sql() const;

    int ParameterCount() const;
    // 1-based index of ":a", "@a" or "$a"; a bare "a" finds any of them. Unknown names raise.
    int ParameterIndex(const QString &AName) const;

    // `index` is 1-based. The first bind after a step resets the statement and
    // clears every binding, so no value of the previous row carries over.
    void BindNull(int AIndex);
    void BindInt64(int AIndex, qint64 AValue);
    void BindDouble(int AIndex, double AValue);
    void BindText(int AIndex, const QString &AValue);
    void BindTextUtf8(int AIndex, const QByteArray &AUtf8);
    void BindBlob(int AIndex, const QByteArray &AValue);
    void Bind(int AIndex, const TSqliteValue &AValue);

    void BindNull(const QString &AName) { BindNull(ParameterIndex(AName)); }
    void BindInt64(const QString &AName, qint64 AValue) { BindInt64(ParameterIndex(AName), AValue); }
    void BindDouble(const QString &AName, double AValue) { BindDouble(ParameterIndex(AName), AValue); }
    void BindText(const QString &AName, const QString &AValue) { BindText(ParameterIndex(AName), AValue); }
    void BindTextUtf8(const QString &AName, const QByteArray &AUtf8) { BindTextUtf8(ParameterIndex(AName), AUtf8); }
    void BindBlob(const QString &AName, const QByteArray &AValue) { BindBlob(ParameterIndex(AName), AValue); }
    void Bind(const QString &AName, const TSqliteValue &AValue) { Bind(ParameterIndex(AName), AValue); }

    // True while a row is available; false when the statement is done.
    bool Step();
    // Steps to the end, for statements that return no rows.
    void Execute();
    // Rewinds and clears every binding.
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int AColumn) const;
    // The declared type of a table column; empty for expressions.
    QString ColumnDeclType(int AColumn) const;

    // Value access of the current row; `column` is 0-based.
    TSqliteType ColumnType(int AColumn) const;
    bool IsNull(int AColumn) const { return ColumnType(AColumn) == TSqliteType::stNull; }
    qint64 ColumnInt64(int AColumn) const;
    double ColumnDouble(int AColumn) const;
    // NULL gives a null QString.
    QString ColumnText(int AColumn) const;
    QByteArray ColumnBlob(int AColumn) const;
    TSqliteValue ColumnValue(int AColumn) const;

private:
    void BeforeBind();
    void CheckBind(int rc, int AIndex) const;
    void CheckColumn(int AColumn, bool ANeedRow) const;

    sqlite3_stmt *FStmt = nullptr;
    bool FStepped = false;
    bool FHasRow = false;
};

enum class TSqliteTransactionMode { tmDeferred, tmImmediate, tmExclusive };

// Begins a transaction; Commit ends it. Leaving the scope without Commit (an
// exception passing, an early return) rolls it back.
class TSqliteTransaction
{
public:
    explicit TSqliteTransaction(TSqliteConnection &AConnection,
                                TSqliteTransactionMode AMode = TSqliteTransactionMode::tmDeferred);
    ~TSqliteTransaction();
    TSqliteTransaction(const TSqliteTransaction &) = delete;
    TSqliteTransaction &operator=(const TSqliteTransaction &) = delete;

    void Commit();
    void Rollback();
    bool Active() const { return FActive; }

private:
    TSqliteConnection &FConnection;
    bool FActive = false;
};
