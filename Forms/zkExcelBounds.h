#pragma once

// What the workbook dialog decides about the six bounds of a sheet's header and data,
// without widgets: how the bounds pull each other along, which cells are coloured,
// the region handed to the document, and where the grid scrolls to show a row.

#include "Foundation/Vocabulary/zkTypes.h"

#include <limits>

// The six bounds as the spin boxes hold them, 1-based sheet rows and columns.
struct TExcelBounds
{
    static constexpr int Minimum = 1;
    static constexpr int Maximum = std::numeric_limits<int>::max();

    int HeaderTop = 1;
    int HeaderBottom = 1;
    int DataTop = 1;
    int DataBottom = 1;
    int WidthLeft = 1;
    int WidthRight = 1;
    bool HeadersDoNotUse = false;

    // A value the spin boxes can hold.
    static int Clamp(int AValue);
    // Set in the spin boxes' order (header bottom, header top, data bottom, data top,
    // width right, width left), clamped; a header of -1/-1 shows row 1. The width rules
    // apply while the boxes are written, the row rules do not.
    void SetFromHeaderData(const THeaderData &AData);
    // -1/-1 for the header when "Do not use" is checked.
    THeaderData ToHeaderData() const;

    // A change of one bound: the others follow.
    void SetHeaderTop(int AValue);
    void SetHeaderBottom(int AValue);
    void SetDataTop(int AValue);
    void SetDataBottom(int AValue);
    void SetWidthLeft(int AValue);
    void SetWidthRight(int AValue);

    enum class TFill { None, Header, Data, Both };
    // The colour of the cell of sheet row ARow (1-based) in grid column AColumn (the
    // sheet's column number; 0 is the row-number column).
    TFill FillOf(int ARow, int AColumn) const;

    bool operator==(const TExcelBounds &) const = default;
};

// The grid row (0-based) that becomes the top row to bring sheet row AValue (1-based)
// into view, or -1 when the grid does not scroll. AFirstVisible and ALastVisible are
// the grid rows shown. The data-bottom way keeps five rows of context above the row and
// does not scroll for rows 1 to 6.
int ExcelScrollTopRow(int AValue, int AFirstVisible, int ALastVisible, bool ADataBottomWay);

// Where the full-text callout of a cell goes, in grid coordinates: beside the cell on
// the side facing the grid's middle, its width cut so that it stays inside the grid.
struct TExcelCalloutPlace
{
    bool Show = false;
    bool PointsRight = false; // the callout ends at the cell's left edge
    double Left = 0;
    double Width = 0;
};
TExcelCalloutPlace ExcelCalloutPlace(double ACellLeft, double ACellWidth, double AGridWidth, double ATextWidth);
