// Opens a ';' CSV file through the main window's open road, offscreen, and times the
// Ratios view: the tab shown for a column, each further column chosen, a click on a
// ratio's header (a re-sort), a click on the names and a double click on a value.
//
//   bench_ratios_open FILE.csv
//
// Preferences go to a temporary file; every column of the file is analysed.

#include "BenchApplication.h"
#include "BenchWindow.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Frames/Analyze/frmAnalyze.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>

#include <cstdio>

namespace {

void Repaint(TFrameAnalyze &AFrame)
{
    AFrame.FastPivotGrid()->viewport()->repaint();
    AFrame.FastPivotGrid()->horizontalHeader()->viewport()->repaint();
    AFrame.FastPivotFixedGrid()->viewport()->repaint();
}

} // namespace

int main(int argc, char **argv)
{
    StartWithLargePages(argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
        return 2;
    }
    TBenchApplication app(argc, argv);
    {
        TBenchWindow bench;
        TMainForm &window = bench.Window();
        TFrameAnalyze *frame = bench.Open(argv[1]);
        if (!frame)
            return 1;
        TFinance &fin = *frame->Fin();
        QElapsedTimer timer;
        timer.start();
        frame->SetActiveViewTab(QStringLiteral("tbFastPivot"));
        Repaint(*frame);
        const double tab = Ms(timer);

        // Each further column chosen in the tab's combo.
        double worstColumn = 0;
        QString worstName;
        const int columns = std::min<int>(int(fin.Parameters().size()), 12);
        for (int i = 1; i < columns; ++i) {
            TParameter *p = fin.Parameters()[std::size_t(i)];
            timer.restart();
            frame->miFastPivotClick(p);
            Repaint(*frame);
            if (Ms(timer) > worstColumn) {
                worstColumn = Ms(timer);
                worstName = p->Name();
            }
        }
        // Re-sorts by the ratios' headers, each twice (the second reverses).
        double worstSort = 0;
        for (int i = 0; i < int(frame->RatiosLayout().Columns.size()) * 2; ++i) {
            timer.restart();
            frame->sgFastPivotHeaderClick(i / 2);
            Repaint(*frame);
            worstSort = std::max(worstSort, Ms(timer));
        }
        timer.restart();
        frame->sgFastPivotFixedHeaderClick();
        Repaint(*frame);
        const double names = Ms(timer);
        timer.restart();
        frame->sgFastPivotFixedSelectCell(0);
        Repaint(*frame);
        const double select = Ms(timer);
        timer.restart();
        frame->sgFastPivotDblClick(0, 0);
        const double drill = Ms(timer);
        std::printf("rows %d, columns %zu, table rows %zu, ratios %zu\n", fin.Rows(), fin.Parameters().size(),
                    frame->RatiosLayout().Rows.size(), frame->RatiosLayout().Columns.size());
        std::printf("Ratios tab shown: %.0f ms\n", tab);
        std::printf("another column chosen (worst of %d, %s): %.0f ms\n", columns - 1, qPrintable(worstName),
                    worstColumn);
        std::printf("click on a ratio's header (worst): %.1f ms\n", worstSort);
        std::printf("click on the names' header: %.0f ms\n", names);
        std::printf("select a row: %.1f ms\n", select);
        std::printf("double click on a value (to the Data tab): %.0f ms\n", drill);
        window.close();
    }
    return 0;
}
