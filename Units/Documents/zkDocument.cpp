/*
 * Holds what the document kinds share: path and name, the grid array, the feedback of a running
 * load, and the wrapper around a kind's dialog form. A load passes through RunLoadCatching or
 * RunLoadRaising, which turn exceptions into a reason text or into the system's own exception
 * types. LoadKeepingIdentity adds the rollback: it opens a TLoadScope, notes path and name, runs
 * the load and puts both back unless it succeeded. The path lives in the TQRDParams that FParams
 * points to, so it moves with the object SetParams chooses.
 */
#include "Documents/zkDocument.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"

#include <QFileInfo>

#include <new>

QString OutOfMemoryMessage(const QString &AFileName)
{
    QString text = TzkSysUtils::TranslateText(QStringLiteral("There is not enough memory to open %s"));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    // A translation without the placeholder is returned as it is.
    if (at >= 0)
        text.replace(at, 2, QFileInfo(AFileName).fileName());
    return text;
}

QString LoadingStepText(const QString &AFileName)
{
    QString text = TzkSysUtils::TranslateText(QStringLiteral("Loading %s"));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, QFileInfo(AFileName).fileName());
    return text;
}

// AReason is written only when an exception is caught. A load that simply answers False leaves it
// untouched, so text from an earlier call would remain in it.
bool RunLoadCatching(const QString &AFileName, const std::function<bool()> &ALoad, QString &AReason)
{
    try {
        return ALoad();
    } catch (const ELoadCancelled &) {
        // Caught ahead of the other handlers, so that none of them turns the cancel into a reason
        // and the answer False.
        throw;
    } catch (const Exception &e) {
        AReason = e.Message();
    } catch (const std::bad_alloc &) {
        AReason = OutOfMemoryMessage(AFileName);
    } catch (const std::exception &e) {
        AReason = QString::fromLocal8Bit(e.what());
    }
    return false;
}

bool RunLoadRaising(const QString &AFileName, const std::function<bool()> &ALoad)
{
    try {
        return ALoad();
    } catch (const Exception &) {
        // Goes out unchanged, so callers can still tell the exception types apart.
        throw;
    } catch (const std::bad_alloc &) {
        AppLog().WarnValues({QStringLiteral("TDocument.Load"), AFileName, QStringLiteral("out of memory")});
        throw EOutOfMemory(OutOfMemoryMessage(AFileName));
    } catch (const std::exception &e) {
        throw Exception(QString::fromLocal8Bit(e.what()));
    }
}

TDocumentClass TDocument::StaticClass()
{
    // One static object, so every call gives the same pointer. Create stays empty because an
    // abstract class cannot be made.
    static const TDocumentClassInfo info{QStringLiteral("TDocument"), {}};
    return &info;
}

// FParams is set from FOwnParams, which must therefore be declared before it. FDataObj keeps the
// address of FData, so the grid array may be refilled but must stay the same object.
TDocument::TDocument()
    : FOwnParams(std::make_unique<TQRDParams>()), FParams(FOwnParams.get()), FDataSet(std::make_unique<TzkDataSet>()),
      FDataObj(std::make_unique<TGridArrayWrapper>(&FData))
{}

TDocument::~TDocument() = default;

QString TDocument::GetTypeName() const
{
    // The class prefix goes: "TDocExcel" becomes "DocExcel".
    const QString name = ClassName();
    return name.startsWith(QLatin1Char('T')) ? name.mid(1) : name;
}

TGridArray &TDocument::GetData()
{
    return FData;
}

TzkDataSet &TDocument::GetDataSet()
{
    return *FDataSet;
}

bool TDocument::GetIsFile() const
{
    return true;
}

void TDocument::SetParams(TQRDParams *AParams)
{
    FParams = AParams ? AParams : FOwnParams.get();
}

bool TDocument::LoadFromFile(const QString &AFileName)
{
    // The base only remembers the path; reading the file is left to the descendants.
    SetFullPath(AFileName);
    return false;
}

bool TDocument::SilentLoad()
{
    return false;
}

bool TDocument::TryPKColumnValueToUrl(int, int, QString &)
{
    return false;
}

void TDocument::AddScoring(int, TScoring *)
{}
void TDocument::ScoringUpdate(TQRDRating *, const QList<TTimon *> &)
{}
void TDocument::ScoringAddCustomFields(TQRDRating *)
{}
void TDocument::ToCrmReportUpdate(TPropertiesArr *)
{}

QString TDocument::GetName() const
{
    // A file document with a path is named after the file, whatever UpdateName stored in FName.
    if (GetIsFile() && !FullPath().isEmpty())
        return QFileInfo(FullPath()).fileName();
    return FName;
}

QString TDocument::GetTemplateOrDocumentName(bool, const QString &AShortName) const
{
    // For "sales.2020.xlsx" and the short name "Q1" this gives "sales.2020 Q1". A label prefix
    // replaces the file part, and trimming drops the blank when the short name is empty.
    QString base = FullPath().isEmpty() ? GetTypeName() : QFileInfo(FullPath()).completeBaseName();
    if (!FDocumentLabelPrefix.isEmpty())
        base = FDocumentLabelPrefix;
    return (base + QLatin1Char(' ') + AShortName).trimmed();
}

void TDocument::UpdateName(const QString &AShortName)
{
    FName = GetTemplateOrDocumentName(true, AShortName);
}

void TDocument::ClearData()
{
    FDataObj->Clear(); // through the wrapper, which then forgets how it sized the rows
}

void TDocument::ReplaceData(TGridArray &&AData)
{
    ClearData();
    FData = std::move(AData);
}

TDocument::TLoadScope::TLoadScope(TDocument &ADocument, bool ATellWarnings)
    : FDocument(ADocument), FOuter(ADocument.FLoadFeedback)
{
    // A load inside another load makes no work of its own and reports to the outer one.
    if (FOuter)
        return;
    FWork.emplace(ADocument.FFeedback, ATellWarnings);
    ADocument.FLoadFeedback = FWork->Get();
}

TDocument::TLoadScope::~TLoadScope()
{
    // Runs before FWork is destroyed, so FLoadFeedback never points to a work that has ended.
    FDocument.FLoadFeedback = FOuter;
}

TFeedback &TDocument::LoadFeedback()
{
    return FLoadFeedback ? *FLoadFeedback : FQuietFeedback;
}

void TDocument::RestoreIdentity(const TLoadIdentity &AIdentity)
{
    SetFullPath(AIdentity.Path);
    FName = AIdentity.Name;
}

bool TDocument::LoadKeepingIdentity(const QString &AFileName, const std::function<bool()> &ALoad)
{
    // Opened first, so the feedback stays in place until path and name are back.
    const TLoadScope scope(*this);
    const TLoadIdentity previous = SaveIdentity();
    bool loaded = false;
    try {
        loaded = RunLoadRaising(AFileName, ALoad);
    } catch (...) {
        RestoreIdentity(previous);
        throw;
    }
    if (!loaded)
        RestoreIdentity(previous);
    return loaded;
}

// --- TDocumentDialog

TDocumentDialog::TDocumentDialog(const TDocumentDialogClass &ADialogClass) : FDialogForm(ADialogClass())
{
    if (!FDialogForm)
        throw Exception(QStringLiteral("TDocumentDialog: the dialog class made no form"));
    // Null for a form that shows no loading status; SetLoadingStepStatus then does nothing.
    FStatus = dynamic_cast<ILoadingStatus *>(FDialogForm.get());
}

TDocumentDialog::~TDocumentDialog() = default;

void TDocumentDialog::SetDocument(const IDocument &ADocument)
{
    FDialogForm->SetDocument(ADocument);
}

IDocument TDocumentDialog::GetDocument() const
{
    return FDialogForm->GetDocument();
}

bool TDocumentDialog::Execute(bool AIsEditing)
{
    return FDialogForm->Execute(AIsEditing);
}

bool TDocumentDialog::ExecuteAndLoadEntity(const TzkEntityBundle &ABundle)
{
    return FDialogForm->ExecuteAndLoadEntity(ABundle);
}

bool TDocumentDialog::Relogin()
{
    return FDialogForm->Relogin();
}

void TDocumentDialog::SetLoadingStepStatus(const QString &AStatus)
{
    if (FStatus)
        FStatus->SetLoadingStepStatus(AStatus);
}

void TDocumentDialog::SendMessage(quint16 AMessageID)
{
    // A form that handles no messages simply ignores them.
    if (auto *handler = dynamic_cast<IDialogMessageHandler *>(FDialogForm.get()))
        handler->HandleMessage(AMessageID);
}
