#pragma once

// What the report query over a CRM cache needs beside the document: the titles
// of the cache's fields, the macros a template's SQL names, the rules a report
// statement runs under, and the colour texts of the statuses funnel.

#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Database/zkDbConnection.h"
#include "Platform/Sqlite/zkSqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// Field path (table name, "." and column name) to display title, in the order added.
class TFieldTitles
{
public:
    explicit TFieldTitles(int ACapacity = 0);

    int Count() const { return int(FPaths.size()); }
    // Adds the path or replaces its title.
    void AddOrSetValue(const QString &AFieldPath, const QString &ATitle);
    bool ContainsKey(const QString &AFieldPath) const { return FTitles.contains(AFieldPath); }
    bool TryGetValue(const QString &AFieldPath, QString &ATitle) const;
    void Clear();
    const QStringList &Paths() const { return FPaths; }

    // The first path (in the order added) with the title ATitle that begins with ATable.
    bool TryNameByTitle(const QString &ATable, const QString &ATitle, QString &AName) const;

private:
    QStringList FPaths;
    QHash<QString, QString> FTitles;
};

// A macro of a report's SQL. A text value enters the statement as a quoted SQL
// literal, a raw value unchanged.
struct TSqlMacro
{
    QString Name;
    QString Value;
    bool IsRaw = false;

    void SetAsString(const QString &AValue);
    void SetAsRaw(const QString &AValue);
};

class TSqlMacros
{
public:
    // Null when there is none (names ignore letter case).
    TSqlMacro *FindMacro(const QString &AName);
    TSqlMacro &Add(const QString &AName);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }

    // ASQL with every macro it names replaced by its value. A name counts as a
    // whole word, also after "&" or "!" (the marks templates use), outside quoted
    // texts, quoted names and comments.
    QString Expand(const QString &ASQL) const;

private:
    std::vector<TSqlMacro> FItems;
};

// A report statement that does what reports may not: its message says what.
ZK_DECLARE_EXCEPTION(EReportQueryRefused, EDatabaseError)

// The rules of a report statement over the cache, installed on the cache's
// handle for the life of the object: reading is free, temporary tables, views and
// indexes may be made and changed; attaching or detaching a database, loading an
// extension, and any change to the cache's own tables or schema are refused.
class TReportQueryGuard
{
public:
    explicit TReportQueryGuard(sqlite3 *ADb);

    // Why the last statement was refused; empty when nothing was.
    const QString &Refusal() const { return FRefusal; }
    // Raises EReportQueryRefused when a statement was refused, else nothing.
    void CheckRefused() const;

private:
    TSqliteAuthAnswer Authorize(const TSqliteAuthRequest &ARequest);

    QString FRefusal;
    TSqliteAuthorizerScope FScope;
};

// A status colour "#RRGGBB" as the opaque ARGB colour FFRRGGBB; a text that is
// no colour gives ADefault.
TAlphaColor StatusColorFromText(const QString &AText, TAlphaColor ADefault = 0);
