// Opens a ';' CSV file through the main window's open road, offscreen, closes its tab,
// and does so again: the resident size after each open and each close, as the system
// sees it and after the heap's free memory was given back.
//
//   bench_workspace_memory FILE.csv [ROUNDS]

#include "BenchApplication.h"
#include "Controls/dmMainUnit.h"
#include "Controls/zkTabControl.h"
#include "Forms/fmMain.h"
#include "Forms/zkStartup.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Kernel/zkProject.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

qint64 ResidentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE) >> 20;
}

qint64 TrimmedResidentMb()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return ResidentMb();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.csv [ROUNDS]\n", argv[0]);
        return 2;
    }
    TBenchApplication app(argc, argv);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
    {
        TApplicationModules modules;
        TdmMain dataModule;
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        TMainForm window;
        window.SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(window));
        window.show();
        QApplication::processEvents();
        std::printf("before: %lld MB\n", ResidentMb());
        for (int round = 1; round <= rounds; ++round) {
            window.LoadDocument(QString::fromLocal8Bit(argv[1]));
            if (window.DocumentTabs().isEmpty()) {
                std::fprintf(stderr, "no analysis was opened\n");
                return 1;
            }
            const qint64 open = ResidentMb();
            for (TTabItemClose *tab : window.DocumentTabs())
                window.CloseAnalyzeTab(tab);
            QApplication::processEvents();
            const qint64 closed = ResidentMb();
            std::printf("round %d: open %lld MB, closed %lld MB (%lld MB with the free heap given back)\n", round, open,
                        closed, TrimmedResidentMb());
        }
        window.close();
    }
    return 0;
}
