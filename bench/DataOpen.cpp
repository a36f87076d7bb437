// Opens a ';' CSV file through the main window's open road, offscreen, and times the
// Data view: the tab shown with every row, a click on a text column's header (the
// rows sorted), the same header again (reversed) and a number and a date column.
// Then checks that the sort on the threads gives the order one thread gives.
//
//   bench_data_open FILE.csv [TEXT-COLUMN]
//
// Preferences go to a temporary file; every column of the file is analysed.

#include "BenchApplication.h"
#include "BenchWindow.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkDataView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QThreadPool>

#include <cstdio>

namespace {

void Repaint(TFrameAnalyze &AFrame)
{
    AFrame.DataGrid()->viewport()->repaint();
    AFrame.DataGrid()->horizontalHeader()->viewport()->repaint();
}

int ColumnOf(TFrameAnalyze &AFrame, const QString &ATitle)
{
    for (int c = 1; c < AFrame.DataModel()->columnCount(); ++c)
        if (AFrame.DataModel()->Title(c) == ATitle)
            return c;
    return -1;
}

// The rows in source order, then sorted with at most AThreads threads.
std::vector<int> SortedWith(TFinance &AFin, int ASource, int AThreads)
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int before = pool.maxThreadCount();
    pool.setMaxThreadCount(AThreads);
    AFin.RecalculatePeriods(false);
    SortDataRows(AFin, ASource, false);
    pool.setMaxThreadCount(before);
    return AFin.InitialDataFiltered();
}

} // namespace

int main(int argc, char **argv)
{
    StartWithLargePages(argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.csv [TEXT-COLUMN]\n", argv[0]);
        return 2;
    }
    const QString textColumn = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("Contact");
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
        frame->SetActiveViewTab(QStringLiteral("tbData"));
        Repaint(*frame);
        const double tab = Ms(timer);
        const int rows = frame->DataModel()->rowCount();

        struct TClick
        {
            QString Title;
            double Ms = -1;
        };
        std::vector<TClick> clicks{{textColumn}, {textColumn}, {QStringLiteral("Amount")}, {QStringLiteral("Created")}};
        for (TClick &click : clicks) {
            const int column = ColumnOf(*frame, click.Title);
            if (column < 0)
                continue;
            timer.restart();
            frame->grdDataHeaderClick(column);
            Repaint(*frame);
            click.Ms = Ms(timer);
        }

        const int text = ColumnOf(*frame, textColumn);
        const int source = text > 0 ? frame->DataModel()->ColumnAt(text)->Source : -1;
        timer.restart();
        const std::vector<int> one = SortedWith(fin, source, 1);
        const double oneMs = Ms(timer);
        timer.restart();
        const std::vector<int> all = SortedWith(fin, source, QThread::idealThreadCount());
        const double allMs = Ms(timer);

        std::printf("rows %d (shown %d), columns %d, threads %d\n", fin.Rows(), rows,
                    frame->DataModel()->columnCount() - 1, QThread::idealThreadCount());
        std::printf("Data tab shown: %.1f ms\n", tab);
        std::printf("header click on %s (sorted): %.0f ms\n", qPrintable(clicks[0].Title), clicks[0].Ms);
        std::printf("the same header again (reversed): %.0f ms\n", clicks[1].Ms);
        std::printf("header click on %s (a number column): %.0f ms\n", qPrintable(clicks[2].Title), clicks[2].Ms);
        std::printf("header click on %s (a date column): %.0f ms\n", qPrintable(clicks[3].Title), clicks[3].Ms);
        std::printf("refilter and sort of %s, one thread: %.0f ms, all threads: %.0f ms\n", qPrintable(textColumn),
                    oneMs, allMs);
        std::printf("order on the threads equals the one-thread order: %s\n", one == all ? "yes" : "NO");
        window.close();
        if (one != all)
            return 1;
    }
    return 0;
}
