#include "Forms/zkChartOptions.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

namespace {

QString Quoted(const QString &AName)
{
    return QLatin1Char('"') + AName + QLatin1Char('"');
}

bool IsDrawable(const TRatio &ARatio)
{
    if (!ARatio.IsValid() || ARatio.RatioPeriod() != TRatioPeriod::Current)
        return false;
    return ARatio.DividedBy() != TDivideByType::Share || ARatio.RatioType() == TRatioType::Count ||
        ARatio.RatioType() == TRatioType::Sum;
}

} // namespace

TRibbonStates ChartStyleStates(TChartStyle AStyle, bool AEmptyValueShown)
{
    TRibbonStates states;
    states[QStringLiteral("acEmptyShow")].Image = TRibbonRules::ToggleImage(AEmptyValueShown);
    const bool legend = AStyle != TChartStyle::Line;
    states[QStringLiteral("acHideLegend")].Enabled = legend;
    states[QStringLiteral("chkHideLegend")].Enabled = legend;
    return states;
}

bool IsChartRatio(const TRatio &ARatio)
{
    return !ARatio.UserPlan() && IsDrawable(ARatio);
}

bool IsAddableRatio(const TRatio &ARatio)
{
    return !ARatio.IsUserRatio() && IsDrawable(ARatio);
}

QString AddRatioIntoText(const QString &ARatioName)
{
    return GlobalStrings.AddRatio + QLatin1Char(' ') + Quoted(ARatioName) + QLatin1Char(' ') + GlobalStrings.into;
}

QString AddRatioForValueText(const QString &AClusterName)
{
    return GlobalStrings.AddRatio + QLatin1Char(' ') + Quoted(AClusterName);
}

QString ShowOnlyText(const QString &AClusterName)
{
    return GlobalStrings.ShowOnly + QLatin1Char(' ') + Quoted(AClusterName);
}

QString HideColumnText(const QString &AHeader)
{
    return TzkSysUtils::TranslateText(QStringLiteral("Hide column")) + QStringLiteral(" [") + AHeader +
        QLatin1Char(']');
}

TQRDRatio *AddValueRatio(TQRDQrdFile &AQrdFile, const QString &AClusterName, const QString &AParameterName,
                         const QString &AKindName, TRatioType ARatioType, TDivideByType ADividedBy)
{
    TQRDCode &code = *AQrdFile.Kernel()->Code();
    TQRDRatio *ratio = code.CustomRatios()->Insert(0, std::make_unique<TQRDRatio>());
    ratio->Name = MakeValidRatioName(AClusterName + QStringLiteral(", ") + AKindName);
    ratio->RatioType = ARatioType;
    ratio->Filter = AClusterName;
    if (ADividedBy == TDivideByType::Allocation)
        ratio->DividedBy = TDivideByType::Share;
    if (!code.Filters()->GetByName(AClusterName)) {
        TQRDFilter *filter = code.Filters()->Add();
        filter->Name = AClusterName;
        TQRDParameter *parameter = filter->Parameters()->Add();
        parameter->Name = AParameterName;
        parameter->Segments()->Add()->Name = AClusterName;
    }
    return ratio;
}

TQRDRatio *AddSubRatio(TQRDQrdFile &ATarget, const QString &ADocumentName, const QString &AProjectName,
                       const QString &ARatioName)
{
    TQRDRatio *ratio = ATarget.Kernel()->Code()->CustomRatios()->Insert(0, std::make_unique<TQRDRatio>());
    ratio->Name = MakeValidRatioName(ADocumentName + QStringLiteral(": ") + ARatioName);
    ratio->SubProject = AProjectName;
    ratio->SubProjectRatio = ARatioName;
    return ratio;
}

bool IsSavedReference(const QString &AProjectName)
{
    return AProjectName.endsWith(QStringLiteral(".qrd"), Qt::CaseInsensitive);
}
