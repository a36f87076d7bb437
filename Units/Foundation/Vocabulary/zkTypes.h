#pragma once

// The vocabulary every module shares: column kinds, periods, ratings, dashboard
// delays, recent-document entries, small records handed between modules and the
// texts and colours of the project-file enumerations.

#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/QRD.Types.h"
#include "Platform/zkEnum.h"
#include "Platform/zkServiceSlot.h"
#include "Platform/zkSet.h"

#include <QList>
#include <QString>
#include <Qt>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// 32-bit colour: alpha, red, green, blue from the high byte down.
using TAlphaColor = quint32;

// The value names also appear as text in field paths ("Deals:Amount#ftMoney").
ZK_ENUM(TFieldType, ftUnknown, ftInteger, ftString, ftBoolean, ftDouble, ftDatetime, ftStages, ftFunnel, ftDuration,
        ftDurationHms, ftMoney, ftIndex, ftIndexDeals, ftIndexLeads, ftIndexInvoices, ftIndexQuotes, ftIndexCompanies,
        ftIndexContacts, ftIndexUsers, ftIndexActivities, ftIndexTasks, ftIndexCustomers, ftIndexProducts, ftisMultiple,
        ftisMultipleComma, ftChar, ftEnumeration, ftDate, ftB24crm_status, ftB24crm_category, ftB24crm_currency,
        ftB24crm_company, ftB24crm_contact, ftB24crm_quote, ftB24user, ftB24crm_lead, ftB24location, ftB24employee,
        ftB24iblock_section, ftB24iblock_element)
using TFieldTypeSet = TSet<TFieldType>;

ZK_ENUM(TCrmStatusPhase, Unknown, Opened, Won, Lost)
ZK_ENUM(TIntersectType, itBars, itCross)
ZK_ENUM(TDurationType, dtNotDuration, dtSecunds, dtMinutes, dtHours, dtDates)
ZK_ENUM(TBarsRatio, brCount, brSum)
// Period a data row belongs to.
ZK_ENUM_OF(TPeriodType, quint8, ptDefault, ptBase, ptCurrent)
ZK_ENUM(TRateType, rtDates, rtSum, rtTrendSumComb, rtCount, rtTrendCountComb, rtAverage, rtShareSum, rtShareCount)
// Dashboard refresh delay; the ordinal is stored in the settings.
ZK_ENUM(TDelayDashBoard, S5, S10, S15, S30, M1, M10, M30, H1, H4, D1)
ZK_ENUM(TMarkType, mtGood, mtSatisfactory, mtBad)
using TMarkTypes = TSet<TMarkType>;
ZK_ENUM(TReliabilityType, rlHigh, rlMedium, rlLow)
using TReliabilityTypes = TSet<TReliabilityType>;
ZK_ENUM(TPriorityType, ptUrgent, ptRecommended, ptOptional)
using TPriorityTypes = TSet<TPriorityType>;
ZK_ENUM(TRatioControl, rcFullPivot, rcFullPivotHint, rcInfo, rcFastPivot, rcCrossTable)
using TRatioControls = TSet<TRatioControl>;
// Kind of a recent document; ordinals 0 to 6 are stored in the recent-document texts.
ZK_ENUM(TDocType, dtUnknown, Qrd, Excel, Csv, DB_ADO, DB_1C, DB_MSSQL)

using TOnLoadFileName = std::function<void(const QString &AFileName)>;
// The shape of an add-N-days, -weeks or -months function.
using TDateIncFunction = TDateTime (*)(TDateTime AValue, int ANumberOfTicks);

// One recent-document entry.
struct TVexoDoc
{
    TDocType DocType = TDocType::dtUnknown;
    QString FullName; // file path, or the data-source name of a database entry
    QString ConnectString;
    QString SQL;

    TVexoDoc() = default;
    // Kind from the file name.
    static TVexoDoc Create(const QString &AFullName);
    static TVexoDoc Create(TDocType AType, const QString &AFullName);
    static TVexoDoc Create(TDocType AType, const QString &AConnectStr, const QString &ASQL);

    void SetValues(TDocType AType, const QString &AFullName);
    // FullName becomes DataSourceName of the connection string.
    void SetValues(TDocType AType, const QString &AConnectStr, const QString &ASQL);

    // The stored text form: the kind's ordinal and the parts, joined with "|".
    // A part holding "|" itself switches the entry to an escaped form that starts
    // with "%" (see the .cpp); entries without such parts keep the plain form.
    QString ToString() const;
    // Empty text or fewer than two parts leave the entry unchanged; a first part
    // that is not a kind's ordinal raises EConvertError.
    void FromString(const QString &AValue);

    bool operator==(const TVexoDoc &AOther) const = default;
};

TDocType DocTypeFromFileName(const QString &AFileName);
// For DB_ADO the text after the first "Data Source=" up to ";"; otherwise (and
// without "Data Source=") the entry's current FullName.
QString DataSourceName(const TVexoDoc &ADoc, const QString &AConnectStr);
// The secrets of a connection string show as "***" (MaskConnectString).
QString DocDisplayName(const TVexoDoc &ADoc);
// The folder of FullName with its trailing delimiter; empty without a folder.
QString DocFolderPath(const TVexoDoc &ADoc);

struct TPeriodRange
{
    TDate FromDate = 0;
    TDate ToDate = 0;

    static TPeriodRange Create(TDate AFromDate, TDate AToDate) { return TPeriodRange{AFromDate, AToDate}; }
    bool operator==(const TPeriodRange &AOther) const = default;
};

// One line of a value hint.
struct THintData
{
    QString Name;
    QString Value;
    TRatioType RateType = TRatioType::Count;
    TRatioPeriod PeriodType = TRatioPeriod::Current;
    bool Bold = false;

    static THintData Create(const QString &AName, const QString &AValue)
    {
        THintData d;
        d.Name = AName;
        d.Value = AValue;
        return d;
    }
};

// View values kept per document.
struct TDocumentValues
{
    QList<float> FastTableWidths;
    QList<float> AnalyzeTableWidths;
    TPeriodRange BasePeriod;
    TPeriodRange CurrentPeriod;
    TComparePeriod PeriodType = TComparePeriod::NoCompare;
    TChartStyle ChartStyle = TChartStyle::None;
};

// Where the header rows and the data block of a sheet lie.
struct THeaderData
{
    int HeaderTop = 0;
    int HeaderBottom = 0;
    int DataTop = 0;
    int DataBottom = 0;
    int WidthLeft = 0;
    int WidthRight = 0;
};

struct TStatusInfo
{
    int Sort = 0;
    TAlphaColor Color = 0;
    TCrmStatusPhase Phase = TCrmStatusPhase::Unknown;
};
using PStatusInfo = TStatusInfo *;

// Filled by the kernel's scoring.
class TScoring
{
public:
    int Rows = 0;
    int ID = 0;
    int Quality = 0;
    double Probability = 0;
    double ValueAverage = 0;
    double ValueForecast = 0;
    double Evaluation = 0;
    QString Details;
    QString Mark;
};

// A record's scoring, made when first used and kept in a table beside the records,
// found by the slot's address: most loads never rate their rows, and a pointer in
// every record would make a million records 8 MB larger. The slot is one byte. Any
// thread.
class TScoringSlot
{
public:
    TScoringSlot() = default;
    ~TScoringSlot();
    TScoringSlot(TScoringSlot &&AOther) noexcept;
    TScoringSlot &operator=(TScoringSlot &&AOther) noexcept;
    TScoring *operator->() const { return &Get(); }
    TScoring &operator*() const { return Get(); }
    // A record always has its scoring, made or not yet.
    friend bool operator==(const TScoringSlot &, std::nullptr_t) { return false; }

private:
    TScoring &Get() const;
    void Drop();
    mutable bool FMade = false; // written under the table's lock
};

// One data row of the analysis kernel; owns its scoring. Compact: a load keeps one a
// row.
class TTimon
{
public:
    TDateTime Time = 0;
    double Money = 0;
    int Index = 0;
    int Row = 0;
    int Filter = 0;
    // Marks of 0 or 1.
    qint8 Cross = 0;
    qint8 Bar = 0;
    TPeriodType Period = TPeriodType::ptDefault;
    TScoringSlot Scoring;
};
static_assert(sizeof(TTimon) <= 32, "a row record is held once a row");

// Installed-application flags, each found by a background task.
class TCheckHelper
{
public:
    TCheckHelper() = default;
    // Waits for the tasks so none writes into a freed object.
    ~TCheckHelper();
    TCheckHelper(const TCheckHelper &) = delete;
    TCheckHelper &operator=(const TCheckHelper &) = delete;

    // Starts the two tasks and returns at once.
    void CheckAll();

    bool IsExcelInstalled() const { return FIsExcelInstalled.load(); }
    bool Is1CInstalled() const { return FIs1CInstalled.load(); }

private:
    void JoinTasks();

    std::atomic<bool> FIsExcelInstalled{false};
    std::atomic<bool> FIs1CInstalled{false};
    std::thread FExcelTask;
    std::thread F1CTask;
};

struct TDelayDashBoardHelper
{
    // The translated unit word ("seconds", "minute", ...).
    static QString PeriodName(TDelayDashBoard AValue);
    // The number, a blank and PeriodName: "1 minute".
    static QString Name(TDelayDashBoard AValue);
    static int Millisec(TDelayDashBoard AValue);
};

// Texts of the current language; a value outside the type gives the text of None.
QString ConditionText(TCondition AValue);
QString DateRangeText(TDateRange AValue);
QString EvaluationText(TEvaluation AValue);
QString ValueDateText(TValueDate AValue);
// 0xFFFFFFFF for None and for a value outside the type.
TAlphaColor EvaluationColor(TEvaluation AValue);

// U+2714 for True, U+2610 for False.
QString BoolToCheckMark(bool AValue);

// --- Wait cursor ---

using TCursor = Qt::CursorShape;

// The screen's cursor, as the UI layer offers it; none in headless runs.
class ICursorService
{
public:
    virtual ~ICursorService() = default;
    virtual TCursor Cursor() const = 0;
    virtual void SetCursor(TCursor ACursor) = 0;
};

// The registered service or null. A service restores its own cursor when it goes.
ICursorService *CursorService();
TServiceSlot<ICursorService> &CursorServiceSlot();

class ICursorSaver
{
public:
    virtual ~ICursorSaver() = default;
};

// Shows ACursor until destroyed, then restores the cursor it replaced. Without a
// cursor service it does nothing. Hold one for the run of a long operation.
class TCursorSaver final : public ICursorSaver
{
public:
    explicit TCursorSaver(TCursor ACursor = Qt::WaitCursor);
    ~TCursorSaver() override;
    TCursorSaver(const TCursorSaver &) = delete;
    TCursorSaver &operator=(const TCursorSaver &) = delete;

    // The saver held through its interface.
    static std::unique_ptr<ICursorSaver> Create(TCursor ACursor = Qt::WaitCursor);

private:
    TCursor FCursor = Qt::ArrowCursor;
    ICursorService *FCursorService = nullptr;
};
