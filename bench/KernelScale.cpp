// How the kernel's cost grows with the shape of its input, one figure per run:
//
//   bench_kernel_scale memory ROWS [KIND] a CSV of one column of ROWS cells (KIND texts,
//                                        all distinct and the default, repeated,
//                                        numbers or dates): the heap the analysis keeps
//                                        and its peak, per cell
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
#include <QDate>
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

// The peak resident size since the last reset, and the reset.
qint64 PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

void ResetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The heap's blocks in use and the kernel's row records, which lie outside the heap.
qint64 HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd) + qint64(ZkRowHandles::RecordBytes());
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

// Columns of ARows cells, one per kind of AKind (comma-separated): "texts" all
// distinct, "repeated" texts of 13 values, "numbers" all distinct, "dates" a year of days.
int Memory(int ARows, const QByteArray &AKind)
{
    const QString csv = TempPath(QStringLiteral("zk-scale-%1-%2.csv").arg(QString::fromLatin1(AKind)).arg(ARows));
    if (!QFile::exists(csv)) {
        const QList<QByteArray> kinds = AKind.split(',');
        QByteArray bytes;
        for (qsizetype k = 0; k < kinds.size(); ++k)
            bytes += QByteArray(k > 0 ? ";c" : "c") + QByteArray::number(k);
        bytes += '\n';
        for (int i = 0; i < ARows; ++i) {
            const QByteArray n = QByteArray::number(i).rightJustified(8, '0');
            for (qsizetype k = 0; k < kinds.size(); ++k) {
                if (k > 0)
                    bytes += ';';
                const QByteArray &kind = kinds[k];
                if (kind == "repeated")
                    bytes += "region_of_the_north_" + QByteArray::number(i % 13);
                else if (kind == "numbers")
                    bytes += QByteArray::number(i * 7 + 1000000);
                else if (kind == "short")
                    bytes += "c" + QByteArray::number(i);
                else if (kind == "dates")
                    bytes += QDate(2024, 1, 1).addDays(i % 365).toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
                else
                    bytes += "customer_" + n + "_of_the_north_region";
            }
            bytes += '\n';
        }
        if (!WriteFile(csv, bytes))
            return 1;
    }
    AnalyseEveryColumn();
    std::unique_ptr<TProject> project;
    if (!TProject::CreateFromFileName(csv, project))
        return 1;
    malloc_trim(0);
    const qint64 before = HeapInUse();
    ResetPeakResident();
    const qint64 residentBefore = PeakResidentBytes();
    QElapsedTimer timer;
    timer.start();
    if (project->UpdateFinance(true) != TFinStatus::FinOk)
        return 1;
    const double seconds = timer.elapsed() / 1000.0;
    const qint64 peak = PeakResidentBytes() - residentBefore;
    malloc_trim(0);
    const qint64 after = HeapInUse();
    const TParameter *column = project->Fin()->ParametersInitial().front().get();
    const qint64 table = project->Fin()->InitialData().MemoryBytes();
    const qint64 estimate = TFinanceDataLoader(*project->Fin()).EstimatedBytes();
    std::printf("%s: rows %d, clusters %zu, file %lld bytes: the analysis keeps %lld bytes (%.1f per row; its table "
                "%.1f); at its peak %lld bytes more were resident (%.1f per row), estimated %.1f beyond the table; "
                "%.2f s\n",
                AKind.constData(), ARows, column->ClustersInitial().size(), QFileInfo(csv).size(), after - before,
                double(after - before) / ARows, double(table) / ARows, peak, double(peak) / ARows,
                double(estimate) / ARows, seconds);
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
        return Memory(number(2), argc > 3 ? QByteArray(argv[3]) : QByteArrayLiteral("texts"));
    if (std::strcmp(mode, "diamond") == 0 && number(2) > 0)
        return Diamond(number(2));
    if (std::strcmp(mode, "chain") == 0 && number(2) > 0)
        return Chain(number(2));
    if (std::strcmp(mode, "wide") == 0 && number(2) > 0 && number(3) > 0)
        return Wide(number(2), number(3));
    std::fprintf(stderr, "usage: %s memory ROWS | diamond DEPTH | chain COUNT | wide ROWS COLS\n", argv[0]);
    return 2;
}
