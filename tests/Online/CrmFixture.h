#pragma once

#include "FakeUserInterface.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkDataSourceOnline.h"
#include "OnlineFixture.h"
#include "TestFiles.h"

#include <QDir>

// A CRM connector of the tests: its cache folder is "TestCrm", its layout version
// settable, and the base's calls it sees are recorded.
class TTestCrm : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TTestCrm)
public:
    int GetSchemaVersion() const override { return Version; }
    TDateTime GetLastTime(const QString &ATable) override
    {
        Calls << "GetLastTime " + ATable;
        return LastTimes.value(ATable, 0);
    }
    void SetUpdateSince(TDateTime ADate) override
    {
        Calls << QStringLiteral("SetUpdateSince %1").arg(ADate);
        UpdateSince = ADate;
    }
    bool IsCancelled() override
    {
        return CancelAfter >= 0 ? Calls.count() >= CancelAfter : TCrmDocumentBase::IsCancelled();
    }
    void FillUsers() override
    {
        TCrmDocumentBase::FillUsers();
        Calls << "FillUsers";
    }
    bool SilentLoad() override
    {
        Calls << QStringLiteral("SilentLoad %1 %2").arg(IsFullUpdate()).arg(::IsFullUpdate);
        if (FailSilentLoad)
            throw Exception("reload failed");
        return true;
    }

    void SetDocumentName(const QString &AName) { FName = AName; }

    int Version = 7;
    int CancelAfter = -1; // IsCancelled answers True once this many calls were recorded (-1: the base's)
    bool FailSilentLoad = false;
    QHash<QString, TDateTime> LastTimes;
    TDateTime UpdateSince = -1;
    QStringList Calls;
};

// Settings over a temporary folder whose cache path is "<temp>/cache", the English
// texts, and a recording user interface.
class CrmFixture : public OnlineFixture
{
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        Settings->SetCachePath(Dir.filePath("cache"));
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        ::IsFullUpdate = false;
    }

    void TearDown() override
    {
        ::IsFullUpdate = false;
        OnlineFixture::TearDown();
    }

    QString CacheFolder() const { return Dir.filePath("cache/Cache/TestCrm"); }

    // Runs statement text on the document's cache.
    static void Exec(TCrmDocumentBase &ADocument, const QString &ASQL) { ADocument.CacheDatabase().Exec(ASQL); }

    // The rows of a query, the values of each joined by "|".
    static QStringList Rows(TCrmDocumentBase &ADocument, const QString &ASQL)
    {
        TSqliteStatement query(ADocument.CacheDatabase(), ASQL);
        QStringList rows;
        while (query.Step()) {
            QStringList values;
            for (int i = 0; i < query.ColumnCount(); ++i)
                values << (query.IsNull(i) ? QStringLiteral("NULL") : query.ColumnText(i));
            rows << values.join('|');
        }
        return rows;
    }

    static QStringList Tables(TCrmDocumentBase &ADocument)
    {
        QStringList tables;
        TConnectionHelper::GetTableNames(ADocument.CacheDatabase(), tables);
        return tables;
    }

    FakeUserInterface UI;
};
