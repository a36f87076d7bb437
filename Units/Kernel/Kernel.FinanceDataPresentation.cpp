/*
 * Turns one cell of the kernel's cell array into display text. A filtered row number is first
 * mapped to the array's own row, and the text passes through unchanged unless the column holds
 * durations.
 */
#include "Kernel/Kernel.FinanceDataPresentation.h"

#include "Kernel/KernelFin.h"

QString TFinanceDataPresentation::TryFormatCellValue(int AColumn, int ARow, int AColumnOffset, bool AFiltered) const
{
    if (ARow == -1 || !FFin)
        return {};
    int row = ARow;
    if (AFiltered) {
        const std::vector<int> &filtered = FFin->InitialDataFiltered();
        if (ARow < 0 || std::size_t(ARow) >= filtered.size())
            return {};
        row = filtered[std::size_t(ARow)];
    }
    const QString text = FFin->CellText(row, AColumn + AColumnOffset);
    const TFieldType type = FFin->TryParametersInitialType(AColumn, AColumnOffset);
    if (type != TFieldType::ftDuration && type != TFieldType::ftDurationHms)
        return text;
    bool ok = false;
    qlonglong seconds = text.toLongLong(&ok);
    // Text that is not a whole number, an empty cell included, is shown as zero seconds.
    if (!ok)
        seconds = 0;
    return FormatDuration(double(seconds), type == TFieldType::ftDurationHms);
}
