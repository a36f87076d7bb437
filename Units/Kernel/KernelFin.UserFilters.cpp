// User filters read from the project file: each condition marks the rows it meets
// (segments through their clusters' rows, dates and values in one pass over the
// rows), the marks are weighed into a score per row and the score decides the mask.
// Also the automatic filter set made from one column.

#include "Kernel/KernelFin.h"
#include "Kernel/KernelFin.Steps.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QDateTime>
#include <QStringMatcher>

#include <algorithm>

namespace {

// One automatic filter per value costs two masks of a byte per row and a pass over
// the rows on every read; past this many values the list is no longer a choice a
// user can scan either, so only the most frequent values get one.
constexpr int AutoFilterLimit = 50;

// A cell in the application's date format, else ISO 8601; 0 when it is neither.
TDateTime ParseDateText(const QString &AText)
{
    // Zero doubles as the "no date" answer throughout the unit, so callers test the result against
    // 0 before they compare it.
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return 0;
    TDateTime value = 0;
    if (TryStrToDateTime(text, value, FormatSettings()))
        return value;
    QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!iso.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return 0;
        return FromQDate(date);
    }
    // A text with Z or an offset is moved to local time first, because the conditions compare
    // whole local days: 2024-03-01T23:30Z belongs to 2 March where the clock is two hours ahead.
    if (iso.timeSpec() != Qt::LocalTime)
        iso = iso.toLocalTime();
    return FromQDateTime(iso);
}

QString CellOf(const TFinance *AFin, const TParameter *AColumn, const TTimon *ATimon)
{
    // Two numbers identify a row: Row addresses its cell in the data set, while Index addresses
    // the loaded values, the marks, the scores and the masks. They must not be swapped.
    return AFin->CellText(ATimon->Row, AColumn->IndexInDataSet());
}

// The row's date in the column: its loaded date, else its cell read as a date.
TDateTime RowDate(const TFinance *AFin, const TParameter *AColumn, const TTimon *ATimon)
{
    if (AColumn->HasDateTimes()) {
        const std::vector<TDateTime> &dates = AColumn->DateTimes();
        const auto index = std::size_t(ATimon->Index);
        // A loaded 0 counts as not loaded, so the cell text gets a second chance below.
        if (ATimon->Index >= 0 && index < dates.size() && dates[index] != 0)
            return dates[index];
    }
    return ParseDateText(CellOf(AFin, AColumn, ATimon));
}

// The CRM index columns (ftIndex to ftIndexProducts) compare as numbers.
bool IsIndexType(TFieldType AType)
{
    // This rests on the declaration order of TFieldType: a type put between the two bounds is
    // treated as a number from then on.
    return Ord(AType) >= Ord(TFieldType::ftIndex) && Ord(AType) <= Ord(TFieldType::ftIndexProducts);
}

bool IsOrdering(TCondition ACondition)
{
    return ACondition == TCondition::More || ACondition == TCondition::MoreOrEqual || ACondition == TCondition::Less ||
        ACondition == TCondition::LessOrEqual;
}

template <typename T>
bool Compare(TCondition ACondition, T AValue, T AWith)
{
    // Conditions without a comparison, None among them, give false, so a caller may pass any
    // condition and gets no match for those it cannot compare.
    switch (ACondition) {
    case TCondition::Equals:
        return AValue == AWith;
    case TCondition::More:
        return AValue > AWith;
    case TCondition::MoreOrEqual:
        return AValue >= AWith;
    case TCondition::Less:
        return AValue < AWith;
    case TCondition::LessOrEqual:
        return AValue <= AWith;
    default:
        return false;
    }
}

// The "|"-separated items of a Contains condition, matched without regard to case.
class TAnyOfMatcher
{
public:
    explicit TAnyOfMatcher(const QString &AList)
    {
        // Empty items are dropped because an empty pattern is found in every text: "a||b" gives
        // two items, and an empty list matches nothing. Items are not trimmed, so blanks around
        // the bar are part of what is searched for.
        for (const QString &item : AList.split(QLatin1Char('|')))
            if (!item.isEmpty())
                FItems.emplace_back(item, Qt::CaseInsensitive);
    }
    bool Matches(const QString &AText) const
    {
        return std::any_of(FItems.begin(), FItems.end(),
                           [&](const QStringMatcher &m) { return m.indexIn(AText) >= 0; });
    }

private:
    std::vector<QStringMatcher> FItems;
};

void AddOnce(TParameterList &AList, TParameter *AColumn)
{
    // A column can carry several conditions of one filter; the list keeps it once, at the place
    // where it was first met.
    if (std::find(AList.begin(), AList.end(), AColumn) == AList.end())
        AList.push_back(AColumn);
}

} // namespace

TQRDFilters *ProjectFilters(const TFinance *AFin)
{
    // An open project takes precedence over the file. The result may be null, which both callers
    // check.
    if (AFin->QRD())
        return AFin->QRD()->Code()->Filters();
    return AFin->QrdFile() ? AFin->QrdFile()->Filters() : nullptr;
}

// ---- Row tests ------------------------------------------------------------------------------

void ApplyDateRangeCondition(TFilterConditionState &AState)
{
    // Adds marks for the rows whose date lies in a range counted from today. It sets marks and
    // clears none, so its result joins those left by the segments. Both ends of the range are
    // whole days and belong to it.
    const TQRDParameter &Q = *AState.Condition;
    if (Q.DateRange == TDateRange::None)
        return;
    // The range moves with the calendar, so the filter counts as time dependent whatever the type
    // of its column.
    AState.TimeUsed = true;
    AddOnce(AState.Filter->DateParams(), AState.Parameter);

    const TDateTime today = AState.Fin->Clock().Today();
    TDateTime from = today, to = today;
    switch (Q.DateRange) {
    case TDateRange::ThisYear:
        from = StartOfTheYear(today);
        // The last day is one day before the same date a year on: from 1 January 2024, twelve
        // months give 1 January 2025, less one gives 31 December 2024.
        to = IncMonth(from, 12) - 1;
        break;
    case TDateRange::ThisMonth:
        from = StartOfTheMonth(today);
        // The end of a month carries the last moment of its day; DateOf cuts it to the day, as the
        // comparison below works on days.
        to = DateOf(EndOfTheMonth(today));
        break;
    case TDateRange::ThisWeek:
        from = StartOfTheWeek(today);
        to = from + 6;
        break;
    case TDateRange::Yesterday:
        from = to = today - 1;
        break;
    case TDateRange::Today:
        break;
    case TDateRange::LastMonth:
        // Going to the first of the month before stepping back keeps the step exact for months of
        // different length: 31 March 2024 gives 1 March, then 1 February, and the end becomes 29
        // February.
        from = IncMonth(StartOfTheMonth(today), -1);
        to = DateOf(EndOfTheMonth(from));
        break;
    case TDateRange::NextMonth:
        from = IncMonth(StartOfTheMonth(today), 1);
        to = DateOf(EndOfTheMonth(from));
        break;
    default:
        return;
    }
    std::vector<quint8> &met = *AState.Met;
    for (const TTimon *t : AState.Fin->Timons()) {
        const TDateTime d = RowDate(AState.Fin, AState.Parameter, t);
        if (d == 0)
            continue;
        // The time is cut off so that a row late on the last day still falls in the range: 31
        // December 18:00 counts as 31 December.
        const TDateTime day = DateOf(d);
        if (day >= from && day <= to)
            met[std::size_t(t->Index)] = 1;
    }
}

// Tests the condition's comparison, emptiness or text search on each row and adds to the marks
// already made. The column type picks one of three branches: text, number or date. A condition
// with no rule for the type sets Undefined, which ReadUserFilters reports. The date branch also
// narrows the filter's base mask directly, as the marks describe the current period alone.
void ApplyValueCondition(TFilterConditionState &AState)
{
    const TQRDParameter &Q = *AState.Condition;
    const TCondition condition = Q.Condition;
    // With no comparison and no wish for empty rows there is nothing to test; the marks and
    // TimeUsed stay as the segments and the date range left them.
    if (condition == TCondition::None && !Q.EmptyInclude)
        return;
    TFinance *K = AState.Fin;
    TFilter *F = AState.Filter;
    TParameter *P = AState.Parameter;
    std::vector<quint8> &met = *AState.Met;
    const TTimonList &rows = K->Timons();

    // Two compare dates are kept because the start or end of a period differs between the current
    // and the base period. Today is the same for both.
    const bool fromPeriods = Q.ValueDate == TValueDate::BeginTime || Q.ValueDate == TValueDate::EndTime;
    double compareDate = 0, baseCompareDate = 0;
    if (Q.ValueDate == TValueDate::EndTime) {
        compareDate = K->CurPeriodTo();
        baseCompareDate = K->BasePeriodTo();
    } else if (Q.ValueDate == TValueDate::BeginTime) {
        compareDate = K->CurPeriodFrom();
        baseCompareDate = K->BasePeriodFrom();
    } else if (Q.ValueDate == TValueDate::Now) {
        compareDate = baseCompareDate = K->Clock().Today();
    }
    if (fromPeriods) {
        AState.TimeUsed = true;
        // This flag sits on the filter, not on the state, so one condition tied to the period
        // bounds is enough to set it for the whole filter.
        F->SetIsTimeUsedAndReloadNeeded(true);
    }

    // Text columns know emptiness and Contains only.
    if (P->ParameterType() == TParameterType::ptString) {
        if (condition != TCondition::Empty && condition != TCondition::NotEmpty && condition != TCondition::Contains) {
            AState.Undefined = condition != TCondition::None;
            return;
        }
        const TAnyOfMatcher anyOf(Q.ValueStr);
        for (const TTimon *t : rows) {
            // The text is not trimmed here, so a cell of blanks counts as filled.
            const QString cell = CellOf(K, P, t);
            const bool yes = condition == TCondition::Empty ? cell.isEmpty()
                : condition == TCondition::NotEmpty         ? !cell.isEmpty()
                                                            : anyOf.Matches(cell);
            if (yes)
                met[std::size_t(t->Index)] = 1;
        }
        return;
    }

    // These are the conditions that set a date against something. They decide two things: whether
    // a date column's condition still counts as time dependent, and, in the date branch, whether
    // loaded dates are used instead of cell texts.
    const bool listed = condition == TCondition::SelectedPeriod || condition == TCondition::Equals ||
        IsOrdering(condition) || condition == TCondition::NotEqual;
    // A test of emptiness does not follow the periods; what else the condition holds
    // (segments, a date range, a compare date from the periods) may.
    if (!listed && Q.DateRange == TDateRange::None && Q.Segments()->IsEmpty() && !fromPeriods)
        AState.TimeUsed = false;

    // Index columns are compared as numbers even when their parameter type is not numerical; text
    // columns have already left above.
    const bool numeric = P->ParameterType() == TParameterType::ptNumerical || IsIndexType(P->FieldType());
    if (numeric) {
        const bool compares = condition == TCondition::Equals || IsOrdering(condition);
        // Undefined does not end the branch: the loop still runs, so that rows without a value can
        // be marked when EmptyInclude asks for them.
        if (condition == TCondition::SelectedPeriod || condition == TCondition::NotEqual ||
            condition == TCondition::Contains || (compares && Q.ValueDate != TValueDate::None))
            AState.Undefined = true;
        const std::vector<double> &values = P->Values();
        const bool ownValues = !values.empty();
        for (const TTimon *t : rows) {
            const auto i = std::size_t(t->Index);
            double n = NoValue;
            if (ownValues) {
                n = i < values.size() ? values[i] : NoValue;
                // A loaded 0 may stand for a blank cell, so the text decides. Under "less than 5"
                // a cell reading "0" is met, while an empty one is treated as having no value. The
                // text is fetched for zeros alone, which spares the other rows the lookup.
                if (n == 0 && CellOf(K, P, t).isEmpty())
                    n = NoValue;
            } else {
                const QString cell = CellOf(K, P, t);
                // An empty cell leaves n at NoValue and goes on as empty. A filled cell that is no
                // number is passed over before any test, so even NotEmpty does not mark it.
                if (!cell.isEmpty() && !TryStrToFloat(cell.trimmed(), n, FormatSettings()))
                    continue; // no number: the condition can say nothing of it
            }
            const bool empty = n == NoValue;
            // NoValue is itself a number and must not reach a comparison, so rows without a value
            // stop here unless the condition asks for them.
            if (empty && !Q.EmptyInclude && condition != TCondition::Empty)
                continue;
            bool yes = false;
            if (condition == TCondition::Empty)
                yes = empty;
            else if (condition == TCondition::NotEmpty)
                yes = !empty;
            else if (!AState.Undefined && !empty)
                yes = Compare(condition, n, Q.Value);
            // EmptyInclude widens whatever the condition found. With condition None the comparison
            // gives false for each row, so exactly the empty rows are marked.
            if (yes || (Q.EmptyInclude && empty))
                met[i] = 1;
        }
        return;
    }

    // Dates, by whole days.
    if (condition == TCondition::Equals || condition == TCondition::NotEqual || condition == TCondition::Contains)
        AState.Undefined = true;
    if (IsOrdering(condition) && Q.ValueDate == TValueDate::None) {
        // A date typed as the value stands for the compare date.
        compareDate = baseCompareDate = ParseDateText(Q.ValueStr);
        // A text that is no date would otherwise compare as day 0, and each dated row would then
        // be "more" than it.
        if (compareDate == 0)
            AState.Undefined = true;
    }
    // Both sides are cut to whole days. With a compare date of 45000, a row at 45000.75 becomes
    // 45000: it meets MoreOrEqual but not More.
    compareDate = DateOf(compareDate);
    baseCompareDate = DateOf(baseCompareDate);
    const double curFrom = DateOf(K->CurPeriodFrom()), curTo = DateOf(K->CurPeriodTo());
    // Tests of emptiness go by the cell text even when dates are loaded, so a cell with unreadable
    // text counts as filled, although its date would be 0.
    const bool useDates = listed && P->HasDateTimes();
    const bool emptinessOnly =
        condition == TCondition::None || condition == TCondition::Empty || condition == TCondition::NotEmpty;
    std::vector<quint8> &base = F->EditFilterBase();
    for (const TTimon *t : rows) {
        const auto i = std::size_t(t->Index);
        TDateTime d = 0;
        if (useDates) {
            d = i < P->DateTimes().size() ? P->DateTimes()[i] : 0;
        } else {
            const QString cell = CellOf(K, P, t);
            if (!cell.isEmpty()) {
                // Emptiness needs no date; 1 only marks the cell as filled.
                d = emptinessOnly ? 1 : ParseDateText(cell);
                if (d == 0)
                    continue; // no date: the condition can say nothing of it
            }
        }
        const double day = DateOf(d);
        // The test is a function of the compare date because an ordering condition needs it twice
        // per row, once for the current period and once for the base period. The other conditions
        // ignore the argument.
        const auto meets = [&](double AWith) {
            if (AState.Undefined)
                return false;
            switch (condition) {
            case TCondition::SelectedPeriod:
                return d != 0 && day >= curFrom && day <= curTo;
            case TCondition::Empty:
                return d == 0;
            case TCondition::NotEmpty:
                return d != 0;
            default:
                return IsOrdering(condition) && Compare(condition, day, AWith);
            }
        };
        const bool yes = meets(compareDate);
        // Without this stop a row with no date would count as day 0 and so be "less" than any
        // ordinary compare date.
        if (d == 0 && !Q.EmptyInclude && condition != TCondition::Empty)
            continue;
        const bool emptyIncluded = Q.EmptyInclude && d == 0;
        if (yes || emptyIncluded)
            met[i] = 1;
        // Only an ordering condition has a compare date of its own for the base period. With
        // BeginTime, a row of March 2023 can fail against 1 January 2024 and still pass against 1
        // January 2023.
        const bool baseYes = IsOrdering(condition) ? meets(baseCompareDate) : yes;
        if (i < base.size())
            base[i] = base[i] && (baseYes || emptyIncluded);
    }
}

// ---- Reading the user filters -----------------------------------------------------------------

namespace {

// The scores of one filter: all its conditions, and those on columns that are no
// date columns (the part of the filter that also holds in the base period).
struct TFilterScore
{
    // One number per row carries the whole filter: a condition that must hold adds 100, an
    // alternative adds 1. The parts are counted alongside in AndCount and HasOr, and both must be
    // filled for the same conditions as the scores, or the threshold no longer fits.
    std::vector<int> Score;
    int AndCount = 0;
    bool HasOr = false;

    void Reset(std::size_t ARows)
    {
        Score.assign(ARows, 0);
        AndCount = 0;
        HasOr = false;
    }
    // The score above which a row passes (one that excludes passes at 0 only).
    int Least() const { return 100 * (AndCount + (HasOr ? 1 : 0) - 1); }
    // Two required conditions give a threshold of 100: meeting both scores 200 and passes, meeting
    // one scores 100 and fails. With alternatives added the threshold is 200, so both required
    // ones alone fail and one alternative more makes 201. Alternatives alone need more than 0.
    // With no conditions the threshold is -100 and each row passes at 0.
    static bool Passes(int AScore, int ALeast, bool AIsExclude) { return AIsExclude ? AScore == 0 : AScore > ALeast; }
};

QString ConditionText(const TQRDParameter &Q, const TParameter *P)
{
    // Any type that is neither text nor number is called a date, matching the last branch of
    // ApplyValueCondition.
    const QString kind = P->ParameterType() == TParameterType::ptString ? QStringLiteral("text")
        : P->ParameterType() == TParameterType::ptNumerical             ? QStringLiteral("number")
                                                                        : QStringLiteral("date");
    return QStringLiteral("condition %1 (value date %2) on the %3 column '%4'")
        .arg(EnumName(Q.Condition), EnumName(Q.ValueDate), kind, P->Name());
}

} // namespace

// Brings the kernel's filters in line with the project's list. For each filter the old results are
// cleared, each condition marks its rows, the marks are added to two scores, and the scores become
// the current and the base mask. Temporary clusters and the inherited filter then narrow both
// masks. Filters are handled in list order, which matters for inheritance.
void TFinance::ReadUserFilters()
{
    TQRDFilters *filters = ProjectFilters(this);
    if (!filters)
        return;
    // The list must begin with the filter of this name; AddAutoFilter relies on the same place
    // when it inserts behind it.
    if (filters->IsEmpty() || filters->Elements(0)->Name != GlobalStrings.Filter) {
        auto first = std::make_unique<TQRDFilter>();
        first->Name = GlobalStrings.Filter;
        filters->Insert(0, std::move(first));
    }

    const std::size_t rows = FTimons.size();
    const TParameterList sources = ParametersInitialList();
    // Names are folded, so filters differing in case alone are one here, and the first with a name
    // wins.
    QHash<QString, TFilter *> byName;
    for (const std::unique_ptr<TFilter> &f : FUserFilters)
        if (!byName.contains(FoldedName(f->Name())))
            byName.insert(FoldedName(f->Name()), f.get());

    TFilterScore all, undated;
    std::vector<quint8> met;
    for (TQRDFilter *Q : *filters) {
        Q->DeleteEmptyParameters();
        TFilter *F = byName.value(FoldedName(Q->Name));
        const bool created = !F;
        if (created) {
            auto made = std::make_unique<TFilter>();
            made->SetName(Q->Name);
            made->SetQRDFilter(Q);
            F = made.get();
            FUserFilters.push_back(std::move(made));
            byName.insert(FoldedName(Q->Name), F);
        } else if (!F->IsRealculateNeeded()) {
            // A filter that needs no recalculation keeps its masks, columns and conditions
            // untouched.
            continue;
        }

        F->SetQRDFilter(Q);
        F->SetIsExclude(Q->Exclude);
        // Cleared before the conditions are read, since ApplyValueCondition and the inheritance
        // step below can set it again.
        F->SetIsTimeUsedAndReloadNeeded(false);
        F->Parameters().clear();
        F->DateParams().clear();
        F->ParamConditions().clear();
        // The base mask starts with every row in, because conditions on dates, the undated score,
        // the clusters and the parent can only take rows out of it.
        F->EditFilterBase().assign(rows, 1);
        all.Reset(rows);
        undated.Reset(rows);
        bool timeUsed = false;

        for (TQRDParameter *S : *Q->Parameters()) {
            // The initial columns are searched first; a column of the same name in FParameters is
            // used when they have none.
            int index = IndexOfParameter(sources, S->Name);
            TParameter *P = index >= 0 ? sources[std::size_t(index)] : nullptr;
            if (!P) {
                index = IndexOfParameter(FParameters, S->Name);
                P = index >= 0 ? FParameters[std::size_t(index)] : nullptr;
            }
            if (!P) {
                // Re-reads of a date-dependent filter do not repeat the message.
                if (created)
                    UserInterface().ShowMessage(TMsgDlgType::mtWarning,
                                                QStringLiteral("Warning: field ") + S->Name +
                                                    QStringLiteral(" is not found."));
                // The condition is left before it is counted, so the threshold does not expect it:
                // the filter works as if the condition were not there, instead of matching no row.
                continue;
            }
            AddOnce(F->Parameters(), P);
            const bool isDate = P->ParameterType() == TParameterType::ptDate;
            for (TFilterScore *score : {&all, &undated}) {
                // A date column is kept out of both the count and the score of the undated part. A
                // filter with nothing but date conditions thus has an undated threshold of -100
                // and leaves the base mask as the date tests made it.
                if (score == &undated && isDate)
                    continue;
                // However many alternatives there are, they raise the threshold once, since
                // meeting one of them is enough.
                if (S->ORCondition)
                    score->HasOr = true;
                else
                    ++score->AndCount;
            }
            const int weight = (S->Exclude ? -1 : 1) * (S->ORCondition ? 1 : 100);

            // A row gains the weight once per condition, however many of its parts
            // (values of a multi-value cell, segments, date range, comparison) it meets.
            met.assign(rows, 0);
            QString previous;
            // Needed because a first segment with an empty name would equal the still empty
            // previous one and be skipped as a repeat.
            bool first = true;
            auto condition = std::make_unique<TParamCondition>();
            for (const TQRDSegment *segment : *S->Segments()) {
                const QString name = segment->Name;
                // Only neighbours are compared: "A, a, B" becomes "A, B", while "A, B, A" keeps
                // three names. Marking a row twice does no harm, as a mark is either 0 or 1.
                const bool repeated = !first && FoldedName(name) == FoldedName(previous);
                first = false;
                previous = name;
                if (repeated)
                    continue;
                condition->ClusterNames().append(name);
                // An empty segment name stands for the cluster of empty values. A name without a
                // cluster marks nothing, yet the condition still counts in the threshold.
                if (const TCluster *c = P->FindCluster(name.isEmpty() ? GlobalStrings.EmptyValue : name))
                    for (const TTimon *t : c->Timons())
                        if (t->Index >= 0 && std::size_t(t->Index) < rows)
                            met[std::size_t(t->Index)] = 1;
            }

            TFilterConditionState state;
            state.Condition = S;
            state.Filter = F;
            state.Parameter = P;
            state.Fin = this;
            state.Met = &met;
            // A condition on a date column counts as time dependent from the start;
            // ApplyValueCondition takes this back for a pure test of emptiness.
            state.TimeUsed = isDate;
            ApplyDateRangeCondition(state);
            ApplyValueCondition(state);
            // Reported when the filter is first made, so that later recalculations do not fill the
            // log with the same line.
            if (state.Undefined && created)
                AppLog().Warn(QStringLiteral("Filter '%1': %2 has no rule for such a column and matches no row")
                                  .arg(Q->Name, ConditionText(*S, P)));
            timeUsed = timeUsed || state.TimeUsed;

            for (TFilterScore *score : {&all, &undated}) {
                if (score == &undated && isDate)
                    continue;
                // A required condition that excludes adds 100 to each row and takes it back from
                // the marked ones: marked rows end at 0, the others at 100, exactly as if the
                // opposite condition had been met.
                const int excluded = S->Exclude ? 100 : 0;
                ForRowBlocks(rows, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
                    int *scores = score->Score.data();
                    const quint8 *marks = met.data();
                    for (std::size_t i = AFrom; i < ATo; ++i)
                        scores[i] += (marks[i] ? weight : 0) + excluded;
                });
            }

            condition->SetName(S->Name);
            condition->SetCondition(S->Condition);
            condition->SetValue(S->Condition == TCondition::Contains ? QVariant(S->ValueStr) : QVariant(S->Value));
            // Sorted by name, so the order of the segments in the project is not kept here.
            condition->ClusterNames().sort();
            condition->SetParameter(P);
            condition->SetDateRange(S->DateRange);
            condition->SetFilter(F);
            F->ParamConditions().push_back(std::move(condition));
        }

        std::vector<quint8> &mask = F->EditFilter();
        std::vector<quint8> &base = F->EditFilterBase();
        mask.assign(rows, 0);
        const bool exclude = F->IsExclude();
        ForRowBlocks(rows, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
            // At hand, not through the captures: a byte written could be any of them.
            const int *allScores = all.Score.data(), *undatedScores = undated.Score.data();
            const int allLeast = all.Least(), undatedLeast = undated.Least();
            quint8 *marks = mask.data(), *baseMarks = base.data();
            for (std::size_t i = AFrom; i < ATo; ++i) {
                // The test is strict, so a row that scores just the threshold is out. An excluding
                // filter lets through the rows with a score of 0, and so each row when it has no
                // conditions.
                marks[i] = TFilterScore::Passes(allScores[i], allLeast, exclude) ? 1 : 0;
                // The base period narrows only the conditions on dates; the others hold as they are.
                baseMarks[i] = baseMarks[i] && TFilterScore::Passes(undatedScores[i], undatedLeast, exclude) ? 1 : 0;
            }
        });

        // Clusters of a temporary filter that no segment name selects.
        if (Q == FFilterTempQrd && !FFilterTempClusters.empty()) {
            // Each cluster narrows what the one before left, so a row stays only when it lies in
            // all of them.
            for (const TCluster *c : FFilterTempClusters) {
                std::vector<quint8> inside(rows, 0);
                for (const TTimon *t : c->Timons())
                    if (t->Index >= 0 && std::size_t(t->Index) < rows)
                        inside[std::size_t(t->Index)] = 1;
                for (std::size_t i = 0; i < rows; ++i) {
                    mask[i] = mask[i] && inside[i];
                    base[i] = base[i] && inside[i];
                }
            }
        }

        // The parent's masks are taken as they stand at this moment. A parent earlier in the list
        // has already been handled in this pass; a filter naming itself is ignored.
        if (!Q->InheritsFilter.isEmpty())
            if (const TFilter *parent = FindUserFilter(Q->InheritsFilter); parent && parent != F) {
                const std::vector<quint8> &parentMask = parent->Filter();
                const std::vector<quint8> &parentBase = parent->MaskFor(TRatioPeriod::Base);
                // The masks may differ in length when the parent was not recalculated; rows beyond
                // the shorter one keep this filter's own result.
                for (std::size_t i = 0; i < std::min(mask.size(), parentMask.size()); ++i)
                    mask[i] = mask[i] && parentMask[i];
                for (std::size_t i = 0; i < std::min(base.size(), parentBase.size()); ++i)
                    base[i] = base[i] && parentBase[i];
                // The parent's mask follows the periods: so must this one.
                timeUsed = timeUsed || parent->IsTimeUsed();
                if (parent->IsTimeUsedAndReloadNeeded())
                    F->SetIsTimeUsedAndReloadNeeded(true);
            }

        F->SetIsTimeUsed(timeUsed);
        // Set here but not cleared: a run in which no filter follows the dates leaves the flag as
        // it was.
        if (timeUsed)
            FIsDateFilters = true;
    }
}

// ---- The automatic filter set -----------------------------------------------------------------

void TFinance::AddAutoFilter()
{
    // Makes one filter per value of the column named in AutoFilter, each with a single segment on
    // that value. The filters are added to the project's list only; their masks come from
    // ReadUserFilters.
    if (!FQRD)
        return;
    TParameter *column = FindParameterFromInitial(FQRD->AutoFilter);
    TQRDFilters *filters = ProjectFilters(this);
    // A column with fewer than two values offers no choice. These early returns leave the request
    // in AutoFilter standing.
    if (!column || !filters || column->ClustersInitial().size() <= 1)
        return;

    const TClusterList &clusters = column->ClustersInitial();
    std::vector<int> counts(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i)
        counts[i] = clusters[i]->Count();

    // Beyond the limit the most frequent values keep their filter; of equal counts
    // the later cluster, as the walk from the end below meets it first.
    std::vector<quint8> kept(clusters.size(), 1);
    if (clusters.size() > std::size_t(AutoFilterLimit)) {
        std::vector<int> order(clusters.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        // Only the split matters, not the order within it, so a full sort is spared. The
        // comparison by index settles equal counts, which makes the chosen set the same on each
        // run.
        std::nth_element(order.begin(), order.begin() + AutoFilterLimit, order.end(), [&](int a, int b) {
            return counts[std::size_t(a)] != counts[std::size_t(b)] ? counts[std::size_t(a)] > counts[std::size_t(b)]
                                                                    : a > b;
        });
        std::fill(kept.begin(), kept.end(), 0);
        for (int k = 0; k < AutoFilterLimit; ++k)
            kept[std::size_t(order[std::size_t(k)])] = 1;
    }

    QSet<QString> taken;
    for (const TQRDFilter *f : *filters)
        taken.insert(f->Name);
    // Behind the filter without conditions that heads the list, so that it is not made twice.
    const int at = !filters->IsEmpty() && filters->Elements(0)->Name == GlobalStrings.Filter ? 1 : 0;
    QString mostFrequent;
    int highest = -1;
    // Each filter is inserted at the same place, in front of the one before, so walking backwards
    // leaves them in cluster order: C, then B, then A gives A, B, C.
    for (std::size_t i = clusters.size(); i-- > 0;) {
        const QString name = clusters[i]->Name();
        // This stands before the skip below, so a value whose filter already exists can still be
        // the most frequent. The strict comparison lets the later cluster win among equal counts.
        if (counts[i] > highest) {
            highest = counts[i];
            mostFrequent = name;
        }
        if (!kept[i] || name.isEmpty() || taken.contains(name))
            continue;
        auto filter = std::make_unique<TQRDFilter>();
        filter->Name = name;
        TQRDParameter *condition = filter->Parameters()->Add();
        condition->Name = column->Name();
        // The segment carries the cluster's own name, by which ReadUserFilters finds the cluster
        // again.
        condition->Segments()->Add()->Name = name;
        filters->Insert(at, std::move(filter));
        taken.insert(name);
    }

    // The second view is switched to the most frequent value once; clearing AutoFilterFirst keeps
    // a later call from changing the view's filter again.
    if (highest >= 0 && FQRD->AutoFilterFirst && FQrdFile && FQrdFile->Views()->Count() > 1) {
        FQrdFile->Views()->Elements(1)->Filter = mostFrequent;
        FQRD->AutoFilterFirst = false;
    }
    FQRD->AutoFilter.clear();
}
