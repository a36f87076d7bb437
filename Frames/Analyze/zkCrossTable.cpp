/*
 * Builds the cross table's content as plain data, from the choice of parameters to the grid and
 * its clicks. CrossColumnLines puts the total first and the clusters after it; BuildCrossLayout
 * relies on that order to match each column with the value of the same index in a kernel row. The
 * layout then feeds both CrossDrillDown and TCrossModel, where grid column 0 holds the titles and
 * column k + 1 shows cell k. The model keeps only a reference to the layout, so the layout must
 * outlive it, and a changed layout needs a Reset.
 */
#include "Frames/Analyze/zkCrossTable.h"

#include "Foundation/Vocabulary/zkConstants.h"

TCrossChoice CrossTableChoice(const TCrossChoice &ARemembered, int AParameters, int ARatios)
{
    TCrossChoice choice;
    // With four parameters this gives rows 2 and columns 3; with one, rows 0 and no columns. A
    // result whose Rows is -1 counts as a first fill again when it is passed back in.
    if (ARemembered.Rows == -1) {
        if (AParameters >= 4) {
            choice.Rows = 2;
            choice.Columns = 3;
        } else {
            choice.Rows = AParameters >= 1 ? 0 : -1;
            choice.Columns = AParameters >= 2 ? 1 : -1;
        }
        choice.Ratio = ARatios > 0 ? 0 : -1;
        return choice;
    }
    // An index past the end becomes none: a remembered 5 among 4 parameters gives -1. Only the
    // ratio falls back to the first item.
    const auto kept = [](int AIndex, int ACount) { return AIndex >= 0 && AIndex < ACount ? AIndex : -1; };
    choice.Rows = kept(ARemembered.Rows, AParameters);
    choice.Columns = kept(ARemembered.Columns, AParameters);
    choice.Ratio = ARemembered.Ratio >= 0 && ARemembered.Ratio < ARatios ? ARemembered.Ratio : (ARatios > 0 ? 0 : -1);
    return choice;
}

bool IsDefaultCrossChoice(const TCrossChoice &AChoice)
{
    // The ratio is ignored, and a user who picks these two items by hand gets true as well.
    return AChoice.Columns == 3 && AChoice.Rows == 2;
}

std::vector<TCrossLine> CrossColumnLines(const TFinance &AFin, TParameter *AColumns)
{
    std::vector<TCrossLine> lines;
    if (!AColumns)
        return lines;
    lines.push_back({GlobalStrings.Total, {}, true});
    for (const TCluster *c : AColumns->Clusters())
        lines.push_back({c->NameExt(), TObjectRef::OfCluster(AFin, c), false});
    return lines;
}

QString CrossSortMarker(const TCrossArr &ATable, int AIndex)
{
    if (AIndex != ATable.SortIndex())
        return {};
    return ATable.SortReverse() ? QStringLiteral("▲ ") : QStringLiteral("▼ ");
}

TCrossLayout BuildCrossLayout(const TFinance &AFin, const TCrossArr &ATable, const std::vector<TCrossLine> &AColumns,
                              bool AClearValues)
{
    TCrossLayout layout;
    const auto &rows = ATable.SegmentValues();
    // The empty layout makes the model report no rows and no columns.
    if (rows.empty() || AColumns.empty())
        return layout;
    layout.Columns = AColumns;
    for (std::size_t k = 0; k < AColumns.size(); ++k)
        layout.Headers << CrossSortMarker(ATable, int(k)) + AColumns[k].Title;
    for (const TClusterRatios *row : rows) {
        // The total row (the kernel's all-rows cluster) names no cluster of the rows.
        const TCluster *cluster = row->Cluster();
        // A row on the All cluster keeps that cluster's own title but carries no reference, so a
        // drill treats it as the total.
        const bool total = !cluster || cluster == AFin.All();
        layout.Rows.push_back({cluster ? cluster->NameExt() : GlobalStrings.Total,
                               total ? TObjectRef() : TObjectRef::OfCluster(AFin, cluster), total});
        QStringList cells;
        // A kernel row with fewer values than columns is padded with empty texts, so each row has
        // one cell per column.
        for (std::size_t k = 0; k < AColumns.size(); ++k)
            cells << (k < row->Values().size() ? RatiosCellText(AFin, row->Values()[k].get(), AClearValues)
                                               : QString());
        layout.Cells.push_back(cells);
    }
    const TClusterRatios *first = rows.front();
    const std::size_t additional = first->Values().empty() ? 0 : first->Values().front()->RatiosAdditional().size();
    // Widens only from three ratios on: three need 240, while two would need 160, less than the
    // default 175. The first row's first value stands for the whole table.
    if (additional >= 3)
        layout.ValueColumnWidth = 80.0 * double(additional);
    return layout;
}

TCrossDrill CrossDrillDown(TFinance &AFin, const TCrossLayout &ALayout, int ACol, int ARow, bool ADefaultChoice)
{
    TCrossDrill drill;
    // ACol may equal the number of columns because grid column 0 is the titles: with 4 columns, 0
    // to 4 are valid.
    if (ARow < 0 || ARow >= int(ALayout.Rows.size()) || ACol < 0 || ACol > int(ALayout.Columns.size()))
        return drill;
    const TCrossLine &row = ALayout.Rows[std::size_t(ARow)];
    TCluster *a = row.IsTotal ? nullptr : row.Cluster.ResolveCluster(AFin);
    TCluster *b = nullptr;
    if (ACol >= 1) {
        const TCrossLine &column = ALayout.Columns[std::size_t(ACol - 1)];
        b = column.IsTotal ? nullptr : column.Cluster.ResolveCluster(AFin);
    }
    // On the total row the column's cluster moves into A, so B is never set without A. A reference
    // that resolves to null is handled like a total.
    if (!a) {
        a = b;
        b = nullptr;
    }
    drill.A = a;
    drill.B = b;
    drill.Unfiltered = !a && ADefaultChoice;
    return drill;
}

TPaintOps BuildCrossTitleSpec(const QRectF &ABounds, int ARow, const QString &ATitle, bool ASelected, bool AFocused)
{
    TPaintOps ops;
    TPaintOp back;
    back.Rect = ABounds.adjusted(-3, -3, 3, 3);
    back.Color = RatiosRowColor(ARow);
    if (ASelected)
        back.Color = RatiosColors::SelectedRow;
    // Tested after the selection, so the focus colour wins when a cell is both.
    if (AFocused)
        back.Color = RatiosColors::FocusedCell;
    ops.push_back(back);
    TPaintOp text;
    text.Kind = TPaintOp::TKind::Text;
    text.Text = ATitle;
    text.Style.Color = RatiosColors::Text;
    text.Style.Size = 13;
    // The total is recognised by its position, row 0, and not by TCrossLine::IsTotal.
    const bool total = ARow == 0;
    text.Style.Bold = total;
    text.Style.HAlign = total ? TTextAlign::Trailing : TTextAlign::Leading;
    text.Style.VAlign = TTextAlign::Center;
    text.Rect = ABounds.adjusted(4, 0, -4, 0);
    ops.push_back(text);
    return ops;
}

QVariant TCrossModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (ARole != Qt::DisplayRole || !AIndex.isValid() || AIndex.row() >= int(FLayout.Rows.size()))
        return {};
    if (AIndex.column() == 0)
        return FLayout.Rows[std::size_t(AIndex.row())].Title;
    // value() returns an empty string for an index outside the list.
    return FLayout.Cells[std::size_t(AIndex.row())].value(AIndex.column() - 1);
}

QVariant TCrossModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // The tooltip role shares the display text, sort marker included; vertical headers and other
    // roles keep Qt's defaults.
    if (AOrientation != Qt::Horizontal || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    if (ASection == 0)
        return QString();
    return FLayout.Headers.value(ASection - 1);
}
