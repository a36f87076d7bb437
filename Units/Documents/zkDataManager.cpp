/*
 * Keeps one process-wide registry of document kinds and answers from it which class to create for
 * a file, a server name or a class name. Registration must come first, because the lookups only
 * scan what has been added, in the order it was added, and take the first match. Loading a file
 * goes from its extension to a kind, from the kind to a new document, and from there to the
 * document's own loader; a failure becomes a single exception type. The file chooser filters are
 * built from the same list, so a newly registered file kind appears there without further work.
 */
#include "Documents/zkDataManager.h"

#include "Documents/zkDocExcel.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/Workbook/HtmlTable.h"

#include <QFileInfo>
#include <QHash>

namespace {

struct TRegistry
{
    std::vector<TDescription> Kinds;
    QHash<TDocumentClass, TDocumentDialogClass> Dialogs;
    QHash<TDocumentClass, int> Images;
};

// The registry is a local static, built on the first call, so a registration made during the
// start-up of another unit finds it ready whatever the order of initialisation.
TRegistry &Registry()
{
    static TRegistry registry;
    return registry;
}

// Server and web kinds keep a plain name in Extension, not a mask, so file lists and file loading
// have to leave them out.
bool IsFileKind(const TDescription &d)
{
    return d.SourceType == TSourceType::FileData || d.SourceType == TSourceType::FileBase;
}

// The extension with its dot, lower-cased; empty for a name without one.
QString ExtensionKey(const QString &AFileName)
{
    // The folder part goes first, so that a dot in a folder name is not taken for the extension:
    // "v1.2/report" gives an empty key, "v1.2/a.tar.gz" gives ".gz".
    const QString fileName = QFileInfo(AFileName).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot).toLower();
}

// The text with the file name on a line of its own: "File %s not found!" gives
// "File", the name and "not found!", no line starting or ending with a blank.
QString WithNameLine(const QString &AFormat, const QString &AFileName)
{
    QString text = AFormat;
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at < 0)
        return text;
    // The replaced range grows over the blanks around "%s". In "File %s not found!" it starts as
    // 5..7 and widens to 4..8, so the line breaks take the place of the blanks.
    qsizetype from = at;
    qsizetype to = at + 2;
    while (from > 0 && text.at(from - 1).isSpace())
        --from;
    while (to < text.size() && text.at(to).isSpace())
        ++to;
    // A line break is added only on a side where text remains, so a format that starts or ends
    // with "%s" gets no empty line there.
    const QString line = (from > 0 ? QStringLiteral("\n") : QString()) + AFileName +
        (to < text.size() ? QStringLiteral("\n") : QString());
    return text.replace(from, to - from, line);
}

IDocument NewDocument(TDocumentClass AClass)
{
    // An abstract class such as TCustomBase has class info with an empty Create, so it can be
    // registered or named but raises here. A null class raises too, with an empty name in the
    // message.
    if (!AClass || !AClass->Create)
        throw Exception(
            QStringLiteral("TDataManager: class %1 cannot be created").arg(AClass ? AClass->ClassName : QString()));
    return AClass->Create();
}

// Compares the whole name, without splitting masks, and only among kinds of the given source type.
// No match gives null, while a matching kind whose class cannot be created raises in NewDocument.
IDocument FirstOfType(TSourceType AType, const QString &AName)
{
    for (const TDescription &d : Registry().Kinds)
        if (d.SourceType == AType && d.Extension.compare(AName, Qt::CaseInsensitive) == 0)
            return NewDocument(d.DocumentClass);
    return nullptr;
}

} // namespace

bool TDataManager::MasksMatch(const QString &AMasks, const QString &AKey)
{
    // A bare "*" mask becomes empty once its star is removed and would equal an empty key, so a
    // name without an extension is turned away first.
    if (AKey.isEmpty())
        return false;
    const QStringList masks = AMasks.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // For "*.xls; *.xlsx" and the key ".XLSX" the second mask is trimmed, loses its star and
    // equals the key. Only the leading star is special: "*.*" becomes ".*" and does not match
    // other extensions.
    for (QString mask : masks) {
        mask = mask.trimmed();
        if (mask.startsWith(QLatin1Char('*')))
            mask.remove(0, 1);
        if (mask.compare(AKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Duplicates are not checked. When two kinds share a mask, the one registered earlier wins in the
// lookups.
void TDataManager::RegisterDocument(const QString &AExtension, const QString &ADescription, TSourceType ASrcType,
                                    TDocumentClass ADocumentClass)
{
    Registry().Kinds.push_back({AExtension, ADescription, ASrcType, ADocumentClass});
}

void TDataManager::UnregisterDocument(const QString &AExtension)
{
    auto &kinds = Registry().Kinds;
    const QString key = AExtension.toLower();
    // Runs from the end because erasing shifts the later elements down; the indexes still to be
    // visited stay valid. Testing before the decrement also ends the unsigned count at zero
    // without wrapping.
    for (auto i = kinds.size(); i-- > 0;)
        if (kinds[i].Extension.contains(key))
            kinds.erase(kinds.begin() + qsizetype(i));
}

// A second registration for the same class replaces the first, unlike an image index, where a
// repeat raises.
void TDataManager::RegisterDialog(TDocumentClass ADocumentClass, const TDocumentDialogClass &ADialogClass)
{
    Registry().Dialogs.insert(ADocumentClass, ADialogClass);
}

void TDataManager::RegisterImageIdx(TDocumentClass ADocumentClass, int AImageIndex)
{
    auto &images = Registry().Images;
    if (images.contains(ADocumentClass))
        throw Exception(QStringLiteral("Duplicates not allowed"));
    images.insert(ADocumentClass, AImageIndex);
}

// Gives -1 for a class without a registered image.
int TDataManager::GetImageIdx(TDocumentClass ADocClass)
{
    return Registry().Images.value(ADocClass, -1);
}

const std::vector<TDescription> &TDataManager::DocumentKinds()
{
    return Registry().Kinds;
}

QString TDataManager::GetFileTypes()
{
    // The "*.qrd" mask is always present, although no kind has to be registered for it. With kinds
    // "*.xls;*.xlsx" and "*.csv" the result is "*.qrd;*.xls;*.xlsx;*.csv".
    QString types = QStringLiteral("*.qrd");
    for (const TDescription &d : Registry().Kinds)
        if (IsFileKind(d))
            types += QLatin1Char(';') + d.Extension;
    return types;
}

// Builds label and mask pairs separated by "|", the form ToChooserFilter takes apart again. A
// description or mask list must therefore not contain "|", or all later pairs would shift. The
// result is empty only when no kind at all is registered; with server kinds alone the two general
// entries remain.
QString TDataManager::GetFilterString()
{
    QStringList entries;
    for (const TDescription &d : Registry().Kinds)
        if (IsFileKind(d))
            entries << d.Description + QStringLiteral(" (") + d.Extension + QStringLiteral(")|") + d.Extension;
    if (Registry().Kinds.empty())
        return {};
    const QString types = GetFileTypes();
    QString filter = QStringLiteral("All files (") + types + QStringLiteral(")|") + types + QLatin1Char('|') +
        InstallationValues().AppDisplayName + QStringLiteral(" (*.qrd)|*.qrd");
    if (!entries.isEmpty())
        filter += QLatin1Char('|') + entries.join(QLatin1Char('|'));
    return filter;
}

QString TDataManager::ToChooserFilter(const QString &AFilter)
{
    const QStringList items = AFilter.split(QLatin1Char('|'));
    QStringList entries;
    // Takes the items two by two and ignores a last one without a partner. "Excel
    // (*.xls;*.xlsx)|*.xls;*.xlsx" has its label cut to "Excel" and its masks joined by blanks,
    // giving "Excel (*.xls *.xlsx)".
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        QString label = items[i];
        const qsizetype paren = label.indexOf(QLatin1Char('('));
        if (paren >= 0)
            label.truncate(paren);
        QString masks = items[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << label.trimmed() + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

// On false ADescription keeps what the caller had in it. The key starts with a dot, so a kind name
// such as "Bitrix24" does not match a file here.
bool TDataManager::GetDescriptionByFileName(const QString &AFileName, TDescription &ADescription)
{
    const QString key = ExtensionKey(AFileName);
    for (const TDescription &d : Registry().Kinds)
        if (MasksMatch(d.Extension, key)) {
            ADescription = d;
            return true;
        }
    return false;
}

bool TDataManager::IsDocumentRegistered(const QString &AFileName)
{
    TDescription d;
    return GetDescriptionByFileName(AFileName, d);
}

bool TDataManager::GetDescriptionByClassName(const QString &AClassName, TDescription &ADescription)
{
    if (AClassName.isEmpty())
        return false;
    // Kinds without a class are skipped before the name is read. The class name must match in
    // letter case, unlike masks and kind names.
    for (const TDescription &d : Registry().Kinds)
        if (d.DocumentClass && d.DocumentClass->ClassName == AClassName) {
            ADescription = d;
            return true;
        }
    return false;
}

bool TDataManager::LoadFromFile(const QString &AFileName, IDocument &ADocument, TFeedback *AFeedback)
{
    // Cleared before anything can fail, so the caller never keeps a document from an earlier load
    // next to a false answer or an exception.
    ADocument.reset();
    if (!QFileInfo(AFileName).isFile()) // a folder is no file either
        throw EFileNotLoaded(WithNameLine(GlobalStrings.FileNotFound, AFileName));
    const QString key = ExtensionKey(AFileName);
    // Points into the registry's vector, so no kind may be registered or removed while the load is
    // running.
    const TDescription *kind = nullptr;
    for (const TDescription &d : Registry().Kinds)
        if (IsFileKind(d) && MasksMatch(d.Extension, key)) {
            kind = &d;
            break;
        }
    // An extension without a file kind answers false and raises nothing, the same answer as for a
    // cancelled load.
    if (!kind)
        return false;
    // One exception leaves: a file that cannot be loaded, whatever the reason, is one
    // EFileNotLoaded naming it and the reason, and no document; a load the user
    // cancelled is no document and no exception.
    IDocument document;
    QString reason;
    bool loaded = false;
    // A reader shows nothing: without a caller's feedback the warnings stay with the
    // document (LoadWarning) for the caller to show.
    TWorkFeedback feedback(AFeedback, false);
    try {
        loaded = RunLoadCatching(
            AFileName,
            [&] {
                // Web applications save HTML pages under workbook extensions.
                if (kind->DocumentClass == TDocExcel::StaticClass() && !DetectHtmlContent(AFileName).isEmpty())
                    document = std::make_shared<TDocHTML>();
                else
                    document = NewDocument(kind->DocumentClass);
                // Ends with the lambda, also when the loader throws, so the document does not keep
                // using a feedback that lives only as long as this call.
                const TDocumentFeedbackScope lent(*document, feedback.Get());
                if (document->LoadFromFile(AFileName))
                    return true;
                reason = document->LoadError();
                return false;
            },
            reason);
    } catch (const ELoadCancelled &) {
        AppLog().Info({QStringLiteral("TDataManager.LoadFromFile"), AFileName, QStringLiteral("cancelled")});
        return false;
    }
    // The progress goes before the message, and the warnings come after the work.
    feedback.End();
    if (!loaded) {
        document.reset();
        QString text = WithNameLine(GlobalStrings.FileNotLoaded, AFileName);
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        throw EFileNotLoaded(text);
    }
    // Handed over only after a successful load; until then the document is known only to this
    // method.
    ADocument = document;
    return true;
}

bool TDataManager::CreateDocument(const QString &AFileOrDefineName, IDocument &ADocument)
{
    // A name with a dot is taken for a file name and cut to its extension, "report.xlsx" to
    // ".xlsx"; one without a dot, such as "Bitrix24", is compared whole. The answer is true or an
    // exception, never false.
    const QString key =
        AFileOrDefineName.contains(QLatin1Char('.')) ? ExtensionKey(AFileOrDefineName) : AFileOrDefineName;
    for (const TDescription &d : Registry().Kinds)
        if (MasksMatch(d.Extension, key)) {
            ADocument = NewDocument(d.DocumentClass);
            return true;
        }
    TzkSysUtils::ValueNotSupported(AFileOrDefineName, QStringLiteral("TDataManager.CreateDocument"));
}

bool TDataManager::CreateDialog(const IDocument &ADocument, std::shared_ptr<IDocumentDialog> &ADialog)
{
    ADialog.reset();
    if (!ADocument)
        return false;
    // Exactly the document's class: a descendant does not inherit its parent's dialog.
    const auto found = Registry().Dialogs.constFind(ADocument->GetDocumentClass());
    if (found == Registry().Dialogs.constEnd() || !*found)
        return false;
    auto dialog = std::make_shared<TDocumentDialog>(*found);
    // Document and dialog are linked in both directions before the caller receives the dialog.
    dialog->SetDocument(ADocument);
    ADocument->SetDialog(dialog);
    ADialog = dialog;
    return true;
}

bool TDataManager::CreateDialog(const QString &ADefineName, std::shared_ptr<IDocumentDialog> &ADialog)
{
    ADialog.reset();
    // The name must equal the kind's entire Extension text. The first such kind decides: if its
    // class has no dialog, the answer is false without a further search.
    for (const TDescription &d : Registry().Kinds)
        if (d.Extension.compare(ADefineName, Qt::CaseInsensitive) == 0)
            return CreateDialog(NewDocument(d.DocumentClass), ADialog);
    return false;
}

// Only creates the document; no connection is opened here. The caller still has to pass the
// parameters on and connect.
IDocument TDataManager::ConnectToServer(const TQRDParams &AParams)
{
    return FirstOfType(TSourceType::ServerData, AParams.DefineDB);
}

IDocument TDataManager::CreateDataBaseClient(const QString &ADefineDataBase)
{
    return FirstOfType(TSourceType::ServerData, ADefineDataBase);
}

IDocument TDataManager::CreateWebDataClient(const QString &ADefineDataBase)
{
    return FirstOfType(TSourceType::WebData, ADefineDataBase);
}

bool TDataManager::OpenDialog(QString &AFileName, const QString &AInitialDir)
{
    const QString chosen = UserInterface().OpenFileName(QString(), ToChooserFilter(GetFilterString()), AInitialDir);
    // An empty answer means nothing was chosen, and AFileName keeps its earlier value.
    if (chosen.isEmpty())
        return false;
    AFileName = chosen;
    return true;
}

bool TDataManager::OpenDialog(QString &AFileName, const TDescription &ADescription, const QString &AInitialDir)
{
    const QString filter = ADescription.Description + QLatin1Char('(') + ADescription.Extension + QStringLiteral(")|") +
        ADescription.Extension;
    const QString chosen = UserInterface().OpenFileName(QString(), ToChooserFilter(filter), AInitialDir);
    if (chosen.isEmpty())
        return false;
    AFileName = chosen;
    return true;
}

// Empties the containers but keeps the registry object, so kinds can be registered again
// afterwards. References and pointers to single descriptions are invalid after this call.
void TDataManager::UnInitialize()
{
    TRegistry &registry = Registry();
    registry.Kinds.clear();
    registry.Dialogs.clear();
    registry.Images.clear();
}
