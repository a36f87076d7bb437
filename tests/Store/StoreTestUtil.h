#pragma once

#include "Store/zkDB.Helpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// An in-memory database and a load context of its own.
class StoreFixture : public ::testing::Test
{
protected:
    TSqliteConnection Db{QStringLiteral(":memory:")};
    TSQLiteLoadContext Context;

    // Every row of the query, its values joined by "|", NULL shown as "NULL".
    QStringList Rows(const QString &ASql)
    {
        TSqliteStatement stmt(Db, ASql);
        QStringList rows;
        while (stmt.Step()) {
            QStringList values;
            for (int i = 0; i < stmt.ColumnCount(); ++i)
                values << (stmt.IsNull(i) ? QStringLiteral("NULL") : stmt.ColumnText(i));
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The first row of the query, as Rows writes it; empty when there is none.
    QString Row(const QString &ASql)
    {
        const QStringList rows = Rows(ASql);
        return rows.isEmpty() ? QString() : rows.front();
    }
};

inline std::unique_ptr<TJsonValue> Json(const QString &AText)
{
    return ParseJson(AText);
}

inline const TJsonArray &AsArray(const std::unique_ptr<TJsonValue> &AValue)
{
    return *AValue->As<TJsonArray>();
}

// The exception's message; a failure when nothing of type E was thrown.
template <typename E, typename F>
QString MessageOf(F &&AAction)
{
    try {
        AAction();
    } catch (const E &e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Definitions from (alias, type, constraints) triples.
inline ISQLiteFDefs Defs(std::initializer_list<std::tuple<const char *, TSQLiteTypeField, TConstraints>> AItems)
{
    ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
    for (const auto &[alias, type, constraints] : AItems)
        defs->Add(QString::fromUtf8(alias), type, constraints);
    return defs;
}

inline void PrintTo(const QString &AText, std::ostream *os)
{
    *os << AText.toStdString();
}
