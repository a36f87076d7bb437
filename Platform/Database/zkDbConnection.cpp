/*
 * Opens a database through the Qt SQL plugin its driver identifier maps to, runs statements on it
 * and holds a query's whole result in memory. A connection keeps the name of its Qt connection
 * rather than the object and looks it up at each use, so an empty name means there is none. A
 * query borrows such a connection: set connection, SQL, bindings and limits, then call Open, which
 * runs the statement, builds the field list and copies the rows while counting their bytes. Free
 * helpers translate types, names and errors where the drivers differ. Failures leave as
 * exceptions, with the password masked in driver messages.
 */
#include "Platform/Database/zkDbConnection.h"

#include "Platform/Sqlite/zkSqlite.h"
#include "Platform/zkByteSize.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaType>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

// The variant stores the pointer itself, so its data is read as a pointer to a pointer. The type
// name is compared first because the cast has no check of its own: a handle of another driver
// gives null instead of a misread pointer.
sqlite3 *SqliteHandle(const QSqlDatabase &ADb)
{
    const QVariant handle = ADb.driver() ? ADb.driver()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

// Ties a driver identifier to its Qt plugin. Several identifiers share a plugin, such as FB and
// FB_EMBED on QIBASE, so code that depends on the kind of database must test the identifier and
// not the plugin.
struct TDriverInfo
{
    const char *ID;
    const char *Plugin;
    const char *Title; // for the missing-plugin message
};

const TDriverInfo Drivers[] = {
    {"SQLite", "QSQLITE", "SQLite"},
    {"FB_EMBED", "QIBASE", "embedded Firebird"},
    {"MSAcc", "QODBC", "Microsoft Access"},
    {"FB", "QIBASE", "Firebird"},
    {"MSSQL", "QODBC", "Microsoft SQL Server"},
    {"PG", "QPSQL", "PostgreSQL"},
    {"Ora", "QOCI", "Oracle"},
    {"MySQL", "QMYSQL", "MySQL"},
};

// Compares whole identifiers without regard to case, so "fb" finds FB and not FB_EMBED, whatever
// the order of the table. The result points into the static table and needs no release; null means
// an unknown identifier.
const TDriverInfo *FindDriver(const QString &id)
{
    for (const TDriverInfo &d : Drivers)
        if (id.compare(QLatin1String(d.ID), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

bool IsDriver(const QString &id, const char *AName)
{
    return id.compare(QLatin1String(AName), Qt::CaseInsensitive) == 0;
}

// Qt keeps connections in one registry for the whole process, and adding a name already in use
// replaces the earlier connection. The atomic counter gives "zkDb.1", "zkDb.2" and so on, distinct
// even when threads ask at once.
QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("zkDb.%1").arg(++counter);
}

// An ODBC connection-string value in braces, so ";" and "}" inside stay data.
QString OdbcValue(const QString &AValue)
{
    QString v = AValue;
    // Doubling comes before the outer braces are added, or the closing brace would be doubled too:
    // a}b;c becomes {a}}b;c}.
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

// Joins the two halves of a Qt error, the driver's text first: "Unable to fetch row" and "disk I/O
// error" give "Unable to fetch row: disk I/O error". When the database text already contains the
// driver text it stands alone, and when it is empty the driver text is returned, which may be
// empty as well.
QString ErrorText(const QSqlError &AError)
{
    QString text = AError.databaseText().trimmed();
    const QString driverText = AError.driverText().trimmed();
    if (text.isEmpty())
        return driverText;
    if (!driverText.isEmpty() && !text.contains(driverText))
        text = driverText + QStringLiteral(": ") + text;
    return text;
}

// Classifies a column by the C++ type the driver reports for it. TDbQuery::Open takes this as the
// starting value and then overrides it for SQLite columns with a recognised declared type and for
// one-digit MySQL TINYINT columns. A type not listed gives ftUnknown.
TDBFieldType ClassOfMetaType(const QMetaType &AType)
{
    switch (AType.id()) {
    case QMetaType::Bool:
        return TDBFieldType::ftBoolean;
    case QMetaType::Int:
    case QMetaType::UInt:
        return TDBFieldType::ftInteger;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TDBFieldType::ftSmallint;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TDBFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return TDBFieldType::ftFloat;
    case QMetaType::QString:
        return TDBFieldType::ftString;
    case QMetaType::QDate:
        return TDBFieldType::ftDate;
    case QMetaType::QTime:
        return TDBFieldType::ftTime;
    case QMetaType::QDateTime:
        return TDBFieldType::ftDateTime;
    case QMetaType::QByteArray:
        return TDBFieldType::ftBlob;
    default:
        return TDBFieldType::ftUnknown;
    }
}

// SQLite keeps only a declared type; read it the way the data-access layer maps
// declared types, so DATE, BOOLEAN and MONEY columns keep their kind.
bool ClassOfSqliteDeclType(const QString &ADeclType, TDBFieldType &AResult)
{
    // Returns false and leaves AResult untouched for an empty or unrecognised declaration, so the
    // caller keeps the class it had already set.
    const QString t = ADeclType.trimmed().toUpper();
    if (t.isEmpty())
        return false;
    // The tests run from the narrower word to the wider one, and their order decides the result.
    // DATETIME must come before DATE and TIMESTAMP before TIME, since each also starts with the
    // shorter word; BIGINT and INTEGER must come before the search for INT anywhere. So "bigint"
    // is ftLargeint, "MEDIUMINT" is ftInteger and "varchar(20)" is ftString.
    auto starts = [&t](const char *AWord) { return t.startsWith(QLatin1String(AWord)); };
    if (starts("BOOL") || t == QLatin1String("BIT") || t == QLatin1String("LOGICAL"))
        AResult = TDBFieldType::ftBoolean;
    else if (starts("DATETIME") || starts("TIMESTAMP"))
        AResult = TDBFieldType::ftDateTime;
    else if (starts("DATE"))
        AResult = TDBFieldType::ftDate;
    else if (starts("TIME"))
        AResult = TDBFieldType::ftTime;
    else if (starts("BIGINT") || starts("INT64") || t == QLatin1String("INTEGER"))
        AResult = TDBFieldType::ftLargeint;
    else if (t.contains(QLatin1String("INT")))
        AResult = TDBFieldType::ftInteger;
    else if (starts("MONEY") || starts("CURRENCY") || starts("SMALLMONEY"))
        AResult = TDBFieldType::ftCurrency;
    else if (starts("REAL") || starts("FLOAT") || starts("DOUBLE") || starts("NUMERIC") || starts("DECIMAL") ||
             starts("NUMBER"))
        AResult = TDBFieldType::ftFloat;
    else if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
             t.contains(QLatin1String("CLOB")) || starts("STRING") || starts("GUID"))
        AResult = TDBFieldType::ftString;
    else if (starts("BLOB") || starts("BINARY") || starts("VARBINARY"))
        AResult = TDBFieldType::ftBlob;
    else
        return false;
    return true;
}

// SQLite keeps dates as the text they were written with; a column declared a date,
// time or date-time gives them as values, so they show in the format settings like
// those of every other database. Text that is no ISO date stays as it is.
QVariant SqliteTypedValue(const QVariant &AValue, TDBFieldType AType)
{
    // Numbers, blobs and nulls of other types in a date column pass through unchanged; SQLite lets
    // a row hold any kind of value whatever the column declares.
    if (AValue.metaType().id() != QMetaType::QString ||
        (AType != TDBFieldType::ftDate && AType != TDBFieldType::ftTime && AType != TDBFieldType::ftDateTime))
        return AValue;
    QString text = AValue.toString().trimmed();
    if (AType == TDBFieldType::ftTime) {
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        return time.isValid() ? QVariant(time) : AValue;
    }
    // SQLite text usually has a blank between date and time where the ISO form has a T. Position
    // 10 is the first after yyyy-MM-dd, so "2024-03-05 14:30:00" becomes "2024-03-05T14:30:00",
    // while a bare date of 10 characters is left alone.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text that reads as a date but not as a date-time counts as midnight of that day, so a
    // date-time column still gets a value of its own type.
    if (!dateTime.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return AValue;
        dateTime = QDateTime(date, QTime(0, 0));
    }
    return AType == TDBFieldType::ftDate ? QVariant(dateTime.date()) : QVariant(dateTime);
}

// Statements without values run directly: PostgreSQL prepares only data statements.
bool Run(QSqlQuery &q, const QString &ASql, const QVariantList &AValues)
{
    // The choice rests on the list of values alone, not on the SQL. Values are bound by position,
    // so they must follow the order of the placeholders. False means the error is in
    // q.lastError(), for prepare and exec alike.
    if (AValues.isEmpty())
        return q.exec(ASql);
    if (!q.prepare(ASql))
        return false;
    for (const QVariant &v : AValues)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

// ---- TDbConnection -------------------------------------------------------------------

TDbConnection::TDbConnection() = default;

// Without this the Qt registry would keep the connection, since it holds it by name independently
// of this object.
TDbConnection::~TDbConnection()
{
    Close();
}

void TDbConnection::SetDriverID(const QString &ADriverID)
{
    // The comparison is exact, unlike the lookups that ignore case, so changing "sqlite" to
    // "SQLite" also closes the connection. The parameters stay as they are.
    if (ADriverID != FDriverID)
        Close();
    FDriverID = ADriverID;
}

QString TDbConnection::DriverPlugin(const QString &ADriverID)
{
    const TDriverInfo *d = FindDriver(ADriverID);
    return d ? QString::fromLatin1(d->Plugin) : QString();
}

bool TDbConnection::IsFileDriver(const QString &ADriverID)
{
    return IsDriver(ADriverID, "SQLite") || IsDriver(ADriverID, "FB_EMBED") || IsDriver(ADriverID, "MSAcc");
}

QString TDbConnection::HideSecret(const QString &AMessage) const
{
    // Replacing an empty string would make Qt insert the asterisks between all the characters of
    // the message, so a connection without a password returns the text as it came.
    if (FParams.Password.isEmpty())
        return AMessage;
    QString text = AMessage;
    text.replace(FParams.Password, QStringLiteral("***"));
    return text;
}

void TDbConnection::Open()
{
    if (Connected())
        return;
    // Connected() is also false when a name is held but its Qt connection is no longer open.
    // Closing first removes that leftover from the registry before a new name overwrites the old
    // one.
    Close();
    const TDriverInfo *info = FindDriver(FDriverID);
    if (!info)
        throw EDatabaseError(QStringLiteral("Unknown database driver \"%1\"").arg(FDriverID));
    const QString plugin = QString::fromLatin1(info->Plugin);
    if (!QSqlDatabase::isDriverAvailable(plugin))
        throw EDatabaseError(QStringLiteral("The %1 driver is not available: the Qt SQL plugin %2 is not installed")
                                 .arg(QString::fromLatin1(info->Title), plugin));
    // Checked before the driver is involved because SQLite would otherwise create an empty
    // database at a mistyped path and report success. All checks up to here run before anything is
    // registered, so their exceptions leave nothing to undo.
    if (IsFileDriver(FDriverID) && !QFileInfo(FParams.Database).isFile())
        throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(FParams.Database));

    FConnectionName = NewConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(plugin, FConnectionName);
    // At least one second: zero or a negative setting becomes 1, because libpq reads a timeout of
    // 0 as waiting without limit. The value reaches the SQL Server, PostgreSQL and MySQL options;
    // the other branches do not use it.
    const QString timeout = QString::number(qMax(1, FParams.LoginTimeout));
    QStringList options;
    if (IsDriver(FDriverID, "SQLite")) {
        db.setDatabaseName(FParams.Database);
    } else if (IsDriver(FDriverID, "FB_EMBED") || IsDriver(FDriverID, "FB")) {
        // The embedded form sets neither host nor port, so the client library opens the database
        // path directly.
        if (IsDriver(FDriverID, "FB")) {
            db.setHostName(FParams.Server);
            if (FParams.Port > 0)
                db.setPort(FParams.Port);
        }
        db.setDatabaseName(FParams.Database);
        db.setUserName(FParams.UserName);
        db.setPassword(FParams.Password);
        // UTF8 is the default and the column names read by FirebirdColumnNames are decoded as
        // UTF-8, so another character set here also affects how names beyond ASCII come out.
        options << QStringLiteral("ISC_DPB_LC_CTYPE=%1")
                       .arg(FParams.CharacterSet.isEmpty() ? QStringLiteral("UTF8") : FParams.CharacterSet);
    } else if (IsDriver(FDriverID, "MSAcc")) {
        // Qt's ODBC driver takes a database name that contains DRIVER= as a complete connection
        // string instead of a data source name, so no DSN has to be set up on the machine.
        db.setDatabaseName(QStringLiteral("DRIVER={MDBTools};DBQ=%1;").arg(OdbcValue(FParams.Database)));
    } else if (IsDriver(FDriverID, "MSSQL")) {
        QString cs = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;").arg(OdbcValue(FParams.Server));
        if (FParams.Port > 0)
            cs += QStringLiteral("PORT=%1;").arg(FParams.Port);
        if (!FParams.Database.isEmpty())
            cs += QStringLiteral("DATABASE=%1;").arg(OdbcValue(FParams.Database));
        // With OS authentication the user name and password are left out of the string altogether,
        // even when the parameters hold them.
        if (FParams.OSAuthent)
            cs += QStringLiteral("Trusted_Connection=Yes;");
        else
            cs += QStringLiteral("UID=%1;PWD=%2;").arg(OdbcValue(FParams.UserName), OdbcValue(FParams.Password));
        // The connection string lives only in this connection object.
        db.setDatabaseName(cs);
        options << QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout);
    } else if (IsDriver(FDriverID, "PG") || IsDriver(FDriverID, "MySQL")) {
        db.setHostName(FParams.Server);
        if (FParams.Port > 0)
            db.setPort(FParams.Port);
        db.setDatabaseName(FParams.Database);
        db.setUserName(FParams.UserName);
        db.setPassword(FParams.Password);
        const QString timeoutOption = IsDriver(FDriverID, "PG") ? QStringLiteral("connect_timeout=%1")
                                                                : QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1");
        options << timeoutOption.arg(timeout);
    } else { // Oracle: only reached when a QOCI plugin exists
        db.setDatabaseName(FParams.Database);
        if (!FParams.OSAuthent) {
            db.setUserName(FParams.UserName);
            db.setPassword(FParams.Password);
        }
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open()) {
        // The message is built while db still refers to the failed connection; after the next two
        // steps its error is gone. HideSecret is applied because a driver may quote its connection
        // settings in the error.
        const QString message = HideSecret(ErrorText(db.lastError()));
        db = QSqlDatabase(); // no handle may outlive the removal
        Close();
        throw EDatabaseError(message.isEmpty() ? QStringLiteral("Cannot connect to the database") : message);
    }
    // The connection counts as open by now, so the callback can use Database(), ExecSQL or
    // SqliteHandle on it. An exception from it passes to the caller of Open with the connection
    // still open.
    if (FOnOpened)
        FOnOpened(*this);
}

// May be called at any time and repeatedly; an empty name makes it do nothing. Queries and
// QSqlDatabase copies obtained from this connection must be gone first, because Qt cannot properly
// remove a connection that is still referenced.
void TDbConnection::Close()
{
    if (FConnectionName.isEmpty())
        return;
    {
        // The inner block ends the life of this local copy before removeDatabase runs. The false
        // argument keeps Qt from opening a closed connection just because it is looked up.
        QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(FConnectionName);
    FConnectionName.clear();
}

bool TDbConnection::Connected() const
{
    // Asks Qt at each call instead of keeping a flag, so a connection closed through another copy
    // is noticed. Without the false argument the lookup itself would try to open it, and the test
    // would change what it tests.
    return !FConnectionName.isEmpty() && QSqlDatabase::database(FConnectionName, false).isOpen();
}

// The returned object shares the connection with the registry. Keep it for the duration of one
// task and let it go before Close.
QSqlDatabase TDbConnection::Database() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The database connection is not open"));
    return QSqlDatabase::database(FConnectionName, false);
}

sqlite3 *TDbConnection::SqliteHandle() const
{
    if (!Connected() || !IsDriver(FDriverID, "SQLite"))
        return nullptr;
    // The leading :: selects the free function; without it the name would resolve to this method,
    // which takes no argument.
    return ::SqliteHandle(QSqlDatabase::database(FConnectionName, false));
}

QStringList TDbConnection::GetTableNames() const
{
    QStringList names;
    if (IsDriver(FDriverID, "PG")) {
        // Qt's own listing leaves out every table whose name starts with "Inv" (Invoices).
        QSqlQuery q(Database());
        // Relkind 'r' keeps ordinary tables and leaves out views, indexes and sequences. In the
        // patterns the backslash makes the underscore literal, since a bare underscore in LIKE
        // matches any character.
        if (!q.exec(QStringLiteral(
                "select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                "where c.relkind = 'r' and n.nspname <> 'information_schema' "
                "and n.nspname <> 'pg_catalog' and n.nspname not like 'pg\\_toast%' "
                "and n.nspname not like 'pg\\_temp\\_%'")))
            throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
        while (q.next()) {
            const QString schema = q.value(0).toString(), table = q.value(1).toString();
            // Tables in "public" go without their schema, others as schema.table. GetFieldNames
            // and DbQuoteTableName take the name apart again through SplitPgTableName, so the two
            // forms must be changed together.
            names << (schema == QLatin1String("public") ? table : schema + QLatin1Char('.') + table);
        }
    } else if (IsDriver(FDriverID, "FB") || IsDriver(FDriverID, "FB_EMBED")) {
        // Qt's own listing squeezes the blanks of a name ("my  deals" becomes "my deals").
        QSqlQuery q(Database());
        q.setForwardOnly(true);
        // Firebird pads catalogue names with blanks, so the trailing ones are trimmed while those
        // inside a name stay. A null system flag counts as a user table, and a relation with a
        // view definition is left out.
        if (!q.exec(QStringLiteral("select trim(trailing from rdb$relation_name) from rdb$relations "
                                   "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null")))
            throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
        while (q.next())
            names << q.value(0).toString();
    } else {
        names = Database().tables(QSql::Tables);
    }
    if (IsDriver(FDriverID, "SQLite"))
        names.removeIf([](const QString &n) { return n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); });
    // By name, so "the first table" of a file does not depend on the order of creation.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Names that differ in case alone are equal in the first comparison; the exact one then
        // decides, so "Deals" and "deals" have a fixed order instead of one left to the sort.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

namespace {

// A PostgreSQL table as its listing names it: the schema before the first ".", "public" without one.
void SplitPgTableName(const QString &ATable, QString &ASchema, QString &AName)
{
    // The first dot separates, later ones belong to the table: "sales.orders.old" gives schema
    // "sales" and table "orders.old", and "orders" gives "public" and "orders".
    const qsizetype dot = ATable.indexOf(QLatin1Char('.'));
    ASchema = dot < 0 ? QStringLiteral("public") : ATable.left(dot);
    AName = dot < 0 ? ATable : ATable.mid(dot + 1);
}

} // namespace

QStringList TDbConnection::GetFieldNames(const QString &ATable) const
{
    // The catalogues take the name as a bound value, so no name needs quoting here.
    QString sql;
    QVariantList values;
    if (IsDriver(FDriverID, "SQLite")) {
        sql = QStringLiteral("select name from pragma_table_info(?) order by cid");
        values << ATable;
    } else if (IsDriver(FDriverID, "PG")) {
        QString schema, name;
        SplitPgTableName(ATable, schema, name);
        sql = QStringLiteral("select column_name from information_schema.columns "
                             "where table_schema = ? and table_name = ? order by ordinal_position");
        values << schema << name;
    } else if (IsDriver(FDriverID, "MySQL")) {
        sql = QStringLiteral("select column_name from information_schema.columns "
                             "where table_schema = database() and table_name = ? order by ordinal_position");
        values << ATable;
    } else if (IsDriver(FDriverID, "FB") || IsDriver(FDriverID, "FB_EMBED")) {
        // The trimmed name from GetTableNames still matches the padded catalogue column, because
        // SQL compares fixed-length text without regard to trailing blanks.
        sql = QStringLiteral("select trim(trailing from rdb$field_name) from rdb$relation_fields "
                             "where rdb$relation_name = ? order by rdb$field_position");
        values << ATable;
    }
    QStringList names;
    // Drivers without a catalogue query above, namely Access, SQL Server and Oracle, get the list
    // from Qt's own record of the table. An unknown table yields an empty record and so an empty
    // list.
    if (sql.isEmpty()) {
        const QSqlRecord record = Database().record(ATable);
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        return names;
    }
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    if (!Run(q, sql, values))
        throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// The query object is local, so rows the statement might return are dropped with it; a closed
// connection raises in Database() before anything runs.
void TDbConnection::ExecSQL(const QString &ASQL, const QVariantList &AValues)
{
    QSqlQuery q(Database());
    if (!Run(q, ASQL, AValues))
        throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
}

// ---- TDbQuery ------------------------------------------------------------------------

void TDbQuery::SetConnection(TDbConnection *AConnection)
{
    // Rows of the old connection must not pass for those of the new one. The query does not own
    // the connection, which has to stay alive as long as Open may be called.
    Close();
    FConnection = AConnection;
}

void TDbQuery::SetSQL(const QString &ASQL)
{
    // Drops the old result but keeps the bindings in FParamValues. For a statement with other
    // placeholders, or none, the caller must also change them, since Open passes the whole list
    // on.
    Close();
    FSQL = ASQL;
}

// Open fills the fields and rows before it sets FActive, so its error paths call this to throw
// away a half-read result.
void TDbQuery::Close()
{
    FActive = false;
    FFields.clear();
    FRows.clear();
}

namespace {

// Carries its own leading blank so that it can be appended directly; without a setting name the
// message simply ends after the limit.
QString SettingNote(const QString &ASetting)
{
    return ASetting.isEmpty() ? QString() : QStringLiteral(" (setting %1)").arg(ASetting);
}

[[noreturn]] void ThrowValueTooLarge(const TDbResultLimits &ALimits, const QString &AWhere)
{
    // All three texts go into a single arg call, which fills the places in one pass. AWhere can
    // contain a column name, and with chained calls a "%2" inside that name would be taken for a
    // place to fill.
    throw EDbResultTooLarge(QStringLiteral("%1 of the query result is larger than %2, the limit for one value%3")
                                .arg(AWhere, ByteSizeText(ALimits.MaxValueBytes), SettingNote(ALimits.ValueSetting)));
}

[[noreturn]] void ThrowResultTooLarge(const TDbResultLimits &ALimits, qint64 ARow)
{
    throw EDbResultTooLarge(
        QStringLiteral("The query result is larger than %1, the limit for a whole result, at row %2%3")
            .arg(ByteSizeText(ALimits.MaxTotalBytes))
            .arg(ARow)
            .arg(SettingNote(ALimits.TotalSetting)));
}

// The bytes of a text or blob value; 0 for the values of fixed size.
qint64 PayloadBytes(const QVariant &AValue)
{
    // Reads the size through the stored object without converting or copying the value. QString
    // holds 2 bytes per UTF-16 unit, so "abc" counts 6, while a blob of 3 bytes counts 3.
    switch (AValue.metaType().id()) {
    case QMetaType::QString:
        return 2 * qint64(static_cast<const QString *>(AValue.constData())->size());
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(AValue.constData())->size();
    default:
        return 0;
    }
}

// A heap block with its allocator header, as a cell or a row costs it.
constexpr qint64 BlockOverhead = 32;

// SQLite stops a text or blob beyond the bound before it allocates it (a
// generated column of zeroblob(400000000) in a file of a few KB). Its bound is
// on UTF-8 bytes, up to 3 of which make one 2-byte character, and also holds for
// the statement's text and the rows it sorts: twice the bound per value, at
// least 1 MB, and the statement's length refuse nothing the bound admits. The
// exact bound is checked on each value fetched.
class TSqliteLengthGuard
{
public:
    // With a null handle or a limit of 0 or less nothing is changed and FPrevious stays -1, which
    // also tells the destructor to restore nothing.
    TSqliteLengthGuard(sqlite3 *ADb, qint64 AMaxValueBytes, qint64 AStatementBytes) : FDb(ADb)
    {
        if (!FDb || AMaxValueBytes <= 0)
            return;
        // A value limit of 300,000 bytes doubles to 600,000 and is raised to 1,048,576; one of
        // 5,000,000 gives 10,000,000. The statement's length is added to either. The cap at
        // INT_MAX is needed because the SQLite call takes an int.
        const qint64 bound = qMax<qint64>(2 * AMaxValueBytes, 1024 * 1024) + AStatementBytes;
        FPrevious = sqlite3_limit(FDb, SQLITE_LIMIT_LENGTH, int(qMin<qint64>(INT_MAX, bound)));
    }
    ~TSqliteLengthGuard()
    {
        if (FPrevious >= 0)
            sqlite3_limit(FDb, SQLITE_LIMIT_LENGTH, FPrevious);
    }
    // A copy would restore the limit a second time, possibly while the other guard is still meant
    // to hold it.
    TSqliteLengthGuard(const TSqliteLengthGuard &) = delete;
    TSqliteLengthGuard &operator=(const TSqliteLengthGuard &) = delete;
    bool Active() const { return FPrevious >= 0; }

private:
    sqlite3 *FDb;
    int FPrevious = -1;
};

} // namespace

namespace {

// Qt's Firebird driver reads column names as Latin-1 and squeezes their blanks,
// which garbles every name beyond ASCII ("Сумма"). The client library describes
// the statement's columns as the database stores them (UTF-8 on our connections);
// empty when it cannot, and the driver's names stay.
QStringList FirebirdColumnNames(const QVariant &AStatement, int ACount)
{
    using TStatus = intptr_t;
    using TSqlInfo = TStatus (*)(TStatus *, unsigned *, short, const char *, short, char *);
    static const TSqlInfo sqlInfo = [] {
        // RTLD_NOLOAD finds the library only if it is already in the process, as it is once Qt's
        // Firebird plugin uses it. No second client library is loaded this way. The lookup runs
        // once and its result, null included, is kept for later calls.
        void *lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<TSqlInfo>(dlsym(lib, "isc_dsql_sql_info")) : nullptr;
    }();
    if (!sqlInfo || ACount <= 0 || AStatement.metaType().id() != QMetaType::UInt)
        return {};
    // The items of the client API (ibase.h).
    enum : unsigned char {
        infoEnd = 1,
        infoTruncated = 2,
        sqlSelect = 4,
        describeVars = 7,
        describeEnd = 8,
        sqldaSeq = 9,
        sqlAlias = 19,
        sqldaStart = 20
    };
    unsigned statement = AStatement.toUInt();
    QStringList names;
    // The size is passed to the client as a short, so it must stay at or below 32767.
    QByteArray reply(32000, 0);
    // Numbers in the reply are little-endian whatever the machine: the bytes 44 and 1 give 44 + 1
    // * 256 = 300.
    auto number = [](const unsigned char *p, int ALength) {
        qint64 v = 0;
        for (int i = 0; i < ALength; ++i)
            v |= qint64(p[i]) << (8 * i);
        return v;
    };
    // A long list arrives in parts: each asks from the first column not yet read.
    while (names.size() < ACount) {
        // Columns count from 1. The request carries the start as a 2-byte value, low byte first,
        // after its length of 2, so column 300 is sent as 44, 1.
        const int start = int(names.size()) + 1;
        const char request[] = {char(sqldaStart),   2,
                                char(start & 0xff), char(start >> 8),
                                char(sqlSelect),    char(describeVars),
                                char(sqldaSeq),     char(sqlAlias),
                                char(describeEnd)};
        TStatus status[20] = {};
        sqlInfo(status, &statement, short(sizeof request), request, short(reply.size()), reply.data());
        if (status[0] == 1 && status[1] != 0)
            return {};
        const auto *p = reinterpret_cast<const unsigned char *>(reply.constData());
        const auto *end = p + reply.size();
        const qsizetype before = names.size();
        bool truncated = false;
        if (end - p < 2 || p[0] != sqlSelect || p[1] != describeVars)
            return {};
        p += 2;
        // The length field is checked to be present before it is read, and then the data it
        // announces, so a short or malformed reply ends in an empty list instead of a read past
        // the buffer. The same test guards each item below.
        if (end - p < 2 || end - p < 2 + number(p, 2))
            return {};
        p += 2 + number(p, 2); // the column count
        int seq = 0;
        while (p < end && *p != infoEnd && !truncated) {
            const unsigned char item = *p++;
            // This marker closes the description of one column and has no length after it, unlike
            // the items handled below, so it must be skipped before a length is read.
            if (item == describeEnd)
                continue;
            if (item == infoTruncated) {
                truncated = true;
                break;
            }
            if (end - p < 2 || end - p < 2 + number(p, 2))
                return {};
            const int length = int(number(p, 2));
            p += 2;
            if (item == sqldaSeq)
                seq = int(number(p, qMin(length, 4)));
            else if (item == sqlAlias && seq == names.size() + 1)
                names << QString::fromUtf8(reinterpret_cast<const char *>(p), length);
            else if (item != sqlAlias)
                return {};
            p += length;
        }
        // Each round must add at least one name, or the loop would ask for the same column
        // forever. A reply that ends untruncated with names still lacking is refused too, so the
        // caller gets all names or none.
        if (names.size() == before || (!truncated && names.size() < ACount))
            return {};
    }
    return names.size() == ACount ? names : QStringList();
}

} // namespace

void TDbQuery::Open(const TProgressCallback &AProgress)
{
    Close();
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("The query has no connection"));
    const QString driver = FConnection->DriverID();
    const bool sqlite = driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    const bool mysql = driver.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0;
    const QSqlDatabase db = FConnection->Database();
    // Declared before the query object, so it is destroyed after it: the limit stays lowered while
    // rows are fetched and is put back on every way out, exceptions included.
    const TSqliteLengthGuard lengthGuard(sqlite ? SqliteHandle(db) : nullptr, FLimits.MaxValueBytes,
                                         FSQL.toUtf8().size());
    // Closes and raises; SQLite refuses a value beyond the guard's bound as SQLITE_TOOBIG.
    auto raise = [&](const QSqlError &AError) {
        // SQLite may report an extended code whose low byte is the primary one; the mask reduces
        // it before the comparison.
        if (lengthGuard.Active() && (AError.nativeErrorCode().toInt() & 0xff) == SQLITE_TOOBIG) {
            Close();
            ThrowValueTooLarge(FLimits, QStringLiteral("A value"));
        }
        Close();
        throw EDatabaseError(FConnection->HideSecret(ErrorText(AError)));
    };

    QSqlQuery q(db);
    // Tells the driver that rows are read once from first to last, so it need not keep its own
    // copy beside the one built in FRows.
    q.setForwardOnly(true);
    if (!Run(q, FSQL, FParamValues))
        raise(q.lastError());
    if (!q.isSelect())
        return;

    // Borrowed from the query's result and valid while q holds this statement. It is used below
    // for column names and declared types and must not be finalized here.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite) {
        const QVariant handle = q.result()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    }

    const QSqlRecord record = q.record();
    const QStringList firebirdNames = IsDriver(driver, "FB") || IsDriver(driver, "FB_EMBED")
        ? FirebirdColumnNames(q.result()->handle(), record.count())
        : QStringList();
    FFields.reserve(size_t(record.count()));
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        TDbField field;
        field.FieldName = firebirdNames.isEmpty() ? f.name() : firebirdNames[i];
        field.TableName = f.tableName();
        field.DataClass = ClassOfMetaType(f.metaType());
        if (stmt) {
            // Qt's SQLite driver drops every '"' of a column name; the statement keeps the name.
            if (const char *name = sqlite3_column_name(stmt, i))
                field.FieldName = QString::fromUtf8(name);
            // SQLite gives no declared type for an expression such as count(*), so such a column
            // keeps the class derived from the driver's type.
            if (const char *decl = sqlite3_column_decltype(stmt, i))
                ClassOfSqliteDeclType(QString::fromUtf8(decl), field.DataClass);
        }
        // MySQL has no Boolean type: BOOLEAN is TINYINT(1).
        if (mysql &&
            (f.metaType().id() == QMetaType::Char || f.metaType().id() == QMetaType::SChar ||
             f.metaType().id() == QMetaType::UChar) &&
            f.length() == 1)
            field.DataClass = TDBFieldType::ftBoolean;
        // A repeated name becomes NAME_1, NAME_2, ... as the data-access layer names duplicates.
        const QString name = field.FieldName;
        // The field joins FFields after this loop, so the search sees the earlier columns and not
        // itself. Three columns ID, ID, id become ID, ID_1, id_2: case is ignored, so id_1 is
        // already taken by ID_1.
        for (int n = 1; FieldIndex(field.FieldName) >= 0; ++n)
            field.FieldName = QStringLiteral("%1_%2").arg(name).arg(n);
        FFields.push_back(field);
    }
    // The fixed cost of a row, added even when all its values are null or numbers, so that a
    // result of many small rows also reaches the total limit.
    const qint64 rowBytes = qint64(sizeof(QVariantList)) + BlockOverhead + qint64(sizeof(QVariant)) * record.count();
    qint64 total = 0;
    while (q.next()) {
        // The mask is zero at 0, 1024, 2048 and so on, so the callback runs before the first row
        // is stored and then every 1024 rows. An empty result never calls it.
        if (AProgress && (FRows.size() & 1023) == 0) {
            try {
                AProgress(qint64(FRows.size()), 0);
            } catch (...) {
                Close();
                throw;
            }
        }
        QVariantList row;
        row.reserve(record.count());
        total += rowBytes;
        for (int i = 0; i < record.count(); ++i) {
            QVariant value = q.value(i);
            const qint64 bytes = PayloadBytes(value);
            if (FLimits.MaxValueBytes > 0 && bytes > FLimits.MaxValueBytes) {
                // Built before Close, which empties both lists it reads. The row being read is not
                // stored yet, hence the + 1 for a count from 1. The column name is inserted last,
                // so a percent sign in it is not taken for a place to fill.
                const QString where = QStringLiteral("The value in row %1, column \"%2\"")
                                          .arg(FRows.size() + 1)
                                          .arg(FFields[size_t(i)].FieldName);
                Close();
                ThrowValueTooLarge(FLimits, where);
            }
            // A text of 3 characters adds 6 + 32 = 38 bytes; numbers, nulls and empty texts add
            // nothing beyond their share in rowBytes. The size is that of the value as fetched,
            // before a date text is turned into a date.
            total += bytes > 0 ? bytes + BlockOverhead : 0;
            row.append(sqlite ? SqliteTypedValue(value, FFields[size_t(i)].DataClass) : std::move(value));
        }
        // Tested once the row is complete and before it is stored. A total exactly at the limit
        // still passes.
        if (FLimits.MaxTotalBytes > 0 && total > FLimits.MaxTotalBytes) {
            const qint64 rowNumber = qint64(FRows.size()) + 1;
            Close();
            ThrowResultTooLarge(FLimits, rowNumber);
        }
        FRows.push_back(std::move(row));
    }
    // next() returns false both at the end of the rows and on a failure, so the error has to be
    // asked for; otherwise a result cut short would pass as complete.
    if (q.lastError().isValid())
        raise(q.lastError());
    // Set last, so Active() is true only for a result read to its end.
    FActive = true;
}

// Searches from the first column and ignores case. Open relies on this to number repeated names,
// so an exact comparison here would let ID and id stand side by side.
int TDbQuery::FieldIndex(const QString &AFieldName) const
{
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].FieldName.compare(AFieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Removes the column from the field list and from each row together, because Value() uses the same
// index for both. The index must lie within the field list; indexes of later columns drop by one.
void TDbQuery::RemoveField(int AIndex)
{
    FFields.erase(FFields.begin() + AIndex);
    for (QVariantList &row : FRows)
        row.removeAt(AIndex);
}

// ---- Identifiers ---------------------------------------------------------------------

QString DbQuoteIdentifier(const QString &AName, const QString &ADriverID)
{
    if (AName.isEmpty())
        throw EDatabaseError(QStringLiteral("An empty name cannot be a table or column name"));
    if (AName.size() > 255)
        throw EDatabaseError(
            QStringLiteral("The name is too long for a table or column name: %1...").arg(AName.left(40)));
    bool plain = true;
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const QChar c = AName.at(i);
        // Refused for all drivers, before any quoting, since doubling the closing quote does
        // nothing about such characters.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw EDatabaseError(QStringLiteral("The name holds a control character: %1").arg(AName.toHtmlEscaped()));
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // A digit is accepted after the first position: "a1" stays plain and "1a" does not. A
        // blank, a dot or a letter beyond ASCII also clears the flag, which matters for SQLite
        // alone.
        if (!(letter || (digit && i > 0)))
            plain = false;
    }
    if (IsDriver(ADriverID, "SQLite")) {
        const QByteArray utf8 = AName.toUtf8();
        // A name such as "order" has plain letters but is a keyword, so it still goes to the
        // quoting below.
        if (plain && !sqlite3_keyword_check(utf8.constData(), int(utf8.size())))
            return AName;
        return SqliteQuoteIdentifier(AName);
    }
    QChar open = QLatin1Char('"'), close = QLatin1Char('"');
    if (IsDriver(ADriverID, "MySQL"))
        open = close = QLatin1Char('`');
    else if (IsDriver(ADriverID, "MSSQL") || IsDriver(ADriverID, "MSAcc")) {
        open = QLatin1Char('[');
        close = QLatin1Char(']');
    }
    QString body = AName;
    // Doubling the closing quote is enough, as an opening bracket has no meaning inside the name:
    // for SQL Server a[b] becomes [a[b]]].
    body.replace(close, QString(2, close));
    return open + body + close;
}

QString DbQuoteTableName(const QString &ATable, const QString &ADriverID)
{
    // For the other databases a dot is part of the name and is quoted with it. For PostgreSQL
    // sales.orders becomes "sales"."orders"; quoted as a whole it would name one table with a dot
    // in it. Each part goes through the checks of DbQuoteIdentifier, so an empty schema or table
    // raises.
    if (!IsDriver(ADriverID, "PG") || !ATable.contains(QLatin1Char('.')))
        return DbQuoteIdentifier(ATable, ADriverID);
    QString schema, name;
    SplitPgTableName(ATable, schema, name);
    return DbQuoteIdentifier(schema, ADriverID) + QLatin1Char('.') + DbQuoteIdentifier(name, ADriverID);
}
