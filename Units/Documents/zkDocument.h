#pragma once

#include "Documents/zkDataSet.h"
#include "Documents/zkGridArray.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class TDocument;
class TDocumentDialog;
class TQRDRating;
class TPropertiesArr;
struct TzkEntityBundle;

// Documents are shared: a project, a dialog and a loader may hold the same one.
using IDocument = std::shared_ptr<TDocument>;

// A load that ran out of memory; the document keeps what it held before.
ZK_DECLARE_EXCEPTION(EOutOfMemory, Exception)

// "There is not enough memory to open <file name>", translated.
QString OutOfMemoryMessage(const QString &AFileName);

// "Loading <file name>", translated: the step a document's load reports.
QString LoadingStepText(const QString &AFileName);

// Runs a load of `AFileName` and lets no failure out: an exception of any kind becomes
// the reason (an allocation failure the OutOfMemoryMessage) and the answer False. A
// cancelled load is no failure: ELoadCancelled goes on to the caller.
bool RunLoadCatching(const QString &AFileName, const std::function<bool()> &ALoad, QString &AReason);
// Runs a load of `AFileName` whose failures leave as exceptions of the system: an
// allocation failure as EOutOfMemory, another standard exception as an Exception.
bool RunLoadRaising(const QString &AFileName, const std::function<bool()> &ALoad);

// The class of a document, as the registry knows it: its name and how to make one.
struct TDocumentClassInfo
{
    QString ClassName;
    std::function<IDocument()> Create; // empty for an abstract class
};
using TDocumentClass = const TDocumentClassInfo *;

// Declares a concrete document's class object; pair it with ZK_DOCUMENT_CLASS_IMPL in the .cpp.
#define ZK_DOCUMENT_CLASS(Name)                                                                                        \
public:                                                                                                                \
    static TDocumentClass StaticClass();                                                                               \
    TDocumentClass GetDocumentClass() const override                                                                   \
    {                                                                                                                  \
        return StaticClass();                                                                                          \
    }

#define ZK_DOCUMENT_CLASS_IMPL(Name)                                                                                   \
    TDocumentClass Name::StaticClass()                                                                                 \
    {                                                                                                                  \
        static const TDocumentClassInfo info{QStringLiteral(#Name),                                                    \
                                             [] { return IDocument(std::make_shared<Name>()); }};                      \
        return &info;                                                                                                  \
    }

// What a CRM document offers the project layer.
class ICrmDocument
{
public:
    virtual ~ICrmDocument() = default;
    // False when there was no cache to clear.
    virtual bool ClearCache() = 0;
    virtual void FullUpdate() = 0;
    virtual void SaveUserFields() = 0;
};

// The workbook document's header and data block.
class IExcelParameters
{
public:
    virtual ~IExcelParameters() = default;
    virtual THeaderData GetHeaderData() const = 0;
};

// Status information that CRM documents fill, by status key.
using TStatusesFunnel = std::map<QString, std::unique_ptr<TStatusInfo>>;

// The text of the current loading step, for the open source dialog.
class ILoadingStatus
{
public:
    virtual ~ILoadingStatus() = default;
    virtual void SetLoadingStepStatus(const QString &AStatus) = 0;
};

// The dialog that opens, connects or edits a document. Implemented by the shell's
// and the CRM connectors' dialog forms.
class IDocumentDialog
{
public:
    virtual ~IDocumentDialog() = default;
    virtual void SetDocument(const IDocument &ADocument) = 0;
    virtual IDocument GetDocument() const = 0;
    // Modal; True when the document is ready to be analysed. `AIsEditing`: an open
    // document is edited rather than created.
    virtual bool Execute(bool AIsEditing) = 0;
    virtual bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) = 0;
    virtual bool Relogin() = 0;
};

// Forms that react to numbered messages (a long CRM load reports progress as 1025).
class IDialogMessageHandler
{
public:
    virtual ~IDialogMessageHandler() = default;
    virtual void HandleMessage(quint16 AMessageID) = 0;
};

// Makes the dialog form registered for a document class.
using TDocumentDialogClass = std::function<std::unique_ptr<IDocumentDialog>()>;

// The base of every data source.
class TDocument
{
public:
    TDocument();
    virtual ~TDocument();
    TDocument(const TDocument &) = delete;
    TDocument &operator=(const TDocument &) = delete;

    static TDocumentClass StaticClass();
    virtual TDocumentClass GetDocumentClass() const { return StaticClass(); }
    QString ClassName() const { return GetDocumentClass()->ClassName; }

    // Virtual operations in the order descendants extend them.
    virtual QString GetTypeName() const;
    virtual TGridArray &GetData();
    virtual TzkDataSet &GetDataSet();
    virtual QString GetFileTypes() const = 0;
    virtual QString GetFilterString() const = 0;
    virtual bool GetIsFile() const;
    // The document then works on `AParams`, which stays with the project file; none
    // gives the document its own object back.
    virtual void SetParams(TQRDParams *AParams);
    virtual bool LoadFromFile(const QString &AFileName);
    virtual bool Reload() = 0;
    virtual bool SilentLoad();
    virtual bool TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl);
    virtual void AddScoring(int ID, TScoring *AScroring);
    virtual void ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons);
    virtual void ScoringAddCustomFields(TQRDRating *ARating);
    virtual void ToCrmReportUpdate(TPropertiesArr *APropertiesArr);

    QString GetName() const;
    QString GetTemplateOrDocumentName(bool ALocalize, const QString &AShortName) const;
    void UpdateName(const QString &AShortName);
    void ClearData();

    // Never none: the document's own object until SetParams shares the project file's.
    TQRDParams *Params() const { return FParams; }
    QString FullPath() const { return FParams->DefinedName; }
    void SetFullPath(const QString &AFileName) { FParams->DefinedName = AFileName; }
    QString SQL() const { return FParams->SQL; }
    void SetSQL(const QString &ASQL) { FParams->SQL = ASQL; }

    // Why the last load answered False, for its caller to show with the file name;
    // empty when the document gave no reason.
    const QString &LoadError() const { return FLoadError; }
    // What the caller should tell the user about the last load that succeeded (lines it
    // left out), translated; empty when there is nothing to tell. The load's feedback
    // carries it as a warning too.
    const QString &LoadWarning() const { return FLoadWarning; }

    // The feedback the loads of this document report to and check; not owned. None
    // (the default): each load makes one of its own, shown to the user. A load that
    // is cancelled raises ELoadCancelled and leaves the document as it was.
    void SetFeedback(TFeedback *AFeedback) { FFeedback = AFeedback; }
    TFeedback *Feedback() const { return FFeedback; }
    // The feedback of the work that runs: the load's while one runs, else the one set
    // (null when none).
    TFeedback *WorkFeedback() const { return FLoadFeedback ? FLoadFeedback : FFeedback; }

    void SetData(const TGridArray &AData) { FData = AData; }
    std::shared_ptr<TDocumentDialog> Dialog() const { return FDialog.lock(); }
    void SetDialog(const std::shared_ptr<TDocumentDialog> &ADialog) { FDialog = ADialog; }
    TGridArrayWrapper &DataObj() { return *FDataObj; }
    const TZkFieldTypes &ColumnTypes() const { return FDataObj->ColumnTypes; }
    bool IsDataSet() const { return FIsDataSet; }
    void SetIsDataSet(bool AValue) { FIsDataSet = AValue; }
    bool IsShowDialog() const { return FIsShowDialog; }
    void SetIsShowDialog(bool AValue) { FIsShowDialog = AValue; }
    QString DocumentLabelPrefix() const { return FDocumentLabelPrefix; }
    void SetDocumentLabelPrefix(const QString &AValue) { FDocumentLabelPrefix = AValue; }
    TStatusesFunnel &StatusesFunnel() { return FStatusesFunnel; }

protected:
    // Open for the time of a load and of the loads it runs: LoadFeedback() is then the
    // feedback set, else one the outermost scope makes and ends (finished; its warnings
    // told only with ATellWarnings: a reader leaves them to its caller).
    class TLoadScope
    {
    public:
        explicit TLoadScope(TDocument &ADocument, bool ATellWarnings = false);
        ~TLoadScope();
        TLoadScope(const TLoadScope &) = delete;
        TLoadScope &operator=(const TLoadScope &) = delete;

    private:
        TDocument &FDocument;
        TFeedback *FOuter;
        std::optional<TWorkFeedback> FWork;
    };
    // The feedback of the load that runs; outside a load one that reports nowhere.
    TFeedback &LoadFeedback();

    // Path and name of the document, kept while a load runs so that a failed one can
    // put them back.
    struct TLoadIdentity
    {
        QString Path;
        QString Name;
    };
    TLoadIdentity SaveIdentity() const { return {FullPath(), FName}; }
    void RestoreIdentity(const TLoadIdentity &AIdentity);
    // Runs a load of `AFileName` in a load scope that leaves the table alone unless it
    // succeeds: on False or an exception the path and name are put back; failures leave
    // as RunLoadRaising raises them.
    bool LoadKeepingIdentity(const QString &AFileName, const std::function<bool()> &ALoad);
    // The table becomes `AData` (the wrapper forgets how it sized the old rows).
    void ReplaceData(TGridArray &&AData);

    std::weak_ptr<TDocumentDialog> FDialog; // the wrapper belongs to whoever asked for it
    QString FName;
    std::unique_ptr<TQRDParams> FOwnParams; // created with the document
    TQRDParams *FParams; // FOwnParams or the project file's; not owned
    TGridArray FData;
    std::unique_ptr<TzkDataSet> FDataSet;
    bool FIsShowDialog = true;
    bool FIsDataSet = false;
    std::unique_ptr<TGridArrayWrapper> FDataObj;
    QString FDocumentLabelPrefix;
    TStatusesFunnel FStatusesFunnel;
    QString FLoadError;
    QString FLoadWarning;

private:
    TFeedback *FFeedback = nullptr;
    TFeedback *FLoadFeedback = nullptr; // while a load runs
    TFeedback FQuietFeedback{false};
};

// For its lifetime the loads of a document report to AFeedback (none: each to one of its
// own), so that a caller's longer work shows one progress and one Cancel.
class TDocumentFeedbackScope
{
public:
    TDocumentFeedbackScope(TDocument &ADocument, TFeedback *AFeedback)
        : FDocument(ADocument), FPrevious(ADocument.Feedback())
    {
        ADocument.SetFeedback(AFeedback);
    }
    ~TDocumentFeedbackScope() { FDocument.SetFeedback(FPrevious); }
    TDocumentFeedbackScope(const TDocumentFeedbackScope &) = delete;
    TDocumentFeedbackScope &operator=(const TDocumentFeedbackScope &) = delete;

private:
    TDocument &FDocument;
    TFeedback *FPrevious;
};

// Wraps the dialog form of a document kind; owns the form.
class TDocumentDialog final : public IDocumentDialog, public ILoadingStatus
{
public:
    explicit TDocumentDialog(const TDocumentDialogClass &ADialogClass);
    ~TDocumentDialog() override;

    IDocumentDialog *GetDialog() const { return FDialogForm.get(); }
    ILoadingStatus *Status() const { return FStatus; }

    void SetDocument(const IDocument &ADocument) override;
    IDocument GetDocument() const override;
    bool Execute(bool AIsEditing) override;
    bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) override;
    bool Relogin() override;
    void SetLoadingStepStatus(const QString &AStatus) override;

    void SendMessage(quint16 AMessageID);

private:
    std::unique_ptr<IDocumentDialog> FDialogForm;
    ILoadingStatus *FStatus = nullptr;
};
