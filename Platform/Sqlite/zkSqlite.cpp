/*
 * Turns SQLite's C calls into classes that exchange Qt types and report failures as ESqliteError.
 * A statement is compiled against a connection's handle, gets its parameters bound, is stepped,
 * and then has its columns read from the current row; binding after a step first clears the
 * previous run. SQL functions and authorizers run the other way: SQLite calls a static callback,
 * which converts the arguments, runs the C++ body and turns exceptions into SQLite results. Open
 * handles are kept in one mutex-guarded list for the whole process, so code outside can visit each
 * open connection.
 */
#include "Platform/Sqlite/zkSqlite.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

// QString is UTF-16 in the machine's byte order.
constexpr unsigned char Utf16Native = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? SQLITE_UTF16LE : SQLITE_UTF16BE;

// SQLite takes a null text pointer as NULL, so a null QString is passed as a pointer to an empty
// string. The pointer borrows AText's buffer and is good only while AText lives unchanged.
const void *Utf16Data(const QString &AText)
{
    return AText.isNull() ? static_cast<const void *>(u"") : static_cast<const void *>(AText.utf16());
}

// Length without the terminator, in bytes: "abc" gives 3 * 2 = 6.
sqlite3_uint64 Utf16Bytes(const QString &AText)
{
    return sqlite3_uint64(AText.size()) * sizeof(char16_t);
}

// ABytes is a byte count, so 6 bytes make 3 characters. The explicit length keeps embedded NULs,
// and a null AData gives a null QString, which stays distinct from empty text.
QString FromUtf16(const void *AData, int ABytes)
{
    if (!AData)
        return {};
    return QString(static_cast<const QChar *>(AData), ABytes / qsizetype(sizeof(char16_t)));
}

// For zero-terminated names that SQLite returns without a length; a null pointer, such as the
// declared type of an expression, becomes a null QString.
QString FromUtf16Z(const void *AData)
{
    if (!AData)
        return {};
    return QString::fromUtf16(static_cast<const char16_t *>(AData));
}

TSqliteType TypeOf(int ASqliteType)
{
    switch (ASqliteType) {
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
QString Shorten(const QString &ASql)
{
    // 300 characters pass unchanged; 301 are cut to 300 plus the three dots.
    constexpr int Limit = 300;
    return ASql.size() <= Limit ? ASql : ASql.left(Limit) + QStringLiteral("...");
}

// SQLite keeps only the latest error of a connection, so this has to be read before another call
// on the same handle replaces it.
QString ErrorMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Gives the std::function a heap address that fits SQLite's void pointer. SqliteCreateFunction
// allocates it and DestroyFunction frees it.
struct TFunctionBox
{
    TSqliteFunction Body;
};

void SetResult(sqlite3_context *AContext, const TSqliteValue &AValue)
{
    // The cases follow the order of the alternatives in TSqliteValue: null, qint64, double,
    // QString, QByteArray. SqliteValueType and Bind depend on the same order, so a change there
    // has to reach all three.
    switch (AValue.index()) {
    case 0:
        sqlite3_result_null(AContext);
        break;
    case 1:
        sqlite3_result_int64(AContext, std::get<qint64>(AValue));
        break;
    case 2:
        sqlite3_result_double(AContext, std::get<double>(AValue));
        break;
    case 3: {
        const QString &text = std::get<QString>(AValue);
        // SQLITE_TRANSIENT makes SQLite copy the text at once; the value is a temporary in
        // CallFunction and is gone when that expression ends.
        sqlite3_result_text64(AContext, static_cast<const char *>(Utf16Data(text)), Utf16Bytes(text), SQLITE_TRANSIENT,
                              Utf16Native);
        break;
    }
    case 4: {
        const QByteArray &blob = std::get<QByteArray>(AValue);
        // A null data pointer would give NULL instead of an empty blob.
        if (blob.isEmpty())
            sqlite3_result_zeroblob(AContext, 0);
        else
            sqlite3_result_blob64(AContext, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

void SetError(sqlite3_context *AContext, const QString &AMessage)
{
    sqlite3_result_error16(AContext, Utf16Data(AMessage), int(Utf16Bytes(AMessage)));
}

// No exception may cross back into SQLite's C frames.
void CallFunction(sqlite3_context *AContext, int argc, sqlite3_value **argv)
{
    auto *box = static_cast<TFunctionBox *>(sqlite3_user_data(AContext));
    try {
        // TSqliteArguments only wraps argv, whose values belong to SQLite and last just for this
        // call, so a body must copy out what it wants to keep.
        SetResult(AContext, box->Body(TSqliteArguments(argc, argv)));
    } catch (const Exception &e) {
        SetError(AContext, e.Message());
    } catch (const std::bad_alloc &) {
        // Builds no message, as that would need memory too. This handler has to precede the
        // std::exception one, which would also match bad_alloc.
        sqlite3_result_error_nomem(AContext);
    } catch (const std::exception &e) {
        SetError(AContext, QString::fromUtf8(e.what()));
    } catch (...) {
        SetError(AContext, QStringLiteral("Unknown error in an SQL function"));
    }
}

// SQLite calls this when the function is replaced or its connection is finally closed.
void DestroyFunction(void *ABox)
{
    delete static_cast<TFunctionBox *>(ABox);
}

// A handle enters the list after a successful open and leaves it before its close, so while Lock
// is held every listed handle is still open.
struct TOpenConnections
{
    std::mutex Lock;
    std::vector<sqlite3 *> Handles;
};

// Never freed: connections held by static objects may close after it would be.
TOpenConnections &OpenConnections()
{
    // Initialised once, even when several threads open their first connection together.
    static auto *open = new TOpenConnections;
    return *open;
}

} // namespace

// --- ESqliteError -----------------------------------------------------------

ESqliteError::ESqliteError(const QString &AMessage, int AExtendedCode)
    : ESqliteError(AMessage, AExtendedCode, QStringLiteral("ESqliteError"))
{}

ESqliteError::ESqliteError(const QString &AMessage, int AExtendedCode, const QString &AClassName)
    : Exception(AMessage, AClassName), FExtendedCode(AExtendedCode)
{}

// --- values and identifiers ---------------------------------------------------

TSqliteType SqliteValueType(const TSqliteValue &AValue)
{
    switch (AValue.index()) {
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

// Wraps the name in double quotes and doubles those inside: a"b becomes "a""b". Keywords and names
// with blanks can then stand in SQL text.
QString SqliteQuoteIdentifier(const QString &AName)
{
    if (AName.isEmpty())
        throw ESqliteError(QStringLiteral("Invalid SQL identifier: the name is empty"), SQLITE_MISUSE);
    if (AName.contains(QChar(0))) {
        // The message shows the NUL as a visible \0.
        QString shown = AName;
        shown.replace(QChar(0), QStringLiteral("\\0"));
        throw ESqliteError(QStringLiteral("Invalid SQL identifier \"%1\": it contains a NUL character").arg(shown),
                           SQLITE_MISUSE);
    }
    QString quoted = AName;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// --- TSqliteArguments ---------------------------------------------------------

sqlite3_value *TSqliteArguments::At(int AIndex) const
{
    // Indexes start at 0, so with two arguments 0 and 1 pass and 2 raises. The other accessors all
    // go through this check.
    if (AIndex < 0 || AIndex >= FCount)
        throw ESqliteError(
            QStringLiteral("SQL function argument %1 is out of range (the function got %2)").arg(AIndex).arg(FCount),
            SQLITE_RANGE);
    return FValues[AIndex];
}

// Ask for the type before converting: SQLite leaves it undefined once a value was read as another
// type.
TSqliteType TSqliteArguments::Type(int AIndex) const
{
    return TypeOf(sqlite3_value_type(At(AIndex)));
}

// SQLite converts other types instead of failing: the text "12abc" gives 12, NULL gives 0.
qint64 TSqliteArguments::AsInt64(int AIndex) const
{
    return sqlite3_value_int64(At(AIndex));
}

double TSqliteArguments::AsDouble(int AIndex) const
{
    return sqlite3_value_double(At(AIndex));
}

QString TSqliteArguments::AsText(int AIndex) const
{
    sqlite3_value *value = At(AIndex);
    // The text is fetched before its size: this call converts the value to UTF-16, and the byte
    // count must describe that converted form.
    const void *data = sqlite3_value_text16(value);
    return FromUtf16(data, sqlite3_value_bytes16(value));
}

QByteArray TSqliteArguments::AsBlob(int AIndex) const
{
    sqlite3_value *value = At(AIndex);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give a
    // null QByteArray; Type tells them apart.
    const void *data = sqlite3_value_blob(value);
    const int bytes = sqlite3_value_bytes(value);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}

// Picks the accessor by the stored type, so nothing is converted on the way; NULL gives a default
// TSqliteValue.
TSqliteValue TSqliteArguments::Value(int AIndex) const
{
    switch (Type(AIndex)) {
    case TSqliteType::stInteger:
        return AsInt64(AIndex);
    case TSqliteType::stFloat:
        return AsDouble(AIndex);
    case TSqliteType::stText:
        return AsText(AIndex);
    case TSqliteType::stBlob:
        return AsBlob(AIndex);
    case TSqliteType::stNull:
        break;
    }
    return {};
}

// An AArgCount of -1 accepts any number of arguments. Registering the same name and count again
// replaces the earlier function on that connection.
void SqliteCreateFunction(sqlite3 *db, const QString &AName, int AArgCount, TSqliteFunction ABody, bool ADeterministic)
{
    // An empty std::function is refused here, otherwise it would fail only when a query calls it.
    if (!ABody)
        throw ESqliteError(QStringLiteral("SQL function \"%1\" has no body").arg(AName), SQLITE_MISUSE);
    // SQLITE_DETERMINISTIC lets SQLite reuse a result, so it is right only for a body that gives
    // equal results for equal arguments.
    const int flags = SQLITE_UTF8 | (ADeterministic ? SQLITE_DETERMINISTIC : 0);
    // SQLite calls DestroyFunction on the box when the call fails too.
    const int rc =
        sqlite3_create_function_v2(db, AName.toUtf8().constData(), AArgCount, flags, new TFunctionBox{std::move(ABody)},
                                   CallFunction, nullptr, nullptr, DestroyFunction);
    if (rc != SQLITE_OK)
        throw ESqliteError(QStringLiteral("Cannot register SQL function \"%1\": %2").arg(AName, ErrorMessage(db)), rc);
}

// AVisit runs with the lock held, which keeps other threads from closing a listed connection
// meanwhile. It must not open or close a TSqliteConnection itself: that would lock the same
// non-recursive mutex again.
void SqliteForEachOpenConnection(const std::function<void(sqlite3 *)> &AVisit)
{
    TOpenConnections &open = OpenConnections();
    const std::lock_guard<std::mutex> guard(open.Lock);
    for (sqlite3 *db : open.Handles)
        AVisit(db);
}

// --- Authorizer and result columns ---------------------------------------------

TSqliteAuthorizerScope::TSqliteAuthorizerScope(sqlite3 *db, TSqliteAuthorizer AAuthorizer)
    : FDb(db), FAuthorizer(std::move(AAuthorizer))
{
    // SQLite keeps the address of this object and calls Callback with it while statements are
    // compiled, so the scope has to stay in place until it is destroyed.
    if (FDb)
        sqlite3_set_authorizer(FDb, &TSqliteAuthorizerScope::Callback, this);
}

TSqliteAuthorizerScope::~TSqliteAuthorizerScope()
{
    // A connection has a single authorizer slot: a new scope replaces what was set before, and its
    // end leaves the slot empty.
    if (FDb)
        sqlite3_set_authorizer(FDb, nullptr, nullptr);
}

int TSqliteAuthorizerScope::Callback(void *AScope, int AAction, const char *AArg1, const char *AArg2,
                                     const char *ADatabase, const char *ATrigger)
{
    // Nothing may unwind through SQLite: a failing check denies.
    try {
        const auto *self = static_cast<const TSqliteAuthorizerScope *>(AScope);
        // An empty authorizer allows every action.
        if (!self->FAuthorizer)
            return SQLITE_OK;
        const TSqliteAuthRequest request{AAction, QString::fromUtf8(AArg1), QString::fromUtf8(AArg2),
                                         QString::fromUtf8(ADatabase), QString::fromUtf8(ATrigger)};
        switch (self->FAuthorizer(request)) {
        case TSqliteAuthAnswer::Allow:
            return SQLITE_OK;
        case TSqliteAuthAnswer::Ignore:
            // Ignore lets the statement compile; a column read refused this way yields NULL
            // instead.
            return SQLITE_IGNORE;
        case TSqliteAuthAnswer::Deny:
            return SQLITE_DENY;
        }
    } catch (...) {}
    // Reached after an exception or an answer outside the enum.
    return SQLITE_DENY;
}

// Compiles the statements in turn, without running them, up to the first that returns columns. For
// "CREATE TABLE u(b); SELECT a AS x FROM t" the first has none and the second gives column x of
// table t. As nothing runs, a statement that needs a table created earlier in the same text
// raises. A null db or text without a result set gives an empty list.
QList<TSqliteResultColumn> SqliteResultColumns(sqlite3 *db, const QString &ASql)
{
    QList<TSqliteResultColumn> columns;
    if (!db)
        return columns;
    const QByteArray utf8 = ASql.toUtf8();
    const char *text = utf8.constData();
    const char *end = text + utf8.size();
    while (text < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, text, int(end - text), &stmt, &tail);
        if (rc != SQLITE_OK)
            throw ESqliteError(QStringLiteral("%1 in: %2").arg(ErrorMessage(db), Shorten(ASql)), rc);
        // A stretch of only blanks or comments compiles without error to a null statement.
        const int count = stmt ? sqlite3_column_count(stmt) : 0;
        // The name is the alias if there is one; the table name is null for an expression.
        for (int i = 0; i < count; ++i)
            columns.append({QString::fromUtf8(sqlite3_column_name(stmt, i)),
                            QString::fromUtf8(sqlite3_column_table_name(stmt, i))});
        sqlite3_finalize(stmt);
        // A tail that did not move forward ends the loop, which would otherwise compile the same
        // text forever.
        if (count > 0 || !tail || tail <= text)
            break;
        text = tail;
    }
    return columns;
}

// --- TSqliteConnection --------------------------------------------------------

TSqliteConnection::TSqliteConnection(const QString &AFileName, int AFlags) : FFileName(AFileName)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(AFileName.toUtf8().constData(), &db, AFlags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that carries the message and must be closed,
        // so message and code are read before the close. Without a handle only the plain text for
        // rc is left.
        const QString message = db ? ErrorMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw ESqliteError(QStringLiteral("Cannot open database \"%1\": %2").arg(AFileName, message), code);
    }
    FDb = db;
    // Later calls then return the detailed code, for example 2067 (SQLITE_CONSTRAINT_UNIQUE, 19 +
    // 8 * 256) instead of plain 19 (SQLITE_CONSTRAINT).
    sqlite3_extended_result_codes(FDb, 1);
    TOpenConnections &open = OpenConnections();
    const std::lock_guard<std::mutex> guard(open.Lock);
    open.Handles.push_back(FDb);
}

TSqliteConnection::~TSqliteConnection()
{
    {
        // The handle leaves the list before it is closed, so a visitor cannot meet a closed one;
        // the inner block frees the lock before the close.
        TOpenConnections &open = OpenConnections();
        const std::lock_guard<std::mutex> guard(open.Lock);
        open.Handles.erase(std::remove(open.Handles.begin(), open.Handles.end(), FDb), open.Handles.end());
    }
    // close_v2 waits for statements still alive instead of failing.
    sqlite3_close_v2(FDb);
}

// How long a locked database is retried; zero or less gives SQLITE_BUSY at once.
void TSqliteConnection::SetBusyTimeout(int AMilliseconds)
{
    Check(sqlite3_busy_timeout(FDb, AMilliseconds), QStringLiteral("Cannot set the busy timeout"));
}

// Runs all statements in the text and drops their rows. It stops at the first error, and without a
// surrounding transaction the statements before it stay in effect.
void TSqliteConnection::Exec(const QString &ASql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(FDb, ASql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return;
    // The text is copied before sqlite3_free releases SQLite's buffer.
    const QString message = error ? QString::fromUtf8(error) : ErrorMessage(FDb);
    sqlite3_free(error);
    throw ESqliteError(QStringLiteral("%1 in: %2").arg(message, Shorten(ASql)), sqlite3_extended_errcode(FDb));
}

void TSqliteConnection::CreateFunction(const QString &AName, int AArgCount, TSqliteFunction ABody, bool ADeterministic)
{
    SqliteCreateFunction(FDb, AName, AArgCount, std::move(ABody), ADeterministic);
}

qint64 TSqliteConnection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(FDb);
}

// Rows changed by the latest finished INSERT, UPDATE or DELETE, without those changed by triggers.
qint64 TSqliteConnection::Changes() const
{
    return sqlite3_changes64(FDb);
}

// Autocommit is off between BEGIN and its end, so a BEGIN issued through Exec counts too.
bool TSqliteConnection::InTransaction() const
{
    return sqlite3_get_autocommit(FDb) == 0;
}

// SQLITE_ROW and SQLITE_DONE are normal step results, not failures.
void TSqliteConnection::Check(int rc, const QString &AContext) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    const QString message = ErrorMessage(FDb);
    throw ESqliteError(AContext.isEmpty() ? message : AContext + QStringLiteral(": ") + message, rc);
}

// --- TSqliteStatement ---------------------------------------------------------

TSqliteStatement::TSqliteStatement(TSqliteConnection &AConnection, const QString &ASql)
{
    sqlite3 *db = AConnection.Handle();
    const QByteArray utf8 = ASql.toUtf8();
    const char *end = utf8.constData() + utf8.size();
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &FStmt, &tail);
    if (rc != SQLITE_OK)
        throw ESqliteError(QStringLiteral("%1 in: %2").arg(ErrorMessage(db), Shorten(ASql)), rc);
    // Empty or comment-only text compiles to no statement without an error code.
    if (!FStmt)
        throw ESqliteError(QStringLiteral("No SQL statement in: %1").arg(Shorten(ASql)), SQLITE_MISUSE);
    // The rest would be dropped silently; only comments and blanks may follow.
    if (tail && tail < end) {
        // The rest is compiled as a test: "SELECT 1; -- end" passes because it yields no
        // statement, "SELECT 1; SELECT 2" is refused, and so is a rest that does not compile.
        sqlite3_stmt *next = nullptr;
        rc = sqlite3_prepare_v2(db, tail, int(end - tail), &next, nullptr);
        const bool more = rc != SQLITE_OK || next;
        sqlite3_finalize(next);
        if (more) {
            // The destructor does not run for a constructor that throws, so the statement is
            // released here.
            sqlite3_finalize(FStmt);
            FStmt = nullptr;
            throw ESqliteError(QStringLiteral("More than one SQL statement in: %1").arg(Shorten(ASql)), SQLITE_MISUSE);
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

// This is the highest parameter index, not a count of distinct ones: a lone ?5 gives 5.
int TSqliteStatement::ParameterCount() const
{
    return sqlite3_bind_parameter_count(FStmt);
}

// Tries the name as given, then with each prefix: "id" finds :id, then @id, then $id. Indexes
// start at 1, and 0 is SQLite's answer for an unknown name.
int TSqliteStatement::ParameterIndex(const QString &AName) const
{
    int index = sqlite3_bind_parameter_index(FStmt, AName.toUtf8().constData());
    if (index == 0 && !AName.isEmpty() && !QStringLiteral(":@$").contains(AName.front())) {
        for (const QChar prefix : {QLatin1Char(':'), QLatin1Char('@'), QLatin1Char('$')}) {
            index = sqlite3_bind_parameter_index(FStmt, (prefix + AName).toUtf8().constData());
            if (index != 0)
                break;
        }
    }
    if (index == 0)
        throw ESqliteError(QStringLiteral("No parameter \"%1\" in: %2").arg(AName, Shorten(Sql())), SQLITE_RANGE);
    return index;
}

// SQLite refuses to bind to a statement that was stepped and not reset. The first bind after a
// step therefore resets, which clears all parameters: each one has to be bound again for the next
// run, or it is NULL.
void TSqliteStatement::BeforeBind()
{
    if (FStepped)
        Reset();
}

// Takes the text from rc itself rather than from the connection's last error.
void TSqliteStatement::CheckBind(int rc, int AIndex) const
{
    if (rc == SQLITE_OK)
        return;
    throw ESqliteError(QStringLiteral("Cannot bind parameter %1 (of %2): %3")
                           .arg(AIndex)
                           .arg(ParameterCount())
                           .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                       rc);
}

void TSqliteStatement::BindNull(int AIndex)
{
    BeforeBind();
    CheckBind(sqlite3_bind_null(FStmt, AIndex), AIndex);
}

void TSqliteStatement::BindInt64(int AIndex, qint64 AValue)
{
    BeforeBind();
    CheckBind(sqlite3_bind_int64(FStmt, AIndex, AValue), AIndex);
}

void TSqliteStatement::BindDouble(int AIndex, double AValue)
{
    BeforeBind();
    CheckBind(sqlite3_bind_double(FStmt, AIndex, AValue), AIndex);
}

// A null QString binds empty text, not NULL; NULL needs BindNull.
void TSqliteStatement::BindText(int AIndex, const QString &AValue)
{
    BeforeBind();
    CheckBind(sqlite3_bind_text64(FStmt, AIndex, static_cast<const char *>(Utf16Data(AValue)), Utf16Bytes(AValue),
                                  SQLITE_TRANSIENT, Utf16Native),
              AIndex);
}

// The bytes must already be UTF-8; a null array binds empty text.
void TSqliteStatement::BindTextUtf8(int AIndex, const QByteArray &AUtf8)
{
    BeforeBind();
    CheckBind(sqlite3_bind_text64(FStmt, AIndex, AUtf8.isNull() ? "" : AUtf8.constData(), sqlite3_uint64(AUtf8.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8),
              AIndex);
}

void TSqliteStatement::BindBlob(int AIndex, const QByteArray &AValue)
{
    BeforeBind();
    // A null data pointer would bind NULL instead of an empty blob.
    const int rc = AValue.isEmpty()
        ? sqlite3_bind_zeroblob(FStmt, AIndex, 0)
        : sqlite3_bind_blob64(FStmt, AIndex, AValue.constData(), sqlite3_uint64(AValue.size()), SQLITE_TRANSIENT);
    CheckBind(rc, AIndex);
}

void TSqliteStatement::Bind(int AIndex, const TSqliteValue &AValue)
{
    switch (AValue.index()) {
    case 1:
        BindInt64(AIndex, std::get<qint64>(AValue));
        break;
    case 2:
        BindDouble(AIndex, std::get<double>(AValue));
        break;
    case 3:
        BindText(AIndex, std::get<QString>(AValue));
        break;
    case 4:
        BindBlob(AIndex, std::get<QByteArray>(AValue));
        break;
    default:
        BindNull(AIndex);
        break;
    }
}

bool TSqliteStatement::Step()
{
    // Set before the call, so the next bind resets the statement after a failed step as well.
    FStepped = true;
    const int rc = sqlite3_step(FStmt);
    FHasRow = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return FHasRow;
    // Read before the reset, while the connection still holds this step's error. FHasRow is
    // already false, so column reads raise from here on.
    const QString message = ErrorMessage(sqlite3_db_handle(FStmt));
    sqlite3_reset(FStmt);
    throw ESqliteError(QStringLiteral("%1 in: %2").arg(message, Shorten(Sql())), rc);
}

// Runs to the end and drops any rows. Calling it again without a bind repeats the run with the
// same values.
void TSqliteStatement::Execute()
{
    while (Step()) {}
}

// The result of sqlite3_reset is not checked, as it only repeats the error of the last step.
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

// Columns count from 0, unlike parameters. Names and declared types are known once the statement
// is compiled, so they pass false; values need a current row.
void TSqliteStatement::CheckColumn(int AColumn, bool ANeedRow) const
{
    if (AColumn < 0 || AColumn >= ColumnCount())
        throw ESqliteError(QStringLiteral("Column %1 is out of range (the statement has %2) in: %3")
                               .arg(AColumn)
                               .arg(ColumnCount())
                               .arg(Shorten(Sql())),
                           SQLITE_RANGE);
    if (ANeedRow && !FHasRow)
        throw ESqliteError(QStringLiteral("No current row in: %1").arg(Shorten(Sql())), SQLITE_MISUSE);
}

QString TSqliteStatement::ColumnName(int AColumn) const
{
    CheckColumn(AColumn, false);
    return FromUtf16Z(sqlite3_column_name16(FStmt, AColumn));
}

// A null string for a column that is an expression rather than a table column.
QString TSqliteStatement::ColumnDeclType(int AColumn) const
{
    CheckColumn(AColumn, false);
    return FromUtf16Z(sqlite3_column_decltype16(FStmt, AColumn));
}

// The stored type of this row's value, to be asked before a getter converts it.
TSqliteType TSqliteStatement::ColumnType(int AColumn) const
{
    CheckColumn(AColumn, true);
    return TypeOf(sqlite3_column_type(FStmt, AColumn));
}

qint64 TSqliteStatement::ColumnInt64(int AColumn) const
{
    CheckColumn(AColumn, true);
    return sqlite3_column_int64(FStmt, AColumn);
}

double TSqliteStatement::ColumnDouble(int AColumn) const
{
    CheckColumn(AColumn, true);
    return sqlite3_column_double(FStmt, AColumn);
}

QString TSqliteStatement::ColumnText(int AColumn) const
{
    CheckColumn(AColumn, true);
    // Text first, size second, as in AsText: the size has to be that of the UTF-16 form.
    const void *data = sqlite3_column_text16(FStmt, AColumn);
    return FromUtf16(data, sqlite3_column_bytes16(FStmt, AColumn));
}

QByteArray TSqliteStatement::ColumnBlob(int AColumn) const
{
    CheckColumn(AColumn, true);
    // NULL and an empty blob both come back as a null array here; ColumnType tells them apart.
    const void *data = sqlite3_column_blob(FStmt, AColumn);
    const int bytes = sqlite3_column_bytes(FStmt, AColumn);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}

// Reads by the type stored in this row, which in SQLite can differ from row to row in the same
// column.
TSqliteValue TSqliteStatement::ColumnValue(int AColumn) const
{
    switch (ColumnType(AColumn)) {
    case TSqliteType::stInteger:
        return ColumnInt64(AColumn);
    case TSqliteType::stFloat:
        return ColumnDouble(AColumn);
    case TSqliteType::stText:
        return ColumnText(AColumn);
    case TSqliteType::stBlob:
        return ColumnBlob(AColumn);
    case TSqliteType::stNull:
        break;
    }
    return {};
}

// --- TSqliteTransaction -------------------------------------------------------

TSqliteTransaction::TSqliteTransaction(TSqliteConnection &AConnection, TSqliteTransactionMode AMode)
    : FConnection(AConnection)
{
    // Deferred takes no lock until the first access, immediate claims the write lock now,
    // exclusive asks for the strictest lock. SQLite does not nest BEGIN, so a second transaction
    // on the connection raises here.
    switch (AMode) {
    case TSqliteTransactionMode::tmDeferred:
        AConnection.Exec(QStringLiteral("BEGIN"));
        break;
    case TSqliteTransactionMode::tmImmediate:
        AConnection.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case TSqliteTransactionMode::tmExclusive:
        AConnection.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    FActive = true;
}

// Calls sqlite3_exec directly and ignores its result, since an exception leaving a destructor
// would end the program.
TSqliteTransaction::~TSqliteTransaction()
{
    // SQLite may have rolled back by itself already (after SQLITE_FULL, for example).
    if (FActive && FConnection.InTransaction())
        sqlite3_exec(FConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// Only one Commit can succeed: a further one, or one after Rollback, raises.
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
    // Cleared first, so if ROLLBACK raises, the destructor does not try again. A repeated
    // Rollback, or one after Commit, does nothing.
    FActive = false;
    if (FConnection.InTransaction())
        FConnection.Exec(QStringLiteral("ROLLBACK"));
}
