#pragma once

// The base of grid adapters: a grid seen as a two-dimensional table, with a
// combo box as the drop-down editor of a cell.

#include "Foundation/Runtime/zkCustomTable.h"

#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QObject;

// The item list of a combo box as a string list; owns nothing.
class TComboItems
{
public:
    explicit TComboItems(QComboBox *AItems) : FItems(AItems) {}

    QString Get(int AIndex) const;
    QString operator[](int AIndex) const { return Get(AIndex); }
    int Count() const;
    // The new item's index.
    int Add(const QString &AText);
    void Clear();
    void Delete(int AIndex);
    // -1 when absent; letter case ignored.
    int IndexOf(const QString &AText) const;
    void Insert(int AIndex, const QString &AText);

private:
    QComboBox *FItems;
};

class TzkCustomGrid : public TZkCustomTable
{
public:
    using TEditingDoneEvent = std::function<void(int ACol, int ARow)>;
    using TSelectCellEvent = std::function<void(QObject *ASender, int ACol, int ARow, bool &ACanSelect)>;

    const TEditingDoneEvent &OnEditingDone() const { return FOnEditingDone; }
    void SetOnEditingDone(TEditingDoneEvent AEvent) { FOnEditingDone = std::move(AEvent); }
    const TSelectCellEvent &OnSelectCell() const { return FOnSelectCell; }
    void SetOnSelectCell(TSelectCellEvent AEvent) { FOnSelectCell = std::move(AEvent); }
    // The editor's items; none until a descendant makes them.
    TComboItems *ComboItems() const { return FComboItems.get(); }

    // Shows the editor over the cell.
    virtual void PlaceCombo(int ACol, int ARow) = 0;

protected:
    TEditingDoneEvent FOnEditingDone;
    TSelectCellEvent FOnSelectCell;
    std::unique_ptr<TComboItems> FComboItems;
};
