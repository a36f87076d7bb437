#pragma once

// Database sources: the result of one SQL query becomes the grid array. The file
// kinds (Access, embedded Firebird, SQLite) open a database file and read its
// first table unless a query was written; the server kinds connect with the
// parameter object's settings and run its SQL.

#include "Documents/zkDocument.h"
#include "Foundation/Project/QRD.h"
#include "Platform/Database/zkDbConnection.h"

#include <QString>
#include <QStringList>

#include <memory>

// The password of embedded Firebird files (embedded access checks none, but the
// client wants one): the installation setting "EmbeddedFirebirdPassword".
QString EmbeddedFirebirdPassword();
void SetEmbeddedFirebirdPassword(const QString &APassword);

// The bounds of the settings for one query result, so no file or server makes a
// result the program cannot hold.
TDbResultLimits QueryResultLimits();

class TCustomBase : public TDocument
{
    ZK_DOCUMENT_CLASS(TCustomBase)
public:
    TCustomBase();
    ~TCustomBase() override;

    bool LoadFromFile(const QString &AFileName) override;
    bool Reload() override;
    bool SilentLoad() override;
    // Appended after the document's operations.
    virtual void FormatBoolCell(int ARow, int ACol);

    // The parameter object: the document's own until SetParams hands it the
    // project file's (which stays the file's).
    TQRDParams *Params() const { return FParams; }
    virtual void SetParams(TQRDParams *AParams);
    QString GetSQL() const;
    // Also the document's SQL.
    void SetSQL(const QString &ASQL);

    TDbConnection &Connection() { return *FConnect; }
    TDbQuery &Query() { return *FQuery; }

    // False on a closed connection; an SQL error propagates.
    bool OpenQuery(const QString &ASQL);
    bool QueryData(const QString &ASql);
    void DoFillArrayFromDataSet(TDbQuery &ADataSet);
    // Tables only, no views or synonyms.
    void GetTableNames(QStringList &AStrings);
    static void TranslateFieldLabels(TDbQuery &ADataSet);
    // The text a field shows (dates and numbers through the format settings).
    static QString FieldText(const TDbField &AField, const QVariant &AValue);

protected:
    bool OpenFileDatabase(const QString &AFileName);
    void FillHeaderAndColumnTypes(TDbQuery &ADataSet);
    void TypeColumnsByFieldPath(TDbQuery &ADataSet);

    std::unique_ptr<TQRDParams> FOwnParams;
    TQRDParams *FParams;
    std::unique_ptr<TDbConnection> FConnect;
    std::unique_ptr<TDbQuery> FQuery;
};

class TMSAccessBase : public TCustomBase
{
    ZK_DOCUMENT_CLASS(TMSAccessBase)
public:
    TMSAccessBase();
    QString GetFileTypes() const override;
    QString GetFilterString() const override;
};

class TFirebirdBase : public TCustomBase
{
    ZK_DOCUMENT_CLASS(TFirebirdBase)
public:
    TFirebirdBase();
    QString GetFileTypes() const override;
    QString GetFilterString() const override;
};

class TSQLiteBase : public TCustomBase
{
    ZK_DOCUMENT_CLASS(TSQLiteBase)
public:
    TSQLiteBase();
    QString GetFileTypes() const override;
    QString GetFilterString() const override;
};

struct TServerKind;

class TCustomDataServer : public TCustomBase
{
    ZK_DOCUMENT_CLASS(TCustomDataServer)
public:
    TCustomDataServer();

    // Servers have no file masks: asking raises.
    QString GetFileTypes() const override;
    QString GetFilterString() const override;
    bool GetIsFile() const override { return false; }
    bool Reload() override;
    bool SilentLoad() override;
    // Names the document after its kind and takes the parameters; a server kind
    // then connects with them, any other answers False.
    virtual bool Connect(TQRDParams *AParams);
    bool ConnectAndExecuteSql();

protected:
    // A server kind: its name, driver and the parameters it passes on.
    explicit TCustomDataServer(const TServerKind &AKind);

    // The password of the parameters: the resolved one, else the one its
    // credential reference names in the protected store.
    static QString PasswordOf(const TQRDParams &AParams);
    // "Port" as a number when not empty (0: the driver's default); a text that is
    // no number raises EConvertError.
    static int PortOf(const TQRDParams &AParams);
    // Closes, lets ASetup fill the connection parameters, opens; an error is answered
    // with False and kept behind AErrorPrefix as the LoadError, for the caller to show.
    bool ConnectWith(const QString &AErrorPrefix, const std::function<void(TDbConnectionParams &)> &ASetup);

private:
    const TServerKind *FKind = nullptr;
};

// The server kinds; each differs from the others only by its row of the kinds' table.

class TDataServerFirebird : public TCustomDataServer
{
    ZK_DOCUMENT_CLASS(TDataServerFirebird)
public:
    TDataServerFirebird();
};

class TDataServerMSSQL : public TCustomDataServer
{
    ZK_DOCUMENT_CLASS(TDataServerMSSQL)
public:
    TDataServerMSSQL();
};

class TPostgresClient : public TCustomDataServer
{
    ZK_DOCUMENT_CLASS(TPostgresClient)
public:
    TPostgresClient();
};

class TOracleClient : public TCustomDataServer
{
    ZK_DOCUMENT_CLASS(TOracleClient)
public:
    TOracleClient();
};

class TMySQLClient : public TCustomDataServer
{
    ZK_DOCUMENT_CLASS(TMySQLClient)
public:
    TMySQLClient();
};
