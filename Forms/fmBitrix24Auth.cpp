/*
 * Builds the modal Bitrix24 sign-in and report dialog in code and joins three parties: the
 * widgets, the step logic in FSteps and the document's client in FClient. User events go through
 * Bind() or eventFilter() to small handlers, which mostly hand the decision to FSteps; FSteps
 * answers through the host methods in the lower half, which change a widget or forward to the
 * client. SetDocument() has to come before Execute() or Relogin(), as both return false without a
 * client. Both run the dialog through RunModal(), which ties the document's progress to FFeedback
 * while the dialog is up. FFilling and FIsConnectorChanging mark changes made by code, so that
 * handlers do not take them for the user's.
 */
#include "Forms/fmBitrix24Auth.h"

#include "Bitrix24/Bitrix24.Client.h"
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

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Falls back to the text as given when no translator is installed, so callers never need to test
// for one.
QString Tr(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

// Returns the widget it was given, so creating and naming fit in one expression. The name matters
// to more than lookups: FrameStyle() selects the portal frame by its object name.
template <class T>
T *Named(T *AWidget, const char *AName)
{
    AWidget->setObjectName(QLatin1String(AName));
    return AWidget;
}

QLabel *Note(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *label = Named(new QLabel(AText, AParent), AName);
    label->setWordWrap(true);
    return label;
}

QLabel *Link(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *label = Named(new QLabel(AText, AParent), AName);
    label->setCursor(Qt::PointingHandCursor);
    label->setStyleSheet(QStringLiteral("color:#2f80ed;text-decoration:underline;"));
    return label;
}

// What a user-field item keeps.
constexpr int FieldRole = Qt::UserRole + 30;

// The two ends of the install link's hover fade. The animation takes them as start and end value,
// so the link at rest and the link after a full fade back have the same colour.
const QColor InstallLinkColor(0x00, 0xbf, 0xff); // deep sky blue
const QColor InstallLinkHoverColor(0x00, 0xff, 0xff); // aqua

// Fills both placeholders with plain replacement, so the order of %s and %d in a translated text
// does not matter. The constructor calls it a second time after translating the form, so that the
// label ends up with the filled text.
QString LoadingInfoText()
{
    QString text = GlobalStrings.InfoLoadPerSecond;
    text.replace(QStringLiteral("%s"), QStringLiteral("Bitrix24"));
    text.replace(QStringLiteral("%d"), QStringLiteral("200"));
    return text;
}

// The selector names the one frame, so the border does not spread to the combo box inside it. The
// normal state is a transparent border of the same 2 pixels rather than none, which keeps the box
// from shifting when the frame turns red.
QString FrameStyle(bool ARed)
{
    return QStringLiteral("QFrame#recErrorSelectPortal{border:2px solid %1;border-radius:3px;}")
        .arg(ARed ? QStringLiteral("red") : QStringLiteral("transparent"));
}

} // namespace

// Creates the widgets page by page, then translates them, sets the first step and only then calls
// Bind(). With that order the changes made while building reach none of the handlers bound there.
// A widget used by Bind() or eventFilter() has to exist before those can run, so new ones belong
// above the setup block at the end.
TfmBitrix24Auth::TfmBitrix24Auth(QWidget *AParent)
    : QDialog(AParent), FLogic(std::make_unique<TCrmAuthFormLogic>()),
      FFeedback([this](const TFeedback &AFeedback) { ShowProgress(AFeedback); })
{
    setObjectName(QStringLiteral("fmBitrix24Auth"));
    setWindowTitle(QStringLiteral("Bitrix24 login"));
    setModal(true);
    // The system menu only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(700, 600);
    auto *layout = new QVBoxLayout(this);

    tbcMain = Named(new TTabControl(this), "tbcMain");
    tbAuthorization = Named(new QWidget, "tbAuthorization");
    tbQueryDataType = Named(new QWidget, "tbQueryDataType");
    tbUserFields = Named(new QWidget, "tbUserFields");
    tbSQL = Named(new QWidget, "tbSQL");
    tbLoadingStatus = Named(new QWidget, "tbLoadingStatus");
    // CurrentPage() casts the tab index straight to TB24AuthPage, so the tabs must be added in the
    // order of that enum. Index 1, the "Data type" tab, has to be the value of QueryDataType; a
    // tab put in between would shift the pages after it.
    tbcMain->addTab(tbAuthorization, QStringLiteral("Authorization"));
    tbcMain->addTab(tbQueryDataType, QStringLiteral("Data type"));
    tbcMain->addTab(tbUserFields, QStringLiteral("User fields"));
    tbcMain->addTab(tbSQL, QStringLiteral("SQL"));
    tbcMain->addTab(tbLoadingStatus, QStringLiteral("Loading"));
    layout->addWidget(tbcMain, 1);

    // -- Authorization
    auto *auth = new QVBoxLayout(tbAuthorization);
    cbConnector = Named(new QComboBox(tbAuthorization), "cbConnector");
    // The position in this list is the connector's number: it goes to SetConnectorInd(), is saved
    // as the last connector and picks the install page in lblInstallConnectorClick(). Reordering
    // the items would change the meaning of saved numbers.
    cbConnector->addItems({QStringLiteral("Marketplace connector"),
                           QStringLiteral("Marketplace connector (Russian region)"),
                           QStringLiteral("Extended connector (for special cases)")});
    // A combo box selects its first item when filled. Index -1 takes that back, so "nothing chosen
    // yet" can be told from the first connector; Execute() and Relogin() test for it.
    cbConnector->setCurrentIndex(-1);
    auth->addWidget(cbConnector);
    lblUserAuthorization = Note(tbAuthorization, "lblUserAuthorization", QStringLiteral("User authorization"));
    QFont heading = lblUserAuthorization->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    lblUserAuthorization->setFont(heading);
    auth->addWidget(lblUserAuthorization);
    lblPortal = Note(tbAuthorization, "lblPortal", QStringLiteral("URL or portal name"));
    auth->addWidget(lblPortal);
    auto *portalRow = new QHBoxLayout;
    recErrorSelectPortal = Named(new QFrame(tbAuthorization), "recErrorSelectPortal");
    recErrorSelectPortal->setStyleSheet(FrameStyle(false));
    auto *frame = new QHBoxLayout(recErrorSelectPortal);
    frame->setContentsMargins(2, 2, 2, 2);
    edtPortal = Named(new QComboBox(recErrorSelectPortal), "edtPortal");
    edtPortal->setEditable(true);
    // Enter is handled by edtPortalKeyDown(), which decides itself whether a portal is added or
    // removed, so the box must not insert entries on its own.
    edtPortal->setInsertPolicy(QComboBox::NoInsert);
    edtPortal->setMaxVisibleItems(10);
    // In an editable combo box the inner line edit gets the keys and clicks, so the filter has to
    // sit there and not on the box.
    edtPortal->lineEdit()->installEventFilter(this);
    frame->addWidget(edtPortal);
    portalRow->addWidget(recErrorSelectPortal, 1);
    btnAuthorizationExecute =
        Named(new QPushButton(QStringLiteral("Log in"), tbAuthorization), "btnAuthorizationExecute");
    // In a dialog Qt lets Enter press a default or auto-default button. Both are turned off here,
    // because Enter in the portal box edits the portal list and must not start a login.
    btnAuthorizationExecute->setDefault(false);
    btnAuthorizationExecute->setAutoDefault(false);
    btnClear = Named(new QPushButton(QStringLiteral("Clear"), tbAuthorization), "btnClear");
    btnClear->setAutoDefault(false);
    portalRow->addWidget(btnAuthorizationExecute);
    portalRow->addWidget(btnClear);
    auth->addLayout(portalRow);
    lblInstallConnector = Link(tbAuthorization, "lblInstallConnector",
                               QStringLiteral("Install the appropriate Bitrix24 connector for your region"));
    // A QLabel has no clicked signal. The link labels therefore report mouse events to
    // eventFilter(), which calls their handlers.
    lblInstallConnector->installEventFilter(this);
    FInstallLinkAnimation = new QVariantAnimation(this);
    FInstallLinkAnimation->setDuration(500);
    FInstallLinkAnimation->setStartValue(InstallLinkColor);
    FInstallLinkAnimation->setEndValue(InstallLinkHoverColor);
    connect(FInstallLinkAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &AColor) {
        lblInstallConnector->setStyleSheet(
            QStringLiteral("color:%1;text-decoration:underline;").arg(AColor.value<QColor>().name()));
    });
    lblInstallConnector->setStyleSheet(
        QStringLiteral("color:%1;text-decoration:underline;").arg(InstallLinkColor.name()));
    auth->addWidget(lblInstallConnector);
    auto *dateRow = new QHBoxLayout;
    cbLoadFromDate = Named(new QCheckBox(QStringLiteral("Load from date"), tbAuthorization), "cbLoadFromDate");
    // The date stays disabled until "Load from date" is ticked, and btnAuthorizationExecuteClick()
    // reads it only then, so this start value limits nothing by itself.
    deTimeEdit = Named(new QDateEdit(QDate(2022, 3, 1), tbAuthorization), "deTimeEdit");
    deTimeEdit->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    deTimeEdit->setCalendarPopup(true);
    deTimeEdit->setEnabled(false);
    dateRow->addWidget(cbLoadFromDate);
    dateRow->addWidget(deTimeEdit);
    dateRow->addStretch(1);
    auth->addLayout(dateRow);
    auth->addWidget(Note(tbAuthorization, "lblTimeLimit",
                         QStringLiteral("Talvex loads data for all the time by default. If you have more than 300 000 "
                                        "records, for instance, calls, we recommend to set time limit.")));
    auth->addWidget(Note(tbAuthorization, "lblImportant",
                         QStringLiteral("IMPORTANT: time limit uses UPDATE DATE instead of create time. It means that "
                                        "deal created a year ago and changed today will be loaded even if you select "
                                        "only last day.")));
    cbClearCache = Named(new QCheckBox(QStringLiteral("Clear cache"), tbAuthorization), "cbClearCache");
    auth->addWidget(cbClearCache);
    auth->addStretch(1);

    // -- The report page
    auto *query = new QVBoxLayout(tbQueryDataType);
    auto *topBar = new QHBoxLayout;
    lbCurrentUser = Note(tbQueryDataType, "lbCurrentUser", QString());
    lblLogout = Link(tbQueryDataType, "lblLogout", QStringLiteral("Logout"));
    lblLogout->installEventFilter(this);
    btnMenu = Named(new QToolButton(tbQueryDataType), "btnMenu");
    btnMenu->setText(QStringLiteral("\u2630"));
    topBar->addWidget(lbCurrentUser, 1);
    topBar->addWidget(lblLogout);
    topBar->addWidget(btnMenu);
    query->addLayout(topBar);
    gbDataType = Named(new QGroupBox(QStringLiteral("Data type"), tbQueryDataType), "gbDataType");
    auto *dataType = new QVBoxLayout(gbDataType);
    tbcReports = Named(new QTabWidget(gbDataType), "tbcReports");
    tbStandartReports = Named(new QWidget, "tbStandartReports");
    tbUniversalLists = Named(new QWidget, "tbUniversalLists");
    tbSmarts = Named(new QWidget, "tbSmarts");
    tbcReports->addTab(tbStandartReports, QStringLiteral("Standart reports"));
    tbcReports->addTab(tbUniversalLists, QStringLiteral("Universal lists"));
    tbcReports->addTab(tbSmarts, QStringLiteral("Smart Processes"));
    dataType->addWidget(tbcReports);
    auto *standart = new QVBoxLayout(tbStandartReports);
    edtSearchReports = Named(new QLineEdit(tbStandartReports), "edtSearchReports");
    edtSearchReports->setPlaceholderText(QStringLiteral("Search"));
    edtSearchReports->setClearButtonEnabled(true);
    standart->addWidget(edtSearchReports);
    lstReports = Named(new QListWidget(tbStandartReports), "lstReports");
    // Without mouse tracking Qt sends move events only while a button is held, and the hover hint
    // would not follow the pointer. The filter goes on the viewport, since that is the widget that
    // receives the list's mouse events.
    lstReports->setMouseTracking(true);
    lstReports->viewport()->installEventFilter(this);
    standart->addWidget(lstReports, 1);
    // The marker is in no layout, so it can float over the list beside a row. It has to be hidden
    // by hand when rows move or are refilled.
    pnlHint = Named(new QLabel(QStringLiteral("?"), tbStandartReports), "pnlHint");
    pnlHint->setAlignment(Qt::AlignCenter);
    pnlHint->setStyleSheet(QStringLiteral("background:#2f80ed;color:white;border-radius:3px;font-size:9px;"));
    pnlHint->hide();
    auto *universal = new QVBoxLayout(tbUniversalLists);
    lstUniversalLists = Named(new QListWidget(tbUniversalLists), "lstUniversalLists");
    txtErrorUniversalLists = Note(tbUniversalLists, "txtErrorUniversalLists", QString());
    txtErrorUniversalLists->setAlignment(Qt::AlignCenter);
    txtErrorUniversalLists->hide();
    universal->addWidget(lstUniversalLists, 1);
    universal->addWidget(txtErrorUniversalLists, 1);
    auto *smarts = new QVBoxLayout(tbSmarts);
    lstSmarts = Named(new QListWidget(tbSmarts), "lstSmarts");
    smarts->addWidget(lstSmarts, 1);
    // The user's own reports are kept in a list of their own, not shown.
    lstUserReports = Named(new QListWidget(tbQueryDataType), "lstUserReports");
    // The list has a parent but no layout, so unless hidden it would appear in the page's top left
    // corner. It still works as a model: FillReportLists() fills it and ReportList() hands it out
    // for UserReports.
    lstUserReports->hide();
    query->addWidget(gbDataType, 1);
    cbSQLAfterUserFields =
        Named(new QCheckBox(QStringLiteral("Show SQL after loading"), tbQueryDataType), "cbSQLAfterUserFields");
    query->addWidget(cbSQLAfterUserFields);

    // -- User fields
    auto *fields = new QVBoxLayout(tbUserFields);
    lblSelectUserFields = Note(tbUserFields, "lblSelectUserFields", QStringLiteral("Select user fields"));
    lblSelectUserFields->setFont(heading);
    fields->addWidget(lblSelectUserFields);
    const TUserFieldsPage page = AddUserFieldsPage(tbUserFields, fields, "chkSelectAll", 310);
    gbSelectColumns = page.Columns;
    chkSelectAll = page.SelectAll;
    edtSearchFields = page.Search;
    lstUserFields = page.Fields;
    lblUserFieldsNote = page.Note;

    // -- SQL
    auto *sql = new QVBoxLayout(tbSQL);
    sql->setContentsMargins(0, 0, 0, 0);
    FSQLEditor = new TSQLEditor(tbSQL);
    FSQLEditor->SetPageTabsVisible(false);
    sql->addWidget(FSQLEditor);

    // -- Loading
    auto *loading = new QVBoxLayout(tbLoadingStatus);
    lblInfoLoadPerSecond = Note(tbLoadingStatus, "lblInfoLoadPerSecond", LoadingInfoText());
    aniIndicator = Named(new QProgressBar(tbLoadingStatus), "aniIndicator");
    aniIndicator->setRange(0, 1);
    aniIndicator->setTextVisible(false);
    lblLoadingStatus = Note(tbLoadingStatus, "lblLoadingStatus", QStringLiteral("Loading"));
    lblInfo = Note(tbLoadingStatus, "lblInfo", QString());
    lbSite = Link(tbLoadingStatus, "lbSite", QStringLiteral("Read: getting started"));
    lbSite->installEventFilter(this);
    loading->addStretch(1);
    loading->addWidget(lblInfoLoadPerSecond);
    loading->addSpacing(12);
    loading->addWidget(aniIndicator);
    loading->addWidget(lblLoadingStatus);
    loading->addWidget(lblInfo);
    loading->addWidget(lbSite);
    loading->addStretch(1);

    // -- Bottom
    auto *bottom = Named(new QWidget(this), "pnlBottom");
    auto *buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnPrev = Named(new QPushButton(QStringLiteral("Back"), bottom), "btnPrev");
    btnNext = Named(new QPushButton(QStringLiteral("Next"), bottom), "btnNext");
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), bottom), "btnCancel");
    for (QPushButton *button : {btnPrev, btnNext, btnCancel}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addWidget(bottom);

    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    miClearCache = PopupMenu1->addAction(QStringLiteral("Clear cache"));
    miClearCache->setObjectName(QStringLiteral("miClearCache"));
    miLogout = PopupMenu1->addAction(QStringLiteral("Logout"));
    miLogout->setObjectName(QStringLiteral("miLogout"));
    acHelpTemprorary = new QAction(QStringLiteral("Help"), this);
    acHelpTemprorary->setObjectName(QStringLiteral("acHelpTemprorary"));
    acHelpTemprorary->setShortcut(QKeySequence(Qt::Key_F1));
    acHelpTemprorary->setShortcutContext(Qt::WindowShortcut);
    // The shortcut of an action works only once the action belongs to a widget. Adding it to the
    // dialog makes F1 work while any control in the window has the focus.
    addAction(acHelpTemprorary);
    tmrWmEnterIdleEmulator = Named(new QTimer(this), "tmrWmEnterIdleEmulator");
    tmrWmEnterIdleEmulator->setInterval(TBitrix24AuthSteps::TimerInterval);
    TimerTutorial = Named(new QTimer(this), "TimerTutorial");
    TimerTutorial->setInterval(TBitrix24AuthSteps::TimerInterval);
    tmrTimer = Named(new QTimer(this), "tmrTimer");
    // Set up but not started here: this timer measures a load, so it runs between StartTimer() and
    // StopTimer(). The other two start at the end of the constructor.
    tmrTimer->setInterval(TBitrix24AuthSteps::TimerInterval);

    // FormCreate.
    FIsConnectorChanging = false;
    lbSite->hide();
    FTutorial = CreateTutorial(this);
    FHintText = new TPopupView(lstReports);
    FHintText->hide();
    FHintPos = -1;
    lblInfo->setText(GlobalStrings.ElapsedTime);
    if (TTranslate *translator = Translator())
        translator->Form(this);
    // Set again because the translation of the whole form has just run over this label.
    lblInfoLoadPerSecond->setText(LoadingInfoText());
    FPromtSelectPortalText = Tr(QStringLiteral("Enter the address of your Bitrix24 account, for example "
                                               "yourcompany.bitrix24.com"));
    // The prompt is the box's placeholder, drawn half transparent while the box is empty.
    edtPortal->lineEdit()->setPlaceholderText(FPromtSelectPortalText);
    edtPortal->setToolTip(FPromtSelectPortalText);
    FSteps.SetStepState(TStepState::Authorization);
    tbcMain->SetTabPosition(TTabPosition::None);
    Bind();
    tmrWmEnterIdleEmulator->start();
    TimerTutorial->start();
}

// The callbacks given to the client capture this dialog, and the document may live on after it, so
// they are replaced by empty ones first. FDocument still holds the client at this point; it is
// released only after the body, when the members are destroyed.
TfmBitrix24Auth::~TfmBitrix24Auth()
{
    if (FClient) {
        FClient->SetOnStatus({});
        FClient->SetOnTokensEnd({});
        FClient->SetOnAsyncException({});
        FClient->SetOnConnectRest({});
    }
    FClient = nullptr;
}

// Connects the widgets to their handlers. Handlers run inside RunHandler(), so that an exception
// is shown there instead of leaving a Qt slot, which Qt does not support.
void TfmBitrix24Auth::Bind()
{
    // The inner lambda takes no parameters, so Qt drops the signal's arguments and a handler reads
    // the state from the widgets. A signal whose argument is needed, such as itemChanged with its
    // item, has to be connected separately.
    const auto on = [this](auto *ASender, auto ASignal, std::function<void()> AHandler) {
        connect(ASender, ASignal, this, [this, AHandler] { RunHandler(this, AHandler); });
    };
    on(btnAuthorizationExecute, &QPushButton::clicked, [this] { btnAuthorizationExecuteClick(); });
    on(btnClear, &QPushButton::clicked, [this] { btnClearClick(); });
    on(btnNext, &QPushButton::clicked, [this] { btnNextClick(); });
    on(btnPrev, &QPushButton::clicked, [this] { btnPrevClick(); });
    on(btnCancel, &QPushButton::clicked, [this] { btnCancelClick(); });
    on(cbConnector, &QComboBox::currentIndexChanged, [this] { cbConnectorChange(); });
    on(edtPortal, &QComboBox::editTextChanged, [this] { edtPortalChange(); });
    on(cbLoadFromDate, &QCheckBox::toggled, [this] { deTimeEdit->setEnabled(cbLoadFromDate->isChecked()); });
    on(tbcReports, &QTabWidget::currentChanged, [this] { tbcReportsChange(); });
    // Passes on the item's tag and not its row, the same value SelectedReportTag() returns.
    // FFilling keeps a refill from overwriting the client's template with whatever row is current
    // for a moment, and the item is null when the list is emptied.
    on(lstReports, &QListWidget::currentRowChanged, [this] {
        auto *item = dynamic_cast<TReportItem *>(lstReports->currentItem());
        if (!FFilling && item && FClient)
            FClient->SetTemplateIndex(item->Tag());
    });
    // A click on the row that is already current does not raise currentRowChanged, so the report
    // type is set on the click. This also switches back to a standard report after a universal
    // list was chosen.
    on(lstReports, &QListWidget::itemClicked, [this] {
        SetReportType(TReportType::rtStandart);
        TryTutorial(TSlide::s2B24NextButton_UF, TB24TutorialTarget::Next);
    });
    on(lstUniversalLists, &QListWidget::itemClicked, [this] { SetReportType(TReportType::rtUniversalLists); });
    for (QListWidget *list : {lstReports, lstUniversalLists, lstSmarts})
        on(list, &QListWidget::itemDoubleClicked, [this] { FSteps.StartLoading(); });
    connect(lstUserFields, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *AItem) { RunHandler(this, [this, AItem] { lstUserFieldsChangeCheck(AItem); }); });
    // Uses clicked and not toggled, because FillUserFields() unticks the box from code and that
    // must not untick the fields the client has marked as selected.
    on(chkSelectAll, &QCheckBox::clicked, [this] { chkSelectAllChange(); });
    on(btnMenu, &QToolButton::clicked,
       [this] { PopupMenu1->popup(btnMenu->mapToGlobal(btnMenu->rect().bottomLeft())); });
    on(miClearCache, &QAction::triggered, [this] { miClearCacheClick(); });
    on(miLogout, &QAction::triggered, [this] { DoLogout(); });
    on(acHelpTemprorary, &QAction::triggered, [this] { acHelpTemproraryExecute(); });
    on(tmrTimer, &QTimer::timeout, [this] { tmrTimerTimer(); });
    on(TimerTutorial, &QTimer::timeout, [this] { TimerTutorialTimer(); });
    on(tmrWmEnterIdleEmulator, &QTimer::timeout, [this] {
        // Only the dialog that is up prepares the cache: after it the reload owns the document.
        if (isVisible() && QApplication::activeModalWidget() == this)
            FSteps.IdleStep();
    });
    connect(tbcMain, &QTabWidget::currentChanged, this, [this] {
        const bool loading = tbcMain->currentWidget() == tbLoadingStatus;
        // A range of 0 to 0 is Qt's busy bar, which moves without a known total; 0 to 1 makes it
        // stand still. So the bar moves only while the loading page is shown.
        aniIndicator->setRange(0, loading ? 0 : 1);
        btnNext->setText(TBitrix24AuthSteps::NextCaption(CurrentPage()));
    });
    connect(&FSteps, &TBitrix24AuthSteps::StatusChanged, lblLoadingStatus, &QLabel::setText);
    connect(edtSearchReports, &QLineEdit::textChanged, this,
            [this](const QString &AText) { ShowItemsContaining(*lstReports, AText); });
    // The marker was placed beside a row. Once the list scrolls, another row is there, so the
    // marker goes until the next hover.
    connect(lstReports->verticalScrollBar(), &QScrollBar::valueChanged, pnlHint, &QWidget::hide);
}

// ---- IDocumentDialog ------------------------------------------------------------------

void TfmBitrix24Auth::SetDocument(const IDocument &ADocument)
{
    // The cast gives null both for an empty document and for one of another class. The exception
    // then comes before anything is changed, so an earlier document stays connected.
    auto *client = dynamic_cast<TB24Client *>(ADocument.get());
    if (!client)
        throw EAssertionFailed(QStringLiteral("TfmBitrix24Auth: the document is no TB24Client"));
    // The old client is released from its callbacks while FDocument still keeps it alive. The
    // assignment below may drop the last reference to it, so this block cannot move after it.
    if (FClient && FClient != client) {
        FClient->SetOnStatus({});
        FClient->SetOnTokensEnd({});
        FClient->SetOnAsyncException({});
        FClient->SetOnConnectRest({});
    }
    FDocument = ADocument;
    FClient = client;
    FLogic->SetDocument(client);
    FSteps.DocumentChanged();
    // These callbacks capture this dialog and stay set until another document is given or the
    // dialog is destroyed. A callback added here must also be cleared in the block above and in
    // the destructor.
    FClient->SetOnStatus([this](const QString &AText) { ShowStatus(AText); });
    FClient->SetOnTokensEnd([this](TB24Client *) { FSteps.TokensEnd(); });
    FClient->SetOnConnectRest([this](TB24Client *) { FSteps.ShowLoggedIn(); });
    FClient->SetOnAsyncException([this](TB24Client *) {
        // The stored exception is shown as any other.
        RunHandler(this, [this] { FSteps.AsyncException(); });
    });
}

// Prepares the controls from what was saved, then runs the dialog; true means it was accepted. The
// editing flag is ignored. The lesson takes a short way that skips the saved portals, the
// connector and the window bounds.
bool TfmBitrix24Auth::Execute(bool)
{
    if (!FClient)
        return false;
    // The lesson runs the dialog without a portal.
    if (IsBitrix24OpenEmulation())
        return RunModal();
    {
        const QScopedValueRollback<bool> filling(FFilling, true);
        QStringList portals;
        FClient->GetPortalNames(portals);
        edtPortal->clear();
        edtPortal->addItems(portals);
    }
    // TimerTutorialTimer() stops this timer at its first tick, so it is started again for a dialog
    // that is executed once more.
    TimerTutorial->start();
    const QString last = TOnlineDocumentBase::LastPortal(TB24Client::TypeName);
    if (!last.isEmpty())
        edtPortal->setEditText(last);
    {
        // The flag makes cbConnectorChange() return at once. Without it, showing the saved
        // connector would count as the user's change and clear the session of the portal just put
        // into the box.
        const QScopedValueRollback<bool> changing(FIsConnectorChanging, true);
        cbConnector->setCurrentIndex(TOnlineDocumentBase::LastConnector(TB24Client::TypeName));
    }
    // The connector shown is the one a new sign-in uses; a saved session keeps its own.
    if (const int index = cbConnector->currentIndex(); index >= 0) {
        // Does by hand what cbConnectorChange() was kept from doing, except clearing the session.
        // The connector is set before the loads of the keys, the same order as in that handler.
        FClient->SetConnectorInd(index);
        FClient->KeysLoad();
        FClient->AuthKeysLoad();
    }
    LoadWindowBounds();
    FSQLEditor->SetOnGetFieldTitle(
        [this](const QString &APath, QString &ATitle) { FClient->GetFieldTitle(APath, ATitle); });
    FSQLEditor->SetOnGetTranslatedFields([this](TDbQuery &AQuery) { FClient->TranslateDataSetFields(AQuery); });
    const bool ok = RunModal();
    // cbConnectorChange() already saves a connector the user switches to. This also records one
    // that was left as it was, but only when the dialog was accepted.
    if (ok)
        TOnlineDocumentBase::SaveLastConnector(TB24Client::TypeName, cbConnector->currentIndex());
    return ok;
}

// Loading a single entity is not supported for this document, so the call throws whatever the
// bundle holds, with the class name and the entity type in the message.
bool TfmBitrix24Auth::ExecuteAndLoadEntity(const TzkEntityBundle &ABundle)
{
    throw Exception(
        QStringLiteral("%1 %2 - not implemented").arg(QStringLiteral("TfmBitrix24Auth"), EnumName(ABundle.Typ)));
}

// Offers the portal of the current session again, taken from SessionId, where SaveSession() has
// put the portal's domain. The session is saved only when the dialog was accepted, so a cancelled
// sign-in does not reach that save.
bool TfmBitrix24Auth::Relogin()
{
    if (!FClient)
        return false;
    edtPortal->setEditText(FClient->Params()->SessionId);
    FSteps.PrepareRelogin();
    if (cbConnector->currentIndex() < 0)
        cbConnector->setCurrentIndex(TOnlineDocumentBase::LastConnector(TB24Client::TypeName));
    const bool ok = RunModal();
    if (ok)
        FClient->SaveSession();
    return ok;
}

// The feedback is restarted because Cancel may have ended an earlier run with it. The scope object
// lives until exec() returns, so the document reports to FFeedback for as long as the dialog is up
// and no longer. The result is true only for an accepted dialog; Cancel and closing the window
// both give false.
bool TfmBitrix24Auth::RunModal()
{
    FSQLEditor->SetOnGetUsedTables([this](QStringList &AList) { FClient->GetUsedTables(AList); });
    FFeedback.Restart();
    const TDocumentFeedbackScope scope(*FClient, &FFeedback);
    return exec() == QDialog::Accepted;
}

void TfmBitrix24Auth::SetLoadingStepStatus(const QString &AStatus)
{
    ShowStatus(AStatus);
    // The document may report while the dialog is hidden. It is then shown with show(), which
    // returns at once, so the load that sent the text goes on.
    if (!isVisible()) {
        show();
        raise();
    }
}

void TfmBitrix24Auth::ShowStatus(const QString &AText)
{
    FSteps.ShowStatus(AText);
}

// Runs from the callback given to FFeedback in the constructor. An empty or finished step is
// skipped, so that the last useful text stays on the label, and nothing is written while another
// page is shown.
void TfmBitrix24Auth::ShowProgress(const TFeedback &AFeedback)
{
    // The loaders count in their step texts; the waits of the load (a reply, the
    // browser) name theirs only here.
    if (tbcMain->currentWidget() == tbLoadingStatus && !AFeedback.Step().isEmpty() && !AFeedback.IsFinished())
        lblLoadingStatus->setText(AFeedback.Step());
}

// Accepting, rejecting and closing a QDialog all end here, so one override saves the bounds for
// each of them. They are taken before the base class hides the window.
void TfmBitrix24Auth::done(int AResult)
{
    SaveWindowBounds();
    QDialog::done(AResult);
}

// The section name comes from the client, so without a document nothing is restored. The present
// geometry is passed along as the value to use when none is saved.
void TfmBitrix24Auth::LoadWindowBounds()
{
    if (Settings && FClient)
        setGeometry(Settings->LoadRect(FClient->GetSection(), geometry()));
}

void TfmBitrix24Auth::SaveWindowBounds()
{
    if (Settings && FClient)
        Settings->SaveRect(FClient->GetSection(), geometry());
}

// ---- Buttons and controls -------------------------------------------------------------

void TfmBitrix24Auth::btnAuthorizationExecuteClick()
{
    lbSite->hide();
    bool deals = false;
    // On this slide the report page is opened and filled before any sign-in. If the "Deals" report
    // is found and its slide can be shown, the method returns further down without calling
    // DoLogin(), and the lesson goes on without a connection.
    if (CurrentSlide == TSlide::s2B24LogIn) {
        // The lesson runs without a portal: the installed templates only.
        FSteps.ShowPage(TB24AuthPage::QueryDataType);
        SetNavigationVisible(true);
        FClient->FillTemplates();
        FillReportLists();
        deals = !lstReports->findItems(GlobalStrings.Deals, Qt::MatchExactly).isEmpty();
    }
    // The limit is the first moment of the chosen local day: 1 March 2022 means from midnight on,
    // so the whole day is included. It is set before DoLogin(), so that a load following the
    // sign-in finds it.
    if (cbLoadFromDate->isChecked())
        FClient->Params()->LastUpdate = FromQDateTime(deTimeEdit->date().startOfDay());
    if (deals && TryTutorial(TSlide::s2B24Reports, TB24TutorialTarget::DealsReport))
        return;
    FSteps.DoLogin(edtPortal->currentText(), true);
}

void TfmBitrix24Auth::btnClearClick()
{
    FSteps.ClearSession(edtPortal->currentText());
}

void TfmBitrix24Auth::btnNextClick()
{
    FSteps.Next();
}

void TfmBitrix24Auth::btnPrevClick()
{
    FSteps.Back();
}

void TfmBitrix24Auth::btnCancelClick()
{
    // Two marks are set, since work is watched in two places: the one in Api() is what
    // IsCanceled() tells the steps, and FFeedback is what the document's loads report to. Both are
    // set before reject(), so running work can see them by the time the dialog closes.
    if (FClient)
        FClient->Api().SetIsCanceled(true);
    FFeedback.Cancel();
    tmrTimer->stop();
    lblInfo->setText(QStringLiteral("Canceled....."));
    reject();
}

void TfmBitrix24Auth::cbConnectorChange()
{
    if (FIsConnectorChanging || !FClient)
        return;
    // The session is cleared while the client still has the old connector; only then is the new
    // number set and its keys loaded. Changing the order would clear under the new connector.
    FSteps.ClearSession(edtPortal->currentText());
    const int index = cbConnector->currentIndex();
    if (index >= 0) {
        FClient->SetConnectorInd(index);
        FClient->KeysLoad();
    }
    FClient->AuthKeysLoad();
    TOnlineDocumentBase::SaveLastConnector(TB24Client::TypeName, index);
}

void TfmBitrix24Auth::edtPortalChange()
{
    UpdatePortalFrame();
}

// Runs at each change of the portal text, typed or set by code. The colour comes from the style
// sheet alone; the property just keeps the verdict readable on the widget.
void TfmBitrix24Auth::UpdatePortalFrame()
{
    const bool red = TBitrix24AuthSteps::IsPortalSuspect(edtPortal->currentText());
    recErrorSelectPortal->setProperty("PortalSuspect", red);
    recErrorSelectPortal->setStyleSheet(FrameStyle(red));
}

// Handles the four keys that eventFilter() takes from the portal box. Enter adds or removes a
// portal, Insert empties the text and Page Down opens the list.
void TfmBitrix24Auth::edtPortalKeyDown(int AKey)
{
    switch (AKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        QStringList items;
        for (int i = 0; i < edtPortal->count(); ++i)
            items << edtPortal->itemText(i);
        // PortalListEnter() works on a copy of the entries, and the size tells what it did. With 3
        // portals, 4 afterwards means the typed text was added and 2 means the selected one was
        // removed; the box then repeats that one change. The selection and the text are read
        // beforehand, because changing the box can alter both.
        const int before = int(items.size());
        const int selected = edtPortal->currentIndex();
        const QString text = edtPortal->currentText();
        const int now = TBitrix24AuthSteps::PortalListEnter(items, selected, text);
        if (items.size() > before)
            edtPortal->addItem(text);
        else if (items.size() < before)
            edtPortal->removeItem(selected);
        // setCurrentIndex() also rewrites the edit text, so it is called only if the list or the
        // selection changed. Otherwise Enter would replace what the user has typed.
        if (items.size() != before || now != selected)
            edtPortal->setCurrentIndex(now);
        break;
    }
    case Qt::Key_Insert:
        edtPortal->clearEditText();
        break;
    case Qt::Key_PageDown:
        edtPortal->showPopup();
        break;
    default:
        break;
    }
}

void TfmBitrix24Auth::tbcReportsChange()
{
    // Also runs when ShowReportTab() switches the tab from code, so the step state follows the
    // visible tab either way.
    if (!FClient)
        return;
    if (tbcReports->currentWidget() == tbUniversalLists)
        FSteps.SetStepState(TStepState::SelectUniversalLists);
    else if (tbcReports->currentWidget() == tbSmarts)
        FSteps.SetStepState(TStepState::SelectSmarts);
    else
        FSteps.SetStepState(TStepState::SelectStandartReports);
}

// Called for each mouse move over the list, with null when the pointer is below the last row.
// FHintPos remembers the row handled last, so moves within one row do no work.
void TfmBitrix24Auth::lstReportsHover(QListWidgetItem *AItem)
{
    if (!AItem) {
        pnlHint->hide();
        return;
    }
    const int index = lstReports->row(AItem);
    if (index == FHintPos)
        return;
    FHintPos = index;
    auto *item = dynamic_cast<TReportItem *>(AItem);
    // The row is already remembered here, so one that fails these tests is not tried again on the
    // next move. A negative top means that the row is partly scrolled out above, where the marker
    // would stick out of the list.
    if (!item || !item->Report() || !FClient || lstReports->visualItemRect(AItem).top() < 0 ||
        index >= FClient->TemplateCount())
        return;
    // A template may be the user's own file: only a web address becomes the help.
    const QString help = TCrmAuthFormLogic::SafeHelpUrl(TCrmAuthFormLogic::TemplateHelp(*item->Report()));
    // The address is replaced only by a usable one, so F1 keeps opening the last help found when
    // the pointer passes a report without help.
    if (!help.isEmpty())
        CurrentHelpURL = help;
    FLogic->SetHintFromTemplate(pnlHint, lstReports, AItem, GlobalStrings.TellMeMoreF1, help, item->Report());
}

void TfmBitrix24Auth::ApplyUserFieldCheck(QListWidgetItem *AItem)
{
    // During these two lesson slides the ticks are for show only and the client's fields keep
    // their selection.
    if (CurrentSlide == TSlide::s2B24SelectUserFields || CurrentSlide == TSlide::s2B24NextButton_End)
        return;
    // The item holds a plain pointer to a field owned by the client. It was stored as void *, so
    // the cast must name exactly the type that FillUserFields() put in.
    if (auto *field = static_cast<TQRDUserField *>(AItem->data(FieldRole).value<void *>()))
        field->IsSelected = AItem->checkState() == Qt::Checked;
}

void TfmBitrix24Auth::lstUserFieldsChangeCheck(QListWidgetItem *AItem)
{
    // itemChanged comes for changes of text, flags and data too, so filling the list raises it
    // several times per item. FFilling filters those out.
    if (FFilling || !AItem)
        return;
    ApplyUserFieldCheck(AItem);
    TryTutorial(TSlide::s2B24NextButton_End, TB24TutorialTarget::Next);
}

void TfmBitrix24Auth::chkSelectAllChange()
{
    const Qt::CheckState state = chkSelectAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    {
        // With FFilling set, the handler for single items stays out, so the loop writes each
        // choice to its field itself and the lesson step is tried once at the end instead of once
        // per row. The loop goes by index, so rows that a search has hidden change as well.
        const QScopedValueRollback<bool> filling(FFilling, true);
        lstUserFields->setUpdatesEnabled(false);
        for (int i = 0; i < lstUserFields->count(); ++i) {
            lstUserFields->item(i)->setCheckState(state);
            ApplyUserFieldCheck(lstUserFields->item(i));
        }
        lstUserFields->setUpdatesEnabled(true);
    }
    TryTutorial(TSlide::s2B24NextButton_End, TB24TutorialTarget::Next);
}

void TfmBitrix24Auth::miClearCacheClick()
{
    FSteps.ClearCacheCommand();
}

void TfmBitrix24Auth::DoLogout()
{
    FSteps.Logout(edtPortal->currentText());
}

// Opens the help of the report hovered last, if it had any, or else the general online help.
void TfmBitrix24Auth::acHelpTemproraryExecute()
{
    ::OpenURL(CurrentHelpURL.isEmpty() ? QStringLiteral("https://") + GlobalStrings.HelpOnline : CurrentHelpURL);
}

void TfmBitrix24Auth::lbSiteClick()
{
    // A page from the sign-in values goes first. Without one the address is built from the help
    // site: a user with Russian settings gets the path /ru/help/getting-started/, others
    // /help/getting-started/.
    const TCrmSignInValues &v = CrmSignInValues();
    const bool russian = Settings && Settings->IsRussian();
    const QString page = russian ? v.GettingStartedPageRu : v.GettingStartedPage;
    const QString site = QStringLiteral("https://") + InstallationValues().HelpSite;
    ::OpenURL(
        !page.isEmpty() ? page
                        : site +
                (russian ? QStringLiteral("/ru/help/getting-started/") : QStringLiteral("/help/getting-started/")));
}

void TfmBitrix24Auth::lblInstallConnectorClick()
{
    const int index = cbConnector->currentIndex();
    const TCrmSignInValues &v = CrmSignInValues();
    if (index < 0 || index >= int(v.Bitrix24ConnectorPages.size()))
        return;
    // The Russian list may be shorter than the general one. With 2 Russian pages and connector 2,
    // the third in the box, the general page is used. An index of -1, no connector chosen, has
    // already returned above.
    const bool russian = Settings && Settings->IsRussian() && index < int(v.Bitrix24ConnectorPagesRu.size());
    const QString page = russian ? v.Bitrix24ConnectorPagesRu[size_t(index)] : v.Bitrix24ConnectorPages[size_t(index)];
    if (!page.isEmpty())
        ::OpenURL(page);
}

void TfmBitrix24Auth::tmrTimerTimer()
{
    // The interval is passed along so that the steps can count the elapsed time in ticks without
    // knowing how the timer is set.
    FSteps.TimerTick(tmrTimer->interval());
}

void TfmBitrix24Auth::TimerTutorialTimer()
{
    // Stopped first, so this acts as a single shot even if showing the slide takes longer than one
    // interval.
    TimerTutorial->stop();
    FTutorial->TryTutorial(TSlide::s2B24ConnectionDialog, edtPortal);
}

bool TfmBitrix24Auth::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (AWatched == edtPortal->lineEdit()) {
        if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            // These keys are consumed by returning true: neither the line edit nor the dialog sees
            // them, so Enter cannot also trigger a button. Other keys go on to the base class.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Insert || key == Qt::Key_PageDown) {
                RunHandler(this, [this, key] { edtPortalKeyDown(key); });
                return true;
            }
        } else if (type == QEvent::MouseButtonPress) {
            // Not consumed, so the click still puts the cursor into the box after the lesson step
            // was tried.
            RunHandler(this, [this] { TryTutorial(TSlide::s2B24LogIn, TB24TutorialTarget::LogIn); });
        }
    } else if (AWatched == lstReports->viewport()) {
        // The lambda keeps the pointer to the event, which is valid only during this call, so the
        // handler must run at once and cannot be queued.
        if (type == QEvent::MouseMove)
            RunHandler(this, [this, AEvent] {
                lstReportsHover(lstReports->itemAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint()));
            });
        else if (type == QEvent::Wheel)
            pnlHint->hide();
        else if (type == QEvent::Leave) {
            // Forgetting the row lets the hint be set up again when the pointer comes back to the
            // same one.
            FHintText->hide();
            FHintPos = -1;
        }
    } else if (type == QEvent::MouseButtonRelease &&
               (AWatched == lbSite || AWatched == lblLogout || AWatched == lblInstallConnector)) {
        RunHandler(this, [this, AWatched] {
            if (AWatched == lbSite)
                lbSiteClick();
            else if (AWatched == lblLogout)
                DoLogout();
            else
                lblInstallConnectorClick();
        });
        return true;
    } else if (AWatched == lblInstallConnector && (type == QEvent::Enter || type == QEvent::Leave)) {
        // Only the direction changes while a fade is running, so a pointer that leaves halfway
        // makes the colour turn back from where it is instead of jumping to an end.
        FInstallLinkAnimation->setDirection(type == QEvent::Enter ? QAbstractAnimation::Forward
                                                                  : QAbstractAnimation::Backward);
        if (FInstallLinkAnimation->state() != QAbstractAnimation::Running)
            FInstallLinkAnimation->start();
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---- IBitrix24AuthHost: the form ------------------------------------------------------

QWidget *TfmBitrix24Auth::PageWidget(TB24AuthPage APage) const
{
    switch (APage) {
    case TB24AuthPage::Authorization:
        return tbAuthorization;
    case TB24AuthPage::QueryDataType:
        return tbQueryDataType;
    case TB24AuthPage::UserFields:
        return tbUserFields;
    case TB24AuthPage::SQL:
        return tbSQL;
    case TB24AuthPage::LoadingStatus:
        return tbLoadingStatus;
    }
    // Reached only by a number outside the enum. The switch has no default, so a compiler can warn
    // when a new page is not handled.
    return tbAuthorization;
}

void TfmBitrix24Auth::ShowPage(TB24AuthPage APage)
{
    tbcMain->setCurrentWidget(PageWidget(APage));
}

TB24AuthPage TfmBitrix24Auth::CurrentPage() const
{
    // Qt gives -1 when no tab is current; that counts as the first page.
    const int index = tbcMain->currentIndex();
    return index < 0 ? TB24AuthPage::Authorization : TB24AuthPage(index);
}

void TfmBitrix24Auth::SetNavigationVisible(bool AVisible)
{
    btnPrev->setVisible(AVisible);
    btnNext->setVisible(AVisible);
}

void TfmBitrix24Auth::SetNextVisible(bool AVisible)
{
    btnNext->setVisible(AVisible);
}

void TfmBitrix24Auth::SetSiteLinkVisible(bool AVisible)
{
    lbSite->setVisible(AVisible);
}

void TfmBitrix24Auth::StartTimer()
{
    // start() on a running timer begins its interval anew, so repeated calls could delay the tick
    // and with it the elapsed time.
    if (!tmrTimer->isActive())
        tmrTimer->start();
}

void TfmBitrix24Auth::StopTimer()
{
    tmrTimer->stop();
}

void TfmBitrix24Auth::SetElapsedText(const QString &AText)
{
    lblInfo->setText(AText);
}

void TfmBitrix24Auth::SetLoggedIn(const QString &AText)
{
    lbCurrentUser->setText(AText);
}

void TfmBitrix24Auth::ShowReportTab(TB24ReportTab ATab)
{
    switch (ATab) {
    case TB24ReportTab::StandartReports:
        tbcReports->setCurrentWidget(tbStandartReports);
        break;
    case TB24ReportTab::UniversalLists:
        tbcReports->setCurrentWidget(tbUniversalLists);
        break;
    case TB24ReportTab::Smarts:
        tbcReports->setCurrentWidget(tbSmarts);
        break;
    }
}

bool TfmBitrix24Auth::IsClearCacheChecked() const
{
    return cbClearCache->isChecked();
}

void TfmBitrix24Auth::UncheckClearCache()
{
    cbClearCache->setChecked(false);
}

bool TfmBitrix24Auth::IsShowSQLChecked() const
{
    return cbSQLAfterUserFields->isChecked();
}

void TfmBitrix24Auth::SetUniversalListsError(const QString &AText)
{
    // The message and the list take turns in the same place: a text hides the list, and an empty
    // text brings it back.
    txtErrorUniversalLists->setText(AText);
    txtErrorUniversalLists->setVisible(!AText.isEmpty());
    lstUniversalLists->setVisible(AText.isEmpty());
}

QListWidget *TfmBitrix24Auth::ReportList(TB24ReportList AList) const
{
    switch (AList) {
    case TB24ReportList::Reports:
        return lstReports;
    case TB24ReportList::UniversalLists:
        return lstUniversalLists;
    case TB24ReportList::Smarts:
        return lstSmarts;
    case TB24ReportList::UserReports:
        return lstUserReports;
    }
    return lstReports;
}

void TfmBitrix24Auth::FillReportLists()
{
    // Emptying and refilling the list moves its current row. With FFilling set, that does not
    // reach SetTemplateIndex(), so the client's choice survives and can be shown again below.
    const QScopedValueRollback<bool> filling(FFilling, true);
    pnlHint->hide();
    FHintPos = -1;
    const int index = FClient->TemplateIndex();
    FLogic->FillReportListBox(lstReports, nullptr, TReportType::rtStandart);
    // The list may be shorter than before, so an index past its end, or -1 for no choice, leaves
    // the selection as the fill made it.
    if (index >= 0 && index < lstReports->count())
        lstReports->setCurrentRow(index);
    FLogic->FillReportListBox(lstUserReports, nullptr, TReportType::rtCustom);
    // A user's report chosen before is chosen again.
    if (FClient->ReportType() == TReportType::rtCustom && index >= 0 && index < lstUserReports->count())
        lstUserReports->setCurrentRow(index);
}

void TfmBitrix24Auth::ClearReportList(TB24ReportList AList)
{
    ReportList(AList)->clear();
}

void TfmBitrix24Auth::FillReportList(TB24ReportList AList, TReportType AReportType)
{
    // The first row is selected for display only: FFilling keeps a fill of the standard list from
    // changing the client's template. An empty list has no current row, so SelectedIndex() then
    // returns -1.
    const QScopedValueRollback<bool> filling(FFilling, true);
    QListWidget *list = ReportList(AList);
    FLogic->FillReportListBox(list, nullptr, AReportType);
    if (list->count() > 0)
        list->setCurrentRow(0);
}

int TfmBitrix24Auth::SelectedIndex(TB24ReportList AList) const
{
    return ReportList(AList)->currentRow();
}

// The tag identifies the template and the row is only a position on screen. Returns -1 when
// nothing is selected or the item is not a TReportItem.
int TfmBitrix24Auth::SelectedReportTag() const
{
    auto *item = dynamic_cast<TReportItem *>(lstReports->currentItem());
    return item ? item->Tag() : -1;
}

bool TfmBitrix24Auth::FillUserFields()
{
    const QScopedValueRollback<bool> filling(FFilling, true);
    // The items hold plain pointers to the client's fields, so they are removed before the
    // download can touch those fields. If it fails, the list stays empty and false is returned.
    lstUserFields->clear();
    if (!FClient->DownloadStructureUserFields(false))
        return false;
    chkSelectAll->setChecked(false);
    lstUserFields->setUpdatesEnabled(false);
    const QList<TQRDUserField *> fields = FClient->UFManager().Fields();
    // The texts match the fields by position, so both must come from the same unchanged list.
    const QStringList texts = TBitrix24AuthSteps::UserFieldTexts({fields.cbegin(), fields.cend()});
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // An item created with the list as its parent adds itself to it and is deleted with it,
        // for example by clear() above.
        auto *item = new QListWidgetItem(texts[i], lstUserFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(fields[i]->IsSelected ? Qt::Checked : Qt::Unchecked);
        item->setData(FieldRole, QVariant::fromValue(static_cast<void *>(fields[i])));
    }
    lstUserFields->setUpdatesEnabled(true);
    if (lstUserFields->count() > 0)
        lstUserFields->setCurrentRow(0);
    return true;
}

void TfmBitrix24Auth::SetEditorSQL(const QString &AText)
{
    // The connection is set on each call, so the editor works with the document given last. It
    // comes before the text, so that the SQL never stands beside another document's connection.
    FSQLEditor->SetConnection(&FClient->Connection());
    FSQLEditor->SetSQLText(AText);
}

void TfmBitrix24Auth::ShowEditorPage(bool AResult)
{
    FSQLEditor->ShowPage(AResult);
}

void TfmBitrix24Auth::SetLimitRows()
{
    FSQLEditor->SetLimitRows();
}

QString TfmBitrix24Auth::EditorSQLToRun()
{
    // A row limit in the text is replaced before the text is read, so the SQL returned is the one
    // after the replacement.
    if (FSQLEditor->IsExistLimitRows())
        FSQLEditor->ReplaceLimitRows();
    return FSQLEditor->SQLText();
}

// Both ways end the exec() in RunModal(), and accept() is the one that makes it return true.
void TfmBitrix24Auth::Close(bool AOk)
{
    if (AOk)
        accept();
    else
        reject();
}

bool TfmBitrix24Auth::ShowInformation(const QString &AText)
{
    UserInterface().ShowMessage(TMsgDlgType::mtInformation, AText);
    return true;
}

void TfmBitrix24Auth::ShowAuthError()
{
    UserInterface().ShowMessage(TMsgDlgType::mtError, GlobalStrings.AuthError);
}

void TfmBitrix24Auth::LogError(const QString &AText)
{
    AppLog().Log(TLogLevel::Error, AText);
}

void TfmBitrix24Auth::ShowLoadError(const std::exception &AError)
{
    AppLog().ExceptionHandlerError(this, AError);
}

void TfmBitrix24Auth::ShowError(const std::exception &AError)
{
    ShowHandlerException(this, AError);
}

bool TfmBitrix24Auth::TryTutorial(TSlide ASlide, TB24TutorialTarget ATarget)
{
    switch (ATarget) {
    case TB24TutorialTarget::Portal:
        return FTutorial->TryTutorial(ASlide, edtPortal);
    case TB24TutorialTarget::LogIn:
        return FTutorial->TryTutorial(ASlide, btnAuthorizationExecute);
    case TB24TutorialTarget::DealsReport: {
        // The report is found by its exact shown name. The slide is attached to the list with the
        // top of that row as offset, so it points at the row and not at the whole list; without
        // such a report no slide is shown.
        const QList<QListWidgetItem *> found = lstReports->findItems(GlobalStrings.Deals, Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        return FTutorial->TryTutorial(ASlide, lstReports, lstReports->visualItemRect(found.first()).top());
    }
    case TB24TutorialTarget::Next:
        return FTutorial->TryTutorial(ASlide, btnNext);
    case TB24TutorialTarget::SelectAll:
        return FTutorial->TryTutorial(ASlide, chkSelectAll);
    }
    return false;
}

// The leading :: in the call is needed: inside the class the plain name means this method, which
// would then call itself without end.
void TfmBitrix24Auth::OpenURL(const QString &AUrl)
{
    ::OpenURL(AUrl);
}

// ---- IBitrix24AuthHost: the document --------------------------------------------------

void TfmBitrix24Auth::SetApiParams(const QString &APortal)
{
    // This and the forwarding methods below that use FClient without a test rely on SetDocument()
    // having run. Execute() and Relogin() ensure it by returning early when there is no client.
    FClient->SetApiParams(APortal);
}

void TfmBitrix24Auth::ConnectREST(bool ARelogin, bool AAsync)
{
    FClient->ConnectREST(ARelogin, AAsync);
}

bool TfmBitrix24Auth::AuthDone() const
{
    return FClient->AuthDone();
}

QString TfmBitrix24Auth::CurrentUserName()
{
    return FClient->CurrentUser().Name;
}

QString TfmBitrix24Auth::CurrentUserEmail()
{
    return FClient->CurrentUser().Email;
}

void TfmBitrix24Auth::Reset()
{
    FClient->Reset();
}

void TfmBitrix24Auth::StepStateConnected()
{
    FClient->StepStateConnected();
}

void TfmBitrix24Auth::SetDBName()
{
    FClient->SetDBName();
}

bool TfmBitrix24Auth::ClearCache()
{
    return FClient->ClearCache();
}

void TfmBitrix24Auth::PrepareData()
{
    FClient->PrepareData();
}

bool TfmBitrix24Auth::LoadUniversalLists()
{
    return FClient->LoadUniversalLists();
}

bool TfmBitrix24Auth::LoadSmarts()
{
    return FClient->LoadSmarts();
}

TReportType TfmBitrix24Auth::ReportType() const
{
    return FClient->ReportType();
}

void TfmBitrix24Auth::SetReportType(TReportType AValue)
{
    // Tested here, because list clicks call this directly and not only the steps.
    if (FClient)
        FClient->SetReportType(AValue);
}

void TfmBitrix24Auth::SetTemplateIndex(int AValue)
{
    FClient->SetTemplateIndex(AValue);
}

int TfmBitrix24Auth::TemplateIndex() const
{
    return FClient->TemplateIndex();
}

QString TfmBitrix24Auth::CurrentReportName() const
{
    const TKCRReport *report = FClient->CurrentReport();
    // The client may have no current report, for instance before one is chosen; an empty name
    // stands for that.
    return report ? report->Name() : QString();
}

QString TfmBitrix24Auth::CurrentReportHelp() const
{
    const TKCRReport *report = FClient->CurrentReport();
    return report ? TCrmAuthFormLogic::TemplateHelp(*report) : QString();
}

void TfmBitrix24Auth::SaveSession()
{
    // The domain is written first, so that it is part of what gets saved. Relogin() reads it back
    // to fill the portal box.
    FClient->Params()->SessionId = FClient->PortalDomain();
    FClient->SaveSession();
}

QString TfmBitrix24Auth::SQL() const
{
    return FClient->SQL();
}

void TfmBitrix24Auth::SetSQL(const QString &ASQL)
{
    FClient->SetSQL(ASQL);
}

bool TfmBitrix24Auth::LoadData()
{
    // Several loads can run while the dialog is open, so the feedback is restarted for each and
    // not only in RunModal().
    FFeedback.Restart();
    // The load's warnings are told once it is done.
    TWorkScope work(FFeedback);
    return FClient->LoadData();
}

bool TfmBitrix24Auth::ExecSQLAndFillGridArray(const QString &ASQL)
{
    return FClient->ExecSQLAndFillGridArray(ASQL);
}

int TfmBitrix24Auth::DataRowCount() const
{
    return int(FClient->GetData().size());
}

bool TfmBitrix24Auth::IsCanceled() const
{
    // The same mark that btnCancelClick() sets, so the steps learn of a Cancel pressed while they
    // work. SetCanceled() lets them set or clear it.
    return FClient->Api().IsCanceled();
}

void TfmBitrix24Auth::SetCanceled(bool AValue)
{
    FClient->Api().SetIsCanceled(AValue);
}

void TfmBitrix24Auth::CheckAsyncException()
{
    FClient->CheckAsyncException();
}

void TfmBitrix24Auth::DeleteSession(const QString &APortal)
{
    // Works on the saved sessions by document type and portal name, so it needs no client.
    TOnlineDocumentBase::DeleteSession(TB24Client::TypeName, APortal);
}

void RegisterBitrix24AuthForm()
{
    // The factory creates a new dialog on each call. The constructor takes no document, so whoever
    // gets the dialog has to call SetDocument() before running it.
    TDataManager::RegisterDialog(TB24Client::StaticClass(), [] { return std::make_unique<TfmBitrix24Auth>(); });
}
