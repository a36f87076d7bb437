/*
 * Builds the names of saved views and translates the default view's name between its stored and
 * its listed form.
 */
#include "Forms/zkViewNames.h"

#include "Foundation/Vocabulary/zkConstants.h"

QString ProposedViewName(int AItemCount)
{
    return GlobalStrings.View + QLatin1Char(' ') + QString::number(AItemCount);
}

// AExists must answer false for some number, or the loop does not end.
QString UniqueViewName(const QString &AName, const std::function<bool(const QString &)> &AExists)
{
    if (!AExists(AName))
        return AName;
    for (int i = 2;; ++i)
        if (const QString name = AName + QString::number(i); !AExists(name))
            return name;
}

QString AutomaticViewName()
{
    return GlobalStringsBase.Automatic.isEmpty() ? QStringLiteral("Automatic") : GlobalStringsBase.Automatic;
}

QString StoredViewName(const QString &AItemText)
{
    return AItemText == GlobalStrings.Automatic ? AutomaticViewName() : AItemText;
}

// An empty translation is passed over, so the default view still shows its stored name.
QString ListedViewName(const QString &AStoredName)
{
    return AStoredName == AutomaticViewName() && !GlobalStrings.Automatic.isEmpty() ? GlobalStrings.Automatic
                                                                                    : AStoredName;
}
