// The user ratios of the project file as the kernel keeps them: read one by one,
// their operands linked by name, ratios that would compute themselves refused, and a
// change twin after every plain current-period ratio.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSet>

#include <algorithm>

namespace {

bool IsFromUser(const TRatio *ARatio)
{
    return ARatio->IsUserRatio() || ARatio->AutoFromUserRatio();
}

// The ratios that reach themselves through Ratio1 and Ratio2.
QSet<const TRatio *> SelfReferring(const std::vector<std::unique_ptr<TRatio>> &ARatios)
{
    QSet<const TRatio *> result;
    for (const std::unique_ptr<TRatio> &r : ARatios) {
        if (!r->IsUserRatio() || !r->IsRatioByRatio())
            continue;
        QSet<const TRatio *> seen;
        std::vector<const TRatio *> open{r->Ratio1(), r->Ratio2()};
        while (!open.empty()) {
            const TRatio *next = open.back();
            open.pop_back();
            if (!next || seen.contains(next))
                continue;
            if (next == r.get()) {
                result.insert(r.get());
                break;
            }
            seen.insert(next);
            open.push_back(next->Ratio1());
            open.push_back(next->Ratio2());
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
        for (int i = custom->Count(); i-- > 0;)
            ReadUserRatio(this, custom->Elements(i));

        // Operands by name, now that every user ratio exists.
        for (const TQRDRatio *q : *custom) {
            if (q->Ratio1.isEmpty() && q->Ratio2.isEmpty())
                continue;
            const auto own = std::find_if(FRatios.begin(), FRatios.end(),
                                          [q](const std::unique_ptr<TRatio> &r) { return r->QRD == q; });
            if (own == FRatios.end())
                continue;
            (*own)->SetRatio1(FindRatio(q->Ratio1));
            (*own)->SetRatio2(FindRatio(q->Ratio2));
        }

        // A ratio computed from itself has no value: it is refused, and its users lose the operand.
        const QSet<const TRatio *> refused = SelfReferring(FRatios);
        if (!refused.isEmpty()) {
            for (std::size_t i = FRatios.size(); i-- > 0;) {
                if (!refused.contains(FRatios[i].get()))
                    continue;
                UserInterface().ShowMessage(TMsgDlgType::mtWarning,
                                            QStringLiteral("Warning: ratio '") + FRatios[i]->Name() +
                                                QStringLiteral("' refers to itself through its operands and is "
                                                               "not used."));
                if (FRatioDefault == FRatios[i].get())
                    FRatioDefault = nullptr;
                FRatios.erase(FRatios.begin() + std::ptrdiff_t(i));
            }
            for (const std::unique_ptr<TRatio> &r : FRatios) {
                if (refused.contains(r->Ratio1()))
                    r->SetRatio1(nullptr);
                if (refused.contains(r->Ratio2()))
                    r->SetRatio2(nullptr);
            }
        }

        // The change twin of every plain current-period user ratio, right after it.
        for (std::size_t i = FRatios.size(); i-- > 0;) {
            TRatio *r = FRatios[i].get();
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
            r->SetChangeRatio(twin.get());
            FRatios.insert(FRatios.begin() + std::ptrdiff_t(i + 1), std::move(twin));
        }
    } catch (const std::exception &e) {
        AppLog().Warn(QStringLiteral("TFinance.ReadUserRatios: ") + QString::fromUtf8(e.what()));
        UserInterface().ShowMessage(TMsgDlgType::mtError, QStringLiteral("ERROR: [TFinance.ReadUserRatios]"));
        return;
    }

    // Analyses that showed a ratio of this one find it again by name.
    if (FProjectName.isEmpty())
        return;
    for (TFinance *user : FUsedInFins)
        for (const std::unique_ptr<TRatio> &r : user->Ratios()) {
            if (!r->QRD || r->SubFinRatio() || r->QRD->SubProject != FProjectName)
                continue;
            TRatio *found = FindRatio(r->QRD->SubProjectRatio);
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
