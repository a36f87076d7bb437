// The texts of values: short numbers, durations, ratio values, changes, change
// arrows and the ratio lines of hints.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <cmath>
#include <iterator>

// Ties go to the even neighbour: with no digits 2.5 gives 2 and 3.5 gives 4. NaN and infinity come
// back unchanged.
double RoundHalfEven(double AValue, int ADigits)
{
    if (!std::isfinite(AValue))
        return AValue;
    // The powers a double holds exactly, as pow gives them; the rest from pow.
    static constexpr double Exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Negative digits round to the left of the point through pow: with -2, 1234 becomes 12.34,
    // then 12, then 1200.
    const double scale = ADigits >= 0 && ADigits < int(std::size(Exact)) ? Exact[ADigits] : std::pow(10.0, ADigits);
    const double scaled = AValue * scale;
    // Past 2^52 a double holds no fraction to round.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0)
        return AValue;
    // The default rounding mode: to nearest, ties to even.
    const double rounded = std::nearbyint(scaled);
    // A small negative such as -0.2 rounds to negative zero; returning plain 0.0 keeps a "-0" out
    // of the texts.
    return rounded == 0 ? 0.0 : rounded / scale;
}

QString IntegerText(double AValue)
{
    if (std::isnan(AValue))
        return QStringLiteral("-");
    if (std::isinf(AValue))
        return AValue < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    return QString::number(RoundHalfEven(AValue, 0), 'f', 0);
}

QString NumberText(double AValue)
{
    if (std::isinf(AValue))
        return AValue < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    return FloatToStr(AValue);
}

namespace {

// FormatValueDigits with AExtra more significant digits and decimals.
QString ValueDigits(double AValue, int AExtra)
{
    if (AExtra <= 0)
        return FormatValueDigits(AValue);
    // Values below 10 get two decimals, below 100 one and above that none, before the extra ones:
    // 12.34 with one extra digit is asked for with two decimals.
    const int digits = (AValue < 10 ? 2 : AValue < 100 ? 1 : 0) + AExtra;
    const QString text = FloatToStrF(AValue, TFloatFormat::ffFixed, 3 + AExtra, digits);
    // An E marks the exponent form, which is replaced by the plain whole number.
    if (text.contains(QLatin1Char('E')) && std::isfinite(AValue))
        return FormatFloat(QStringLiteral("0"), AValue);
    return text;
}

} // namespace

QString FormatShortNumber(double AValue)
{
    return FormatShortNumber(AValue, 0);
}

// The result ends with a space, also without a unit; FormatChange puts the symbol right behind it
// and FormatDuration trims it.
QString FormatShortNumber(double AValue, int AExtraDigits)
{
    // The extra percent moves a value to the next unit slightly early: 995 becomes 1004.95 and is
    // shown in K, while 990 becomes 999.9 and is not. A finite value so large that the factor
    // overflows is shown as infinity.
    const double a = std::fabs(AValue) * 1.01;
    if (std::isinf(a))
        return AValue < 0 ? QStringLiteral("-∞ ") : QStringLiteral("∞ ");
    if (std::isnan(AValue))
        return QStringLiteral("- ");
    if (a > 1e12)
        return ValueDigits(AValue / 1e12, AExtraDigits) + QStringLiteral(" T ");
    if (a > 1e9)
        return ValueDigits(AValue / 1e9, AExtraDigits) + QStringLiteral(" B ");
    if (a > 1e6)
        return ValueDigits(AValue / 1e6, AExtraDigits) + QStringLiteral(" M ");
    if (a > 1000)
        return ValueDigits(AValue / 1000, AExtraDigits) + QStringLiteral(" K ");
    // Below the K form the value is rounded to two decimals, or more with extra digits; a negative
    // AExtraDigits counts as 0 here.
    return FloatToStr(RoundHalfEven(AValue, 2 + std::max(AExtraDigits, 0))) + QLatin1Char(' ');
}

// Splits the absolute time into parts, largest first, and joins the first AParts of them. A
// non-finite time, or one that leaves no whole second, gives an empty text.
QString FormatDuration(double ASeconds, bool AHoursOnly, int AParts)
{
    if (!std::isfinite(ASeconds))
        return {};
    const double a = std::fabs(ASeconds);
    // The parts of a time span, which keeps whole milliseconds.
    const double totalSeconds = std::floor(std::round(a * 1000) / 1000);
    // The split runs on whole seconds: 90061 gives 1 day, 1 hour, 1 minute and 1 second. 59.9996
    // first rounds to 60.000 and counts as a minute, while 59.9994 stays at 59 seconds.
    double days = std::floor(totalSeconds / 86400);
    const double rest = totalSeconds - days * 86400;
    const double hours = std::floor(rest / 3600);
    const double minutes = std::floor((rest - hours * 3600) / 60);
    const double seconds = rest - hours * 3600 - minutes * 60;
    const auto number = [](double v) { return QString::number(v, 'f', 0); };

    QList<TRec> parts;
    if (!AHoursOnly) {
        // Years are taken as 365 days: 400 days leave 35, which the next step turns into 1 month
        // and 5 days.
        if (days >= 365) {
            parts.append(TRec::Create(number(std::floor(days / 365)), GlobalStrings.Years));
            days = std::fmod(days, 365);
        }
        // A month is 30 days but starts only at 31, so 30 days stay days and 31 become 1 month and
        // 1 day.
        if (days >= 31) {
            parts.append(TRec::Create(number(std::floor(days / 30)), GlobalStrings.M));
            days = std::fmod(days, 30);
        }
        if (days > 0)
            parts.append(TRec::Create(number(days), GlobalStrings.D));
        if (hours > 0)
            parts.append(TRec::Create(number(hours), GlobalStrings.Hours));
    } else if (a >= 3600) {
        // Days are folded into the hours here, so 90000 seconds show 25 hours. The short number
        // format applies, so from 991 hours on the K form is used.
        const double wholeHours = std::floor(std::round(a) / 3600);
        parts.append(TRec::Create(FormatShortNumber(wholeHours).trimmed(), GlobalStrings.Hours));
    }
    if (minutes > 0)
        parts.append(TRec::Create(number(minutes), GlobalStrings.Minutes));
    if (seconds > 0)
        parts.append(TRec::Create(number(seconds), GlobalStrings.Seconds));

    QString text;
    // Zero parts were never added, so they use up none of AParts: 1 day and 5 minutes stand side
    // by side.
    for (qsizetype i = 0; i < parts.size() && i < AParts; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += parts[i].Value + parts[i].Symbol;
    }
    // The parts come from the absolute value, so the sign is set once, in front of the whole text.
    if (ASeconds < 0 && !text.isEmpty())
        text.prepend(QLatin1Char('-'));
    return text;
}

QString FormatRatioValue(const TRatio *ARatio, TDivideByType ADividedBy, double AValue, bool AWithSymbol)
{
    if (!ARatio)
        return {};
    // Durations ignore both the division and the symbol. A ratio that reports a duration must have
    // a SumParameter, which is read here without a check.
    if (ARatio->IsDuration())
        return FormatDuration(AValue, ARatio->SumParameter()->FieldType() == TFieldType::ftDurationHms);
    QString text = FormatShortNumber(AValue);
    if (AWithSymbol) {
        // Only the sign is added; the value is not multiplied by 100 here, so a percentage has to
        // arrive as 25 and not as 0.25.
        if (ADividedBy != TDivideByType::None || ARatio->Func() == TRatioFunc::Percent)
            text += QLatin1Char('%');
        else
            text += QLatin1Char(' ') + ARatio->UserSymbol();
    }
    return text;
}

QString FormatRatioValue(const TRatio *ARatio, double AValue, bool AWithSymbol)
{
    return ARatio ? FormatRatioValue(ARatio, ARatio->DividedBy(), AValue, AWithSymbol) : QString();
}

// Gives the difference and then the percentage: from 50 to 60 the difference is +10, followed by
// the ratio's symbol and (+20%).
QString FormatChange(const TRatio *ARatio, double ABase, double ACurrent)
{
    // Catches two equal infinities too, whose difference would be NaN.
    if (ABase == ACurrent)
        return QStringLiteral("+0");
    const double d = ACurrent - ABase;
    // Reached when either side is NaN, for instance when there is no base value.
    if (std::isnan(d))
        return QStringLiteral("-");
    QString number;
    if (ARatio && ARatio->IsDuration()) {
        if (std::fabs(d) < 1e12)
            number = FormatDuration(d, false);
    } else {
        number = FormatShortNumber(d) + (ARatio ? ARatio->UserSymbol() : QString());
    }
    // Only the plus is added here, as the number formats already write the minus of a drop.
    QString text = (d > 0 ? QStringLiteral("+") : QString()) + number + QLatin1Char(' ');
    // For a positive base, growth beyond a thousandfold is shown as infinite: from 1 to 1000 still
    // gives +99900%, from 1 to 1001 does not. A zero base must not reach the division below.
    if (ABase == 0 || ACurrent > ABase * 1000) {
        text += QStringLiteral("(+∞)");
    } else {
        const double p = (ACurrent / ABase - 1) * 100;
        text += QLatin1Char('(') + (p > 0 ? QStringLiteral("+") : QString()) + IntegerText(p) + QStringLiteral("%)");
    }
    return text;
}

QString FormatChangeArrow(double AChange)
{
    QString t = FloatToStrF(AChange * 100, TFloatFormat::ffFixed, 4, 2);
    // The arrow shows the direction, so the minus is dropped before the cut to four characters and
    // takes none of them.
    if (AChange < 0 && t.startsWith(QLatin1Char('-')))
        t.remove(0, 1);
    t = t.left(4);
    // The cut can end on the decimal separator: 123.45 is cut to "123.", and the separator turns
    // into a space.
    if (!t.isEmpty() && (t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char(','))))
        t[t.size() - 1] = QLatin1Char(' ');
    // No change gets the upward arrow.
    const QString arrow = AChange >= 0 ? QStringLiteral("▲") : QStringLiteral("▼");
    return arrow + QChar(0x00A0) + t + QLatin1Char('%');
}

void AddHintLine(THintList &AList, const QString &AName, const QString &AValue, bool ABold)
{
    THintData line = THintData::Create(AName, AValue);
    line.Bold = ABold;
    AList.append(line);
}

void AddRatioHintLine(TCluster *ACluster, THintList &AList, TRatio *ARatio, bool AWithChange, TRatioPeriod APeriod,
                      bool ABold)
{
    double cur = 0;
    // The current value is read first, while the ratio still has the period it came with.
    ACluster->CalculateRatio(ARatio, cur, true, false);
    // A base value exists only for a Current ratio; for any other it shows as none.
    double base = std::nan("");
    if ((AWithChange || APeriod == TRatioPeriod::Base) && ARatio->RatioPeriod() == TRatioPeriod::Current) {
        // Restoring the fixed period Current is right only because the condition above has checked
        // it. The destructor also runs when the calculation throws, so the ratio does not stay in
        // the base period.
        struct TRestore
        {
            TRatio *Ratio;
            ~TRestore() { Ratio->SetRatioPeriod(TRatioPeriod::Current); }
        } restore{ARatio};
        ARatio->SetRatioPeriod(TRatioPeriod::Base);
        ACluster->CalculateRatio(ARatio, base, true, false);
    }
    // APeriod chooses only the value shown; the change added below runs from base to current
    // either way.
    const double x = APeriod == TRatioPeriod::Base ? base : cur;
    // Allocation values are fractions and are scaled here: 0.25 is shown as 25 percent.
    const QString text = ARatio->DividedBy() == TDivideByType::Allocation
        ? FloatToStrF(x * 100, TFloatFormat::ffFixed, 7, 2) + QStringLiteral(" %")
        : FormatRatioValue(ARatio, x, true);
    if (AWithChange)
        AddHintLine(AList, ARatio->Name(), text + QLatin1Char(' ') + FormatChange(ARatio, base, cur), ABold);
    else
        AddHintLine(AList, ARatio->Name(), text, ABold);
}
