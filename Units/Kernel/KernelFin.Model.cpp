// Ratios, caches, plans, filters, parameters and ratio tables of the kernel.

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"

#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

quint64 NextKernelGeneration()
{
    // Parallel steps of the load stamp the clusters they fill. Stamps are only compared
    // for equality: each thread takes them from a block of its own, so the threads do not
    // all write one counter, a million times over.
    static std::atomic<quint64> counter{0};
    constexpr quint64 Block = 4096;
    thread_local quint64 next = 0, end = 0;
    if (next == end) {
        next = counter.fetch_add(Block) + 1;
        end = next + Block;
    }
    return next++;
}

QString FoldedName(const QString &AName)
{
    // ASCII folds to lower case; names of a large column mostly are ASCII, and ids and
    // codes mostly are their own folded form, which then shares the name's characters.
    qsizetype upper = -1;
    bool ascii = true;
    for (qsizetype i = 0; i < AName.size() && ascii; ++i) {
        const char16_t c = AName.at(i).unicode();
        ascii = c < 0x80;
        if (upper < 0 && c >= u'A' && c <= u'Z')
            upper = i;
    }
    if (ascii) {
        if (upper < 0)
            return AName;
        QString folded = AName;
        for (QChar *c = folded.data() + upper, *end = folded.data() + folded.size(); c != end; ++c)
            if (c->unicode() >= u'A' && c->unicode() <= u'Z')
                *c = QChar(char16_t(c->unicode() + (u'a' - u'A')));
        return folded;
    }
    // Upper-casing first applies the one-to-many mappings ("ß" -> "SS") that
    // toCaseFolded alone leaves out.
    return AName.toUpper().toCaseFolded();
}

quint32 TKeyIndex::HashOf(QStringView AKey)
{
    // FNV-1a over the UTF-16 units.
    quint32 h = 2166136261u;
    for (QChar c : AKey) {
        h = (h ^ c.unicode()) * 16777619u;
    }
    return h;
}

void TKeyIndex::Place(quint32 AHash, int APosition)
{
    for (std::size_t at = AHash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1))
        if (FSlots[at].Position < 0) {
            FSlots[at] = {AHash, APosition};
            return;
        }
}

void TKeyIndex::Reserve(std::size_t ACount)
{
    std::size_t size = 16;
    while (size < 2 * ACount)
        size *= 2;
    if (size <= FSlots.size())
        return;
    std::vector<TSlot> old(size);
    old.swap(FSlots);
    for (const TSlot &slot : old)
        if (slot.Position >= 0)
            Place(slot.Hash, slot.Position);
}

void TKeyIndex::Add(QStringView AKey, int APosition)
{
    if (2 * (FUsed + 1) > FSlots.size())
        Reserve(std::max<std::size_t>(FUsed + 1, 2 * FUsed));
    Place(HashOf(AKey), APosition);
    ++FUsed;
}

void TKeyIndex::Clear()
{
    std::vector<TSlot>().swap(FSlots);
    FUsed = 0;
}

int IndexOfParameter(const TParameterList &AList, const QString &AName)
{
    const QString folded = FoldedName(AName);
    for (std::size_t i = 0; i < AList.size(); ++i)
        if (AList[i] && FoldedName(AList[i]->Name()) == folded)
            return int(i);
    return -1;
}

int IndexOfFilter(const TFilterList &AList, const QString &AName)
{
    const QString folded = FoldedName(AName);
    for (std::size_t i = 0; i < AList.size(); ++i)
        if (AList[i] && FoldedName(AList[i]->Name()) == folded)
            return int(i);
    return -1;
}

// ---- TRatio ---------------------------------------------------------------------------------

TRatio::TRatio()
{
    FUserSymbol = QStringLiteral(" ");
}

std::unique_ptr<TRatio> TRatio::Clone() const
{
    auto r = std::make_unique<TRatio>();
    r->FName = FName;
    r->FUserCluster = FUserCluster;
    r->FUserSumParameter = FUserSumParameter;
    r->FUserDateParameter = FUserDateParameter;
    r->FRateType = FRateType;
    r->FRatioType = RatioType();
    r->FRatioPeriod = RatioPeriod();
    r->FUserSumValue2 = UserSumValue2();
    r->FUserSumParameter2 = FUserSumParameter2;
    r->FUserFilter = FUserFilter;
    r->FHasUserSumValue2 = FHasUserSumValue2;
    r->FUserSymbol = FUserSymbol;
    r->FFin = FFin;
    r->FDividedBy = DividedBy();
    r->FRatio2 = FRatio2;
    r->FRatio1 = FRatio1;
    r->FUniqueByColumn = FUniqueByColumn;
    r->FUserPlan = FUserPlan;
    r->FUserDateParameter2 = FUserDateParameter2;
    r->Controls = Controls;
    r->Index = Index;
    r->Valid = Valid;
    r->FSubFinRatio = FSubFinRatio;
    return r;
}

QString TRatio::GetDescriptionAuto(bool AEnglish) const
{
    const TGlobalStrings &g = AEnglish ? GlobalStringsBase : GlobalStrings;
    QString text;
    switch (RatioType()) {
    case TRatioType::Count:
        text = g.Count;
        break;
    case TRatioType::Sum:
        text = g.Sum;
        break;
    case TRatioType::Average:
        text = g.Average;
        break;
    case TRatioType::Max:
        text = g.Max;
        break;
    case TRatioType::Min:
        text = g.Min;
        break;
    default:
        break;
    }
    if (DividedBy() == TDivideByType::Allocation) {
        if (RatioType() == TRatioType::Count)
            text = g.ShareCount;
        else if (RatioType() == TRatioType::Sum)
            text = g.ShareSum;
        else
            text += QStringLiteral(", ") + g.ComparedWithAll;
    }
    const TRatioPeriod period = RatioPeriod();
    if (period == TRatioPeriod::Trend)
        text += g.CommaChange;
    else if (period == TRatioPeriod::Base)
        text += QStringLiteral(", ") + g.BasePeriod;
    return text;
}

TEvaluation TRatio::GetEvaluation(double AValue) const
{
    if (!QRD)
        return TEvaluation::None;
    for (TQRDif_ *c : *QRD->CaseIF())
        if (c->ifValue < AValue)
            return c->Evaluation;
    return TEvaluation::None;
}

bool TRatio::IsCanWithoutName() const
{
    if (FKanbanDefault)
        return true;
    if (FIsUserRatio)
        return false;
    const TRatioPeriod period = RatioPeriod();
    return (period == TRatioPeriod::Current || period == TRatioPeriod::Trend) &&
        (RatioType() == TRatioType::Count || RatioType() == TRatioType::Sum);
}

bool TRatio::IsFilterAllowed(const TTimon *ATimon) const
{
    if (FFin && !FFin->IsFilterAllowed(ATimon))
        return false;
    return !FUserFilter || FUserFilter->Passes(ATimon, RatioPeriod());
}

bool TRatio::IsTimeChanged() const
{
    return FUserDateParameter || (FUserFilter && FUserFilter->IsTimeUsed());
}

bool TRatio::IsValid() const
{
    if (!FFin)
        return false;
    const TRatioPeriod period = RatioPeriod();
    if ((RatioType() == TRatioType::Days || RatioType() == TRatioType::Text) && period == TRatioPeriod::Current)
        return true;
    if (period != TRatioPeriod::Current && !FFin->IsComparePeriods())
        return false;
    if (RatioType() != TRatioType::Count && !FFin->ParameterMoney() && !FUserSumParameter)
        return Func() != TRatioFunc::None;
    return true;
}

TParameter *TRatio::SumParameter() const
{
    if (FUserSumParameter)
        return FUserSumParameter;
    return FFin ? FFin->ParameterMoney() : nullptr;
}

bool TRatio::IsDuration() const
{
    if (RatioType() == TRatioType::Count)
        return false;
    const TParameter *p = SumParameter();
    return p && (p->FieldType() == TFieldType::ftDuration || p->FieldType() == TFieldType::ftDurationHms);
}

void TRatio::SetRatioType(TRatioType AValue)
{
    (QRD ? QRD->RatioType : FRatioType) = AValue;
}

TRatioPeriod TRatio::RatioPeriod() const
{
    return QRD ? QRD->PeriodType : FRatioPeriod;
}

void TRatio::SetRatioPeriod(TRatioPeriod AValue)
{
    (QRD ? QRD->PeriodType : FRatioPeriod) = AValue;
}

TDivideByType TRatio::DividedBy() const
{
    return QRD ? QRD->DividedBy : FDividedBy;
}

void TRatio::SetDividedBy(TDivideByType AValue)
{
    (QRD ? QRD->DividedBy : FDividedBy) = AValue;
}

TRatioFunc TRatio::Func() const
{
    return QRD ? QRD->Func : TRatioFunc::None;
}

void TRatio::SetFunc(TRatioFunc AValue)
{
    if (QRD)
        QRD->Func = AValue;
}

double TRatio::UserSumValue2() const
{
    return QRD ? QRD->Value2 : FUserSumValue2;
}

void TRatio::SetUserSumValue2(double AValue)
{
    (QRD ? QRD->Value2 : FUserSumValue2) = AValue;
}

QString TRatio::UserSymbol() const
{
    if (FUserSymbol != QStringLiteral(" "))
        return FUserSymbol;
    if (RatioType() == TRatioType::Count)
        return GlobalStrings.PC;
    return FFin ? FFin->CurrencyString() : QString();
}

QString TRatio::NameEnglish() const
{
    if (!FIsUserRatio && !FAutoFromUserRatio) {
        const QString text = GetDescriptionAuto(true);
        if (!text.isEmpty())
            return text;
    }
    return FName;
}

// ---- Caches and plans -------------------------------------------------------------------------

void TCashPeriod::Clear()
{
    FSum = 0;
    FCount = 0;
    FMax = 0;
    FMin = 0;
    FMedian = 0;
    FUnique.reset();
    FText.clear();
}

bool TCashPeriod::AddUniqueKey(const QString &AKey)
{
    if (!FUnique)
        FUnique = std::make_shared<QSet<QString>>();
    else if (FUnique.use_count() > 1)
        FUnique = std::make_shared<QSet<QString>>(*FUnique);
    const qsizetype before = FUnique->size();
    FUnique->insert(AKey);
    return FUnique->size() > before;
}

TCash::TCash(TFinance *AFin) : FBasePeriod(AFin), FCurPeriod(AFin), FCurPeriod2(AFin), FBasePeriod2(AFin)
{}

void TCash::SetCluster(TCluster *ACluster)
{
    FCluster = ACluster;
    FClusterGeneration = ACluster ? ACluster->ContentGeneration() : 0;
}

bool TCash::IsCashValid(const TCluster *ACluster, const TRatio *ARatio) const
{
    if (!ACluster || !ARatio || ACluster != FCluster || ACluster->ContentGeneration() != FClusterGeneration)
        return false;
    TParameter *textMode = ARatio->RatioType() == TRatioType::Text ? ARatio->TextColumn() : nullptr;
    return FUserDateParameter == ARatio->UserDateParameter() && FUserSumParameter == ARatio->UserSumParameter() &&
        FUserFilter == ARatio->UserFilter() && FFunc == ARatio->Func() && FUniqueByColumn == ARatio->UniqueByColumn() &&
        FUserParameter2 == ARatio->UserSumParameter2() && FUserDateParameter2 == ARatio->UserDateParameter2() &&
        FTextMode == textMode && ARatio->DividedBy() == TDivideByType::None && !ACluster->IsScoring();
}

double TPlan::GetValue(const QString &AKey) const
{
    if (AKey == GlobalStrings.Total)
        return FTotalValue;
    const auto it = FValues.constFind(AKey);
    return it != FValues.constEnd() ? it.value() : FDefaultValue;
}

// ---- Filters ----------------------------------------------------------------------------------

bool TFilter::IsValid(const TTimon *ATimon) const
{
    const auto index = std::size_t(ATimon->Index);
    return ATimon->Index >= 0 && index < FFilter.size() && FFilter[index] != 0;
}

const std::vector<quint8> &TFilter::MaskFor(TRatioPeriod APeriod) const
{
    return FIsTimeUsed && APeriod == TRatioPeriod::Base ? FFilterBase : FFilter;
}

bool TFilter::Passes(const TTimon *ATimon, TRatioPeriod APeriod) const
{
    const std::vector<quint8> &mask = MaskFor(APeriod);
    const auto index = std::size_t(ATimon->Index);
    return ATimon->Index >= 0 && index < mask.size() && mask[index] != 0;
}

std::vector<quint8> &TFilter::EditFilter()
{
    Changed();
    return FFilter;
}

std::vector<quint8> &TFilter::EditFilterBase()
{
    Changed();
    return FFilterBase;
}

void TFilter::SetIsTimeUsed(bool AValue)
{
    if (FIsTimeUsed != AValue)
        Changed();
    FIsTimeUsed = AValue;
}

// ---- Parameters -------------------------------------------------------------------------------

TParameter::TParameter(TFinance *AFinance) : FFin(AFinance)
{
    FOthers = std::make_unique<TCluster>(AFinance);
    FOthers->SetName(GlobalStrings.Others);
    FOthers->SetParameter(this);
    FClusterComparer = std::make_unique<TClusterComparer>(this);
}

TParameter::~TParameter()
{
    ClearParameterClusters();
}

TCluster *TParameter::FindCluster(const QString &AName) const
{
    QString name = AName;
    if (name.startsWith(QChar(0x25B2)) || name.startsWith(QChar(0x25BC)))
        name = name.mid(2);
    const int index = IndexOfFoldedName(name);
    return index >= 0 ? FClustersInitial[std::size_t(index)] : nullptr;
}

int TParameter::IndexOfFoldedName(const QString &AName) const
{
    const auto nameAt = [this](int AIndex) { return FoldedName(FClustersInitial[std::size_t(AIndex)]->Name()); };
    if (FNameIndexStamp != FListStamp) {
        FNameIndex.Clear();
        FNameIndex.Reserve(FClustersInitial.size());
        // The first cluster of a name keeps it.
        for (std::size_t i = 0; i < FClustersInitial.size(); ++i) {
            const QString folded = FoldedName(FClustersInitial[i]->Name());
            if (FNameIndex.Find(folded, nameAt) < 0)
                FNameIndex.Add(folded, int(i));
        }
        FNameIndexStamp = FListStamp;
    }
    return FNameIndex.Find(FoldedName(AName), nameAt);
}

// ---- Row lists ----------------------------------------------------------------------------

namespace ZkRowHandles {
namespace {

constinit TArena ArenaStore;

// The records of a table a row handle names beyond the stretch: in pieces that never move,
// so that reading one takes no lock.
constexpr std::size_t ForeignPieceBits = 16;
constexpr std::size_t ForeignPieceSize = std::size_t(1) << ForeignPieceBits;
constinit std::atomic<TTimon **> ForeignPieces[std::size_t(Foreign) >> ForeignPieceBits] = {};

struct TForeignIndex
{
    std::mutex Lock;
    std::unordered_map<const TTimon *, TRowHandle> Of;
};

TForeignIndex &ForeignIndex()
{
    // Never destroyed: a record may be named while the program ends.
    static auto *index = new TForeignIndex;
    return *index;
}

// What of the stretch is in use: free stretches by their start, and the top above
// which nothing was used yet.
struct TArenaUse
{
    std::mutex Lock;
    std::map<std::size_t, std::size_t> Free;
    std::size_t Top = 0;
    std::size_t Used = 0;
};

TArenaUse &ArenaUse()
{
    static auto *use = new TArenaUse;
    return *use;
}

constexpr std::size_t ArenaPage = 4096;

// Addresses only: the pages cost nothing until records are made in them. The largest
// stretch the system gives. Under a limit of the address space, the stretch counts
// against it: an eighth of the limit at most, about the records' share of an analysis
// that fills it (the limit may leave room for none).
TArena ReserveArena()
{
#ifdef __linux__
    constexpr std::size_t Largest = std::size_t(1) << 33, Least = std::size_t(1) << 26;
    static_assert(Largest / Unit < Foreign, "every place of the stretch has a handle");
    std::size_t most = Largest;
    if (const std::optional<std::uint64_t> limit = AddressSpaceLimit())
        most = std::min(Largest, std::bit_floor(std::size_t(*limit / 8)));
    for (std::size_t bytes = most; bytes >= Least; bytes /= 8) {
        void *base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            continue;
        // Records on large pages, even where their faults wait for memory to be
        // compacted (AdviseLargePages): a cluster's rows lie all over them and every walk
        // of the workspace reads them at random; at ten million rows a selection with
        // bars takes a fifth less, and the load takes no longer.
        madvise(base, bytes, MADV_HUGEPAGE);
        return {static_cast<char *>(base), bytes};
    }
#endif
    return {};
}

// Before main, while one thread runs: the handles read it without a lock.
[[maybe_unused]] const bool ArenaReserved = (ArenaStore = ReserveArena(), true);

} // namespace

const TArena &Arena = ArenaStore;

TRowHandle ForeignHandle(const TTimon *ATimon)
{
    TForeignIndex &index = ForeignIndex();
    const std::lock_guard<std::mutex> guard(index.Lock);
    const auto it = index.Of.find(ATimon);
    if (it != index.Of.end())
        return it->second;
    const std::size_t n = index.Of.size();
    if (n + 1 >= std::size_t(Foreign))
        throw std::length_error("more rows outside the kernel's records than a handle names");
    std::atomic<TTimon **> &piece = ForeignPieces[n >> ForeignPieceBits];
    TTimon **entries = piece.load(std::memory_order_relaxed);
    if (!entries) {
        entries = new TTimon *[ForeignPieceSize]();
        piece.store(entries, std::memory_order_release);
    }
    entries[n & (ForeignPieceSize - 1)] = const_cast<TTimon *>(ATimon);
    const TRowHandle handle = Foreign | TRowHandle(n);
    index.Of.emplace(ATimon, handle);
    return handle;
}

TTimon *ForeignRow(TRowHandle AHandle)
{
    const std::size_t n = AHandle & ~Foreign;
    return ForeignPieces[n >> ForeignPieceBits].load(std::memory_order_acquire)[n & (ForeignPieceSize - 1)];
}

TTimon *MakeRecords(std::size_t ACount)
{
#ifdef __linux__
    if (!Arena.Base || ACount == 0 || ACount > Arena.Bytes / sizeof(TTimon))
        return nullptr;
    const std::size_t bytes = (ACount * sizeof(TTimon) + ArenaPage - 1) / ArenaPage * ArenaPage;
    TArenaUse &use = ArenaUse();
    std::size_t at = 0;
    {
        const std::lock_guard<std::mutex> guard(use.Lock);
        const auto fit = std::find_if(use.Free.begin(), use.Free.end(),
                                      [bytes](const auto &AFree) { return AFree.second >= bytes; });
        if (fit != use.Free.end()) {
            at = fit->first;
            if (fit->second > bytes)
                use.Free.emplace(fit->first + bytes, fit->second - bytes);
            use.Free.erase(fit);
        } else {
            if (Arena.Bytes - use.Top < bytes)
                return nullptr;
            at = use.Top;
            use.Top += bytes;
        }
        use.Used += bytes;
    }
    if (mprotect(Arena.Base + at, bytes, PROT_READ | PROT_WRITE) != 0) {
        const std::lock_guard<std::mutex> guard(use.Lock);
        use.Free.emplace(at, bytes);
        use.Used -= bytes;
        return nullptr;
    }
    auto *records = reinterpret_cast<TTimon *>(Arena.Base + at);
    // Made on the threads: the pages of a large store are taken side by side.
    constexpr std::size_t Piece = std::size_t(1) << 16;
    if (ACount <= Piece)
        std::uninitialized_value_construct_n(records, ACount);
    else
        ParallelFor((ACount + Piece - 1) / Piece, [&](std::size_t APiece) {
            const std::size_t from = APiece * Piece;
            std::uninitialized_value_construct_n(records + from, std::min(Piece, ACount - from));
        });
    return records;
#else
    (void)ACount;
    return nullptr;
#endif
}

void FreeRecords(TTimon *ARecords, std::size_t ACount) noexcept
{
#ifdef __linux__
    std::destroy_n(ARecords, ACount);
    const std::size_t bytes = (ACount * sizeof(TTimon) + ArenaPage - 1) / ArenaPage * ArenaPage;
    std::size_t at = std::size_t(reinterpret_cast<char *>(ARecords) - Arena.Base);
    // The pages go back to the system and cost no commitment until used again.
    madvise(ARecords, bytes, MADV_DONTNEED);
    mprotect(ARecords, bytes, PROT_NONE);
    TArenaUse &use = ArenaUse();
    const std::lock_guard<std::mutex> guard(use.Lock);
    use.Used -= bytes;
    std::size_t size = bytes;
    // Joined with the free stretches on either side.
    auto next = use.Free.lower_bound(at);
    if (next != use.Free.end() && next->first == at + size) {
        size += next->second;
        next = use.Free.erase(next);
    }
    if (next != use.Free.begin()) {
        const auto previous = std::prev(next);
        if (previous->first + previous->second == at) {
            at = previous->first;
            size += previous->second;
            use.Free.erase(previous);
        }
    }
    if (at + size == use.Top)
        use.Top = at;
    else
        use.Free.emplace(at, size);
#else
    (void)ARecords;
    (void)ACount;
#endif
}

std::size_t RecordBytes()
{
    TArenaUse &use = ArenaUse();
    const std::lock_guard<std::mutex> guard(use.Lock);
    return use.Used;
}

} // namespace ZkRowHandles

void TTimonList::Reallocate(size_type ACapacity)
{
    if (ACapacity > max_size())
        throw std::length_error("a row list longer than it can count");
    if (ACapacity <= 1) {
        // Back into the list itself (a shrink of a list of at most one row).
        if (!IsInline()) {
            TRowHandle *many = FMany;
            const TRowHandle one = FSize != 0 ? many[0] : 0;
            ::operator delete(many);
            FMany = nullptr;
            FOne = one;
            FCapacity = 0;
        }
        return;
    }
    auto *rows = static_cast<TRowHandle *>(::operator new(ACapacity * sizeof(TRowHandle)));
    std::copy(Handles(), Handles() + FSize, rows);
    Free();
    FMany = rows;
    FCapacity = quint32(ACapacity);
}

void TTimonList::CheckIndex(size_type AIndex) const
{
    if (AIndex >= FSize)
        throw std::out_of_range("a row list has no such row");
}

// ---- Cluster blocks -----------------------------------------------------------------------

TClusterBlock::TClusterBlock(TFinance *AFinance, std::size_t ACount,
                             const std::function<void(TCluster *, std::size_t)> &ASetUp)
    : FCount(ACount)
{
    if (ACount == 0)
        return;
    FItems = static_cast<TCluster *>(::operator new(ACount * sizeof(TCluster), std::align_val_t(alignof(TCluster))));
    // The threads touch the block's pages first, so that the system's zeroing of them
    // is shared out too. A cluster's making does not throw.
    ZkEngine::ForClusterBlocks(ACount, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo; ++i) {
            new (FItems + i) TCluster(AFinance);
            if (ASetUp)
                ASetUp(FItems + i, i);
        }
    });
}

TClusterBlock::~TClusterBlock()
{
    if (!FItems)
        return;
    const auto end = [this](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo; ++i)
            if (FGone.empty() || !FGone[i])
                FItems[i].~TCluster();
    };
    // A block of many (a column of a million ids) ends on the threads: each cluster
    // frees its name's hold and its rows somewhere else in memory.
    ZkEngine::ForClusterBlocks(FCount, end);
    ::operator delete(FItems, std::align_val_t(alignof(TCluster)));
}

void TClusterBlock::Destroy(const TCluster *ACluster)
{
    if (!Contains(ACluster))
        return;
    const auto index = std::size_t(ACluster - FItems);
    if (FGone.empty())
        FGone.assign(FCount, false);
    if (FGone[index])
        return;
    FGone[index] = true;
    FItems[index].~TCluster();
}

TCluster *TParameter::AddCluster(std::unique_ptr<TCluster> ACluster)
{
    TCluster *cluster = ACluster.get();
    FOwnedClusters.push_back(std::move(ACluster));
    AttachCluster(cluster);
    return cluster;
}

void TParameter::AddClusterBlock(std::unique_ptr<TClusterBlock> ABlock)
{
    if (ABlock)
        FClusterBlocks.push_back(std::move(ABlock));
}

void TParameter::AttachCluster(TCluster *ACluster)
{
    const bool indexValid = FNameIndexStamp == FListStamp;
    FClustersInitial.push_back(ACluster);
    ACluster->FListedIn = this;
    ClustersListChanged();
    // Appending keeps the index valid: a name already present stays with its first cluster.
    if (indexValid) {
        const QString folded = FoldedName(ACluster->Name());
        const auto nameAt = [this](int AIndex) { return FoldedName(FClustersInitial[std::size_t(AIndex)]->Name()); };
        if (FNameIndex.Find(folded, nameAt) < 0)
            FNameIndex.Add(folded, int(FClustersInitial.size() - 1));
        FNameIndexStamp = FListStamp;
    }
}

void TParameter::AttachClusters(const TClusterBlock &ABlock)
{
    const std::size_t count = ABlock.Size();
    // A kept name index takes each name in turn, as AttachCluster adds it.
    if (FNameIndexStamp == FListStamp) {
        FClustersInitial.reserve(FClustersInitial.size() + count);
        for (std::size_t i = 0; i < count; ++i)
            AttachCluster(ABlock.At(i));
        return;
    }
    const std::size_t first = FClustersInitial.size();
    FClustersInitial.resize(first + count);
    ZkEngine::ForClusterBlocks(count, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo; ++i) {
            TCluster *c = ABlock.At(i);
            FClustersInitial[first + i] = c;
            c->FListedIn = this;
        }
    });
    ClustersListChanged();
}

void TParameter::RemoveCluster(TCluster *ACluster)
{
    if (ACluster && std::find(FClustersInitial.begin(), FClustersInitial.end(), ACluster) != FClustersInitial.end())
        RemoveClusters(QSet<const TCluster *>{ACluster});
}

void TParameter::RemoveClusters(const QSet<const TCluster *> &AClusters)
{
    if (AClusters.isEmpty())
        return;
    const auto gone = [&AClusters](const TCluster *c) { return AClusters.contains(c); };
    for (TCluster *c : FClustersInitial)
        if (gone(c))
            c->FListedIn = nullptr;
    std::erase_if(FClustersInitial, gone);
    ClustersListChanged();
    std::erase_if(FClusters, gone);
    std::erase_if(FClustersVisibleByUser, gone);
    std::erase_if(FClustersVisibleDefault, gone);
    if (gone(FEmptyCluster))
        FEmptyCluster = nullptr;
    if (gone(FLastCluster))
        FLastCluster = nullptr;
    if (FFin)
        FFin->ForgetClusters([&](const TCluster *c) { return gone(c) && Owns(c); });
    std::erase_if(FOwnedClusters, [&gone](const std::unique_ptr<TCluster> &c) { return gone(c.get()); });
    for (const std::unique_ptr<TClusterBlock> &block : FClusterBlocks)
        for (const TCluster *c : AClusters)
            block->Destroy(c);
}

bool TParameter::HoldsInBlock(const TCluster *ACluster) const
{
    return std::any_of(FClusterBlocks.begin(), FClusterBlocks.end(),
                       [ACluster](const std::unique_ptr<TClusterBlock> &b) { return b->Contains(ACluster); });
}

bool TParameter::Owns(const TCluster *ACluster) const
{
    return HoldsInBlock(ACluster) ||
        std::any_of(FOwnedClusters.begin(), FOwnedClusters.end(),
                    [ACluster](const std::unique_ptr<TCluster> &c) { return c.get() == ACluster; });
}

TClusterList &TParameter::EditClustersInitial()
{
    ClustersListChanged();
    return FClustersInitial;
}

void TParameter::FreeClusters()
{
    // No set of a million clusters (which would need memory just when it may have run
    // out): the few the kernel points at are looked for among the owned ones.
    if (FFin && (!FOwnedClusters.empty() || !FClusterBlocks.empty()))
        FFin->ForgetClusters([this](const TCluster *c) { return Owns(c); });
    FClusters.clear();
    // Only a cluster that outlives the list is told; a block's end with it below (a column
    // of a million, read all over memory in the list's order, for nothing).
    for (TCluster *c : FClustersInitial)
        if (!HoldsInBlock(c))
            c->FListedIn = nullptr;
    FClustersInitial.clear();
    FOwnedClusters.clear();
    FClusterBlocks.clear();
    ClustersListChanged();
    FBestIncreaseIndex = 0;
    FWorstDecreaseIndex = 0;
    if (FOthers)
        FOthers->Clear();
    FClustersVisibleByUser.clear();
    FClustersVisibleDefault.clear();
    FEmptyCluster = nullptr;
    FLastCluster = nullptr;
    FRowClusterOffsets.clear();
    FRowClusterIds.clear();
    FRowClustersStamp = 0;
}

void TParameter::ClearParameterClusters()
{
    FreeClusters();
    FValues.clear();
    FValuesVertexes.clear();
    if (FFin)
        FFin->DataChanged();
}

namespace {

// The clusters' row lists, emptied, each with room for its count of rows.
std::vector<TTimonList *> EmptiedLists(const TClusterList &AClusters, const std::vector<std::size_t> &ACounts)
{
    std::vector<TTimonList *> lists(AClusters.size());
    for (std::size_t c = 0; c < lists.size(); ++c) {
        lists[c] = &AClusters[c]->EditTimons();
        lists[c]->clear();
        lists[c]->reserve(c < ACounts.size() ? ACounts[c] : 0);
    }
    return lists;
}

// Lists filled in the walk of All's own rows keep All's order: when that is the time
// order, so is theirs, and a chart of one of them need not read its dates to know it.
void MarkListsInTimeOrder(const TFinance *AFin, const TClusterList &AClusters, const TTimonList &AWalked)
{
    const TCluster *all = AFin ? AFin->All() : nullptr;
    if (!all || &AWalked != &all->Timons() || !all->RowsInTimeOrder())
        return;
    for (TCluster *c : AClusters)
        c->MarkRowsInTimeOrder();
}

} // namespace

void TParameter::AssignRowsToClusters(const std::vector<int> &AOffsets, const std::vector<int> &AIds)
{
    FRowClusterOffsets = AOffsets;
    // Ids without offsets stand for one entry a row (see below); without offsets no row
    // has an entry.
    FRowClusterIds = AOffsets.empty() ? std::vector<int>() : AIds;
    FRowClustersStamp = FListStamp;
    const std::size_t clusterCount = FClustersInitial.size();
    std::vector<std::size_t> counts(clusterCount, 0);
    const TTimonList &rows = FFin->TimeOrderedRows();
    const auto rowSpan = [&](const TTimon *t, std::size_t &AFrom, std::size_t &to) {
        // The kernel's own records tell their Index by their address, unread.
        const std::ptrdiff_t position = FFin->TimonPosition(t);
        const std::ptrdiff_t index = position >= 0 ? position : t->Index;
        const auto r = std::size_t(index);
        if (index < 0 || r + 1 >= FRowClusterOffsets.size())
            return false;
        AFrom = std::size_t(FRowClusterOffsets[r]);
        to = std::min(std::size_t(FRowClusterOffsets[r + 1]), FRowClusterIds.size());
        return AFrom <= to;
    };
    for (const TTimon *t : rows) {
        std::size_t from = 0, to = 0;
        if (!rowSpan(t, from, to))
            continue;
        for (std::size_t k = from; k < to; ++k)
            if (FRowClusterIds[k] >= 0 && std::size_t(FRowClusterIds[k]) < clusterCount)
                ++counts[std::size_t(FRowClusterIds[k])];
    }
    const std::vector<TTimonList *> lists = EmptiedLists(FClustersInitial, counts);
    for (TTimon *t : rows) {
        std::size_t from = 0, to = 0;
        if (!rowSpan(t, from, to))
            continue;
        for (std::size_t k = from; k < to; ++k)
            if (FRowClusterIds[k] >= 0 && std::size_t(FRowClusterIds[k]) < clusterCount)
                lists[std::size_t(FRowClusterIds[k])]->push_back(t);
    }
    MarkListsInTimeOrder(FFin, FClustersInitial, rows);
}

void TParameter::AssignRowsToClusters(const std::vector<int> &AClusterOfRow)
{
    AssignRowsByTable(AClusterOfRow);
}

void TParameter::AssignRowsToClusters(const std::vector<quint8> &AClusterOfRow)
{
    AssignRowsByTable(AClusterOfRow);
}

template <typename TId>
void TParameter::AssignRowsByTable(const std::vector<TId> &AClusterOfRow)
{
    // One cluster a row: the row's own entry, with no spans to read. No copy of the
    // entries is kept (4 bytes a row and column, for a view the kernel's own steps do
    // not read): RowClusters builds it from the clusters' rows when asked.
    const std::size_t rowCount = AClusterOfRow.size();
    std::vector<int>().swap(FRowClusterOffsets);
    std::vector<int>().swap(FRowClusterIds);
    RowsChanged();
    const std::size_t clusterCount = FClustersInitial.size();
    // The table's entry for no cluster (any past the clusters is none as well).
    constexpr TId None = std::numeric_limits<TId>::max();
    // The kernel's own records tell their Index by their address, unread.
    const auto indexOf = [&](const TTimon *t) {
        const std::ptrdiff_t position = FFin->TimonPosition(t);
        return position >= 0 ? position : std::ptrdiff_t(t->Index);
    };
    const TTimonList &rows = FFin->TimeOrderedRows();
    // By blocks of rows on the threads: each block counts its rows of every cluster, and
    // from the counts of the blocks before it writes them at their place in the lists,
    // which are made at their size at once. The order is the one a single walk gives.
    // Counts of many clusters by many blocks would outgrow the rows: then one block.
    constexpr std::size_t Block = std::size_t(1) << 16;
    std::size_t blocks = (rows.size() + Block - 1) / Block;
    if (blocks > 1 && clusterCount * blocks > rows.size() / 8)
        blocks = 1;
    const auto blockEnd = [&](std::size_t b) {
        return blocks == 1 ? rows.size() : std::min(rows.size(), (b + 1) * Block);
    };
    // Each row of block b with its cluster to AOnRow(i, id), the rows in date order.
    // The rows' entries lie all over the table: each row's place is worked out once,
    // this many rows ahead, and its entry fetched then. Walked twice, to count and to
    // fill, with no table of the ids in date order.
    const auto walk = [&](std::size_t b, const auto &AOnRow) {
        const auto ordered = rows.data();
        const TId *table = AClusterOfRow.data();
        const std::size_t from = b * Block, end = blockEnd(b);
        constexpr std::size_t Ahead = 16;
        std::ptrdiff_t places[Ahead];
        for (std::size_t k = 0; k < Ahead && from + k < end; ++k)
            places[k] = indexOf(ordered[from + k]);
        for (std::size_t i = from; i < end; ++i) {
            const std::ptrdiff_t index = places[i % Ahead];
            if (i + Ahead < end) {
                const std::ptrdiff_t ahead = indexOf(ordered[i + Ahead]);
                places[i % Ahead] = ahead;
                if (ahead >= 0 && std::size_t(ahead) < rowCount)
                    __builtin_prefetch(&table[ahead]);
            }
            if (index < 0 || std::size_t(index) >= rowCount)
                continue;
            const TId id = table[index];
            if constexpr (std::is_signed_v<TId>)
                if (id < 0)
                    continue;
            if (id != None && std::size_t(id) < clusterCount)
                AOnRow(i, std::size_t(id));
        }
    };
    std::vector<quint32> at(blocks * clusterCount, 0);
    ParallelFor(blocks, [&](std::size_t b) {
        quint32 *counts = at.data() + b * clusterCount;
        walk(b, [counts](std::size_t, std::size_t AId) { ++counts[AId]; });
    });
    // Each block's count becomes its first place in the cluster's list.
    std::vector<TTimonList *> lists(clusterCount);
    for (std::size_t c = 0; c < clusterCount; ++c) {
        quint32 total = 0;
        for (std::size_t b = 0; b < blocks; ++b)
            total += std::exchange(at[b * clusterCount + c], total);
        lists[c] = &FClustersInitial[c]->EditTimons();
        lists[c]->clear();
        lists[c]->resize(total);
    }
    ParallelFor(blocks, [&](std::size_t b) {
        const quint32 *places = at.data() + b * clusterCount;
        std::vector<TRowHandle *> to(clusterCount);
        for (std::size_t c = 0; c < clusterCount; ++c)
            to[c] = lists[c]->Handles() + places[c];
        const TRowHandle *ordered = rows.Handles();
        walk(b, [&to, ordered](std::size_t i, std::size_t AId) { *to[AId]++ = ordered[i]; });
    });
    MarkListsInTimeOrder(FFin, FClustersInitial, rows);
}

void TParameter::RebuildRowClusters() const
{
    const std::size_t rows = FFin ? FFin->Timons().size() : 0;
    FRowClusterOffsets.assign(rows + 1, 0);
    for (const TCluster *c : FClustersInitial)
        for (const TTimon *t : c->Timons())
            if (t->Index >= 0 && std::size_t(t->Index) < rows)
                ++FRowClusterOffsets[std::size_t(t->Index) + 1];
    for (std::size_t r = 0; r < rows; ++r)
        FRowClusterOffsets[r + 1] += FRowClusterOffsets[r];
    FRowClusterIds.assign(std::size_t(FRowClusterOffsets[rows]), -1);
    std::vector<int> fill(FRowClusterOffsets.begin(), FRowClusterOffsets.end() - 1);
    for (std::size_t i = 0; i < FClustersInitial.size(); ++i)
        for (const TTimon *t : FClustersInitial[i]->Timons())
            if (t->Index >= 0 && std::size_t(t->Index) < rows)
                FRowClusterIds[std::size_t(fill[std::size_t(t->Index)]++)] = int(i);
    FRowClustersStamp = FListStamp;
}

std::span<const int> TParameter::RowClusters(int ARowIndex) const
{
    if (FRowClustersStamp != FListStamp)
        RebuildRowClusters();
    const auto r = std::size_t(ARowIndex);
    if (FRowClusterOffsets.empty())
        return ARowIndex < 0 || r >= FRowClusterIds.size() ? std::span<const int>()
                                                           : std::span<const int>(FRowClusterIds.data() + r, 1);
    if (ARowIndex < 0 || r + 1 >= FRowClusterOffsets.size())
        return {};
    const auto from = std::size_t(FRowClusterOffsets[r]);
    const auto to = std::min(std::size_t(FRowClusterOffsets[r + 1]), FRowClusterIds.size());
    if (from >= to)
        return {};
    return std::span<const int>(FRowClusterIds.data() + from, to - from);
}

std::vector<double> &TParameter::EditValues()
{
    if (FFin)
        FFin->DataChanged();
    return FValues;
}

const std::vector<TDateTime> &TParameter::DateTimes() const
{
    static const std::vector<TDateTime> none;
    return FDateTimes ? *FDateTimes : none;
}

std::vector<TDateTime> &TParameter::EditDateTimes()
{
    if (FFin)
        FFin->DataChanged();
    if (!FDateTimes)
        FDateTimes = std::make_unique<std::vector<TDateTime>>();
    return *FDateTimes;
}

void TParameter::ReleaseDateTimes()
{
    if (FFin)
        FFin->DataChanged();
    FDateTimes.reset();
}

TParameterTime::TParameterTime(TFinance *AFinance) : TParameter(AFinance)
{
    EditDateTimes();
}

// ---- Ratio tables -----------------------------------------------------------------------------

QString TCellInfo::AsString() const
{
    QString text = FAsString.isEmpty() ? NumberText(FAsDouble) : FAsString;
    for (const TCellInfo *cell : FRatiosAdditional)
        if (cell)
            text += QLatin1Char(' ') + cell->AsString();
    return text;
}

int TPropertiesArr::GetTotalIndex() const
{
    return int(FSegmentValuesInitial.size()) - 1;
}

void TPropertiesArr::Clear()
{
    FSegmentValues.clear();
    FSegmentValuesInitial.clear();
    FTotal = nullptr;
    FSortIndex = -1;
}

TClusterRatios *TPropertiesArr::AddRow(std::unique_ptr<TClusterRatios> ARow)
{
    TClusterRatios *row = ARow.get();
    FSegmentValuesInitial.push_back(std::move(ARow));
    FSegmentValues.push_back(row);
    return row;
}

int CompareTableRows(const QString &ASortName, const TPropertiesArr &ATable, const TClusterRatios &ALeft,
                     const TClusterRatios &ARight)
{
    int result = 0;
    if (ASortName == QStringLiteral("NameSort")) {
        const QString a = ALeft.Cluster() ? ALeft.Cluster()->Name() : QString();
        const QString b = ARight.Cluster() ? ARight.Cluster()->Name() : QString();
        const int c = QString::compare(a, b, Qt::CaseSensitive);
        result = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        const auto cell = [&ATable](const TClusterRatios &ARow) {
            const int index = ATable.RatioIndex();
            if (index < 0 || std::size_t(index) >= ARow.Values().size() || !ARow.Values()[std::size_t(index)])
                return std::nan("");
            return ARow.Values()[std::size_t(index)]->AsDouble();
        };
        double a = cell(ALeft);
        double b = cell(ARight);
        if (std::isnan(a) && std::isnan(b))
            return 0;
        // A missing value counts as the smallest 32-bit number, below every value shown.
        if (std::isnan(a))
            a = -2147483648.0;
        if (std::isnan(b))
            b = -2147483648.0;
        result = b < a ? -1 : b > a ? 1 : 0;
    }
    return ATable.SortReverse() ? -result : result;
}

bool SelectRatioColumn(TPropertiesArr &ATable, const QString &ARatioName)
{
    ATable.SetRatioIndex(-1);
    const TRatioList &ratios = ATable.Ratios();
    for (std::size_t i = 0; i < ratios.size(); ++i)
        if (ratios[i] && ratios[i]->Name() == ARatioName) {
            ATable.SetRatioIndex(int(i));
            return true;
        }
    return false;
}
