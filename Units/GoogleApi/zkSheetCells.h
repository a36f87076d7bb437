#pragma once

// Rows bound for a sheet. The spreadsheet runs only a cell marked as a formula;
// any other text that looks like one is sent as plain text.

#include <QList>
#include <QString>

struct TSheetCell
{
    QString Text;
    bool IsFormula = false;

    bool operator==(const TSheetCell &) const = default;
};

using TSheetRows = QList<QList<TSheetCell>>;
