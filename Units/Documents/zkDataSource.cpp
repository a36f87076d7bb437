/*
 * Loads the result of an SQL query, from a database file or a server, into a document's text table
 * and gives its columns types. A file load opens the file and picks a query if none is set; a
 * server load connects first with the parameters its kind uses. Both then run the query through
 * the document's one connection and query object, fill a new table and write the header. Fetching
 * takes the first half of the progress and filling the second. A cancelled fill leaves the old
 * table in place, which is why the table is replaced only after all rows have been converted.
 */
#include "Documents/zkDataSource.h"

#include "Documents/zkDataScheme.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/CredentialStore.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// The header, the type detection and the comparison of columns all take a field's title from here,
// so they agree on it.
QString LabelOf(const TDbField &AField)
{
    return AField.DisplayLabel.isEmpty() ? AField.DisplayName() : AField.DisplayLabel;
}

bool IsStageTitle(const QString &ATitle)
{
    return ATitle == QLatin1String("Status") || ATitle == QLatin1String("Deal stage") ||
        ATitle == QLatin1String("Lead status");
}

// The table's header is the one a fill from this result writes: the same titles, a
// title's type marker ("Amount #ftMoney") left out or not.
bool HoldsColumnsOf(const TGridArray &ATable, const TDbQuery &ADataSet)
{
    // An empty table has no header to compare, so it counts as holding other columns.
    if (ATable.isEmpty() || ATable.RowWidth(0) != ADataSet.FieldCount())
        return false;
    for (int i = 0; i < ADataSet.FieldCount(); ++i) {
        const QString title = LabelOf(ADataSet.Field(i));
        const qsizetype marker = title.indexOf(QLatin1String("#ft"));
        const QStringView header = ATable.CellView(0, i);
        // In "Amount #ftMoney" the marker is at 7, and the first 6 characters, "Amount", also pass
        // as the header. The lower bound of 0 matters for a title that starts with the marker,
        // because left(-1) would return the whole text.
        if (header != title && (marker < 0 || header != title.left(qMax<qsizetype>(0, marker - 1))))
            return false;
    }
    return true;
}

// AKnown is false for a driver class without a mapping, which lets the caller try the column's
// first value instead. Dates, times and timestamps share one type.
TFieldType TypeOfFieldClass(TDBFieldType AClass, bool &AKnown)
{
    AKnown = true;
    switch (AClass) {
    case TDBFieldType::ftBoolean:
        return TFieldType::ftBoolean;
    case TDBFieldType::ftSmallint:
    case TDBFieldType::ftInteger:
    case TDBFieldType::ftLargeint:
        return TFieldType::ftInteger;
    case TDBFieldType::ftFloat:
    case TDBFieldType::ftCurrency:
        return TFieldType::ftDouble;
    case TDBFieldType::ftString:
    case TDBFieldType::ftWideString:
        return TFieldType::ftString;
    case TDBFieldType::ftDate:
    case TDBFieldType::ftTime:
    case TDBFieldType::ftDateTime:
        return TFieldType::ftDatetime;
    default:
        AKnown = false;
        return TFieldType::ftUnknown;
    }
}

// True or False in any letter case, or a number (non-zero is True).
bool TryTextToBool(const QString &AText, bool &AValue)
{
    const QString t = AText.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        AValue = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        AValue = false;
        return true;
    }
    double number = 0;
    // The invariant format is tried first and the current one second, so a number with either
    // decimal separator is read. AValue is not touched when the text is neither a word nor a
    // number.
    if (TryStrToFloat(t, number, TFormatSettings::Invariant()) || TryStrToFloat(t, number)) {
        AValue = number != 0;
        return true;
    }
    return false;
}

} // namespace

TDbResultLimits QueryResultLimits()
{
    TDbResultLimits limits;
    limits.MaxValueBytes = ReadLimits().QueryValueBytes;
    limits.MaxTotalBytes = ReadLimits().QueryResultBytes;
    limits.ValueSetting = TReadLimits::SettingText(TReadLimits::QueryValueKey);
    limits.TotalSetting = TReadLimits::SettingText(TReadLimits::QueryResultKey);
    return limits;
}

QString EmbeddedFirebirdPassword()
{
    return InstallationValues().EmbeddedFirebirdPassword;
}

// Has to be set before a TFirebirdBase is created: its constructor copies the password into the
// connection, and a later change does not reach that document.
void SetEmbeddedFirebirdPassword(const QString &APassword)
{
    InstallationValues().EmbeddedFirebirdPassword = APassword;
}

// ---- TCustomBase ---------------------------------------------------------------------

TDocumentClass TCustomBase::StaticClass()
{
    // Has no create function, so the data manager raises when asked for an instance of this class.
    static const TDocumentClassInfo info{QStringLiteral("TCustomBase"), {}};
    return &info;
}

TCustomBase::TCustomBase()
    : FOwnParams(std::make_unique<TQRDParams>()), FParams(FOwnParams.get()),
      FConnect(std::make_unique<TDbConnection>()), FQuery(std::make_unique<TDbQuery>(FConnect.get()))
{}

TCustomBase::~TCustomBase()
{
    // The query was given a pointer to the connection, so it has to go first.
    FQuery.reset();
    FConnect.reset();
}

// The parameters are borrowed, not owned: the caller's object must live as long as this document
// uses it. Null returns to the document's own set, so FParams is never null after this call.
void TCustomBase::SetParams(TQRDParams *AParams)
{
    FParams = AParams ? AParams : FOwnParams.get();
}

QString TCustomBase::GetSQL() const
{
    return FParams->SQL;
}

// Writes the text to the current parameters, where GetSQL reads it, and to the base class.
// Switching to other parameters therefore also switches the SQL.
void TCustomBase::SetSQL(const QString &ASQL)
{
    FParams->SQL = ASQL;
    TDocument::SetSQL(ASQL);
}

bool TCustomBase::LoadFromFile(const QString &AFileName)
{
    // Taken before the base class sees the new file name. Only a cancelled load puts it back and
    // passes the exception on; other exceptions leave without restoring.
    const TLoadIdentity previous = SaveIdentity();
    try {
        TDocument::LoadFromFile(AFileName);
        return OpenFileDatabase(AFileName);
    } catch (const ELoadCancelled &) {
        RestoreIdentity(previous);
        throw;
    }
}

bool TCustomBase::Reload()
{
    // Without a path nothing has been loaded from a file yet, so there is nothing to read again.
    if (FullPath().isEmpty())
        return false;
    return OpenFileDatabase(FullPath());
}

bool TCustomBase::SilentLoad()
{
    return Reload();
}

bool TCustomBase::OpenFileDatabase(const QString &AFileName)
{
    const TLoadScope scope(*this);
    LoadFeedback().SetStep(LoadingStepText(AFileName));
    SetFullPath(AFileName);
    // The connection is closed before its database name changes, so that Open works on the new
    // file.
    FConnect->Close();
    FConnect->Params().Database = AFileName;
    FConnect->Open();
    QStringList tables;
    GetTableNames(tables);
    if (tables.isEmpty())
        return false;
    // A query already set is kept, also on Reload; only without one is the first table read whole.
    // Its name is quoted in the driver's own way, since a table name may contain blanks or be a
    // reserved word.
    if (GetSQL().isEmpty())
        SetSQL(QStringLiteral("select * from ") + DbQuoteIdentifier(tables.first(), FConnect->DriverID()));
    if (!OpenQuery(GetSQL())) {
        // A query that gives no rows set must not leave the previous table passing for its result.
        ClearData();
        return false;
    }
    DoFillArrayFromDataSet(*FQuery);
    return true;
}

bool TCustomBase::OpenQuery(const QString &ASQL)
{
    if (!FConnect->Connected())
        return false;
    // The text and the limits are set on a closed query, before Open starts to fetch.
    FQuery->Close();
    FQuery->SetSQL(ASQL);
    FQuery->SetLimits(QueryResultLimits());
    const TLoadScope scope(*this);
    TFeedback &feedback = LoadFeedback();
    // The fetch counts rows without a total: the first half of the load's progress.
    const TFeedbackPart part(feedback, 0, 50);
    FQuery->Open(feedback.Callback());
    // False for a statement that gives no rows set; the callers then do not fill the table.
    return FQuery->Active();
}

bool TCustomBase::QueryData(const QString &ASql)
{
    // Held over both the fetch and the fill, whose own scopes lie inside it.
    const TLoadScope scope(*this);
    if (!OpenQuery(ASql))
        return false;
    // Must come before the comparison below and before the fill, because both use the display
    // label set here.
    TranslateFieldLabels(*FQuery);
    // Types found for the columns of another query (the file's first table before the
    // user's SQL) do not belong to these; a cancelled fill keeps the table and its types.
    const bool otherColumns = !HoldsColumnsOf(DataObj().Data(), *FQuery);
    TZkFieldTypes previous;
    // When the same query is run again the header matches, and the types the columns already have
    // are kept. For other columns they are cleared, so that the fill finds them anew.
    if (otherColumns) {
        previous.Assign(DataObj().ColumnTypes);
        DataObj().ColumnTypes.Clear();
    }
    try {
        DoFillArrayFromDataSet(*FQuery);
    } catch (...) {
        if (otherColumns)
            DataObj().ColumnTypes.Assign(previous);
        throw;
    }
    return true;
}

void TCustomBase::GetTableNames(QStringList &AStrings)
{
    AStrings = FConnect->GetTableNames();
}

void TCustomBase::TranslateFieldLabels(TDbQuery &ADataSet)
{
    for (int i = 0; i < ADataSet.FieldCount(); ++i) {
        TDbField &field = ADataSet.Field(i);
        const qsizetype hash = LabelOf(field).indexOf(QLatin1Char('#'));
        // The text before the blank and the "#" of "Amount #ftMoney".
        const QString name = hash >= 0 ? field.DisplayName().left(qMax<qsizetype>(0, hash - 1)) : field.DisplayName();
        field.DisplayLabel = TzkSysUtils::TranslateText(name);
    }
}

QString TCustomBase::FieldText(const TDbField &AField, const QVariant &AValue)
{
    // A null value of any type becomes an empty text. Boolean fields do not come through here in a
    // fill; their nulls become unchecked marks.
    if (AValue.isNull())
        return {};
    switch (AValue.metaType().id()) {
    case QMetaType::QDate:
        return DateToStr(FromQDate(AValue.toDate()));
    case QMetaType::QDateTime:
        return DateTimeToStr(FromQDateTime(AValue.toDateTime()));
    case QMetaType::QTime:
        // 1899-12-30 is day zero of Delphi's date count, so the value carries only the time of
        // day: 18:00 is 0.75.
        return TimeToStr(FromQDateTime(QDateTime(QDate(1899, 12, 30), AValue.toTime())));
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(AValue.toDouble());
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // One-byte integers would otherwise turn into the character with that code; here 65 gives
        // "65" and not "A".
        return QString::number(AValue.toInt());
    case QMetaType::QByteArray:
        return QString::fromUtf8(AValue.toByteArray());
    default:
        break;
    }
    // "12.50" is read with a decimal point whatever the locale, and FloatToStr writes it as other
    // numbers are written, so the trailing zero goes. Text that is no number is passed on
    // unchanged.
    if ((AField.DataClass == TDBFieldType::ftFloat || AField.DataClass == TDBFieldType::ftCurrency) &&
        AValue.metaType().id() == QMetaType::QString) {
        // Exact numerics some drivers hand over as text ("12.50").
        bool ok = false;
        const double number = AValue.toString().toDouble(&ok);
        if (ok)
            return FloatToStr(number);
    }
    return AValue.toString();
}

// The table is built aside and only then replaces the old one, so that a cancelled fill
// leaves the document as it was.
void TCustomBase::DoFillArrayFromDataSet(TDbQuery &ADataSet)
{
    const int fields = ADataSet.FieldCount();
    const int records = ADataSet.RecordCount();
    const QString checked = BoolToCheckMark(true), unchecked = BoolToCheckMark(false);
    TGridArray data;
    {
        const TLoadScope scope(*this);
        TFeedback &feedback = LoadFeedback();
        const TFeedbackPart part(feedback, 50, 100);
        data.reserve(records + 1);
        // Row 0 is kept for the header, which FillHeaderAndColumnTypes writes later, so record r
        // goes to row r + 1.
        data.AppendRow(fields);
        for (int r = 0; r < records; ++r) {
            // True for records 0, 1024, 2048 and so on, which keeps the cost of reporting progress
            // low on long results.
            if ((r & 1023) == 0)
                feedback.Advance(r, records);
            data.AppendRow(fields);
            for (int j = 0; j < fields; ++j) {
                const TDbField &field = ADataSet.Field(j);
                const QVariant &value = ADataSet.Value(r, j);
                if (field.DataClass == TDBFieldType::ftBoolean)
                    data.SetCell(r + 1, j, !value.isNull() && value.toBool() ? checked : unchecked);
                else
                    data.SetCell(r + 1, j, FieldText(field, value));
            }
        }
        data.squeeze();
    }
    // The old contents go only now, when all rows are ready. The header step comes after the new
    // table is in place, because it writes into row 0.
    DataObj().Clear();
    DataObj().Data() = std::move(data);
    FillHeaderAndColumnTypes(ADataSet);
    // Columns typed Boolean by their title or first value hold texts: "Y" and "1" are checked.
    const TZkFieldTypes &types = DataObj().ColumnTypes;
    TGridArray &table = DataObj().Data();
    for (int j = 0; j < fields && j < types.Count(); ++j) {
        // Fields the driver itself calls Boolean already hold check marks. Running them through
        // the test for "Y" and "1" would uncheck them all.
        if (types[j] != TFieldType::ftBoolean || ADataSet.Field(j).DataClass == TDBFieldType::ftBoolean)
            continue;
        for (int r = 1; r <= records; ++r) {
            const QStringView cell = table.CellView(r, j);
            table.SetCell(r, j, cell == QLatin1String("Y") || cell == QLatin1String("1") ? checked : unchecked);
        }
    }
}

// Looks up each column's path in the fixed table and sets a type only where none is known, so a
// type set earlier wins.
void TCustomBase::TypeColumnsByFieldPath(TDbQuery &ADataSet)
{
    TGridArrayWrapper &table = DataObj();
    for (int i = 0; i < ADataSet.FieldCount() && i < int(table.ColumnParams.size()); ++i) {
        const TFieldType type = FieldTypeByPath(table.ColumnParams[size_t(i)]->Path());
        if (type != TFieldType::ftUnknown && table.ColumnTypes[i] == TFieldType::ftUnknown)
            table.ColumnTypes.SetItem(i, type);
    }
}

// Writes the titles and gives each untyped column the first type that applies: the path table, the
// "#ft" marker, a title containing "utm", a stage title, the driver's field class, and last a "Y"
// or "N" in the first record. A column none of these fits stays ftUnknown. The order matters,
// since a type once found is not replaced by a later rule.
void TCustomBase::FillHeaderAndColumnTypes(TDbQuery &ADataSet)
{
    TGridArrayWrapper &table = DataObj();
    const int fields = ADataSet.FieldCount();
    if (int(table.ColumnParams.size()) != fields && fields > 0)
        table.ColumnCountGrow(fields - 1);
    // Setting the last column's type makes the list long enough for the indexing below. Without
    // fields the index would be -1, hence the second condition.
    if (table.ColumnTypes.Count() < fields && fields > 0)
        table.ColumnTypes.SetItem(fields - 1, TFieldType::ftUnknown);
    TypeColumnsByFieldPath(ADataSet);
    TGridArray &data = table.Data();
    for (int i = 0; i < fields; ++i) {
        const TDbField &field = ADataSet.Field(i);
        const QString title = LabelOf(field);
        data.SetCell(0, i, title);
        if (table.ColumnTypes[i] != TFieldType::ftUnknown)
            continue;
        const qsizetype marker = title.indexOf(QLatin1String("#ft"));
        // In "Amount #ftMoney" the marker is at 7: the header becomes "Amount" and the type name
        // is read from position 8, "ftMoney". If no type has that name, the shortened header stays
        // and the rules below choose the type.
        if (marker >= 0) {
            data.SetCell(0, i, title.left(qMax<qsizetype>(0, marker - 1)));
            if (const auto type = EnumFromName<TFieldType>(title.mid(marker + 1))) {
                table.ColumnTypes.SetItem(i, *type);
                continue;
            }
        }
        if (title.toLower().contains(QLatin1String("utm"))) {
            // A stage title counts only in the first 30 columns, 0 to 29; further right it is
            // typed like an ordinary field.
            table.ColumnTypes.SetItem(i, TFieldType::ftIndex);
        } else if (!IsStageTitle(title) || i > 29) {
            bool known = false;
            const TFieldType type = TypeOfFieldClass(field.DataClass, known);
            if (known) {
                table.ColumnTypes.SetItem(i, type);
            } else if (ADataSet.RecordCount() > 0) {
                // Only reached when the field class has no mapping. A Boolean type found here
                // makes DoFillArrayFromDataSet turn the column's texts into check marks
                // afterwards.
                const QString first = FieldText(field, ADataSet.Value(0, i));
                if (first == QLatin1String("Y") || first == QLatin1String("N"))
                    table.ColumnTypes.SetItem(i, TFieldType::ftBoolean);
            }
        } else {
            table.ColumnTypes.SetItem(i, TFieldType::ftStages);
        }
    }
}

void TCustomBase::FormatBoolCell(int ARow, int ACol)
{
    TGridArrayWrapper &table = DataObj();
    // Columns without a type entry and columns of other types are left alone, so this can be
    // called for any column index. The row is not checked here.
    if (ACol < 0 || ACol >= table.ColumnTypes.Count() || table.ColumnTypes[ACol] != TFieldType::ftBoolean)
        return;
    bool value = false;
    // Text that cannot be read as a Boolean stays in the cell as it is.
    if (TryTextToBool(table.GetCells(ARow, ACol), value))
        table.SetCells(ARow, ACol, BoolToCheckMark(value));
}

// ---- File databases ------------------------------------------------------------------

ZK_DOCUMENT_CLASS_IMPL(TMSAccessBase)

TMSAccessBase::TMSAccessBase()
{
    FConnect->SetDriverID(QStringLiteral("MSAcc"));
    UpdateName(QString());
}

QString TMSAccessBase::GetFileTypes() const
{
    return QStringLiteral("*.mdb;*.accdb");
}

QString TMSAccessBase::GetFilterString() const
{
    return QStringLiteral("Microsoft Access(*.mdb;*.accdb)|*.mdb;*.accdb");
}

ZK_DOCUMENT_CLASS_IMPL(TFirebirdBase)

TFirebirdBase::TFirebirdBase()
{
    // Only the driver and the login are set here; the database name follows when OpenFileDatabase
    // gets a file.
    FConnect->SetDriverID(QStringLiteral("FB_EMBED"));
    FConnect->Params().UserName = QStringLiteral("SYSDBA");
    FConnect->Params().Password = EmbeddedFirebirdPassword();
}

QString TFirebirdBase::GetFileTypes() const
{
    return QStringLiteral("*.fdb;*.fb");
}

QString TFirebirdBase::GetFilterString() const
{
    return QStringLiteral("Firebird file(*.fdb;*.fb)|*.fdb;*.fb");
}

ZK_DOCUMENT_CLASS_IMPL(TSQLiteBase)

TSQLiteBase::TSQLiteBase()
{
    // The Qt SQLite driver stores and reads text as Unicode.
    FConnect->SetDriverID(QStringLiteral("SQLite"));
}

QString TSQLiteBase::GetFileTypes() const
{
    return QStringLiteral("*.sdb;*.s3db");
}

QString TSQLiteBase::GetFilterString() const
{
    return QStringLiteral("SQLite(*.sdb;*.s3db)|*.sdb;*.s3db");
}

// ---- Servers -------------------------------------------------------------------------

// A server kind's row: what it is called, its driver, the prefix of its connection
// errors and the parameters it hands the driver.
struct TServerKind
{
    // Becomes the document's full path, as a server has no file path to show.
    const char *FullPath;
    const char *DriverID;
    // Put before the driver's message, so that the load error tells which kind of server failed.
    const char *ErrorPrefix;
    bool UsesServer;
    bool UsesPort;
    bool UsesOSAuthent;
    const char *CharacterSet; // empty: the driver's own
};

namespace {

// The values index ServerKinds, so both must keep the same order: skPostgres is 2 and picks the
// third row. A new kind needs its value and its row at the same position.
enum TServerKindRow { skFirebird, skMSSQL, skPostgres, skOracle, skMySQL };

// Oracle names its service in the database field and takes no server address.
const TServerKind ServerKinds[] = {
    {"firebird", "FB", "Error: Firebird.ConnectTest: ", true, false, false, "UTF8"},
    {"MSSQL", "MSSQL", "Error: MSSQL.ConnectTest: ", true, false, true, ""},
    {"postgres", "PG", "Error: [zkDataSource]-Postgres.Connect: ", true, true, false, ""},
    {"oracle", "Ora", "Error: [zkDataSource]-Oracle.Connect: ", false, false, true, ""},
    {"mysql", "MySQL", "Error: [zkDataSource]-MySQLClient.Connect: ", true, true, false, "utf8"},
};

} // namespace

TDocumentClass TCustomDataServer::StaticClass()
{
    static const TDocumentClassInfo info{QStringLiteral("TCustomDataServer"), {}};
    return &info;
}

TCustomDataServer::TCustomDataServer() = default;

// Keeps only a pointer to the row, which must therefore live as long as the document; the rows of
// ServerKinds are static.
TCustomDataServer::TCustomDataServer(const TServerKind &AKind) : FKind(&AKind)
{
    SetFullPath(QLatin1String(AKind.FullPath));
    FConnect->SetDriverID(QLatin1String(AKind.DriverID));
}

QString TCustomDataServer::GetFileTypes() const
{
    // A server document has no file masks, so being asked for them raises instead of returning an
    // empty list.
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("GetFileTypes"));
}

QString TCustomDataServer::GetFilterString() const
{
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("GetFilterString"));
}

// Connects anew each time before running the query, so changed parameters take effect.
bool TCustomDataServer::Reload()
{
    return ConnectAndExecuteSql();
}

bool TCustomDataServer::SilentLoad()
{
    return ConnectAndExecuteSql();
}

// Makes the given parameters current, then fills in only those the server kind uses; the others
// keep the defaults of a fresh parameter object. Null parameters mean the document's own. Without
// a kind the answer is false and no connection is tried.
bool TCustomDataServer::Connect(TQRDParams *AParams)
{
    if (AParams && !AParams->DBName.isEmpty())
        UpdateName(QString());
    SetParams(AParams);
    if (!FKind)
        return false;
    const TServerKind &kind = *FKind;
    // The setup runs inside ConnectWith's try block, so a failure in it, such as a port that is no
    // number, ends as a load error and a false answer like a failed connection.
    return ConnectWith(QLatin1String(kind.ErrorPrefix), [this, &kind](TDbConnectionParams &p) {
        const TQRDParams &params = *Params();
        if (kind.UsesServer)
            p.Server = params.ServerAddress;
        if (kind.UsesPort)
            p.Port = PortOf(params);
        p.Database = params.DBName;
        p.UserName = params.UserName;
        p.Password = PasswordOf(params);
        if (kind.UsesOSAuthent)
            p.OSAuthent = params.OSAuthent;
        // An empty string in the table leaves the driver's own character set in force.
        if (*kind.CharacterSet)
            p.CharacterSet = QLatin1String(kind.CharacterSet);
    });
}

bool TCustomDataServer::ConnectAndExecuteSql()
{
    // Passes the current parameters back in, so they stay in place. The query runs only after a
    // successful connect.
    return Connect(Params()) && QueryData(GetSQL());
}

QString TCustomDataServer::PasswordOf(const TQRDParams &AParams)
{
    // A password given directly wins. The credential store is read only when there is none and the
    // reference has a key not marked unresolved; a key missing from the store gives an empty
    // password.
    if (!AParams.Password.isEmpty() || AParams.PasswordRef.Key.isEmpty() || AParams.PasswordRef.Unresolved)
        return AParams.Password;
    return CredentialStore().Read(AParams.PasswordRef.Key).value_or(QString());
}

// An empty port gives 0. Blanks around the number are accepted, so " 5432 " is 5432, while "54x"
// raises.
int TCustomDataServer::PortOf(const TQRDParams &AParams)
{
    if (AParams.Port.isEmpty())
        return 0;
    bool ok = false;
    const int port = AParams.Port.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AParams.Port));
    return port;
}

bool TCustomDataServer::ConnectWith(const QString &AErrorPrefix,
                                    const std::function<void(TDbConnectionParams &)> &ASetup)
{
    FLoadError.clear();
    try {
        FConnect->Close();
        // Starting from empty parameters keeps values of an earlier attempt, such as a password,
        // out of this one.
        TDbConnectionParams params;
        ASetup(params);
        FConnect->Params() = params;
        FConnect->Open();
        return FConnect->Connected();
    } catch (const Exception &e) {
        // Both handlers pass the message through HideSecret before it is stored. The second one
        // takes standard exceptions, whose text is in the local 8-bit encoding.
        FLoadError = AErrorPrefix + FConnect->HideSecret(e.Message());
    } catch (const std::exception &e) {
        FLoadError = AErrorPrefix + FConnect->HideSecret(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// These classes differ only in the row their constructor picks; connecting and querying are shared
// in TCustomDataServer.
ZK_DOCUMENT_CLASS_IMPL(TDataServerFirebird)
ZK_DOCUMENT_CLASS_IMPL(TDataServerMSSQL)
ZK_DOCUMENT_CLASS_IMPL(TPostgresClient)
ZK_DOCUMENT_CLASS_IMPL(TOracleClient)
ZK_DOCUMENT_CLASS_IMPL(TMySQLClient)

TDataServerFirebird::TDataServerFirebird() : TCustomDataServer(ServerKinds[skFirebird])
{}

TDataServerMSSQL::TDataServerMSSQL() : TCustomDataServer(ServerKinds[skMSSQL])
{}

TPostgresClient::TPostgresClient() : TCustomDataServer(ServerKinds[skPostgres])
{}

TOracleClient::TOracleClient() : TCustomDataServer(ServerKinds[skOracle])
{}

TMySQLClient::TMySQLClient() : TCustomDataServer(ServerKinds[skMySQL])
{}
