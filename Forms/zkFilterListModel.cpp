/*
 * Supplies the filter list with its texts, colours and header layout, and carries out the commands
 * on it directly in the loaded project file. Load sets the file that Filters and RatingType read;
 * without one there are no filters and the rating is None. The list works by index or pointer,
 * while views, custom ratios and inheritance refer to a filter by name, so new and changed names
 * go through UniqueName. The filter at index 0 has a fixed place: Delete, the moves and Drag
 * refuse it.
 */
#include "Forms/zkFilterListModel.h"

#include "Forms/zkEditorModels.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

void TFilterListModel::Load(TQRDQrdFile *AQrdFile)
{
    FQrdFile = AQrdFile;
    // Without a file RatingType gives None, so this return also covers null and the kernel can be
    // used below.
    if (RatingType() != TRatingType::SCORING)
        return;
    TQRDKernel *kernel = FQrdFile->Kernel();
    // Only a missing value is replaced; a base already stored in the file stays as it is.
    if (kernel->ScoringBaseProbability == NoValue)
        kernel->ScoringBaseProbability = DefaultBaseProbability;
    if (kernel->ScoringBaseSum == NoValue)
        kernel->ScoringBaseSum = DefaultBaseSum;
}

TRatingType TFilterListModel::RatingType() const
{
    return FQrdFile ? FQrdFile->Kernel()->Rating()->RatingType : TRatingType::None;
}

TFilterHeaderLayout TFilterListModel::Layout() const
{
    TFilterHeaderLayout layout;
    layout.InheritLabel = GlobalStrings.InheritFromFilter;
    switch (RatingType()) {
    case TRatingType::QUALITY:
        layout.PanelHeight = ScoredPanelHeight;
        layout.RatingVisible = true;
        layout.RatingAtScoringPosition = true;
        layout.InheritLabel = GlobalStrings.IFstring;
        break;
    case TRatingType::SCORING:
        layout.PanelHeight = ScoredPanelHeight;
        layout.ScoringVisible = true;
        break;
    case TRatingType::None:
    case TRatingType::ABC:
        layout.PanelHeight = PlainPanelHeight;
        break;
    }
    layout.BaseScoringVisible = layout.ScoringVisible;
    // QUALITY and SCORING both have the taller header, so the conditions panel gives up 80 + 92 =
    // 172 instead of 80.
    if (layout.ScoringVisible || layout.RatingVisible)
        layout.ConditionsHeightCut += 92;
    return layout;
}

TQRDFilters *TFilterListModel::Filters() const
{
    return FQrdFile ? FQrdFile->Kernel()->Code()->Filters() : nullptr;
}

int TFilterListModel::Count() const
{
    return Filters() ? Filters()->Count() : 0;
}

TQRDFilter *TFilterListModel::Filter(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? Filters()->Elements(AIndex) : nullptr;
}

int TFilterListModel::IndexOf(const TQRDFilter *AFilter) const
{
    return AFilter && Filters() ? Filters()->IndexOf(AFilter) : -1;
}

int TFilterListModel::InitialIndex() const
{
    if (Count() == 0)
        return -1;
    // When the view's name matches no filter, IndexOf gets null and gives -1, and the first filter
    // is taken.
    const int named = IndexOf(Filters()->GetByName(FQrdFile->View()->Filter));
    return named >= 0 ? named : 0;
}

int TFilterListModel::Points(const TQRDFilter *AFilter) const
{
    // The sentinel is "no points" as much as 0 is.
    const int points = AFilter->Scoring()->Points;
    return points == int(NoValue) ? 0 : points;
}

QString TFilterListModel::ItemText(int AIndex) const
{
    const TQRDFilter *filter = Filter(AIndex);
    if (!filter)
        return {};
    const int points = Points(filter);
    if (RatingType() != TRatingType::QUALITY || points == 0)
        return filter->Name;
    // A negative number brings its own minus: 5 points read "+5 Name" and -3 points read "-3
    // Name".
    return (points > 0 ? QStringLiteral("+") : QString()) + QString::number(points) + QLatin1Char(' ') + filter->Name;
}

TAlphaColor TFilterListModel::ItemColor(int AIndex, bool ASelected) const
{
    const TQRDFilter *filter = Filter(AIndex);
    if (!filter)
        return 0;
    switch (RatingType()) {
    case TRatingType::QUALITY: {
        const int points = Points(filter);
        if (points == 0)
            return 0;
        return points > 0 ? PositiveColor : NegativeColor;
    }
    case TRatingType::SCORING: {
        const TQRDScoring *scoring = filter->Scoring();
        const double base = FQrdFile->Kernel()->ScoringBaseProbability;
        // The order of the tests decides: a probability of 0 wins over an aim, and an aim wins
        // over the comparison with the base. With a base of 10 and no aim, 5 is negative, 25
        // positive and 10 equal.
        if (scoring->Probability == 0)
            return NoProbabilityColor;
        if (scoring->Aim != TAim::None)
            return AimColor;
        if (scoring->Probability < base)
            return NegativeColor;
        if (scoring->Probability > base)
            return PositiveColor;
        return ASelected ? SelectedEqualColor : EqualColor;
    }
    default:
        return 0;
    }
}

QString TFilterListModel::AskNewName(const QString &AProposal) const
{
    // Made unique here so that the box proposes a free name, and again at the end because the user
    // may type one that is taken. The new filter is not in the list yet, so it cannot clash with
    // itself.
    QString name = UniqueName(*Filters(), AProposal);
    QString answer = name;
    // A cancelled box keeps the proposal; so does a blank answer, which would read as "no filter".
    if (UserInterface().InputQuery(GlobalStrings.NameOfFilter, QString(), answer) && !IsBlankName(answer))
        name = answer;
    return UniqueName(*Filters(), name);
}

int TFilterListModel::Append(std::unique_ptr<TQRDFilter> AFilter)
{
    // The list takes ownership. The index returned relies on Add putting the filter at the end.
    Filters()->Add(std::move(AFilter));
    return Count() - 1;
}

int TFilterListModel::Add()
{
    if (!Filters())
        return -1;
    auto filter = std::make_unique<TQRDFilter>();
    filter->Name = AskNewName(GlobalStrings.NewFilter);
    return Append(std::move(filter));
}

int TFilterListModel::Copy(int AIndex)
{
    const TQRDFilter *source = Filter(AIndex);
    if (!source)
        return -1;
    // The clone joins the list only after AskNewName has named it, so the list does not hold the
    // source's name twice.
    auto filter = source->Clone();
    filter->Name = AskNewName(source->Name + QStringLiteral(" - copy"));
    return Append(std::move(filter));
}

bool TFilterListModel::Delete(int AIndex, int &ASelect)
{
    ASelect = -1;
    const TQRDFilter *filter = Filter(AIndex);
    if (!filter || AIndex == 0)
        return false;
    // Custom ratios refer to a filter by name, so deleting one in use would leave them naming
    // nothing. The name is read before the deletion, while the filter still exists.
    if (FQrdFile->Kernel()->Code()->CustomRatios()->HasReferenceToFilter(filter->Name)) {
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.CantDelFilter);
        return false;
    }
    Filters()->Delete(AIndex);
    // Deleting index 3 gives 2, the item above; deleting index 1 keeps -1 rather than naming item
    // 0.
    if (AIndex >= 2)
        ASelect = AIndex - 1;
    return true;
}

bool TFilterListModel::Rename(int AIndex)
{
    TQRDFilter *filter = Filter(AIndex);
    if (!filter)
        return false;
    QString answer = filter->Name;
    // Cancelling, an unchanged name and a blank one all end here, with nothing written.
    if (!UserInterface().InputQuery(GlobalStrings.NameOfFilter, QString(), answer) || answer == filter->Name ||
        IsBlankName(answer))
        return false;
    // Kept before it is overwritten, because ratios and views are found by the old name below.
    // They receive filter->Name and not the answer, since UniqueName may have altered it.
    const QString previous = filter->Name;
    filter->Name = UniqueName(*Filters(), answer, filter);
    FQrdFile->Kernel()->Code()->CustomRatios()->RenameFilter(previous, filter->Name);
    // A view whose active filter this was keeps it.
    for (TQRDView *view : *FQrdFile->Views())
        if (view->Filter == previous)
            view->Filter = filter->Name;
    return true;
}

bool TFilterListModel::MoveUp(int AIndex)
{
    // Index 1 cannot move up, as that would push the first filter off index 0; the lowest index
    // that moves is 2, to 1.
    if (AIndex < 2 || AIndex >= Count())
        return false;
    Filters()->Move(AIndex, AIndex - 1);
    return true;
}

bool TFilterListModel::MoveDown(int AIndex)
{
    // The last filter has no place below it: of four filters, those at 1 and 2 can move down.
    if (AIndex < 1 || AIndex >= Count() - 1)
        return false;
    Filters()->Move(AIndex, AIndex + 1);
    return true;
}

bool TFilterListModel::CanDrag(int AFrom, int ATo)
{
    // The list's length is not known in a static method, so only the lower bound is tested, which
    // refuses 0 and -1; Drag adds the upper bound.
    return AFrom > 0 && ATo > 0 && AFrom != ATo;
}

bool TFilterListModel::Drag(int AFrom, int ATo)
{
    if (!CanDrag(AFrom, ATo) || AFrom >= Count() || ATo >= Count())
        return false;
    Filters()->Move(AFrom, ATo);
    return true;
}

QStringList TFilterListModel::InheritEntries(const TQRDFilter *AFilter) const
{
    QStringList entries{QString()};
    // A filter at index 2 is offered the empty entry and the names at 0 and 1. A filter outside
    // the list has index -1, so the loop does not run and only the empty entry remains.
    for (int i = 0; i < IndexOf(AFilter); ++i)
        entries << Filter(i)->Name;
    return entries;
}

int TFilterListModel::InheritIndex(const TQRDFilter *AFilter) const
{
    // The empty entry shifts positions by one: inheriting from filter 0 gives 1, and no
    // inheritance gives 0. A name that does not stand above the filter gives -1.
    return AFilter ? int(InheritEntries(AFilter).indexOf(AFilter->InheritsFilter)) : -1;
}

void TFilterListModel::SetInherit(TQRDFilter *AFilter, const QString &AText)
{
    if (AFilter)
        AFilter->InheritsFilter = AText;
}

TScoringTexts TFilterListModel::ScoringTexts(const TQRDFilter *AFilter) const
{
    TScoringTexts texts;
    if (!AFilter)
        return texts;
    const TQRDScoring *s = AFilter->Scoring();
    // Zero and negative values show as an empty field. Priority does not go through this and shows
    // its number even at 0.
    const auto positive = [](double AValue) { return AValue > 0 ? FloatToStr(AValue) : QString(); };
    texts.Probability = positive(s->Probability);
    texts.Priority = FloatToStr(s->ProbabilityWeight);
    texts.Sum = positive(s->Sum);
    texts.SumPriority = positive(s->SumWeight);
    texts.Aim = s->Aim;
    const int points = Points(AFilter);
    texts.Points = points == 0 ? QString() : QString::number(points);
    return texts;
}

QString TFilterListModel::BaseProbabilityText() const
{
    return FQrdFile ? FloatToStr(FQrdFile->Kernel()->ScoringBaseProbability) : QString();
}

QString TFilterListModel::BaseSumText() const
{
    return FQrdFile ? FloatToStr(FQrdFile->Kernel()->ScoringBaseSum) : QString();
}

bool TFilterListModel::EditField(TQRDFilter *AFilter, TScoringField AField, const QString &AText)
{
    if (!FQrdFile)
        return false;
    // Points are handled before TryStrToFloat because they are whole numbers and a blank text
    // counts as 0. "-4" is stored, while "1.5" fails and leaves the old points.
    if (AField == TScoringField::Points) {
        if (!AFilter)
            return false;
        bool ok = true;
        const int points = AText.trimmed().isEmpty() ? 0 : AText.trimmed().toInt(&ok);
        if (ok)
            AFilter->Scoring()->Points = points;
        return ok;
    }
    double value = 0;
    if (!TryStrToFloat(AText, value))
        return false;
    TQRDKernel *kernel = FQrdFile->Kernel();
    // The base values belong to the kernel, so they are stored ahead of the filter check and can
    // be edited with no filter given.
    switch (AField) {
    case TScoringField::BaseProbability:
        kernel->ScoringBaseProbability = value;
        return true;
    case TScoringField::BaseSum:
        kernel->ScoringBaseSum = value;
        return true;
    default:
        break;
    }
    if (!AFilter)
        return false;
    TQRDScoring *s = AFilter->Scoring();
    switch (AField) {
    case TScoringField::Probability:
        s->Probability = value;
        break;
    case TScoringField::Priority:
        s->ProbabilityWeight = value;
        break;
    case TScoringField::Sum:
        s->Sum = value;
        break;
    case TScoringField::SumPriority:
        s->SumWeight = value;
        break;
    default:
        return false;
    }
    return true;
}

bool TFilterListModel::SetAim(TQRDFilter *AFilter, TAim AAim)
{
    if (!AFilter)
        return false;
    AFilter->Scoring()->Aim = AAim;
    // False means only that the probability was left alone; the aim is already stored. Going back
    // to None does not undo an earlier 100.
    if (AAim == TAim::None)
        return false;
    AFilter->Scoring()->Probability = 100;
    return true;
}

bool TFilterListModel::AcceptsKey(TScoringField AField, QChar AKey)
{
    // Presses that give no character (backspace and the other control keys) always pass.
    if (AKey.isNull() || AKey.category() == QChar::Other_Control)
        return true;
    if (AKey >= QLatin1Char('0') && AKey <= QLatin1Char('9'))
        return true;
    // Points may be negative but have no fraction; the other fields take either decimal mark and
    // no minus. Keys are judged singly, not by position, so "1-2" passes here for Points and is
    // refused by EditField.
    if (AField == TScoringField::Points)
        return AKey == QLatin1Char('-');
    return AKey == QLatin1Char(',') || AKey == QLatin1Char('.');
}

bool TFilterListModel::CheckKey(TScoringField AField, QChar AKey)
{
    if (AcceptsKey(AField, AKey))
        return true;
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.InvalidKey + AKey);
    return false;
}

void TFilterListModel::ApplyOk(TQRDFilter *AShown)
{
    if (!FQrdFile)
        return;
    // Must come before the IsEmpty test below, so that a filter holding nothing but empty
    // conditions counts as empty.
    if (AShown)
        AShown->DeleteEmptyParameters();
    TQRDView *view = FQrdFile->View();
    // Only the default filter drives the view: with conditions it becomes the active filter,
    // without them the view has none. Any other shown filter leaves the view's choice alone.
    if (AShown && AShown->Name == GlobalStrings.Filter)
        view->Filter = AShown->Parameters()->IsEmpty() ? QString() : AShown->Name;
    // Delete does not touch the views, so the name of a deleted filter can still stand here.
    if (!view->Filter.isEmpty() && !Filters()->GetByName(view->Filter))
        view->Filter.clear();
}
