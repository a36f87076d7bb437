#pragma once

#include "StoreTestUtil.h"

#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkAmoCacheTables.h"

#include <QStringList>

// Collects the text of every statement the connection starts.
class TStatementLog
{
public:
    explicit TStatementLog(TSqliteConnection &db) : FDb(db)
    {
        sqlite3_trace_v2(db.Handle(), SQLITE_TRACE_STMT, &TStatementLog::Trace, this);
    }
    ~TStatementLog() { sqlite3_trace_v2(FDb.Handle(), 0, nullptr, nullptr); }

    // The statements that begin with the text given.
    QStringList StartingWith(const QString &AHead) const
    {
        QStringList result;
        for (const QString &sql : Statements)
            if (sql.startsWith(AHead))
                result << sql;
        return result;
    }

    QStringList Statements;

private:
    static int Trace(unsigned, void *AContext, void *, void *x)
    {
        auto *log = static_cast<TStatementLog *>(AContext);
        const char *sql = static_cast<const char *>(x);
        // Statements of triggers come as comments; only the outer ones count.
        if (sql && !QByteArray(sql).startsWith("--"))
            log->Statements << QString::fromUtf8(sql);
        return 0;
    }
    TSqliteConnection &FDb;
};

// An in-memory cache with the English texts.
class CrmFixture : public StoreFixture
{
protected:
    void SetUp() override { GlobalStrings = TGlobalStrings::EnglishDefaults(); }

    template <class T>
    std::unique_ptr<T> Table()
    {
        auto table = NewTable<T>();
        table->SetConnection(&Db);
        return table;
    }

    // Writes one page given as JSON text (the rows themselves, not the whole reply).
    bool Load(TTableBase &ATable, const QString &AJson)
    {
        const auto page = Json(AJson);
        return ATable.JSONValueToSQL(page.get());
    }

    // CustomFields, created and loaded from the account's "_embedded.custom_fields".
    void CustomFields(const QString &AJson = "{}")
    {
        auto fields = Table<TamoCustomFields>();
        fields->CreateTable();
        Load(*fields, AJson);
    }
};
