/*
 * Keeps one list of SQL functions for the process and brings it to connections in two ways. An
 * SQLite auto-extension replays the list on each connection being opened, while a registration
 * attaches its function directly to those already open. One mutex guards the list and the flag
 * that the hook is installed.
 */
#include "Store/zkSQLite.FuncManager.h"

#include <mutex>
#include <vector>

namespace {

struct TRegistry
{
    std::mutex Lock;
    std::vector<std::shared_ptr<const TSQLFunc>> Functions;
    bool Installed = false;
};

// Never freed: connections may close during static destruction.
TRegistry &Registry()
{
    static auto *registry = new TRegistry;
    return *registry;
}

void Attach(sqlite3 *db, const std::shared_ptr<const TSQLFunc> &AFunc)
{
    // The lambda holds its own shared reference, so a body replaced in the registry lives on while
    // a connection still uses it.
    SqliteCreateFunction(
        db, AFunc->Name(), AFunc->ArgCount(),
        [AFunc](const TSqliteArguments &AArgs) { return AFunc->Calculate(AArgs); }, true);
}

// Runs inside sqlite3_open for every new connection of the process.
int AttachAll(sqlite3 *db, const char **AError, const sqlite3_api_routines *)
{
    std::vector<std::shared_ptr<const TSQLFunc>> functions;
    {
        TRegistry &registry = Registry();
        const std::lock_guard<std::mutex> guard(registry.Lock);
        // Copied under the lock so that attaching, which calls into SQLite, runs without it.
        functions = registry.Functions;
    }
    try {
        for (const auto &func : functions)
            Attach(db, func);
    } catch (const std::exception &e) {
        // SQLite releases this message with sqlite3_free, so it must come from SQLite's own
        // allocator.
        if (AError)
            *AError = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    } catch (...) {
        // Nothing may unwind through sqlite3_open.
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

} // namespace

TSQLFunc::TSQLFunc(const QString &AName, int AArgCount, TSQLProc AProc)
    : FName(AName), FArgCount(AArgCount), FProc(std::move(AProc))
{}

TSqliteValue TSQLFunc::Calculate(const TSqliteArguments &AArgs) const
{
    return FProc ? FProc(AArgs) : TSqliteValue();
}

void TSQLiteFuncManager::RegisterFunction(const QString &AName, int AArgCount, TSQLProc AProc)
{
    RegisterFunction(std::make_unique<TSQLFunc>(AName, AArgCount, std::move(AProc)));
}

void TSQLiteFuncManager::RegisterFunction(std::unique_ptr<TSQLFunc> AFunc)
{
    if (!AFunc)
        return;
    const std::shared_ptr<const TSQLFunc> func(std::move(AFunc));
    {
        TRegistry &registry = Registry();
        const std::lock_guard<std::mutex> guard(registry.Lock);
        bool replaced = false;
        // Name without case plus argument count is the key: "translate" with 1 argument replaces
        // "Translate" with 1, but with 2 it becomes a separate entry.
        for (auto &known : registry.Functions)
            if (known->ArgCount() == func->ArgCount() &&
                known->Name().compare(func->Name(), Qt::CaseInsensitive) == 0) {
                known = func;
                replaced = true;
            }
        if (!replaced)
            registry.Functions.push_back(func);
        if (!registry.Installed) {
            const int rc = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&AttachAll));
            if (rc != SQLITE_OK)
                throw ESqliteError(QStringLiteral("Cannot register the SQL functions for new connections"), rc);
            // Set only after success, so a registration that threw here lets the next one try the
            // hook again.
            registry.Installed = true;
        }
    }
    SqliteForEachOpenConnection([&func](sqlite3 *db) { Attach(db, func); });
}
