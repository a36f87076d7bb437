#pragma once

#include "Documents/zkDocument.h"

#include "Platform/Exception.h"
#include "Platform/zkEnum.h"

#include <QString>

#include <vector>

ZK_ENUM(TSourceType, FileData, FileBase, ServerData, WebData)

// A file that is missing or cannot be opened; the message, for the user, names the
// file and the reason.
ZK_DECLARE_EXCEPTION(EFileNotLoaded, Exception)

// One registered document kind.
struct TDescription
{
    QString Extension; // a file mask list such as "*.xls;*.xlsx;*.xlsm", or a kind name such as "Bitrix24"
    QString Description; // display name
    TSourceType SourceType = TSourceType::FileData;
    TDocumentClass DocumentClass = nullptr;
};

// The registry of document kinds, their dialogs and images. Class-level only: filled
// at start-up on the main thread, read-only afterwards.
class TDataManager
{
public:
    TDataManager() = delete;

    static void RegisterDocument(const QString &AExtension, const QString &ADescription, TSourceType ASrcType,
                                 TDocumentClass ADocumentClass);
    static void UnregisterDocument(const QString &AExtension);
    static void RegisterDialog(TDocumentClass ADocumentClass, const TDocumentDialogClass &ADialogClass);
    static void RegisterImageIdx(TDocumentClass ADocumentClass, int AImageIndex);
    static int GetImageIdx(TDocumentClass ADocClass);

    static const std::vector<TDescription> &DocumentKinds();
    static QString GetFileTypes();
    static QString GetFilterString();

    static bool GetDescriptionByFileName(const QString &AFileName, TDescription &ADescription);
    static bool IsDocumentRegistered(const QString &AFileName);
    // False for a class no kind is registered with; the caller tells the user.
    static bool GetDescriptionByClassName(const QString &AClassName, TDescription &ADescription);

    // Opens a file of a registered kind. A file that is missing or cannot be loaded raises
    // EFileNotLoaded, whose message (with the document's reason) the caller shows; a load
    // the user cancelled answers False and raises nothing. The load reports to AFeedback
    // when given, which then carries the document's warnings (lines left out) to its
    // owner; else to one of its own, whose warnings are shown once the load is done.
    static bool LoadFromFile(const QString &AFileName, IDocument &ADocument, TFeedback *AFeedback = nullptr);
    static bool CreateDocument(const QString &AFileOrDefineName, IDocument &ADocument);
    static bool CreateDialog(const IDocument &ADocument, std::shared_ptr<IDocumentDialog> &ADialog);
    static bool CreateDialog(const QString &ADefineName, std::shared_ptr<IDocumentDialog> &ADialog);
    // A new document of the server kind named by AParams.DefineDB; none when no kind is.
    static IDocument ConnectToServer(const TQRDParams &AParams);
    static IDocument CreateDataBaseClient(const QString &ADefineDataBase);
    static IDocument CreateWebDataClient(const QString &ADefineDataBase);

    static bool OpenDialog(QString &AFileName, const QString &AInitialDir);
    static bool OpenDialog(QString &AFileName, const TDescription &ADescription, const QString &AInitialDir);

    static void UnInitialize();

    // True when `AMasks` (";"-separated masks or a kind name) names the key: a file
    // extension with its dot, or a kind name. Case is ignored.
    static bool MasksMatch(const QString &AMasks, const QString &AKey);
    // "Desc (masks)|masks|..." as the file chooser's "Desc (*.a *.b);;..." filter.
    static QString ToChooserFilter(const QString &AFilter);
};
