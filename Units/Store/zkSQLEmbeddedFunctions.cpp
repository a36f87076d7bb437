/*
 * Supplies the bodies of the store's SQL functions and passes three of them to the function
 * registry, which makes them callable from connections. Markup removal, translation and JSON
 * lookup keep no state here. The working-time body shares one lazily built calculator with the
 * accessor and the release function, all three under one mutex.
 */
#include "Store/zkSQLEmbeddedFunctions.h"

#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Store/zkSQLite.FuncManager.h"

#include <memory>
#include <mutex>

namespace {

std::mutex WorkTimeLock;
std::unique_ptr<TCalculateWorkTime> Calculator;

QString TextOrEmpty(const TSqliteArguments &AArgs, int AIndex)
{
    return AArgs.IsNull(AIndex) ? QString() : AArgs.AsText(AIndex);
}

TSqliteValue StripTags(const TSqliteArguments &AArgs)
{
    return RemoveMarkup(TextOrEmpty(AArgs, 0));
}

TSqliteValue DurationWorkTime(const TSqliteArguments &AArgs)
{
    // Held through the calculation too, so FreeWorkTimeCalculator cannot destroy the calculator
    // while it is counting.
    const std::lock_guard<std::mutex> guard(WorkTimeLock);
    if (!Calculator) {
        // Set up in a local and published last: if a step throws, Calculator stays null and the
        // next call starts over.
        auto calculator = std::make_unique<TCalculateWorkTime>();
        ConfigureWorkTime(*calculator);
        calculator->Init(QString(), QString(), 0, 0);
        Calculator = std::move(calculator);
    }
    return Calculator->GetCountAllWorkSec(TextOrEmpty(AArgs, 0), TextOrEmpty(AArgs, 1));
}

TSqliteValue Translate(const TSqliteArguments &AArgs)
{
    if (AArgs.IsNull(0))
        return {};
    const QString text = AArgs.AsText(0);
    const TTranslate *translator = Translator();
    return translator ? translator->Text(text, QStringLiteral("SQL"), QString()) : text;
}

} // namespace

void RegisterFunctions()
{
    TSQLiteFuncManager::RegisterFunction(QStringLiteral("StripTags"), 1, StripTags);
    TSQLiteFuncManager::RegisterFunction(QStringLiteral("DurationWorkTime"), 2, DurationWorkTime);
    TSQLiteFuncManager::RegisterFunction(QStringLiteral("Translate"), 1, Translate);
}

TSqliteValue JsonValueFunction(const TSqliteArguments &AArgs)
{
    const QString notFound = QStringLiteral("not found");
    if (AArgs.IsNull(0) || AArgs.IsNull(1))
        return notFound;
    const std::unique_ptr<TJsonValue> json = TryParseJson(AArgs.AsText(0));
    QString text;
    // The null check comes first, since text that did not parse leaves no object to search.
    if (json && TJSONValueHelper::TryS(json.get(), AArgs.AsText(1), text))
        return text;
    return notFound;
}

TCalculateWorkTime *WorkTimeCalculator()
{
    // The lock covers only reading the pointer; ownership stays here, and the pointer dangles once
    // FreeWorkTimeCalculator has run.
    const std::lock_guard<std::mutex> guard(WorkTimeLock);
    return Calculator.get();
}

void FreeWorkTimeCalculator()
{
    const std::lock_guard<std::mutex> guard(WorkTimeLock);
    Calculator.reset();
}
