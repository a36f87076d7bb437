#include "zkDbConnection.h"

#include "Sqlite/zkSqlite.h"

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

#include <algorithm>
#include <atomic>

namespace {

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

const TDriverInfo *FindDriver(const QString &id)
{
    for (const TDriverInfo &d : Drivers)
        if (id.compare(QLatin1String(d.ID), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

bool IsDriver(const QString &id, const char *name)
{
    return id.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("zkDb.%1").arg(++counter);
}

// An ODBC connection-string value in braces, so ";" and "}" inside stay data.
QString OdbcValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

QString ErrorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    const QString driverText = error.driverText().trimmed();
    if (text.isEmpty())
        return driverText;
    if (!driverText.isEmpty() && !text.contains(driverText))
        text = driverText + QStringLiteral(": ") + text;
    return text;
}

TDBFieldType ClassOfMetaType(const QMetaType &type)
{
    switch (type.id()) {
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
bool ClassOfSqliteDeclType(const QString &declType, TDBFieldType &result)
{
    const QString t = declType.trimmed().toUpper();
    if (t.isEmpty())
        return false;
    auto starts = [&t](const char *word) { return t.startsWith(QLatin1String(word)); };
    if (starts("BOOL") || t == QLatin1String("BIT") || t == QLatin1String("LOGICAL"))
        result = TDBFieldType::ftBoolean;
    else if (starts("DATETIME") || starts("TIMESTAMP"))
        result = TDBFieldType::ftDateTime;
    else if (starts("DATE"))
        result = TDBFieldType::ftDate;
    else if (starts("TIME"))
        result = TDBFieldType::ftTime;
    else if (starts("BIGINT") || starts("INT64") || t == QLatin1String("INTEGER"))
        result = TDBFieldType::ftLargeint;
    else if (t.contains(QLatin1String("INT")))
        result = TDBFieldType::ftInteger;
    else if (starts("MONEY") || starts("CURRENCY") || starts("SMALLMONEY"))
        result = TDBFieldType::ftCurrency;
    else if (starts("REAL") || starts("FLOAT") || starts("DOUBLE") || starts("NUMERIC") || starts("DECIMAL")
             || starts("NUMBER"))
        result = TDBFieldType::ftFloat;
    else if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB"))
             || starts("STRING") || starts("GUID"))
        result = TDBFieldType::ftString;
    else if (starts("BLOB") || starts("BINARY") || starts("VARBINARY"))
        result = TDBFieldType::ftBlob;
    else
        return false;
    return true;
}

// SQLite keeps dates as the text they were written with; a column declared a date,
// time or date-time gives them as values, so they show in the format settings like
// those of every other database. Text that is no ISO date stays as it is.
QVariant SqliteTypedValue(const QVariant &value, TDBFieldType type)
{
    if (value.metaType().id() != QMetaType::QString
        || (type != TDBFieldType::ftDate && type != TDBFieldType::ftTime && type != TDBFieldType::ftDateTime))
        return value;
    QString text = value.toString().trimmed();
    if (type == TDBFieldType::ftTime) {
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        return time.isValid() ? QVariant(time) : value;
    }
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dateTime.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return value;
        dateTime = QDateTime(date, QTime(0, 0));
    }
    return type == TDBFieldType::ftDate ? QVariant(dateTime.date()) : QVariant(dateTime);
}

// Statements without values run directly: PostgreSQL prepares only data statements.
bool Run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (values.isEmpty())
        return q.exec(sql);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

// ---- TDbConnection -------------------------------------------------------------------

TDbConnection::TDbConnection() = default;

TDbConnection::~TDbConnection()
{
    Close();
}

void TDbConnection::SetDriverID(const QString &ADriverID)
{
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
    Close();
    const TDriverInfo *info = FindDriver(FDriverID);
    if (!info)
        throw EDatabaseError(QStringLiteral("Unknown database driver \"%1\"").arg(FDriverID));
    const QString plugin = QString::fromLatin1(info->Plugin);
    if (!QSqlDatabase::isDriverAvailable(plugin))
        throw EDatabaseError(QStringLiteral("The %1 driver is not available: the Qt SQL plugin %2 is not installed")
                                 .arg(QString::fromLatin1(info->Title), plugin));
    if (IsFileDriver(FDriverID) && !QFileInfo(FParams.Database).isFile())
        throw EDatabaseError(QStringLiteral("Database file not found: %1").arg(FParams.Database));

    FConnectionName = NewConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(plugin, FConnectionName);
    const QString timeout = QString::number(qMax(1, FParams.LoginTimeout));
    QStringList options;
    if (IsDriver(FDriverID, "SQLite")) {
        db.setDatabaseName(FParams.Database);
    } else if (IsDriver(FDriverID, "FB_EMBED") || IsDriver(FDriverID, "FB")) {
        if (IsDriver(FDriverID, "FB")) {
            db.setHostName(FParams.Server);
            if (FParams.Port > 0)
                db.setPort(FParams.Port);
        }
        db.setDatabaseName(FParams.Database);
        db.setUserName(FParams.UserName);
        db.setPassword(FParams.Password);
        options << QStringLiteral("ISC_DPB_LC_CTYPE=%1")
                       .arg(FParams.CharacterSet.isEmpty() ? QStringLiteral("UTF8") : FParams.CharacterSet);
    } else if (IsDriver(FDriverID, "MSAcc")) {
        db.setDatabaseName(QStringLiteral("DRIVER={MDBTools};DBQ=%1;").arg(OdbcValue(FParams.Database)));
    } else if (IsDriver(FDriverID, "MSSQL")) {
        QString cs = QStringLiteral("DRIVER={FreeTDS};SERVER=%1;").arg(OdbcValue(FParams.Server));
        if (FParams.Port > 0)
            cs += QStringLiteral("PORT=%1;").arg(FParams.Port);
        if (!FParams.Database.isEmpty())
            cs += QStringLiteral("DATABASE=%1;").arg(OdbcValue(FParams.Database));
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
        const QString message = HideSecret(ErrorText(db.lastError()));
        db = QSqlDatabase(); // no handle may outlive the removal
        Close();
        throw EDatabaseError(message.isEmpty() ? QStringLiteral("Cannot connect to the database") : message);
    }
}

void TDbConnection::Close()
{
    if (FConnectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(FConnectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(FConnectionName);
    FConnectionName.clear();
}

bool TDbConnection::Connected() const
{
    return !FConnectionName.isEmpty() && QSqlDatabase::database(FConnectionName, false).isOpen();
}

QSqlDatabase TDbConnection::Database() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The database connection is not open"));
    return QSqlDatabase::database(FConnectionName, false);
}

QStringList TDbConnection::GetTableNames() const
{
    QStringList names;
    if (IsDriver(FDriverID, "PG")) {
        // Qt's own listing leaves out every table whose name starts with "Inv" (Invoices).
        QSqlQuery q(Database());
        if (!q.exec(QStringLiteral("select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                   "where c.relkind = 'r' and n.nspname <> 'information_schema' "
                                   "and n.nspname <> 'pg_catalog' and n.nspname not like 'pg\\_toast%' "
                                   "and n.nspname not like 'pg\\_temp\\_%'")))
            throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
        while (q.next()) {
            const QString schema = q.value(0).toString(), table = q.value(1).toString();
            names << (schema == QLatin1String("public") ? table : schema + QLatin1Char('.') + table);
        }
    } else {
        names = Database().tables(QSql::Tables);
    }
    if (IsDriver(FDriverID, "SQLite"))
        names.removeIf([](const QString &n) { return n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); });
    // By name, so "the first table" of a file does not depend on the order of creation.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void TDbConnection::ExecSQL(const QString &ASQL, const QVariantList &AValues)
{
    QSqlQuery q(Database());
    if (!Run(q, ASQL, AValues))
        throw EDatabaseError(HideSecret(ErrorText(q.lastError())));
}

// ---- TDbQuery ------------------------------------------------------------------------

void TDbQuery::SetConnection(TDbConnection *AConnection)
{
    Close();
    FConnection = AConnection;
}

void TDbQuery::SetSQL(const QString &ASQL)
{
    Close();
    FSQL = ASQL;
}

void TDbQuery::Close()
{
    FActive = false;
    FFields.clear();
    FRows.clear();
}

void TDbQuery::Open()
{
    Close();
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("The query has no connection"));
    QSqlQuery q(FConnection->Database());
    q.setForwardOnly(true);
    if (!Run(q, FSQL, FParamValues))
        throw EDatabaseError(FConnection->HideSecret(ErrorText(q.lastError())));
    if (!q.isSelect())
        return;

    const QString driver = FConnection->DriverID();
    const bool sqlite = driver.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
    const bool mysql = driver.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite) {
        const QVariant handle = q.result()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    }

    const QSqlRecord record = q.record();
    FFields.reserve(size_t(record.count()));
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        TDbField field;
        field.FieldName = f.name();
        field.TableName = f.tableName();
        field.DataClass = ClassOfMetaType(f.metaType());
        if (stmt) {
            if (const char *decl = sqlite3_column_decltype(stmt, i))
                ClassOfSqliteDeclType(QString::fromUtf8(decl), field.DataClass);
        }
        // MySQL has no Boolean type: BOOLEAN is TINYINT(1).
        if (mysql && (f.metaType().id() == QMetaType::Char || f.metaType().id() == QMetaType::SChar
                      || f.metaType().id() == QMetaType::UChar)
            && f.length() == 1)
            field.DataClass = TDBFieldType::ftBoolean;
        // A repeated name becomes NAME_1, NAME_2, ... as the data-access layer names duplicates.
        const QString name = field.FieldName;
        for (int n = 1; FieldIndex(field.FieldName) >= 0; ++n)
            field.FieldName = QStringLiteral("%1_%2").arg(name).arg(n);
        FFields.push_back(field);
    }
    while (q.next()) {
        QVariantList row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(sqlite ? SqliteTypedValue(q.value(i), FFields[size_t(i)].DataClass) : q.value(i));
        FRows.push_back(std::move(row));
    }
    if (q.lastError().isValid())
        throw EDatabaseError(FConnection->HideSecret(ErrorText(q.lastError())));
    FActive = true;
}

int TDbQuery::FieldIndex(const QString &AFieldName) const
{
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].FieldName.compare(AFieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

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
        throw EDatabaseError(QStringLiteral("The name is too long for a table or column name: %1...").arg(AName.left(40)));
    bool plain = true;
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const QChar c = AName.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw EDatabaseError(QStringLiteral("The name holds a control character: %1").arg(AName.toHtmlEscaped()));
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                            || c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!(letter || (digit && i > 0)))
            plain = false;
    }
    if (plain)
        return AName;
    if (IsDriver(ADriverID, "SQLite"))
        return SqliteQuoteIdentifier(AName);
    QChar open = QLatin1Char('"'), close = QLatin1Char('"');
    if (IsDriver(ADriverID, "MySQL"))
        open = close = QLatin1Char('`');
    else if (IsDriver(ADriverID, "MSSQL") || IsDriver(ADriverID, "MSAcc")) {
        open = QLatin1Char('[');
        close = QLatin1Char(']');
    }
    QString body = AName;
    body.replace(close, QString(2, close));
    return open + body + close;
}
