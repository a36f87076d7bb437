/*
 * Gives a combo box the interface of a string list by forwarding to the widget, so no second copy
 * of the items can drift from it. Indexes are checked first and a bad one raises ERangeError.
 */
#include "Controls/zkGrid.h"

#include "Platform/Exception.h"

#include <QComboBox>

namespace {

void CheckIndex(int AIndex, int ALast)
{
    if (AIndex < 0 || AIndex > ALast)
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

} // namespace

QString TComboItems::Get(int AIndex) const
{
    CheckIndex(AIndex, FItems->count() - 1);
    return FItems->itemText(AIndex);
}

int TComboItems::Count() const
{
    return FItems->count();
}

int TComboItems::Add(const QString &AText)
{
    FItems->addItem(AText);
    return FItems->count() - 1;
}

void TComboItems::Clear()
{
    FItems->clear();
}

void TComboItems::Delete(int AIndex)
{
    CheckIndex(AIndex, FItems->count() - 1);
    FItems->removeItem(AIndex);
}

int TComboItems::IndexOf(const QString &AText) const
{
    // Letter case ignored, as a string list compares.
    return FItems->findText(AText, Qt::MatchFixedString);
}

void TComboItems::Insert(int AIndex, const QString &AText)
{
    // The bound is the count itself, so with 3 items index 3 is valid and appends.
    CheckIndex(AIndex, FItems->count());
    FItems->insertItem(AIndex, AText);
}
