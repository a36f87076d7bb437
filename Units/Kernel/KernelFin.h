#pragma once

// The analysis kernel of one open table: TFinance with its columns (TParameter),
// value groups (TCluster), measures (TRatio), row filters (TFilter), plan and
// calculation caches, the texts of its values and the order of its tables.
//
// Built for a million rows: every change of what a calculation reads (a cluster's
// rows, a filter's masks, the data, the period bounds) moves a generation stamp, and
// aggregates are kept per cluster and input set until a stamp says they are stale.
// Mutable access to rows, values and masks therefore goes through the Edit...
// accessors, which move the stamps.

#include "Documents/zkDocument.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Database/zkDbConnection.h"
#include "Platform/zkProgress.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

class TFinance;
class TParameter;
class TCluster;
class TRatio;
class TFilter;
class TFilterTime;
class TCash;
class TPlan;
class TProject;
struct TKernelCaches;
struct TPlainTotals;
struct TPlainTotalsOf;

using TParameterList = std::vector<TParameter *>;
using TClusterList = std::vector<TCluster *>;
using TRatioList = std::vector<TRatio *>;
using TFilterList = std::vector<TFilter *>;
using THintList = QList<THintData>;

// A row named in 4 bytes instead of a pointer's 8 (a row list holds one a row for every
// column). The kernel's records lie in one stretch of addresses reserved for them and are
// named by their place in it; any other record (a scratch one, a test's) by its entry in
// a table of such records, which only grows. 0 names no row.
using TRowHandle = quint32;
namespace ZkRowHandles {
inline constexpr TRowHandle Foreign = 0x80000000u;
// The records' alignment: a place in the stretch counts in these.
inline constexpr std::size_t Unit = alignof(TTimon);
struct TArena
{
    char *Base = nullptr;
    std::size_t Bytes = 0;
};
// Reserved before main; empty when the system gave no stretch.
extern const TArena &Arena;
TRowHandle ForeignHandle(const TTimon *ATimon);
TTimon *ForeignRow(TRowHandle AHandle);
inline TRowHandle HandleOf(const TTimon *ATimon)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(ATimon) - reinterpret_cast<std::uintptr_t>(Arena.Base);
    if (at < Arena.Bytes && at % Unit == 0)
        return TRowHandle(at / Unit) + 1;
    return ATimon ? ForeignHandle(ATimon) : 0;
}
inline TTimon *RowOf(TRowHandle AHandle)
{
    if (AHandle - 1 < Foreign - 1)
        return reinterpret_cast<TTimon *>(Arena.Base + std::size_t(AHandle - 1) * Unit);
    return AHandle ? ForeignRow(AHandle) : nullptr;
}
// ACount records made in the stretch, or null when it has no room (the caller makes
// them elsewhere); FreeRecords gives them back.
TTimon *MakeRecords(std::size_t ACount);
void FreeRecords(TTimon *ARecords, std::size_t ACount) noexcept;
// The bytes of the records made in the stretch and not given back: memory the heap's
// figures do not show.
std::size_t RecordBytes();
} // namespace ZkRowHandles

// The rows of a cluster: std::vector's interface over rows held as handles, and a single
// row is held in the list itself, without an allocation (a column of unique texts has a
// million clusters of one row each). An element reads as the row it names and takes a
// row; iterators are random access. A list holding its row in itself moves it along when
// the list is moved or swapped.
class TTimonList
{
public:
    // An element as a place to write.
    class TRef
    {
    public:
        explicit TRef(TRowHandle *AAt) noexcept : FAt(AAt) {}
        TRef(const TRef &) noexcept = default;
        operator TTimon *() const noexcept { return ZkRowHandles::RowOf(*FAt); }
        TTimon *operator->() const noexcept { return ZkRowHandles::RowOf(*FAt); }
        TRef &operator=(TTimon *AValue)
        {
            *FAt = ZkRowHandles::HandleOf(AValue);
            return *this;
        }
        TRef &operator=(const TRef &AOther) noexcept
        {
            *FAt = *AOther.FAt;
            return *this;
        }
        friend void swap(TRef A, TRef B) noexcept { std::swap(*A.FAt, *B.FAt); }

    private:
        TRowHandle *FAt;
    };

    template <bool AConst>
    class TIterator
    {
        using THandlePointer = std::conditional_t<AConst, const TRowHandle *, TRowHandle *>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = TTimon *;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<AConst, TTimon *, TRef>;
        using pointer = void;

        TIterator() noexcept = default;
        explicit TIterator(THandlePointer AAt) noexcept : FAt(AAt) {}
        operator TIterator<true>() const noexcept requires(!AConst) { return TIterator<true>(FAt); }
        reference operator*() const noexcept
        {
            if constexpr (AConst)
                return ZkRowHandles::RowOf(*FAt);
            else
                return TRef(FAt);
        }
        reference operator[](difference_type AOffset) const noexcept { return *(*this + AOffset); }
        TIterator &operator++() noexcept
        {
            ++FAt;
            return *this;
        }
        TIterator operator++(int) noexcept { return TIterator(FAt++); }
        TIterator &operator--() noexcept
        {
            --FAt;
            return *this;
        }
        TIterator operator--(int) noexcept { return TIterator(FAt--); }
        TIterator &operator+=(difference_type AOffset) noexcept
        {
            FAt += AOffset;
            return *this;
        }
        TIterator &operator-=(difference_type AOffset) noexcept
        {
            FAt -= AOffset;
            return *this;
        }
        friend TIterator operator+(TIterator A, difference_type AOffset) noexcept { return TIterator(A.FAt + AOffset); }
        friend TIterator operator+(difference_type AOffset, TIterator A) noexcept { return TIterator(A.FAt + AOffset); }
        friend TIterator operator-(TIterator A, difference_type AOffset) noexcept { return TIterator(A.FAt - AOffset); }
        friend difference_type operator-(TIterator A, TIterator B) noexcept { return A.FAt - B.FAt; }
        friend bool operator==(TIterator A, TIterator B) noexcept { return A.FAt == B.FAt; }
        friend auto operator<=>(TIterator A, TIterator B) noexcept { return A.FAt <=> B.FAt; }
        // The handle the element is held as.
        THandlePointer Handle() const noexcept { return FAt; }

    private:
        THandlePointer FAt = nullptr;
    };

    using value_type = TTimon *;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = TRef;
    using const_reference = TTimon *;
    using iterator = TIterator<false>;
    using const_iterator = TIterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    TTimonList() noexcept = default;
    explicit TTimonList(size_type ACount) { resize(ACount); }
    TTimonList(size_type ACount, TTimon *AValue) { assign(ACount, AValue); }
    TTimonList(std::initializer_list<TTimon *> AItems) { assign(AItems.begin(), AItems.end()); }
    template <typename TInput, typename = std::enable_if_t<!std::is_integral_v<TInput>>>
    TTimonList(TInput AFirst, TInput ALast)
    {
        assign(AFirst, ALast);
    }
    TTimonList(const TTimonList &AOther) { CopyFrom(AOther); }
    TTimonList(TTimonList &&AOther) noexcept { Take(AOther); }
    ~TTimonList() { Free(); }
    TTimonList &operator=(const TTimonList &AOther)
    {
        if (this != &AOther)
            CopyFrom(AOther);
        return *this;
    }
    TTimonList &operator=(TTimonList &&AOther) noexcept
    {
        if (this != &AOther) {
            Free();
            Take(AOther);
        }
        return *this;
    }
    TTimonList &operator=(std::initializer_list<TTimon *> AItems)
    {
        assign(AItems.begin(), AItems.end());
        return *this;
    }

    // The handles the rows are held as, in order.
    TRowHandle *Handles() noexcept { return IsInline() ? &FOne : FMany; }
    const TRowHandle *Handles() const noexcept { return IsInline() ? &FOne : FMany; }
    iterator data() noexcept { return begin(); }
    const_iterator data() const noexcept { return begin(); }
    iterator begin() noexcept { return iterator(Handles()); }
    iterator end() noexcept { return iterator(Handles() + FSize); }
    const_iterator begin() const noexcept { return const_iterator(Handles()); }
    const_iterator end() const noexcept { return const_iterator(Handles() + FSize); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    size_type size() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    size_type capacity() const noexcept { return IsInline() ? 1 : FCapacity; }
    static constexpr size_type max_size() noexcept { return std::numeric_limits<quint32>::max(); }

    reference operator[](size_type AIndex) noexcept { return TRef(Handles() + AIndex); }
    const_reference operator[](size_type AIndex) const noexcept { return ZkRowHandles::RowOf(Handles()[AIndex]); }
    reference at(size_type AIndex)
    {
        CheckIndex(AIndex);
        return (*this)[AIndex];
    }
    const_reference at(size_type AIndex) const
    {
        CheckIndex(AIndex);
        return (*this)[AIndex];
    }
    reference front() noexcept { return (*this)[0]; }
    const_reference front() const noexcept { return (*this)[0]; }
    reference back() noexcept { return (*this)[FSize - 1]; }
    const_reference back() const noexcept { return (*this)[FSize - 1]; }

    void reserve(size_type ACount)
    {
        if (ACount > capacity())
            Reallocate(ACount);
    }
    void shrink_to_fit()
    {
        if (!IsInline() && FSize < FCapacity)
            Reallocate(FSize);
    }
    void clear() noexcept { FSize = 0; }
    void push_back(TTimon *AValue)
    {
        const TRowHandle handle = ZkRowHandles::HandleOf(AValue);
        if (FSize == capacity())
            Reallocate(Grown(FSize + 1));
        Handles()[FSize++] = handle;
    }
    reference emplace_back(TTimon *AValue)
    {
        push_back(AValue);
        return back();
    }
    void pop_back() noexcept { --FSize; }
    // ACount more elements, not yet set: the caller writes their handles (on the
    // threads, say) before the list is read.
    TRowHandle *Extend(size_type ACount)
    {
        reserve(size_type(FSize) + ACount);
        TRowHandle *added = Handles() + FSize;
        FSize += quint32(ACount);
        return added;
    }
    void resize(size_type ACount, TTimon *AValue = nullptr)
    {
        const TRowHandle handle = ZkRowHandles::HandleOf(AValue);
        reserve(ACount);
        std::fill(Handles() + FSize, Handles() + std::max<size_type>(ACount, FSize), handle);
        FSize = quint32(ACount);
    }
    void assign(size_type ACount, TTimon *AValue)
    {
        clear();
        resize(ACount, AValue);
    }
    template <typename TInput, typename = std::enable_if_t<!std::is_integral_v<TInput>>>
    void assign(TInput AFirst, TInput ALast)
    {
        clear();
        insert(end(), AFirst, ALast);
    }
    void assign(std::initializer_list<TTimon *> AItems) { assign(AItems.begin(), AItems.end()); }

    iterator insert(const_iterator APosition, TTimon *AValue) { return insert(APosition, size_type(1), AValue); }
    iterator insert(const_iterator APosition, size_type ACount, TTimon *AValue)
    {
        const TRowHandle handle = ZkRowHandles::HandleOf(AValue);
        const auto at = std::size_t(APosition - cbegin());
        Open(at, ACount);
        std::fill(Handles() + at, Handles() + at + ACount, handle);
        return begin() + difference_type(at);
    }
    template <typename TInput, typename = std::enable_if_t<!std::is_integral_v<TInput>>>
    iterator insert(const_iterator APosition, TInput AFirst, TInput ALast)
    {
        const auto at = std::size_t(APosition - cbegin());
        const auto count = std::size_t(std::distance(AFirst, ALast));
        if constexpr (std::is_convertible_v<TInput, const_iterator>) {
            // A range of a list is copied as handles; one of this list itself before
            // the list changes.
            const const_iterator first = AFirst;
            if (count != 0 && first >= cbegin() && first < cend()) {
                const TTimonList copy(first, first + difference_type(count));
                return insert(APosition, copy.begin(), copy.end());
            }
            Open(at, count);
            std::copy(first.Handle(), first.Handle() + count, Handles() + at);
        } else {
            Open(at, count);
            std::transform(AFirst, ALast, Handles() + at, [](TTimon *ARow) { return ZkRowHandles::HandleOf(ARow); });
        }
        return begin() + difference_type(at);
    }
    iterator insert(const_iterator APosition, std::initializer_list<TTimon *> AItems)
    {
        return insert(APosition, AItems.begin(), AItems.end());
    }
    iterator erase(const_iterator APosition) { return erase(APosition, APosition + 1); }
    iterator erase(const_iterator AFirst, const_iterator ALast)
    {
        const auto at = std::size_t(AFirst - cbegin());
        const auto count = std::size_t(ALast - AFirst);
        std::copy(Handles() + at + count, Handles() + FSize, Handles() + at);
        FSize -= quint32(count);
        return begin() + difference_type(at);
    }
    void swap(TTimonList &AOther) noexcept
    {
        TTimonList other(std::move(AOther));
        AOther.Take(*this);
        Take(other);
    }
    friend void swap(TTimonList &A, TTimonList &B) noexcept { A.swap(B); }

    friend bool operator==(const TTimonList &A, const TTimonList &B)
    {
        return A.size() == B.size() && std::equal(A.Handles(), A.Handles() + A.size(), B.Handles());
    }

private:
    bool IsInline() const noexcept { return FCapacity <= 1; }
    // std::vector's growth: the capacity doubles.
    size_type Grown(size_type ANeeded) const { return std::max<size_type>(ANeeded, 2 * size_type(FSize)); }
    void Reallocate(size_type ACapacity);
    void CopyFrom(const TTimonList &AOther)
    {
        clear();
        reserve(AOther.size());
        std::copy(AOther.Handles(), AOther.Handles() + AOther.size(), Handles());
        FSize = AOther.FSize;
    }
    // Room for ACount rows at AAt, the rows after it moved up.
    void Open(size_type AAt, size_type ACount)
    {
        if (FSize + ACount > capacity())
            Reallocate(Grown(FSize + ACount));
        std::copy_backward(Handles() + AAt, Handles() + FSize, Handles() + FSize + ACount);
        FSize += quint32(ACount);
    }
    void CheckIndex(size_type AIndex) const;
    void Free() noexcept
    {
        if (!IsInline())
            ::operator delete(FMany);
    }
    // This list (freed) takes AOther's rows; AOther is left empty.
    void Take(TTimonList &AOther) noexcept
    {
        std::memcpy(static_cast<void *>(&FMany), static_cast<const void *>(&AOther.FMany), sizeof FMany);
        FSize = AOther.FSize;
        FCapacity = AOther.FCapacity;
        AOther.FMany = nullptr;
        AOther.FSize = 0;
        AOther.FCapacity = 0;
    }

    union
    {
        TRowHandle *FMany = nullptr;
        TRowHandle FOne; // the row while the capacity is at most 1
    };
    quint32 FSize = 0;
    quint32 FCapacity = 0; // 0 or 1: the row is FOne
};

ZK_ENUM(TParameterType, ptString, ptNumerical, ptDate)
ZK_ENUM(TTimeType, ttDefault, ttDay, ttWeek, ttMonth, ttYear, ttCurPeriod, ttBasePeriod, ttUser, ttBadDate)
ZK_ENUM(TClVisStat, clHidden, clDfltVis, clUsrVis)
// The outcome of loading or updating an analysis.
ZK_ENUM(TFinStatus, FinOk, FinSettingsCancel, FinSettingsRepeat, FinPartDataErr, FinSrcChanged, FinDataErr, FinNone,
        FinFatal)

// A stamp that no earlier stamp of the process equals.
quint64 NextKernelGeneration();

// Row records in blocks that never move, so pointers to them stay valid and a record's
// position follows from its address without reading it.
class TTimonStore
{
public:
    TTimon &Add();
    // ACount records side by side in one block, the first returned.
    TTimon *AddMany(std::size_t ACount);
    // The next ACount records go into one block.
    void Reserve(std::size_t ACount);
    void Clear();
    std::size_t Size() const { return FSize; }
    // -1 for a record of no block here.
    std::ptrdiff_t PositionOf(const TTimon *ATimon) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(ATimon);
        for (const TBlock &b : FBlocks) {
            const auto first = reinterpret_cast<std::uintptr_t>(b.Items.get());
            if (address >= first && address < first + b.Used * sizeof(TTimon))
                return std::ptrdiff_t(b.First + (address - first) / sizeof(TTimon));
        }
        return -1;
    }
    // PositionOf(RowOf(handle)) for a walk over many rows: the first block's records (all
    // of a loaded table's) by their handle alone, without the block list or the record's
    // address. Made for the walk: records added later are found the long way.
    class TPositions
    {
    public:
        explicit TPositions(const TTimonStore &AStore);
        std::ptrdiff_t operator()(TRowHandle AHandle) const noexcept
        {
            const TRowHandle offset = AHandle - FFirst;
            if (offset < FSpan)
                return std::ptrdiff_t(FFirstPosition + offset / Step);
            return FStore->PositionOf(ZkRowHandles::RowOf(AHandle));
        }

    private:
        static constexpr TRowHandle Step = TRowHandle(sizeof(TTimon) / ZkRowHandles::Unit);
        const TTimonStore *FStore;
        TRowHandle FFirst = 0;
        TRowHandle FSpan = 0;
        std::size_t FFirstPosition = 0;
    };

private:
    // Records made in the stretch of the row handles go back there, the others to the heap.
    struct TFreeRecords
    {
        std::size_t Count;
        bool InArena;
        void operator()(TTimon *ARecords) const noexcept;
    };
    struct TBlock
    {
        std::unique_ptr<TTimon[], TFreeRecords> Items;
        std::size_t Capacity = 0;
        std::size_t Used = 0;
        std::size_t First = 0; // position of the block's first record
    };
    std::vector<TBlock> FBlocks;
    std::size_t FSize = 0;
};

// ---- Clock and settings -----------------------------------------------------------------

// Where "now" and "today" come from; tests pin it.
class IKernelClock
{
public:
    virtual ~IKernelClock() = default;
    virtual TDateTime Now() const = 0;
    TDateTime Today() const { return DateOf(Now()); }
};

// The user's clock.
const IKernelClock &SystemKernelClock();

class TFixedKernelClock final : public IKernelClock
{
public:
    explicit TFixedKernelClock(TDateTime ANow = 0) : FNow(ANow) {}
    TDateTime Now() const override { return FNow; }
    void SetNow(TDateTime ANow) { FNow = ANow; }

private:
    TDateTime FNow;
};

// What the kernel reads of the application settings.
struct TKernelSettings
{
    int ClustersNumber = 17;
    double ShareForOthers2 = 0.01;
    int ClustersNumberInTables = 50;
    QString CurrencyString;
    // The working-time constants; -1 until the calculator first ran.
    int WorkDaysInMonth = -1;
    double WorkedDaysInMonth = -1;

    // The values the settings object loaded (its defaults without one).
    static TKernelSettings Current();
};

// ---- Small records ------------------------------------------------------------------------

// A value text with its unit symbol (one part of a duration text).
struct TRec
{
    QString Value;
    QString Symbol;
    static TRec Create(const QString &AValue, const QString &ASymbol) { return TRec{AValue, ASymbol}; }
};

struct TAIInfo
{
    QString Comment;
    QString Action;
};

// One statistics line of a column.
class TParamProperty
{
public:
    QString Name;
    QString Value;
};

// Interfaces the owner hands to the kernel, which only keeps them.
class IFormExecute
{
public:
    virtual ~IFormExecute() = default;
    virtual bool Execute() = 0;
};

class IFormExecuteFrame
{
public:
    virtual ~IFormExecuteFrame() = default;
    virtual bool Execute(TFinance *AFinance) = 0;
};

// Opens the analysis options for the kernel; True when the user confirmed.
using TOnShowSettingsEvent = std::function<bool(TFinance *AFinance)>;

// ---- Look-ups by text -------------------------------------------------------------------------

// Positions by a text key for columns of a million distinct texts: slots of the keys'
// hashes and positions, 8 bytes each, the keys themselves where the caller keeps them.
// It grows through std::vector, so running out of memory raises std::bad_alloc on any
// thread (an insert into a QHash ends the process instead).
class TKeyIndex
{
public:
    // The position kept for AKey, or -1; AKeyAt(position) gives the key of a position.
    template <typename TKeyAt>
    int Find(QStringView AKey, const TKeyAt &AKeyAt) const
    {
        if (FSlots.empty())
            return -1;
        const quint32 hash = HashOf(AKey);
        for (std::size_t at = hash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
            const TSlot &slot = FSlots[at];
            if (slot.Position < 0)
                return -1;
            if (slot.Hash == hash && QStringView(AKeyAt(slot.Position)) == AKey)
                return slot.Position;
        }
    }
    // Keeps APosition for AKey, which the index does not hold yet.
    void Add(QStringView AKey, int APosition);
    // Room for ACount keys without growing.
    void Reserve(std::size_t ACount);
    void Clear();

    static quint32 HashOf(QStringView AKey);

private:
    struct TSlot
    {
        quint32 Hash = 0;
        qint32 Position = -1; // -1: free
    };
    void Place(quint32 AHash, int APosition);

    std::vector<TSlot> FSlots; // a power of two long, at most half used
    std::size_t FUsed = 0;
};

// ---- Named objects, ratios, caches and plans ------------------------------------------------

class TnnNamed
{
public:
    virtual ~TnnNamed() = default;
    const QString &Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }

protected:
    QString FName;
};

class TRatio : public TnnNamed
{
public:
    TRatio();

    // Same settings; no project-file element, so no function either.
    std::unique_ptr<TRatio> Clone() const;
    QString GetDescriptionAuto(bool AEnglish) const;
    TEvaluation GetEvaluation(double AValue) const;
    bool IsCanWithoutName() const;
    // The row passes the kernel's filters and the ratio's own filter.
    bool IsFilterAllowed(const TTimon *ATimon) const;
    bool IsRatioByRatio() const { return FRatio1 || FRatio2; }
    bool IsShowInControl(TRatioControl AControl) const { return IsValid() && Controls.Contains(AControl); }
    bool IsTimeChanged() const;
    bool IsValid() const;
    // UserSumParameter, else the kernel's amount column.
    TParameter *SumParameter() const;
    // A ratio other than Count over a duration column.
    bool IsDuration() const;

    // These five live in the project-file ratio while the ratio has one (QRD), else
    // in the ratio itself; without one, Func is always None.
    TRatioType RatioType() const { return QRD ? QRD->RatioType : FRatioType; }
    void SetRatioType(TRatioType AValue);
    TRatioPeriod RatioPeriod() const;
    void SetRatioPeriod(TRatioPeriod AValue);
    TDivideByType DividedBy() const;
    void SetDividedBy(TDivideByType AValue);
    TRatioFunc Func() const;
    void SetFunc(TRatioFunc AValue);
    double UserSumValue2() const;
    void SetUserSumValue2(double AValue);
    // The own symbol; the single blank stands for the currency (Count: "pc").
    QString UserSymbol() const;
    void SetUserSymbol(const QString &AValue) { FUserSymbol = AValue; }
    QString NameEnglish() const;

    TRatioType RateType() const { return FRateType; }
    void SetRateType(TRatioType AValue) { FRateType = AValue; }
    TCluster *UserCluster() const { return FUserCluster; }
    void SetUserCluster(TCluster *AValue) { FUserCluster = AValue; }
    TParameter *UserSumParameter() const { return FUserSumParameter; }
    void SetUserSumParameter(TParameter *AValue) { FUserSumParameter = AValue; }
    TParameter *UserDateParameter() const { return FUserDateParameter; }
    void SetUserDateParameter(TParameter *AValue) { FUserDateParameter = AValue; }
    TParameter *UserSumParameter2() const { return FUserSumParameter2; }
    void SetUserSumParameter2(TParameter *AValue) { FUserSumParameter2 = AValue; }
    TParameter *UserDateParameter2() const { return FUserDateParameter2; }
    void SetUserDateParameter2(TParameter *AValue) { FUserDateParameter2 = AValue; }
    TParameter *UniqueByColumn() const { return FUniqueByColumn; }
    void SetUniqueByColumn(TParameter *AValue) { FUniqueByColumn = AValue; }
    TParameter *TextColumn() const { return FTextColumn; }
    void SetTextColumn(TParameter *AValue) { FTextColumn = AValue; }
    TParameter *UserPlan() const { return FUserPlan; }
    void SetUserPlan(TParameter *AValue) { FUserPlan = AValue; }
    TFilter *UserFilter() const { return FUserFilter; }
    void SetUserFilter(TFilter *AValue) { FUserFilter = AValue; }
    TRatio *Ratio1() const { return FRatio1; }
    void SetRatio1(TRatio *AValue) { FRatio1 = AValue; }
    TRatio *Ratio2() const { return FRatio2; }
    void SetRatio2(TRatio *AValue) { FRatio2 = AValue; }
    TRatio *ChangeRatio() const { return FChangeRatio; }
    void SetChangeRatio(TRatio *AValue) { FChangeRatio = AValue; }
    TRatio *SubFinRatio() const { return FSubFinRatio; }
    void SetSubFinRatio(TRatio *AValue) { FSubFinRatio = AValue; }
    TFinance *Fin() const { return FFin; }
    void SetFin(TFinance *AValue) { FFin = AValue; }
    bool IsUserRatio() const { return FIsUserRatio; }
    void SetIsUserRatio(bool AValue) { FIsUserRatio = AValue; }
    bool HasUserSumValue2() const { return FHasUserSumValue2; }
    void SetHasUserSumValue2(bool AValue) { FHasUserSumValue2 = AValue; }
    bool AutoFromUserRatio() const { return FAutoFromUserRatio; }
    void SetAutoFromUserRatio(bool AValue) { FAutoFromUserRatio = AValue; }
    bool IsChangeToAverage() const { return FIsChangeToAverage; }
    void SetIsChangeToAverage(bool AValue) { FIsChangeToAverage = AValue; }
    int WidthInRatio() const { return FWidthInRatio; }
    void SetWidthInRatio(int AValue) { FWidthInRatio = AValue; }
    int SortInRatio() const { return FSortInRatio; }
    void SetSortInRatio(int AValue) { FSortInRatio = AValue; }
    bool KanbanDefault() const { return FKanbanDefault; }
    void SetKanbanDefault(bool AValue) { FKanbanDefault = AValue; }
    double Max() const { return FMax; }
    void SetMax(double AValue) { FMax = AValue; }
    double MaxInClusters() const { return FMaxInClusters; }
    void SetMaxInClusters(double AValue) { FMaxInClusters = AValue; }
    bool IsStandard() const { return FIsStandard; }
    void SetIsStandard(bool AValue) { FIsStandard = AValue; }

    TRatioControls Controls;
    int Index = 0;
    bool Valid = false;
    // The project-file ratio this one was made from (not owned); it then holds the
    // type, period, division, function, second value, operands and IF cases.
    TQRDRatio *QRD = nullptr;

private:
    TCluster *FUserCluster = nullptr;
    TParameter *FUserSumParameter = nullptr;
    TParameter *FUserDateParameter = nullptr;
    TRatioType FRateType = TRatioType::Count;
    // Only while there is no QRD.
    TRatioType FRatioType = TRatioType::Count;
    TRatioPeriod FRatioPeriod = TRatioPeriod::Current;
    double FUserSumValue2 = 0;
    TDivideByType FDividedBy = TDivideByType::None;
    TParameter *FUserSumParameter2 = nullptr;
    bool FIsUserRatio = false;
    TFilter *FUserFilter = nullptr;
    bool FHasUserSumValue2 = false;
    QString FUserSymbol;
    TFinance *FFin = nullptr;
    TRatio *FRatio2 = nullptr;
    TRatio *FRatio1 = nullptr;
    TParameter *FUniqueByColumn = nullptr;
    TParameter *FUserPlan = nullptr;
    TParameter *FUserDateParameter2 = nullptr;
    bool FAutoFromUserRatio = false;
    bool FIsChangeToAverage = false;
    TRatio *FChangeRatio = nullptr;
    TParameter *FTextColumn = nullptr;
    int FWidthInRatio = 0;
    int FSortInRatio = 0;
    bool FKanbanDefault = false;
    double FMax = NoValue;
    bool FIsStandard = false;
    double FMaxInClusters = 0;
    TRatio *FSubFinRatio = nullptr;
};

// The aggregates of one period of one cluster for one ratio's inputs.
class TCashPeriod
{
public:
    explicit TCashPeriod(TFinance *AFin = nullptr) : FFin(AFin) {}

    // Sum, Count, Max, Min, Median to 0, keys and text emptied; the dates stay.
    void Clear();

    int Count() const { return FCount; }
    void SetCount(int AValue) { FCount = AValue; }
    double Sum() const { return FSum; }
    void SetSum(double AValue) { FSum = AValue; }
    double Max() const { return FMax; }
    void SetMax(double AValue) { FMax = AValue; }
    double Min() const { return FMin; }
    void SetMin(double AValue) { FMin = AValue; }
    // Never computed; copies carry it along.
    double Median() const { return FMedian; }
    void SetMedian(double AValue) { FMedian = AValue; }
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime AValue) { FDate = AValue; }
    TDateTime DateTo() const { return FDateTo; }
    void SetDateTo(TDateTime AValue) { FDateTo = AValue; }
    const QString &Text() const { return FText; }
    void SetText(const QString &AValue) { FText = AValue; }
    // Sum / Count; 0 without rows.
    double Average() const { return FCount <= 0 ? 0 : FSum / FCount; }
    // The distinct keys of the unique-by column; true when AKey was new.
    bool AddUniqueKey(const QString &AKey);
    int UniqueCount() const { return FUnique ? int(FUnique->size()) : 0; }
    TFinance *Fin() const { return FFin; }

private:
    double FMax = 0;
    int FCount = 0;
    double FMin = 0;
    double FMedian = 0;
    double FSum = 0;
    TDateTime FDate = 0;
    // Shared between copies of the aggregates; a copy that adds keys detaches.
    std::shared_ptr<QSet<QString>> FUnique;
    TFinance *FFin = nullptr;
    QString FText;
    TDateTime FDateTo = 0;
};

// The calculation cache of one kernel scope: the aggregates of the last calculation
// and the inputs it was made for.
class TCash
{
public:
    explicit TCash(TFinance *AFin);

    // The cluster and every recorded input match the ratio's, the ratio does not
    // divide, the cluster is no scoring cluster and its rows did not change since.
    bool IsCashValid(const TCluster *ACluster, const TRatio *ARatio) const;

    TCashPeriod &CurPeriod() { return FCurPeriod; }
    const TCashPeriod &CurPeriod() const { return FCurPeriod; }
    TCashPeriod &BasePeriod() { return FBasePeriod; }
    const TCashPeriod &BasePeriod() const { return FBasePeriod; }
    TCashPeriod &CurPeriod2() { return FCurPeriod2; }
    const TCashPeriod &CurPeriod2() const { return FCurPeriod2; }
    TCashPeriod &BasePeriod2() { return FBasePeriod2; }
    const TCashPeriod &BasePeriod2() const { return FBasePeriod2; }

    TCluster *Cluster() const { return FCluster; }
    // Also records the cluster's content stamp.
    void SetCluster(TCluster *ACluster);
    TParameter *UserSumParameter() const { return FUserSumParameter; }
    void SetUserSumParameter(TParameter *AValue) { FUserSumParameter = AValue; }
    TParameter *UserDateParameter() const { return FUserDateParameter; }
    void SetUserDateParameter(TParameter *AValue) { FUserDateParameter = AValue; }
    TFilter *UserFilter() const { return FUserFilter; }
    void SetUserFilter(TFilter *AValue) { FUserFilter = AValue; }
    TParameter *UserParameter2() const { return FUserParameter2; }
    void SetUserParameter2(TParameter *AValue) { FUserParameter2 = AValue; }
    TParameter *UserDateParameter2() const { return FUserDateParameter2; }
    void SetUserDateParameter2(TParameter *AValue) { FUserDateParameter2 = AValue; }
    TParameter *UniqueByColumn() const { return FUniqueByColumn; }
    void SetUniqueByColumn(TParameter *AValue) { FUniqueByColumn = AValue; }
    TRatioFunc Func() const { return FFunc; }
    void SetFunc(TRatioFunc AValue) { FFunc = AValue; }
    // The text column when the aggregates collected texts instead of numbers.
    TParameter *TextMode() const { return FTextMode; }
    void SetTextMode(TParameter *AValue) { FTextMode = AValue; }

private:
    TCashPeriod FBasePeriod;
    TCluster *FCluster = nullptr;
    quint64 FClusterGeneration = 0;
    TCashPeriod FCurPeriod;
    TParameter *FUserSumParameter = nullptr;
    TParameter *FUserDateParameter = nullptr;
    TFilter *FUserFilter = nullptr;
    TParameter *FUserParameter2 = nullptr;
    TCashPeriod FCurPeriod2;
    TCashPeriod FBasePeriod2;
    TRatioFunc FFunc = TRatioFunc::None;
    TParameter *FUniqueByColumn = nullptr;
    TParameter *FUserDateParameter2 = nullptr;
    TParameter *FTextMode = nullptr;
};

// Target values per cluster name.
class TPlan
{
public:
    void Clear() { FValues.clear(); }
    // TotalValue for the name of the all-rows cluster, the stored value, else DefaultValue.
    double GetValue(const QString &AKey) const;

    QHash<QString, double> &Values() { return FValues; }
    const QHash<QString, double> &Values() const { return FValues; }
    double DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(double AValue) { FDefaultValue = AValue; }
    double TotalValue() const { return FTotalValue; }
    void SetTotalValue(double AValue) { FTotalValue = AValue; }

private:
    QHash<QString, double> FValues;
    double FDefaultValue = 0;
    double FTotalValue = 0;
};

// ---- Filters -------------------------------------------------------------------------------

class TParamCondition : public TnnNamed
{
public:
    TCondition Condition() const { return FCondition; }
    void SetCondition(TCondition AValue) { FCondition = AValue; }
    const QVariant &Value() const { return FValue; }
    void SetValue(const QVariant &AValue) { FValue = AValue; }
    // Kept sorted.
    QStringList &ClusterNames() { return FClusterNames; }
    TParameter *Parameter() const { return FParameter; }
    void SetParameter(TParameter *AValue) { FParameter = AValue; }
    TDateRange DateRange() const { return FDateRange; }
    void SetDateRange(TDateRange AValue) { FDateRange = AValue; }
    TFilter *Filter() const { return FFilter; }
    void SetFilter(TFilter *AValue) { FFilter = AValue; }

private:
    TCondition FCondition = TCondition::None;
    QVariant FValue;
    QStringList FClusterNames;
    TParameter *FParameter = nullptr;
    TDateRange FDateRange = TDateRange::None;
    TFilter *FFilter = nullptr;
};

// A row filter in evaluated form: one pass byte per row for the current period and
// one for the base period, indexed by the row's Index.
class TFilter : public TnnNamed
{
public:
    TFilter() = default;

    // The current-period mask at the row's Index is set; a row outside the mask fails.
    bool IsValid(const TTimon *ATimon) const;
    bool IsRealculateNeeded() const { return FIsTimeUsed; }
    // The mask a ratio of period APeriod reads.
    const std::vector<quint8> &MaskFor(TRatioPeriod APeriod) const;
    bool Passes(const TTimon *ATimon, TRatioPeriod APeriod) const;

    const std::vector<quint8> &Filter() const { return FFilter; }
    const std::vector<quint8> &FilterBase() const { return FFilterBase; }
    // Writable masks; taking one counts as a change of the filter.
    std::vector<quint8> &EditFilter();
    std::vector<quint8> &EditFilterBase();
    quint64 Generation() const { return FGeneration; }
    void Changed() { FGeneration = NextKernelGeneration(); }

    bool IsTimeUsed() const { return FIsTimeUsed; }
    void SetIsTimeUsed(bool AValue);
    bool IsExclude() const { return FIsExclude; }
    void SetIsExclude(bool AValue) { FIsExclude = AValue; }
    bool IsTimeUsedAndReloadNeeded() const { return FIsTimeUsedAndReloadNeeded; }
    void SetIsTimeUsedAndReloadNeeded(bool AValue) { FIsTimeUsedAndReloadNeeded = AValue; }
    std::vector<std::unique_ptr<TParamCondition>> &ParamConditions() { return FParamConditions; }
    TParameterList &DateParams() { return FDateParams; }
    const TParameterList &DateParams() const { return FDateParams; }
    TParameterList &Parameters() { return FParameters; }
    TQRDFilter *QRDFilter() const { return FQRDFilter; }
    void SetQRDFilter(TQRDFilter *AValue) { FQRDFilter = AValue; }
    std::vector<int> &FilterIndexes() { return FFilterIndexes; }

private:
    std::vector<int> FFilterIndexes;
    bool FIsTimeUsed = false;
    bool FIsExclude = false;
    std::vector<std::unique_ptr<TParamCondition>> FParamConditions;
    TParameterList FDateParams;
    TQRDFilter *FQRDFilter = nullptr;
    bool FIsTimeUsedAndReloadNeeded = false;
    TParameterList FParameters;
    std::vector<quint8> FFilter;
    std::vector<quint8> FFilterBase;
    quint64 FGeneration = NextKernelGeneration();
};

// The filter of the current or base period on the date column.
class TFilterTime : public TFilter
{
public:
    TFilterTime() { SetIsTimeUsed(true); }

    TParameter *Parametertime() const { return FParameterTime; }
    void SetParametertime(TParameter *AValue) { FParameterTime = AValue; }
    TFinance *Fin() const { return FFin; }
    void SetFin(TFinance *AValue) { FFin = AValue; }

private:
    TParameter *FParameterTime = nullptr;
    TFinance *FFin = nullptr;
};

// ---- Clusters -------------------------------------------------------------------------------

// A cluster's bar against the bar cluster: the value text and its percentage.
struct TBarValue
{
    QString Text;
    double Percent = 0;
};

class TCluster
{
public:
    explicit TCluster(TFinance *AFinance);
    virtual ~TCluster();
    TCluster(const TCluster &) = delete;
    TCluster &operator=(const TCluster &) = delete;

    // Drops the rows, the stored totals and the series caches.
    virtual void Clear();
    virtual TDate BeginDate() const;
    virtual TDate EndDate() const;
    virtual TDate BeginDateBase() const;
    virtual TDate EndDateBase() const;

    void ClearCounts();
    // AResult gets this cluster's rows whose Cross (itCross) or Bar (itBars) mark is 1.
    void Intersect(TCluster *AResult, TIntersectType AIntersectType);

    // The value and text of a ratio over the cluster's rows.
    QString CalculateRatio(TRatio *ARatio, double &AValue, bool AIsSeries, bool ACacheAllowed);
    // The text (series off, cache allowed); with ANumbers the number in the default format.
    QString CalculateRatio(TRatio *ARatio, bool ANumbers);
    double CalculateRatioAsDouble(TRatio *ARatio);
    // A Current ratio evaluated for the base period; any other period shows an error and gives 0.
    double CalculateRatioAsDoubleBase(TRatio *ARatio);

    // Refreshes the name, the rows of a current- or base-period cluster and the stored totals.
    void RecalculatePeriods();
    // The same with the totals already counted (PlainClusterTotals); a cluster they do
    // not answer counts itself.
    void RecalculatePeriods(const TPlainTotals &ATotals);
    // Rows by date, ties by their position in the table.
    void SortByTime();
    // Some admitted row lies in the current period by one of the date columns.
    bool IsInclude(const TParameterList &ATimeParameters) const;
    // The cluster of the same name in the analysis the ratio's sub-analysis ratio belongs to.
    TCluster *GetSubCluster(const TRatio *ARatio) const;
    double ShareCashed() const;
    double ShareByCountCashed() const;
    // "+" for growth, "-" for decline of the trend measure (the kernel's sum trend with
    // an amount column, else its count trend), empty for no change or no value.
    QString strSign();

    // ---- Series, bars, hints and ratings ----

    // One value per day, week, month or year bucket of the ratio's period range (the
    // step is ABarType, or chosen by the range with Auto), with the bucket dates; one
    // cache snapshot per bucket is appended to CashSeries (AClearCash empties it first).
    // The kernel's period bounds are restored afterwards.
    void GetDatesSeries(TRatio *ARatio, TBarType ABarType, std::vector<double> &AValues, std::vector<TDateTime> &ADates,
                        TBarType &ABarTypeResult, bool AClearCash, bool AIsFirst);
    // The admitted rows and their sum of series bucket TimeStep; false without a series.
    bool CalcPoint(TRatio *ARatio, int ATimeStep, int &ACount, double &ASum);
    // The ratio's value on the rows this cluster shares with ACluster, and its percentage
    // of this cluster's value (of ACluster's without bar shares); 0 when that is 0.
    void CalcBar(TCluster *ACluster, QString &AValueAsStr, double &AProcent, TRatio *ARatio = nullptr);
    // CalcBar with the default bars ratio of each of AClusters against ABarCluster; the
    // shared rows are counted in parallel, a count in pieces of APieceRows rows.
    static std::vector<TBarValue> CalcBars(TCluster *ABarCluster, const TClusterList &AClusters,
                                           std::size_t APieceRows = 1 << 16);
    // The hint of series point TimeStep: its header text; AHint gets the ratio lines.
    QString FillHintNew(TRatio *ARatio, TRatioPeriod ARatioPeriod, THintList &AHint, int ATimeStep, double AYVal,
                        const QString &ADtFormat, int AOutVariant, bool AIsComparison, bool AIsBoldAllowed,
                        bool AExitAfterHeader);
    // The hint of a table row or chart slice (CurrenOrBase 2: base period); the header text.
    QString FillRateHint(THintList &AHint, int ACurrenOrBase);
    QString Mark(TMarkType &AValue);
    QString Reliability(TReliabilityType &AValue);
    QString Importance(double &AValue);
    // The name, or for the check-mark clusters of a yes/no column the column's name.
    QString NameExt() const;
    QString strShare();
    QString strSum();
    QString strItemCount() const;
    bool IsTrendInvalid(int ATrend) const;

    // The rows; the all-rows cluster's list is the kernel's row list.
    const TTimonList &Timons() const { return FTimons; }
    // Writable rows; taking the list counts as a change of the cluster's contents.
    TTimonList &EditTimons();
    void AddTimon(TTimon *ATimon);
    // Moves on whenever the rows change.
    quint64 ContentGeneration() const { return FContentGeneration; }
    // The rows stand in SortByTime's order and are all rows of All, as the load found them;
    // any change of the rows forgets it.
    bool RowsInTimeOrder() const { return FRowsInTimeOrder; }
    void MarkRowsInTimeOrder() { FRowsInTimeOrder = true; }

    const QString &Name() const { return FName; }
    void SetName(const QString &AValue);
    void SetName(QString &&AValue);
    // Name + " (" + the column's name + ")".
    QString Caption() const;
    TParameter *Parameter() const { return FParameter; }
    void SetParameter(TParameter *AValue) { FParameter = AValue; }
    TFinance *Fin() const { return FFin; }

    // The kernel's Count ratio over the cluster, rounded (a full calculation).
    int Count();
    int GetCount() { return Count(); }
    // Stores the count used for ordering and shares.
    void SetCount(int AValue) { FCount = AValue; }
    // The kernel's Sum ratio over the cluster, rounded.
    double Sum();
    void SetSum(double AValue) { FSum = AValue; }
    int StoredCount() const { return FCount; }
    double StoredSum() const { return FSum; }

    TDate Date() const { return FExtras ? FExtras->Date : 0; }
    void SetDate(TDate AValue) { Extras().Date = AValue; }
    TDate Date2() const { return FExtras ? FExtras->Date2 : 0; }
    void SetDate2(TDate AValue) { Extras().Date2 = AValue; }
    // Start of the cluster's chart series.
    TDate SeriesBeginDate() const { return FExtras ? FExtras->BeginDate : 0; }
    void SetSeriesBeginDate(TDate AValue) { Extras().BeginDate = AValue; }
    TDateIncFunction DateIncFunction() const { return FExtras ? FExtras->DateIncFunction : nullptr; }
    void SetDateIncFunction(TDateIncFunction AValue) { Extras().DateIncFunction = AValue; }
    bool OkValue() const { return FOkValue; }
    bool TrendInvalid() const { return FTrendInvalid; }
    void SetTrendInvalid(bool AValue) { FTrendInvalid = AValue; }
    int RowNo() const { return FExtras ? FExtras->RowNo : 0; }
    void SetRowNo(int AValue) { Extras().RowNo = AValue; }
    const QString &AlterColor() const;
    void SetAlterColor(const QString &AValue) { Extras().AlterColor = AValue; }
    int AlterOrder() const { return FExtras ? FExtras->AlterOrder : 0; }
    void SetAlterOrder(int AValue) { Extras().AlterOrder = AValue; }
    bool IsCombined() const { return FIsCombined; }
    void SetIsCombined(bool AValue) { FIsCombined = AValue; }
    TPeriodType PeriodType() const { return FPeriodType; }
    void SetPeriodType(TPeriodType AValue) { FPeriodType = AValue; }
    TAIInfo *AIInfo() const { return FExtras ? FExtras->AIInfo.get() : nullptr; }
    void SetAIInfo(std::unique_ptr<TAIInfo> AValue) { Extras().AIInfo = std::move(AValue); }
    double TagValue() const { return FExtras ? FExtras->TagValue : 0; }
    void SetTagValue(double AValue) { Extras().TagValue = AValue; }
    bool IsScoring() const { return FIsScoring; }
    void SetIsScoring(bool AValue) { FIsScoring = AValue; }
    // Row numbers kept for the workspace.
    std::vector<int> &Rows();
    // The caches of the points of a chart series.
    std::vector<std::unique_ptr<TCash>> &CashSeries();
    // Where the measure engine put this cluster's kept aggregates last (its own mark;
    // it checks the place before it trusts it).
    quint32 KeptSlot() const { return FKeptSlot; }
    void SetKeptSlot(quint32 AValue) const { FKeptSlot = AValue; }

protected:
    friend class TParameter;
    void ContentChanged()
    {
        FContentGeneration = NextKernelGeneration();
        FRowsInTimeOrder = false;
    }

    // What few clusters use: the dates of a period, a chart series, a stage's colour
    // and order, a row number, rating texts. Made on first use, so that a column of a
    // million distinct texts does not carry it a million times.
    struct TExtras
    {
        TDate BeginDate = 0;
        TDate Date = 0;
        TDate Date2 = 0;
        TDateIncFunction DateIncFunction = nullptr;
        QString AlterColor;
        int AlterOrder = 0;
        int RowNo = 0;
        double TagValue = 0;
        std::unique_ptr<TAIInfo> AIInfo;
        std::vector<std::unique_ptr<TCash>> CashSeries;
        std::vector<int> Rows;
    };
    TExtras &Extras();

    // The parameter whose ClustersInitial lists this cluster; told of renames.
    TParameter *FListedIn = nullptr;
    TFinance *FFin;
    QString FName;
    double FSum = 0;
    TTimonList FTimons;
    int FCount = 0;
    bool FOkValue = true;
    bool FTrendInvalid = false;
    bool FIsCombined = false;
    bool FIsScoring = false;
    bool FRowsInTimeOrder = false;
    TPeriodType FPeriodType = TPeriodType::ptDefault;
    mutable quint32 FKeptSlot = ~quint32(0);
    TParameter *FParameter = nullptr;
    std::unique_ptr<TExtras> FExtras;
    quint64 FContentGeneration = NextKernelGeneration();
};

// Clusters made together in one allocation (the texts of a column: a million of them
// would otherwise be a million allocations, which the threads making them contend for).
// The block owns them; a parameter that takes it (TParameter::AddClusterBlock) frees
// them with it, and one removed from the parameter before is ended on its own.
class TClusterBlock
{
public:
    // ACount clusters of AFinance, made side by side on the threads; ASetUp, when
    // given, fills each (with its place) as it is made, in the same pass over the block.
    // It may run on any thread and must not throw.
    TClusterBlock(TFinance *AFinance, std::size_t ACount,
                  const std::function<void(TCluster *, std::size_t)> &ASetUp = {});
    ~TClusterBlock();
    TClusterBlock(const TClusterBlock &) = delete;
    TClusterBlock &operator=(const TClusterBlock &) = delete;

    std::size_t Size() const { return FCount; }
    TCluster *At(std::size_t AIndex) const { return FItems + AIndex; }
    bool Contains(const TCluster *ACluster) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(ACluster);
        const auto first = reinterpret_cast<std::uintptr_t>(FItems);
        return address >= first && address < first + FCount * sizeof(TCluster);
    }
    // Ends the cluster now; the block's end passes it over.
    void Destroy(const TCluster *ACluster);

private:
    TCluster *FItems = nullptr;
    std::size_t FCount = 0;
    std::vector<bool> FGone; // empty while none has ended early
};

// The current or base part of an owner cluster.
class TPeriod : public TCluster
{
public:
    using TCluster::TCluster;

    TDate BeginDate() const override { return PartDate(false); }
    TDate EndDate() const override { return PartDate(true); }

    TCluster *Owner() const { return FOwner; }
    void SetOwner(TCluster *AValue) { FOwner = AValue; }

private:
    TDate PartDate(bool AEnd) const;

    TCluster *FOwner = nullptr;
};

// A period cluster of a date column, with the rows of its base period.
class TPeriodTimes : public TPeriod
{
public:
    using TPeriod::TPeriod;

    void Clear() override;
    TDate BeginDate() const override { return FBegin; }
    TDate EndDate() const override { return FEnd; }
    TDate BeginDateBase() const override { return FBeginBase; }
    TDate EndDateBase() const override { return FEndBase; }

    void SetPeriod(TDate ABegin, TDate AEnd);
    TDate Begin() const { return FBegin; }
    void SetBegin(TDate AValue) { FBegin = AValue; }
    TDate End() const { return FEnd; }
    void SetEnd(TDate AValue) { FEnd = AValue; }
    TDate BeginBase() const { return FBeginBase; }
    void SetBeginBase(TDate AValue) { FBeginBase = AValue; }
    TDate EndBase() const { return FEndBase; }
    void SetEndBase(TDate AValue) { FEndBase = AValue; }
    TTimeType TimeType() const { return FTimeType; }
    void SetTimeType(TTimeType AValue) { FTimeType = AValue; }
    const TTimonList &TimonsBase() const { return FTimonsBase; }
    // Writable base rows; a change of the cluster's contents like EditTimons.
    TTimonList &EditTimonsBase();

private:
    TDate FBegin = 0;
    TDate FBeginBase = 0;
    TDate FEnd = 0;
    TDate FEndBase = 0;
    TTimeType FTimeType = TTimeType::ttDefault;
    TTimonList FTimonsBase;
};

// A period cluster clipped to the kernel's periods.
class TPeriodTimesSpecial : public TPeriodTimes
{
public:
    using TPeriodTimes::TPeriodTimes;

    TDate BeginDate() const override;
    TDate EndDate() const override;
    TDate BeginDateBase() const override;
    TDate EndDateBase() const override;
};

// ---- Parameters -----------------------------------------------------------------------------

// One analysed column: its values per row, its clusters and what is shown of them.
class TParameter
{
public:
    // The order of a column's clusters: larger first, by the stored sum's magnitude
    // with an amount column, else by the stored count; equal keys compare as 0.
    class TClusterComparer
    {
    public:
        explicit TClusterComparer(const TParameter *AOwner) : FOwner(AOwner) {}
        virtual ~TClusterComparer() = default;
        virtual int Compare(const TCluster *ALeft, const TCluster *ARight) const;
        // Stable sort by Compare (on the threads for long lists).
        void Sort(TClusterList &AList) const;
        // The same, ATotals (one per cluster of the list, or null) put in the same order.
        void Sort(TClusterList &AList, std::vector<TPlainTotals> *ATotals) const;

    private:
        const TParameter *FOwner;
    };

    explicit TParameter(TFinance *AFinance);
    virtual ~TParameter();
    TParameter(const TParameter &) = delete;
    TParameter &operator=(const TParameter &) = delete;

    const QString &Name() const { return FName; }
    // Also runs the column's grouping query while the kernel's database is connected.
    void SetName(const QString &AValue);
    TFinance *Fin() const { return FFin; }

    // ---- Clusters and what is shown of them ----

    // Cuts a numeric column into range clusters (more than 7 distinct values or manual
    // cut points), else one cluster per distinct value; every row goes to its cluster.
    // Rows without a value (NoValue) belong to none.
    void Normalize();
    // Rebuilds Clusters, "Others" and the best/worst indexes; -1 = the default number.
    // AKnown: the plain totals of ClustersInitial counted just before, with nothing
    // changed since (RecalculateClusterPeriods); null counts them anew.
    void CalcClusters(int AClustersNum, const TPlainTotalsOf *AKnown = nullptr);
    // The same, taking the totals over: a copy of a column of a million clusters' totals
    // is time and memory the recalculation spares.
    void CalcClusters(int AClustersNum, TPlainTotalsOf &&AKnown);
    // The user's choice: ClustersVisibleByUser := the clusters at those indexes of
    // ClustersInitial, then CalcClusters(AClustersNum).
    void SetVisibleParams(int AClustersNum, const std::vector<int> &AVisibleIndexes);
    TClVisStat ClasterVisibleStatus(int I) const;
    // The status of every cluster of ClustersInitial, in one pass.
    std::vector<TClVisStat> ClasterVisibleStatuses() const;
    int ClustersNumCurrent() const { return FClustersCount; }
    // One less when "Others" would hold a single cluster; then CalcClusters.
    void SetClustersNumCurrent(int N);
    // On a date column: a user period cluster from AFromDate to AToDate (whole days),
    // reusing the last visible user period with ATryLast.
    void AddUserPeriod(TDate AFromDate, TDate AToDate, bool ATryLast);
    // The statistics lines (owned by the column), or null when no cluster is visible.
    std::vector<std::unique_ptr<TParamProperty>> *GetProperties();
    // Reads and writes the column's element of the project file's column list.
    void LoadFromQRD();
    void SaveToQRD();
    // The same with the element already found by name (null: none); saving creates
    // none, so the caller passes one.
    void LoadFromQRD(TQRDCN *AElement);
    void SaveToQRD(TQRDCN *AElement);
    // RecalculatePeriods of every cluster of ClustersInitial, counted in one pass; the
    // totals it counted.
    TPlainTotalsOf RecalculateClusterPeriods();
    // RecalculateClusterPeriods, then CalcClusters(AClustersNum) on the totals it counted:
    // for callers outside the kernel, which do not see the totals' type.
    void RecalculateAndCalcClusters(int AClustersNum);
    // Runs a query on the kernel's database connection into View.
    void SetDbCommand(const QString &ASQLCommand);
    TDbQuery *View() const { return FView.get(); }

    // ---- The steps of the above, on their own ----

    // One cluster per neighbouring pair of ValuesVertexes, named "Less x", "x - y", "More y".
    void CreateRangeClusters();
    // The cluster holding the value: by range (a value equal to the last cut point in
    // the last range) or by equal distinct value; null when none.
    TCluster *FindRangeCluster(double AValue) const;
    // Resolves the pending visible names (FVisibleTempStr) into ClustersVisibleByUser;
    // without pending names the list stays as it is.
    void RestoreVisibleByUser();
    void ApplyPendingVisibleNames() { RestoreVisibleByUser(); }
    // AShownAt, when given: the places in ClustersInitial of the clusters it shows, in
    // ascending order; false when it did not list them.
    bool BuildVisibleClusters(int AClustersNum, bool AHasOwnDates, const TParameterList &AOwnDateColumns,
                              const std::vector<TPlainTotals> &ATotals, std::vector<std::size_t> *AShownAt = nullptr);
    // The plain totals of ClustersInitial in its current order, from AKnown when it
    // counted the same clusters.
    std::vector<TPlainTotals> PlainTotalsNow(const TPlainTotalsOf *AKnown) const;
    // The cluster's current share of the all-rows total (sum with an amount column, else count).
    double ClusterShare(TCluster *ACluster) const;
    // A "|" column under a current filter whose condition on it lists segments.
    bool FindFilterSegments(TQRDParameter *&ACondition) const;
    void ApplyFilterSegments(const TQRDParameter *ACondition);
    // For columns kept in their own order: stages with rows, period clusters of the
    // current period, else all.
    void BuildUnsortedVisibleClusters();
    void BuildUnsortedClusters() { BuildUnsortedVisibleClusters(); }
    void ClearParameterProperties();
    const TClusterComparer &ClusterComparer() const { return *FClusterComparer; }
    // The first cluster of ClustersInitial named exactly AName (case counts).
    TCluster *FindClusterExact(const QString &AName) const;
    // The visible list in its project-file form (names joined by " ;", ending in a blank;
    // a ";" or a "\" before one in a name is escaped with "\"), and back.
    static QString JoinVisibleNames(const QStringList &ANames);
    static QStringList SplitVisibleNames(const QString &AText);
    // Manual cut points in their project-file form: "." decimals, blank-separated;
    // read with "." or ",". A piece that is no number raises EConvertError.
    static QString VertexText(const std::vector<double> &AValues);
    static std::vector<double> ParseVertexText(const QString &AText);

    // The first cluster of ClustersInitial of that name, case folded; a leading
    // arrow and its blank ("▲ ", "▼ ") are dropped first. Hash look-up.
    TCluster *FindCluster(const QString &AName) const;

    // All clusters of the column in its order. The list owns what AddCluster gave it;
    // AttachCluster puts in a cluster owned elsewhere (the kernel's search cluster).
    const TClusterList &ClustersInitial() const { return FClustersInitial; }
    TCluster *AddCluster(std::unique_ptr<TCluster> ACluster);
    // The list owns the block's clusters from now on; they are attached one by one
    // (AttachCluster), in the list's order.
    void AddClusterBlock(std::unique_ptr<TClusterBlock> ABlock);
    void AttachCluster(TCluster *ACluster);
    // AttachCluster of each of the block's clusters in its order; a large block's on the
    // threads.
    void AttachClusters(const TClusterBlock &ABlock);
    // Takes the cluster out of ClustersInitial, freeing it when the list owned it.
    void RemoveCluster(TCluster *ACluster);
    // The same for many clusters in one pass.
    void RemoveClusters(const QSet<const TCluster *> &AClusters);
    // For reordering; the list's members must stay the same.
    TClusterList &EditClustersInitial();
    // Frees the clusters, empties the visible lists and "Others", the values and the
    // change indexes.
    void ClearParameterClusters();

    // Every row of the column into its clusters of ClustersInitial in one pass over
    // the kernel's rows in time order: row r belongs to the clusters
    // AIds[AOffsets[r] .. AOffsets[r + 1]) (indexes into ClustersInitial, -1 none).
    // Each cluster's list is replaced and comes out in time order.
    void AssignRowsToClusters(const std::vector<int> &AOffsets, const std::vector<int> &AIds);
    // One cluster per row (-1: none).
    void AssignRowsToClusters(const std::vector<int> &AClusterOfRow);
    // The same with a byte a row, for a column of at most 255 clusters (255: none).
    void AssignRowsToClusters(const std::vector<quint8> &AClusterOfRow);
    // The clusters (indexes into ClustersInitial) of the row with that Index; rebuilt
    // from the clusters' rows when the list or the rows changed since it was assigned.
    std::span<const int> RowClusters(int ARowIndex) const;
    // Tells the column that rows of its clusters changed outside AssignRowsToClusters.
    void RowsChanged() { FRowClustersStamp = 0; }
    // Frees the clusters of ClustersInitial (the search cluster only leaves) and empties
    // the visible lists and "Others"; values, dates and cut points stay.
    void FreeClusters();

    TClusterList &Clusters() { return FClusters; }
    TCluster *Others() const { return FOthers.get(); }
    TClusterList &ClustersVisibleByUser() { return FClustersVisibleByUser; }
    TClusterList &ClustersVisibleDefault() { return FClustersVisibleDefault; }
    TCluster *EmptyCluster() const { return FEmptyCluster; }
    void SetEmptyCluster(TCluster *AValue) { FEmptyCluster = AValue; }
    TCluster *LastCluster() const { return FLastCluster; }
    void SetLastCluster(TCluster *AValue) { FLastCluster = AValue; }

    // One number per row (NoValue: none).
    const std::vector<double> &Values() const { return FValues; }
    // Writable values; taking them counts as a change of the kernel's data.
    std::vector<double> &EditValues();
    // One date per row, when the column has them.
    bool HasDateTimes() const { return bool(FDateTimes); }
    const std::vector<TDateTime> &DateTimes() const;
    // Creates the list when missing; a change of the kernel's data.
    std::vector<TDateTime> &EditDateTimes();
    void ReleaseDateTimes();
    std::vector<double> &ValuesVertexes() { return FValuesVertexes; }
    std::vector<double> &ManualVertex() { return FManualVertex; }
    std::vector<std::unique_ptr<TParamProperty>> &Properties() { return FProperties; }

    TParameterType ParameterType() const { return FParameterType; }
    void SetParameterType(TParameterType AValue) { FParameterType = AValue; }
    TFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TFieldType AValue) { FFieldType = AValue; }
    int IndexInDataSet() const { return FIndexInDataSet; }
    void SetIndexInDataSet(int AValue) { FIndexInDataSet = AValue; }
    int BestIncreaseIndex() const { return FBestIncreaseIndex; }
    void SetBestIncreaseIndex(int AValue) { FBestIncreaseIndex = AValue; }
    int WorstDecreaseIndex() const { return FWorstDecreaseIndex; }
    void SetWorstDecreaseIndex(int AValue) { FWorstDecreaseIndex = AValue; }
    int ClustersCount() const { return FClustersCount; }
    void SetClustersCount(int AValue) { FClustersCount = AValue; }
    int NormalizeCount() const { return FNormalizeCount; }
    bool IsDontSort() const { return FIsDontSort; }
    void SetIsDontSort(bool AValue) { FIsDontSort = AValue; }
    bool IsNormalized() const { return FIsNormalized; }
    void SetIsNormalized(bool AValue) { FIsNormalized = AValue; }
    bool IsSearchFiltered() const { return FIsSearchFiltered; }
    void SetIsSearchFiltered(bool AValue) { FIsSearchFiltered = AValue; }
    bool IsStages() const { return FIsStages; }
    void SetIsStages(bool AValue) { FIsStages = AValue; }
    bool IsVirtual() const { return FIsVirtual; }
    void SetIsVirtual(bool AValue) { FIsVirtual = AValue; }
    bool ColVisible() const { return FColVisible; }
    void SetColVisible(bool AValue) { FColVisible = AValue; }
    float ColWidth() const { return FColWidth; }
    void SetColWidth(float AValue) { FColWidth = AValue; }
    TPeriodClustersType PeriodClustersType() const { return FPeriodClustersType; }
    void SetPeriodClustersType(TPeriodClustersType AValue) { FPeriodClustersType = AValue; }
    const QString &VisibleTempStr() const { return FVisibleTempStr; }
    void SetVisibleTempStr(const QString &AValue) { FVisibleTempStr = AValue; }
    TQRDCN *QRD() const { return FQRD; }
    void SetQRD(TQRDCN *AValue) { FQRD = AValue; }

    // The cluster lies in one of the parameter's blocks, which end with it: an address
    // compare, the cluster itself not read.
    bool HoldsInBlock(const TCluster *ACluster) const;

private:
    friend class TCluster;
    // CalcClusters; ATake: AKnown's totals, which it may take.
    void CalcClustersFrom(int AClustersNum, const TPlainTotalsOf *AKnown, std::vector<TPlainTotals> *ATake);
    void ClustersListChanged() { FListStamp = NextKernelGeneration(); }
    void RebuildRowClusters() const;
    template <typename TId>
    void AssignRowsByTable(const std::vector<TId> &AClusterOfRow);
    void AppendOthers(const TClusterList &AClusters);
    void SortOthersByTime();
    // The index in ClustersInitial of the first cluster of that name, case folded; -1 none.
    int IndexOfFoldedName(const QString &AName) const;
    // The cluster is one of FOwnedClusters or of a block (a linear search: for a few questions).
    bool Owns(const TCluster *ACluster) const;
    int RangeIndex(double AValue) const;

    int FBestIncreaseIndex = 0;
    TClusterList FClusters;
    TCluster *FEmptyCluster = nullptr;
    int FWorstDecreaseIndex = 0;
    TParameterType FParameterType = TParameterType::ptString;
    int FIndexInDataSet = -1;
    TFinance *FFin;
    TClusterList FClustersInitial;
    std::vector<std::unique_ptr<TCluster>> FOwnedClusters;
    std::vector<std::unique_ptr<TClusterBlock>> FClusterBlocks;
    std::unique_ptr<TCluster> FOthers;
    bool FIsSearchFiltered = false;
    std::vector<std::unique_ptr<TParamProperty>> FProperties;
    std::vector<double> FValues;
    std::vector<double> FValuesVertexes;
    std::vector<double> FManualVertex;
    int FNormalizeCount = 7;
    bool FIsNormalized = false;
    TCluster *FLastCluster = nullptr;
    bool FIsStages = false;
    int FClustersCount = 0;
    QString FVisibleTempStr;
    TClusterList FClustersVisibleByUser;
    TClusterList FClustersVisibleDefault;
    float FColWidth = 0;
    bool FColVisible = true;
    std::unique_ptr<std::vector<TDateTime>> FDateTimes;
    TFieldType FFieldType = TFieldType::ftUnknown;
    QString FName;
    TQRDCN *FQRD = nullptr;
    bool FIsDontSort = false;
    TPeriodClustersType FPeriodClustersType = TPeriodClustersType::None;
    bool FIsVirtual = false;

    std::unique_ptr<TClusterComparer> FClusterComparer;
    std::unique_ptr<TDbQuery> FView;

    // Row-to-cluster assignment, CSR form; valid while FRowClustersStamp equals FListStamp.
    mutable std::vector<int> FRowClusterOffsets;
    mutable std::vector<int> FRowClusterIds;
    mutable quint64 FRowClustersStamp = 0;
    // Folded name -> first index in FClustersInitial; rebuilt when a name or the list changed.
    mutable TKeyIndex FNameIndex;
    mutable quint64 FNameIndexStamp = 0;
    quint64 FListStamp = NextKernelGeneration();
};

// The kernel's date column; always has its date list.
class TParameterTime : public TParameter
{
public:
    explicit TParameterTime(TFinance *AFinance);
};

// A virtual column of period clusters.
class TParameterPeriodClusters : public TParameter
{
public:
    using TParameter::TParameter;
};

// The virtual column of all dates: its rows are placed by their own Time.
class TParameterAllDates : public TParameter
{
public:
    using TParameter::TParameter;
};

// ---- Ratio tables ---------------------------------------------------------------------------

class TCellInfo
{
public:
    // FAsString when set, else the value in the default number format; then each
    // additional cell's text after a blank.
    QString AsString() const;
    void SetAsString(const QString &AValue) { FAsString = AValue; }

    double AsDouble() const { return FAsDouble; }
    void SetAsDouble(double AValue) { FAsDouble = AValue; }
    double AsDoubleBase() const { return FAsDoubleBase; }
    void SetAsDoubleBase(double AValue) { FAsDoubleBase = AValue; }
    double Change() const { return FChange; }
    void SetChange(double AValue) { FChange = AValue; }
    const QString &ChangeAsString() const { return FChangeAsString; }
    void SetChangeAsString(const QString &AValue) { FChangeAsString = AValue; }
    TEvaluation Evaluation() const { return FEvaluation; }
    void SetEvaluation(TEvaluation AValue) { FEvaluation = AValue; }
    TRatio *Ratio() const { return FRatio; }
    void SetRatio(TRatio *AValue) { FRatio = AValue; }
    std::vector<TCellInfo *> &RatiosAdditional() { return FRatiosAdditional; }
    const std::vector<TCellInfo *> &RatiosAdditional() const { return FRatiosAdditional; }
    // Appends a further value of the same cell, which this cell then owns.
    TCellInfo *AddAdditional(std::unique_ptr<TCellInfo> ACell);

    // The grade's style attribute, sign and colour of the change block.
    QString HTMLStyle() const;
    QString HTMLSign() const;
    // The change in a small block coloured by the grade; empty without a change.
    QString ChangeAsHTML() const;
    // The value as a table shows it: whole numbers from 100 on grouped by three with
    // no-break spaces, otherwise the ratio's own text.
    QString AsSmartString(bool ASymbol) const;
    // The value without symbol and, for a finite change, its arrow text.
    QString AsSmartChange() const;

private:
    double FAsDouble = NoValue;
    QString FAsString;
    double FChange = NoValue;
    QString FChangeAsString;
    TEvaluation FEvaluation = TEvaluation::None;
    TRatio *FRatio = nullptr;
    double FAsDoubleBase = NoValue;
    std::vector<TCellInfo *> FRatiosAdditional;
    std::vector<std::unique_ptr<TCellInfo>> FOwnedAdditional;
};

// One row of a ratio table: one cell per ratio of the table.
class TClusterRatios
{
public:
    std::vector<std::unique_ptr<TCellInfo>> &Values() { return FValues; }
    const std::vector<std::unique_ptr<TCellInfo>> &Values() const { return FValues; }
    TCluster *Cluster() const { return FCluster; }
    void SetCluster(TCluster *AValue) { FCluster = AValue; }
    bool Triggered() const { return FTriggered; }
    void SetTriggered(bool AValue) { FTriggered = AValue; }

private:
    std::vector<std::unique_ptr<TCellInfo>> FValues;
    TCluster *FCluster = nullptr;
    bool FTriggered = false;
};

// A ratio table: one row per cluster and a total row (last).
class TPropertiesArr
{
public:
    TPropertiesArr() = default;
    virtual ~TPropertiesArr() = default;
    TPropertiesArr(const TPropertiesArr &) = delete;
    TPropertiesArr &operator=(const TPropertiesArr &) = delete;

    // Index of the total row in SegmentValuesInitial.
    virtual int GetTotalIndex() const;
    // Frees every row and empties both row lists.
    void Clear();
    // Appends an owned row (to the initial rows and to the shown rows).
    TClusterRatios *AddRow(std::unique_ptr<TClusterRatios> ARow);
    // The mean grade of the total row's cells (None without a total row or cells).
    TEvaluation Evaluation() const;
    // SegmentValues := the rows that pass the view's trigger, the total row always.
    void SetTrigger();
    // By the ratio named ARatioName (or the column AIndex when not -1), larger first;
    // "NameSort" by name. The same column again reverses; the total row keeps its place.
    void Sort(const QString &ARatioName, int AIndex);
    // The HTML fragments: the total block, the plain table and the report table with bars.
    QString MainToHTML() const;
    QString ToHTMLStyle1() const;
    QString ToHTMLStyle2() const;
    QString ToHTML() const { return ToHTMLStyle2(); }

    TRatioList &Ratios() { return FRatios; }
    const TRatioList &Ratios() const { return FRatios; }
    std::vector<TClusterRatios *> &SegmentValues() { return FSegmentValues; }
    const std::vector<TClusterRatios *> &SegmentValues() const { return FSegmentValues; }
    const std::vector<std::unique_ptr<TClusterRatios>> &SegmentValuesInitial() const { return FSegmentValuesInitial; }
    int RatioIndex() const { return FRatioIndex; }
    void SetRatioIndex(int AValue) { FRatioIndex = AValue; }
    TQRDTrigger *QRDTrigger() const { return FQRDTrigger; }
    void SetQRDTrigger(TQRDTrigger *AValue) { FQRDTrigger = AValue; }
    TParameter *Parameter() const { return FParameter; }
    void SetParameter(TParameter *AValue) { FParameter = AValue; }
    TClusterRatios *Total() const { return FTotal; }
    void SetTotal(TClusterRatios *AValue) { FTotal = AValue; }
    TQRDView *QRDView() const { return FQRDView; }
    void SetQRDView(TQRDView *AValue) { FQRDView = AValue; }
    int SortIndex() const { return FSortIndex; }
    void SetSortIndex(int AValue) { FSortIndex = AValue; }
    bool SortReverse() const { return FSortReverse; }
    void SetSortReverse(bool AValue) { FSortReverse = AValue; }
    const QString &ListID() const { return FListID; }
    void SetListID(const QString &AValue) { FListID = AValue; }
    const QString &NumberID() const { return FNumberID; }
    void SetNumberID(const QString &AValue) { FNumberID = AValue; }

    TFinance *Fin = nullptr;

private:
    std::vector<TClusterRatios *> FSegmentValues;
    std::vector<std::unique_ptr<TClusterRatios>> FSegmentValuesInitial;
    TRatioList FRatios;
    int FRatioIndex = 0;
    TQRDTrigger *FQRDTrigger = nullptr;
    TParameter *FParameter = nullptr;
    TClusterRatios *FTotal = nullptr;
    TQRDView *FQRDView = nullptr;
    int FSortIndex = -1;
    bool FSortReverse = false;
    QString FListID;
    QString FNumberID;
};

// A cross table: the total row comes first.
class TCrossArr : public TPropertiesArr
{
public:
    int GetTotalIndex() const override { return 0; }
};

// A cluster of the kernel for one calculation after another (an intersection, a single
// row); when it goes, no cache of the kernel keeps pointing at it.
class TScratchCluster
{
public:
    explicit TScratchCluster(TFinance *AFin);
    ~TScratchCluster();
    TScratchCluster(const TScratchCluster &) = delete;
    TScratchCluster &operator=(const TScratchCluster &) = delete;
    TCluster *get() const { return FCluster.get(); }
    TCluster *operator->() const { return FCluster.get(); }

private:
    TFinance *FFin;
    std::unique_ptr<TCluster> FCluster;
};

// ---- The kernel -----------------------------------------------------------------------------

class TFinance
{
public:
    TFinance();
    ~TFinance();
    TFinance(const TFinance &) = delete;
    TFinance &operator=(const TFinance &) = delete;

    // Empties the analysis before a (re)load; with AClearInitialData also the cell
    // array and the source columns.
    void Clear(bool AClearInitialData);
    void Execute();

    // ---- Look-ups (exact names; null when nothing matches) ----
    TParameter *FindParameterFromInitial(const QString &S) const;
    TParameter *FindParameterFromParameters(const QString &S) const;
    TParameter *FindParameterFromAll(const QString &S) const;
    TRatio *FindRatio(const QString &S) const;
    // The first standard Current ratio of that type.
    TRatio *RatioByType(TRatioType ARatioType) const;
    // The field type of source column AColumn (AColumn + 2 when AColumnBase is 1).
    TFieldType TryParametersInitialType(int AColumn, int AColumnBase) const;
    // The first of UserFilters named exactly AName.
    TFilter *FindUserFilter(const QString &AName) const;
    // AIndex := IndexOfParameter of the title (an alias first turned into its title
    // when the document keeps its columns under aliases).
    bool FindParameterIndexByTitle(const TParameterList &AList, const QString &ATitle, int &AIndex) const;

    bool IsMoneyUsed() const { return FParameterMoney != nullptr; }
    bool IsTimeUsed() const { return FParameterTime != nullptr; }
    // The row passes the current filter and the temporary filter.
    bool IsFilterAllowed(const TTimon *ATimon) const;

    // ---- Project-file and database links ----
    // Every analysed column writes its settings into the project file's column list.
    void SaveToQRD();
    void UpdateTimeMoney();
    // For the column named by the kernel element's AutoFilter: one project-file filter
    // per value that has none yet.
    void AddAutoFilter();
    // Re-reads user filters, ratios and plan and restores the default view's filter.
    void UpdateCode();
    void SetDbConnectionString(const QString &ADataBase);
    // Names for a ratio picker, each with its ratio: this kernel's ratios, or with
    // AFromOtherFiles the non-derived user ratios of every other live kernel.
    void FillStringsWithRatios(QList<QPair<QString, TRatio *>> &AStringList, bool AFromOtherFiles,
                               bool AAddProjName) const;

    // ---- Filled by the neighbours of this module ----
    // Rebuilds the user filters from the project file.
    void ReadUserFilters();
    // Rebuilds the user ratios and the plan from the project file.
    void ReadUserRatios();
    // Frees the user ratios and those made from them; the standard ratios stay, and
    // other analyses showing one of them forget it.
    void RemoveUserRatios();

    // ---- Periods and period columns ----
    // Marks every row current, base or neither (whole days, both ends included; the
    // current period wins), refreshes the working-time constants and the filtered
    // rows; with AIsCalcClusters also every column's clusters. Never raises: a failure
    // shows "ERROR: [TFinance.RecalculatePeriods]". `AProgress` hears of the columns
    // done (it must not raise).
    void RecalculatePeriods(bool AIsCalcClusters, const TProgressCallback &AProgress = {});
    // Switches the virtual period column of that type on (result: the column) or off
    // (result: null).
    TParameter *AddPeriodClusters(TPeriodClustersType APeriodClustersType);
    // With a date column: a weekday column (Monday first) at position 1.
    void AddWeekParam();
    // The date of the first row of All that has one; 0 without.
    TDate CalcFirstDay() const;
    // The date column's period clusters and the first current and base periods.
    void CreateTimeClusters();

    // ---- Column preparation after loading ----
    // "|" and "," columns: one cluster per listed value (case and blanks folded).
    void SplitMultiValueClusters();
    // Numeric columns into ranges; date columns other than the date column leave Parameters.
    void NormalizeParameters();
    // With a date column, every cluster's rows in date order. `AProgress` hears of the
    // clusters done, on the calling thread; it may raise to stop.
    void SortClusterRows(const TProgressCallback &AProgress = {});
    // Stage columns in the CRM's status order, won and lost stages last.
    void OrderStageClusters();
    // Funnel columns: each stage counts the rows of the later stages too.
    void AccumulateFunnelStages();

    // ---- Search and scoring clusters ----
    // The search cluster from the clusters of AColumn whose name contains ASearch
    // (case folded); null when nothing matched.
    TCluster *FillSearchCluster(const QString &ASearch, TParameter *AColumn);
    TCluster *CollectSearchRows(const QString &ASearch, TParameter *AColumn)
    {
        return FillSearchCluster(ASearch, AColumn);
    }
    // Detaches and empties the search cluster; null.
    TCluster *ClearSearchCluster();
    TCluster *DetachSearchCluster() { return ClearSearchCluster(); }
    struct TScoringState
    {
        TCluster *Cluster = nullptr;
        TParameter *Column = nullptr;
        QHash<QString, TCluster *> Clusters;
    };
    // A new cluster of that name on the scoring column, entered in the state; a name
    // already there raises.
    TCluster *AddScoringCluster(TScoringState &AState, const QString &AName);

    // ---- Result tables and scoring ----
    // One computed cell: the ratio's value for the cluster and, when periods are
    // compared, its base value scaled to the current period's length, the change and
    // its grade; raises the ratio's Max (not for All).
    std::unique_ptr<TCellInfo> CreateCellInfo(TCluster *ACluster, TRatio *ARatio);
    // Refills the table: one row per visible cluster of the column, the total row last.
    void GetRatiosTable(TParameter *AParameter, TPropertiesArr *APropertiesArr);
    // Refills the cross table of ARatio: a header row (corner, then one cell per
    // column cluster) and one row per row cluster (its own value, then one cell per
    // column cluster). The intersections come from one pass over the rows.
    void GetCrossTable(TCrossArr *ACrossArr, TParameter *ACols, TParameter *ARows, TRatio *ARatio, bool ANumbers);
    // Rates every row by the project file's rating (ABC, QUALITY, else SCORING).
    void CalcScoring(TRatio *ARatio = nullptr);
    // The virtual class column ("Class") from the rows' marks.
    void FillScoringData();
    TCluster *ClusterTemp() const { return FClusterTemp.get(); }

    // ---- Kernel filters: drill-down, current, temporary and search ----
    // The current user filter: stored, named in the default view's Filter attribute
    // (empty for none), then RecalculatePeriods(true).
    void SetFilter(TFilter *AValue);
    // Pushes a cluster onto the drill-down stack; its rows count one level more.
    void AddFilter(TCluster *AFilter);
    // Pops the stack down to and including AFilterIndex (at least 1: All stays).
    void DeleteFiltersFrom(int AFilterIndex);
    // The temporary filter of a clicked cell: the ratio's own filter (or the current
    // one) with the cell's clusters and the ratio's period; AIsSearch has no effect.
    void AddFilterTemp(TCluster *ACluster, TRatio *ARatio, TCluster *ACluster2, bool AIsSearch);
    void FilterTempSet(TCluster *ACluster, TRatio *ARatio, TCluster *ACluster2, bool AIsSearch)
    {
        AddFilterTemp(ACluster, ARatio, ACluster2, AIsSearch);
    }
    // Drops the temporary filter, also from the project file.
    void RemoveFilterTemp();
    // The rows of every cluster whose name contains ASearch (case folded), of AParameter
    // or else of the first source column that has any, as the search cluster and the
    // temporary filter; an empty text clears the search. Null when nothing matched.
    TCluster *SetSearchCluster(const QString &ASearch, TParameter *AParameter);
    // ReadUserFilters, then the one project-file ratio joins Ratios.
    TRatio *AddRatioFromFullPivot(TQRDRatio *AQRDRatio);

    // ---- Rows and data ----
    // A new row at the end of Timons and of All, its Index its position.
    TTimon *AddTimon();
    // ACount new rows at once, as ACount calls of AddTimon make them.
    void AddTimons(std::size_t ACount);
    // Room for ACount more rows in one block (a loader that knows its row count).
    void ReserveTimons(std::size_t ACount) { FRowStore.Reserve(ACount); }
    // The position in Timons of a row record, from its address (so its Index, without
    // reading it); -1 for a record that is not one of this kernel's rows.
    std::ptrdiff_t TimonPosition(const TTimon *ATimon) const { return FRowStore.PositionOf(ATimon); }
    // TimonPosition by the rows' handles, for a walk over many rows.
    TTimonStore::TPositions TimonPositions() const { return TTimonStore::TPositions(FRowStore); }
    // The cell of a data row (1-based like InitialData; 0 is the header); empty outside the table.
    QString CellText(int ARow, int AColumn) const;
    const TGridArray &InitialData() const { return FInitialData; }
    // Writable cells; a change of the data.
    TGridArray &EditInitialData();
    // Any change of rows, values, dates or cells that the accessors did not see.
    void DataChanged();
    quint64 DataGeneration() const { return FDataGeneration; }
    // The rows of All, ordered by date (ties by their position in All).
    const TTimonList &TimeOrderedRows() const;
    // All takes the rows of TimeOrderedRows, without a copy; the caller knows them to be
    // in All's own sort order (date, then index), and the kernel keeps no other list of them.
    void MoveTimeOrderIntoAll();
    // The kernel's rows in the order of every cluster's time sort (date, then row
    // index); empty when the rows' indexes are not their positions. Made once per change
    // of the data, on the calling thread: not for parallel bodies.
    const TTimonList &RowsByTimeAndIndex() const;
    // The index of each row of RowsByTimeAndIndex, at the same place.
    const std::vector<int> &RowIndexesByTime() const;
    // Forgets the clusters the two caches describe and every kept aggregate.
    void ForgetCachedClusters();
    void AddParameterInitial(std::unique_ptr<TParameter> AParameter);

    // ---- Clock and settings ----
    const IKernelClock &Clock() const { return *FClock; }
    // Not owned; null restores the user's clock.
    void SetClock(const IKernelClock *AClock);
    TKernelSettings Settings() const { return TKernelSettings::Current(); }

    // ---- Properties ----
    TBarsRatio BarsRatio() const { return FBarsRatio; }
    void SetBarsRatio(TBarsRatio AValue) { FBarsRatio = AValue; }
    TCluster *BarCluster() const { return FBarCluster; }
    // False once the bar cluster's rows or the kernel's rows changed after the marks were set.
    bool BarMarksCurrent() const;
    void SetBarCluster(TCluster *AValue);
    bool IsBarsShare() const { return FIsBarsShare; }
    void SetIsBarsShare(bool AValue) { FIsBarsShare = AValue; }
    TCluster *All() const { return FAll.get(); }
    int Cols() const { return FCols; }
    void SetCols(int AValue) { FCols = AValue; }
    int Rows() const { return FRows; }
    void SetRows(int AValue) { FRows = AValue; }
    TClusterList &Filters() { return FFilters; }
    bool HasUserRatios() const { return FHasUserRatios; }
    void SetHasUserRatios(bool AValue) { FHasUserRatios = AValue; }
    const THeaderData &HeaderData() const { return FHeaderData; }
    void SetHeaderData(const THeaderData &AValue) { FHeaderData = AValue; }
    int DataBottomAuto() const { return FDataBottomAuto; }
    void SetDataBottomAuto(int AValue) { FDataBottomAuto = AValue; }
    std::vector<int> &InitialDataFiltered() { return FInitialDataFiltered; }
    std::vector<int> &ColIndexes() { return FColIndexes; }
    int MoneyIndex() const { return FMoneyIndex; }
    void SetMoneyIndex(int AValue) { FMoneyIndex = AValue; }
    int TimeIndex() const { return FTimeIndex; }
    void SetTimeIndex(int AValue) { FTimeIndex = AValue; }
    TParameter *ParameterMoney() const { return FParameterMoney; }
    void SetParameterMoney(TParameter *P);
    TParameter *ParameterTime() const { return FParameterTime; }
    void SetParameterTime(TParameter *P);
    TParameterAllDates *ParameterAllDates() const { return FParameterAllDates.get(); }
    TParameter *ParameterQuality() const { return FParameterQuality; }
    void SetParameterQuality(TParameter *AValue) { FParameterQuality = AValue; }
    // The analysed columns in display order; never owns.
    TParameterList &Parameters() { return FParameters; }
    // One column per source column, in column order; owns them.
    const std::vector<std::unique_ptr<TParameter>> &ParametersInitial() const { return FParametersInitial; }
    TParameterList ParametersInitialList() const;
    TParameterList &ParametersTimePossible() { return FParametersTimePossible; }
    TParameterList &ParametersSumPossible() { return FParametersSumPossible; }
    TCluster *SearchCluster() const { return FSearchCluster.get(); }
    // One row per data row in load order (Index = position); All may be reordered.
    const TTimonList &Timons() const { return FTimons; }
    TDate BasePeriodFrom() const { return FBasePeriodFrom; }
    void SetBasePeriodFrom(TDate AValue) { FBasePeriodFrom = AValue; }
    TDate BasePeriodTo() const { return FBasePeriodTo; }
    void SetBasePeriodTo(TDate AValue) { FBasePeriodTo = AValue; }
    TDate CurPeriodFrom() const { return FCurPeriodFrom; }
    void SetCurPeriodFrom(TDate AValue) { FCurPeriodFrom = AValue; }
    TDate CurPeriodTo() const { return FCurPeriodTo; }
    void SetCurPeriodTo(TDate AValue) { FCurPeriodTo = AValue; }
    // Standard ratios first, then user ratios; owns them.
    std::vector<std::unique_ptr<TRatio>> &Ratios() { return FRatios; }
    const std::vector<std::unique_ptr<TRatio>> &Ratios() const { return FRatios; }
    // The standard ratios again, for look-ups by type; never owns.
    TRatioList &RatiosHidden() { return FRatiosHidden; }
    const TRatioList &RatiosHidden() const { return FRatiosHidden; }
    IFormExecute *IExcelShow() const { return FIExcelShow; }
    void SetIExcelShow(IFormExecute *AValue) { FIExcelShow = AValue; }
    IFormExecuteFrame *ISettingShow() const { return FISettingShow; }
    void SetISettingShow(IFormExecuteFrame *AValue) { FISettingShow = AValue; }
    const TOnShowSettingsEvent &OnShowSettings() const { return FOnShowSettings; }
    void SetOnShowSettings(TOnShowSettingsEvent AValue) { FOnShowSettings = std::move(AValue); }
    // While the columns are worked out side by side, the ones of the column the calling
    // thread works on.
    TCash &Cash();
    TCash &CashAll();
    const QString &CurrencyString() const { return FFormatSet.CurrencyString; }
    void SetCurrencyString(const QString &AValue) { FFormatSet.CurrencyString = AValue; }
    const TFormatSettings &FormatSet() const { return FFormatSet; }
    void SetFormatSet(const TFormatSettings &AValue) { FFormatSet = AValue; }
    bool IsComparePeriods() const;
    void SetIsComparePeriods(bool AValue);
    TDocument *Document() const { return FDocument; }
    void SetDocument(TDocument *AValue) { FDocument = AValue; }
    // Owns the user filters.
    std::vector<std::unique_ptr<TFilter>> &UserFilters() { return FUserFilters; }
    bool IsTemplate() const { return FIsTemplate; }
    void SetIsTemplate(bool AValue) { FIsTemplate = AValue; }
    bool IsTutorialForm() const { return FIsTutorialForm; }
    void SetIsTutorialForm(bool AValue) { FIsTutorialForm = AValue; }
    bool IsTutorial() const { return FIsTutorial; }
    void SetIsTutorial(bool AValue) { FIsTutorial = AValue; }
    bool IsLoading() const { return FIsLoading; }
    void SetIsLoading(bool AValue) { FIsLoading = AValue; }
    bool IsUpdating() const { return FIsUpdating; }
    // Set while a load builds the analysis: running out of memory then ends the load
    // (std::bad_alloc goes on to it); otherwise a calculation reports it and goes on.
    bool RaisesOutOfMemory() const { return FRaisesOutOfMemory; }
    void SetRaisesOutOfMemory(bool AValue) { FRaisesOutOfMemory = AValue; }
    void SetIsUpdating(bool AValue) { FIsUpdating = AValue; }

    // The named standard ratios (members of Ratios), set when the standard ratios are built.
    struct TNamedRatios
    {
        TRatio *Sum = nullptr;
        TRatio *SumTrend = nullptr;
        TRatio *Count = nullptr;
        TRatio *CountBase = nullptr;
        TRatio *CountTrend = nullptr;
        TRatio *SumShareBase = nullptr;
        TRatio *SumShareCur = nullptr;
        TRatio *CountShareBase = nullptr;
        TRatio *CountShareCur = nullptr;
    };
    TNamedRatios &NamedRatios() { return FNamedRatios; }
    TRatio *RatioSum() const { return FNamedRatios.Sum; }
    TRatio *RatioSumTrend() const { return FNamedRatios.SumTrend; }
    TRatio *RatioCount() const { return FNamedRatios.Count; }
    TRatio *RatioCountTrend() const { return FNamedRatios.CountTrend; }
    TRatio *RatioCountBase() const { return FNamedRatios.CountBase; }

    TDbConnection &Connection() { return *FConnection; }
    TFilterTime *PeriodCurrent() const { return FPeriodCurrent.get(); }
    TFilterTime *PeriodBase() const { return FPeriodBase.get(); }
    TPlan *Plan() const { return FPlan.get(); }
    void SetPlan(std::unique_ptr<TPlan> AValue) { FPlan = std::move(AValue); }
    TDateTime DateTimeMin() const { return FDateTimeMin; }
    // Kept only from 1975 on.
    void SetDateTimeMin(TDateTime D);
    TDateTime DateTimeMax() const { return FDateTimeMax; }
    // Kept only up to the end of next year.
    void SetDateTimeMax(TDateTime D);
    TFilter *Filter() const { return FFilter; }
    // Only the field; the filter reader's setter adds the project-file and period work.
    void SetFilterField(TFilter *AValue) { FFilter = AValue; }
    TFilter *FilterTemp() const { return FFilterTemp; }
    void SetFilterTemp(TFilter *AValue) { FFilterTemp = AValue; }
    TRatio *RatioTemp() const { return FRatioTemp; }
    void SetRatioTemp(TRatio *AValue) { FRatioTemp = AValue; }
    // The chosen default ratio, else the Sum ratio with an amount column, else Count.
    TRatio *RatioDefault() const;
    void SetRatioDefault(TRatio *AValue) { FRatioDefault = AValue; }
    TQRDKernel *QRD() const { return FQRD; }
    void SetQRD(TQRDKernel *AValue) { FQRD = AValue; }
    TQRDQrdFile *QrdFile() const { return FQrdFile; }
    void SetQrdFile(TQRDQrdFile *AValue) { FQrdFile = AValue; }
    TDurationType DurationType() const { return FDurationType; }
    void SetDurationType(TDurationType AValue) { FDurationType = AValue; }
    TPeriodClusters &PeriodClusters() { return FPeriodClusters; }
    const QString &ProjectName() const { return FProjectName; }
    void SetProjectName(const QString &AValue) { FProjectName = AValue; }
    std::vector<TFinance *> &SubFins() { return FSubFins; }
    std::vector<TFinance *> &UsedInFins() { return FUsedInFins; }
    TProject *Project() const { return FProject; }
    void SetProject(TProject *AValue) { FProject = AValue; }
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &AValue) { FFileName = AValue; }
    const QString &URL() const { return FURL; }
    void SetURL(const QString &AValue) { FURL = AValue; }
    bool IsDateFilters() const { return FIsDateFilters; }
    void SetIsDateFilters(bool AValue) { FIsDateFilters = AValue; }
    QStringList *StrList() const { return FStrList.get(); }
    // Columns the kernel made that neither list owns (the weekday column).
    std::vector<std::unique_ptr<TParameter>> &ParametersExtra() { return FParametersExtra; }
    // Drops every reference of the drill-down stack, the bar mark and the temporary filter to these clusters.
    void ForgetClusters(const QSet<const TCluster *> &AClusters);
    // The same for the clusters AGone answers true for; it is asked about a few only.
    void ForgetClusters(const std::function<bool(const TCluster *)> &AGone);

    TReliabilityTypes ReliabilityTypes{TReliabilityType::rlHigh};
    TMarkTypes MarkTypes{TMarkType::mtGood, TMarkType::mtBad};
    TPriorityTypes PriorityTypes{TPriorityType::ptUrgent, TPriorityType::ptRecommended};

private:
    friend class TMeasureEngine;
    struct TKernelCachesDeleter
    {
        void operator()(TKernelCaches *ACaches) const;
    };

    std::unique_ptr<QStringList> FStrList;
    TParameterList FParameters;
    std::vector<int> FColIndexes;
    TDate FBasePeriodTo = 0;
    TDate FBasePeriodFrom = 0;
    std::unique_ptr<TCluster> FAll;
    TClusterList FFilters;
    QString FFileName;
    std::unique_ptr<TCluster> FClusterTemp;
    TParameterList FParametersTimePossible;
    TParameterList FParametersSumPossible;
    TParameter *FParameterMoney = nullptr;
    std::unique_ptr<TCluster> FSearchCluster;
    // The row records; All and Timons hold pointers into it.
    TTimonStore FRowStore;
    TTimonList FTimons;
    std::vector<int> FInitialDataFiltered;
    int FMoneyIndex = -1;
    int FTimeIndex = -1;
    THeaderData FHeaderData;
    int FDataBottomAuto = -1;
    IFormExecute *FIExcelShow = nullptr;
    IFormExecuteFrame *FISettingShow = nullptr;
    TOnShowSettingsEvent FOnShowSettings;
    bool FIsBarsShare = true;
    TBarsRatio FBarsRatio = TBarsRatio::brCount;
    std::unique_ptr<TCash> FCash;
    TDocument *FDocument = nullptr;
    std::vector<std::unique_ptr<TFilter>> FUserFilters;
    std::vector<std::unique_ptr<TRatio>> FRatios;
    TRatioList FRatiosHidden;
    bool FIsTemplate = false;
    std::unique_ptr<TCash> FCashAll;
    bool FHasUserRatios = false;
    TNamedRatios FNamedRatios;
    TParameter *FParameterTime = nullptr;
    TDate FCurPeriodTo = 0;
    TDate FCurPeriodFrom = 0;
    std::unique_ptr<TFilterTime> FPeriodCurrent;
    std::unique_ptr<TFilterTime> FPeriodBase;
    bool FIsDateFilters = false;
    TCluster *FBarCluster = nullptr;
    quint64 FBarClusterGeneration = 0;
    quint64 FBarAllGeneration = 0;
    std::vector<std::unique_ptr<TParameter>> FParametersInitial;
    std::vector<std::unique_ptr<TParameter>> FParametersExtra;
    std::unique_ptr<TPlan> FPlan;
    TDateTime FDateTimeMin = 0;
    TDateTime FDateTimeMax = 0;
    TFilter *FFilter = nullptr;
    TFilter *FFilterTemp = nullptr;
    TRatio *FRatioTemp = nullptr;
    TRatio *FRatioDefault = nullptr;
    TQRDKernel *FQRD = nullptr;
    TQRDQrdFile *FQrdFile = nullptr;
    bool FIsTutorialForm = false;
    TDurationType FDurationType = TDurationType::dtNotDuration;
    TPeriodClusters FPeriodClusters;
    TParameter *FParameterQuality = nullptr;
    QString FProjectName;
    std::vector<TFinance *> FSubFins;
    TProject *FProject = nullptr;
    bool FIsUpdating = false;
    bool FRaisesOutOfMemory = false;
    std::vector<TFinance *> FUsedInFins;
    std::unique_ptr<TParameterAllDates> FParameterAllDates;
    bool FIsTutorial = false;
    int FCols = 0;
    int FRows = 0;
    std::unique_ptr<TDbConnection> FConnection;
    TFormatSettings FFormatSet;
    bool FIsLoading = false;
    QString FURL;
    TGridArray FInitialData;

    const IKernelClock *FClock;
    quint64 FDataGeneration = NextKernelGeneration();
    std::unique_ptr<TKernelCaches, TKernelCachesDeleter> FCaches;
    mutable TTimonList FRowsByTime;
    mutable std::vector<int> FRowIndexesByTime;
    mutable quint64 FRowsByTimeGeneration = 0;

    // Kernel filters.
    // The temporary filter of a search; neither in UserFilters nor in the project file.
    std::unique_ptr<TFilter> FSearchFilter;
    // Clusters of the temporary filter that no segment name can select (Others, a
    // cluster without column or whose name finds another cluster): matched by their rows.
    TClusterList FFilterTempClusters;
    TQRDFilter *FFilterTempQrd = nullptr;
};

// ---- Module routines ------------------------------------------------------------------------

// Every live kernel in creation order; kernels add and remove themselves.
std::vector<TFinance *> &LiveKernels();
inline std::vector<TFinance *> &FinanceList()
{
    return LiveKernels();
}
// Every ratio of K showing a ratio of S loses that link; S leaves K's SubFins.
void UnlinkSubFinance(TFinance *K, TFinance *S);
inline void ForgetSubFin(TFinance *AKernel, TFinance *AGone)
{
    UnlinkSubFinance(AKernel, AGone);
}

// The name folded for look-ups (full Unicode case folding).
QString FoldedName(const QString &AName);
// The first entry of each name (exactly as ElementsByName finds it), for many look-ups.
QHash<QString, TQRDCN *> ColumnEntriesByName(const TQRDColumnsList &AList);

// Position of the first entry whose name equals AName with case folded; -1 when absent.
int IndexOfParameter(const TParameterList &AList, const QString &AName);
int IndexOfFilter(const TFilterList &AList, const QString &AName);

// ---- Standard and user ratios, the plan ----

// The thirty standard ratios (Count, Sum, Average, Max, Min; undivided and as
// shares; current, trend and base); a reload keeps the ones it made before.
void CreateStandardRatios(TFinance *AFin);
// A kernel ratio for a user ratio of the project file, inserted at the head of Ratios.
TRatio *ReadUserRatio(TFinance *AFin, TQRDRatio *AQRDRatio);
// ReadUserRatio of every ratio of the list from the last to the first, as those calls
// leave the kernel, with look-ups by name that do not search. A failure leaves the
// ratios read before it in the list.
void ReadUserRatiosOf(TFinance *AFin, const TQRDCustomRatios &ARatios);
// The first ratio of each name, as FindRatio finds it.
QHash<QString, TRatio *> FirstRatiosByName(const std::vector<std::unique_ptr<TRatio>> &ARatios);
// The kernel plan from the project file's plan table (created when missing).
void ReadPlan(TFinance *AFin);

// The project file's filter list (of the kernel element, else of the file); null without one.
TQRDFilters *ProjectFilters(const TFinance *AFin);

// ---- Row tests of filter conditions ----

// What one condition of a user filter is tested with while the filter is read (KernelFin.Steps.h).
struct TFilterConditionState;
// Marks the rows whose date lies in the condition's date range relative to today.
void ApplyDateRangeCondition(TFilterConditionState &AState);
// Marks the rows that meet the condition's comparison (or are empty with EmptyInclude)
// and, for dates, narrows the filter's base-period mask.
void ApplyValueCondition(TFilterConditionState &AState);

// Rounds to ADigits decimals, halves to even (the kernel's rounding of every value).
double RoundHalfEven(double AValue, int ADigits);

// ---- Cluster routines ----

// The sign of a's date minus b's date: -1, 0 or 1.
int CompareRowsByTime(const TTimon *a, const TTimon *b);
// Sorts rows by date, then row index, ties kept in their order; False when they were so.
bool SortRowsByTime(TTimonList &ARows);
// With an amount column the stored sum := Sum; always the stored count := Count.
void UpdateClusterTotals(TCluster *ACluster);
// Empties the cluster's row list (the kernel keeps the row records).
void ClearClusterRows(TCluster *ACluster);
// The comparison span of a period cluster (a day, week, month or year earlier) and its
// admitted rows, by whole days.
void CalcBasePeriodDates(TPeriodTimes *APeriod);

// ---- Many clusters at once ----

// Works out ARatios over every cluster of AClusters at once on the threads of
// ParallelFor (with AWithBase also the base-period values of the Current ones) and
// keeps what they read, so that the CalculateRatio calls that follow for these
// clusters find it kept. Scoring clusters and ratios of another analysis are left to
// those calls. Call it from the thread that owns the kernel.
void CalculateRatiosAtOnce(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios,
                           bool AWithBase = true);
// The same for every cluster of the columns.
void CalculateColumnRatiosAtOnce(TFinance *AFin, const TParameterList &AColumns, const TRatioList &ARatios,
                                 bool AWithBase = true);
// The values of ARatios and the base values of ABaseRatios over each of AClusters into
// AValues, cluster after cluster: CalculateRatioAsDouble of each of ARatios, then
// CalculateRatioAsDoubleBase of each of ABaseRatios (0 for a null cluster or ratio).
// Values kept by a batch are read on the threads of ParallelFor, the rest is calculated
// one by one on this thread; the kernel's cache then describes the last cluster's last
// value as those calls leave it. Call it from the thread that owns the kernel.
void CalculateRatiosAsDouble(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios,
                             const TRatioList &ABaseRatios, std::vector<double> &AValues);

// ---- Ratio evaluation, one step at a time ----

// The row's number in the ratio's sum column; NoValue without one.
double GetSum(const TRatio *ARatio, const TTimon *ATimon);
// Adds one row to a period: count (unique by a column), text, sum, extremes.
void AccumulateCashPeriod(TCashPeriod &APeriod, bool AFirst, const TRatio *ARatio, const TTimon *ATimon, double AValue);
// The period's aggregate for the ratio's type.
double PeriodAggregate(const TCashPeriod &APeriod, const TRatio *ARatio);
// Operand 1 or 2 of a ratio over the cache's cluster.
double RatioOperandValue(const TRatio *ARatio, const TCash &ACash, int AWhich);
// The ratio's value (into AValue) and text from the cache's aggregates.
QString RatioValueFromCash(const TCash &ACash, const TRatio *ARatio, double &AValue);
void ClearCash(TCash &ACash);
void AssignCashInputs(TCash &ACash, const TRatio *ARatio);
inline void SetCashInputs(TCash &ACash, const TRatio *ARatio)
{
    AssignCashInputs(ACash, ARatio);
}
// The row's date in the period filter's date column lies in [AFrom, ATo] by whole days.
bool RowDateInRange(const TFilterTime *APeriod, const TTimon *ATimon, TDateTime AFrom, TDateTime ATo);
// The length of a period in days by which a trend scales its base: the whole days
// between its bounds, but 1 for a period within one day (0 only without bounds).
double TrendScalingDays(TDateTime AFrom, TDateTime ATo);

// ---- Value texts ----

QString FormatShortNumber(double AValue);
// The same with AExtraDigits more significant digits and decimals (0: the text above).
QString FormatShortNumber(double AValue, int AExtraDigits);
// The first AParts parts (two unless said) of the time span.
QString FormatDuration(double ASeconds, bool AHoursOnly, int AParts = 2);
QString FormatRatioValue(const TRatio *ARatio, double AValue, bool AWithSymbol);
// As the ratio shows the value under the division ADividedBy (a share reads "%").
QString FormatRatioValue(const TRatio *ARatio, TDivideByType ADividedBy, double AValue, bool AWithSymbol);
// The value rounded half to even as a whole number; "-" for NaN, "∞" or "-∞" for infinities.
QString IntegerText(double AValue);
// A plain number in the default number format, infinities written "∞" and "-∞" as the
// other value texts write them (an overflowing sum is no "INF" to the user).
QString NumberText(double AValue);
QString FormatChange(const TRatio *ARatio, double ABase, double ACurrent);
QString FormatChangeArrow(double AChange);
void AddHintLine(THintList &AList, const QString &AName, const QString &AValue, bool ABold);
void AddRatioHintLine(TCluster *ACluster, THintList &AList, TRatio *ARatio, bool AWithChange, TRatioPeriod APeriod,
                      bool ABold);

// ---- Chart series ----

// What one walk over the buckets of a series shares (KernelFin.Steps.h).
struct TSeriesState;
// The range of the series: a period cluster's own span, else the kernel's period,
// narrowed by the period clusters of the drill-down stack.
void SeriesRange(TSeriesState &AState);
// Moves the kernel's period onto the bucket, computes the ratio into the last value
// and appends the bucket's cache snapshot to the cluster's CashSeries.
void SeriesBucketValue(TSeriesState &AState);
// The steps of a series: N days, weeks, months or years later.
TDateTime IncDayStep(TDateTime ADate, int AN);
TDateTime IncWeekStep(TDateTime ADate, int AN);
TDateTime IncMonthStep(TDateTime ADate, int AN);
TDateTime IncYearStep(TDateTime ADate, int AN);
// Count, Sum, Min, Max and Text.
void CopyCashPeriod(TCashPeriod &ATarget, const TCashPeriod &ASource);

// The label of a chart point: its axis format, the extra text it adds and its cluster
// (KernelFin.Steps.h).
struct TSeriesLabel;
// The date in the format; a weekly point adds its last day and its week number, a
// daily point its weekday in front.
QString SeriesDateLabel(TSeriesLabel &AState, TDateTime ADate);

// ---- Table order ----

// Negative when ALeft comes first: "NameSort" by cluster name, else by the cells of
// column RatioIndex, larger first, NaN last; SortReverse turns it round.
int CompareTableRows(const QString &ASortName, const TPropertiesArr &ATable, const TClusterRatios &ALeft,
                     const TClusterRatios &ARight);
// RatioIndex := the first ratio of the table named exactly ARatioName, else -1.
bool SelectRatioColumn(TPropertiesArr &ATable, const QString &ARatioName);
inline bool FindRatioIndex(TPropertiesArr &ATable, const QString &ARatioName)
{
    return SelectRatioColumn(ATable, ARatioName);
}
