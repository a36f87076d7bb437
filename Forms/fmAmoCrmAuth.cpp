/*
 * Builds the amoCRM sign-in dialog and takes the user through its pages: authorization, report
 * choice, user fields, loading and SQL. FSteps holds the step logic; the host methods here give it
 * the pages, the timer and the client's calls, while the buttons mostly pass their clicks on to
 * it. SetDocument must come first, because it stores the client that the other methods work on.
 * Execute and Relogin both end in RunModal, which sets the callbacks, fills the account list and
 * blocks until the dialog closes. FFilling marks changes made by code, so that they are not taken
 * for the user's choice.
 */
#include "Forms/fmAmoCrmAuth.h"

#include "AmoCrm/AmoCrm.Client.h"
#include "Controls/zkCustomHint.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Frames/frmPopupView.h"
#include "Frames/frmSQLEditor.h"
#include "Frames/zkTutorial.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Returns the text unchanged when no translator is installed, so callers need no check of their
// own.
QString Tr(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

// The label belongs to AParent, so a caller may add it to a layout without keeping the pointer.
// Word wrap lets the long notes fold instead of widening the dialog.
QLabel *Note(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(QLatin1String(AName));
    label->setWordWrap(true);
    return label;
}

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template <class T>
T *Named(T *AWidget, const char *AName)
{
    AWidget->setObjectName(QLatin1String(AName));
    return AWidget;
}

// What a user-field item keeps: a project-file field or a table's column.
constexpr int FieldRole = Qt::UserRole + 30;
// The two roles stay apart because a stored void pointer carries no type: the role that holds it
// tells ApplyUserFieldCheck which cast is right.
constexpr int ColumnRole = Qt::UserRole + 31;

// Replaces the markers as plain text instead of formatting, so a translation may put them in
// either order or drop one. A text like "%d records from %s" becomes "250 records from amoCRM".
QString LoadingInfoText()
{
    QString text = GlobalStrings.InfoLoadPerSecond;
    text.replace(QStringLiteral("%s"), QStringLiteral("amoCRM"));
    text.replace(QStringLiteral("%d"), QStringLiteral("250"));
    return text;
}

} // namespace

// The widgets are built page by page, then come the tutorial, the translation and the first step,
// and the signals are connected last. Values set while building therefore do not run the handlers
// connected at the end.
TfmAmoCrmAuthForm::TfmAmoCrmAuthForm(QWidget *AParent) : QDialog(AParent), FLogic(std::make_unique<TCrmAuthFormLogic>())
{
    setObjectName(QStringLiteral("fmAmoCrmAuthForm"));
    setWindowTitle(QStringLiteral("AmoCRM login"));
    setModal(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(681, 582);
    auto *layout = new QVBoxLayout(this);

    tbcMain = Named(new TTabControl(this), "tbcMain");
    tbAuthorization = Named(new QWidget, "tbAuthorization");
    // The pages start without a parent; adding them as tabs hands them to the tab control, which
    // then owns them.
    tbReports = Named(new QWidget, "tbReports");
    tbUserFields = Named(new QWidget, "tbUserFields");
    tbLoading = Named(new QWidget, "tbLoading");
    tbSQL = Named(new QWidget, "tbSQL");
    tbcMain->addTab(tbAuthorization, QStringLiteral("Authorization"));
    tbcMain->addTab(tbReports, QStringLiteral("Reports"));
    tbcMain->addTab(tbUserFields, QStringLiteral("User fields"));
    tbcMain->addTab(tbLoading, QStringLiteral("Loading"));
    tbcMain->addTab(tbSQL, QStringLiteral("SQL"));
    layout->addWidget(tbcMain, 1);

    // -- Authorization
    auto *authLayout = new QVBoxLayout(tbAuthorization);
    gbAuthorization = Named(new QGroupBox(QStringLiteral("Authorization"), tbAuthorization), "gbAuthorization");
    auto *auth = new QVBoxLayout(gbAuthorization);
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(Note(gbAuthorization, "lblUrl", QStringLiteral("URL")));
    cedPortalUrl = Named(new QComboBox(gbAuthorization), "cedPortalUrl");
    cedPortalUrl->setEditable(true);
    // Typing an address and pressing Enter adds no entry, so the list holds just the accounts
    // FillPortalList puts there.
    cedPortalUrl->setInsertPolicy(QComboBox::NoInsert);
    // The placeholder is the hint too; typing replaces it.
    const QString placeholder = QStringLiteral("Your amoCRM account address, for example yourcompany.amocrm.ru");
    cedPortalUrl->lineEdit()->setPlaceholderText(placeholder);
    cedPortalUrl->setToolTip(placeholder);
    urlRow->addWidget(cedPortalUrl, 1);
    btnConnect = Named(new QPushButton(QStringLiteral("Connect"), gbAuthorization), "btnConnect");
    urlRow->addWidget(btnConnect);
    auth->addLayout(urlRow);
    auto *dateRow = new QHBoxLayout;
    cbLoadFromDate = Named(new QCheckBox(QStringLiteral("Load from date"), gbAuthorization), "cbLoadFromDate");
    deLoadFromDate = Named(new QDateEdit(QDate(2022, 3, 1), gbAuthorization), "deLoadFromDate");
    deLoadFromDate->setCalendarPopup(true);
    // Matches the check box, which starts unchecked; its toggled signal keeps the two in step from
    // then on.
    deLoadFromDate->setEnabled(false);
    dateRow->addWidget(cbLoadFromDate);
    dateRow->addWidget(deLoadFromDate);
    dateRow->addStretch(1);
    auth->addLayout(dateRow);
    auth->addWidget(Note(gbAuthorization, "lblTimeLimit",
                         QStringLiteral("Talvex loads data for all the time by default. If you have more than 300 000 "
                                        "records, for instance, calls, we recommend to set time limit.")));
    auth->addWidget(Note(gbAuthorization, "lblImportant",
                         QStringLiteral("IMPORTANT: time limit uses UPDATE DATE instead of create time. It means that "
                                        "deal created a year ago and changed today will be loaded even if you select "
                                        "only last day.")));
    cbClearCache = Named(new QCheckBox(QStringLiteral("Clear cache"), gbAuthorization), "cbClearCache");
    auth->addWidget(cbClearCache);
    auth->addWidget(Note(gbAuthorization, "lblConnectorNote",
                         QStringLiteral("The first time you connect to your account, the program will offer to "
                                        "install a connector that allows you to connect to data via the API. This "
                                        "operation is performed once for each computer from which you need to "
                                        "connect to amoCRM from Talvex.")));
    edtUserEmail = Named(new QLineEdit(gbAuthorization), "edtUserEmail");
    edtUserEmail->setPlaceholderText(QStringLiteral("User e-mail"));
    edtApiKey = Named(new QLineEdit(gbAuthorization), "edtApiKey");
    edtApiKey->setPlaceholderText(QStringLiteral("API key"));
    edtApiKey->setEchoMode(QLineEdit::Password);
    lblApiKeyNote = Note(gbAuthorization, "lblApiKeyNote",
                         QStringLiteral("Please get the API key in your amoCRM account> Top left button as square "
                                        "image > Profile> API Key"));
    // These three are hidden here, but the two edits still carry values: ShowClientParams and
    // LoadAuthDataForPortal fill them, and ApplyAuthParams passes them to the client.
    for (QWidget *hidden : std::initializer_list<QWidget *>{edtUserEmail, edtApiKey, lblApiKeyNote}) {
        auth->addWidget(hidden);
        hidden->hide();
    }
    authLayout->addWidget(gbAuthorization);
    authLayout->addStretch(1);

    // -- Reports
    auto *reports = new QVBoxLayout(tbReports);
    lblLoggedIn = Note(tbReports, "lblLoggedIn", QString());
    reports->addWidget(lblLoggedIn);
    gbSelectDataType = Named(new QGroupBox(QStringLiteral("Select data type"), tbReports), "gbSelectDataType");
    auto *dataType = new QVBoxLayout(gbSelectDataType);
    edtSearchReports = Named(new QLineEdit(gbSelectDataType), "edtSearchReports");
    edtSearchReports->setPlaceholderText(QStringLiteral("Search"));
    edtSearchReports->setClearButtonEnabled(true);
    dataType->addWidget(edtSearchReports);
    lbAmoDataTypes = Named(new QListWidget(gbSelectDataType), "lbAmoDataTypes");
    // Without tracking, Qt sends mouse moves only while a button is held, and the hover hint would
    // not follow the pointer.
    lbAmoDataTypes->setMouseTracking(true);
    // In an item view the mouse and wheel events arrive at the viewport, not at the list itself,
    // so eventFilter compares against the viewport.
    lbAmoDataTypes->viewport()->installEventFilter(this);
    lbAmoDataTypes->installEventFilter(this);
    dataType->addWidget(lbAmoDataTypes, 1);
    pnlHint = Named(new QLabel(QStringLiteral("?"), gbSelectDataType), "pnlHint");
    pnlHint->setAlignment(Qt::AlignCenter);
    pnlHint->setStyleSheet(QStringLiteral("background:#2f80ed;color:white;border-radius:3px;font-size:9px;"));
    pnlHint->hide();
    reports->addWidget(gbSelectDataType, 1);
    cbShowSQL = Named(new QCheckBox(QStringLiteral("Show SQL after loading"), tbReports), "cbShowSQL");
    reports->addWidget(cbShowSQL);

    // -- User fields
    auto *fields = new QVBoxLayout(tbUserFields);
    // The helper builds the whole page; the members below keep pointers to the controls that this
    // form reads or changes later.
    const TUserFieldsPage page = AddUserFieldsPage(tbUserFields, fields, "cbImplementForAll", 300);
    gbSelectColumns = page.Columns;
    cbImplementForAll = page.SelectAll;
    edtSearchFields = page.Search;
    lstUserFields = page.Fields;
    lblUserFieldsNote = page.Note;

    // -- Loading
    auto *loading = new QVBoxLayout(tbLoading);
    aniIndicator = Named(new QProgressBar(tbLoading), "aniIndicator");
    // An empty range from 0 to 0 makes QProgressBar show a moving busy indicator, which needs no
    // total.
    aniIndicator->setRange(0, 0);
    aniIndicator->setTextVisible(false);
    lblStatus = Note(tbLoading, "lblStatus", QStringLiteral("Loading"));
    lblElapsed = Note(tbLoading, "lblElapsed", QString());
    lblInfo = Note(tbLoading, "lblInfo", LoadingInfoText());
    lblGettingStarted = Note(tbLoading, "lblGettingStarted", QStringLiteral("Read: getting started"));
    lblGettingStarted->setCursor(Qt::PointingHandCursor);
    lblGettingStarted->setStyleSheet(QStringLiteral("color:#2f80ed;text-decoration:underline;"));
    // QLabel has no clicked signal, so the click is caught in eventFilter as a mouse release.
    lblGettingStarted->installEventFilter(this);
    btnHideWindow = Named(new QPushButton(QStringLiteral("Hide window, continue loading"), tbLoading), "btnHideWindow");
    loading->addStretch(1);
    loading->addWidget(aniIndicator);
    loading->addWidget(lblStatus);
    loading->addWidget(lblElapsed);
    loading->addWidget(lblInfo);
    loading->addWidget(lblGettingStarted);
    loading->addWidget(btnHideWindow, 0, Qt::AlignLeft);
    loading->addStretch(1);
    tmrTimer = new QTimer(this);
    tmrTimer->setObjectName(QStringLiteral("tmrTimer"));
    // One tick a second, the resolution of the elapsed time. The timer runs only after StartTimer.
    tmrTimer->setInterval(1000);

    // -- SQL
    auto *sql = new QVBoxLayout(tbSQL);
    sql->setContentsMargins(0, 0, 0, 0);
    FSQLEditor = new TSQLEditor(tbSQL);
    sql->addWidget(FSQLEditor);

    // -- Bottom
    auto *bottom = Named(new QWidget(this), "pnlBottom");
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnBack = Named(new QPushButton(QStringLiteral("Back"), bottom), "btnBack");
    btnNext = Named(new QPushButton(QStringLiteral("Next"), bottom), "btnNext");
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), bottom), "btnCancel");
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    layout->addWidget(bottom);

    // FormCreate.
    btnHideWindow->hide();
    // Stays hidden until the first press of Next shows it; Connect hides it again.
    lblGettingStarted->hide();
    FTutorial = CreateTutorial(this);
    FTutorial->TryTutorial(TSlide::s3AmoConnectionDialog, cedPortalUrl);
    FHintText = new TPopupView(lbAmoDataTypes);
    FHintText->hide();
    if (TTranslate *translator = Translator())
        translator->Form(this);
    // Set again after the translation pass, so that the label ends up with its markers filled in
    // whatever that pass wrote to it.
    lblInfo->setText(LoadingInfoText());
    // With no tab bar the user cannot jump between pages; they change through ShowPage, so the
    // step logic decides the order.
    tbcMain->SetTabPosition(TTabPosition::None);
    FSteps.SetStepState(TStepState::Authorization);

    // Connects a signal to a handler without arguments and runs it through RunHandler. The
    // signal's own arguments are dropped, so one helper serves clicked, currentRowChanged and the
    // rest. The dialog is the receiver, so the connection ends with it.
    const auto on = [this](auto *ASender, auto ASignal, std::function<void()> AHandler) {
        connect(ASender, ASignal, this, [this, AHandler] { RunHandler(this, AHandler); });
    };
    on(btnConnect, &QPushButton::clicked, [this] { btnConnectClick(); });
    on(btnNext, &QPushButton::clicked, [this] { btnNextClick(); });
    on(btnBack, &QPushButton::clicked, [this] { btnBackClick(); });
    on(btnCancel, &QPushButton::clicked, [this] { btnCancelClick(); });
    on(btnHideWindow, &QPushButton::clicked, [this] { btnHideWindowClick(); });
    on(tmrTimer, &QTimer::timeout, [this] { tmrTimerTimer(); });
    on(lbAmoDataTypes, &QListWidget::currentRowChanged, [this] { lbAmoDataTypesChange(); });
    on(lbAmoDataTypes, &QListWidget::itemClicked,
       [this] { FTutorial->TryTutorial(TSlide::s3AmoNextButton_UF, btnNext); });
    on(lbAmoDataTypes, &QListWidget::itemDoubleClicked, [this] { btnNextClick(); });
    // Uses clicked, which setChecked does not emit. FillUserFieldList can thus clear this box
    // without unchecking a whole list through the handler.
    on(cbImplementForAll, &QCheckBox::clicked, [this] { cbImplementForAllChange(); });
    on(cedPortalUrl, &QComboBox::currentTextChanged, [this] { cedPortalUrlChange(); });
    on(cbLoadFromDate, &QCheckBox::toggled, [this] { deLoadFromDate->setEnabled(cbLoadFromDate->isChecked()); });
    // Connected by hand because the handler needs the changed item, which the helper above would
    // drop. The signal also fires when code sets a check state, hence the FFilling test in the
    // handler.
    connect(lstUserFields, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *AItem) { RunHandler(this, [this, AItem] { lstUserFieldsChangeCheck(AItem); }); });
    // textEdited comes only from the user's typing, not from setText, so filling the fields from a
    // stored record does not count as a change of login.
    for (QLineEdit *edit : {edtUserEmail, edtApiKey})
        connect(edit, &QLineEdit::textEdited, this, [this] { FSteps.SetStepState(TStepState::ConnectChange); });
    // Another account needs its own cache and templates.
    connect(cedPortalUrl->lineEdit(), &QLineEdit::textEdited, this,
            [this] { FSteps.SetStepState(TStepState::ConnectChange); });
    connect(edtSearchReports, &QLineEdit::textChanged, this,
            [this](const QString &AText) { ShowItemsContaining(*lbAmoDataTypes, AText); });
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { RunHandler(this, [this] { HelpExecute(); }); });
}

// The token callback captures this dialog, so it is replaced by an empty one before the dialog is
// gone; otherwise a later token would call into a destroyed object.
TfmAmoCrmAuthForm::~TfmAmoCrmAuthForm()
{
    if (FClient)
        FClient->SetOnTokenProcessEnd({});
    FClient = nullptr;
}

// ---- IDocumentDialog ------------------------------------------------------------------

void TfmAmoCrmAuthForm::SetDocument(const IDocument &ADocument)
{
    auto *client = dynamic_cast<TAmoCrmClient *>(ADocument.get());
    // Thrown before any member changes, so a document of the wrong type leaves the earlier one in
    // place.
    if (!client)
        throw EAssertionFailed(QStringLiteral("TfmAmoCrmAuthForm: the document is no TAmoCrmClient"));
    FDocument = ADocument;
    // A plain pointer into the document kept in FDocument; the two must always be replaced
    // together.
    FClient = client;
    FLogic->SetDocument(client);
    // On a new dialog the account list is still empty and this returns at once; RunModal loads the
    // record again after filling the list.
    LoadAuthDataForPortal();
}

// Editing starts from the client's present account on the authorization page; otherwise the step
// state and the fields stay as they were before RunModal.
bool TfmAmoCrmAuthForm::Execute(bool AIsEditing)
{
    if (AIsEditing) {
        ShowClientParams();
        FSteps.SetStepState(TStepState::Authorization);
    }
    return RunModal();
}

bool TfmAmoCrmAuthForm::ExecuteAndLoadEntity(const TzkEntityBundle &)
{
    return Execute(false);
}

bool TfmAmoCrmAuthForm::Relogin()
{
    ShowClientParams();
    // Must be set before RunModal, which does not return until the dialog has closed.
    FSteps.SetIsRelogin(true);
    return RunModal();
}

// Returns true only when the dialog was accepted; without a client it returns false and shows
// nothing. The callbacks, the account list and the feedback have to be ready before exec, since
// the user can act as soon as it starts.
bool TfmAmoCrmAuthForm::RunModal()
{
    if (!FClient)
        return false;
    FClient->SetOnTokenProcessEnd([this](TAmoCrmClient *) { FSteps.ClientTokenEnd(); });
    // The position is kept under the client's own section; the present geometry serves as the
    // default when nothing has been saved.
    if (Settings)
        setGeometry(Settings->LoadRect(FClient->GetSection(), geometry()));
    FillPortalList();
    // The editor's callbacks capture the dialog and read FClient when called, so they follow a
    // client replaced by SetDocument.
    FSQLEditor->SetOnGetFieldTitle(
        [this](const QString &APath, QString &ATitle) { FClient->GetFieldTitle(APath, ATitle); });
    FSQLEditor->SetOnGetTranslatedFields([this](TDbQuery &AQuery) { FClient->TranslateDataSetFields(AQuery); });
    FSQLEditor->SetOnGetUsedTables([this](QStringList &AList) { AList = FClient->GetUsedTables(); });
    // The feedback object is a member that btnCancelClick cancels, so it is restarted before each
    // run.
    FFeedback.Restart();
    // Has to be a named local: it ties the feedback to the client until exec has returned and the
    // scope ends.
    const TDocumentFeedbackScope scope(*FClient, &FFeedback);
    return exec() == QDialog::Accepted;
}

void TfmAmoCrmAuthForm::SetLoadingStepStatus(const QString &AStatus)
{
    FSteps.ShowProgress(AStatus);
}

// Both accept and reject end in done, so saving the geometry here covers every result. It is saved
// before the base class closes the dialog.
void TfmAmoCrmAuthForm::done(int AResult)
{
    if (Settings && FClient)
        Settings->SaveRect(FClient->GetSection(), geometry());
    QDialog::done(AResult);
}

// ---- The account ----------------------------------------------------------------------

void TfmAmoCrmAuthForm::ShowClientParams()
{
    if (!FClient)
        return;
    // The rollback restores the former value, not plain false, so a fill nested in another one
    // leaves the flag set until the outer one ends.
    const QScopedValueRollback<bool> filling(FFilling, true);
    // The address goes first: changing it runs cedPortalUrlChange, which may load a stored record
    // into the two fields below. The client's own user and key are then written over it.
    cedPortalUrl->setEditText(FClient->PortalFullDomain());
    edtUserEmail->setText(FClient->User());
    edtApiKey->setText(FClient->ApiKey());
}

void TfmAmoCrmAuthForm::FillPortalList()
{
    if (!FClient)
        return;
    const QScopedValueRollback<bool> filling(FFilling, true);
    // Read before clear, which also empties the edit line of an editable combo box.
    const QString text = cedPortalUrl->currentText();
    QStringList portals;
    FClient->GetSessionNames(portals);
    cedPortalUrl->clear();
    cedPortalUrl->addItems(portals);
    const QString last = TOnlineDocumentBase::LastPortal(TAmoCrmClient::TypeName);
    // The last used account takes precedence; the text that stood there before returns only when
    // no last account is recorded.
    cedPortalUrl->setEditText(last.isEmpty() ? text : last);
    // Called directly, because setEditText emits nothing when the text is already the same.
    LoadAuthDataForPortal();
}

void TfmAmoCrmAuthForm::LoadAuthDataForPortal()
{
    QString data;
    // Needs a client, at least one listed account and a stored record; if one is missing, the
    // fields keep their text.
    if (!FClient || cedPortalUrl->count() == 0 || !FClient->LoadAuthData(cedPortalUrl->currentText(), data))
        return;
    // A record of an API-key login: "user;key"; a token record fills nothing.
    if (data.trimmed().startsWith(QLatin1Char('{')))
        return;
    const QStringList parts = data.split(QLatin1Char(';'));
    // "user;key" gives two parts and fills both fields. A record without a semicolon gives one
    // part and changes nothing; parts after the second are ignored.
    if (parts.size() > 1) {
        const QScopedValueRollback<bool> filling(FFilling, true);
        edtUserEmail->setText(parts[0]);
        edtApiKey->setText(parts[1]);
    }
}

void TfmAmoCrmAuthForm::cedPortalUrlChange()
{
    LoadAuthDataForPortal();
}

// Hands the typed login to the client, trimming only the address. If the client throws, the error
// is logged, the dialog goes back to the authorization step and false tells the caller to stop.
bool TfmAmoCrmAuthForm::ApplyAuthParams()
{
    try {
        FClient->SetApiParams(cedPortalUrl->currentText().trimmed(), edtUserEmail->text(), edtApiKey->text());
        return true;
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerError(this, e);
        FSteps.SetStepState(TStepState::Authorization);
        return false;
    }
}

QString TfmAmoCrmAuthForm::AccountName() const
{
    return FClient ? FClient->Account().Name : QString();
}

void TfmAmoCrmAuthForm::btnConnectClick()
{
    lblGettingStarted->hide();
    if (CurrentSlide == TSlide::s3AmoLogIn) {
        // The lesson runs without an account: the local templates only.
        ShowPage(TAmoAuthPage::Reports);
        FClient->PrepareTemplatesForTutorial();
        FillReports();
        SetNavigationVisible(true);
        const QList<QListWidgetItem *> found = lbAmoDataTypes->findItems(GlobalStrings.AmoLeads, Qt::MatchExactly);
        // Only a started lesson slide ends the click here. If the leads report is not in the list
        // or the slide does not start, control goes on to the real sign-in below.
        if (!found.isEmpty() && FTutorial->TryTutorial(TSlide::s3AmoReports, lbAmoDataTypes))
            return;
    }
    // The limit is the start of the chosen day, so updates made during that day are within it: 1
    // March 2022 gives 00:00 of that date. It is set before Authorize is called.
    if (cbLoadFromDate->isChecked())
        FClient->Params()->LastUpdate = FromQDateTime(deLoadFromDate->date().startOfDay());
    if (!ApplyAuthParams())
        return;
    // Also after a Back: the callback is one shot.
    FClient->SetOnTokenProcessEnd([this](TAmoCrmClient *) { FSteps.ClientTokenEnd(); });
    // The outcome arrives through the token callback and not as a return value, so the callback
    // has to be in place before this call.
    FClient->Authorize();
}

// ---- IAmoCrmAuthHost ------------------------------------------------------------------

QWidget *TfmAmoCrmAuthForm::PageWidget(TAmoAuthPage APage) const
{
    // There is no default label, so a compiler can warn when a new page is missing here. The
    // return after the switch covers values outside the listed ones.
    switch (APage) {
    case TAmoAuthPage::Authorization:
        return tbAuthorization;
    case TAmoAuthPage::Reports:
        return tbReports;
    case TAmoAuthPage::UserFields:
        return tbUserFields;
    case TAmoAuthPage::Loading:
        return tbLoading;
    case TAmoAuthPage::SQL:
        return tbSQL;
    }
    return tbAuthorization;
}

void TfmAmoCrmAuthForm::ShowPage(TAmoAuthPage APage)
{
    tbcMain->setCurrentWidget(PageWidget(APage));
    // The constructor hides this button. Once shown it stays visible, but it sits on the loading
    // page and is seen only there.
    if (APage == TAmoAuthPage::Loading)
        btnHideWindow->show();
}

bool TfmAmoCrmAuthForm::IsPageShown(TAmoAuthPage APage) const
{
    return tbcMain->currentWidget() == PageWidget(APage);
}

// Cancel is left out on purpose of this switch: it stays available while Back and Next are hidden.
void TfmAmoCrmAuthForm::SetNavigationVisible(bool AVisible)
{
    btnBack->setVisible(AVisible);
    btnNext->setVisible(AVisible);
}

void TfmAmoCrmAuthForm::StopTimer()
{
    tmrTimer->stop();
}

void TfmAmoCrmAuthForm::StartTimer()
{
    // Starting a running QTimer begins its interval anew, so frequent calls without this test
    // could keep delaying the tick.
    if (!tmrTimer->isActive())
        tmrTimer->start();
}

void TfmAmoCrmAuthForm::ClearElapsed()
{
    lblElapsed->clear();
}

void TfmAmoCrmAuthForm::SetLoggedIn(const QString &AText)
{
    lblLoggedIn->setText(AText);
}

// The exchange tests and clears the flag in one step, so a second call does nothing until the user
// hides the dialog again.
void TfmAmoCrmAuthForm::MakeVisible()
{
    // Only a dialog the user hid is shown again (not one being built).
    if (std::exchange(FHiddenByUser, false))
        show();
}

bool TfmAmoCrmAuthForm::IsClearCacheChecked() const
{
    return cbClearCache->isChecked();
}

void TfmAmoCrmAuthForm::UncheckClearCache()
{
    cbClearCache->setChecked(false);
}

bool TfmAmoCrmAuthForm::IsShowSQLChecked() const
{
    return cbShowSQL->isChecked();
}

// The editor receives the address of the client's connection, not a connection of its own, so the
// client must live as long as the editor uses it.
void TfmAmoCrmAuthForm::PrepareSQLEditor()
{
    FSQLEditor->SetConnection(&FClient->Connection());
    FSQLEditor->SetSQLText(FClient->SQL());
    FSQLEditor->SetLimitRows();
}

QString TfmAmoCrmAuthForm::EditorSQL()
{
    return FSQLEditor->SQLText();
}

// The flag becomes the dialog's result and so the return value of RunModal; both ways pass through
// done, which saves the geometry.
void TfmAmoCrmAuthForm::Close(bool AOk)
{
    if (AOk)
        accept();
    else
        reject();
}

void TfmAmoCrmAuthForm::ShowInformation(const QString &AText)
{
    UserInterface().ShowMessage(TMsgDlgType::mtInformation, AText);
}

void TfmAmoCrmAuthForm::SetStatusText(const QString &AText)
{
    lblStatus->setText(AText);
}

// Lets clicks and timer ticks through during long work. Handlers such as Cancel or Hide may
// therefore run inside this call, and a caller must expect changed state when it returns.
void TfmAmoCrmAuthForm::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TfmAmoCrmAuthForm::StepStateConnected()
{
    FClient->StepStateConnected();
}

bool TfmAmoCrmAuthForm::ClearCache()
{
    return FClient->ClearCache();
}

void TfmAmoCrmAuthForm::FillReports()
{
    // The marker belongs to a row of the old list, so it is hidden before the rows are replaced.
    HideHintMarker();
    FLogic->FillReportListBox(lbAmoDataTypes, nullptr, TReportType::rtStandart);
    // Selecting the first row sets off lbAmoDataTypesChange, which makes that report the client's
    // current template.
    if (lbAmoDataTypes->count() > 0)
        lbAmoDataTypes->setCurrentRow(0);
}

bool TfmAmoCrmAuthForm::LoadData()
{
    // A cancel from an earlier attempt would otherwise still stand in the shared feedback object
    // when the user loads again.
    FFeedback.Restart();
    return FClient->LoadData();
}

// Fills the list from one of two sources: first the columns of the user-field tables used by the
// query, and only if they give no item, the fields the client downloads. Returns false when there
// is nothing to choose.
bool TfmAmoCrmAuthForm::FillUserFieldList()
{
    // Setting a check state emits itemChanged; without the flag each new item would be handled as
    // the user's own click.
    const QScopedValueRollback<bool> filling(FFilling, true);
    lstUserFields->clear();
    cbImplementForAll->setChecked(false);
    const auto &tables = FClient->SQLtoTables().UserFieldTables();
    for (TTableBase *table : tables) {
        bool first = true;
        for (const auto &column : table->Columns()) {
            // The first column of each table is left out: the exchange returns true once and false
            // afterwards. A table with three columns adds two items.
            if (std::exchange(first, false))
                continue;
            // With a single table the title is enough. With two or more, the translated alias goes
            // in front, so alias "Leads" and title "Budget" give "Leads.Budget" and equal titles
            // can be told apart.
            const QString text =
                tables.size() < 2 ? column->Title() : Tr(table->Alias()) + QLatin1Char('.') + column->Title();
            auto *item = new QListWidgetItem(text, lstUserFields);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            // The item keeps a plain pointer to a column its table owns, so the list must be
            // filled anew whenever those tables are rebuilt.
            item->setData(ColumnRole, QVariant::fromValue(static_cast<void *>(column.get())));
        }
    }
    // Columns were found, so the download below is not needed.
    if (lstUserFields->count() > 0) {
        lstUserFields->setCurrentRow(0);
        return true;
    }
    if (!FClient->DownloadStructureUserFields(false))
        return false;
    for (TQRDUserField *field : FClient->UFManager().Fields()) {
        auto *item = new QListWidgetItem(field->Title, lstUserFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Takes over the field's stored choice, so an earlier selection appears again; the column
        // items above start unchecked.
        item->setCheckState(field->IsSelected ? Qt::Checked : Qt::Unchecked);
        item->setData(FieldRole, QVariant::fromValue(static_cast<void *>(field)));
    }
    if (lstUserFields->count() > 0)
        lstUserFields->setCurrentRow(0);
    return lstUserFields->count() > 0;
}

bool TfmAmoCrmAuthForm::HasUserFieldTables() const
{
    return !FClient->SQLtoTables().UserFieldTables().empty();
}

// Needs no look at the list: ApplyUserFieldCheck has already written each check to its field or
// column. This only passes the result on to the client's parameters.
void TfmAmoCrmAuthForm::SaveUserFieldChoice()
{
    FClient->AddMacroUserFieldsNew();
    FClient->SQLtoTables().SaveToQRD(*FClient->Params()->UserFields());
}

void TfmAmoCrmAuthForm::PrepareReportHelp()
{
    if (const TKCRReport *report = FClient->CurrentReport()) {
        const QString help = TCrmAuthFormLogic::SafeHelpUrl(TCrmAuthFormLogic::TemplateHelp(*report));
        // Changed only for an accepted address; a report without one leaves the earlier help page
        // for F1.
        if (!help.isEmpty())
            CurrentHelpURL = help;
    }
}

bool TfmAmoCrmAuthForm::SQLEditorProcess(const QString &ASQL)
{
    return FClient->SQLEditorProcess(ASQL);
}

int TfmAmoCrmAuthForm::DataRowCount() const
{
    return int(FClient->GetData().size());
}

// Gives an empty name while no report is chosen.
QString TfmAmoCrmAuthForm::CurrentTemplateName() const
{
    const TKCRReport *report = FClient->CurrentReport();
    return report ? report->Name() : QString();
}

// ---- Buttons and lists ----------------------------------------------------------------

void TfmAmoCrmAuthForm::btnNextClick()
{
    lblGettingStarted->show();
    // The lesson works without a loaded account, so its two slides switch the page or close the
    // dialog here and never reach FSteps.
    if (CurrentSlide == TSlide::s3AmoNextButton_UF) {
        ShowPage(TAmoAuthPage::UserFields);
        FTutorial->TryTutorial(TSlide::s3AmoSelectUserFields, cbImplementForAll);
        return;
    }
    if (CurrentSlide == TSlide::s3AmoNextButton_End) {
        // The amoCRM lesson ends on the Bitrix24 lesson's last slide.
        CurrentSlide = TSlide::s2B24NextButton_End;
        accept();
        return;
    }
    FSteps.Next();
}

void TfmAmoCrmAuthForm::btnBackClick()
{
    FSteps.Back();
}

// Tells both the client and the feedback object, since the loading may still be running further up
// the call stack, and only then closes the dialog as rejected.
void TfmAmoCrmAuthForm::btnCancelClick()
{
    if (FClient)
        FClient->CanceledLoad();
    FFeedback.Cancel();
    // Stopped before the label is written; the next tick would otherwise replace the text with the
    // elapsed time.
    tmrTimer->stop();
    lblElapsed->setText(QStringLiteral("Canceled....."));
    reject();
}

void TfmAmoCrmAuthForm::btnHideWindowClick()
{
    FSteps.HideDialog();
    // Tells MakeVisible that the user hid the dialog; without the flag it would stay hidden when
    // the steps ask for it.
    FHiddenByUser = true;
    hide();
}

void TfmAmoCrmAuthForm::tmrTimerTimer()
{
    // Counts whole seconds from the start time kept by the steps: a start at 10:00:00 and a tick
    // at 10:01:15 pass 75 to ElapsedText.
    lblElapsed->setText(TAmoCrmAuthSteps::ElapsedText(GlobalStrings.ElapsedTime,
                                                      FSteps.TimeFrom().secsTo(QDateTime::currentDateTime())));
    QCoreApplication::processEvents();
}

// The item's tag is the template index, so the choice does not depend on the row. While the list
// is being emptied the current item is null, the cast gives null and nothing changes.
void TfmAmoCrmAuthForm::lbAmoDataTypesChange()
{
    auto *item = dynamic_cast<TReportItem *>(lbAmoDataTypes->currentItem());
    if (item && lbAmoDataTypes->count() > 0 && FClient)
        FClient->SetTemplateIndex(item->Tag());
}

void TfmAmoCrmAuthForm::lbAmoDataTypesHover(QListWidgetItem *AItem)
{
    // The pointer is over the empty area below the rows.
    if (!AItem) {
        HideHintMarker();
        return;
    }
    const int index = lbAmoDataTypes->row(AItem);
    // Mouse moves come in quick succession; the hint is worked out only when the row changes.
    if (index == FHintPos)
        return;
    // Stored before the checks below, so a row that fails them is not tried again on every move
    // within it.
    FHintPos = index;
    auto *item = dynamic_cast<TReportItem *>(AItem);
    // Skips rows without a report, rows partly scrolled off the top (a negative upper edge) and
    // rows beyond the client's templates.
    if (!item || !item->Report() || lbAmoDataTypes->visualItemRect(AItem).top() < 0 ||
        index >= FClient->TemplateCount())
        return;
    const QString help = TCrmAuthFormLogic::TemplateHelp(*item->Report());
    // A template may be the user's own file: only a web address becomes the help.
    if (const QString safe = TCrmAuthFormLogic::SafeHelpUrl(help); !safe.isEmpty())
        CurrentHelpURL = safe;
    FLogic->SetHintFromTemplate(pnlHint, lbAmoDataTypes, AItem, GlobalStrings.TellMeMoreF1,
                                TCrmAuthFormLogic::SafeHelpUrl(help), item->Report());
}

void TfmAmoCrmAuthForm::HideHintMarker()
{
    pnlHint->hide();
}

// Writes the check straight to the object behind the item. An item has just one of the two roles;
// the missing one yields a null pointer, which leads on to the other branch.
void TfmAmoCrmAuthForm::ApplyUserFieldCheck(QListWidgetItem *AItem)
{
    const bool checked = AItem->checkState() == Qt::Checked;
    if (auto *field = static_cast<TQRDUserField *>(AItem->data(FieldRole).value<void *>()))
        field->IsSelected = checked;
    else if (auto *column = static_cast<TcColumn *>(AItem->data(ColumnRole).value<void *>()))
        column->SetVisible(checked);
}

void TfmAmoCrmAuthForm::lstUserFieldsChangeCheck(QListWidgetItem *AItem)
{
    if (FFilling || !AItem)
        return;
    // On these two lesson slides a check changes only what the list shows and leaves the field or
    // column untouched.
    if (CurrentSlide != TSlide::s3AmoSelectUserFields && CurrentSlide != TSlide::s3AmoNextButton_End)
        ApplyUserFieldCheck(AItem);
    FTutorial->TryTutorial(TSlide::s3AmoNextButton_End, btnNext);
}

void TfmAmoCrmAuthForm::cbImplementForAllChange()
{
    const Qt::CheckState state = cbImplementForAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    // Only the check states are set here; each change emits itemChanged, and that handler updates
    // the field or column behind the item.
    for (int i = 0; i < lstUserFields->count(); ++i) {
        lstUserFields->item(i)->setCheckState(state);
        // Rows count from zero, so a limit of 3 changes rows 0, 1 and 2 and then stops. A list of
        // exactly that length gets the message too.
        if (i == MaxImplementForAll - 1) {
            UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.First60FieldsSelected);
            break;
        }
    }
}

// A page set for the language wins; when it is empty, the address is put together from the help
// site and the path for that language. Without settings the language counts as not Russian.
void TfmAmoCrmAuthForm::lblGettingStartedClick()
{
    const TCrmSignInValues &v = CrmSignInValues();
    const QString site = QStringLiteral("https://") + InstallationValues().HelpSite;
    const bool russian = Settings && Settings->IsRussian();
    const QString page = russian ? v.GettingStartedPageRu : v.GettingStartedPage;
    OpenURL(!page.isEmpty() ? page
                            : site +
                    (russian ? QStringLiteral("/ru/help/getting-started/") : QStringLiteral("/help/getting-started/")));
}

// Opens the help of the report last hovered or prepared, or the general online help when there is
// none.
void TfmAmoCrmAuthForm::HelpExecute()
{
    OpenURL(CurrentHelpURL.isEmpty() ? QStringLiteral("https://") + GlobalStrings.HelpOnline : CurrentHelpURL);
}

// List events are only observed and go on to the base class, so scrolling and selecting still
// work. The release on the link label is used up here and returns true.
bool TfmAmoCrmAuthForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lbAmoDataTypes->viewport()) {
        if (AEvent->type() == QEvent::MouseMove)
            RunHandler(this, [this, AEvent] {
                lbAmoDataTypesHover(lbAmoDataTypes->itemAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint()));
            });
        else if (AEvent->type() == QEvent::Wheel)
            HideHintMarker();
        else if (AEvent->type() == QEvent::Leave) {
            FHintText->hide();
            // No row has index -1, so entering the same row again shows its hint once more.
            FHintPos = -1;
        }
    } else if (AWatched == lblGettingStarted && AEvent->type() == QEvent::MouseButtonRelease) {
        RunHandler(this, [this] { lblGettingStartedClick(); });
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfmAmoCrmAuthForm::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    // The note gives its space to the list in a low window: at a height of 500 it is hidden, from
    // 501 it shows, and so it does at the initial 582.
    lblUserFieldsNote->setVisible(height() > 500);
}

// Registers a factory for the client's class, not a dialog: each call of it makes a new one, which
// the caller then owns.
void RegisterAmoCrmAuthForm()
{
    TDataManager::RegisterDialog(TAmoCrmClient::StaticClass(), [] { return std::make_unique<TfmAmoCrmAuthForm>(); });
}
