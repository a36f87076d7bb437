// Opens a ';' CSV file as a project with a full analysis and writes, per cluster of
// every analysed column, the figures the other engines of bench/kernel-load.sh compute:
// current count, sum, minimum and maximum of the amount, base count and sum.
//
//   bench_kernel_load [--threads N] [--no-csv-limits] FILE.csv [FIGURES.txt]
//
// --threads N caps the threads the load may use (the global pool's maximum), so the
// one-thread figure can be shown beside the one on all threads. --no-csv-limits lifts
// the CSV reader's bounds on the file's size and the table's memory (a 10,000,000-row
// file is above them), to measure the kernel on such a file.
// Current period: the last 30 days up to the latest date; base: the 30 days before.
// Text clusters are keyed by their lower-cased name, ranges by their position, the
// days of the date column by "yyyy-mm-dd" (current figures only: a day cluster has no
// comparison span). The steps (the read, each step of the load, the periods, the
// analysis) go to standard error with their wall time, the cores they kept busy (CPU
// time of all threads over wall time), so a step that runs on one core shows, and the
// memory the process holds at the step's end.

#include "Kernel/zkProject.h"

#include "Documents/zkDocCSV.h"
#include "Documents/zkDocumentKinds.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Where each step began: wall clock and CPU time of the process.
struct TStepMark
{
    std::string Name;
    double Wall = 0;
    double Cpu = 0;
    long ResidentMB = 0;
};
std::vector<TStepMark> StepMarks;
// The kernel's steps are named as parts of the load.
const char *StepPrefix = "";

void MarkStep(const char *AName)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    StepMarks.push_back({std::string(StepPrefix) + AName, wall, seconds(usage.ru_utime) + seconds(usage.ru_stime),
                         resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024});
}

void PrintSteps()
{
    std::fprintf(stderr, "%-40s %9s %6s %7s\n", "step", "s", "cores", "MB");
    for (std::size_t i = 0; i + 1 < StepMarks.size(); ++i) {
        const double wall = StepMarks[i + 1].Wall - StepMarks[i].Wall;
        const double cpu = StepMarks[i + 1].Cpu - StepMarks[i].Cpu;
        std::fprintf(stderr, "%-40s %9.3f %6.2f %7ld\n", StepMarks[i].Name.c_str(), wall, wall > 0 ? cpu / wall : 0.0,
                     StepMarks[i + 1].ResidentMB);
    }
    const double wall = StepMarks.back().Wall - StepMarks.front().Wall;
    const double cpu = StepMarks.back().Cpu - StepMarks.front().Cpu;
    std::fprintf(stderr, "%-40s %9.3f %6.2f %7ld\n", "total", wall, wall > 0 ? cpu / wall : 0.0,
                 StepMarks.back().ResidentMB);
}

// Appends AValue as QString::number(AValue, 'f', 2) writes it: the exact value rounded
// to cents, exact halves away from zero, no sign on a zero.
void AppendNumber(std::string &AOut, double AValue)
{
    if (!std::isfinite(AValue)) {
        AOut += QByteArray::number(AValue, 'f', 2).toStdString();
        return;
    }
    if (AValue == 0) {
        AOut += "0.00";
        return;
    }
    char buffer[400];
    // A double's 53 bits times 100 fit a long double's 64 exactly, and so does that plus
    // a half below 2^62: the cents are then the exact value rounded, without to_chars.
    const long double cents = std::fabs(static_cast<long double>(AValue)) * 100;
    if (std::numeric_limits<long double>::digits >= 64 && cents < 4611686018427387904.0L) {
        const auto rounded = static_cast<unsigned long long>(cents + 0.5L);
        if (AValue < 0)
            AOut += '-';
        char *end = std::to_chars(buffer, buffer + sizeof buffer, rounded / 100).ptr;
        *end++ = '.';
        *end++ = char('0' + rounded % 100 / 10);
        *end++ = char('0' + rounded % 10);
        AOut.append(buffer, end);
        return;
    }
    // Else (a larger value or a shorter long double): only x.125, x.375, x.625 and x.875
    // lie exactly halfway at two decimals.
    const double eighths = AValue * 8;
    if (std::fabs(eighths) < 9007199254740992.0 && eighths == std::trunc(eighths) && std::fmod(eighths, 2) != 0) {
        const double whole = std::trunc(std::fabs(AValue));
        const int cents = int((std::fabs(AValue) - whole) * 100) + 1;
        if (AValue < 0)
            AOut += '-';
        char *end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(whole)).ptr;
        *end++ = '.';
        *end++ = char('0' + cents / 10);
        *end++ = char('0' + cents % 10);
        AOut.append(buffer, end);
        return;
    }
    AOut.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::fixed, 2).ptr);
}

void AppendInteger(std::string &AOut, long long AValue)
{
    char buffer[24];
    AOut.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, AValue).ptr);
}

// AText lower-cased in UTF-8, as QTextStream writes AText.toLower().
void AppendLower(std::string &AOut, const QString &AText)
{
    const std::size_t start = AOut.size();
    AOut.resize(start + std::size_t(AText.size()));
    char *out = AOut.data() + start;
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            AOut.resize(start);
            AOut += AText.toLower().toStdString();
            return;
        }
        *out++ = char(u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u);
    }
}

struct TFigures
{
    TFinance &Fin;
    TRatio *Max = Fin.RatioByType(TRatioType::Max);
    TRatio *Min = Fin.RatioByType(TRatioType::Min);
    QFile *Out = nullptr;
    long Lines = 0;

    // The lines of the clusters of one column (AColumn in UTF-8), in their order; AKey(line,
    // index, cluster) appends a cluster's key. The figures are read a piece of clusters at
    // a time, and with AKeysOnThreads the lines of a piece are made on the threads, each
    // block into its own buffer, written in the blocks' order.
    template <typename TKey>
    void WriteColumn(const std::string &AColumn, const TClusterList &AClusters, const TKey &AKey, bool AWithBase,
                     bool AKeysOnThreads)
    {
        constexpr std::size_t Piece = 1 << 18;
        constexpr std::size_t Block = 1 << 12;
        const TRatioList ratios{Fin.RatioCount(), Fin.RatioSum(), Max, Min};
        const TRatioList baseRatios = AWithBase ? TRatioList{Fin.RatioCount(), Fin.RatioSum()} : TRatioList{};
        const std::size_t per = ratios.size() + baseRatios.size();
        std::vector<double> values;
        std::vector<std::string> buffers;
        for (std::size_t from = 0; from < AClusters.size(); from += Piece) {
            const std::size_t to = std::min(AClusters.size(), from + Piece);
            CalculateRatiosAsDouble(
                &Fin, TClusterList(AClusters.begin() + std::ptrdiff_t(from), AClusters.begin() + std::ptrdiff_t(to)),
                ratios, baseRatios, values);
            Lines += long(to - from);
            if (!Out)
                continue;
            const std::size_t blocks = (to - from + Block - 1) / Block;
            buffers.resize(blocks);
            const auto lines = [&](std::size_t b) {
                std::string &line = buffers[b];
                line.clear();
                for (std::size_t k = b * Block; k < std::min(to - from, (b + 1) * Block); ++k) {
                    const double *v = values.data() + k * per;
                    const double count = v[0];
                    const double baseCount = AWithBase ? v[4] : 0;
                    // A cluster without rows in either period is not written.
                    if (count == 0 && baseCount == 0)
                        continue;
                    line += AColumn;
                    line += ';';
                    AKey(line, from + k, AClusters[from + k]);
                    line += ';';
                    AppendInteger(line, qint64(count));
                    line += ';';
                    AppendNumber(line, v[1]);
                    line += ';';
                    if (count > 0)
                        AppendNumber(line, v[3]);
                    line += ';';
                    if (count > 0)
                        AppendNumber(line, v[2]);
                    line += ';';
                    AppendInteger(line, qint64(baseCount));
                    line += ';';
                    AppendNumber(line, AWithBase ? v[5] : 0);
                    line += '\n';
                }
            };
            if (AKeysOnThreads)
                ParallelFor(blocks, lines);
            else
                for (std::size_t b = 0; b < blocks; ++b)
                    lines(b);
            for (const std::string &buffer : buffers)
                if (!buffer.empty())
                    Out->write(buffer.data(), qint64(buffer.size()));
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Large blocks on huge pages (the program starts itself again once for that).
    StartWithLargePages(argv);
    QCoreApplication app(argc, argv);
    const char *program = argv[0];
    if (argc >= 3 && std::strcmp(argv[1], "--threads") == 0) {
        const int threads = std::atoi(argv[2]);
        if (threads < 1) {
            std::fprintf(stderr, "%s: --threads wants a count of 1 or more\n", program);
            return 2;
        }
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        argc -= 2;
        argv += 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--no-csv-limits") == 0) {
        TDocCSV::Limits().MaxFileSize = std::numeric_limits<qint64>::max();
        TDocCSV::Limits().MaxTableMemory = std::numeric_limits<qint64>::max();
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--threads N] [--no-csv-limits] FILE.csv [FIGURES.txt]\n", program);
        return 2;
    }
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    GlobalStringsBase = GlobalStrings;
    RegisterDocumentTypes();
    // The options dialog as an analyst confirms it: every column but the rating
    // column, "amount" as the amount column.
    TProject::SetSettingsDialog([](TFinance *AFin, bool) {
        for (const std::unique_ptr<TParameter> &p : AFin->ParametersInitial())
            if (p->Name() != GlobalStrings.TalvexRating && !p->IsVirtual())
                AFin->Parameters().push_back(p.get());
        const TParameterList columns = AFin->ParametersInitialList();
        const int amount = IndexOfParameter(columns, QStringLiteral("amount"));
        if (amount >= 0)
            AFin->SetParameterMoney(columns[std::size_t(amount)]);
        return true;
    });

    QElapsedTimer timer;
    timer.start();
    MarkStep("read");
    std::unique_ptr<TProject> project;
    if (!TProject::CreateFromFileName(QString::fromLocal8Bit(argv[1]), project)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const qint64 read = timer.elapsed();
    StepPrefix = "load: ";
    MarkStep("table copy");
    LoadStepHook = MarkStep;
    const TFinStatus status = project->UpdateFinance(true);
    LoadStepHook = nullptr;
    StepPrefix = "";
    if (status != TFinStatus::FinOk) {
        std::fprintf(stderr, "load status %s\n", qPrintable(EnumName(status)));
        return 1;
    }
    const qint64 load = timer.elapsed();
    MarkStep("periods");

    TFinance &fin = *project->Fin();
    const TDate last = DateOf(fin.DateTimeMax());
    fin.SetIsComparePeriods(true);
    project->QRD()->ComparePeriod = TComparePeriod::Custom;
    fin.SetCurPeriodFrom(last - 29);
    fin.SetCurPeriodTo(last);
    fin.SetBasePeriodFrom(last - 59);
    fin.SetBasePeriodTo(last - 30);
    fin.RecalculatePeriods(true);
    TParameter *days = fin.AddPeriodClusters(TPeriodClustersType::Days);

    QFile file;
    TFigures figures{fin};
    if (argc > 2) {
        file.setFileName(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        figures.Out = &file;
    }
    // The figures of every cluster at once on all threads: the loop below reads them kept.
    TParameterList analysed;
    for (TParameter *p : fin.Parameters())
        if (!p->IsVirtual() && p != fin.ParameterTime())
            analysed.push_back(p);
    if (days)
        analysed.push_back(days);
    MarkStep("analysis");
    CalculateColumnRatiosAtOnce(&fin, analysed, {fin.RatioCount(), fin.RatioSum(), figures.Max, figures.Min});
    MarkStep("figures written");
    for (TParameter *p : fin.Parameters()) {
        if (p->IsVirtual() || p == fin.ParameterTime())
            continue;
        const bool numerical = p->ParameterType() == TParameterType::ptNumerical;
        const TCluster *empty = p->EmptyCluster();
        // The cluster of empty cells is named "Empty value"; the other engines see "".
        figures.WriteColumn(
            p->Name().toStdString(), p->ClustersInitial(),
            [&](std::string &ALine, std::size_t AIndex, const TCluster *ACluster) {
                if (numerical)
                    AppendInteger(ALine, qint64(AIndex));
                else if (ACluster != empty)
                    AppendLower(ALine, ACluster->Name());
            },
            true, true);
    }
    if (days)
        figures.WriteColumn(
            fin.ParameterTime()->Name().toStdString(), days->ClustersInitial(),
            [&](std::string &ALine, std::size_t, const TCluster *ACluster) {
                ALine += FormatDateTime(QStringLiteral("yyyy-mm-dd"), ACluster->Date()).toStdString();
            },
            false, false);
    file.close();
    MarkStep("end");
    const qint64 total = timer.elapsed();
    PrintSteps();
    std::fprintf(stderr, "rows %d, clusters %ld; read %.3f s, load %.3f s, analysis %.3f s, total %.3f s\n", fin.Rows(),
                 figures.Lines, read / 1000.0, (load - read) / 1000.0, (total - load) / 1000.0, total / 1000.0);
    return 0;
}
