/*
 * Loads a byte buffer as a workbook under fixed size limits, then reads its sheets cell by cell
 * and drops the results. Nothing is compared, so an input only counts as a finding when a read
 * crashes or throws something that is not caught here.
 */
#pragma once

// Shared by the workbook fuzzers: touches what the Excel document reads of an open workbook.

#include "Platform/Workbook/Workbook.h"

#include <algorithm>

inline TWorkbookLimits FuzzLimits()
{
    TWorkbookLimits limits;
    limits.MaxPartSize = 64 * 1024 * 1024;
    limits.MaxTotalUnpacked = 128 * 1024 * 1024;
    limits.MaxCells = 2 * 1000 * 1000;
    return limits;
}

inline void ExerciseWorkbook(const QByteArray &data)
{
    TWorkbook wb(FuzzLimits());
    try {
        wb.LoadFromData(data);
    } catch (const EWorkbookError &) {
        // A refused workbook is a normal outcome and ends the run quietly.
        return;
    }
    for (int s = 0; s < std::min(wb.SheetCount(), 8); ++s) {
        wb.SetActiveSheet(s);
        (void)wb.ActiveSheetName();
        (void)wb.TableCount();
        (void)wb.TableRange(0);
        (void)wb.AutoFilterRange();
        // Rows and columns count from 1. With the caps one input costs at most 8 * 300 * 40 =
        // 96000 cell visits.
        const int rows = std::min(wb.RowCount(), 300);
        const int cols = std::min(wb.ColCount(), 40);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                int format = 0;
                const TCellValue &v = wb.CellValue(r, c, &format);
                (void)v.ToString();
                (void)wb.FormatText(format);
                if (v.IsNumber() && wb.FormatHasDateTime(format)) {
                    try {
                        (void)wb.SerialToDateTime(v.Number);
                    } catch (const EConvertError &) {}
                }
                (void)wb.MergedRange(r, c);
            }
    }
}
