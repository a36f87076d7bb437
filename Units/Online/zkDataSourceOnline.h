#pragma once

// The base of the documents whose data comes from a web service (the CRM
// connectors, the Google Sheets client): a REST client, request and response for
// the descendants, the progress text to the open source dialog, and the saved
// sessions. Also the registry of the CRM user fields chosen for a report.
//
// Saved sessions: one record per system (the connector's type name) and session
// id (portal or account). The record lives only in the credential store, under
// "Sessions\<system>\<id>\Data"; the preferences keep its reference there and,
// in "Sessions\<system>", the keys "Last" and "LastConnector".

#include "Platform/Database/zkDbConnection.h"
#include "Foundation/Project/QRD.h"
#include "Documents/zkDataSource.h"
#include "Online/zkRest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TOnlineDocumentBase : public TCustomDataServer
{
public:
    // The number of the progress message the source dialogs handle; the text
    // reaches the form as its loading step.
    static constexpr quint16 StatusStepMessageID = 1025;

    TOnlineDocumentBase();
    ~TOnlineDocumentBase() override;

    static TDocumentClass StaticClass();
    TDocumentClass GetDocumentClass() const override { return StaticClass(); }

    // Receives every progress text StatusStep gives out.
    using TStatusStepEvent = std::function<void(const QString &AText)>;

    // Virtual operations appended after those of the server document.
    // The translated text, with "(progress)" or "(progress/total)" when progress > 0,
    // as the loading step of the open dialog and to OnStatusStep; nothing while
    // the dialog is hidden.
    virtual void StatusStep(const QString &AMessage, int AProgress, int ATotal);
    // Host name of the connected portal; empty here.
    virtual QString PortalDomainGet() const;

    const TStatusStepEvent &OnStatusStep() const { return FOnStatusStep; }
    void SetOnStatusStep(TStatusStepEvent AValue) { FOnStatusStep = std::move(AValue); }

    TRESTClient &RestClient() { return *FRestClient; }
    TRESTRequest &Request() { return *FRequest; }
    TRESTResponse &Response() { return *FResponse; }

    // Saved sessions (no instance needed). The record is a secret: it goes to the
    // credential store only; a failing store raises ECredentialStore.
    static void SaveSessionData(const QString &aSystemName, const QString &aSessionId, const QString &aSessionData);
    static bool LoadSessionData(const QString &aSystemName, const QString &aSessionId, QString &aSessionData);
    static QString LastPortal(const QString &aSystemName);
    // Missing (or -1): 1 for a Russian interface, else 0.
    static int LastConnector(const QString &aSystemName);
    static void SaveLastConnector(const QString &aSystemName, int ALastConnector);
    // "DataEn" for 0, "DataEx" for 2, "Data" otherwise.
    static QString ConnectorToData(int AConnector);
    // MD5 (32 lower-case hexadecimal digits) of a new GUID's text.
    static QString GenerateSessionId();
    // "Sessions\<system>" and "Sessions\<system>\<id>".
    static QString SystemSection(const QString &aSystemName);
    static QString SessionSection(const QString &aSystemName, const QString &aSessionId);

    QString GetSection() const;
    QString GetUserReportSection() const;
    // The saved session ids of this document's type; AList untouched when there is none.
    void GetSessionNames(QStringList &AList) const;

protected:
    std::unique_ptr<TRESTClient> FRestClient;
    std::unique_ptr<TRESTResponse> FResponse;
    std::unique_ptr<TRESTRequest> FRequest;
    TStatusStepEvent FOnStatusStep;
};

using TUFTableKey = QString;

// The user fields of a report, grouped by the table that stores them (tables in
// the order they were first added, fields in the order added); owns its copies.
class TUserFieldsManager
{
public:
    using TFieldList = std::vector<std::unique_ptr<TQRDUserField>>;
    using TMap = std::vector<std::pair<TUFTableKey, TFieldList>>;

    // AConnection: the document's cache connection, not owned.
    explicit TUserFieldsManager(TDbConnection *AConnection);
    ~TUserFieldsManager();

    // Raises "KeyItem = Empty" for an empty table.
    void Add(const TUFTableKey &AUserFieldsTable, std::unique_ptr<TQRDUserField> AUserField);
    void Save(TQRDUserFields &AUserFields) const;
    void Load(const TQRDUserFields &AUserFields);
    // Drops the fields the cache no longer has. A table that is missing, or whose
    // name cannot be one, loses all its fields with a log line.
    void CheckAndClearNotAvailableFields();

    void AddTypeName(const QString &AFieldName, const QString &ATypeName);
    void AddMultiple(const QString &AFieldName, const QString &AMultiple);
    void AddStatusType(const QString &AFieldName, const QString &ATypeName);
    QString TypeName(const QString &AFieldName) const;
    // Empty without a status entity for the field or without a status id.
    QString StatusName(const QString &AFieldName, const QString &AStatusID);
    // The select list that replaces the report's user-field macro; empty when no
    // field is selected. Table and field names are quoted where they need it.
    QString GenerateUserFieldsSQL() const;
    void Clear();

    const TMap &Map() const { return FMap; }
    QList<TQRDUserField *> Fields() const;
    const QHash<QString, QString> &UFisMultiple() const { return FUFisMultiple; }

private:
    void EnsureConnected();

    TDbConnection *FConnection;
    std::unique_ptr<TDbQuery> FQuery;
    TMap FMap;
    QHash<QString, QString> FUFTypeNames;
    QHash<QString, QString> FUFStatusTypes;
    QHash<QString, QString> FUFisMultiple;
};
