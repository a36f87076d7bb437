/*
 * Loads report templates from project files and keeps them in owning lists. The getters read
 * through to the Report element and fall back to empty or false without one. AddFromFile builds a
 * template, drops it if it is a development one and otherwise hands it to the list.
 */
#include "Online/zkReportTemplates.h"

#include "Foundation/Settings/zkSettings.h"

#include <QFileInfo>

#include <algorithm>

// --- TKCRReport

TKCRReport::TKCRReport()
{
    // Settings, kernel and format settings may each be absent; the currency text is then left
    // alone.
    if (Settings && Kernel() && Kernel()->FormatSettings())
        Kernel()->FormatSettings()->CurrencyString = Settings->FormatSet().CurrencyString;
}

TKCRReport::TKCRReport(const QString &AFileName) : TKCRReport()
{
    LoadFromFile(AFileName);
    // Works on the captions just read, so it must follow the load.
    TranslateReportFields(this);
    IsFromFile = true;
}

QString TKCRReport::Name() const
{
    return Report() ? Report()->Name : QString();
}

void TKCRReport::SetName(const QString &AValue)
{
    // Unlike the getters, the setter creates the element it needs.
    if (!Report())
        SetReport(std::make_unique<TQRDReport>());
    Report()->Name = AValue;
}

bool TKCRReport::ItemFontBold() const
{
    return Report() && Report()->ItemFontBold;
}

QString TKCRReport::Description() const
{
    return Report() ? Report()->Description : QString();
}

QString TKCRReport::Help() const
{
    return Report() ? Report()->Help : QString();
}

QString TKCRReport::HelpRu() const
{
    return Report() ? Report()->HelpRu : QString();
}

bool TKCRReport::IsDebug() const
{
    return Report() && Report()->IsDebug;
}

QString TKCRReport::SQL() const
{
    return Report() ? Report()->SQL : QString();
}

// --- TReportList

TKCRReport *TReportList::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[size_t(AIndex)].get() : nullptr;
}

int TReportList::Add(std::unique_ptr<TKCRReport> AReport)
{
    FItems.push_back(std::move(AReport));
    return Count() - 1;
}

void TReportList::SortBySortKey()
{
    // Dereferences each entry, so the list must hold no null templates.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto &a, const auto &b) { return a->Sort() < b->Sort(); });
}

int TReportList::AddFromFile(const QString &AFileName)
{
    if (!QFileInfo(AFileName).isFile())
        return -1;
    auto report = std::make_unique<TKCRReport>(AFileName);
    // The template is freed on this return.
    if (report->IsDebug())
        return -1;
    return Add(std::move(report));
}
