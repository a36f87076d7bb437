#pragma once

// An open analysis (TProject): its project file, its document, its kernel and the
// kernel's cell-text presenter; and the loader that turns the kernel's cell array
// into the analysis model (TFinanceDataLoader).

#include "Kernel/Kernel.FinanceDataPresentation.h"
#include "Kernel/KernelFin.h"

#include "Documents/zkDocExcel.h"
#include "Documents/zkDocument.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFeedback.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A cell the loader counts as empty: a no-break space followed by a blank (what the
// workbook reader writes under merged cells). The empty text is a value.
inline const QString &EmptyCellMarker = MergedCellMarker;

// Told the name of each step of a kernel load as it begins (null: nobody is); the load
// benchmark times the steps by it. Set before a load, on the thread that loads.
using TLoadStepHook = void (*)(const char *AStep);
inline TLoadStepHook LoadStepHook = nullptr;
inline void ReportLoadStep(const char *AStep)
{
    if (LoadStepHook)
        LoadStepHook(AStep);
}

// "There is not enough memory to analyse <file name>", translated; the name of a
// document that is no file is its own.
QString AnalyseMemoryMessage(const TDocument *ADocument);
// What one analysis may take: "AnalysisMemoryMB" of the "Limits" settings, else the
// machine's memory and no more than the address space left to the process.
qint64 AnalysisMemoryLimit();

// Turns the kernel's cell array into parameters, records, clusters, ratios and
// periods. One object per load: what the user chose in the bad-number prompt and
// the decimal-separator votes last for one load only. The load reports to the
// feedback (none: to nobody) and raises ELoadCancelled once it is cancelled.
class TFinanceDataLoader
{
public:
    explicit TFinanceDataLoader(TFinance &AFin, TFeedback *AFeedback = nullptr);
    ~TFinanceDataLoader();
    TFinanceDataLoader(const TFinanceDataLoader &) = delete;
    TFinanceDataLoader &operator=(const TFinanceDataLoader &) = delete;

    // With AIsShowSettings the columns are typed again, the project file's column
    // settings applied and the options callback may run; without it the typing,
    // the analysed columns and the standard ratios of the previous load stay.
    TFinStatus LoadFromArray(bool AIsShowSettings);

    // ---- The steps, open to tests ----
    // Line breaks of the header become blanks; a repeated title (letter case
    // ignored) gets " <2>", " <3>", ..., skipping a number that would make it
    // equal to another title.
    void NormalizeHeaderNames();
    // Types a column from the document's column type or its title; False leaves it
    // to the tests of its first cells.
    bool TypeColumnByDocument(TParameter *AParameter);
    // The text reads as a number (the empty text does not).
    bool IsNumberText(const QString &AText);
    // The empty text reads as 0. A failed reading tries the other decimal separator
    // (until 20 net switches in one direction) and keeps the one that worked.
    bool TryParseNumber(const QString &AText, double &AValue) { return TryParseNumberView(AText, AValue); }
    // The kernel's format, an ISO 8601 date-time, then year-month-day and
    // day-month-year with "-", "." and "/"; years up to 99 get 2000 added.
    bool TryParseDate(const QString &AText, TDateTime &ADate);
    // Applies the column list of the project file; True when it was read from a file.
    bool ApplyProjectColumnSettings();
    bool IsSourceChanged() const { return false; }
    // The six columns of the internal sales table, when the kernel's connection is open.
    void CreateSellingParameters();

    // Net switches to "." (positive) or "," (negative) in this load.
    int DecimalVotes() const { return FVotes; }

    // What the analysis of the typed table will take beyond the table itself, from its
    // rows, its columns by kind and the distinct texts of its text columns.
    qint64 EstimatedBytes() const;
    // Before anything is built: EOutOfMemory with AnalyseMemoryMessage when the estimate
    // passes the limit (AnalysisMemoryLimit). Set by default; off for a table that was
    // analysed before.
    void SetCheckMemory(bool AValue) { FCheckMemory = AValue; }
    // The caller sets the periods after the load and recalculates them with the clusters:
    // the load marks the rows' periods only, so the clusters are counted once.
    void SetPeriodsByCaller(bool AValue) { FPeriodsByCaller = AValue; }

private:
    struct TColumnState;

    void CreateColumnParameters();
    static void ReplaceLineBreaks(TGridArray &AData);
    void TypeColumn(TParameter *AParameter);
    bool ReadNumber(QStringView AText, double &AValue);
    bool TryParseNumberView(QStringView AText, double &AValue);
    bool IsFileDocument() const;
    struct TSeparatorSwitch;

    TFinStatus ReadRows();
    // The row phase column by column, in parallel: each distinct text read once, the
    // row records in row order. When a number does not read with the current decimal
    // separator, the rows read their numbers in order (switching the separator, asking
    // about a bad amount) before the columns are filled. The states are those of the
    // amount and date columns, null when not read.
    TFinStatus ReadRowsByColumns(std::vector<bool> &AKeep, TColumnState *AMoneyState, TColumnState *ATimeState);
    // A date cell's reading by its code, with the decimal separator the row had (0: none).
    TDateTime CodeDate(TColumnState &AState, const TGridArray &AData, qsizetype ARow, quint32 ACode, QChar ASeparator);
    bool TryParseDate(const QString &AText, TDateTime &ADate, const TFormatSettings &AFormat);
    // The reading of a date cell's text kept by its code (NaN: not a date).
    void ReadCodeDate(TColumnState &AState, const QString &AText, quint32 ACode);
    bool CellIsMarker(int ARow, int AColumn) const;

    TFinance &FFin;
    TFeedback FQuietFeedback{false};
    TFeedback &FFeedback;
    TFinStatus FStatus = TFinStatus::FinNone;
    bool FIgnoreAll = false;
    bool FSettingsShown = false;
    int FVotes = 0;
    bool FCheckMemory = true;
    bool FPeriodsByCaller = false;
    std::vector<std::unique_ptr<TColumnState>> FColumns;
};

// One load of the kernel's cell array (a new loader each time).
TFinStatus LoadFromArray(TFinance &AFin, bool AIsShowSettings, TFeedback *AFeedback = nullptr);

class TProject
{
public:
    // The options dialog of the shell: True when the user confirmed (or, silent, its
    // defaults were applied); then it has chosen the analysed, date and amount columns.
    using TSettingsDialog = std::function<bool(TFinance *AFin, bool AIsSilentMode)>;
    // The shell registers its dialog once; none confirms without changing anything.
    static void SetSettingsDialog(TSettingsDialog ADialog);

    TProject();
    ~TProject();
    TProject(const TProject &) = delete;
    TProject &operator=(const TProject &) = delete;

    // ".qrd" exactly, letter case counting.
    static bool IsQrdFileCheck(const QString &AFileName);
    static QString GetFileTypes();
    static QString GetFilterString();
    // A project file or a data file; an empty name asks for one. False (and no
    // project) when the user cancels or nothing opens. The document's load reports to
    // AFeedback when given (else to one of its own); a cancel of a project file's load
    // raises ELoadCancelled.
    static bool CreateFromFileName(const QString &AFileName, std::unique_ptr<TProject> &AProject,
                                   TFeedback *AFeedback = nullptr);
    // A registered source kind that is no file (database, server, CRM).
    static bool CreateFromDefineName(const QString &ADefineName, std::unique_ptr<TProject> &AProject);

    // Reads the project file and opens the first of its sources that opens, reporting
    // to AFeedback as CreateFromFileName does.
    bool LoadFromFile(const QString &AFileName, TFeedback *AFeedback = nullptr);
    // Writes the project file (format 43), reporting to AFeedback (none: to one of its
    // own); failures raise, and a cancel (ELoadCancelled) leaves the old file.
    bool SaveToFile(const QString &AFileName, TFeedback *AFeedback = nullptr);
    void AddDocument(const IDocument &ADocument);
    // Reloads the document's data (the caller refills the kernel), reporting to
    // AFeedback when given.
    bool Reload(bool AIsShowDialog, TFeedback *AFeedback = nullptr);
    // Fills the kernel from the document and applies the stored periods. The load
    // reports to AFeedback (none: to one of its own, shown to the user); cancelled, it
    // raises ELoadCancelled and the kernel is loaded again from the table it had
    // before (empty when it had none).
    TFinStatus UpdateFinance(bool AIsShowSettings, TFeedback *AFeedback = nullptr);
    TFinStatus LoadFinanceFromDocument(const IDocument &ADocument, bool AIsShowSettings,
                                       TFeedback *AFeedback = nullptr);
    bool IsCRM() const;
    void ClearCache();
    bool FullUpdate();
    // Column order, visibility and widths of the Data grid (one width per grid column).
    void SaveColumnSettingAndCache(const std::vector<float> &AGridColumnWidths);
    TQRDProject *QRD() const { return FQRD; }

    // ---- Period presets ----
    // Now, or the date of the last record for the tutorial samples.
    TDateTime NowOrLastOfTutorial() const;
    TComparePeriod ComparePeriod() const;
    void SetComparePeriod(TComparePeriod AValue);
    TPeriodFast PeriodFast() const;
    void SetPeriodFast(TPeriodFast AValue);
    void CompareCurDayYesterday();
    void CompareCurWeekSameLastWeek();
    void CompareLast2Weeks();
    void CompareCurMonthSameLastMonth();
    void CompareLast2Months();
    void CompareCurYearSameLastYear();
    void Compare28days();
    void CompareSmart28();

    bool IsBars() const { return FQRD->IsBars; }
    void SetIsBars(bool AValue) { FQRD->IsBars = AValue; }
    TFinance *Fin() const { return FFin.get(); }
    TFinanceDataPresentation *FinUi() const { return FFinUi.get(); }
    TQRDQrdFile *QrdFile() const { return FQrdFile.get(); }
    bool IsQrdFile() const { return IsQrdFileCheck(FFileFullName); }
    const std::vector<IDocument> &Documents() const { return FDocuments; }
    // The first document; raises without one.
    TDocument *ActiveDocument() const;
    QString DocumentName() const;
    QString DocumentFullName() const;
    const QString &FileFullName() const { return FFileFullName; }

    bool NeedSave() const { return FNeedSave; }
    void SetNeedSave(bool AValue) { FNeedSave = AValue; }
    bool NewIniForm() const { return FNewIniForm; }
    void SetNewIniForm(bool AValue) { FNewIniForm = AValue; }
    bool NoIniForm() const { return FNoIniForm; }
    void SetNoIniForm(bool AValue) { FNoIniForm = AValue; }
    bool IsSilentMode() const { return FIsSilentMode; }
    void SetIsSilentMode(bool AValue) { FIsSilentMode = AValue; }
    bool IsReLoading() const { return FIsReLoading; }
    void SetIsReLoading(bool AValue) { FIsReLoading = AValue; }

private:
    TFinStatus DoUpdateFinance(bool AIsShowSettings, TFeedback &AFeedback);
    // The document's table with the rating column; False (after the no-data message)
    // without data rows.
    bool CopyDocumentTable(TDocument *ADocument, TGridArray &AData, TFeedback &AFeedback);
    // The kernel's cell array becomes AData; the previous one (empty without rows) comes back.
    TGridArray TakeTable(TGridArray AData, TDocument *ADocument);
    // Loads the kernel's new cell array and applies the status (common to both updates);
    // failures other than a cancel get APlace in front of their message.
    TFinStatus LoadKernel(const QString &APlace, bool AIsShowSettings, TFeedback &AFeedback, TGridArray APrevious);
    TFinStatus LoadKernel(bool AIsShowSettings, TFeedback &AFeedback, TGridArray APrevious);
    // Reports to AFeedback when given (never raising).
    TFinStatus ApplyStatus(TFinStatus AStatus, TFeedback *AFeedback = nullptr);
    bool DoShowSettings(TFinance *AFin);
    // The project file's first source owns the parameters the document works on.
    void AttachParamsToSource();
    void CompareNone();
    void ComparePrevious();

    bool FNeedSave = false;
    std::unique_ptr<TQRDQrdFile> FQrdFile;
    TQRDProject *FQRD = nullptr;
    std::vector<IDocument> FDocuments;
    std::unique_ptr<TFinance> FFin;
    bool FNewIniForm = false;
    bool FNoIniForm = false;
    std::unique_ptr<TFinanceDataPresentation> FFinUi;
    bool FIsSilentMode = false;
    QString FFileFullName;
    bool FIsReLoading = false;
    // The kernel's document before the load under way, for a load that does not end.
    TDocument *FPreviousDocument = nullptr;
};
