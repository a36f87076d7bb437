// The loader: the kernel's cell array becomes columns, records, clusters, ratios
// and periods. Column typing and the readers of numbers and dates.

#include "Kernel/zkProject.h"

#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/Engine/ParallelOrder.h"
#include "Kernel/fDataError.h"

#include "Documents/zkDocCSV.h"
#include "Documents/zkDocExcel.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/Database/zkDbConnection.h"

#include <QDateTime>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <numeric>
#include <optional>

#include <unistd.h>

namespace {

// The first eight UTF-16 units of a text, packed so that comparing two packs orders the
// texts as QString's operator< does wherever they differ in those units by units below
// the surrogates; Compare gives 0 where the whole texts must decide (equal packs, or a
// first difference at a surrogate or above, whose order is the string comparison's).
// Sorting a million distinct keys then reads the texts themselves only for ties.
struct TKeyPrefix
{
    quint64 High = 0;
    quint64 Low = 0;

    int Compare(const TKeyPrefix &AOther) const
    {
        const bool high = High != AOther.High;
        const quint64 a = high ? High : Low, b = high ? AOther.High : AOther.Low;
        if (a == b)
            return 0;
        // The first unit that differs: the highest differing one of the pack.
        const int shift = (63 - std::countl_zero(a ^ b)) / 16 * 16;
        const quint64 x = (a >> shift) & 0xFFFF, y = (b >> shift) & 0xFFFF;
        if (x >= 0xD800 || y >= 0xD800)
            return 0;
        return x < y ? -1 : 1;
    }
};

// The places of AItems (each a Prefix, a TKeyPrefix whose packs order as numbers) in the
// order of their packs, and of ABeforeAt (two places) among equal packs: where the
// bits in which the packs differ are 64 at most (texts of ASCII letters and digits have
// seven a unit), the packs are cut down to those bits, which keeps their order, and go
// through the radix sort; the runs of equal packs are then sorted by ABeforeAt. A
// comparison sort of a million reads each item some twenty times over memory, a radix
// sort twice a digit. None, with nothing done, for fewer items or more bits.
template <typename T, typename TBeforeAt>
std::optional<std::vector<int>> OrderByPackBits(const std::vector<T> &AItems, const TBeforeAt &ABeforeAt)
{
    constexpr std::size_t Piece = std::size_t(1) << 16;
    const std::size_t count = AItems.size();
    if (count < Piece)
        return std::nullopt;
    const std::size_t pieces = (count + Piece - 1) / Piece;
    const auto pieceEnd = [&](std::size_t APiece) { return std::min(count, (APiece + 1) * Piece); };
    // The bits in which some packs differ.
    std::vector<std::array<quint64, 4>> bitsOfPiece(pieces);
    ParallelFor(pieces, [&](std::size_t APiece) {
        std::array<quint64, 4> bits{0, 0, ~quint64(0), ~quint64(0)};
        for (std::size_t k = APiece * Piece; k < pieceEnd(APiece); ++k) {
            bits[0] |= AItems[k].Prefix.High;
            bits[1] |= AItems[k].Prefix.Low;
            bits[2] &= AItems[k].Prefix.High;
            bits[3] &= AItems[k].Prefix.Low;
        }
        bitsOfPiece[APiece] = bits;
    });
    quint64 differ[2] = {0, 0};
    {
        quint64 any[2] = {0, 0}, all[2] = {~quint64(0), ~quint64(0)};
        for (const std::array<quint64, 4> &bits : bitsOfPiece)
            for (std::size_t w = 0; w < 2; ++w) {
                any[w] |= bits[w];
                all[w] &= bits[2 + w];
            }
        differ[0] = any[0] & ~all[0];
        differ[1] = any[1] & ~all[1];
    }
    if (std::popcount(differ[0]) + std::popcount(differ[1]) > 64)
        return std::nullopt;
    // The differing bits as runs of neighbours, highest first, each moved to its place in
    // the cut pack at once.
    struct TRun
    {
        int Word, Low, Width, To;
    };
    std::vector<TRun> runs;
    int to = std::popcount(differ[0]) + std::popcount(differ[1]);
    for (int w = 0; w < 2; ++w)
        for (int bit = 63; bit >= 0; --bit) {
            if (!(differ[w] >> bit & 1))
                continue;
            --to;
            if (!runs.empty() && runs.back().Word == w && runs.back().Low == bit + 1) {
                runs.back().Low = bit;
                ++runs.back().Width;
                runs.back().To = to;
            } else {
                runs.push_back({w, bit, 1, to});
            }
        }
    struct TCut
    {
        quint64 Pack;
        int At; // the item's place in AItems
    };
    std::vector<TCut> cut;
    ResizeOnThreads(cut, count);
    ParallelFor(pieces, [&](std::size_t APiece) {
        for (std::size_t k = APiece * Piece; k < pieceEnd(APiece); ++k) {
            const quint64 words[2] = {AItems[k].Prefix.High, AItems[k].Prefix.Low};
            quint64 pack = 0;
            for (const TRun &run : runs)
                pack |= (words[run.Word] >> run.Low & (~quint64(0) >> (64 - run.Width))) << run.To;
            cut[k] = {pack, int(k)};
        }
    });
    StableRadixSortOnThreads(cut, [](const TCut &ACut) { return ACut.Pack; });
    // The runs of equal packs, found by pieces and sorted by ABeforeAt: a long one (texts
    // that share their first eight units) on the threads, the others side by side.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> tiesOfPiece(pieces);
    ParallelFor(pieces, [&](std::size_t APiece) {
        // A run belongs to the piece it starts in.
        std::size_t k = APiece * Piece;
        while (k > 0 && k < pieceEnd(APiece) && cut[k].Pack == cut[k - 1].Pack)
            ++k;
        while (k < pieceEnd(APiece)) {
            std::size_t end = k + 1;
            while (end < count && cut[end].Pack == cut[k].Pack)
                ++end;
            if (end - k > 1)
                tiesOfPiece[APiece].emplace_back(k, end);
            k = end;
        }
    });
    const auto byItem = [&](const TCut &A, const TCut &B) { return ABeforeAt(A.At, B.At); };
    std::vector<std::pair<std::size_t, std::size_t>> shortTies;
    for (const auto &ties : tiesOfPiece)
        for (const auto &[from, end] : ties) {
            if (end - from < Piece) {
                shortTies.emplace_back(from, end);
                continue;
            }
            std::vector<TCut> run(cut.begin() + std::ptrdiff_t(from), cut.begin() + std::ptrdiff_t(end));
            StableSortOnThreads(run, byItem);
            std::copy(run.begin(), run.end(), cut.begin() + std::ptrdiff_t(from));
        }
    ParallelFor((shortTies.size() + 255) / 256, [&](std::size_t AGroup) {
        for (std::size_t t = AGroup * 256; t < std::min(shortTies.size(), (AGroup + 1) * 256); ++t)
            std::sort(cut.begin() + std::ptrdiff_t(shortTies[t].first),
                      cut.begin() + std::ptrdiff_t(shortTies[t].second), byItem);
    });
    std::vector<int> positions;
    ResizeOnThreads(positions, count);
    ParallelFor(pieces, [&](std::size_t APiece) {
        for (std::size_t k = APiece * Piece; k < pieceEnd(APiece); ++k)
            positions[k] = cut[k].At;
    });
    return positions;
}

// The positions of distinct keys in the order of QString's operator<.
std::vector<int> KeyOrder(const std::vector<QString> &AKeys)
{
    struct TKey
    {
        TKeyPrefix Prefix;
        int Position;
    };
    std::vector<TKey> order;
    ResizeOnThreads(order, AKeys.size());
    const std::size_t pieces = (AKeys.size() + 65535) / 65536;
    // Whether a pack of the piece holds a unit at or above the surrogates.
    std::vector<char> high(pieces, 0);
    ParallelFor(pieces, [&](std::size_t APiece) {
        const std::size_t end = std::min(AKeys.size(), (APiece + 1) * 65536);
        // Marked once for the piece: the marks of the pieces share a cache line, which
        // the threads would take from each other at every unit.
        bool highUnit = false;
        for (std::size_t k = APiece * 65536; k < end; ++k) {
            const QString &key = AKeys[k];
            quint64 units[2] = {0, 0};
            // A text shorter than eight units is padded with 0, which orders it before
            // its longer continuations as the comparison does (a true U+0000 ties).
            for (qsizetype u = 0; u < 8 && u < key.size(); ++u) {
                const char16_t unit = key.at(u).unicode();
                highUnit = highUnit || unit >= 0xD800;
                units[u / 4] |= quint64(unit) << (48 - 16 * (u % 4));
            }
            order[k] = {{units[0], units[1]}, int(k)};
        }
        high[APiece] = highUnit ? 1 : 0;
    });
    const auto byKeyAt = [&](int A, int B) { return AKeys[std::size_t(A)] < AKeys[std::size_t(B)]; };
    const auto byKey = [&](const TKey &A, const TKey &B) { return byKeyAt(A.Position, B.Position); };
    // The keys are distinct: the order on the threads is the one order there is.
    if (std::find(high.begin(), high.end(), 1) == high.end()) {
        // Below the surrogates the packs order as numbers.
        const auto byPack = [&](const TKey &A, const TKey &B) {
            if (A.Prefix.High != B.Prefix.High)
                return A.Prefix.High < B.Prefix.High;
            if (A.Prefix.Low != B.Prefix.Low)
                return A.Prefix.Low < B.Prefix.Low;
            return byKey(A, B);
        };
        // Each key's item is at its place in the order yet.
        if (std::optional<std::vector<int>> positions = OrderByPackBits(order, byKeyAt))
            return std::move(*positions);
        StableSortOnThreads(order, byPack);
    } else {
        StableSortOnThreads(order, [&](const TKey &A, const TKey &B) {
            const int byPrefix = A.Prefix.Compare(B.Prefix);
            return byPrefix != 0 ? byPrefix < 0 : byKey(A, B);
        });
    }
    std::vector<int> positions;
    ResizeOnThreads(positions, order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        positions[k] = order[k].Position;
    return positions;
}

// Net separator switches after which a failed reading is final.
constexpr int MaxDecimalVotes = 20;

bool IsControlOrBlank(QChar c)
{
    return c.unicode() <= 32;
}

QStringView TrimmedControl(QStringView AText)
{
    qsizetype from = 0, to = AText.size();
    while (from < to && IsControlOrBlank(AText[from]))
        ++from;
    while (to > from && IsControlOrBlank(AText[to - 1]))
        --to;
    return AText.sliced(from, to - from);
}

// A decimal number with ASeparator as its decimal point: sign, digits, fraction,
// exponent, blanks and control characters around it. Correctly rounded.
bool ReadDecimal(QStringView AText, QChar ASeparator, double &AValue)
{
    const QStringView s = TrimmedControl(AText);
    const qsizetype n = s.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    quint64 mantissa = 0;
    int digits = 0; // significant digits taken into the mantissa
    int dropped = 0; // integer digits beyond those
    int fraction = 0; // fraction digits taken into the mantissa
    bool anyDigit = false;
    bool exact = true;
    for (; i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9'; ++i) {
        anyDigit = true;
        const int d = s[i].unicode() - '0';
        if (digits == 0 && d == 0)
            continue;
        if (digits < 19) {
            mantissa = mantissa * 10 + quint64(d);
            ++digits;
        } else {
            ++dropped;
            exact = false;
        }
    }
    if (i < n && s[i] == ASeparator) {
        ++i;
        for (; i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9'; ++i) {
            anyDigit = true;
            const int d = s[i].unicode() - '0';
            if (digits == 0 && d == 0) {
                ++fraction;
                continue;
            }
            if (digits < 19) {
                mantissa = mantissa * 10 + quint64(d);
                ++digits;
                ++fraction;
            } else {
                exact = false;
            }
        }
    }
    if (!anyDigit)
        return false;
    int exponent = 0;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
            expNegative = s[i] == QLatin1Char('-');
            ++i;
        }
        bool expDigit = false;
        for (; i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9'; ++i) {
            expDigit = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (s[i].unicode() - '0');
        }
        if (!expDigit)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return false;

    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int scale = exponent + dropped - fraction;
    // Both operands exact: one rounding, the correctly rounded result.
    if (exact && mantissa <= (quint64(1) << 53) && scale >= -22 && scale <= 22) {
        double v = double(mantissa);
        v = scale < 0 ? v / Powers[-scale] : v * Powers[scale];
        AValue = negative ? -v : v;
        return true;
    }
    QByteArray latin;
    latin.reserve(s.size());
    for (QChar c : s)
        latin.append(c == ASeparator ? '.' : char(c.unicode()));
    bool ok = false;
    const double v = latin.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

double RoundAmount(double AValue)
{
    return std::nearbyint(AValue * 100) * 0.01;
}

bool ReadIsoDateTime(const QString &AText, TDateTime &ADate)
{
    QDateTime dt = QDateTime::fromString(AText, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(AText, Qt::ISODate);
    if (!dt.isValid())
        return false;
    ADate = FromQDateTime(dt.toLocalTime());
    return true;
}

bool IsAmoCrmDocument(const TDocument *ADocument)
{
    return ADocument && ADocument->ClassName() == QStringLiteral("TAmoCrmClient");
}

bool IsMonthYearText(const QString &AText)
{
    return AText.size() == 7 && AText[2] == QLatin1Char('.');
}

bool IsMarkerAt(const TGridArray &AData, qsizetype ARow, int AColumn)
{
    return AColumn >= 0 && AData.CellView(ARow, AColumn) == EmptyCellMarker;
}

// A row whose first, date and amount cells are all markers is no data row.
bool IsMarkerRow(const TGridArray &AData, qsizetype ARow, int ATimeColumn, int AMoneyColumn)
{
    return IsMarkerAt(AData, ARow, 0) && (ATimeColumn < 0 || IsMarkerAt(AData, ARow, ATimeColumn)) &&
        (AMoneyColumn < 0 || IsMarkerAt(AData, ARow, AMoneyColumn));
}

// Runs ABody with a reader of the column's code by row: straight from the column's
// codes when every row has the column, else cell by cell.
template <typename TBody>
void WithCodesOf(const TGridArray &AData, int AColumn, TBody &&ABody)
{
    const bool direct = AData.VisitColumnCodes(
        AColumn, [&](const auto *ACodes) { ABody([ACodes](qsizetype ARow) { return quint32(ACodes[ARow]); }); });
    if (!direct)
        ABody([&AData, AColumn](qsizetype ARow) { return AData.CellCode(ARow, AColumn); });
}

} // namespace

// What the row phase keeps for one source column. The readings of a cell are kept by
// its code in the grid array (equal codes, equal texts), so each distinct text is read
// once.
struct TFinanceDataLoader::TColumnState
{
    TParameter *Parameter = nullptr;
    int Column = 0;
    bool Numerical = false;
    bool Dates = false;
    bool Text = false;
    std::vector<double> *ValueList = nullptr;
    std::vector<TDateTime> *DateList = nullptr;
    // Text clusters in the order of their folded names, and per kept row the cluster
    // (-1: none) when rows left the cell array (else the row's code tells it).
    std::unique_ptr<TClusterBlock> Clusters;
    std::vector<int> RowCluster;
    // Per code: the cluster (Unread: not met yet, -1: a marker cell).
    std::vector<int> CodeCluster;
    // Per code: the cell is the marker (Unread: not looked at yet).
    std::vector<qint8> CodeMarker;
    // Per code: a number (its value, and the separators it reads with as bits), or a
    // date read with DateSeparator (NaN: not a date; Unread: not read yet).
    bool ReadsNumbers = false;
    std::vector<double> CodeNumber;
    std::vector<quint8> CodeNumberRead;
    std::vector<double> CodeDate;
    std::vector<quint8> CodeDateRead;
    QChar DateSeparator;
    // The dates read again with another separator, by separator (infinity: not read yet).
    std::map<char16_t, std::vector<double>> OtherDates;
    // The kept rows, in order, whose number did not read.
    std::vector<std::size_t> FailedRows;
    static constexpr int Unread = -2;
    // Met, its cluster not yet known.
    static constexpr int Pending = -3;
};

TFinanceDataLoader::TFinanceDataLoader(TFinance &AFin, TFeedback *AFeedback)
    : FFin(AFin), FFeedback(AFeedback ? *AFeedback : FQuietFeedback)
{}

TFinanceDataLoader::~TFinanceDataLoader() = default;

TFinStatus LoadFromArray(TFinance &AFin, bool AIsShowSettings, TFeedback *AFeedback)
{
    TFinanceDataLoader loader(AFin, AFeedback);
    return loader.LoadFromArray(AIsShowSettings);
}

// ---- Readers ----------------------------------------------------------------------------------

bool TFinanceDataLoader::ReadNumber(QStringView AText, double &AValue)
{
    if (ReadDecimal(AText, FFin.FormatSet().DecimalSeparator, AValue))
        return true;
    if (std::abs(FVotes) >= MaxDecimalVotes)
        return false;
    const QChar current = FFin.FormatSet().DecimalSeparator;
    for (QChar candidate : {QLatin1Char(','), QLatin1Char('.')}) {
        if (candidate == current)
            continue;
        if (ReadDecimal(AText, candidate, AValue)) {
            TFormatSettings fs = FFin.FormatSet();
            fs.DecimalSeparator = candidate;
            FFin.SetFormatSet(fs);
            FVotes += candidate == QLatin1Char('.') ? 1 : -1;
            return true;
        }
    }
    return false;
}

bool TFinanceDataLoader::TryParseNumberView(QStringView AText, double &AValue)
{
    AValue = 0;
    if (TrimmedControl(AText).isEmpty())
        return true;
    double v = 0;
    if (!ReadNumber(AText, v))
        return false;
    AValue = v;
    return true;
}

bool TFinanceDataLoader::IsNumberText(const QString &AText)
{
    if (TrimmedControl(AText).isEmpty())
        return false;
    double v = 0;
    return ReadNumber(AText, v);
}

bool TFinanceDataLoader::TryParseDate(const QString &AText, TDateTime &ADate)
{
    return TryParseDate(AText, ADate, FFin.FormatSet());
}

bool TFinanceDataLoader::TryParseDate(const QString &AText, TDateTime &ADate, const TFormatSettings &AFormat)
{
    ADate = 0;
    if (TrimmedControl(AText).isEmpty())
        return false;
    TDateTime d = 0;
    bool ok = TryStrToDateTime(AText, d, AFormat);
    if (!ok && !IsAmoCrmDocument(FFin.Document()) && AText.size() > 2 && AText[1].isDigit() &&
        AText.contains(QLatin1Char('T')))
        ok = ReadIsoDateTime(AText, d);
    if (!ok) {
        // Other orders and separators on a copy: the kernel's settings stay as they are.
        TFormatSettings fs = AFormat;
        for (const char *order : {"yyyy%1mm%1dd", "dd%1mm%1yyyy"}) {
            for (QChar sep : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/')}) {
                fs.ShortDateFormat = QString::fromLatin1(order).arg(sep);
                fs.DateSeparator = sep;
                if (TryStrToDateTime(AText, d, fs)) {
                    ok = true;
                    break;
                }
            }
            if (ok)
                break;
        }
    }
    if (!ok)
        return false;
    if (YearOf(d) <= 99)
        d = IncMonth(d, 24000);
    ADate = d;
    return true;
}

// ---- Columns ----------------------------------------------------------------------------------

void TFinanceDataLoader::NormalizeHeaderNames()
{
    TGridArray &data = FFin.EditInitialData();
    if (data.isEmpty())
        return;
    const TGridRow original = data[0];
    TGridRow header = original;
    // Every name the header holds or was given: a suffix that equals one of them
    // (a column titled "Amount <2>" beside two titled "Amount") would make two columns
    // of one name, and a reopened project finds only the first.
    QSet<QString> taken;
    for (QString &title : header) {
        title.replace(QLatin1Char('\r'), QLatin1Char(' '));
        title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        taken.insert(FoldedName(title));
    }
    QHash<QString, int> met;
    for (QString &title : header) {
        const QString key = FoldedName(title);
        const auto it = met.find(key);
        if (it == met.end()) {
            met.insert(key, 0);
            continue;
        }
        QString named;
        do {
            ++it.value();
            named = title + QStringLiteral(" <") + QString::number(it.value() + 1) + QLatin1Char('>');
        } while (taken.contains(FoldedName(named)));
        taken.insert(FoldedName(named));
        title = named;
    }
    // Only a title that changes is written: writing a cell of a column whose texts are
    // all distinct copies the column's texts.
    for (qsizetype c = 0; c < header.size(); ++c)
        if (header[c] != original[c])
            data.SetCell(0, c, header[c]);
}

// Line breaks in cells become blanks. Each column looks at its own distinct texts
// (equal codes, equal texts), side by side; the cells change afterwards, one by one.
void TFinanceDataLoader::ReplaceLineBreaks(TGridArray &AData)
{
    qsizetype width = 0;
    for (qsizetype r = 0; r < AData.size(); ++r)
        width = std::max(width, AData.RowWidth(r));
    std::vector<std::vector<qsizetype>> broken(static_cast<std::size_t>(width));
    ParallelFor(std::size_t(width), [&](std::size_t AColumn) {
        const auto c = qsizetype(AColumn);
        // Most columns have no line break in any text: one search tells.
        if (!AData.ColumnTextsContain(c, QLatin1Char('\r')) && !AData.ColumnTextsContain(c, QLatin1Char('\n')))
            return;
        // Per code: 0 not looked at, 1 clean, 2 has a line break.
        std::vector<quint8> seen(AData.ColumnCodeCount(c), 0);
        for (qsizetype r = 0; r < AData.size(); ++r) {
            if (c >= AData.RowWidth(r))
                continue;
            quint8 &state = seen[AData.CellCode(r, c)];
            if (state == 0) {
                const QStringView cell = AData.CellView(r, c);
                state = cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n')) ? 2 : 1;
            }
            if (state == 2)
                broken[AColumn].push_back(r);
        }
    });
    for (std::size_t c = 0; c < broken.size(); ++c)
        for (qsizetype r : broken[c]) {
            QString text = AData.Cell(r, qsizetype(c));
            text.replace(QLatin1Char('\r'), QLatin1Char(' '));
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            AData.SetCell(r, qsizetype(c), text);
        }
}

void TFinanceDataLoader::CreateColumnParameters()
{
    const TGridRow header = FFin.InitialData()[0];
    const TZkFieldTypes *types = FFin.Document() ? &FFin.Document()->ColumnTypes() : nullptr;
    const bool typed = types && types->Count() > 0;
    for (int i = 0; i < header.size(); ++i) {
        auto p = std::make_unique<TParameter>(&FFin);
        p->SetName(header[i]);
        p->SetIndexInDataSet(i);
        TParameter *raw = p.get();
        FFin.AddParameterInitial(std::move(p));
        if (typed) {
            const TFieldType type = (*types)[i];
            if (type == TFieldType::ftStages || type == TFieldType::ftFunnel)
                raw->SetIsStages(true);
            raw->SetFieldType(type);
        }
    }
}

bool TFinanceDataLoader::TypeColumnByDocument(TParameter *AParameter)
{
    const TDocument *doc = FFin.Document();
    const bool typed = doc && doc->ColumnTypes().Count() > 0;
    const TFieldType c = typed ? doc->ColumnTypes()[AParameter->IndexInDataSet()] : TFieldType::ftUnknown;
    if (typed && (c == TFieldType::ftDatetime || c == TFieldType::ftDate)) {
        AParameter->SetParameterType(TParameterType::ptDate);
        AParameter->SetFieldType(TFieldType::ftDatetime);
        AParameter->EditDateTimes().clear();
        FFin.ParametersTimePossible().push_back(AParameter);
        return true;
    }
    if (AParameter->Name() == GlobalStrings.PhoneNumber || AParameter->Name() == GlobalStrings.TelNumber) {
        AParameter->SetParameterType(TParameterType::ptString);
        return true;
    }
    if (typed && (c == TFieldType::ftDuration || c == TFieldType::ftDurationHms)) {
        AParameter->SetParameterType(TParameterType::ptNumerical);
        AParameter->SetFieldType(c);
        FFin.ParametersSumPossible().push_back(AParameter);
        return true;
    }
    if (AParameter->Name() == GlobalStrings.Duration) {
        AParameter->SetParameterType(TParameterType::ptNumerical);
        AParameter->SetFieldType(TFieldType::ftDuration);
        FFin.ParametersSumPossible().push_back(AParameter);
        return true;
    }
    if (!typed)
        return false;
    switch (c) {
    case TFieldType::ftIndex:
    case TFieldType::ftIndexDeals:
    case TFieldType::ftIndexLeads:
    case TFieldType::ftIndexInvoices:
    case TFieldType::ftIndexQuotes:
    case TFieldType::ftIndexCompanies:
    case TFieldType::ftIndexContacts:
    case TFieldType::ftIndexUsers:
    case TFieldType::ftIndexActivities:
    case TFieldType::ftIndexTasks:
    case TFieldType::ftIndexCustomers:
    case TFieldType::ftIndexProducts:
        AParameter->SetParameterType(TParameterType::ptString);
        AParameter->SetFieldType(c);
        return true;
    default:
        return false;
    }
}

void TFinanceDataLoader::TypeColumn(TParameter *AParameter)
{
    const int column = AParameter->IndexInDataSet();
    const TGridArray &data = FFin.InitialData();
    const QString first = FFin.CellText(1, column);
    const TDocument *doc = FFin.Document();
    const bool typed = doc && doc->ColumnTypes().Count() > 0;
    const TFieldType docType = typed ? doc->ColumnTypes()[column] : TFieldType::ftUnknown;

    const auto amountCandidate = [&] {
        FFin.ParametersSumPossible().push_back(AParameter);
        AParameter->SetParameterType(TParameterType::ptNumerical);
    };
    if (typed && (docType == TFieldType::ftInteger || docType == TFieldType::ftDouble)) {
        amountCandidate();
        return;
    }
    if (TypeColumnByDocument(AParameter))
        return;
    if (IsNumberText(first)) {
        amountCandidate();
        return;
    }
    TDateTime date = 0;
    if (TryParseDate(first, date) && data.size() >= 3) {
        const QString second = FFin.CellText(2, column);
        TDateTime secondDate = 0;
        if (second == EmptyCellMarker || TryParseDate(second, secondDate)) {
            FFin.ParametersTimePossible().push_back(AParameter);
            AParameter->EditDateTimes().clear();
            AParameter->SetParameterType(TParameterType::ptDate);
            if (!FFin.ParameterTime()) {
                const int remembered = FFin.TimeIndex();
                const auto &columns = FFin.ParametersInitial();
                if (remembered >= 0 && std::size_t(remembered) < columns.size())
                    FFin.SetParameterTime(columns[std::size_t(remembered)].get());
                else
                    FFin.SetParameterTime(AParameter);
            }
            return;
        }
    }
    if (IsMonthYearText(first) && TryParseDate(QStringLiteral("01.") + first, date)) {
        if (!FFin.ParameterTime())
            FFin.SetParameterTime(AParameter);
        FFin.ParametersTimePossible().push_back(AParameter);
        AParameter->EditDateTimes().clear();
    }
}

bool TFinanceDataLoader::ApplyProjectColumnSettings()
{
    TQRDQrdFile *file = FFin.QrdFile();
    if (!file || !file->IsFromFile)
        return false;
    TQRDKernel *kernel = FFin.QRD();
    if (kernel) {
        FFin.SetURL(kernel->URL);
        FFin.SetCurrencyString(kernel->FormatSettings()->CurrencyString);
    }
    FFin.UpdateTimeMoney();
    // Look-up tables instead of searches by name: a workbook may hold 16,384 columns.
    TQRDColumnsList *columns = file->ColumnsList();
    const QHash<QString, TQRDCN *> entries = ColumnEntriesByName(*columns);
    for (const std::unique_ptr<TParameter> &p : FFin.ParametersInitial()) {
        TQRDCN *entry = entries.value(p->Name());
        if (!entry)
            continue;
        if (entry->Width != float(NoValue))
            p->SetColWidth(entry->Width);
        p->SetColVisible(entry->Visible);
        p->LoadFromQRD(entry);
    }
    // As FindParameterFromAll finds them: a source column first, then an analysed one.
    QHash<QString, TParameter *> byName;
    for (const std::unique_ptr<TParameter> &p : FFin.ParametersInitial())
        if (!byName.contains(p->Name()))
            byName.insert(p->Name(), p.get());
    TParameterList &analysed = FFin.Parameters();
    for (TParameter *p : analysed)
        if (!byName.contains(p->Name()))
            byName.insert(p->Name(), p);
    QSet<const TParameter *> listed(analysed.begin(), analysed.end());
    for (TQRDCN *entry : *columns) {
        if (!entry->Visible)
            continue;
        TParameter *p = byName.value(entry->Name);
        // A column the previous load already analyses is not listed twice.
        if (p && !listed.contains(p)) {
            analysed.push_back(p);
            listed.insert(p);
        }
    }
    return true;
}

void TFinanceDataLoader::CreateSellingParameters()
{
    TDbConnection &connection = FFin.Connection();
    // Made once: a reload keeps the six columns of the first load.
    if (!connection.Connected() || !FFin.ParametersInitial().empty())
        return;
    static const char *const names[] = {"product", "packagin", "brand", "region", "amount", "product_type"};
    const QString driver = QStringLiteral("SQLite");
    for (int i = 1; i <= 6; ++i) {
        const QString name = QString::fromLatin1(names[i - 1]);
        auto owned = std::make_unique<TParameter>(&FFin);
        TParameter *p = owned.get();
        FFin.AddParameterInitial(std::move(owned));
        p->SetName(name);
        p->SetIndexInDataSet(i);
        const QString column = DbQuoteIdentifier(name, driver);
        const QStringList statements = {
            QStringLiteral("drop table if exists vars"),
            QStringLiteral("create temp table vars(name text primary key, value text)"),
            QStringLiteral("insert into vars values('AllSum', (select sum(amount) from selling))"),
            QStringLiteral("insert into vars values('AllCount', (select count(*) from selling))"),
            QStringLiteral("select %1 `group_name`, sum(amount) `sum_`, count(*) `count_`, sum(amount)/count(*) "
                           "`average_`, sum(amount) * 100 / (select value from vars where name = 'AllSum') "
                           "`percent_sum_`, count(*) * 100 / (select value from vars where name = 'AllCount') "
                           "`percent_count_` from selling group by %1")
                .arg(column)};
        TDbQuery query(&connection);
        for (const QString &sql : statements) {
            query.SetSQL(sql);
            query.Open();
        }
        const int nameField = query.FieldIndex(QStringLiteral("group_name"));
        for (int r = 0; r < query.RecordCount(); ++r) {
            auto cluster = std::make_unique<TCluster>(&FFin);
            cluster->SetName(nameField >= 0 ? query.Value(r, nameField).toString() : QString());
            cluster->SetRowNo(r + 1);
            cluster->SetParameter(p);
            p->AddCluster(std::move(cluster));
        }
    }
}

// ---- Memory -----------------------------------------------------------------------------------

namespace {

// What an analysis takes beyond its table, by what it holds; measured with
// bench/kernel-scale.sh (the peak of a load) and rounded up.
constexpr qint64 RowBytes = 100; // the record, the lists of rows, the period marks
constexpr qint64 TextCellBytes = 12; // the row's place in its cluster
constexpr qint64 TextBytes = 280; // a cluster, its name without its text, its lists and totals
constexpr qint64 NumberCellBytes = 40; // the value, the range clusters, the readings
constexpr qint64 DateCellBytes = 40; // the date, the period clusters, the readings

qint64 PhysicalMemoryBytes()
{
#ifdef _SC_PHYS_PAGES
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0)
        return qint64(pages) * size;
#endif
    return std::numeric_limits<qint64>::max();
}

// The address space the process may still take under its limit.
qint64 AddressSpaceLeft()
{
    const std::optional<std::uint64_t> limit = AddressSpaceLimit();
    if (!limit)
        return std::numeric_limits<qint64>::max();
    qint64 used = 0;
#ifdef __linux__
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly))
        used = statm.readLine().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
#endif
    return std::max<qint64>(0, qint64(*limit) - used);
}

} // namespace

qint64 AnalysisMemoryLimit()
{
    if (ReadLimits().AnalysisMemoryBytes > 0)
        return ReadLimits().AnalysisMemoryBytes;
    return std::min(PhysicalMemoryBytes(), AddressSpaceLeft());
}

qint64 TFinanceDataLoader::EstimatedBytes() const
{
    const TGridArray &data = FFin.InitialData();
    const qint64 rows = std::max<qint64>(0, data.size() - 1);
    qint64 bytes = rows * RowBytes;
    for (const std::unique_ptr<TParameter> &p : FFin.ParametersInitial()) {
        if (p->IsVirtual())
            continue;
        const int column = p->IndexInDataSet();
        if (p->ParameterType() == TParameterType::ptNumerical)
            bytes += rows * NumberCellBytes;
        if (p->ParameterType() == TParameterType::ptDate || p->HasDateTimes())
            bytes += rows * DateCellBytes;
        if (p->ParameterType() == TParameterType::ptString) {
            // Code 0 is the empty text; each other code a distinct text, a cluster at most.
            const qint64 texts = qint64(data.ColumnCodeCount(column)) - 1;
            bytes += rows * TextCellBytes + texts * TextBytes + 2 * qint64(data.ColumnTextSize(column));
        }
    }
    return bytes;
}

// ---- The load ---------------------------------------------------------------------------------

bool TFinanceDataLoader::IsFileDocument() const
{
    const TDocument *doc = FFin.Document();
    return dynamic_cast<const TDocExcel *>(doc) || dynamic_cast<const TDocHTML *>(doc) ||
        dynamic_cast<const TDocCSV *>(doc);
}

bool TFinanceDataLoader::CellIsMarker(int ARow, int AColumn) const
{
    return IsMarkerAt(FFin.InitialData(), ARow, AColumn);
}

TFinStatus TFinanceDataLoader::LoadFromArray(bool AIsShowSettings)
{
    if (auto *crm = dynamic_cast<ICrmDocument *>(FFin.Document()))
        crm->SaveUserFields();
    FStatus = TFinStatus::FinNone;
    FIgnoreAll = false;
    FVotes = 0;
    FFin.SetIsLoading(true);
    struct TLoadingFlag
    {
        TFinance &Fin;
        ~TLoadingFlag() { Fin.SetIsLoading(false); }
    } loading{FFin};

    ReportLoadStep("settings");
    try {
        FFin.Clear(false);
        if (AIsShowSettings)
            CreateStandardRatios(&FFin);
        CreateSellingParameters();
        FFin.SetRows(int(FFin.InitialData().size()));
        if (FFin.Rows() < 2)
            return TFinStatus::FinNone;
        FFin.SetCols(int(FFin.InitialData()[0].size()));
        NormalizeHeaderNames();
        if (FFin.ParametersInitial().empty()) {
            ReplaceLineBreaks(FFin.EditInitialData());
            CreateColumnParameters();
        }
        if (AIsShowSettings) {
            FFin.ParametersTimePossible().clear();
            FFin.ParametersSumPossible().clear();
            for (const std::unique_ptr<TParameter> &p : FFin.ParametersInitial())
                if (!p->IsVirtual())
                    TypeColumn(p.get());
        }
        // Refused before it is built (and before the options are asked for).
        if (FCheckMemory) {
            const qint64 need = EstimatedBytes();
            const qint64 limit = AnalysisMemoryLimit();
            if (need > limit) {
                const QString message = AnalyseMemoryMessage(FFin.Document());
                AppLog().WarnValues({QStringLiteral("TFinanceDataLoader.LoadFromArray"), message,
                                     QStringLiteral("%1 MB needed, %2 MB allowed").arg(need >> 20).arg(limit >> 20)});
                throw EOutOfMemory(message);
            }
        }
        FSettingsShown = false;
        if (AIsShowSettings && (!ApplyProjectColumnSettings() || FFin.IsTemplate() || FFin.IsTutorialForm())) {
            FSettingsShown = true;
            if (!FFin.QrdFile() || !FFin.QrdFile()->IsFromFile) {
                if (!FFin.ParametersTimePossible().empty())
                    FFin.SetParameterTime(FFin.ParametersTimePossible().front());
                if (!FFin.ParametersSumPossible().empty() &&
                    !(FFin.QRD() && FFin.QRD()->Money == QStringLiteral("DontUse")))
                    FFin.SetParameterMoney(FFin.ParametersSumPossible().front());
            }
            if (FFin.OnShowSettings() && !FFin.OnShowSettings()(&FFin))
                return TFinStatus::FinSettingsCancel;
            if (TRatio *countTrend = FFin.RatioCountTrend(); countTrend && FFin.IsMoneyUsed())
                countTrend->Controls.Exclude(TRatioControl::rcFullPivot);
        }
        if (FFin.Parameters().empty())
            throw EFinanceDataLoader(QStringLiteral("Initialization"), QStringLiteral("Parameters.Count = 0"));
    } catch (const std::bad_alloc &) {
        // Out of memory is no step to go on after: the load as a whole fails.
        throw;
    } catch (const EOutOfMemory &) {
        throw;
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerWarn(&FFin, e, QStringLiteral("TFinanceDataLoader.LoadFromArray: Initialization"));
    }

    TCursorSaver cursor;
    if (FFin.ParameterTime())
        FFin.ParameterTime()->SetParameterType(TParameterType::ptDate);
    FFin.SetRows(0);
    {
        TFeedbackPart part(FFeedback, 0, 70, TzkSysUtils::TranslateText(QStringLiteral("Reading rows")));
        const TFinStatus rows = ReadRows();
        if (rows != TFinStatus::FinNone)
            return rows;
    }
    TFeedbackPart part(FFeedback, 70, 100, TzkSysUtils::TranslateText(QStringLiteral("Building clusters")));
    ReportLoadStep("clusters");

    // Each cluster takes its rows in date order: the order is worked out once for all columns.
    const TGridArray &data = FFin.InitialData();
    const TTimonList &byIndex = FFin.Timons();
    // The records lie all over memory in date order: read by blocks on the threads,
    // each fetched a few rows ahead.
    // Whether it holds each row once, as All holds the kernel's rows: then each list
    // fills up to its count exactly, and the walks write the rows at their places.
    const TTimonList &byDate = FFin.TimeOrderedRows();
    std::vector<int> timeOrder(byDate.size());
    std::atomic<bool> eachOnce = byDate.size() == byIndex.size();
    {
        std::vector<quint64> seen(eachOnce ? (byIndex.size() + 63) / 64 : 0, 0);
        constexpr std::size_t Block = std::size_t(1) << 16;
        ParallelFor((byDate.size() + Block - 1) / Block, [&](std::size_t b) {
            const std::size_t end = std::min(byDate.size(), (b + 1) * Block);
            const auto rows = byDate.data();
            bool once = eachOnce.load(std::memory_order_relaxed);
            for (std::size_t i = b * Block; i < end; ++i) {
                constexpr std::size_t Ahead = 16;
                if (i + Ahead < end)
                    __builtin_prefetch(rows[i + Ahead]);
                const int index = rows[i]->Index;
                timeOrder[i] = index;
                if (!once)
                    continue;
                const quint64 bit = quint64(1) << (index & 63);
                once = index >= 0 && std::size_t(index) < byIndex.size() &&
                    !(std::atomic_ref<quint64>(seen[std::size_t(index) / 64]).fetch_or(bit, std::memory_order_relaxed) &
                      bit);
            }
            if (!once)
                eachOnce.store(false, std::memory_order_relaxed);
        });
    }
    const bool atPlaces = eachOnce.load();
    // Each text column builds its own clusters.
    std::optional<TFeedbackPart> step(std::in_place, FFeedback, 0, 30);
    TSharedProgress built(FFeedback, qint64(FColumns.size()) * qint64(timeOrder.size()));
    ParallelFor(
        FColumns.size(),
        [&](std::size_t AIndex) {
            const std::unique_ptr<TColumnState> &state = FColumns[AIndex];
            if (!state->Text || !state->Clusters)
                return;
            TParameter *p = state->Parameter;
            // The clusters are numbered in their folded order, as the case-insensitive
            // list keeps them.
            const std::size_t clusters = state->Clusters->Size();
            // AIdOf(k) is the cluster of the row of index k, AFetch(k) fetches what it reads.
            const auto build = [&](const auto &AIdOf, const auto &AFetch) {
                // The rows of each cluster, and the row of a cluster of one row: that one's
                // list is made with the cluster, without the walk in date order.
                std::vector<int> counts(clusters, 0), rowOf(clusters, 0);
                for (std::size_t k = 0; k < byIndex.size(); ++k)
                    if (const int id = AIdOf(k); id >= 0) {
                        ++counts[std::size_t(id)];
                        rowOf[std::size_t(id)] = int(k);
                    }
                // A column of unique texts has no list to fill by the walk.
                const bool walk = std::any_of(counts.begin(), counts.end(), [](int ACount) { return ACount > 1; });
                // Where the walk writes each cluster's next row: the lists are made at their
                // size, and the walk reads this table only, not the clusters all over
                // memory. None for a cluster of one row or none.
                std::vector<TRowHandle *> to(walk && atPlaces ? clusters : 0, nullptr);
                std::vector<TTimonList *> lists(walk && !atPlaces ? clusters : 0);
                TClusterBlock &block = *state->Clusters;
                p->AddClusterBlock(std::move(state->Clusters));
                p->AttachClusters(block);
                // Each cluster's list made at its size; a column of a million clusters by
                // pieces on the threads.
                ZkEngine::ForClusterBlocks(clusters, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
                    for (std::size_t id = AFrom; id < ATo; ++id) {
                        // The row of a cluster a few steps on is fetched while this one is filled.
                        constexpr std::size_t Ahead = 16;
                        if (id + Ahead < ATo)
                            __builtin_prefetch(byIndex.Handles() + rowOf[id + Ahead]);
                        TTimonList &rows = block.At(id)->EditTimons();
                        if (const int count = counts[std::size_t(id)]; count == 1) {
                            rows.assign(1, byIndex[std::size_t(rowOf[std::size_t(id)])]);
                        } else if (count > 1 && atPlaces) {
                            rows.resize(std::size_t(count));
                            to[id] = rows.Handles();
                        } else if (count > 1) {
                            rows.reserve(std::size_t(count));
                            lists[id] = &rows;
                        }
                    }
                });
                std::vector<int>().swap(rowOf);
                for (std::size_t i = 0; i < timeOrder.size() && walk; ++i) {
                    if ((i & 4095) == 4095)
                        built.Add(4096);
                    // The rows come in date order, scattered over the row lists.
                    constexpr std::size_t Ahead = 32;
                    if (i + Ahead < timeOrder.size()) {
                        const auto next = std::size_t(timeOrder[i + Ahead]);
                        AFetch(next);
                        __builtin_prefetch(byIndex.Handles() + next);
                    }
                    const int index = timeOrder[i];
                    const int id = AIdOf(std::size_t(index));
                    if (id < 0)
                        continue;
                    if (atPlaces) {
                        if (TRowHandle *&at = to[std::size_t(id)])
                            *at++ = byIndex.Handles()[index];
                    } else if (counts[std::size_t(id)] > 1) {
                        lists[std::size_t(id)]->push_back(byIndex[std::size_t(index)]);
                    }
                }
                if (!walk)
                    built.Add(qint64(timeOrder.size()));
            };
            // The row of index k is row k + 1 of the cell array, whose code names its
            // cluster, unless rows left the array: then the rows' clusters were kept.
            const bool byCode =
                !state->CodeCluster.empty() && data.VisitColumnCodes(state->Column, [&](const auto *ACodes) {
                    const int *clusterOf = state->CodeCluster.data();
                    build([&](std::size_t k) { return clusterOf[ACodes[k + 1]]; },
                          [&](std::size_t k) { __builtin_prefetch(&ACodes[k + 1]); });
                });
            if (!byCode)
                build([&](std::size_t k) { return state->RowCluster[k]; },
                      [&](std::size_t k) { __builtin_prefetch(&state->RowCluster[k]); });
            p->RowsChanged();
            std::vector<int>().swap(state->RowCluster);
            std::vector<int>().swap(state->CodeCluster);
        },
        [&](std::size_t) { built.Report(); });
    FColumns.clear();

    ReportLoadStep("numeric ranges");
    step.emplace(FFeedback, 30, 35);
    FFin.NormalizeParameters();
    ReportLoadStep("cluster rows by date");
    step.emplace(FFeedback, 35, 50);
    FFin.SortClusterRows(FFeedback.Callback());
    ReportLoadStep("time clusters");
    step.emplace(FFeedback, 50, 60);
    if (FFin.ParameterTime())
        FFin.CreateTimeClusters();
    else
        FFin.All()->RecalculatePeriods();
    step.emplace(FFeedback, 60, 90);
    FFeedback.CheckCanceled();
    TParameterList &analysed = FFin.Parameters();
    if (TParameter *time = FFin.ParameterTime()) {
        const auto it = std::find(analysed.begin(), analysed.end(), time);
        if (it != analysed.end())
            std::iter_swap(analysed.begin(), it);
    }
    ReportLoadStep("multi-value and stage clusters");
    FFin.SplitMultiValueClusters();
    FFin.OrderStageClusters();
    ReportLoadStep("periods");
    // It may not raise: the cancel is heard after it. The clusters wait for the caller's
    // periods when it sets its own.
    FFin.RecalculatePeriods(!FPeriodsByCaller,
                            [this](qint64 ADone, qint64 ATotal) { FFeedback.SetProgress(100.0 * ADone / ATotal); });
    FFeedback.CheckCanceled();
    ReportLoadStep("funnel, period clusters, filters");
    FFin.AccumulateFunnelStages();
    step.emplace(FFeedback, 90, 100);
    if (FFin.QRD() && !FFin.QRD()->AutoFilter.isEmpty())
        FFin.AddAutoFilter();
    const int times = AIsShowSettings ? 1 : 2;
    for (int k = 0; k < times; ++k)
        FFin.AddPeriodClusters(TPeriodClustersType::Total);
    if (FFin.QrdFile())
        for (TQRDCN *entry : *FFin.QrdFile()->ColumnsList())
            if (entry->PeriodClustersType != TPeriodClustersType::None &&
                entry->PeriodClustersType != TPeriodClustersType::Total)
                for (int k = 0; k < times; ++k)
                    FFin.AddPeriodClusters(entry->PeriodClustersType);
    FFin.ReadUserFilters();
    FFin.ReadUserRatios();
    if (!FFin.ParameterTime() && !analysed.empty())
        FFin.All()->SetParameter(analysed.front());
    if (FStatus == TFinStatus::FinNone)
        FStatus = TFinStatus::FinOk;
    return FStatus;
}

void TFinanceDataLoader::ReadCodeDate(TColumnState &AState, const QString &AText, quint32 ACode)
{
    // A month column ("mm.yyyy") reads as the first of each month.
    TDateTime d = 0;
    const bool ok =
        TryParseDate(AText, d) || (IsMonthYearText(AText) && TryParseDate(QStringLiteral("01.") + AText, d));
    AState.CodeDate[ACode] = ok ? d : std::numeric_limits<double>::quiet_NaN();
    AState.CodeDateRead[ACode] = 1;
}

// The share of the row step that the first pass of the road by columns takes.
constexpr double ByColumnsFirstPass = 30;

namespace {

// The separators a number may be read with, as bits of a code's readings.
constexpr quint8 CommaBit = 1;
constexpr quint8 PointBit = 2;
constexpr quint8 OtherBit = 4; // the kernel's own separator when it is neither
constexpr quint8 AllSeparators = CommaBit | PointBit | OtherBit;

quint8 SeparatorBit(QChar ASeparator)
{
    return ASeparator == QLatin1Char(',') ? CommaBit : ASeparator == QLatin1Char('.') ? PointBit : OtherBit;
}

// The text holds a comma, a point or ASeparator: one pass over a short text.
bool HasSeparator(QStringView AText, QChar ASeparator)
{
    for (const QChar c : AText)
        if (c == QLatin1Char(',') || c == QLatin1Char('.') || c == ASeparator)
            return true;
    return false;
}

} // namespace

namespace {

// A hash of a text, four units at a time: only equal texts must hash alike.
quint32 KeyHash(QStringView AText)
{
    constexpr quint64 K = 0x9E3779B97F4A7C15ULL;
    quint64 h = quint64(AText.size()) * K;
    const char16_t *p = AText.utf16();
    qsizetype n = AText.size();
    for (; n >= 4; n -= 4, p += 4) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * K;
        h ^= h >> 29;
    }
    for (; n > 0; --n, ++p)
        h = (h ^ *p) * K;
    h ^= h >> 32;
    return quint32(h * K >> 32);
}

// For each key, the position of the first key equal to it (its own when it is the
// first). Equal keys have equal hashes and so fall in one shard; each shard is walked in
// key order, so the shards side by side give what one walk over all keys gives.
std::vector<int> FirstOfEqualKeys(const std::vector<QString> &AKeys, const std::vector<quint32> &AHashes)
{
    const std::size_t count = AKeys.size();
    // Shards by the hash's top bits keep each table small enough for the cache.
    const int shardBits = count < (1 << 16) ? 0 : 6;
    const std::size_t shards = std::size_t(1) << shardBits;
    const auto shardOf = [&](quint32 AHash) { return shardBits == 0 ? 0 : std::size_t(AHash >> (32 - shardBits)); };
    std::vector<int> starts(shards + 1, 0);
    for (const quint32 hash : AHashes)
        ++starts[shardOf(hash) + 1];
    for (std::size_t s = 0; s < shards; ++s)
        starts[s + 1] += starts[s];
    std::vector<int> byShard;
    ResizeOnThreads(byShard, count);
    {
        std::vector<int> next(starts.begin(), starts.end() - 1);
        for (std::size_t k = 0; k < count; ++k)
            byShard[std::size_t(next[shardOf(AHashes[k])]++)] = int(k);
    }
    // One table for all shards, each shard's part at most two thirds full so that
    // probes stay short.
    struct TSlot
    {
        quint32 Hash;
        int Position; // -1: free
    };
    std::vector<std::size_t> tableAt(shards + 1, 0);
    for (std::size_t s = 0; s < shards; ++s)
        tableAt[s + 1] =
            tableAt[s] + std::bit_ceil(std::max<std::size_t>(16, 3 * std::size_t(starts[s + 1] - starts[s]) / 2));
    // Each shard marks its part free on its thread.
    std::vector<TSlot> slots;
    ResizeOnThreads(slots, tableAt[shards]);
    std::vector<int> first;
    ResizeOnThreads(first, count);
    ParallelFor(shards, [&](std::size_t AShard) {
        TSlot *table = slots.data() + tableAt[AShard];
        const std::size_t mask = tableAt[AShard + 1] - tableAt[AShard] - 1;
        std::fill(table, table + mask + 1, TSlot{0, -1});
        for (int k = starts[AShard]; k < starts[AShard + 1]; ++k) {
            const int j = byShard[std::size_t(k)];
            const quint32 hash = AHashes[std::size_t(j)];
            for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
                const TSlot slot = table[at];
                if (slot.Position < 0) {
                    table[at] = {hash, j};
                    first[std::size_t(j)] = j;
                    break;
                }
                if (slot.Hash == hash && AKeys[std::size_t(slot.Position)] == AKeys[std::size_t(j)]) {
                    first[std::size_t(j)] = slot.Position;
                    break;
                }
            }
        }
    });
    return first;
}

// The cluster of every text of a text column that the kept rows AKept meet, by code,
// numbered in the order of their folded texts (QString's operator<).
template <typename TState>
void MakeTextClusters(TFinance &AFin, TState &AState, const std::vector<int> &AKept)
{
    Q_ASSERT(!AState.Clusters);
    // The texts in the order their rows first meet them; a marker cell is in no cluster.
    const TGridArray &data = AFin.InitialData();
    std::vector<std::pair<quint32, int>> fresh; // code, its first row
    fresh.reserve(std::min<std::size_t>(data.ColumnCodeCount(AState.Column), AKept.size()));
    WithCodesOf(data, AState.Column, [&](auto ACodeOf) {
        for (int L : AKept) {
            const quint32 code = ACodeOf(L);
            int &id = AState.CodeCluster[code];
            if (id != TState::Unread)
                continue;
            if (AState.CodeMarker[code] == 1) {
                id = -1;
                continue;
            }
            id = TState::Pending;
            fresh.emplace_back(code, L);
        }
    });
    // A column of texts that hardly repeat has as many as it has rows: their keys, the
    // texts of equal keys and the clusters are found side by side, only their numbering
    // in that order.
    constexpr std::size_t Piece = 1 << 14;
    const std::size_t pieces = (fresh.size() + Piece - 1) / Piece;
    // The keys start as the grid's texts, not copied: the grid does not change meanwhile,
    // and a text that is its own folded key (ids, codes) then costs no copy at all.
    std::vector<QString> keys;
    ResizeOnThreads(keys, fresh.size());
    std::vector<quint32> hashes;
    ResizeOnThreads(hashes, fresh.size());
    ParallelFor(pieces, [&](std::size_t APiece) {
        for (std::size_t j = APiece * Piece; j < std::min(fresh.size(), (APiece + 1) * Piece); ++j) {
            const QStringView text = data.CellView(fresh[j].second, AState.Column);
            keys[j] = FoldedName(QString::fromRawData(text.data(), text.size()));
            hashes[j] = KeyHash(keys[j]);
        }
    });
    // Texts that differ only in letter case share the cluster of the first.
    std::vector<int> ids = FirstOfEqualKeys(keys, hashes);
    std::vector<quint32>().swap(hashes);
    std::vector<std::size_t> made; // the fresh text of each distinct key
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        // The first of equal keys comes before the others: its place is known by then.
        int &id = ids[j];
        if (id == int(j)) {
            id = int(made.size());
            made.push_back(j);
        } else {
            id = ids[std::size_t(id)];
        }
    }
    // Each new key moves down to its place among the distinct ones (never above its own).
    for (std::size_t m = 0; m < made.size(); ++m)
        if (made[m] != m)
            keys[m] = std::move(keys[made[m]]);
    keys.resize(made.size());
    // The clusters are numbered, and lie in the block, in the folded order the column
    // lists them in: the passes over the list then walk the block from end to end.
    const std::vector<int> order = KeyOrder(keys);
    {
        std::vector<int> rank;
        ResizeOnThreads(rank, order.size());
        for (std::size_t r = 0; r < order.size(); ++r)
            rank[std::size_t(order[r])] = int(r);
        for (std::size_t j = 0; j < fresh.size(); ++j)
            AState.CodeCluster[fresh[j].first] = rank[std::size_t(ids[j])];
    }
    std::vector<int>().swap(ids);
    // A cluster's name is the text its first row has, shared with the grid (a column of
    // unique texts would otherwise hold each twice). Taken on this thread: each counts on
    // the holders of its piece of the grid's texts, which the threads would contend for.
    std::vector<QString> &names = keys;
    for (std::size_t m = 0; m < made.size(); ++m)
        names[m] = data.SharedCell(fresh[made[m]].second, AState.Column);
    AState.Clusters = std::make_unique<TClusterBlock>(&AFin, made.size(), [&](TCluster *c, std::size_t r) {
        // The names are read in their order, all over the list: fetched ahead.
        constexpr std::size_t Ahead = 16;
        if (r + Ahead < order.size())
            __builtin_prefetch(&names[std::size_t(order[r + Ahead])]);
        c->SetParameter(AState.Parameter);
        c->SetName(std::move(names[std::size_t(order[r])]));
    });
}

} // namespace

// A switch of the decimal separator part way through the rows: from the kept row
// Kept, at the read of column Position of it (-1: the amount), on.
struct TFinanceDataLoader::TSeparatorSwitch
{
    std::size_t Kept = 0;
    int Position = 0;
    QChar Separator;
};

TFinStatus TFinanceDataLoader::ReadRowsByColumns(std::vector<bool> &AKeep, TColumnState *AMoneyState,
                                                 TColumnState *ATimeState)
{
    const TGridArray &data = FFin.InitialData();
    TParameter *money = FFin.ParameterMoney();
    const qsizetype rowCount = data.size();
    const QChar initial = FFin.FormatSet().DecimalSeparator;
    const quint8 initialBit = SeparatorBit(initial);
    const bool prompts = IsFileDocument();
    const THeaderData header = FFin.HeaderData();

    // Every distinct text of every column read once, each column by itself: a number
    // with every separator it reads with (the value does not depend on which), a date
    // with the current one.
    std::vector<quint8> failed(FColumns.size(), 0);
    std::optional<TFeedbackPart> step(std::in_place, FFeedback, 0, ByColumnsFirstPass);
    std::optional<TSharedProgress> progress(std::in_place, FFeedback, qint64(FColumns.size()) * (rowCount - 1));
    // A column of many distinct numbers (ids, amounts) is read by pieces of its rows on the
    // threads besides: a text two pieces meet is read by both, to the same values.
    constexpr qsizetype SplitPiece = qsizetype(1) << 16;
    ParallelFor(
        FColumns.size(),
        [&](std::size_t AIndex) {
            TColumnState &s = *FColumns[AIndex];
            const bool isMoney = &s == AMoneyState;
            const bool split = s.ReadsNumbers && !s.Dates && rowCount > 2 * SplitPiece &&
                data.ColumnCodeCount(s.Column) > std::size_t(SplitPiece);
            WithCodesOf(data, s.Column, [&](auto ACodeOf) {
                const auto readRows = [&](qsizetype AFrom, qsizetype ATo) {
                    for (qsizetype L = AFrom; L < ATo; ++L) {
                        if ((L & 4095) == 0)
                            progress->Add(4096);
                        const quint32 code = ACodeOf(L);
                        if (std::atomic_ref<qint8>(s.CodeMarker[code]).load(std::memory_order_relaxed) !=
                            TColumnState::Unread)
                            continue;
                        const QStringView cell = data.CellView(L, s.Column);
                        const bool marker = cell == EmptyCellMarker;
                        if (s.ReadsNumbers && (!marker || isMoney)) {
                            quint8 readings = AllSeparators;
                            double v = 0;
                            if (!TrimmedControl(cell).isEmpty()) {
                                readings = 0;
                                double read = 0;
                                if (ReadDecimal(cell, initial, read)) {
                                    readings |= initialBit;
                                    v = read;
                                }
                                // Without either separator a text reads alike with every one.
                                if (!HasSeparator(cell, initial))
                                    readings = readings ? AllSeparators : 0;
                                for (QChar other : {QLatin1Char(','), QLatin1Char('.')})
                                    if (other != initial && !(readings & SeparatorBit(other)) &&
                                        ReadDecimal(cell, other, read)) {
                                        readings |= SeparatorBit(other);
                                        v = read;
                                    }
                            }
                            std::atomic_ref<double>(s.CodeNumber[code]).store(v, std::memory_order_relaxed);
                            std::atomic_ref<quint8>(s.CodeNumberRead[code]).store(readings, std::memory_order_relaxed);
                            if (!(readings & initialBit))
                                std::atomic_ref<quint8>(failed[AIndex]).store(1, std::memory_order_relaxed);
                        }
                        if (s.Dates && !marker)
                            ReadCodeDate(s, cell.toString(), code);
                        // Marked read last: a piece that finds it read finds its number there too.
                        std::atomic_ref<qint8>(s.CodeMarker[code]).store(marker ? 1 : 0, std::memory_order_release);
                    }
                };
                if (!split) {
                    readRows(1, rowCount);
                    return;
                }
                ParallelFor(std::size_t((rowCount - 1 + SplitPiece - 1) / SplitPiece), [&](std::size_t APiece) {
                    const qsizetype from = 1 + qsizetype(APiece) * SplitPiece;
                    readRows(from, std::min(rowCount, from + SplitPiece));
                });
            });
        },
        [&](std::size_t) { progress->Report(); });
    step.reset();
    // A number that does not read with the current separator switches it (or is bad)
    // part way through the rows: the rows read their numbers in order, as the separator
    // then stands.
    const bool switching = std::find(failed.begin(), failed.end(), 1) != failed.end();
    QChar separator = initial;
    std::vector<TSeparatorSwitch> switches;
    // A number cell read with the separator as it stands, switching it as ReadNumber does.
    const auto readNumber = [&](const TColumnState &AState, quint32 ACode, std::size_t AKept, int APosition) {
        const quint8 readings = AState.CodeNumberRead[ACode];
        if (readings & SeparatorBit(separator))
            return true;
        if (std::abs(FVotes) >= MaxDecimalVotes)
            return false;
        for (QChar candidate : {QLatin1Char(','), QLatin1Char('.')}) {
            if (candidate == separator || !(readings & SeparatorBit(candidate)))
                continue;
            separator = candidate;
            TFormatSettings fs = FFin.FormatSet();
            fs.DecimalSeparator = candidate;
            FFin.SetFormatSet(fs);
            FVotes += candidate == QLatin1Char('.') ? 1 : -1;
            switches.push_back({AKept, APosition, candidate});
            return true;
        }
        return false;
    };

    // The rows kept and their records, in row order.
    TParameter *time = FFin.ParameterTime();
    const int moneyColumn = money ? money->IndexInDataSet() : -1;
    const int timeColumn = time ? time->IndexInDataSet() : -1;
    TColumnState *timeState = ATimeState && ATimeState->Dates ? ATimeState : nullptr;
    ReportLoadStep("row records");
    std::vector<int> kept;
    kept.reserve(std::size_t(rowCount - 1));
    // A kept row's record: its date (0 for none), its amount, the rest as a fresh load
    // has them; ALeast and AMost widen to the date.
    const auto fillRecord = [&](TTimon *t, qsizetype L, double AMoney, TDateTime &ALeast, TDateTime &AMost) {
        t->Time = 0;
        if (timeState) {
            const quint32 code = data.CellCode(L, timeColumn);
            if (!timeState->CodeMarker[code])
                t->Time = CodeDate(*timeState, data, L, code, separator);
            if (t->Time != 0) {
                if (ALeast == 0 || ALeast > t->Time)
                    ALeast = t->Time;
                if (AMost == 0 || AMost < t->Time)
                    AMost = t->Time;
            }
        }
        if (money)
            t->Money = RoundAmount(AMoney);
        t->Filter = 1;
        t->Cross = 0;
        t->Period = TPeriodType::ptDefault;
    };
    step.emplace(FFeedback, ByColumnsFirstPass, 50);
    if (!switching) {
        // No number switches the separator or is bad, so no row waits for another: the
        // rows are read in pieces side by side, the records made in row order between.
        constexpr qsizetype Piece = qsizetype(1) << 16;
        const auto pieces = std::size_t((rowCount - 1 + Piece - 1) / Piece);
        const auto firstOf = [](std::size_t APiece) { return 1 + qsizetype(APiece) * Piece; };
        const auto reportPieces = [&](std::size_t ADone) { FFeedback.Advance(qint64(ADone), qint64(2 * pieces)); };
        std::vector<std::vector<int>> keptOf(pieces);
        ParallelFor(
            pieces,
            [&](std::size_t APiece) {
                const qsizetype from = firstOf(APiece), to = std::min(rowCount, from + Piece);
                std::vector<int> &rows = keptOf[APiece];
                rows.reserve(std::size_t(to - from));
                for (qsizetype L = from; L < to; ++L)
                    if (!IsMarkerRow(data, L, timeColumn, moneyColumn))
                        rows.push_back(int(L));
            },
            reportPieces);
        std::vector<std::size_t> startOf(pieces + 1, 0);
        for (std::size_t p = 0; p < pieces; ++p) {
            startOf[p + 1] = startOf[p] + keptOf[p].size();
            for (int L : keptOf[p])
                AKeep[std::size_t(L)] = true;
            kept.insert(kept.end(), keptOf[p].begin(), keptOf[p].end());
            std::vector<int>().swap(keptOf[p]);
        }
        const std::size_t firstRecord = FFin.Timons().size();
        FFin.AddTimons(kept.size());
        const TTimonList &records = FFin.Timons();
        // The earliest and latest date of each piece; 0 for none.
        std::vector<std::pair<TDateTime, TDateTime>> spanOf(pieces, {0, 0});
        ParallelFor(
            pieces,
            [&](std::size_t APiece) {
                auto &[least, most] = spanOf[APiece];
                for (std::size_t k = startOf[APiece]; k < startOf[APiece + 1]; ++k) {
                    const qsizetype L = kept[k];
                    fillRecord(records[firstRecord + k], L,
                               money ? AMoneyState->CodeNumber[data.CellCode(L, moneyColumn)] : 0, least, most);
                }
            },
            [&](std::size_t ADone) { reportPieces(pieces + ADone); });
        for (const auto &[least, most] : spanOf) {
            if (least != 0 && (FFin.DateTimeMin() == 0 || FFin.DateTimeMin() > least))
                FFin.SetDateTimeMin(least);
            if (most != 0 && (FFin.DateTimeMax() == 0 || FFin.DateTimeMax() < most))
                FFin.SetDateTimeMax(most);
        }
    }
    for (qsizetype L = 1; L < rowCount && switching; ++L) {
        if ((L & 4095) == 0)
            FFeedback.Advance(L, rowCount);
        if (IsMarkerRow(data, L, timeColumn, moneyColumn))
            continue;
        const std::size_t k = kept.size();
        bool bad = false;
        quint32 moneyCode = 0;
        if (money) {
            moneyCode = data.CellCode(L, moneyColumn);
            bad = switching && !readNumber(*AMoneyState, moneyCode, k, -1);
        }
        if (bad && prompts) {
            if (FIgnoreAll)
                continue;
            const int sourceRow = header.HeaderTop == -1 ? int(L) + 1 : int(L) + header.HeaderBottom;
            const TDataErrorResult answer = TfmDataError::Ask(QString::number(sourceRow), money->Name(),
                                                              QLatin1Char('"') + data.Cell(L, moneyColumn) +
                                                                  QStringLiteral("\" ") + GlobalStrings.IsNotValidNum);
            FStatus = TFinStatus::FinPartDataErr;
            if (answer == TDataErrorResult::erIgnore)
                continue;
            if (answer == TDataErrorResult::erIgnoreAll) {
                FIgnoreAll = true;
                continue;
            }
            return answer == TDataErrorResult::erCancel && FSettingsShown ? TFinStatus::FinSettingsRepeat
                                                                          : TFinStatus::FinDataErr;
        }
        if (bad)
            AMoneyState->FailedRows.push_back(k);
        TDateTime least = FFin.DateTimeMin(), most = FFin.DateTimeMax();
        fillRecord(FFin.AddTimon(), L, bad || !money ? 0 : AMoneyState->CodeNumber[moneyCode], least, most);
        if (least != FFin.DateTimeMin())
            FFin.SetDateTimeMin(least);
        if (most != FFin.DateTimeMax())
            FFin.SetDateTimeMax(most);
        if (switching)
            for (std::size_t i = 0; i < FColumns.size(); ++i) {
                TColumnState &s = *FColumns[i];
                if (!s.Numerical || &s == AMoneyState)
                    continue;
                const quint32 code = data.CellCode(L, s.Column);
                if (!s.CodeMarker[code] && !readNumber(s, code, k, int(i)))
                    s.FailedRows.push_back(k);
            }
        AKeep[std::size_t(L)] = true;
        kept.push_back(int(L));
    }
    FFin.SetRows(FFin.Rows() + int(kept.size()));

    // Each column fills its own values, dates and clusters. A marker amount keeps its
    // reading, as the record's amount does; a number that did not read is 0.
    ReportLoadStep("columns");
    step.emplace(FFeedback, 50, 100);
    progress.emplace(FFeedback, qint64(FColumns.size()) * qint64(kept.size()));
    // The columns' lists are taken on this thread.
    for (const std::unique_ptr<TColumnState> &state : FColumns) {
        if (state->Numerical && state->ValueList)
            state->ValueList->reserve(kept.size());
        if (state->Dates)
            state->DateList->reserve(kept.size());
    }
    // A column of many texts starts first: its clusters take longest (their making goes
    // to the threads besides), and the other columns fill the threads meanwhile.
    constexpr quint32 ManyTexts = 1 << 16;
    std::vector<std::size_t> columnOrder(FColumns.size());
    std::iota(columnOrder.begin(), columnOrder.end(), std::size_t(0));
    std::stable_partition(columnOrder.begin(), columnOrder.end(), [&](std::size_t AIndex) {
        return FColumns[AIndex]->Text && data.ColumnCodeCount(FColumns[AIndex]->Column) >= ManyTexts;
    });
    // What a column's clusters pass through is freed on a pool thread's heap, where the
    // steps after, on other threads, would not find it: it goes back as it is freed.
    const THeapReleaseScope release;
    ParallelFor(
        FColumns.size(),
        [&](std::size_t AOrder) {
            const std::size_t AIndex = columnOrder[AOrder];
            TColumnState &s = *FColumns[AIndex];
            const bool numbers = s.Numerical && s.ValueList;
            // Every kept row appends its entry below: the lists are not filled with zeros first.
            if (numbers)
                s.ValueList->clear();
            if (s.Dates)
                s.DateList->clear();
            if (s.Text && !s.Clusters)
                MakeTextClusters(FFin, s, kept);
            // The time column's dates were read after the amount, the others at their place in the row.
            const int position = &s == timeState ? -1 : int(AIndex);
            std::size_t nextSwitch = 0, nextFailed = 0;
            QChar dateSeparator = initial;
            WithCodesOf(data, s.Column, [&](auto ACodeOf) {
                for (std::size_t k = 0; k < kept.size(); ++k) {
                    if ((k & 4095) == 4095)
                        progress->Add(4096);
                    const qsizetype L = kept[k];
                    const quint32 code = ACodeOf(L);
                    const bool marker = s.CodeMarker[code] == 1;
                    if (numbers) {
                        const bool readFailed = nextFailed < s.FailedRows.size() && s.FailedRows[nextFailed] == k;
                        nextFailed += readFailed ? 1 : 0;
                        s.ValueList->push_back((marker && &s != AMoneyState) || readFailed ? 0 : s.CodeNumber[code]);
                    }
                    if (s.Dates) {
                        while (nextSwitch < switches.size() &&
                               (switches[nextSwitch].Kept < k ||
                                (switches[nextSwitch].Kept == k && switches[nextSwitch].Position <= position)))
                            dateSeparator = switches[nextSwitch++].Separator;
                        s.DateList->push_back(marker ? 0 : CodeDate(s, data, L, code, dateSeparator));
                    }
                }
                if (s.Text)
                    for (std::size_t k = kept.size(); k-- > 0;)
                        if (const int id = s.CodeCluster[ACodeOf(kept[k])]; id >= 0) {
                            s.Parameter->SetLastCluster(s.Clusters->At(std::size_t(id)));
                            break;
                        }
            });
        },
        [&](std::size_t) { progress->Report(); });
    return TFinStatus::FinNone;
}

TDateTime TFinanceDataLoader::CodeDate(TColumnState &AState, const TGridArray &AData, qsizetype ARow, quint32 ACode,
                                       QChar ASeparator)
{
    double d = AState.CodeDate[ACode];
    if (ASeparator != AState.DateSeparator) {
        // Read again with the separator the row had; a time's fraction of a second may need it.
        auto &other = AState.OtherDates[ASeparator.unicode()];
        if (other.empty())
            other.assign(AState.CodeDate.size(), std::numeric_limits<double>::infinity());
        if (std::isinf(other[ACode])) {
            TFormatSettings fs = FFin.FormatSet();
            fs.DecimalSeparator = ASeparator;
            TDateTime read = 0;
            const QString text = AData.Cell(ARow, AState.Column);
            const bool ok = TryParseDate(text, read, fs) ||
                (IsMonthYearText(text) && TryParseDate(QStringLiteral("01.") + text, read, fs));
            other[ACode] = ok ? read : std::numeric_limits<double>::quiet_NaN();
        }
        d = other[ACode];
    }
    return std::isnan(d) ? 0 : d;
}

TFinStatus TFinanceDataLoader::ReadRows()
{
    ReportLoadStep("cell readings");
    TGridArray &data = FFin.EditInitialData();
    TParameter *money = FFin.ParameterMoney();
    TParameter *time = FFin.ParameterTime();

    FColumns.clear();
    TColumnState *moneyState = nullptr;
    TColumnState *timeState = nullptr;
    for (const std::unique_ptr<TParameter> &p : FFin.ParametersInitial()) {
        if (p->IsVirtual())
            continue;
        auto state = std::make_unique<TColumnState>();
        state->Parameter = p.get();
        state->Column = p->IndexInDataSet();
        state->Numerical = p->ParameterType() == TParameterType::ptNumerical;
        state->Dates = p->HasDateTimes();
        state->Text = p->ParameterType() == TParameterType::ptString;
        if (state->Numerical)
            state->ValueList = &p->EditValues();
        if (state->Dates)
            state->DateList = &p->EditDateTimes();
        if (p.get() == money)
            moneyState = state.get();
        if (p.get() == time)
            timeState = state.get();
        FColumns.push_back(std::move(state));
    }
    // The amount is read for every row, also from a column that is not analysed as numbers.
    if (money && !moneyState) {
        auto state = std::make_unique<TColumnState>();
        state->Parameter = money;
        state->Column = money->IndexInDataSet();
        moneyState = state.get();
        FColumns.push_back(std::move(state));
    }
    if (moneyState)
        moneyState->ReadsNumbers = true;
    const QChar separator = FFin.FormatSet().DecimalSeparator;
    // Each column's tables on a thread of their own: a column of ten million distinct
    // texts has a hundred MB of them, fresh pages.
    ParallelFor(FColumns.size(), [&](std::size_t AIndex) {
        const std::unique_ptr<TColumnState> &state = FColumns[AIndex];
        const std::size_t codes = data.ColumnCodeCount(state->Column);
        state->ReadsNumbers = state->ReadsNumbers || state->Numerical;
        state->CodeMarker.assign(codes, TColumnState::Unread);
        if (state->Text)
            state->CodeCluster.assign(codes, TColumnState::Unread);
        if (state->ReadsNumbers) {
            state->CodeNumber.assign(codes, 0);
            state->CodeNumberRead.assign(codes, 0);
        }
        if (state->Dates) {
            state->CodeDate.assign(codes, 0);
            state->CodeDateRead.assign(codes, 0);
            state->DateSeparator = separator;
        }
    });

    // Rows left out (marker rows, ignored bad amounts) leave the cell array as well,
    // so every kept row's record, cells and values share one position. The array
    // changes only once every row was read: a cancelled load leaves it whole.
    const qsizetype rowCount = data.size();
    std::vector<bool> keep(std::size_t(rowCount), false);
    keep[0] = true;
    FFin.ReserveTimons(std::size_t(rowCount - 1));
    const TFinStatus status = ReadRowsByColumns(keep, moneyState, timeState);
    if (status != TFinStatus::FinNone)
        return status;
    const bool dropped = FFin.Rows() + 1 != rowCount;
    for (const std::unique_ptr<TColumnState> &state : FColumns) {
        // A text column's clusters are told by the cells' codes, which change as rows
        // leave the cell array: then each kept row's cluster is kept instead.
        if (state->Text && (dropped || !data.VisitColumnCodes(state->Column, [](const auto *) {}))) {
            state->RowCluster.reserve(std::size_t(FFin.Rows()));
            WithCodesOf(data, state->Column, [&](auto ACodeOf) {
                for (qsizetype L = 1; L < rowCount; ++L)
                    if (keep[std::size_t(L)])
                        state->RowCluster.push_back(state->CodeCluster[ACodeOf(L)]);
            });
            std::vector<int>().swap(state->CodeCluster);
        }
        if (!state->Text)
            std::vector<int>().swap(state->CodeCluster);
        // Only the row phase reads them.
        std::vector<qint8>().swap(state->CodeMarker);
        std::vector<double>().swap(state->CodeNumber);
        std::vector<quint8>().swap(state->CodeNumberRead);
        std::vector<double>().swap(state->CodeDate);
        std::vector<quint8>().swap(state->CodeDateRead);
        std::vector<std::size_t>().swap(state->FailedRows);
        state->OtherDates.clear();
    }
    if (FFin.Rows() + 1 != rowCount) {
        qsizetype kept = 0;
        for (qsizetype L = 0; L < rowCount; ++L)
            if (keep[std::size_t(L)]) {
                if (kept != L)
                    data[kept] = std::move(data[L]);
                ++kept;
            }
        data.resize(kept);
    }
    FFin.DataChanged();
    return TFinStatus::FinNone;
}
