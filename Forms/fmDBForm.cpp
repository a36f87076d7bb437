/*
 * Builds a modal two-page dialog that edits the live parameters of a database source and has that
 * source run its SQL. SetDocument must come before Execute, which saves the parameters, fills the
 * fields when editing, chooses the first page and blocks in exec(). Typing goes straight into the
 * source, so connecting needs no step that collects the fields. A successful connection turns to
 * the SQL page, and that page change loads the editor. OK stores the SQL and queries; any other
 * way of closing passes through done(), which puts the saved values back.
 */
#include "Forms/fmDBForm.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Crm/Crm.Types.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Forms/zkQtUserInterface.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Frames/frmSQLEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *MakeEdit(QWidget *AParent, const char *AName)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    edit->setMinimumWidth(320);
    return edit;
}

QPushButton *MakeButton(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *button = new QPushButton(AText, AParent);
    button->setObjectName(QLatin1String(AName));
    button->setMinimumWidth(100);
    return button;
}

} // namespace

TDBForm::TDBForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("DBForm"));
    setWindowTitle(QStringLiteral("Connect to database"));
    setModal(true);
    resize(960, 640);
    auto *layout = new QVBoxLayout(this);

    tbcMain = new TTabControl(this);
    tbcMain->setObjectName(QStringLiteral("tbcMain"));
    // Both pages start without a parent; addTab() below moves them into the tab control, which
    // then owns them.
    tbConnect = new QWidget;
    tbConnect->setObjectName(QStringLiteral("tbConnect"));
    tbDataBase = new QWidget;
    tbDataBase->setObjectName(QStringLiteral("tbDataBase"));
    tbcMain->addTab(tbConnect, QStringLiteral("Connect"));
    tbcMain->addTab(tbDataBase, QStringLiteral("Database"));
    layout->addWidget(tbcMain, 1);

    // The connection page: the settings in the middle.
    auto *connectLayout = new QVBoxLayout(tbConnect);
    // The stretches of 1 above and 2 below put the box a third of the way down: of 300 spare
    // pixels, 100 go above it and 200 below.
    connectLayout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    GroupBox1 = new QGroupBox(QStringLiteral("Connection settings"), tbConnect);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(GroupBox1);
    edtServerAddress = MakeEdit(GroupBox1, "edtServerAddress");
    edtDBName = MakeEdit(GroupBox1, "edtDBName");
    edtUserName = MakeEdit(GroupBox1, "edtUserName");
    edtPassword = MakeEdit(GroupBox1, "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    // One table entry ties a label's object name and text to its edit, so a new field needs its
    // entry here as well as in the textEdited loop below.
    const struct
    {
        const char *Name;
        const char *Text;
        QLineEdit *Edit;
    } edits[] = {{"lblServerAddress", "Server address:", edtServerAddress},
                 {"lblDBName", "Database name:", edtDBName},
                 {"lblUserName", "User name:", edtUserName},
                 {"lblPassword", "Password:", edtPassword}};
    for (const auto &e : edits) {
        auto *label = new QLabel(QLatin1String(e.Text), GroupBox1);
        label->setObjectName(QLatin1String(e.Name));
        label->setBuddy(e.Edit);
        form->addRow(label, e.Edit);
    }
    chkUseOSAuth = new QCheckBox(QStringLiteral("Use OS Authentication"), GroupBox1);
    chkUseOSAuth->setObjectName(QStringLiteral("chkUseOSAuth"));
    form->addRow(QString(), chkUseOSAuth);
    btnConnect = MakeButton(GroupBox1, "btnConnect", QStringLiteral("Connect"));
    auto *connectRow = new QHBoxLayout;
    connectRow->addStretch(1);
    connectRow->addWidget(btnConnect);
    form->addRow(connectRow);
    row->addWidget(GroupBox1);
    row->addStretch(1);
    connectLayout->addLayout(row);
    connectLayout->addStretch(2);

    // The SQL page: the editor fills it.
    auto *dataLayout = new QVBoxLayout(tbDataBase);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    FSQLEditor = new TSQLEditor(tbDataBase);
    dataLayout->addWidget(FSQLEditor);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnOK = MakeButton(Panel1, "btnOK", QStringLiteral("OK"));
    btnCancel = MakeButton(Panel1, "btnCancel", QStringLiteral("Cancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addWidget(Panel1);

    tbcMain->setCurrentWidget(tbConnect);
    tbcMain->SetTabPosition(TTabPosition::None);
    btnOK->setDefault(true);
    btnOK->setFocus();
    if (TTranslate *translator = Translator())
        translator->Form(this);

    // Connected last, so no handler runs while the form is still being built and translated.
    connect(tbcMain, &QTabWidget::currentChanged, this, [this] { RunHandler(this, [this] { tbcMainChange(); }); });
    connect(btnConnect, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnConnectClick(); }); });
    connect(chkUseOSAuth, &QCheckBox::toggled, this, [this] { RunHandler(this, [this] { chkUseOSAuthChange(); }); });
    // Typing, not the dialog's own filling, writes into the source.
    for (QLineEdit *edit : {edtServerAddress, edtDBName, edtUserName, edtPassword})
        connect(edit, &QLineEdit::textEdited, this, [this] { DoChangeEdit(); });
    // accept() is a separate step after the handler, so the dialog also closes when btnOKClick
    // returns early because there is no source.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        RunHandler(this, [this] { btnOKClick(); });
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TDBForm::~TDBForm() = default;

// FDataBase is a raw pointer into the object that FDocument refers to, so the two must change
// together. A null document or one of another class makes it null, and the handlers test for that.
void TDBForm::SetDocument(const IDocument &ADocument)
{
    FDocument = ADocument;
    FDataBase = dynamic_cast<TCustomBase *>(ADocument.get());
}

void TDBForm::SaveParams()
{
    const TQRDParams &p = *FDataBase->Params();
    // The values are matched to TSavedParams by position. Most are strings, so a swapped pair
    // would compile and come back in the wrong fields on Cancel.
    FSaved = {p.ServerAddress, p.DBName, p.UserName, p.Password, p.OSAuthent, FDataBase->GetSQL()};
}

// Writes back the six values SaveParams took, so it needs a source and an earlier SaveParams;
// done() relies on Execute for that.
void TDBForm::RestoreParams()
{
    TQRDParams &p = *FDataBase->Params();
    p.ServerAddress = FSaved.ServerAddress;
    p.DBName = FSaved.DBName;
    p.UserName = FSaved.UserName;
    p.Password = FSaved.Password;
    p.OSAuthent = FSaved.OSAuthent;
    FDataBase->SetSQL(FSaved.SQL);
}

bool TDBForm::Execute(bool AIsEditing)
{
    if (!FDataBase)
        return false;
    // Must come before the page is chosen and the fields are filled, because the handlers those
    // steps set off can already change the source.
    SaveParams();
    tbcMain->setCurrentWidget(FDataBase->GetIsFile() ? tbDataBase : tbConnect);
    if (AIsEditing) {
        // A reference to the live parameters, not a copy. If OSAuthent is set, setChecked() below
        // runs chkUseOSAuthChange, which empties the name and password in the source, so the two
        // edits filled after it show empty text.
        const TQRDParams &p = *FDataBase->Params();
        // setText() does not emit textEdited, so filling one field does not make DoChangeEdit
        // write the still empty others into the source.
        edtServerAddress->setText(p.ServerAddress);
        edtDBName->setText(p.DBName);
        chkUseOSAuth->setChecked(p.OSAuthent);
        edtUserName->setText(p.UserName);
        edtPassword->setText(p.Password);
        // For a server this changes the page and so runs tbcMainChange, which falls back to the
        // connection page if the connection raises an error. For a file the page is already
        // current and no second signal comes.
        tbcMain->setCurrentWidget(tbDataBase);
    }
    // Centres the dialog over the active window. At 960 x 640 its own centre is (479, 319), so a
    // window centred at (800, 500) puts the top left corner at (321, 181).
    if (QWidget *window = QApplication::activeWindow(); window && window != this)
        move(window->geometry().center() - rect().center());
    // The open that made the source waits for this dialog: its progress must not cover it.
    const TProgressPause pause;
    return exec() == QDialog::Accepted;
}

bool TDBForm::ExecuteAndLoadEntity(const TzkEntityBundle &ABundle)
{
    throw Exception(QStringLiteral("%1 %2 - not implemented").arg(QStringLiteral("TDBForm"), EnumName(ABundle.Typ)));
}

// Runs on every page change, whether from Execute, from a successful connect or from its own
// fallback. It moves the default button to the one that fits the page, then gives the editor the
// connection and the source's SQL.
void TDBForm::tbcMainChange()
{
    const bool sqlPage = tbcMain->currentWidget() == tbDataBase;
    (sqlPage ? btnOK : btnConnect)->setDefault(true);
    if (!sqlPage || !FDataBase)
        return;
    try {
        FSQLEditor->SetConnection(&FDataBase->Connection());
    } catch (const Exception &e) {
        // A server that cannot be reached sends the user back to its settings.
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
        // Turning back re-enters this handler, which then only makes btnConnect the default
        // button. A file source has no server settings to correct, so it stays here. FSQLShown is
        // not set on this path, so a first failure cannot make OK overwrite the SQL.
        if (!FDataBase->GetIsFile())
            tbcMain->setCurrentWidget(tbConnect);
        return;
    }
    FSQLEditor->SetSQLText(FDataBase->GetSQL());
    FSQLShown = true;
}

void TDBForm::btnConnectClick()
{
    // The cast gives null for a missing source and for one that is not a server, and the click
    // then does nothing.
    auto *server = dynamic_cast<TCustomDataServer *>(FDataBase);
    if (!server)
        return;
    bool connected = false;
    {
        // The inner block ends the wait cursor's life before the page changes or a message box
        // opens.
        const std::unique_ptr<ICursorSaver> busy = TCursorSaver::Create(Qt::WaitCursor);
        connected = server->Connect(server->Params());
    }
    if (connected)
        tbcMain->setCurrentWidget(tbDataBase);
    else
        UserInterface().ShowMessage(TMsgDlgType::mtError,
                                    server->LoadError().isEmpty() ? QStringLiteral("Cannot connect to the database")
                                                                  : server->LoadError());
}

// Copies all four fields whichever one was typed in; OSAuthent is left to chkUseOSAuthChange.
void TDBForm::DoChangeEdit()
{
    if (!FDataBase)
        return;
    TQRDParams &p = *FDataBase->Params();
    p.ServerAddress = edtServerAddress->text();
    p.DBName = edtDBName->text();
    p.UserName = edtUserName->text();
    p.Password = edtPassword->text();
}

void TDBForm::chkUseOSAuthChange()
{
    const bool os = chkUseOSAuth->isChecked();
    edtUserName->setEnabled(!os);
    edtPassword->setEnabled(!os);
    if (!FDataBase)
        return;
    TQRDParams &p = *FDataBase->Params();
    p.OSAuthent = os;
    if (os) {
        // Cleared here as well as in the edits, because clear() does not emit textEdited and
        // DoChangeEdit would not run. Unticking the box does not bring the old values back; only
        // leaving without OK does.
        p.UserName.clear();
        p.Password.clear();
        edtUserName->clear();
        edtPassword->clear();
    }
}

void TDBForm::btnOKClick()
{
    if (!FDataBase)
        return;
    // Without the SQL page the editor never held the source's SQL.
    if (FSQLShown)
        FDataBase->SetSQL(FSQLEditor->SQLText());
    // The dialog closes with OK whatever the run reports; a failure is told.
    try {
        FDataBase->QueryData(FDataBase->GetSQL());
    } catch (const ELoadCancelled &) {
        // The source keeps the table it had.
    } catch (const Exception &e) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
    }
}

// Accept, reject, Escape and the window's close button all end here, which makes it the one place
// to undo. The values go back before exec() returns to Execute.
void TDBForm::done(int AResult)
{
    if (AResult != QDialog::Accepted && FDataBase)
        RestoreParams();
    QDialog::done(AResult);
}

void RegisterDBForm()
{
    const TDocumentClass classes[] = {TDataServerFirebird::StaticClass(), TOracleClient::StaticClass(),
                                      TDataServerMSSQL::StaticClass(),    TPostgresClient::StaticClass(),
                                      TMySQLClient::StaticClass(),        TMSAccessBase::StaticClass(),
                                      TSQLiteBase::StaticClass()};
    // The factory builds a fresh form for each call, so fields, saved parameters and FSQLShown
    // never carry over from one source to another.
    for (TDocumentClass documentClass : classes)
        TDataManager::RegisterDialog(documentClass, [] { return std::make_unique<TDBForm>(); });
}
