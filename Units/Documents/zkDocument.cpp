#include "zkDocument.h"

#include <QFileInfo>

TDocumentClass TDocument::StaticClass()
{
    static const TDocumentClassInfo info{QStringLiteral("TDocument"), {}};
    return &info;
}

TDocument::TDocument()
    : FDataSet(std::make_unique<TzkDataSet>())
    , FDataObj(std::make_unique<TGridArrayWrapper>(&FData))
{
}

TDocument::~TDocument() = default;

QString TDocument::GetTypeName() const
{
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

bool TDocument::LoadFromFile(const QString &AFileName)
{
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

void TDocument::AddScoring(int, TScoring *) {}
void TDocument::ScoringUpdate(TQRDRating *, const QList<TTimon *> &) {}
void TDocument::ScoringAddCustomFields(TQRDRating *) {}
void TDocument::ToCrmReportUpdate(TPropertiesArr *) {}

QString TDocument::GetName() const
{
    if (GetIsFile() && !FullPath().isEmpty())
        return QFileInfo(FullPath()).fileName();
    return FName;
}

QString TDocument::GetTemplateOrDocumentName(bool, const QString &AShortName) const
{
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
    FData.clear();
}

// --- TDocumentDialog

TDocumentDialog::TDocumentDialog(const TDocumentDialogClass &ADialogClass)
    : FDialogForm(ADialogClass())
{
    if (!FDialogForm)
        throw Exception(QStringLiteral("TDocumentDialog: the dialog class made no form"));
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
    if (auto *handler = dynamic_cast<IDialogMessageHandler *>(FDialogForm.get()))
        handler->HandleMessage(AMessageID);
}
