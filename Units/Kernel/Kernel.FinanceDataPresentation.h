#pragma once

// The display text of one cell of a kernel's cell array, for the Data view and the
// options dialog's preview: the raw text, durations shown as durations.

#include <QString>

class TFinance;

class TFinanceDataPresentation
{
public:
    // AFin is not owned.
    explicit TFinanceDataPresentation(TFinance *AFin) : FFin(AFin) {}

    // With AFiltered, ARow counts the rows that pass the kernel's filters; otherwise
    // it is the cell array's row. Row -1 and filtered rows beyond the last give "".
    QString TryFormatCellValue(int AColumn, int ARow, int AColumnOffset, bool AFiltered) const;

    TFinance *Fin() const { return FFin; }

private:
    TFinance *FFin;
};
