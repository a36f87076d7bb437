#include "Platform/Sqlite/zkSqlite.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

// QString is UTF-16 in the machine's byte order.
constexpr unsigned char Utf16Native = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? SQLITE_UTF16LE : SQLITE_UTF16BE;

const void *Utf16Data(const QString &text)
{
    return text.isNull() ? static_cast<const void *>(u"") : static_cast<const void *>(text.utf16());
}

sqlite3_uint64 Utf16Bytes(const QString &text)
{
    return sqlite3_uint64(text.size()) * sizeof(char16_t);
}

QString FromUtf16(const void *data, int bytes)
{
    if (!data)
        return {};
    return QString(static_cast<const QChar *>(data), bytes / qsizetype(sizeof(char16_t)));
}

QString FromUtf16Z(const void *data)
{
    if (!data)
        return {};
    return QString::fromUtf16(static_cast<const char16_t *>(data));
}

TSqliteType TypeOf(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return TSqliteType::stInteger;
    case SQLITE_FLOAT:
        return TSqliteType::stFloat;
    case SQLITE_TEXT:
        return TSqliteType::stText;
    case SQLITE_BLOB:
        return TSqliteType::stBlob;
    default:
        return TSqliteType::stNull;
    }
}

// Statement text in messages helps find the failing query; values never appear in it.
QString Shorten(const QString &sql)
{
    constexpr int Limit = 300;
    return sql.size() <= Limit ? sql : sql.left(Limit) + QStringLiteral("...");
}

QString ErrorMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

struct TFunctionBox
{
    TSqliteFunction Body;
};

void SetResult(sqlite3_context *context, const TSqliteValue &value)
{
    switch (value.index()) {
    case 0:
        sqlite3_result_null(context);
        break;
    case 1:
        sqlite3_result_int64(context, std::get<qint64>(value));
        break;
    case 2:
        sqlite3_result_double(context, std::get<double>(value));
        break;
    case 3: {
        const QString &text = std::get<QString>(value);
        sqlite3_result_text64(context, static_cast<const char *>(Utf16Data(text)), Utf16Bytes(text),
                              SQLITE_TRANSIENT, Utf16Native);
        break;
    }
    case 4: {
        const QByteArray &blob = std::get<QByteArray>(value);
        // A null data pointer would give NULL instead of an empty blob.
        if (blob.isEmpty())
            sqlite3_result_zeroblob(context, 0);
        else
            sqlite3_result_blob64(context, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void SetError(sqlite3_context *context, const QString &message)
{
    sqlite3_result_error16(context, Utf16Data(message), int(Utf16Bytes(message)));
}

// No exception may cross back into SQLite's C frames.
void CallFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *box = static_cast<TFunctionBox *>(sqlite3_user_data(context));
    try {
        SetResult(context, box->Body(TSqliteArguments(argc, argv)));
    } catch (const Exception &e) {
        SetError(context, e.Message());
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception &e) {
        SetError(context, QString::fromUtf8(e.what()));
    } catch (...) {
        SetError(context, QStringLiteral("Unknown error in an SQL function"));
    }
}

void DestroyFunction(void *box)
{
    delete static_cast<TFunctionBox *>(box);
}

struct TOpenConnections
{
    std::mutex Lock;
    std::vector<sqlite3 *> Handles;
};

// Never freed: connections held by static objects may close after it would be.
TOpenConnections &OpenConnections()
{
    static auto *open = new TOpenConnections;
    return *open;
}

} // namespace

// --- ESqliteError -----------------------------------------------------------

ESqliteError::ESqliteError(const QString &message, int extendedCode)
    : ESqliteError(message, extendedCode, QStringLiteral("ESqliteError"))
{
}

ESqliteError::ESqliteError(const QString &message, int extendedCode, const QString &className)
    : Exception(message, className), FExtendedCode(extendedCode)
{
}

// --- values and identifiers ---------------------------------------------------

TSqliteType SqliteValueType(const TSqliteValue &value)
{
    switch (value.index()) {
    case 1:
        return TSqliteType::stInteger;
    case 2:
        return TSqliteType::stFloat;
    case 3:
        return TSqliteType::stText;
    case 4:
        return TSqliteType::stBlob;
    default:
        return TSqliteType::stNull;
    }
}

QString SqliteQuoteIdentifier(const QString &name)
{
    if (name.isEmpty())
        throw ESqliteError(QStringLiteral("Invalid SQL identifier: the name is empty"), SQLITE_MISUSE);
    if (name.contains(QChar(0))) {
        QString shown = name;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        throw ESqliteError(QStringLiteral("Invalid SQL identifier \"%1\": it contains a NUL character").arg(shown),
                           SQLITE_MISUSE);
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// --- TSqliteArguments ---------------------------------------------------------

sqlite3_value *TSqliteArguments::At(int index) const
{
    if (index < 0 || index >= FCount)
        throw ESqliteError(QStringLiteral("SQL function argument %1 is out of range (the function got %2)")
                               .arg(index)
                               .arg(FCount),
                           SQLITE_RANGE);
    return FValues[index];
}

TSqliteType TSqliteArguments::Type(int index) const
{
    return TypeOf(sqlite3_value_type(At(index)));
}

qint64 TSqliteArguments::AsInt64(int index) const
{
    return sqlite3_value_int64(At(index));
}

double TSqliteArguments::AsDouble(int index) const
{
    return sqlite3_value_double(At(index));
}

QString TSqliteArguments::AsText(int index) const
{
    sqlite3_value *value = At(index);
    const void *data = sqlite3_value_text16(value);
    return FromUtf16(data, sqlite3_value_bytes16(value));
}

QByteArray TSqliteArguments::AsBlob(int index) const
{
    sqlite3_value *value = At(index);
    const void *data = sqlite3_value_blob(value);
    const int bytes = sqlite3_value_bytes(value);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}

TSqliteValue TSqliteArguments::Value(int index) const
{
    switch (Type(index)) {
    case TSqliteType::stInteger:
        return AsInt64(index);
    case TSqliteType::stFloat:
        return AsDouble(index);
    case TSqliteType::stText:
        return AsText(index);
    case TSqliteType::stBlob:
        return AsBlob(index);
    case TSqliteType::stNull:
        break;
    }
    return {};
}

void SqliteCreateFunction(sqlite3 *db, const QString &name, int argCount, TSqliteFunction body, bool deterministic)
{
    if (!body)
        throw ESqliteError(QStringLiteral("SQL function \"%1\" has no body").arg(name), SQLITE_MISUSE);
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    // SQLite calls DestroyFunction on the box when the call fails too.
    const int rc = sqlite3_create_function_v2(db, name.toUtf8().constData(), argCount, flags,
                                              new TFunctionBox{std::move(body)}, CallFunction, nullptr,
                                              nullptr, DestroyFunction);
    if (rc != SQLITE_OK)
        throw ESqliteError(QStringLiteral("Cannot register SQL function \"%1\": %2").arg(name, ErrorMessage(db)), rc);
}

void SqliteForEachOpenConnection(const std::function<void(sqlite3 *)> &visit)
{
    TOpenConnections &open = OpenConnections();
    const std::lock_guard<std::mutex> guard(open.Lock);
    for (sqlite3 *db : open.Handles)
        visit(db);
}

// --- Authorizer and result columns ---------------------------------------------

TSqliteAuthorizerScope::TSqliteAuthorizerScope(sqlite3 *db, TSqliteAuthorizer authorizer)
    : FDb(db), FAuthorizer(std::move(authorizer))
{
    if (FDb)
        sqlite3_set_authorizer(FDb, &TSqliteAuthorizerScope::Callback, this);
}

TSqliteAuthorizerScope::~TSqliteAuthorizerScope()
{
    if (FDb)
        sqlite3_set_authorizer(FDb, nullptr, nullptr);
}

int TSqliteAuthorizerScope::Callback(void *scope, int action, const char *arg1, const char *arg2,
                                     const char *database, const char *trigger)
{
    // Nothing may unwind through SQLite: a failing check denies.
    try {
        const auto *self = static_cast<const TSqliteAuthorizerScope *>(scope);
        if (!self->FAuthorizer)
            return SQLITE_OK;
        const TSqliteAuthRequest request{action, QString::fromUtf8(arg1), QString::fromUtf8(arg2),
                                         QString::fromUtf8(database), QString::fromUtf8(trigger)};
        switch (self->FAuthorizer(request)) {
        case TSqliteAuthAnswer::Allow: return SQLITE_OK;
        case TSqliteAuthAnswer::Ignore: return SQLITE_IGNORE;
        case TSqliteAuthAnswer::Deny: return SQLITE_DENY;
        }
    } catch (...) {
    }
    return SQLITE_DENY;
}

QList<TSqliteResultColumn> SqliteResultColumns(sqlite3 *db, const QString &sql)
{
    QList<TSqliteResultColumn> columns;
    if (!db)
        return columns;
    const QByteArray utf8 = sql.toUtf8();
    const char *text = utf8.constData();
    const char *end = text + utf8.size();
    while (text < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, text, int(end - text), &stmt, &tail);
        if (rc != SQLITE_OK)
            throw ESqliteError(QStringLiteral("%1 in: %2").arg(ErrorMessage(db), Shorten(sql)), rc);
        const int count = stmt ? sqlite3_column_count(stmt) : 0;
        for (int i = 0; i < count; ++i)
            columns.append({QString::fromUtf8(sqlite3_column_name(stmt, i)),
                            QString::fromUtf8(sqlite3_column_table_name(stmt, i))});
        sqlite3_finalize(stmt);
        if (count > 0 || !tail || tail <= text)
            break;
        text = tail;
    }
    return columns;
}

// --- TSqliteConnection --------------------------------------------------------

TSqliteConnection::TSqliteConnection(const QString &fileName, int flags) : FFileName(fileName)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? ErrorMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw ESqliteError(QStringLiteral("Cannot open database \"%1\": %2").arg(fileName, message), code);
    }
    FDb = db;
    sqlite3_extended_result_codes(FDb, 1);
    TOpenConnections &open = OpenConnections();
    const std::lock_guard<std::mutex> guard(open.Lock);
    open.Handles.push_back(FDb);
}

TSqliteConnection::~TSqliteConnection()
{
    {
        TOpenConnections &open = OpenConnections();
        const std::lock_guard<std::mutex> guard(open.Lock);
        open.Handles.erase(std::remove(open.Handles.begin(), open.Handles.end(), FDb), open.Handles.end());
    }
    // close_v2 waits for statements still alive instead of failing.
    sqlite3_close_v2(FDb);
}

void TSqliteConnection::SetBusyTimeout(int milliseconds)
{
    Check(sqlite3_busy_timeout(FDb, milliseconds), QStringLiteral("Cannot set the busy timeout"));
}

void TSqliteConnection::Exec(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(FDb, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return;
    const QString message = error ? QString::fromUtf8(error) : ErrorMessage(FDb);
    sqlite3_free(error);
    throw ESqliteError(QStringLiteral("%1 in: %2").arg(message, Shorten(sql)), sqlite3_extended_errcode(FDb));
}

void TSqliteConnection::CreateFunction(const QString &name, int argCount, TSqliteFunction body, bool deterministic)
{
    SqliteCreateFunction(FDb, name, argCount, std::move(body), deterministic);
}

qint64 TSqliteConnection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FDb);
}

qint64 TSqliteConnection::Changes() const
{
    return sqlite3_changes64(FDb);
}

bool TSqliteConnection::InTransaction() const
{
    return sqlite3_get_autocommit(FDb) == 0;
}

void TSqliteConnection::Check(int rc, const QString &context) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    const QString message = ErrorMessage(FDb);
    throw ESqliteError(context.isEmpty() ? message : context + QStringLiteral(": ") + message, rc);
}

// --- TSqliteStatement ---------------------------------------------------------

TSqliteStatement::TSqliteStatement(TSqliteConnection &connection, const QString &sql)
{
    sqlite3 *db = connection.Handle();
    const QByteArray utf8 = sql.toUtf8();
    const char *end = utf8.constData() + utf8.size();
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &FStmt, &tail);
    if (rc != SQLITE_OK)
        throw ESqliteError(QStringLiteral("%1 in: %2").arg(ErrorMessage(db), Shorten(sql)), rc);
    if (!FStmt)
        throw ESqliteError(QStringLiteral("No SQL statement in: %1").arg(Shorten(sql)), SQLITE_MISUSE);
    // The rest would be dropped silently; only comments and blanks may follow.
    if (tail && tail < end) {
        sqlite3_stmt *next = nullptr;
        rc = sqlite3_prepare_v2(db, tail, int(end - tail), &next, nullptr);
        const bool more = rc != SQLITE_OK || next;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
            throw ESqliteError(QStringLiteral("More than one SQL statement in: %1").arg(Shorten(sql)),
                               SQLITE_MISUSE);
        }
    }
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(FStmt);
}

QString TSqliteStatement::Sql() const
{
    return QString::fromUtf8(sqlite3_sql(FStmt));
}

int TSqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FStmt);
}

int TSqliteStatement::ParameterIndex(const QString &name) const
{
    int index = sqlite3_bind_parameter_index(FStmt, name.toUtf8().constData());
    if (index == 0 && !name.isEmpty() && !QStringLiteral(":@$").contains(name.front())) {
        for (const QChar prefix : {QLatin1Char(':'), QLatin1Char('@'), QLatin1Char('$')}) {
            index = sqlite3_bind_parameter_index(FStmt, (prefix + name).toUtf8().constData());
            if (index != 0)
                break;
        }
    }
    if (index == 0)
        throw ESqliteError(QStringLiteral("No parameter \"%1\" in: %2").arg(name, Shorten(Sql())), SQLITE_RANGE);
    return index;
}

void TSqliteStatement::BeforeBind()
{
    if (FStepped)
        Reset();
}

void TSqliteStatement::CheckBind(int rc, int index) const
{
    if (rc == SQLITE_OK)
        return;
    throw ESqliteError(QStringLiteral("Cannot bind parameter %1 (of %2): %3")
                           .arg(index)
                           .arg(ParameterCount())
                           .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                       rc);
}

void TSqliteStatement::BindNull(int index)
{
    BeforeBind();
    CheckBind(sqlite3_bind_null(FStmt, index), index);
}

void TSqliteStatement::BindInt64(int index, qint64 value)
{
    BeforeBind();
    CheckBind(sqlite3_bind_int64(FStmt, index, value), index);
}

void TSqliteStatement::BindDouble(int index, double value)
{
    BeforeBind();
    CheckBind(sqlite3_bind_double(FStmt, index, value), index);
}

void TSqliteStatement::BindText(int index, const QString &value)
{
    BeforeBind();
    CheckBind(sqlite3_bind_text64(FStmt, index, static_cast<const char *>(Utf16Data(value)), Utf16Bytes(value),
                                  SQLITE_TRANSIENT, Utf16Native),
              index);
}

void TSqliteStatement::BindTextUtf8(int index, const QByteArray &utf8)
{
    BeforeBind();
    CheckBind(sqlite3_bind_text64(FStmt, index, utf8.isNull() ? "" : utf8.constData(), sqlite3_uint64(utf8.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8),
              index);
}

void TSqliteStatement::BindBlob(int index, const QByteArray &value)
{
    BeforeBind();
    // A null data pointer would bind NULL instead of an empty blob.
    const int rc = value.isEmpty()
                       ? sqlite3_bind_zeroblob(FStmt, index, 0)
                       : sqlite3_bind_blob64(FStmt, index, value.constData(), sqlite3_uint64(value.size()),
                                             SQLITE_TRANSIENT);
    CheckBind(rc, index);
}

void TSqliteStatement::Bind(int index, const TSqliteValue &value)
{
    switch (value.index()) {
    case 1:
        BindInt64(index, std::get<qint64>(value));
        break;
    case 2:
        BindDouble(index, std::get<double>(value));
        break;
    case 3:
        BindText(index, std::get<QString>(value));
        break;
    case 4:
        BindBlob(index, std::get<QByteArray>(value));
        break;
    default:
        BindNull(index);
        break;
    }
}

bool TSqliteStatement::Step()
{
    FStepped = true;
    const int rc = sqlite3_step(FStmt);
    FHasRow = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return FHasRow;
    const QString message = ErrorMessage(sqlite3_db_handle(FStmt));
    sqlite3_reset(FStmt);
    throw ESqliteError(QStringLiteral("%1 in: %2").arg(message, Shorten(Sql())), rc);
}

void TSqliteStatement::Execute()
{
    while (Step()) {
    }
}

void TSqliteStatement::Reset()
{
    // sqlite3_reset alone keeps the old values bound.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    FStepped = false;
    FHasRow = false;
}

int TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(FStmt);
}

void TSqliteStatement::CheckColumn(int column, bool needRow) const
{
    if (column < 0 || column >= ColumnCount())
        throw ESqliteError(QStringLiteral("Column %1 is out of range (the statement has %2) in: %3")
                               .arg(column)
                               .arg(ColumnCount())
                               .arg(Shorten(Sql())),
                           SQLITE_RANGE);
    if (needRow && !FHasRow)
        throw ESqliteError(QStringLiteral("No current row in: %1").arg(Shorten(Sql())), SQLITE_MISUSE);
}

QString TSqliteStatement::ColumnName(int column) const
{
    CheckColumn(column, false);
    return FromUtf16Z(sqlite3_column_name16(FStmt, column));
}

QString TSqliteStatement::ColumnDeclType(int column) const
{
    CheckColumn(column, false);
    return FromUtf16Z(sqlite3_column_decltype16(FStmt, column));
}

TSqliteType TSqliteStatement::ColumnType(int column) const
{
    CheckColumn(column, true);
    return TypeOf(sqlite3_column_type(FStmt, column));
}

qint64 TSqliteStatement::ColumnInt64(int column) const
{
    CheckColumn(column, true);
    return sqlite3_column_int64(FStmt, column);
}

double TSqliteStatement::ColumnDouble(int column) const
{
    CheckColumn(column, true);
    return sqlite3_column_double(FStmt, column);
}

QString TSqliteStatement::ColumnText(int column) const
{
    CheckColumn(column, true);
    const void *data = sqlite3_column_text16(FStmt, column);
    return FromUtf16(data, sqlite3_column_bytes16(FStmt, column));
}

QByteArray TSqliteStatement::ColumnBlob(int column) const
{
    CheckColumn(column, true);
    const void *data = sqlite3_column_blob(FStmt, column);
    const int bytes = sqlite3_column_bytes(FStmt, column);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}

TSqliteValue TSqliteStatement::ColumnValue(int column) const
{
    switch (ColumnType(column)) {
    case TSqliteType::stInteger:
        return ColumnInt64(column);
    case TSqliteType::stFloat:
        return ColumnDouble(column);
    case TSqliteType::stText:
        return ColumnText(column);
    case TSqliteType::stBlob:
        return ColumnBlob(column);
    case TSqliteType::stNull:
        break;
    }
    return {};
}

// --- TSqliteTransaction -------------------------------------------------------

TSqliteTransaction::TSqliteTransaction(TSqliteConnection &connection, TSqliteTransactionMode mode)
    : FConnection(connection)
{
    switch (mode) {
    case TSqliteTransactionMode::tmDeferred:
        connection.Exec(QStringLiteral("BEGIN"));
        break;
    case TSqliteTransactionMode::tmImmediate:
        connection.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case TSqliteTransactionMode::tmExclusive:
        connection.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    FActive = true;
}

TSqliteTransaction::~TSqliteTransaction()
{
    // SQLite may have rolled back by itself already (after SQLITE_FULL, for example).
    if (FActive && FConnection.InTransaction())
        sqlite3_exec(FConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TSqliteTransaction::Commit()
{
    if (!FActive)
        throw ESqliteError(QStringLiteral("Commit without an active transaction"), SQLITE_MISUSE);
    // A failed COMMIT leaves the transaction open, so the destructor still rolls it back.
    FConnection.Exec(QStringLiteral("COMMIT"));
    FActive = false;
}

void TSqliteTransaction::Rollback()
{
    if (!FActive)
        return;
    FActive = false;
    if (FConnection.InTransaction())
        FConnection.Exec(QStringLiteral("ROLLBACK"));
}
