// Opens a ';' CSV file through the main window's open road, offscreen, and times what
// an analyst waits for: the file until its Kanban is drawn, a click on a cell (the
// info panel refilled and the lane repainted), scrolling a lane, a click on a lane's
// header, a drill-down with Back and a click while bars are shown.
//
//   bench_workspace_open [--no-csv-limits] FILE.csv
//
// --no-csv-limits lifts the CSV reader's bounds on file size and table memory (a
// 10,000,000-row file passes them).
// Preferences go to a temporary file; every column of the file is analysed.
//
// ZK_BENCH_PERF_CTL=FIFO ZK_BENCH_PERF_PHASE=NAME (perf record -D -1 --control fifo:FIFO)
// records only the phases named (select, lane, bars; several with commas).

#include "BenchApplication.h"
#include "BenchWindow.h"
#include "Documents/zkDocCSV.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Frames/Analyze/frmAnalyze.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Turns a waiting perf record on for the phase named by ZK_BENCH_PERF_PHASE, off after it.
void PerfPhase(const char *APhase, bool AOn)
{
    const char *fifo = std::getenv("ZK_BENCH_PERF_CTL");
    const char *phase = std::getenv("ZK_BENCH_PERF_PHASE");
    if (!fifo || !phase || !std::strstr(phase, APhase))
        return;
    if (std::FILE *f = std::fopen(fifo, "w")) {
        std::fputs(AOn ? "enable\n" : "disable\n", f);
        std::fclose(f);
    }
}

// Milliseconds of processor time the process (all its threads) has taken so far: a load
// of the machine stretches it far less than the time on the clock.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    // Large blocks on huge pages (the program starts itself again once for that).
    StartWithLargePages(argv);
    const char *program = argv[0];
    if (argc >= 2 && std::strcmp(argv[1], "--no-csv-limits") == 0) {
        TDocCSV::Limits().MaxFileSize = std::numeric_limits<qint64>::max();
        TDocCSV::Limits().MaxTableMemory = std::numeric_limits<qint64>::max();
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--no-csv-limits] FILE.csv\n", program);
        return 2;
    }
    TBenchApplication app(argc, argv);
    int result = 0;
    {
        TBenchWindow bench;
        TMainForm &window = bench.Window();

        QElapsedTimer timer;
        timer.start();
        TFrameAnalyze *frame = bench.Open(argv[1]);
        if (!frame)
            return 1;
        QTableView *grid = frame->KanbanGrid();
        grid->viewport()->repaint();
        const double load = Ms(timer);

        // Clicks on cells of different lanes, each with its repaint.
        const int lanes = grid->model()->columnCount();
        double worstClick = 0, worstSelect = 0, worstPaint = 0;
        PerfPhase("select", true);
        for (int i = 0; i < 10; ++i) {
            timer.restart();
            double cpu = CpuMs();
            frame->sgAnalysisSelectCell(1 + i % std::max(1, lanes - 1), i % 4);
            const double select = Ms(timer);
            grid->viewport()->repaint();
            const double click = Ms(timer);
            if (std::getenv("ZK_BENCH_EACH"))
                std::fprintf(stderr, "select %d,%d: %.1f ms (%.1f), processor %.1f ms\n",
                             1 + i % std::max(1, lanes - 1), i % 4, click, select, CpuMs() - cpu);
            worstClick = std::max(worstClick, click);
            worstSelect = std::max(worstSelect, select);
            worstPaint = std::max(worstPaint, click - select);
        }
        PerfPhase("select", false);
        // Scrolling the longest lane down and back, a screen at a time.
        double worstScroll = 0;
        QScrollBar *bar = grid->verticalScrollBar();
        for (int i = 0; i < 10; ++i) {
            timer.restart();
            bar->setValue(i < 5 ? bar->value() + grid->viewport()->height()
                                : bar->value() - grid->viewport()->height());
            grid->viewport()->repaint();
            worstScroll = std::max(worstScroll, Ms(timer));
        }
        // A click on a lane's header: the lane's statistics in the info panel.
        double worstLane = 0;
        PerfPhase("lane", true);
        for (int i = 1; i < std::min(lanes, 11); ++i) {
            timer.restart();
            double cpu = CpuMs();
            frame->sgAnalysisHeaderClick(i);
            grid->viewport()->repaint();
            worstLane = std::max(worstLane, Ms(timer));
            if (std::getenv("ZK_BENCH_EACH"))
                std::fprintf(stderr, "lane %d: %.1f ms, processor %.1f ms\n", i, Ms(timer), CpuMs() - cpu);
        }
        PerfPhase("lane", false);
        // A double click drills into a cell's rows, Back returns to the Kanban.
        timer.restart();
        frame->sgAnalysisSelectCell(1, 0);
        frame->sgAnalysisCellDblClick(1, 0);
        const double drill = Ms(timer);
        timer.restart();
        frame->bBackClick();
        grid->viewport()->repaint();
        const double back = Ms(timer);
        // With bars every cell measures itself against the selected cluster.
        frame->Project()->SetIsBars(true);
        frame->FillFullPivot();
        double worstBars = 0;
        PerfPhase("bars", true);
        for (int i = 0; i < 4; ++i) {
            timer.restart();
            double cpu = CpuMs();
            frame->sgAnalysisSelectCell(1 + i, 0);
            grid->viewport()->repaint();
            worstBars = std::max(worstBars, Ms(timer));
            if (std::getenv("ZK_BENCH_EACH"))
                std::fprintf(stderr, "bars %d: %.1f ms, processor %.1f ms\n", 1 + i, Ms(timer), CpuMs() - cpu);
        }
        PerfPhase("bars", false);
        frame->Project()->SetIsBars(false);
        // Each chart style drawn for a cell, then for its lane (the draw alone).
        QStringList charts;
        frame->sgAnalysisSelectCell(2, 0);
        for (TChartStyle style : {TChartStyle::Line, TChartStyle::CompareLines, TChartStyle::MultiRatio}) {
            frame->SetDrawChartStyle(style);
            timer.restart();
            frame->RedrawChart();
            charts << QStringLiteral("%1 %2").arg(EnumName(style)).arg(Ms(timer), 0, 'f', 1);
        }
        frame->ActivateColumn(2);
        for (TChartStyle style : {TChartStyle::Pie, TChartStyle::CompareHistogram, TChartStyle::MultiLine}) {
            frame->SetDrawChartStyle(style);
            timer.restart();
            frame->RedrawChart();
            charts << QStringLiteral("%1 %2").arg(EnumName(style)).arg(Ms(timer), 0, 'f', 1);
        }
        std::printf("rows %d, lanes %d\n", frame->Fin()->Rows(), lanes);
        std::printf("open to Kanban shown: %.0f ms\n", load);
        std::printf("select a cell (worst of 10): %.1f ms (selection and info panel %.1f, repaint %.1f)\n", worstClick,
                    worstSelect, worstPaint);
        std::printf("scroll a lane (worst of 10): %.1f ms\n", worstScroll);
        std::printf("click a lane's header (worst of %d): %.1f ms\n", std::min(lanes, 11) - 1, worstLane);
        std::printf("drill into a cell: %.0f ms, back to the Kanban: %.0f ms\n", drill, back);
        std::printf("select a cell with bars shown (worst of 4): %.0f ms\n", worstBars);
        std::printf("draw the chart (ms): %s\n", qPrintable(charts.join(QStringLiteral(", "))));
        window.close();
    }
    return result;
}
