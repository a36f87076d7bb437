#pragma once

// The process-wide registry of custom SQL functions: a function registered once
// can be called from every SQLite connection of the program, those opened later
// (Qt's included) and every TSqliteConnection open at the time.

#include "Platform/Sqlite/zkSqlite.h"

#include <QString>

#include <memory>

// The body of a function: it gets the arguments SQL passed and gives the result
// (an empty value is NULL). What it throws becomes the statement's error.
using TSQLProc = TSqliteFunction;

// One registered body.
class TSQLFunc
{
public:
    TSQLFunc(const QString &AName, int AArgCount, TSQLProc AProc);

    const QString &Name() const { return FName; }
    int ArgCount() const { return FArgCount; }
    // The body's result; NULL when there is no body.
    TSqliteValue Calculate(const TSqliteArguments &AArgs) const;

private:
    QString FName;
    int FArgCount;
    TSQLProc FProc;
};

class TSQLiteFuncManager
{
public:
    TSQLiteFuncManager() = delete;

    // Registrations stay for the life of the process. A name registered again with
    // the same argument count replaces the body everywhere; AArgCount -1 takes any
    // number of arguments.
    static void RegisterFunction(const QString &AName, int AArgCount, TSQLProc AProc);
    static void RegisterFunction(std::unique_ptr<TSQLFunc> AFunc);
};
