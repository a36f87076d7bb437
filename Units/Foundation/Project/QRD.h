#pragma once

// The project-file model: the tree of persistent objects a project file holds
// (root TQRDQrdFile, element "QrdFile"), written and read by the serializer of
// XML.Helpers. Member order in the tables (QRD.cpp) is the file's attribute and
// element order.

#include "Foundation/Project/XML.Helpers.h"
#include "Foundation/Vocabulary/QRD.Types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TFeedback;

// The classes of this module, for the reader's look-up of list items.
const TxmlModule &QrdModule();

// An owned child object: `Name()` gives it; `SetName()` takes the new child over and
// hands back the one it replaces (the caller keeps or frees it).
#define QRD_CHILD(Type, Name)                                                                                          \
public:                                                                                                                \
    Type *Name() const                                                                                                 \
    {                                                                                                                  \
        return F##Name.get();                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<Type> Set##Name(std::unique_ptr<Type> value)                                                       \
    {                                                                                                                  \
        std::swap(F##Name, value);                                                                                     \
        return value;                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    std::unique_ptr<Type> F##Name = std::make_unique<Type>();                                                          \
                                                                                                                       \
public:

// A typed look-up by name on a list of T.
#define QRD_BY_NAME(Type, Operation)                                                                                   \
    Type *Operation(const QString &AName) const                                                                        \
    {                                                                                                                  \
        return FindByName(AName);                                                                                      \
    }

// Where a credential of the file lives in the protected store; never a member of the file.
struct TQRDCredentialRef
{
    QString Key; // the store key; empty while the secret was never stored
    bool Unresolved = false; // the file named a key the store could not give
};

// ---- Data sources ----------------------------------------------------------------------

class TQRDUserField : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Title;
    bool IsSelected = false;
    QString TableName;
    QString FromTableName;
    QString TableTranslated;
    QString FieldType;
    bool IsMultiple = false;

    // Copies Name, Title, IsSelected, TableName, FromTableName and FieldType.
    void Assign(const TQRDUserField &AValue);
};

class TQRDUserFields : public TxmlListOf<TQRDUserField>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDUserField, ElementsByName)
};

class TQRDParams : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool OSAuthent = false;
    bool IsUniversalLists = false;
    bool IsSmarts = false;
    QString SessionId;
    QString Locale;
    TDateTime LastUpdate = 0;
    QString ServerAddress;
    QString Port;
    QString PortalUrl;
    QString DriverID;
    QString FileName;
    QString DBName;
    QString DefineDB;
    QString UserName;
    QString Password; // credential: the file holds a reference into the protected store
    TReportType ReportType = TReportType::rtStandart;
    bool IsClearCache = false;
    QString User;
    QString ApiKey; // credential
    QString DefinedName;
    bool IsOnlyDataBase = false;
    QString URL;
    bool Scoring = false;
    QString SQL;

    TQRDCredentialRef PasswordRef;
    TQRDCredentialRef ApiKeyRef;

    QRD_CHILD(TQRDUserFields, UserFields)
};

class TQRDSource : public TxmlBaseNamed
{
    ZK_XML_CLASS()
    QRD_CHILD(TQRDParams, Params)
};

class TQRDDataSources : public TxmlListOf<TQRDSource>
{
    ZK_XML_CLASS()
};

// ---- Column settings -------------------------------------------------------------------

class TQRDSegm : public TxmlBaseNamed
{
    ZK_XML_CLASS()
};

class TQRDSegms : public TxmlListOf<TQRDSegm>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDSegm, ElementsByName)
};

class TQRDCN : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool Visible = false;
    float Width = 0;
    QString VisibleClasters; // cluster names joined by ";"
    QString ManualVertex;
    TPeriodClustersType PeriodClustersType = TPeriodClustersType::None;

    QRD_CHILD(TQRDSegms, Segms)
};

class TQRDColumnsList : public TxmlListOf<TQRDCN>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDCN, ElementsByName)
};

class TQRDDataColumn : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool Hide = false;
    float Width = 0;
    int Index = 0;
};

class TQRDDataColumns : public TxmlListOf<TQRDDataColumn>
{
    ZK_XML_CLASS()
public:
    bool IsReverse = false;
    int SortInd = 0;

    QRD_BY_NAME(TQRDDataColumn, ElementsByName)
};

// ---- Analysis settings -----------------------------------------------------------------

class TQRDFormatSettings : public TxmlBase
{
    ZK_XML_CLASS()
public:
    QString CurrencyString;
};

class TQRDSegment : public TxmlBaseNamed
{
    ZK_XML_CLASS()
};

class TQRDSegments : public TxmlListOf<TQRDSegment>
{
    ZK_XML_CLASS()
};

class TQRDParameter : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    TCondition Condition = TCondition::None;
    TDateRange DateRange = TDateRange::None;
    TValueDate ValueDate = TValueDate::None;
    double Value = 0;
    QString ValueStr;
    bool Exclude = false;
    bool EmptyInclude = false;
    bool ORCondition = false;

    // No condition, no date range, no segments and neither exclusion flag.
    bool IsEmpty() const;
    std::unique_ptr<TQRDParameter> Clone() const;

    QRD_CHILD(TQRDSegments, Segments)
};

class TQRDParameters : public TxmlListOf<TQRDParameter>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDParameter, ElementsByName)
};

class TQRDScoring : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool Active = false;
    bool Base = false;
    double Probability = 0;
    double ProbabilityWeight = 0;
    double Sum = 0;
    double SumWeight = 0;
    TAim Aim = TAim::None;
    int Points = 0;
};

class TQRDFilter : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool AutoAdded = false;
    bool Exclude = false;
    QString InheritsFilter;

    std::unique_ptr<TQRDFilter> Clone() const;
    // Deletes every condition for which IsEmpty holds.
    void DeleteEmptyParameters();

    QRD_CHILD(TQRDParameters, Parameters)
    QRD_CHILD(TQRDScoring, Scoring)
};

class TQRDFilters : public TxmlListOf<TQRDFilter>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDFilter, GetByName)
};

class TQRDif_ : public TxmlBase
{
    ZK_XML_CLASS()
public:
    double ifValue = 0;
    double thenValue = 0;
    TEvaluation Evaluation = TEvaluation::None;
};

class TQRDCaseIF : public TxmlListOf<TQRDif_>
{
    ZK_XML_CLASS()
};

class TQRDRatio : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    TRatioType RatioType = TRatioType::Count;
    QString Filter;
    TRatioPeriod PeriodType = TRatioPeriod::Current;
    TDivideByType DividedBy = TDivideByType::None;
    QString DateParam;
    QString SumParam;
    QString SumParam2;
    QString Symbol;
    TRatioFunc Func = TRatioFunc::None;
    QString Ratio1;
    QString Ratio2;
    QString UniqueByColumn;
    QString TextColumn;
    double Value1 = NoValue;
    double Value2 = NoValue;
    QString Plan;
    QString PlanRatio;
    TRatioScoringChange Scoring = TRatioScoringChange::None;
    bool Automatic = false;
    bool KanbanDefault = false;
    double Width = 0;
    QString SubProject;
    QString SubProjectRatio;
    bool HideBars = false;
    QString ElementID;
    QString Color;

    std::unique_ptr<TQRDRatio> Clone() const;

    QRD_CHILD(TQRDCaseIF, CaseIF)
};

class TQRDCustomRatios : public TxmlListOf<TQRDRatio>
{
    ZK_XML_CLASS()
public:
    bool AutoAdded = false;

    bool HasReferenceToFilter(const QString &AFilter) const;
    bool HasReferenceToRatio(const QString &ARatio) const;
    void RenameFilter(const QString &APreviosName, const QString &ANewName);
};

class TQRDRow : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    double Value = 0;
    double Value2 = 0;
    double Value3 = 0;
    double Value4 = 0;
    double Value5 = 0;
};

class TQRDPlan : public TxmlListOf<TQRDRow>
{
    ZK_XML_CLASS()
public:
    double Value = 0;
    double Total = 0;
    QString Ratio;
    QString Ratio2;
    QString Ratio3;
    QString Ratio4;
    QString Ratio5;
    QString Parameter;
};

class TQRDPlanRatio : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Index;
};

class TQRDPlanRatios : public TxmlListOf<TQRDPlanRatio>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDPlanRatio, ElementsByName)
};

class TQRDPlanValue : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    double Value = 0;
};

class TQRDPlanValues : public TxmlListOf<TQRDPlanValue>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDPlanValue, ElementsByName)
};

class TQRDPlanSegment : public TxmlBaseNamed
{
    ZK_XML_CLASS()
    QRD_CHILD(TQRDPlanValues, PlanValues)
};

class TQRDPlanSegments : public TxmlListOf<TQRDPlanSegment>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDPlanSegment, ElementsByName)
};

class TQRDPlanParam : public TxmlBaseNamed
{
    ZK_XML_CLASS()
    QRD_CHILD(TQRDPlanRatios, PlanRatios)
    QRD_CHILD(TQRDPlanSegments, PlanSegments)
};

class TQRDPlans : public TxmlListOf<TQRDPlanParam>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDPlanParam, ElementsByName)
};

class TQRDCode : public TxmlBase
{
    ZK_XML_CLASS()
    QRD_CHILD(TQRDFilters, Filters)
    QRD_CHILD(TQRDCustomRatios, CustomRatios)
    QRD_CHILD(TQRDPlan, Plan)
    QRD_CHILD(TQRDPlans, Plans)
};

class TQRDRating : public TxmlBase
{
    ZK_XML_CLASS()
public:
    TEntityType EntityType = TEntityType::None;
    TRatingType RatingType = TRatingType::None;

    // The code of the CRM custom field that receives the rating ("TALVEXSCORINGDEAL");
    // empty when EntityType is None.
    QString NameRating() const;
    QString NameRatingDetails() const;
};

class TQRDKernel : public TxmlBase
{
    ZK_XML_CLASS()
public:
    QString Time; // title of the date column
    QString Money; // title of the amount column
    QString URL;
    QString AutoFilter;
    bool AutoFilterFirst = false;
    bool ScoringFirst = false;
    double ScoringBaseProbability = 0;
    double ScoringBaseSum = 0;
    QString ScoringRatio;
    int GridWidth = 0;

    QRD_CHILD(TQRDFormatSettings, FormatSettings)
    QRD_CHILD(TQRDCode, Code)
    QRD_CHILD(TQRDRating, Rating)
};

// ---- Report-template settings ----------------------------------------------------------

class TQRDReport : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    int Sort = 0;
    bool ItemFontBold = false;
    QString Description;
    QString Help;
    QString HelpRu;
    bool IsDebug = false;
    QString SQL;

    QRD_CHILD(TQRDUserFields, UserFields)
};

// ---- Saved views -----------------------------------------------------------------------

class TQRDColumn : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Header;
    float Width = 0;
    bool Hide = false;
};

class TQRDColumns : public TxmlListOf<TQRDColumn>
{
    ZK_XML_CLASS()
};

class TQRDTable : public TxmlBaseNamed
{
    ZK_XML_CLASS()
    QRD_CHILD(TQRDColumns, Columns)
};

class TQRDTables : public TxmlListOf<TQRDTable>
{
    ZK_XML_CLASS()
};

class TQRDCrossTable : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Rows;
    QString Columns;
    QString Ratios;
};

class TQRDRatioView : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool FullPivot = false;
    bool FullPivotHint = false;
    bool Info = false;
    bool FastPivot = false;
    bool CrossTable = false;
    int WidthInRatio = 0;
    int SortInRatio = 0;
};

class TQRDRatiosViews : public TxmlListOf<TQRDRatioView>
{
    ZK_XML_CLASS()
};

class TQRDChartRatio : public TxmlBaseNamed
{
    ZK_XML_CLASS()
};

class TQRDChartRatios : public TxmlListOf<TQRDChartRatio>
{
    ZK_XML_CLASS()
};

class TQRDCluster : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Parameter;
};

class TQRDTrigger : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool UseTrigger = false;
    QString Ratio;
    TCondition Condition = TCondition::None;
    double SegmentValue = 0;
    double TotalValue = 0;
    TRobotShowType ShowType = TRobotShowType::Table;

    std::unique_ptr<TQRDTrigger> Clone() const;
};

class TQRDConversion : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    bool IsConversion = false;
    bool NotBarsShare = false;
};

class TQRDView : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString TabName; // the active tab of the analysis frame, such as "tbFullPivot"
    QString SelectedColumn;
    TChartStyle ChartClusterType = TChartStyle::None;
    TChartStyle ChartParamterType = TChartStyle::None;
    TChartStyle DrawChartStyle = TChartStyle::None;
    TSelectedType ChartSelectedType = TSelectedType::None;
    TBarType ChartTimePeriod = TBarType::Auto;
    QString ChartRatio;
    QString Parameter;
    QString Filter;
    bool InvertSort = false;
    bool LeadersInRed = false;
    bool ChangeColumsRows = false;
    bool ShowTotalEvaluation = false;
    QString ScoringRatio;
    QString ListID;
    QString NumberID;
    QString Sort;

    QRD_CHILD(TQRDTables, Tables)
    QRD_CHILD(TQRDCrossTable, CrossTable)
    QRD_CHILD(TQRDRatiosViews, RatioViews)
    QRD_CHILD(TQRDChartRatios, ChartRatios)
    QRD_CHILD(TQRDCluster, Cluster)
    QRD_CHILD(TQRDTrigger, Trigger)
    QRD_CHILD(TQRDConversion, Conversion)
};

class TQRDViews : public TxmlListOf<TQRDView>
{
    ZK_XML_CLASS()
public:
    QString ActiveView;

    QRD_BY_NAME(TQRDView, GetByName)
};

// ---- Project options and mail ----------------------------------------------------------

class TQRDSubProject : public TxmlBaseNamed
{
    ZK_XML_CLASS()
};

class TQRDSubProjects : public TxmlListOf<TQRDSubProject>
{
    ZK_XML_CLASS()
public:
    QRD_BY_NAME(TQRDSubProject, ElementsByName)
};

class TQRDProject : public TxmlBase
{
    ZK_XML_CLASS()
public:
    TPeriodFast PeriodFast = TPeriodFast::Custom;
    TComparePeriod ComparePeriod = TComparePeriod::NoCompare;
    bool IsCompare = false;
    bool IsBars = false;
    bool IsReload = false;
    bool EmptyValueShowInChart = false;

    QRD_CHILD(TQRDSubProjects, SubProjects)
};

class TQRDEMail : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    QString Host;
    int Port = 0;
    QString Username;
    QString Password; // credential
    QString Header;

    TQRDCredentialRef PasswordRef;
};

// Declared with the model; no element of the tree holds them.
class TQRDCondition : public TxmlBaseNamed
{
    ZK_XML_CLASS()
public:
    double SegmentValue = 0;
    double TotalValue = 0;
    int Sort = 0;
};

class TQRDConditions : public TxmlListOf<TQRDCondition>
{
    ZK_XML_CLASS()
};

// ---- Module routines -------------------------------------------------------------------

// Ruble signs become the Cyrillic er; a name that starts with a digit gets "_" in front.
QString MakeValidRatioName(const QString &AName);
// Translates the captions of a loaded report template: its text fields named like
// a caption, then every object and list item it holds, in turn.
void TranslateReportFields(TxmlPersistent *AObject);
// The translation of one caption; six CRM captions without a translation are
// composed from the interface texts.
void TranslateReportFieldCaption(QString &AField);

// ---- The project file ------------------------------------------------------------------

// Writing a project file failed (the previous file stays as it was).
ZK_DECLARE_EXCEPTION(EQrdSaveError, Exception)

// The bounds of a project file, one set for writing and reading: the writer refuses
// a tree the reader would refuse. Nodes are elements, comments, processing
// instructions and texts that are not only whitespace; depth counts elements.
struct TQrdBounds
{
    qint64 MaxFileSize = 64 * 1024 * 1024;
    int MaxDepth = 64;
    qint64 MaxNodes = 1000000;
    qint64 MaxAttributes = 4000000;
};

// XML text that is not well-formed or goes beyond the bounds; the message is the reason.
ZK_DECLARE_EXCEPTION(EXmlInvalid, Exception)

// Checks AData as the project-file reader checks a file (well-formed UTF-8 XML, no
// document type, within ABounds), with any root element, and parses it. Raises
// EXmlInvalid with the reason and its line and column.
std::unique_ptr<pugi::xml_document> ParseXmlWithin(const QByteArray &AData, const TQrdBounds &ABounds);

// The root of a project file, element "QrdFile". Loads (converting format 42),
// saves as format 43 atomically, and gives shortcuts into the tree.
class TQRDQrdFile : public TxmlBase
{
    ZK_XML_CLASS()
public:
    // The format version this system writes, and the one it converts.
    static constexpr int CurrentVersion = 43;
    static constexpr int PreviousVersion = 42;

    TQRDQrdFile();
    ~TQRDQrdFile() override;

    QString AppVersion;
    int QrdVersion = 0;
    bool Converted = false;
    bool IsFromFile = false;
    // Not part of the file; the defaults suit every real project.
    TQrdBounds Bounds;

    // Fills the tree from a project file. Bad input raises EQrdInvalid and leaves
    // the tree as it was; on success the tree read replaces the current one. Reports
    // to AFeedback (none: to one of its own); a cancel raises ELoadCancelled and also
    // leaves the tree as it was.
    void LoadFromFile(const QString &AFileName, TFeedback *AFeedback = nullptr);
    // Writes the tree as a project file, atomically; raises EQrdSaveError (a tree
    // beyond Bounds, a write that failed) or the credential store's error, and then
    // leaves the previous file and the tree's secrets as they were. Reports to
    // AFeedback (none: to one of its own); a cancel, heard until the new file takes
    // the old one's place, raises ELoadCancelled and leaves the old file.
    void SaveToFile(const QString &AFileName, TFeedback *AFeedback = nullptr);
    // The XML SaveToFile writes. With a file name it is written there and the
    // result is empty; without one it is returned and the credential store is not
    // touched (credentials never stored yet are left out).
    QString AsText(const QString &AFileName = QString());

    // The file name of the last LoadFromFile.
    const QString &FileName() const { return FFileName; }

    TQRDSource *Source() const;
    TQRDParams *Params() const;
    TQRDUserFields *UserFields() const;
    TQRDCode *Code() const;
    TQRDFilters *Filters() const;
    int Sort() const;
    // The view named "Automatic", created at index 0 when missing; never null.
    TQRDView *View();

    // Converts a version-42 document in place (before it is read).
    static void ConvertFromVersion42(pugi::xml_document &ADocument);

    QRD_CHILD(TQRDDataSources, DataSources)
    QRD_CHILD(TQRDColumnsList, ColumnsList)
    QRD_CHILD(TQRDDataColumns, DataColumns)
    QRD_CHILD(TQRDKernel, Kernel)
    QRD_CHILD(TQRDReport, Report)
    QRD_CHILD(TQRDViews, Views)
    QRD_CHILD(TQRDProject, Project)
    QRD_CHILD(TQRDEMail, EMail)

private:
    enum class TCredentialMode { Store, ReferenceOnly };
    // The file's bytes; with a file name (Store mode) the tree is first checked
    // against Bounds, ABeforeStore gets the bytes, and then the secrets are stored.
    QByteArray Serialize(TCredentialMode AMode, const QString &AFileName = QString(),
                         const std::function<void(const QByteArray &)> &ABeforeStore = {});
    void TakeTreeOf(TQRDQrdFile &AOther);

    QString FFileName;
    std::unique_ptr<pugi::xml_document> FDocument; // the loaded document, kept with XMLNode
};
