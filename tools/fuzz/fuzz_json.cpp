// JSON text to the value tree and back: what the writer gives reads as the same tree.
// Every scalar of it then goes through the CRM table model's columns; each SQL literal
// a column writes is inserted by an in-memory SQLite into a column of the column's own
// type and read back, and must be one value, the one the JSON held.
#include "FuzzSupport.h"

#include "Platform/Json/zkJsonValue.h"
#include "Store/zkCrmTableModel.h"

#include <QDateTime>

#include <sqlite3.h>

#include <cmath>

namespace {

// One stored value in each of SQLite's readings. Type is the storage class; the other fields hold
// what SQLite converts the value to when its class differs, such as 0 and an empty text for NULL.
struct TReadBack
{
    int Type = SQLITE_NULL;
    qint64 Integer = 0;
    double Real = 0;
    QString Text;
};

// One in-memory connection whose single table is rebuilt for each literal. The calls with effects
// may sit inside FUZZ_CHECK because, unlike assert, it evaluates its condition in every build.
class TDatabase
{
public:
    TDatabase() { FUZZ_CHECK(sqlite3_open(":memory:", &FDb) == SQLITE_OK); }
    // Inserts the literal into an empty table with one column of that type.
    TReadBack Insert(const QString &ASqlType, const QString &ALiteral)
    {
        // The declared type sets the column's affinity and so may change the class of what is
        // stored; an empty type leaves the column without affinity. The fresh table makes the row
        // read below the one just inserted.
        Exec("DROP TABLE IF EXISTS t; CREATE TABLE t (v " + ASqlType.toUtf8() + ");");
        const QByteArray sql = "INSERT INTO t VALUES (" + ALiteral.toUtf8() + ")";
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        FUZZ_CHECK(sqlite3_prepare_v2(FDb, sql.constData(), int(sql.size()), &stmt, &tail) == SQLITE_OK);
        // A literal that closes the bracket early, such as 1); SELECT (2, still prepares, but the
        // tail then stops after the first semicolon and the check fails.
        FUZZ_CHECK(tail == sql.constData() + sql.size()); // one statement, nothing after it
        FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_DONE);
        sqlite3_finalize(stmt);
        FUZZ_CHECK(sqlite3_prepare_v2(FDb, "SELECT v FROM t", -1, &stmt, nullptr) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_ROW);
        TReadBack back;
        // The type is asked for before the value calls, since SQLite leaves it undefined once one
        // of them has converted the value.
        back.Type = sqlite3_column_type(stmt, 0);
        back.Integer = sqlite3_column_int64(stmt, 0);
        back.Real = sqlite3_column_double(stmt, 0);
        back.Text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                      sqlite3_column_bytes(stmt, 0));
        // A second row would mean that the literal held more than one value: 1), (2 passes as a
        // single statement yet inserts two rows.
        FUZZ_CHECK(sqlite3_step(stmt) == SQLITE_DONE);
        sqlite3_finalize(stmt);
        return back;
    }

private:
    void Exec(const QByteArray &ASql)
    {
        FUZZ_CHECK(sqlite3_exec(FDb, ASql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK);
    }
    sqlite3 *FDb = nullptr;
};

// Equality up to a relative error of 1e-15, a few units in the last place of a double: for 3.0 the
// tolerance is 3e-15. The added 1e-300 keeps it above zero when the wanted value is 0.
bool Close(double AGot, double AWanted)
{
    // Infinities need plain equality, because the difference of two equal ones is NaN and would
    // fail the comparison below.
    if (std::isinf(AWanted) || std::isinf(AGot))
        return AGot == AWanted;
    return std::fabs(AGot - AWanted) <= 1e-15 * std::fabs(AWanted) + 1e-300;
}

// A number as SQLite must read it back: the integer its text spells, else the double.
void CheckNumber(const TReadBack &ABack, const QString &AText)
{
    qint64 integer = 0;
    if (TcLiteral::TryInteger(AText, integer)) {
        FUZZ_CHECK(ABack.Type == SQLITE_INTEGER);
        FUZZ_CHECK(ABack.Integer == integer);
        return;
    }
    // Text that TryInteger refuses may come back in either numeric class, so only its value is
    // compared.
    FUZZ_CHECK(ABack.Type == SQLITE_FLOAT || ABack.Type == SQLITE_INTEGER);
    FUZZ_CHECK(Close(ABack.Real, AText.toDouble()));
}

// The text as the cache keeps it: double quotes and NUL characters left out.
QString Kept(const QString &AText)
{
    QString kept = AText;
    kept.remove(QLatin1Char('"'));
    kept.remove(QChar(0));
    return kept;
}

// Sends one value of any kind through each column class. Checks outside a condition on the kind
// must hold for nulls, arrays and objects too; the exact value is compared only where the kind or
// the text settles it.
void CheckColumns(TDatabase &ADb, const TJsonValue &AValue)
{
    const QString text = AValue.ValueText();
    const TJsonKind kind = AValue.Kind();

    const TcColumn plain;
    const TReadBack fallback = ADb.Insert(plain.SQLType(), plain.JSONArrToSQL(AValue));
    switch (kind) {
    case TJsonKind::jkNull:
        FUZZ_CHECK(fallback.Type == SQLITE_NULL);
        break;
    case TJsonKind::jkString:
        FUZZ_CHECK(fallback.Type == SQLITE_TEXT);
        // A lone space must read back as an empty text. Other strings come back without quotes and
        // NULs, so a"b returns as ab.
        FUZZ_CHECK(fallback.Text == (text == QLatin1String(" ") ? QString() : Kept(text)));
        break;
    case TJsonKind::jkBoolean:
        FUZZ_CHECK(fallback.Text == (text == QLatin1String("true") ? QLatin1String("1") : QLatin1String("0")));
        break;
    default:
        break;
    }
    // Without column affinity the number comes back as the literal was read.
    if (kind == TJsonKind::jkNumber)
        CheckNumber(ADb.Insert(QString(), plain.JSONArrToSQL(AValue)), text);

    const TcString string;
    const TReadBack s = ADb.Insert(string.SQLType(), string.JSONArrToSQL(AValue));
    FUZZ_CHECK(s.Type == SQLITE_TEXT);
    // The limit counts UTF-16 units, as QString does, not the bytes SQLite stores.
    FUZZ_CHECK(s.Text.size() <= 4000);

    const TcDouble real;
    const TReadBack d = ADb.Insert(real.SQLType(), real.JSONArrToSQL(AValue));
    if (kind == TJsonKind::jkNumber && std::isfinite(text.toDouble()))
        FUZZ_CHECK(d.Type != SQLITE_NULL);
    if (d.Type != SQLITE_NULL)
        FUZZ_CHECK(Close(d.Real, text.toDouble()));

    const TcInteger integer;
    const TReadBack i = ADb.Insert(integer.SQLType(), integer.JSONArrToSQL(AValue));
    // This column must give a non-negative integer for every kind. A negative number therefore has
    // no exact value to match: -5 only has to come back as something not below 0.
    FUZZ_CHECK(i.Type == SQLITE_INTEGER && i.Integer >= 0);
    qint64 wanted = 0;
    if (TcLiteral::TryInteger(text, wanted) && wanted >= 0)
        FUZZ_CHECK(i.Integer == wanted);

    const TcDateTimeUnix unix;
    const TReadBack u = ADb.Insert(unix.SQLType(), unix.JSONArrToSQL(AValue));
    qint64 seconds = 0;
    // Only whole seconds above 0 have a fixed result: 86400 must read 1970-01-02 00:00:00 in UTC.
    // Zero, negative or later values and other kinds may give NULL or some text.
    if (kind == TJsonKind::jkNumber && TcLiteral::TryInteger(text, seconds) && seconds > 0 &&
        seconds <= 253402300799) { // up to the end of year 9999
        FUZZ_CHECK(u.Type == SQLITE_TEXT);
        FUZZ_CHECK(u.Text ==
                   QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    } else {
        FUZZ_CHECK(u.Type == SQLITE_NULL || u.Type == SQLITE_TEXT);
    }

    const TcDateTime dateTime;
    const TReadBack t = ADb.Insert(dateTime.SQLType(), dateTime.JSONArrToSQL(AValue));
    if (kind == TJsonKind::jkString && text.contains(QLatin1Char(':')))
        FUZZ_CHECK(t.Type != SQLITE_NULL);

    const TcBoolean boolean;
    const TReadBack b = ADb.Insert(boolean.SQLType(), boolean.JSONArrToSQL(AValue));
    FUZZ_CHECK(b.Type == SQLITE_INTEGER && (b.Integer == 0 || b.Integer == 1));
    if (kind == TJsonKind::jkBoolean)
        FUZZ_CHECK(b.Integer == (text == QLatin1String("true") ? 1 : 0));

    const TcIDEvents2 event;
    const TReadBack e = ADb.Insert(QStringLiteral("TEXT"), event.JSONArrToSQL(AValue));
    FUZZ_CHECK(e.Type == SQLITE_TEXT && e.Text.endsWith(QLatin1String("-2")));

    if (kind == TJsonKind::jkArray) {
        const TcArray array;
        FUZZ_CHECK(ADb.Insert(array.SQLType(), array.JSONArrToSQL(AValue)).Type == SQLITE_TEXT);
    }
}

// Visits the tree depth first, a container before its children. The budget is passed by reference
// and so shared by the whole tree: starting from 200, the first 200 values are checked and later
// calls return at once.
void Walk(TDatabase &ADb, const TJsonValue &AValue, int &ABudget)
{
    if (--ABudget < 0)
        return;
    CheckColumns(ADb, AValue);
    if (const TJsonArray *array = AValue.As<TJsonArray>())
        for (const auto &element : *array)
            Walk(ADb, *element, ABudget);
    if (const TJsonObject *object = AValue.As<TJsonObject>())
        for (const auto &pair : *object)
            Walk(ADb, *pair.Value, ABudget);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<TJsonValue> value;
    // Only this first parse may fail. An exception while reading back the writer's own output
    // below is not caught and ends the run as a finding.
    try {
        value = ParseJson(bytes);
    } catch (const EJSONParseException &) {
        return 0;
    }
    FUZZ_CHECK(value);
    const QString written = value->ToJson();
    const std::unique_ptr<TJsonValue> again = ParseJson(written);
    // Trees are compared through their written text, so the compact form must survive a second
    // round, a clone and the pretty form unchanged.
    FUZZ_CHECK(again && again->ToJson() == written);
    FUZZ_CHECK(value->Clone()->ToJson() == written);
    FUZZ_CHECK(ParseJson(value->ToPrettyJson())->ToJson() == written);

    // The connection is shared by all inputs, which works because each insert drops the table left
    // by the one before.
    static TDatabase db;
    int budget = 200;
    Walk(db, *value, budget);
    return 0;
}
