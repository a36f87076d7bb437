/*
 * Adjusts the row and column bounds of a sheet region and derives from them the cell colours; two
 * free functions work out scrolling and the callout's place. Each setter clamps its value, then
 * pulls a neighbouring bound along when it has been passed. SetFromHeaderData and ToHeaderData
 * translate between these bounds and the stored region, where -1/-1 stands for no header.
 */
#include "Forms/zkExcelBounds.h"

#include <algorithm>

int TExcelBounds::Clamp(int AValue)
{
    return std::clamp(AValue, Minimum, Maximum);
}

void TExcelBounds::SetFromHeaderData(const THeaderData &AData)
{
    HeaderBottom = Clamp(AData.HeaderBottom);
    HeaderTop = Clamp(AData.HeaderTop);
    DataBottom = Clamp(AData.DataBottom);
    DataTop = Clamp(AData.DataTop);
    // The left bound is written last and wins over a reversed pair: stored left 5 and right 3 end
    // as 5 and 5.
    SetWidthRight(Clamp(AData.WidthRight));
    SetWidthLeft(Clamp(AData.WidthLeft));
    // A region stored without a header opens as one.
    HeadersDoNotUse = AData.HeaderTop == -1 && AData.HeaderBottom == -1;
}

THeaderData TExcelBounds::ToHeaderData() const
{
    THeaderData data;
    data.HeaderTop = HeadersDoNotUse ? -1 : HeaderTop;
    data.HeaderBottom = HeadersDoNotUse ? -1 : HeaderBottom;
    data.DataTop = DataTop;
    data.DataBottom = DataBottom;
    data.WidthLeft = WidthLeft;
    data.WidthRight = WidthRight;
    return data;
}

void TExcelBounds::SetHeaderTop(int AValue)
{
    HeaderTop = Clamp(AValue);
    if (HeaderTop > HeaderBottom)
        HeaderBottom = HeaderTop;
}

void TExcelBounds::SetHeaderBottom(int AValue)
{
    HeaderBottom = Clamp(AValue);
    if (HeaderTop > HeaderBottom)
        HeaderTop = HeaderBottom;
    // At the largest row the data can only share it.
    if (HeaderBottom >= DataTop)
        DataTop = HeaderBottom < Maximum ? HeaderBottom + 1 : Maximum;
}

void TExcelBounds::SetDataTop(int AValue)
{
    DataTop = Clamp(AValue);
    if (DataTop > DataBottom)
        DataBottom = DataTop;
    if (HeaderBottom >= DataTop)
        HeaderBottom = Clamp(DataTop - 1);
}

void TExcelBounds::SetDataBottom(int AValue)
{
    DataBottom = Clamp(AValue);
    if (DataTop > DataBottom)
        DataTop = DataBottom;
}

void TExcelBounds::SetWidthLeft(int AValue)
{
    WidthLeft = Clamp(AValue);
    if (WidthLeft > WidthRight)
        WidthRight = WidthLeft;
}

void TExcelBounds::SetWidthRight(int AValue)
{
    WidthRight = Clamp(AValue);
    if (WidthLeft > WidthRight)
        WidthLeft = WidthRight;
}

TExcelBounds::TFill TExcelBounds::FillOf(int ARow, int AColumn) const
{
    if (AColumn < WidthLeft || AColumn > WidthRight)
        return TFill::None;
    // An unused header keeps its rows in the fields but colours nothing.
    const bool header = !HeadersDoNotUse && ARow >= HeaderTop && ARow <= HeaderBottom;
    const bool data = ARow >= DataTop && ARow <= DataBottom;
    if (header && data)
        return TFill::Both;
    return header ? TFill::Header : data ? TFill::Data : TFill::None;
}

int ExcelScrollTopRow(int AValue, int AFirstVisible, int ALastVisible, bool ADataBottomWay)
{
    const int row = AValue - 1;
    if (row >= AFirstVisible && row <= ALastVisible)
        return -1;
    if (!ADataBottomWay)
        return row;
    // Sheet row 20 gives grid row 14, which is sheet row 15, so rows 15 to 19 stay visible above
    // it.
    return AValue > 6 ? AValue - 6 : -1;
}

TExcelCalloutPlace ExcelCalloutPlace(double ACellLeft, double ACellWidth, double AGridWidth, double ATextWidth)
{
    TExcelCalloutPlace place;
    if (ACellWidth >= ATextWidth)
        return place;
    place.Show = true;
    place.Width = ATextWidth;
    // The centres are compared, so a cell exactly in the middle gets its callout on the right.
    if (ACellLeft + ACellWidth / 2 > AGridWidth / 2) {
        place.PointsRight = true;
        place.Left = ACellLeft - place.Width;
        if (place.Left < 0) {
            // Left is negative here, so adding it shortens the callout: a cell at 60 with text 100
            // wide gives -40, then width 60 at 0.
            place.Width += place.Left;
            place.Left = 0;
        }
    } else {
        place.Left = ACellLeft + ACellWidth;
        if (place.Left + place.Width > AGridWidth)
            place.Width = AGridWidth - place.Left - 5;
    }
    return place;
}
