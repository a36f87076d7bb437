// How the kernel's cost grows with the shape of its input, one figure per run:
//
//   bench_kernel_scale memory ROWS       a CSV of ROWS distinct texts in one column:
//                                        heap the analysis takes per distinct text
//   bench_kernel_scale diamond DEPTH     user ratios r1 = r2 + r2, r2 = r3 + r3, ...:
//                                        seconds of one value of r1
//   bench_kernel_scale chain COUNT       COUNT user ratios, each the next one plus 1:
//                                        seconds to read them from the project file
//   bench_kernel_scale wide ROWS COLS    a workbook of ROWS x COLS cells: seconds to load
//                                        it, and to reopen its saved project
//
// The files go to $TMPDIR (or /tmp); the figures to standard output.

#include "Kernel/zkProject.h"

#include "Documents/zkDocumentKinds.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

QString TempPath(const QString &AName)
{
    return QDir::tempPath() + QLatin1Char('/') + AName;
}

qint64 HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

bool WriteFile(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// Every column analysed, as an analyst confirms the options.
void AnalyseEveryColumn()
{
    TProject::SetSettingsDialog([](TFinance *AFin, bool) {
        for (const std::unique_ptr<TParameter> &p : AFin->ParametersInitial())
            if (p->Name() != GlobalStrings.TalvexRating && !p->IsVirtual())
                AFin->Parameters().push_back(p.get());
        return true;
    });
}

std::unique_ptr<TProject> Open(const QString &AFile)
{
    std::unique_ptr<TProject> project;
    if (!TProject::CreateFromFileName(AFile, project)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(AFile));
        std::exit(1);
    }
    const TFinStatus status = project->UpdateFinance(true);
    if (status != TFinStatus::FinOk) {
        std::fprintf(stderr, "load status %s\n", qPrintable(EnumName(status)));
        std::exit(1);
    }
    return project;
}

int Memory(int ARows)
{
    const QString csv = TempPath(QStringLiteral("zk-scale-distinct-%1.csv").arg(ARows));
    if (!QFile::exists(csv)) {
        QByteArray bytes = "name\n";
        for (int i = 0; i < ARows; ++i)
            bytes += "Customer " + QByteArray::number(i).rightJustified(8, '0') + " of the northern region\n";
        if (!WriteFile(csv, bytes))
            return 1;
    }
    AnalyseEveryColumn();
    std::unique_ptr<TProject> project;
    if (!TProject::CreateFromFileName(csv, project))
        return 1;
    malloc_trim(0);
    const qint64 before = HeapInUse();
    QElapsedTimer timer;
    timer.start();
    if (project->UpdateFinance(true) != TFinStatus::FinOk)
        return 1;
    const double seconds = timer.elapsed() / 1000.0;
    malloc_trim(0);
    const qint64 after = HeapInUse();
    const TParameter *column = project->Fin()->ParametersInitial().front().get();
    const qint64 texts = qint64(column->ClustersInitial().size());
    std::printf("rows %d, distinct texts %lld, file %lld bytes: the analysis takes %lld bytes (%.1f per distinct "
                "text), %.2f s\n",
                ARows, texts, QFileInfo(csv).size(), after - before, double(after - before) / double(texts), seconds);
    return 0;
}

// A kernel of one row and a user ratio Ri = Ri+1 (+) Ri+1 per level, the last a count.
struct TUserRatioKernel
{
    TQRDQrdFile Qrd;
    TFinance Fin;

    TUserRatioKernel()
    {
        Fin.SetQrdFile(&Qrd);
        Fin.SetQRD(Qrd.Kernel());
        Fin.EditInitialData().append(TGridRow{QStringLiteral("a")});
        Fin.EditInitialData().append(TGridRow{QStringLiteral("x")});
        Fin.AddTimon();
        Fin.SetRows(1);
        CreateStandardRatios(&Fin);
    }
    TQRDRatio *Add(const QString &AName)
    {
        TQRDRatio *q = Qrd.Kernel()->Code()->CustomRatios()->Add();
        q->Name = AName;
        q->RatioType = TRatioType::Count;
        return q;
    }
};

QString Level(int AIndex)
{
    return QStringLiteral("r%1").arg(AIndex);
}

int Diamond(int ADepth)
{
    TUserRatioKernel k;
    for (int i = 1; i < ADepth; ++i) {
        TQRDRatio *q = k.Add(Level(i));
        q->Func = TRatioFunc::Plus;
        q->Ratio1 = q->Ratio2 = Level(i + 1);
    }
    k.Add(Level(ADepth));
    k.Fin.ReadUserRatios();
    QElapsedTimer timer;
    timer.start();
    const double value = k.Fin.All()->CalculateRatioAsDouble(k.Fin.FindRatio(Level(1)));
    std::printf("diamond of %d levels: %.4f s, value %.0f\n", ADepth, timer.nsecsElapsed() / 1e9, value);
    return 0;
}

int Chain(int ACount)
{
    TUserRatioKernel k;
    for (int i = 1; i < ACount; ++i) {
        TQRDRatio *q = k.Add(Level(i));
        q->Func = TRatioFunc::Plus;
        q->Ratio1 = Level(i + 1);
        q->Value2 = 1;
    }
    k.Add(Level(ACount));
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        k.Fin.ReadUserRatios();
        std::printf("chain of %d user ratios read in %.4f s\n", ACount, timer.nsecsElapsed() / 1e9);
    }
    return 0;
}

int Wide(int ARows, int AColumns)
{
    // A workbook: the CSV reader takes at most 100 fields a line.
    const QString book = TempPath(QStringLiteral("zk-scale-wide-%1x%2.xlsx").arg(ARows).arg(AColumns));
    if (!QFile::exists(book)) {
        const QString script = QStringLiteral("import openpyxl, sys\n"
                                              "rows, cols = int(sys.argv[2]), int(sys.argv[3])\n"
                                              "book = openpyxl.Workbook(write_only=True)\n"
                                              "sheet = book.create_sheet()\n"
                                              "sheet.append(['col%d' % c for c in range(cols)])\n"
                                              "for r in range(1, rows + 1):\n"
                                              "    sheet.append(['v%d' % ((r * 7 + c) % 13) for c in range(cols)])\n"
                                              "book.save(sys.argv[1])\n");
        if (QProcess::execute(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), script, book, QString::number(ARows), QString::number(AColumns)}) != 0)
            return 1;
    }
    AnalyseEveryColumn();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<TProject> project = Open(book);
    const double load = timer.nsecsElapsed() / 1e9;
    const QString qrd = TempPath(QStringLiteral("zk-scale-wide-%1x%2.qrd").arg(ARows).arg(AColumns));
    timer.restart();
    project->SaveColumnSettingAndCache({});
    if (!project->SaveToFile(qrd))
        return 1;
    const double save = timer.nsecsElapsed() / 1e9;
    project.reset();
    timer.restart();
    project = Open(qrd);
    const double reopen = timer.nsecsElapsed() / 1e9;
    std::printf("%d rows x %d columns: load %.3f s, save %.3f s, reopen %.3f s\n", ARows, AColumns, load, save, reopen);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    GlobalStringsBase = GlobalStrings;
    RegisterDocumentTypes();
    const auto number = [&](int AAt) { return AAt < argc ? std::atoi(argv[AAt]) : 0; };
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "memory") == 0 && number(2) > 0)
        return Memory(number(2));
    if (std::strcmp(mode, "diamond") == 0 && number(2) > 0)
        return Diamond(number(2));
    if (std::strcmp(mode, "chain") == 0 && number(2) > 0)
        return Chain(number(2));
    if (std::strcmp(mode, "wide") == 0 && number(2) > 0 && number(3) > 0)
        return Wide(number(2), number(3));
    std::fprintf(stderr, "usage: %s memory ROWS | diamond DEPTH | chain COUNT | wide ROWS COLS\n", argv[0]);
    return 2;
}
