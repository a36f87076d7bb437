// The user ratios of the project file as the kernel keeps them: read one by one,
// their operands linked by name, ratios that would compute themselves refused, and a
// change twin after every plain current-period ratio.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <new>

namespace {

bool IsFromUser(const TRatio *ARatio)
{
    return ARatio->IsUserRatio() || ARatio->AutoFromUserRatio();
}

// The user ratios that reach themselves through Ratio1 and Ratio2: those on a cycle of
// operands. One depth-first walk over all ratios finds the strongly connected parts of
// the operand graph; a cycle is a part of two or more, or a ratio that is its own operand.
QSet<const TRatio *> SelfReferring(const std::vector<std::unique_ptr<TRatio>> &ARatios)
{
    // The ratios by number, and the numbers of their operands (-1: none), so that the
    // walk reads small arrays only.
    std::vector<const TRatio *> ratios;
    ratios.reserve(ARatios.size());
    QHash<const TRatio *, int> number;
    number.reserve(qsizetype(ARatios.size()));
    const auto numberOf = [&](const TRatio *ARatio) {
        if (!ARatio)
            return -1;
        const auto found = number.constFind(ARatio);
        if (found != number.constEnd())
            return found.value();
        number.insert(ARatio, int(ratios.size()));
        ratios.push_back(ARatio);
        return int(ratios.size()) - 1;
    };
    for (const std::unique_ptr<TRatio> &r : ARatios)
        numberOf(r.get());
    std::vector<std::array<int, 2>> operands;
    operands.reserve(ratios.size());
    // An operand outside the list joins it at the end, and so is looked at in turn.
    for (std::size_t k = 0; k < ratios.size(); ++k)
        operands.push_back({numberOf(ratios[k]->Ratio1()), numberOf(ratios[k]->Ratio2())});

    constexpr int Unvisited = -1;
    std::vector<int> index(ratios.size(), Unvisited);
    std::vector<int> low(ratios.size(), 0);
    std::vector<quint8> onStack(ratios.size(), 0);
    std::vector<int> open;
    // The walk: a ratio and which of its operands comes next (2: both done).
    std::vector<std::pair<int, int>> walk;
    QSet<const TRatio *> result;
    int counter = 0;
    const auto enter = [&](int AAt) {
        index[std::size_t(AAt)] = low[std::size_t(AAt)] = counter++;
        onStack[std::size_t(AAt)] = 1;
        open.push_back(AAt);
        walk.push_back({AAt, 0});
    };
    for (int start = 0; start < int(ratios.size()); ++start) {
        if (index[std::size_t(start)] != Unvisited)
            continue;
        enter(start);
        while (!walk.empty()) {
            const auto [at, next] = walk.back();
            if (next < 2) {
                ++walk.back().second;
                const int operand = operands[std::size_t(at)][std::size_t(next)];
                if (operand < 0)
                    continue;
                if (index[std::size_t(operand)] == Unvisited)
                    enter(operand);
                else if (onStack[std::size_t(operand)])
                    low[std::size_t(at)] = std::min(low[std::size_t(at)], index[std::size_t(operand)]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty()) {
                int &parent = low[std::size_t(walk.back().first)];
                parent = std::min(parent, low[std::size_t(at)]);
            }
            if (low[std::size_t(at)] != index[std::size_t(at)])
                continue;
            // The part is the open ratios from this one on.
            std::size_t first = open.size();
            while (open[first - 1] != at)
                --first;
            --first;
            const std::array<int, 2> &own = operands[std::size_t(at)];
            const bool cycle = open.size() - first > 1 || own[0] == at || own[1] == at;
            for (std::size_t k = first; k < open.size(); ++k) {
                onStack[std::size_t(open[k])] = 0;
                const TRatio *r = ratios[std::size_t(open[k])];
                if (cycle && r->IsUserRatio() && r->IsRatioByRatio())
                    result.insert(r);
            }
            open.resize(first);
        }
    }
    return result;
}

} // namespace

void TFinance::RemoveUserRatios()
{
    QSet<const TRatio *> gone;
    for (std::size_t i = FRatios.size(); i-- > 0;) {
        TRatio *r = FRatios[i].get();
        if (!IsFromUser(r))
            continue;
        gone.insert(r);
        if (FRatioDefault == r)
            FRatioDefault = nullptr;
        if (FRatioTemp == r)
            FRatioTemp = nullptr;
        FRatios.erase(FRatios.begin() + std::ptrdiff_t(i));
    }
    if (gone.isEmpty())
        return;
    for (const std::unique_ptr<TRatio> &r : FRatios)
        if (gone.contains(r->ChangeRatio()))
            r->SetChangeRatio(nullptr);
    // Analyses that show one of these ratios must not keep a pointer to it.
    for (TFinance *user : FUsedInFins)
        for (const std::unique_ptr<TRatio> &r : user->Ratios())
            if (gone.contains(r->SubFinRatio()))
                r->SetSubFinRatio(nullptr);
}

void TFinance::ReadUserRatios()
{
    RemoveUserRatios();
    ReadPlan(this);
    // The sub-project list is kept: a linked project that is not open now would
    // otherwise drop out of it with the next save.
    if (!FQRD)
        return;
    TQRDCustomRatios *custom = FQRD->Code()->CustomRatios();
    try {
        ReadUserRatiosOf(this, *custom);

        // Operands by name, now that every user ratio exists.
        const QHash<QString, TRatio *> byName = FirstRatiosByName(FRatios);
        QHash<const TQRDRatio *, TRatio *> byElement;
        for (const std::unique_ptr<TRatio> &r : FRatios)
            if (r->QRD && !byElement.contains(r->QRD))
                byElement.insert(r->QRD, r.get());
        for (const TQRDRatio *q : *custom) {
            if (q->Ratio1.isEmpty() && q->Ratio2.isEmpty())
                continue;
            TRatio *own = byElement.value(q);
            if (!own)
                continue;
            own->SetRatio1(byName.value(q->Ratio1));
            own->SetRatio2(byName.value(q->Ratio2));
        }

        // A ratio computed from itself has no value: it is refused, and its users lose the operand.
        const QSet<const TRatio *> refused = SelfReferring(FRatios);
        if (!refused.isEmpty()) {
            for (std::size_t i = FRatios.size(); i-- > 0;)
                if (refused.contains(FRatios[i].get()))
                    UserInterface().ShowMessage(TMsgDlgType::mtWarning,
                                                QStringLiteral("Warning: ratio '") + FRatios[i]->Name() +
                                                    QStringLiteral("' refers to itself through its operands and is "
                                                                   "not used."));
            if (refused.contains(FRatioDefault))
                FRatioDefault = nullptr;
            FRatios.erase(
                std::remove_if(FRatios.begin(), FRatios.end(),
                               [&refused](const std::unique_ptr<TRatio> &r) { return refused.contains(r.get()); }),
                FRatios.end());
            for (const std::unique_ptr<TRatio> &r : FRatios) {
                if (refused.contains(r->Ratio1()))
                    r->SetRatio1(nullptr);
                if (refused.contains(r->Ratio2()))
                    r->SetRatio2(nullptr);
            }
        }

        // The change twin of every plain current-period user ratio, right after it. The
        // twins are made first and join the list in one pass, which cannot fail.
        std::vector<std::unique_ptr<TRatio>> twins(FRatios.size());
        std::size_t twinCount = 0;
        for (std::size_t i = 0; i < FRatios.size(); ++i) {
            const TRatio *r = FRatios[i].get();
            if (!r->IsUserRatio() || r->RatioPeriod() != TRatioPeriod::Current ||
                r->DividedBy() != TDivideByType::None || r->Ratio1() || r->Ratio2() || r->UserPlan())
                continue;
            if (i + 1 < FRatios.size() && FRatios[i + 1]->RatioPeriod() == TRatioPeriod::Trend)
                continue;
            std::unique_ptr<TRatio> twin = r->Clone();
            twin->SetAutoFromUserRatio(true);
            twin->SetName(r->Name() + GlobalStrings.CommaChange);
            twin->SetRatioPeriod(TRatioPeriod::Trend);
            twin->Controls.Exclude(TRatioControl::rcFastPivot);
            twins[i] = std::move(twin);
            ++twinCount;
        }
        if (twinCount > 0) {
            std::vector<std::unique_ptr<TRatio>> joined;
            joined.reserve(FRatios.size() + twinCount);
            for (std::size_t i = 0; i < FRatios.size(); ++i) {
                joined.push_back(std::move(FRatios[i]));
                if (twins[i]) {
                    joined.back()->SetChangeRatio(twins[i].get());
                    joined.push_back(std::move(twins[i]));
                }
            }
            FRatios.swap(joined);
        }
    } catch (const std::exception &e) {
        if (FRaisesOutOfMemory && dynamic_cast<const std::bad_alloc *>(&e))
            throw;
        AppLog().Warn(QStringLiteral("TFinance.ReadUserRatios: ") + QString::fromUtf8(e.what()));
        UserInterface().ShowMessage(TMsgDlgType::mtError, QStringLiteral("ERROR: [TFinance.ReadUserRatios]"));
        return;
    }

    // Analyses that showed a ratio of this one find it again by name.
    if (FProjectName.isEmpty() || FUsedInFins.empty())
        return;
    const QHash<QString, TRatio *> byName = FirstRatiosByName(FRatios);
    for (TFinance *user : FUsedInFins)
        for (const std::unique_ptr<TRatio> &r : user->Ratios()) {
            if (!r->QRD || r->SubFinRatio() || r->QRD->SubProject != FProjectName)
                continue;
            TRatio *found = byName.value(r->QRD->SubProjectRatio);
            r->SetSubFinRatio(found);
            // The twin of a linked ratio follows its source.
            if (TRatio *twin = r->ChangeRatio())
                twin->SetSubFinRatio(found);
        }
}

TRatio *TFinance::AddRatioFromFullPivot(TQRDRatio *AQRDRatio)
{
    ReadUserFilters();
    return AQRDRatio ? ReadUserRatio(this, AQRDRatio) : nullptr;
}
