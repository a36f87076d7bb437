#pragma once

// The table of user-interface texts. Each field's English text is its default and
// also its key in the translation file; GlobalStrings holds the texts of the current
// language, GlobalStringsBase always the English ones (for values that are stored
// and must not depend on the language). Both stay empty until the settings fill them.

#include "Foundation/Text/zkDateTime.h"

#include <QString>
#include <QStringView>

#include <span>

// Every field, in declaration order. The one list of the field names: the record,
// the name table and the defaults are all generated from it.
#define ZK_GLOBAL_STRINGS(X) \
    X(AllStatistics) X(All) X(Today) X(Yesterday) X(DayBefore) X(Sum) X(ItemsCount) X(Money) X(Time) \
    X(ImpossiblePeriods) X(Count) X(ShareSum) X(ShareCount) X(Min) X(Max) X(BestTrend) X(WorstTrend) X(ReportBy) \
    X(RepDecription) X(BasePeriod) X(CurrentPeriod) X(From) X(sTo) X(Grouping) X(Others) X(Period) X(CurrentYear) \
    X(CurrentMonth) X(CurrentWeek) X(LastYear) X(LastMonth) X(PreviousMonth) X(LastWeek) X(PreviousWeek) X(LastDay) \
    X(EmptyValue) X(Average) X(Dates) X(Ratio) X(Ratios) X(DoNotUse) X(Automatic) X(Trend) X(TrendSum) X(TrendCount) \
    X(ErrorTimeMoney) X(RowNumber) X(Error) X(ErrorXls) X(ImplementForAll) X(ClearFilters) X(Infinity) \
    X(IsNotValidNum) X(IsNotValidDate) X(SaveChanges) X(SaveChangeNotQrd) X(ExcelIsRequired) X(InvalidKey) \
    X(InvalidKeyTwice) X(FileDoesNotExist) X(AnalysisBy) X(ClickOnCellOrColumn) X(ReportInWordFinished) \
    X(ReportInExcelFinished) X(FileCantBeOpened) X(MaxQuantity) X(MinQuantity) X(UniqueCount) X(Total) \
    X(LanguageChange) X(CalendarChange) X(HintFilter) X(HintRates) X(HintOthers) X(Week) X(Default) X(SmallRate) \
    X(CustomPeriods) X(DevMail) X(Cancel) X(sExit) X(ErrorDriverName) X(Loading) X(InvalidResponseData) \
    X(UnknownError) X(GettingLeadList) X(GettingSalesList) X(GettingCompanyList) X(GettingNotesList) \
    X(UserAuthorization) X(GettingCurrentAccountInfo) X(GettingContactList) X(InvalidParameters) \
    X(AmoCrmApiExceptionMessage) X(IdField) X(NameField) X(TitleField) X(PriceField) X(CreateDateField) \
    X(CloseDateField) X(CompanyNameField) X(StatusField) X(GettingDealList) X(GettingDealProductList) \
    X(GettingLeadProductList) X(IsNewDealField) X(StageID) X(LeadStatusID) X(CurrencyIdField) X(ProductNameField) \
    X(LeadTitleField) X(LeadIdField) X(GoogleSheetsApiExceptionMessage) X(CommentsField) X(OpportunityField) \
    X(UtmSourceField) X(UtmCampaignField) X(UtmMediumField) X(UtmContentField) X(UtmTermField) X(OpenedField) \
    X(DateModifyField) X(TypeIdField) X(ClosedField) X(ProbabilityField) X(BeginDateField) \
    X(Bitrix24ApiExceptionMessage) X(InvalidSessionId) X(InvalidSessionData) X(InvalidDocumentUrl) \
    X(GettingDocumentInfo) X(IncorrectBitrix24PortalUrl) X(GettingOAuth2AccessToken) X(GettingTaskList) \
    X(GettingInvoiceList) X(GettingDealCategoriesList) X(GettingCalendar) X(GettingLists) X(GettingStatuses) \
    X(GettingActivityList) X(InvalidAmoCrmPortal) X(CouldNotConnectToAmoCrmServer) X(PleaseRestartApplication) \
    X(CookiesForDomainsWillBeCleared) X(DescriptionField) X(StatusChangeDateField) X(StartDatePlanField) \
    X(EndDatePlanField) X(ViewedDateField) X(LoadingSheetData) X(SubjectField) X(ProviderTypeIdField) \
    X(LocationField) X(CreatedField) X(PriorityField) X(DescriptionTypeField) X(ProviderIdField) X(CompletedField) \
    X(EndTimeField) X(StartTimeField) X(GettingDealListCounter) X(GettingUserFieldListCounter) \
    X(GettingDealProductListCounter) X(GettingLeadListCounter) X(GettingTaskListCounter) \
    X(DownloadingChromiumLibrary) X(ExtractingChromiumLibrary) X(ErrorAccessToken) X(ErrorRefreshToken) \
    X(UndefinedException) X(DealTitleField) X(QtyInfo) X(SelectDate) X(SelectMoney) X(CreatedByField) X(Responsible) \
    X(TimeEstimate) X(TimeSpent) X(DelFound) X(CacheIncorrect) X(CacheReload) X(CacheCheck) X(HelpOnline) \
    X(HelpFiltersRatios) X(B24TaskStatus) X(Opportunity) X(TaskType) X(TaskText) X(TaskCompleteTillAt) \
    X(TaskCreatedAt) X(TaskUpdatedAt) X(Account) X(TaskElementType) X(EntityType) X(Group) X(Project) X(City) \
    X(PostalCode) X(Province) X(Country) X(Priority) X(PC) X(LeadWithDeals) X(Deal) X(LeadOk) X(LeadSource) X(sOn) \
    X(Off) X(Sales) X(Sale) X(SalesSum) X(SalesNum) X(DealsNum) X(sType) X(Deadline) X(Score) X(CompletedOn) \
    X(QrdFileVerWrong) X(InvalidQrdFile) X(Lead) X(Outgoing) X(Calls) X(TelNumber) X(WeekDays) X(Overdue) X(SourceID) \
    X(SourceType) X(SourceNames) X(PhoneNumber) X(Status) X(CallType) X(CallsNotFound) X(NotesNotFound) \
    X(FileNotFound) X(FileNotLoaded) X(Department) X(Pipline) X(NoData) X(Event) X(Client) X(Task) X(Company) \
    X(Trade) X(Contact) X(ComparedWithAll) X(UserRatios) X(Minutes) X(Tags) X(DealStatus) X(DealStatuses) \
    X(LeadStatuses) X(StallOnStatus) X(SemanticsColumn) X(Duration) X(InitialStatusValue) X(StatusDeleted) X(Seconds) \
    X(Hours) X(D) X(Years) X(M) X(Months) X(Communications) X(Contacts) X(Products) X(Companies) X(Leads) X(Deals) \
    X(StageGroup) X(StatusGroup) X(AmoLeads) X(DealsClosed) X(ymhms) X(Hide) X(Show) X(AddRatio) X(Code) X(Example) \
    X(CodeHint) X(StatusesBitrix) X(RatioSumWillBeHidden1) X(RatioSumWillBeHidden2) X(RatioTrendWillBeHidden) \
    X(TimeDelay) X(OverdueEver) X(InputViewName) X(View) X(ThisViewAlreadyExists) X(CanGetFiledsFromEntity) \
    X(AnyQuestions) X(Mark) X(Common) X(Good) X(Bad) X(Reliability) X(High) X(Low) X(Medium) X(Parameter) X(Value) \
    X(Satisfactory) X(Urgent) X(Recommended) X(Optional) X(ToDo) X(ToPraise) X(ToMeeting) X(AuthorizationSuccessful) \
    X(WithoutDate) X(Filter) X(App_1C_IsNotFound) X(CrmTaskAccomplices) X(ElapsedTime) X(VerAppCopyToClipboard) \
    X(SiteLang) X(EmailCopyToClipboard) X(RunMailer) X(ForReport) X(CacheClearedSuccessful) X(TellMeMoreF1) \
    X(Segment) X(RequestListFromGroup) X(VideoChannel) X(TimeAndMoney) X(TutorSelectColumns) X(FullPivotTable) \
    X(TutorMoveMouseAction) X(TutorMoveMouseCur) X(TutorNextSlide) X(PieChart) X(Histogram) X(Congratulations) \
    X(TutorYouFinished) X(TutorInThisTutorClick) X(TutorClickToConnectToAcc) X(TutorEmulates) \
    X(TutorIntroToAnalytics) X(YouMissedTutorials) X(ComplicatedInterface) X(AI) X(ArtificialIntelligence) \
    X(NewFilter) X(NameOfFilter) X(NameOfMetrics) X(Standard) X(None) X(Empty) X(NotEmpty) X(SelectedPeriod) X(More) \
    X(MoreOrEqual) X(Less) X(LessOrEqual) X(NotEqual) X(WithoutFilter) X(ThisYear) X(ThisMonth) X(ThisWeek) \
    X(NextMonth) X(NewRatio) X(CantDelFilter) X(CantDelRatio) X(Now) X(BeginDate) X(EndDate) X(InfoLoadPerSecond) \
    X(TemporaryFilter) X(Clear) X(LeadCreated) X(ContactCreated) X(StatusChanged) X(Mail) X(CompanyCreated) \
    X(TaskResult) X(Chat) X(SystemMessage) X(IncomingSMS) X(OutgoingSMS) X(Call) X(Comment) X(IncomingCall) \
    X(OutgoingCall) X(Equals) X(CompanyHandedOver) X(CompanyAccepted) X(ActivitiesLoading) X(CompanyAdded) \
    X(CommaChange) X(NoViewsToSave) X(AuthorizeAmo) X(EnterEMails) X(TalvexReports) X(GoogleByRequest) \
    X(EMailsSuccess) X(GoogleExpCompleted) X(EMailsError) X(ShowOnly) X(AsUsual) X(BetterUsual) X(WorseUsual) \
    X(Excellent) X(Awful) X(SetUpEmail) X(Range) X(Increase) X(Decrease) X(NoSymbol) X(CompareTo) X(EvaluationOrg) \
    X(ProjectFile) X(Days) X(First60FieldsSelected) X(BaseProbability) X(BaseSum) X(Evaluation) X(ClassString) \
    X(Successful) X(ScoringDetails) X(CustomerEvaluation) X(CloseProjectAndLoad) X(AlreadyAdded) X(WonShareCount) \
    X(WonAverage) X(ReplaceSettings) X(Scoring) X(Lost) X(Plan) X(HideMenu) X(ShowMenu) X(Quality) X(details) \
    X(CriticalProblems) X(Done) X(NextSteps) X(SelectExtended) X(Extended) X(IFstring) X(InheritFromFilter) \
    X(notString) X(AuthError) X(TalvexRating) X(Contains) X(SaveSub) X(into) X(LastRowsLoaded) X(Filled) \
    X(ExportToListCRMErrorList) X(ExportToListCRMErrorTab) X(FileCannotBeSaved) X(Weeks) X(TimesOfDay) \
    X(ReopenProject) X(ABCAnalysis) X(Category) X(LoadSmartProcesses) X(CreatedAt) X(Created) X(Won) X(ClosingDate) \
    X(NoDocumentSelected)

// Values of the installation that some texts embed; a later step sets them from
// the settings. Change them before the defaults are built.
struct TInstallationValues
{
    QString AppDisplayName = QStringLiteral("Talvex");
    // The brand the start page and the project-file filter show.
    QString BrandName = QStringLiteral("Dravolin");
    QString SupportEmail = QStringLiteral("support@talvex.example");
    // Without scheme, as the help addresses are written.
    QString HelpSite = QStringLiteral("www.talvex.example");
    QString VideoChannel = QStringLiteral("https://video.example/talvex-introduction");
    // The help page about the number of rows a query loads.
    QString RowLimitHelpUrl = QStringLiteral("https://www.talvex.example/help/rows-limit");
    // What the client sends for embedded Firebird files, which check no password.
    QString EmbeddedFirebirdPassword = QStringLiteral("masterkey");
};
TInstallationValues &InstallationValues();

struct TGlobalStrings;

// One field of the table: its name and where it lives in the record.
struct TGlobalStringField
{
    QStringView Name;
    QString TGlobalStrings::*Member;
};

struct TGlobalStrings
{
#define ZK_GLOBAL_STRING_FIELD(Name) QString Name;
    ZK_GLOBAL_STRINGS(ZK_GLOBAL_STRING_FIELD)
#undef ZK_GLOBAL_STRING_FIELD

    // All fields in declaration order.
    static std::span<const TGlobalStringField> Fields();
    // The field of that name (exact case), or null.
    static const TGlobalStringField *FindField(QStringView AName);

    // A record holding every field's English text.
    static TGlobalStrings EnglishDefaults(const TInstallationValues &AValues = InstallationValues());
    // The English text of the named field; empty for an unknown name.
    static QString EnglishDefault(QStringView AName, const TInstallationValues &AValues = InstallationValues());

    // The default of a field without its own English text: the name turned into
    // words ("ItemsCount" -> "Items count", "ABCAnalysis" -> "ABC analysis").
    static QString WordsFromName(QStringView AName);

    bool operator==(const TGlobalStrings &AOther) const = default;
};

extern TGlobalStrings GlobalStrings;
extern TGlobalStrings GlobalStringsBase;

// Preferences of section "Common" that the kernel, the workspace and the working-time
// calculator read; the settings object loads and saves them. Initial values are the
// defaults of a non-Russian interface.
extern double ShareForOthers2;
extern int ClustersNumber;
extern int ClustersNumberInTables;
extern bool OpenLastAutomatic;
// Read by the settings, written by the main window.
extern int OpenedProjectsCount;
extern bool HideHints;
// Times of day.
extern TTime StartWorkTime;
extern TTime EndWorkTime;
// Comma-separated "d.mm" entries.
extern QString EveryYearHolidays;
// Comma-separated "d.mm.yyyy" dates.
extern QString AdditionalHolidays21;
// Comma-separated day-of-week numbers, 1 = Sunday.
extern QString WeekHolidays;
extern QString AddWorkDays21;
extern bool IsFullUpdate;
// The examples folder the recent list was seeded from.
extern QString ExamplesFolder;
// The help page F1 opens, set by the CRM connection dialogs; empty: the online help.
extern QString CurrentHelpURL;
