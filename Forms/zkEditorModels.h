#pragma once

// What the grids of the "Filters, ratios" editor share, without widgets: the entries
// of their drop-downs, the cell action a click asks for, and names made unique
// within a project-file list.

#include "Foundation/Project/XML.Helpers.h"

#include <QString>
#include <QStringList>

#include <vector>

class TRatio;

// One entry of a drop-down: its text, the value it stands for (an enumeration's
// ordinal, or its position), and for the ratios of other analyses the kernel ratio.
struct TEditorEntry
{
    QString Text;
    int Value = 0;
    TRatio *Ratio = nullptr;
};
using TEditorEntries = std::vector<TEditorEntry>;

TEditorEntries EntriesOf(const QStringList &ATexts);
QStringList TextsOf(const TEditorEntries &AEntries);
// The first entry with exactly that text; -1 for none.
int EntryIndexOf(const TEditorEntries &AEntries, const QString &AText);

// What a click on a cell asks of the grid.
struct TCellAction
{
    enum class TKind {
        // The cell edits by typing, or is read-only.
        None,
        // A drop-down over the cell with these entries, showing Current (-1: none).
        DropDown,
        // The segment panel opens at the cell, or closes.
        OpenSegments,
        CloseSegments,
        // The colour picker over the cell, preset to Color.
        ColorPicker,
        // The IF dialog for the row's ratio.
        OpenIF
    };
    TKind Kind = TKind::None;
    TEditorEntries Entries;
    int Current = -1;
    QString Color;
    // The drop-down is dropped down, not only laid over the cell.
    bool DropsDown = true;
    // The cell itself is selected as well.
    bool SelectsCell = true;
    // The least width of the drop-down.
    int MinWidth = 0;
};

// AName, or AName with 2, 3, ... appended while an item of AList other than AExcept
// bears it; an item confirming its own name keeps it.
QString UniqueName(const TxmlList &AList, const QString &AName, const TxmlBase *AExcept = nullptr);

// A name's text as an input box answers it: blank answers stand for none.
bool IsBlankName(const QString &AName);
