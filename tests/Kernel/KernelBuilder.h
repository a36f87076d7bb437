#pragma once

// Fills a kernel by hand: rows, columns with their cells and clusters, periods,
// ratios, user ratios with their project-file element, and filters.

#include "Kernel/KernelFin.h"
// The kernel's private parts the tests look into.
#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/KernelFin.Steps.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include "PoolSize.h"

#include <QStringList>
#include <QThreadPool>

#include <algorithm>

#include <memory>
#include <vector>

inline TDateTime Day(int ADay, int AMonth = 1, int AYear = 2024)
{
    return EncodeDate(AYear, AMonth, ADay);
}

inline QStringList Names(const TClusterList &AList)
{
    QStringList names;
    for (const TCluster *c : AList)
        names.append(c->Name());
    return names;
}

// The rows' Index values in the list's order.
inline std::vector<int> Indexes(const TTimonList &ARows)
{
    std::vector<int> indexes;
    for (const TTimon *t : ARows)
        indexes.push_back(t->Index);
    return indexes;
}

inline std::vector<int> SortedIndexes(const TTimonList &ARows)
{
    std::vector<int> indexes = Indexes(ARows);
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

class KernelBuilder
{
public:
    explicit KernelBuilder(int ARows, TDateTime ANow = EncodeDateTime(2024, 1, 31, 12, 0, 0)) : FClock(ANow)
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        GlobalStringsBase = GlobalStrings;
        FFin = std::make_unique<TFinance>();
        FFin->SetClock(&FClock);
        FFin->SetQrdFile(&FQrd);
        FFin->SetQRD(FQrd.Kernel());
        FFin->SetCurrencyString(QStringLiteral("$"));
        FFin->EditInitialData().append(TGridRow());
        for (int i = 0; i < ARows; ++i) {
            FFin->AddTimon();
            FFin->EditInitialData().append(TGridRow());
        }
        FCount = AddRatio(TRatioType::Count);
        FSum = AddRatio(TRatioType::Sum);
        FFin->NamedRatios().Count = FCount;
        FFin->NamedRatios().Sum = FSum;
    }

    TFinance &Fin() { return *FFin; }
    TQRDQrdFile &Qrd() { return FQrd; }
    TFixedKernelClock &Clock() { return FClock; }
    TRatio *Count() const { return FCount; }
    TRatio *Sum() const { return FSum; }
    TTimon *Row(int AIndex) const { return FFin->Timons()[std::size_t(AIndex)]; }
    int RowCount() const { return int(FFin->Timons().size()); }

    // A text column: one cluster per distinct text (case folded), in order of first appearance.
    TParameter *Text(const QString &AName, const QStringList &ACells, TFieldType AType = TFieldType::ftString)
    {
        TParameter *p = NewColumn<TParameter>(AName, TParameterType::ptString, ACells);
        p->SetFieldType(AType);
        std::vector<int> ids(std::size_t(RowCount()), -1);
        QHash<const TCluster *, int> indexOf;
        for (int i = 0; i < RowCount() && i < ACells.size(); ++i) {
            TCluster *c = p->FindCluster(ACells[i]);
            if (!c) {
                auto cluster = std::make_unique<TCluster>(FFin.get());
                cluster->SetName(ACells[i]);
                cluster->SetParameter(p);
                c = p->AddCluster(std::move(cluster));
                indexOf.insert(c, int(p->ClustersInitial().size()) - 1);
            }
            ids[std::size_t(i)] = indexOf.value(c);
        }
        p->AssignRowsToClusters(ids);
        return p;
    }

    TParameter *Number(const QString &AName, const std::vector<double> &AValues,
                       TFieldType AType = TFieldType::ftDouble)
    {
        QStringList cells;
        for (double v : AValues)
            cells.append(v == NoValue ? QString() : FloatToStr(v));
        TParameter *p = NewColumn<TParameter>(AName, TParameterType::ptNumerical, cells);
        p->SetFieldType(AType);
        p->EditValues() = AValues;
        return p;
    }

    // A date column; as the kernel's date column it also dates the rows.
    TParameter *Date(const QString &AName, const std::vector<TDateTime> &ADates, bool AKernelDate = true)
    {
        QStringList cells;
        for (TDateTime d : ADates)
            cells.append(DateToStr(d));
        TParameter *p = NewColumn<TParameterTime>(AName, TParameterType::ptDate, cells);
        p->EditDateTimes() = ADates;
        if (AKernelDate) {
            for (int i = 0; i < RowCount() && std::size_t(i) < ADates.size(); ++i)
                Row(i)->Time = ADates[std::size_t(i)];
            // As the loader tells it: the rows' dates changed.
            FFin->DataChanged();
            FFin->SetParameterTime(p);
            // As the loader keeps them: the earliest and latest date.
            TDateTime lo = 0, hi = 0;
            for (TDateTime d : ADates)
                if (d != 0) {
                    lo = lo == 0 || d < lo ? d : lo;
                    hi = hi == 0 || d > hi ? d : hi;
                }
            FFin->SetDateTimeMin(lo);
            FFin->SetDateTimeMax(hi);
        }
        return p;
    }

    // The shares and trends the visible clusters and the statistics read.
    void StandardRatios()
    {
        TFinance::TNamedRatios &named = FFin->NamedRatios();
        named.CountShareCur = AddRatio(TRatioType::Count, TRatioPeriod::Current, TDivideByType::Allocation);
        named.SumShareCur = AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
        named.CountTrend = AddRatio(TRatioType::Count, TRatioPeriod::Trend);
        named.SumTrend = AddRatio(TRatioType::Sum, TRatioPeriod::Trend);
    }

    void Periods(TDate ACurFrom, TDate ACurTo, TDate ABaseFrom, TDate ABaseTo)
    {
        FFin->SetCurPeriodFrom(ACurFrom);
        FFin->SetCurPeriodTo(ACurTo);
        FFin->SetBasePeriodFrom(ABaseFrom);
        FFin->SetBasePeriodTo(ABaseTo);
        FQrd.Project()->IsCompare = true;
    }

    // A standard-like ratio owned by the kernel.
    TRatio *AddRatio(TRatioType AType, TRatioPeriod APeriod = TRatioPeriod::Current,
                     TDivideByType ADivided = TDivideByType::None)
    {
        auto r = std::make_unique<TRatio>();
        r->SetFin(FFin.get());
        r->SetIsStandard(true);
        r->SetRatioType(AType);
        r->SetRatioPeriod(APeriod);
        r->SetDividedBy(ADivided);
        r->SetName(r->GetDescriptionAuto(false));
        TRatio *raw = r.get();
        FFin->RatiosHidden().push_back(raw);
        FFin->Ratios().push_back(std::move(r));
        return raw;
    }

    // A user ratio with its own project-file element, kept in the project file.
    TRatio *UserRatio(const QString &AName, TRatioType AType, TRatioFunc AFunc = TRatioFunc::None,
                      TRatioPeriod APeriod = TRatioPeriod::Current)
    {
        TQRDRatio *q = FQrd.Kernel()->Code()->CustomRatios()->Add();
        q->Name = AName;
        q->Func = AFunc;
        auto r = std::make_unique<TRatio>();
        r->QRD = q;
        r->SetFin(FFin.get());
        r->SetIsUserRatio(true);
        r->SetName(AName);
        r->SetRatioType(AType);
        r->SetRatioPeriod(APeriod);
        TRatio *raw = r.get();
        FFin->Ratios().insert(FFin->Ratios().begin(), std::move(r));
        return raw;
    }

    // A user ratio of each kind of setting: a sum unique by AKey, a sum over AFilter, the
    // filtered count as a share, an average by ADate, the texts of ANote, and the
    // filtered sum divided by the count.
    std::vector<TRatio *> UserRatioKinds(TParameter *AKey, TFilter *AFilter, TParameter *ADate, TParameter *ANote)
    {
        TRatio *unique = UserRatio("Unique", TRatioType::Sum);
        unique->SetUniqueByColumn(AKey);
        TRatio *filtered = UserRatio("Filtered", TRatioType::Sum);
        filtered->SetUserFilter(AFilter);
        TRatio *share = UserRatio("Share", TRatioType::Count);
        share->SetUserFilter(AFilter);
        share->QRD->DividedBy = TDivideByType::Share;
        TRatio *byDate = UserRatio("ByClosed", TRatioType::Average);
        byDate->SetUserDateParameter(ADate);
        TRatio *text = UserRatio("Text", TRatioType::Text);
        text->SetTextColumn(ANote);
        TRatio *of = UserRatio("Of", TRatioType::Sum, TRatioFunc::Divide);
        of->SetRatio1(filtered);
        of->SetRatio2(Count());
        return {unique, filtered, share, byDate, text, of};
    }

    // A user filter with its masks (1 passes); an empty base mask copies the current one.
    TFilter *Filter(const QString &AName, const std::vector<quint8> &AMask, const std::vector<quint8> &ABase = {})
    {
        auto f = std::make_unique<TFilter>();
        f->SetName(AName);
        f->EditFilter() = AMask;
        f->EditFilterBase() = ABase.empty() ? AMask : ABase;
        f->SetIsTimeUsed(!ABase.empty());
        TFilter *raw = f.get();
        FFin->UserFilters().push_back(std::move(f));
        return raw;
    }

    // A cluster of the given rows (owned by the builder).
    TCluster *Rows(const std::vector<int> &AIndexes, const QString &AName = QStringLiteral("rows"))
    {
        auto c = std::make_unique<TCluster>(FFin.get());
        c->SetName(AName);
        for (int i : AIndexes)
            c->AddTimon(Row(i));
        FClusters.push_back(std::move(c));
        return FClusters.back().get();
    }

    template <typename T = TCluster>
    T *Own(std::unique_ptr<T> ACluster)
    {
        T *raw = ACluster.get();
        FClusters.push_back(std::move(ACluster));
        return raw;
    }

private:
    template <typename T>
    TParameter *NewColumn(const QString &AName, TParameterType AType, const QStringList &ACells)
    {
        TGridArray &data = FFin->EditInitialData();
        const int column = int(data[0].size());
        data[0].append(AName);
        for (int i = 1; i < data.size(); ++i) {
            while (data[i].size() < column)
                data[i].append(QString());
            data[i].append(i - 1 < ACells.size() ? ACells[i - 1] : QString());
        }
        auto p = std::make_unique<T>(FFin.get());
        p->SetName(AName);
        p->SetParameterType(AType);
        p->SetIndexInDataSet(column);
        TParameter *raw = p.get();
        FFin->AddParameterInitial(std::move(p));
        FFin->Parameters().push_back(raw);
        FFin->SetCols(column + 1);
        FFin->SetRows(RowCount());
        return raw;
    }

    TFixedKernelClock FClock;
    TQRDQrdFile FQrd;
    // Declared after the project file and before the clusters: freed between them.
    std::unique_ptr<TFinance> FFin;
    std::vector<std::unique_ptr<TCluster>> FClusters;
    TRatio *FCount = nullptr;
    TRatio *FSum = nullptr;
};
