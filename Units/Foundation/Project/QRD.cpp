/*
 * Ties the classes of the project tree to the XML serializer and holds the small operations the
 * tree does on itself. The macro tables give each persistent member its file name and its place,
 * and QrdModule turns a class name into the matching class description, building its index on the
 * first look-up. The filter, ratio and rating operations work on the live objects by plain name
 * comparison. Caption translation walks the same member tables at run time, so adding or renaming
 * a member in a table can change both the file format and what gets translated.
 */
#include "Foundation/Project/QRD.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QHash>

// The member tables. Order is the file's order: child elements by property order,
// attributes by field order, each class's own members before its ancestors'.

#define QRD_DEFINE(Class, Base, ...) ZK_XML_DEFINE(Class, Base, &QrdModule(), __VA_ARGS__)
// The members after Item belong to the list itself, not to its items: TQRDPlan passes its own
// Value and Total here, while the Value of a row is in the table of TQRDRow.
#define QRD_DEFINE_LIST(Class, Item, ...) ZK_XML_DEFINE_LIST(Class, Item, &QrdModule(), __VA_ARGS__)
// The C++ identifier becomes the name in the file, so renaming a field changes the format.
// LastUpdate is spelled out in its table because this macro has no place for the TxmlKind
// argument.
#define F(Class, Member) XmlField(#Member, &Class::Member)
// Pastes an F before the name to reach the owned pointer that QRD_CHILD declares: P(TQRDSource,
// Params) gives the name "Params" and the member TQRDSource::FParams. Both one-letter macros are
// undefined after the last table, so that they can't replace an F(...) or P(...) in later code.
#define P(Class, Member) XmlProperty(#Member, &Class::F##Member)

// Data sources
QRD_DEFINE(TQRDUserField, TxmlBaseNamed, F(TQRDUserField, Title), F(TQRDUserField, IsSelected),
           F(TQRDUserField, TableName), F(TQRDUserField, FromTableName), F(TQRDUserField, TableTranslated),
           F(TQRDUserField, FieldType), F(TQRDUserField, IsMultiple))
QRD_DEFINE_LIST(TQRDUserFields, TQRDUserField)
QRD_DEFINE(TQRDParams, TxmlBaseNamed, P(TQRDParams, UserFields), F(TQRDParams, OSAuthent),
           F(TQRDParams, IsUniversalLists), F(TQRDParams, IsSmarts), F(TQRDParams, SessionId), F(TQRDParams, Locale),
           XmlField("LastUpdate", &TQRDParams::LastUpdate, TxmlKind::DateTime), F(TQRDParams, ServerAddress),
           F(TQRDParams, Port), F(TQRDParams, PortalUrl), F(TQRDParams, DriverID), F(TQRDParams, FileName),
           F(TQRDParams, DBName), F(TQRDParams, DefineDB), F(TQRDParams, UserName), F(TQRDParams, Password),
           F(TQRDParams, ReportType), F(TQRDParams, IsClearCache), F(TQRDParams, User), F(TQRDParams, ApiKey),
           F(TQRDParams, DefinedName), F(TQRDParams, IsOnlyDataBase), F(TQRDParams, URL), F(TQRDParams, Scoring),
           F(TQRDParams, SQL).AsNode("SQL"))
QRD_DEFINE(TQRDSource, TxmlBaseNamed, P(TQRDSource, Params))
QRD_DEFINE_LIST(TQRDDataSources, TQRDSource)

// Column settings
QRD_DEFINE(TQRDSegm, TxmlBaseNamed)
QRD_DEFINE_LIST(TQRDSegms, TQRDSegm)
QRD_DEFINE(TQRDCN, TxmlBaseNamed, P(TQRDCN, Segms), F(TQRDCN, Visible), F(TQRDCN, Width), F(TQRDCN, VisibleClasters),
           F(TQRDCN, ManualVertex), F(TQRDCN, PeriodClustersType))
QRD_DEFINE_LIST(TQRDColumnsList, TQRDCN)
QRD_DEFINE(TQRDDataColumn, TxmlBaseNamed, F(TQRDDataColumn, Hide), F(TQRDDataColumn, Width), F(TQRDDataColumn, Index))
QRD_DEFINE_LIST(TQRDDataColumns, TQRDDataColumn, F(TQRDDataColumns, IsReverse), F(TQRDDataColumns, SortInd))

// Analysis settings
QRD_DEFINE(TQRDFormatSettings, TxmlBase, F(TQRDFormatSettings, CurrencyString))
QRD_DEFINE(TQRDSegment, TxmlBaseNamed)
QRD_DEFINE_LIST(TQRDSegments, TQRDSegment)
QRD_DEFINE(TQRDParameter, TxmlBaseNamed, P(TQRDParameter, Segments), F(TQRDParameter, Condition),
           F(TQRDParameter, DateRange), F(TQRDParameter, ValueDate), F(TQRDParameter, Value),
           F(TQRDParameter, ValueStr), F(TQRDParameter, Exclude), F(TQRDParameter, EmptyInclude),
           F(TQRDParameter, ORCondition))
QRD_DEFINE_LIST(TQRDParameters, TQRDParameter)
QRD_DEFINE(TQRDScoring, TxmlBaseNamed, F(TQRDScoring, Active), F(TQRDScoring, Base), F(TQRDScoring, Probability),
           F(TQRDScoring, ProbabilityWeight), F(TQRDScoring, Sum), F(TQRDScoring, SumWeight), F(TQRDScoring, Aim),
           F(TQRDScoring, Points))
QRD_DEFINE(TQRDFilter, TxmlBaseNamed, P(TQRDFilter, Parameters), P(TQRDFilter, Scoring), F(TQRDFilter, AutoAdded),
           F(TQRDFilter, Exclude), F(TQRDFilter, InheritsFilter))
QRD_DEFINE_LIST(TQRDFilters, TQRDFilter)
QRD_DEFINE(TQRDif_, TxmlBase, F(TQRDif_, ifValue), F(TQRDif_, thenValue), F(TQRDif_, Evaluation))
QRD_DEFINE_LIST(TQRDCaseIF, TQRDif_)
QRD_DEFINE(TQRDRatio, TxmlBaseNamed, P(TQRDRatio, CaseIF), F(TQRDRatio, RatioType), F(TQRDRatio, Filter),
           F(TQRDRatio, PeriodType), F(TQRDRatio, DividedBy), F(TQRDRatio, DateParam), F(TQRDRatio, SumParam),
           F(TQRDRatio, SumParam2), F(TQRDRatio, Symbol), F(TQRDRatio, Func), F(TQRDRatio, Ratio1),
           F(TQRDRatio, Ratio2), F(TQRDRatio, UniqueByColumn), F(TQRDRatio, TextColumn), F(TQRDRatio, Value1),
           F(TQRDRatio, Value2), F(TQRDRatio, Plan), F(TQRDRatio, PlanRatio), F(TQRDRatio, Scoring),
           F(TQRDRatio, Automatic), F(TQRDRatio, KanbanDefault), F(TQRDRatio, Width), F(TQRDRatio, SubProject),
           F(TQRDRatio, SubProjectRatio), F(TQRDRatio, HideBars), F(TQRDRatio, ElementID), F(TQRDRatio, Color))
QRD_DEFINE_LIST(TQRDCustomRatios, TQRDRatio, F(TQRDCustomRatios, AutoAdded))
QRD_DEFINE(TQRDRow, TxmlBaseNamed, F(TQRDRow, Value), F(TQRDRow, Value2), F(TQRDRow, Value3), F(TQRDRow, Value4),
           F(TQRDRow, Value5))
QRD_DEFINE_LIST(TQRDPlan, TQRDRow, F(TQRDPlan, Value), F(TQRDPlan, Total), F(TQRDPlan, Ratio), F(TQRDPlan, Ratio2),
                F(TQRDPlan, Ratio3), F(TQRDPlan, Ratio4), F(TQRDPlan, Ratio5), F(TQRDPlan, Parameter))
QRD_DEFINE(TQRDPlanRatio, TxmlBaseNamed, F(TQRDPlanRatio, Index))
QRD_DEFINE_LIST(TQRDPlanRatios, TQRDPlanRatio)
QRD_DEFINE(TQRDPlanValue, TxmlBaseNamed, F(TQRDPlanValue, Value))
QRD_DEFINE_LIST(TQRDPlanValues, TQRDPlanValue)
QRD_DEFINE(TQRDPlanSegment, TxmlBaseNamed, P(TQRDPlanSegment, PlanValues))
QRD_DEFINE_LIST(TQRDPlanSegments, TQRDPlanSegment)
QRD_DEFINE(TQRDPlanParam, TxmlBaseNamed, P(TQRDPlanParam, PlanRatios), P(TQRDPlanParam, PlanSegments))
QRD_DEFINE_LIST(TQRDPlans, TQRDPlanParam)
QRD_DEFINE(TQRDCode, TxmlBase, P(TQRDCode, Filters), P(TQRDCode, CustomRatios), P(TQRDCode, Plan), P(TQRDCode, Plans))
QRD_DEFINE(TQRDRating, TxmlBase, F(TQRDRating, EntityType), F(TQRDRating, RatingType))
QRD_DEFINE(TQRDKernel, TxmlBase, P(TQRDKernel, FormatSettings), P(TQRDKernel, Code), P(TQRDKernel, Rating),
           F(TQRDKernel, Time), F(TQRDKernel, Money), F(TQRDKernel, URL), F(TQRDKernel, AutoFilter),
           F(TQRDKernel, AutoFilterFirst), F(TQRDKernel, ScoringFirst), F(TQRDKernel, ScoringBaseProbability),
           F(TQRDKernel, ScoringBaseSum), F(TQRDKernel, ScoringRatio), F(TQRDKernel, GridWidth))

// Report-template settings
QRD_DEFINE(TQRDReport, TxmlBaseNamed, P(TQRDReport, UserFields), F(TQRDReport, Sort), F(TQRDReport, ItemFontBold),
           F(TQRDReport, Description), F(TQRDReport, Help), F(TQRDReport, HelpRu), F(TQRDReport, IsDebug),
           F(TQRDReport, SQL).AsNode("SQL"))

// Saved views
QRD_DEFINE(TQRDColumn, TxmlBaseNamed, F(TQRDColumn, Header), F(TQRDColumn, Width), F(TQRDColumn, Hide))
QRD_DEFINE_LIST(TQRDColumns, TQRDColumn)
QRD_DEFINE(TQRDTable, TxmlBaseNamed, P(TQRDTable, Columns))
QRD_DEFINE_LIST(TQRDTables, TQRDTable)
QRD_DEFINE(TQRDCrossTable, TxmlBaseNamed, F(TQRDCrossTable, Rows), F(TQRDCrossTable, Columns),
           F(TQRDCrossTable, Ratios))
QRD_DEFINE(TQRDRatioView, TxmlBaseNamed, F(TQRDRatioView, FullPivot), F(TQRDRatioView, FullPivotHint),
           F(TQRDRatioView, Info), F(TQRDRatioView, FastPivot), F(TQRDRatioView, CrossTable),
           F(TQRDRatioView, WidthInRatio), F(TQRDRatioView, SortInRatio))
QRD_DEFINE_LIST(TQRDRatiosViews, TQRDRatioView)
QRD_DEFINE(TQRDChartRatio, TxmlBaseNamed)
QRD_DEFINE_LIST(TQRDChartRatios, TQRDChartRatio)
QRD_DEFINE(TQRDCluster, TxmlBaseNamed, F(TQRDCluster, Parameter))
QRD_DEFINE(TQRDTrigger, TxmlBaseNamed, F(TQRDTrigger, UseTrigger), F(TQRDTrigger, Ratio), F(TQRDTrigger, Condition),
           F(TQRDTrigger, SegmentValue), F(TQRDTrigger, TotalValue), F(TQRDTrigger, ShowType))
QRD_DEFINE(TQRDConversion, TxmlBaseNamed, F(TQRDConversion, IsConversion), F(TQRDConversion, NotBarsShare))
QRD_DEFINE(TQRDView, TxmlBaseNamed, P(TQRDView, Tables), P(TQRDView, CrossTable), P(TQRDView, RatioViews),
           P(TQRDView, ChartRatios), P(TQRDView, Cluster), P(TQRDView, Trigger), P(TQRDView, Conversion),
           F(TQRDView, TabName), F(TQRDView, SelectedColumn), F(TQRDView, ChartClusterType),
           F(TQRDView, ChartParamterType), F(TQRDView, DrawChartStyle), F(TQRDView, ChartSelectedType),
           F(TQRDView, ChartTimePeriod), F(TQRDView, ChartRatio), F(TQRDView, Parameter), F(TQRDView, Filter),
           F(TQRDView, InvertSort), F(TQRDView, LeadersInRed), F(TQRDView, ChangeColumsRows),
           F(TQRDView, ShowTotalEvaluation), F(TQRDView, ScoringRatio), F(TQRDView, ListID), F(TQRDView, NumberID),
           F(TQRDView, Sort))
QRD_DEFINE_LIST(TQRDViews, TQRDView, F(TQRDViews, ActiveView))

// Project options and mail
QRD_DEFINE(TQRDSubProject, TxmlBaseNamed)
QRD_DEFINE_LIST(TQRDSubProjects, TQRDSubProject)
QRD_DEFINE(TQRDProject, TxmlBase, P(TQRDProject, SubProjects), F(TQRDProject, PeriodFast),
           F(TQRDProject, ComparePeriod), F(TQRDProject, IsCompare), F(TQRDProject, IsBars), F(TQRDProject, IsReload),
           F(TQRDProject, EmptyValueShowInChart))
QRD_DEFINE(TQRDEMail, TxmlBaseNamed, F(TQRDEMail, Host), F(TQRDEMail, Port), F(TQRDEMail, Username),
           F(TQRDEMail, Password), F(TQRDEMail, Header))
QRD_DEFINE(TQRDCondition, TxmlBaseNamed, F(TQRDCondition, SegmentValue), F(TQRDCondition, TotalValue),
           F(TQRDCondition, Sort))
QRD_DEFINE_LIST(TQRDConditions, TQRDCondition)

// The root
QRD_DEFINE(TQRDQrdFile, TxmlBase, P(TQRDQrdFile, DataSources), P(TQRDQrdFile, ColumnsList), P(TQRDQrdFile, DataColumns),
           P(TQRDQrdFile, Kernel), P(TQRDQrdFile, Report), P(TQRDQrdFile, Views), P(TQRDQrdFile, Project),
           P(TQRDQrdFile, EMail), F(TQRDQrdFile, AppVersion), F(TQRDQrdFile, QrdVersion), F(TQRDQrdFile, Converted),
           F(TQRDQrdFile, IsFromFile))

#undef F
#undef P

const TxmlModule &QrdModule()
{
    // The static is created on the first call, so its users do not depend on the initialization
    // order of other static objects. The tables above take the address of this object, which is
    // why the class index is built inside the look-up function and not here: going through the
    // tables during this initialization could call QrdModule again before it has finished.
    static const TxmlModule module{
        "QRD", [](QStringView AClassName) -> const TxmlClassInfo * {
            // Filled once, on the first look-up, and only read afterwards; later calls pay for one
            // hash search.
            static const QHash<QString, const TxmlClassInfo *> classes = [] {
                QHash<QString, const TxmlClassInfo *> all;
                // A new persistent class needs an entry here as well as a table above. Without the
                // entry the code still compiles, but a look-up of its name finds nothing.
                for (const TxmlClassInfo *c : {
                         &TQRDUserField::StaticClassInfo(),    &TQRDUserFields::StaticClassInfo(),
                         &TQRDParams::StaticClassInfo(),       &TQRDSource::StaticClassInfo(),
                         &TQRDDataSources::StaticClassInfo(),  &TQRDSegm::StaticClassInfo(),
                         &TQRDSegms::StaticClassInfo(),        &TQRDCN::StaticClassInfo(),
                         &TQRDColumnsList::StaticClassInfo(),  &TQRDDataColumn::StaticClassInfo(),
                         &TQRDDataColumns::StaticClassInfo(),  &TQRDFormatSettings::StaticClassInfo(),
                         &TQRDSegment::StaticClassInfo(),      &TQRDSegments::StaticClassInfo(),
                         &TQRDParameter::StaticClassInfo(),    &TQRDParameters::StaticClassInfo(),
                         &TQRDScoring::StaticClassInfo(),      &TQRDFilter::StaticClassInfo(),
                         &TQRDFilters::StaticClassInfo(),      &TQRDif_::StaticClassInfo(),
                         &TQRDCaseIF::StaticClassInfo(),       &TQRDRatio::StaticClassInfo(),
                         &TQRDCustomRatios::StaticClassInfo(), &TQRDRow::StaticClassInfo(),
                         &TQRDPlan::StaticClassInfo(),         &TQRDPlanRatio::StaticClassInfo(),
                         &TQRDPlanRatios::StaticClassInfo(),   &TQRDPlanValue::StaticClassInfo(),
                         &TQRDPlanValues::StaticClassInfo(),   &TQRDPlanSegment::StaticClassInfo(),
                         &TQRDPlanSegments::StaticClassInfo(), &TQRDPlanParam::StaticClassInfo(),
                         &TQRDPlans::StaticClassInfo(),        &TQRDCode::StaticClassInfo(),
                         &TQRDRating::StaticClassInfo(),       &TQRDKernel::StaticClassInfo(),
                         &TQRDReport::StaticClassInfo(),       &TQRDColumn::StaticClassInfo(),
                         &TQRDColumns::StaticClassInfo(),      &TQRDTable::StaticClassInfo(),
                         &TQRDTables::StaticClassInfo(),       &TQRDCrossTable::StaticClassInfo(),
                         &TQRDRatioView::StaticClassInfo(),    &TQRDRatiosViews::StaticClassInfo(),
                         &TQRDChartRatio::StaticClassInfo(),   &TQRDChartRatios::StaticClassInfo(),
                         &TQRDCluster::StaticClassInfo(),      &TQRDTrigger::StaticClassInfo(),
                         &TQRDConversion::StaticClassInfo(),   &TQRDView::StaticClassInfo(),
                         &TQRDViews::StaticClassInfo(),        &TQRDSubProject::StaticClassInfo(),
                         &TQRDSubProjects::StaticClassInfo(),  &TQRDProject::StaticClassInfo(),
                         &TQRDEMail::StaticClassInfo(),        &TQRDCondition::StaticClassInfo(),
                         &TQRDConditions::StaticClassInfo(),   &TQRDQrdFile::StaticClassInfo(),
                     })
                    all.insert(QString::fromLatin1(c->Name), c);
                return all;
            }();
            // An unknown name gives a null pointer, the default of QHash::value, so the caller has
            // to test the result. The match is case-sensitive.
            return classes.value(AClassName.toString());
        }};
    return module;
}

// ---- Small operations ------------------------------------------------------------------

void TQRDUserField::Assign(const TQRDUserField &AValue)
{
    // TableTranslated and IsMultiple are left alone, so the target keeps its own values for them.
    // A field added to the class is not copied until it gets a line here.
    Name = AValue.Name;
    Title = AValue.Title;
    IsSelected = AValue.IsSelected;
    TableName = AValue.TableName;
    FromTableName = AValue.FromTableName;
    FieldType = AValue.FieldType;
}

// DeleteEmptyParameters removes what this calls empty, so a change to the test changes which
// conditions survive there.
bool TQRDParameter::IsEmpty() const
{
    // Value, ValueStr, ValueDate and ORCondition are not looked at. A parameter with Value 5 but
    // Condition None, no date range, no segments and both flags off still counts as empty, while
    // one with only EmptyInclude set does not.
    return Condition == TCondition::None && DateRange == TDateRange::None && FSegments->IsEmpty() && !Exclude &&
        !EmptyInclude;
}

// The caller owns the copy; it is not put into any list here.
std::unique_ptr<TQRDParameter> TQRDParameter::Clone() const
{
    return XmlClone(*this);
}

std::unique_ptr<TQRDFilter> TQRDFilter::Clone() const
{
    return XmlClone(*this);
}

void TQRDFilter::DeleteEmptyParameters()
{
    // Runs from the end because a deletion moves the later items down by one. With items 1 and 2
    // of four empty, the loop visits 3, 2, 1, 0 and removes both; counting upwards, item 2 would
    // slip into place 1 and be passed over. An empty list starts at -1 and does nothing.
    for (int i = FParameters->Count() - 1; i >= 0; --i)
        if (FParameters->Elements(i)->IsEmpty())
            FParameters->Delete(i);
}

std::unique_ptr<TQRDRatio> TQRDRatio::Clone() const
{
    return XmlClone(*this);
}

std::unique_ptr<TQRDTrigger> TQRDTrigger::Clone() const
{
    return XmlClone(*this);
}

bool TQRDCustomRatios::HasReferenceToFilter(const QString &AFilter) const
{
    // Exact, case-sensitive comparison. An empty AFilter matches a ratio that has no filter set,
    // so the answer is meaningful only for a real name.
    for (const TQRDRatio *ratio : *this)
        if (ratio->Filter == AFilter)
            return true;
    return false;
}

bool TQRDCustomRatios::HasReferenceToRatio(const QString &ARatio) const
{
    // Only the two operands count as references; PlanRatio and SubProjectRatio are not examined. A
    // ratio that names itself as an operand is also found, and an empty ARatio matches a ratio
    // with an unused operand.
    for (const TQRDRatio *ratio : *this)
        if (ratio->Ratio1 == ARatio || ratio->Ratio2 == ARatio)
            return true;
    return false;
}

// Changes the references held by the ratios of this list and nothing else: the filter's own Name
// and the Filter of a saved view keep the old text, so a full rename has to update those
// separately.
void TQRDCustomRatios::RenameFilter(const QString &APreviosName, const QString &ANewName)
{
    for (TQRDRatio *ratio : *this)
        if (ratio->Filter == APreviosName)
            ratio->Filter = ANewName;
}

QString TQRDRating::NameRating() const
{
    if (EntityType == TEntityType::None)
        return {};
    // The rating type comes before the entity type; the order is part of the resulting code. Only
    // EntityType decides whether there is a code at all.
    return QStringLiteral("TALVEX") + EnumName(RatingType) + EnumName(EntityType);
}

QString TQRDRating::NameRatingDetails() const
{
    // Tested again here although NameRating does the same, because its empty result would
    // otherwise become a bare "DETAILS". With a rating code of "TALVEXSCORINGDEAL" the result is
    // "TALVEXSCORINGDEALDETAILS".
    if (EntityType == TEntityType::None)
        return {};
    return NameRating() + QStringLiteral("DETAILS");
}

QString MakeValidRatioName(const QString &AName)
{
    QString name = AName;
    name.replace(QChar(0x20BD), QChar(0x0440));
    // The emptiness test must come first, as front() is not allowed on an empty string. Only the
    // ASCII digits 0 to 9 count: "2024 sum" becomes "_2024 sum". A second call changes nothing
    // more, but "1a" and "_1a" end up as the same name, so uniqueness has to be checked on the
    // result.
    if (!name.isEmpty() && name.front() >= QLatin1Char('0') && name.front() <= QLatin1Char('9'))
        name.prepend(QLatin1Char('_'));
    return name;
}

void TranslateReportFieldCaption(QString &AField)
{
    // Kept as a separate copy, because an unchanged text is how the code below recognizes a
    // missing translation.
    const QString source = AField;
    // Without a translator the source stands in for its own translation, so the composed captions
    // below still work.
    QString text = Translator() ? Translator()->Text(source) : source;
    // A real translation wins over the composed ones. All six known captions contain a colon, so
    // other texts skip the comparisons.
    if (text == source && source.contains(QLatin1Char(':'))) {
        const TGlobalStrings &gs = GlobalStrings;
        // Makes the match independent of case: "Deals:Stage Group" is compared as "DEALS:STAGE
        // GROUP" and gives the Deals text, ": " and the StageGroup text. Spaces still matter, so
        // "Deals: ID" matches none of the six.
        const QString upper = source.toUpper();
        if (upper == QLatin1String("LEADS:ID"))
            text = gs.Leads + QStringLiteral(": ID");
        else if (upper == QLatin1String("DEALS:ID"))
            text = gs.Deals + QStringLiteral(": ID");
        else if (upper == QLatin1String("CONTACTS:ID"))
            text = gs.Contacts + QStringLiteral(": ID");
        else if (upper == QLatin1String("COMPANIES:ID"))
            text = gs.Companies + QStringLiteral(": ID");
        else if (upper == QLatin1String("DEALS:STAGE GROUP"))
            text = gs.Deals + QStringLiteral(": ") + gs.StageGroup;
        else if (upper == QLatin1String("LEADS:STATUS GROUP"))
            text = gs.Leads + QStringLiteral(": ") + gs.StatusGroup;
    }
    // An empty translation never wipes out a caption; the field then keeps its source text.
    if (!text.isEmpty())
        AField = text;
}

void TranslateReportFields(TxmlPersistent *AObject)
{
    // Also ends the recursion for a property whose child is null, which a Set call of QRD_CHILD
    // permits.
    if (!AObject)
        return;
    // One list serves every class, so a name added here takes effect wherever a text field bears
    // it. Name stands beside fields that refer to other objects by name, such as Filter, Ratio1
    // and Ratio2: equal texts go through the same translation, which keeps those references
    // matching.
    static const char *const captions[] = {"Name",     "Parameter", "Money",       "Time",           "DateParam",
                                           "SumParam", "Filter",    "Description", "UniqueByColumn", "Ratio1",
                                           "Ratio2",   "Symbol",    "AutoFilter",  "SelectedColumn", "ScoringRatio",
                                           "Rows",     "Columns",   "Ratios"};
    const std::vector<const TxmlMember *> members = AObject->ClassInfo().AllMembers();
    // The kind test matters because names repeat across classes with other types: Columns is a
    // text in TQRDCrossTable but an owned list in TQRDTable, and only the text may be accessed as
    // a QString.
    for (const char *caption : captions)
        for (const TxmlMember *m : members)
            if (m->Sort == TxmlSort::Field && m->Kind == TxmlKind::Text && qstrcmp(m->Name, caption) == 0) {
                TranslateReportFieldCaption(AObject->*(m->As<QString>()));
                // At most one member is translated for each caption name. Own members precede
                // inherited ones, so the most derived field wins.
                break;
            }
    // A list held by a property is not treated itself: only its items are, so the
    // list's own fields (the plan's Parameter) keep their text.
    for (const TxmlMember *m : members) {
        if (m->Sort != TxmlSort::Property || m->Kind != TxmlKind::Object || !m->TakesPart())
            continue;
        auto *held = static_cast<TxmlPersistent *>(m->Sub(AObject, *m));
        // The run-time type decides the path, since a property's table entry looks the same for a
        // single object and for a list. Items are reached only through the property that holds
        // their list, so a list passed in directly would not have its items visited.
        if (auto *list = dynamic_cast<TxmlList *>(held)) {
            for (const auto &item : *list)
                TranslateReportFields(item.get());
        } else {
            TranslateReportFields(held);
        }
    }
}
