#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Kernel/KernelFin.h"

#include <QRegularExpression>

// The loaders of the extended data bound into the table registry, the ids that name
// run-time tables, and the document's side of the write-back.

void TB24Client::RegisterExtendedLoaders()
{
    TTableRegService &registry = TableRegService();
    registry.AddOrSetValue(QStringLiteral("smInvoices"), [this] { DoFillSmart(31); });
    registry.AddOrSetValue(QStringLiteral("smarts"), [this] { DoFillSmarts(); });
    registry.AddOrSetValue(QStringLiteral("Lists"), [this] {
        LoadListsTable(QStringLiteral("Lists"), QStringLiteral("lists.get"), QStringLiteral("IBLOCK_TYPE_ID=lists"));
    });
    registry.AddOrSetValue(QStringLiteral("TaskComments"), [this] { LoadTaskComments(); });
    registry.AddOrSetValue(QStringLiteral("TaskElapsed"), [this] { LoadTaskElapsed(); });
    registry.AddOrSetValue(QStringLiteral("DealProducts"), [this] { LoadDealProducts(); });
    registry.AddOrSetValue(QStringLiteral("InvoiceProducts"), [this] { LoadInvoiceProducts(); });
    // The registry was emptied: the element loaders of the lists come back with the next
    // LoadUniversalLists, which would otherwise take them for registered.
    FLoadedUniversalLists = false;
}

bool TB24Client::IsIdOfTable(const QString &AId, const QString &AWhere, int &AValue)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]{1,9}\\z"));
    if (integer.match(AId).hasMatch()) {
        AValue = AId.toInt();
        return true;
    }
    AppLog().Warn(QStringLiteral("%1: the id \"%2\" is no whole number and was left out").arg(AWhere, AId.left(100)));
    return false;
}

qint64 TB24Client::MaxOfColumn(const QString &ATable, const QString &AColumn)
{
    TSqliteStatement query(
        CacheDatabase(),
        QStringLiteral("select max(%1) from %2").arg(TSQLite::SQLiteName(AColumn), TSQLite::SQLiteName(ATable)));
    if (query.Step() && !query.IsNull(0))
        return query.ColumnInt64(0);
    return -1;
}

// --- Write-back

void TB24Client::AddScoring(int AID, TScoring *AScoring)
{
    TCrmDocumentBase::AddScoring(AID, AScoring);
    if (AScoring)
        FApi->AddScoring(AID, *AScoring);
}

void TB24Client::ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons)
{
    TCrmDocumentBase::ScoringUpdate(ARating, ATimons);
    if (!ARating)
        return;
    // Display value to item id of the rating's enumeration field, when the portal has one.
    const auto items = FB24FieldEnums.constFind(QStringLiteral("UF_CRM_") + ARating->NameRating());
    QHash<QString, QString> reverse;
    if (items != FB24FieldEnums.constEnd())
        for (auto it = items->constBegin(); it != items->constEnd(); ++it)
            reverse.insert(it.value(), it.key());
    FApi->ScoringUpdate(*ARating, ATimons, items != FB24FieldEnums.constEnd() ? &reverse : nullptr);
}

void TB24Client::ScoringAddCustomFields(TQRDRating *ARating)
{
    TCrmDocumentBase::ScoringAddCustomFields(ARating);
    if (ARating)
        FApi->ScoringAddCustomFields(*ARating);
}

void TB24Client::ToCrmReportUpdate(TPropertiesArr *APropertiesArr)
{
    TCrmDocumentBase::ToCrmReportUpdate(APropertiesArr);
    if (APropertiesArr)
        FApi->ToCrmReportUpdate(*APropertiesArr);
}
