#pragma once

// The data-access layer of the database sources: a connection named by a driver
// identifier ("SQLite", "FB_EMBED", "MSAcc", "FB", "MSSQL", "PG", "Ora", "MySQL")
// over the Qt SQL plugins, and a read-only query that fetches all rows at once
// and keeps its field list. Values travel as bindings; outside names enter
// statement text only through DbQuoteIdentifier.

#include "Platform/DBFieldType.h"
#include "Platform/Exception.h"
#include "Platform/zkProgress.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

// An error of the database or of its driver; the message never holds the password.
ZK_DECLARE_EXCEPTION(EDatabaseError, Exception)
// A query result beyond the bounds of TDbResultLimits.
ZK_DECLARE_EXCEPTION(EDbResultTooLarge, EDatabaseError)

struct TDbField
{
    QString FieldName;
    QString DisplayLabel; // empty: the field name is shown
    QString TableName; // the column's table when the driver tells it
    TDBFieldType DataClass = TDBFieldType::ftUnknown;

    QString DisplayName() const { return FieldName; }
};

struct TDbConnectionParams
{
    QString Server;
    int Port = 0; // 0: the driver's default
    QString Database; // a file path for the file drivers, a service name for Oracle
    QString UserName;
    QString Password;
    bool OSAuthent = false;
    QString CharacterSet;
    int LoginTimeout = 15; // seconds, where the driver supports it
};

class TDbConnection
{
public:
    TDbConnection();
    ~TDbConnection();
    TDbConnection(const TDbConnection &) = delete;
    TDbConnection &operator=(const TDbConnection &) = delete;

    QString DriverID() const { return FDriverID; }
    // Closes the connection when the driver changes.
    void SetDriverID(const QString &ADriverID);
    TDbConnectionParams &Params() { return FParams; }
    const TDbConnectionParams &Params() const { return FParams; }

    // Raises EDatabaseError: unknown driver, driver plugin missing on this
    // system (the message names it), database file missing, connection refused.
    void Open();
    void Close();
    bool Connected() const;
    // Runs after every successful Open, on the open connection (a document's own
    // functions on its handle); what it raises leaves Open.
    void SetOnOpened(std::function<void(TDbConnection &)> AValue) { FOnOpened = std::move(AValue); }

    // Tables only (no views, no system tables), sorted by name; a PostgreSQL table
    // outside the schema "public" as schema.name.
    QStringList GetTableNames() const;
    // The column names of a table named as GetTableNames names it, in the table's
    // order; empty for a table that does not exist.
    QStringList GetFieldNames(const QString &ATable) const;
    // Runs a statement that returns no rows; values bound in order.
    void ExecSQL(const QString &ASQL, const QVariantList &AValues = {});

    // The open Qt connection; raises when closed.
    QSqlDatabase Database() const;
    // The SQLite handle of an open SQLite connection; null otherwise.
    sqlite3 *SqliteHandle() const;

    // The Qt SQL plugin a driver identifier needs ("QPSQL"); empty for an unknown one.
    static QString DriverPlugin(const QString &ADriverID);
    static bool IsFileDriver(const QString &ADriverID);

    // Replaces every occurrence of the current password in a message.
    QString HideSecret(const QString &AMessage) const;

private:
    QString FDriverID;
    TDbConnectionParams FParams;
    QString FConnectionName; // of the Qt connection while one exists
    std::function<void(TDbConnection &)> FOnOpened;
};

// Bounds of the memory a result may take, so a file or server cannot make the
// program hold more than it can (a generated column of huge blobs, a table of
// millions of rows). 0: no bound. The setting texts name where the user raises
// a bound; the messages quote them.
struct TDbResultLimits
{
    // One value: 2 bytes a character of a text, 1 a byte of a blob.
    qint64 MaxValueBytes = 0;
    // The whole result, the values with their bookkeeping.
    qint64 MaxTotalBytes = 0;
    QString ValueSetting;
    QString TotalSetting;
};

// A read-only result: all rows are fetched when it opens. A column name that the
// result repeats is numbered: ID, ID_1, ID_2.
class TDbQuery
{
public:
    explicit TDbQuery(TDbConnection *AConnection = nullptr) : FConnection(AConnection) {}

    TDbConnection *Connection() const { return FConnection; }
    void SetConnection(TDbConnection *AConnection);

    QString SQL() const { return FSQL; }
    // Closes the query.
    void SetSQL(const QString &ASQL);
    QVariantList &Params() { return FParamValues; }
    const TDbResultLimits &Limits() const { return FLimits; }
    void SetLimits(const TDbResultLimits &ALimits) { FLimits = ALimits; }

    // Raises EDatabaseError for an SQL error or a closed connection, and
    // EDbResultTooLarge (leaving the query closed) for a result beyond the
    // limits. A statement that returns no result set leaves the query closed.
    // `progress` hears the count of rows fetched (no total); an exception it
    // throws leaves the query closed.
    void Open(const TProgressCallback &AProgress = {});
    void Close();
    bool Active() const { return FActive; }

    int FieldCount() const { return int(FFields.size()); }
    TDbField &Field(int AIndex) { return FFields.at(size_t(AIndex)); }
    const TDbField &Field(int AIndex) const { return FFields.at(size_t(AIndex)); }
    // -1 when there is none; case is ignored.
    int FieldIndex(const QString &AFieldName) const;
    void RemoveField(int AIndex);

    int RecordCount() const { return int(FRows.size()); }
    const QVariant &Value(int ARecord, int AField) const { return FRows.at(size_t(ARecord)).at(AField); }

private:
    TDbConnection *FConnection;
    QString FSQL;
    QVariantList FParamValues;
    TDbResultLimits FLimits;
    bool FActive = false;
    std::vector<TDbField> FFields;
    std::vector<QVariantList> FRows;
};

// Quotes a table or column name, as the database stores it, for the dialect of
// the driver: double quotes for SQLite, PostgreSQL, Firebird and Oracle, back
// quotes for MySQL, brackets for SQL Server and Access, each doubling its
// closing quote. Every name is quoted (the servers fold unquoted names to one
// case, and each has its own keywords), except for SQLite a plain ASCII name
// (letter or "_", then letters, digits, "_") that is no SQLite keyword: SQLite
// ignores the case of names. Empty names, names with control characters and
// names longer than 255 characters raise EDatabaseError.
QString DbQuoteIdentifier(const QString &AName, const QString &ADriverID);

// A table name as TDbConnection::GetTableNames gives it, quoted for statement text:
// a PostgreSQL "schema.name" part by part, every other name whole.
QString DbQuoteTableName(const QString &ATable, const QString &ADriverID);
