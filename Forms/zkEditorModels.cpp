/*
 * Converts drop-down texts to entries and back, finds entries by text and makes names unique in a
 * project-file list. UniqueName tries candidates through IsTaken until one is free; no state is
 * kept between calls.
 */
#include "Forms/zkEditorModels.h"

TEditorEntries EntriesOf(const QStringList &ATexts)
{
    TEditorEntries entries;
    entries.reserve(std::size_t(ATexts.size()));
    for (int i = 0; i < ATexts.size(); ++i)
        entries.push_back({ATexts[i], i, nullptr});
    return entries;
}

QStringList TextsOf(const TEditorEntries &AEntries)
{
    QStringList texts;
    for (const TEditorEntry &entry : AEntries)
        texts << entry.Text;
    return texts;
}

int EntryIndexOf(const TEditorEntries &AEntries, const QString &AText)
{
    for (std::size_t i = 0; i < AEntries.size(); ++i)
        if (AEntries[i].Text == AText)
            return int(i);
    return -1;
}

namespace {

bool IsTaken(const TxmlList &AList, const QString &AName, const TxmlBase *AExcept)
{
    for (const auto &item : AList) {
        if (item.get() == AExcept)
            continue;
        // Items that are not TxmlBaseNamed cannot clash and are passed over.
        if (const auto *named = dynamic_cast<const TxmlBaseNamed *>(item.get()); named && named->Name == AName)
            return true;
    }
    return false;
}

} // namespace

QString UniqueName(const TxmlList &AList, const QString &AName, const TxmlBase *AExcept)
{
    if (!IsTaken(AList, AName, AExcept))
        return AName;
    // The number is appended to the whole name: with "Ratio" and "Ratio2" taken, "Ratio" gives
    // "Ratio3", while "Ratio2" gives "Ratio22".
    for (int n = 2;; ++n) {
        const QString name = AName + QString::number(n);
        if (!IsTaken(AList, name, AExcept))
            return name;
    }
}

bool IsBlankName(const QString &AName)
{
    return AName.trimmed().isEmpty();
}
