/*
 * Prepares a file chooser before it opens and finishes its answer afterwards. Plan turns the
 * filter text into name filters, picks the starting folder and derives the default extension;
 * Complete reads the same masks to decide whether a chosen save name still needs an extension.
 * Remember keeps the folder of a choice in FLastFolder, which later plans read, so it has to be
 * called after one dialog for the next to start there.
 */
#include "Forms/zkFileDialogPlan.h"

#include "Documents/zkDataManager.h"
#include "Foundation/Settings/zkSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool IsFolder(const QString &APath)
{
    return !APath.isEmpty() && QFileInfo(APath).isDir();
}

bool TakesAnyName(const QString &AMask)
{
    return AMask == QLatin1String("*") || AMask == QLatin1String("*.*");
}

// "*.qrd" gives "qrd"; a mask that names no one extension gives nothing.
QString SuffixOf(const QString &AMask)
{
    if (!AMask.startsWith(QLatin1String("*.")) || TakesAnyName(AMask))
        return {};
    const QString suffix = AMask.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString() : suffix;
}

// The converted pattern is anchored, so the whole name has to match: "*.qrd" fits "Plan.QRD" but
// not "plan.qrd.bak".
bool Fits(const QString &AFileName, const QString &AMask)
{
    const QRegularExpression mask(QRegularExpression::wildcardToRegularExpression(AMask),
                                  QRegularExpression::CaseInsensitiveOption);
    return mask.match(AFileName).hasMatch();
}

} // namespace

QStringList TFileDialogPlanner::NameFiltersOf(const QString &AFilter)
{
    const QString filter = AFilter.contains(QLatin1Char('|')) ? TDataManager::ToChooserFilter(AFilter) : AFilter;
    QStringList filters;
    for (const QString &entry : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty())
            filters << entry.trimmed();
    return filters;
}

QStringList TFileDialogPlanner::MasksOf(const QString &ANameFilter)
{
    // The last parentheses count, so a description may hold its own: "Data (old) (*.csv)" gives
    // "*.csv". Without a pair the whole text is read as masks.
    const qsizetype open = ANameFilter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = ANameFilter.lastIndexOf(QLatin1Char(')'));
    const QString masks = open >= 0 && close > open ? ANameFilter.mid(open + 1, close - open - 1) : ANameFilter;
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    return masks.split(separators, Qt::SkipEmptyParts);
}

QString TFileDialogPlanner::DocumentsFolder() const
{
    return FDocumentsFolder.isEmpty() ? TSettings::GetUserDocumentsProgramPath() : FDocumentsFolder;
}

TFileDialogPlan TFileDialogPlanner::Plan(bool AIsSave, const QString &ACaption, const QString &AFilter,
                                         const QString &AInitialDir, const QString &AFileName,
                                         const QString &ADefaultExt) const
{
    TFileDialogPlan plan;
    plan.IsSave = AIsSave;
    plan.Caption = ACaption;
    plan.NameFilters = NameFiltersOf(AFilter);
    const QStringList candidates = AIsSave ? QStringList{AInitialDir, FLastFolder, DocumentsFolder()}
                                           : QStringList{FLastFolder, AInitialDir, DocumentsFolder()};
    // The home folder stands unless a candidate below exists; the first that does ends the search.
    plan.Directory = QDir::homePath();
    for (const QString &folder : candidates)
        if (IsFolder(folder)) {
            plan.Directory = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
            break;
        }
    plan.FileName = QFileInfo(AFileName).fileName();
    if (AIsSave && !plan.NameFilters.isEmpty())
        plan.DefaultSuffix = SuffixOf(MasksOf(plan.NameFilters.front()).value(0));
    QString ext = ADefaultExt;
    // Strips the leading stars and dots, so "*.png", ".png" and "png" all end as "png".
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (AIsSave && !ext.isEmpty()) {
        plan.DefaultSuffix = ext;
        const QString mask = QStringLiteral("*.") + ext;
        for (const QString &filter : plan.NameFilters)
            if (MasksOf(filter).contains(mask, Qt::CaseInsensitive)) {
                plan.SelectedFilter = filter;
                break;
            }
    }
    return plan;
}

QString TFileDialogPlanner::Complete(const TFileDialogPlan &APlan, const QString &AChosen, const QString &AChosenFilter)
{
    if (!APlan.IsSave || AChosen.isEmpty())
        return AChosen;
    const QStringList masks = MasksOf(AChosenFilter.isEmpty() ? APlan.NameFilters.value(0) : AChosenFilter);
    const QString name = QFileInfo(AChosen).fileName();
    // One fitting mask is enough to keep the name as typed, whatever its position in the filter.
    for (const QString &mask : masks)
        if (TakesAnyName(mask) || Fits(name, mask))
            return AChosen;
    // Only the first mask supplies the extension: under "(*.xls *.xlsx)" the name "report.v2"
    // becomes "report.v2.xls".
    const QString suffix = SuffixOf(masks.value(0));
    if (suffix.isEmpty())
        return AChosen;
    QString completed = AChosen;
    // Without this "report." would become "report..qrd".
    while (completed.endsWith(QLatin1Char('.')))
        completed.chop(1);
    return completed + QLatin1Char('.') + suffix;
}

void TFileDialogPlanner::Remember(const QString &AChosen)
{
    if (AChosen.isEmpty())
        return;
    const QString folder = QFileInfo(AChosen).absolutePath();
    // A folder that does not exist leaves the earlier one remembered.
    if (IsFolder(folder))
        FLastFolder = folder;
}
