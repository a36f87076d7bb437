// The project: its project file, document, kernel and presenter; opening, saving
// and reloading; filling the kernel from the document.

#include "Kernel/zkProject.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Foundation/Project/XML.Helpers.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QFileInfo>

#include <algorithm>
#include <new>
#include <set>
#include <unordered_map>

namespace {

// A server that could not be reached says why (a file's reader gives its reason to the
// data manager instead).
void TellServerError(const TDocument &ADocument)
{
    if (!ADocument.GetIsFile() && !ADocument.LoadError().isEmpty())
        UserInterface().ShowMessage(TMsgDlgType::mtError, ADocument.LoadError());
}

// One dialog for the whole process, shared by the projects. It is created empty on first use, so
// it can be set at any point of the start-up.
TProject::TSettingsDialog &SettingsDialog()
{
    static TProject::TSettingsDialog dialog;
    return dialog;
}

// Raised in place of calling front() on an empty vector, which would be undefined behaviour.
[[noreturn]] void RaiseNoDocument()
{
    throw Exception(QStringLiteral("List index out of bounds (0)"));
}

// The two references are assigned after the XML clone, so the copy has them whatever the XML form
// carries.
std::unique_ptr<TQRDParams> CopyOfParams(const TQRDParams &AParams)
{
    std::unique_ptr<TQRDParams> copy = XmlClone(AParams);
    copy->PasswordRef = AParams.PasswordRef;
    copy->ApiKeyRef = AParams.ApiKeyRef;
    return copy;
}

// Fills an existing object instead of replacing it, so pointers to ATo stay valid. The values
// travel through an XML tree in memory, and the user fields are cleared first so that old entries
// do not stay beside those read.
void CopyParamsInto(const TQRDParams &AFrom, TQRDParams &ATo)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("XMLFile");
    WriteObject(root, AFrom);
    ATo.UserFields()->Clear();
    ReadObject(root, ATo);
    ATo.PasswordRef = AFrom.PasswordRef;
    ATo.ApiKeyRef = AFrom.ApiKeyRef;
}

// The parameter object the document works on (database documents keep their own pointer).
TQRDParams *WorkingParams(TDocument *ADocument)
{
    if (auto *base = dynamic_cast<TCustomBase *>(ADocument))
        return base->Params();
    return ADocument->Params();
}

// The project file's source element owns the parameters the document works on; a
// document the project lets go of gets a copy of its own, so it never points into a
// freed project file and no object is freed twice.
void DetachParams(TDocument *ADocument)
{
    // The values must be copied while the old pointer is still set. After SetParams(nullptr) the
    // code counts on WorkingParams() still giving an object, the document's own, and fills that
    // one.
    const std::unique_ptr<TQRDParams> copy = CopyOfParams(*WorkingParams(ADocument));
    ADocument->SetParams(nullptr);
    CopyParamsInto(*copy, *WorkingParams(ADocument));
}

// A kind that cannot be made raises its reason ("Bitrix24 is not available in this
// version.", no registered kind for that name); the caller's handler shows it.
bool CreateDocumentOfKind(const QString &AName, IDocument &ADocument)
{
    return TDataManager::CreateDocument(AName, ADocument) && ADocument;
}

QString LastPathComponent(const QString &AName)
{
    // Both separators are looked for, since a project may have been saved on another platform,
    // where QFileInfo would not split the name. In "C:\data\a.xls" the last one is at 7, giving
    // "a.xls"; with none the result is -1 and the whole name is returned.
    const qsizetype slash = std::max(AName.lastIndexOf(QLatin1Char('/')), AName.lastIndexOf(QLatin1Char('\\')));
    return AName.mid(slash + 1);
}

// The document's table as wide as its header, with AExtra empty columns at the right.
// The grid keeps its cells by column, so the copy takes whole columns, not cells.
TGridArray CopyOfTable(const TGridArray &ASource, int AExtra, TFeedback &AFeedback)
{
    // The header row decides the width; an empty table has none to ask, hence 0.
    const qsizetype cols = ASource.isEmpty() ? 0 : ASource.RowWidth(0);
    TGridArray data;
    {
        // The inner block ends this part of the progress before Advance() below reports on the
        // scale of the whole copy.
        const TFeedbackPart copy(AFeedback, 0, 60);
        data = ASource.Copy(AFeedback.Callback());
    }
    // Brings shorter rows to the header's width first; the second call then adds the extra columns
    // to a table that is already rectangular.
    data.GrowRows(data.size(), cols);
    AFeedback.Advance(70, 100);
    data.GrowRows(data.size(), cols + AExtra);
    AFeedback.Advance(80, 100);
    const TFeedbackPart squeeze(AFeedback, 80, 100);
    data.squeeze(AFeedback.Callback());
    return data;
}

// The shares of a kernel load's progress: copying the document's table, the loader,
// then the periods.
constexpr double CopyEnd = 5;
constexpr double LoaderEnd = 95;

QString NoDataMessage()
{
    return GlobalStrings.Error + QStringLiteral(": ") + GlobalStrings.NoData;
}

} // namespace

void TProject::SetSettingsDialog(TSettingsDialog ADialog)
{
    SettingsDialog() = std::move(ADialog);
}

// ---- Life -------------------------------------------------------------------------------------

TProject::TProject()
{
    // FQrdFile owns the elements that FQRD and the kernel point to, so it is made first and must
    // outlive both. Whatever replaces its tree has to fetch these pointers again, as
    // LoadFromFile() does.
    FQrdFile = std::make_unique<TQRDQrdFile>();
    FQrdFile->AppVersion = AppVersionText();
    FQRD = FQrdFile->Project();
    FQRD->IsBars = false;
    FQRD->ComparePeriod = TComparePeriod::Previous;
    FQRD->PeriodFast = TPeriodFast::All;
    FFin = std::make_unique<TFinance>();
    FFin->SetProject(this);
    FFin->SetQRD(FQrdFile->Kernel());
    FFin->SetQrdFile(FQrdFile.get());
    FFinUi = std::make_unique<TFinanceDataPresentation>(FFin.get());
    FFin->SetOnShowSettings([this](TFinance *AFin) { return DoShowSettings(AFin); });
}

TProject::~TProject()
{
    // An analysis of a large file takes hundreds of MB; closing it gives them back.
    const THeapReleaseScope release;
    // The order follows who points to whom: the presenter uses the kernel, the kernel uses the
    // document and the project file, and the documents work on parameters inside that file. The
    // file therefore goes last, after the documents have got copies of their own.
    FFinUi.reset();
    FFin.reset();
    for (const IDocument &doc : FDocuments)
        DetachParams(doc.get());
    FDocuments.clear();
    FQrdFile.reset();
}

bool TProject::DoShowSettings(TFinance *AFin)
{
    // With no dialog registered the settings count as accepted, so a load can run without a user
    // interface.
    const TSettingsDialog &dialog = SettingsDialog();
    return !dialog || dialog(AFin, FIsSilentMode);
}

// ---- Names ------------------------------------------------------------------------------------

bool TProject::IsQrdFileCheck(const QString &AFileName)
{
    // Looks at the last extension and minds its case: "a.qrd" passes, while "a.qrd.bak", "a.QRD"
    // and a name without a dot do not.
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && AFileName.mid(dot) == QStringLiteral(".qrd");
}

QString TProject::GetFileTypes()
{
    return QStringLiteral("*.qrd");
}

QString TProject::GetFilterString()
{
    return InstallationValues().AppDisplayName + QStringLiteral(" (*.qrd)|*.qrd");
}

// The first document is the active one; AddDocument() keeps the list at one entry. Raises when
// there is none, so callers need not test the result for null.
TDocument *TProject::ActiveDocument() const
{
    if (FDocuments.empty())
        RaiseNoDocument();
    return FDocuments.front().get();
}

// The project file's name wins over the document's. With no project file and no document this
// raises.
QString TProject::DocumentName() const
{
    if (!FFileFullName.isEmpty())
        return QFileInfo(FFileFullName).fileName();
    return ActiveDocument()->GetName();
}

// Empty for a document that comes from a server, as it has no path.
QString TProject::DocumentFullName() const
{
    if (IsQrdFile())
        return FFileFullName;
    const TDocument *doc = ActiveDocument();
    return doc->GetIsFile() ? doc->FullPath() : QString();
}

// ---- Opening ----------------------------------------------------------------------------------

bool TProject::CreateFromFileName(const QString &AFileName, std::unique_ptr<TProject> &AProject, TFeedback *AFeedback)
{
    // Emptied first, so a false return leaves the caller with no project.
    AProject.reset();
    QString name = AFileName;
    if (name.isEmpty() && !TDataManager::OpenDialog(name, ExamplesFolder))
        return false;
    auto project = std::make_unique<TProject>();
    bool result = false;
    if (IsQrdFileCheck(name)) {
        result = project->LoadFromFile(name, AFeedback);
    } else {
        IDocument document;
        // A file that cannot be loaded is reported here and turns into a false result. Exceptions
        // of other types go on to the caller.
        try {
            result = TDataManager::LoadFromFile(name, document, AFeedback);
        } catch (const EFileNotLoaded &e) {
            ShowErrorMessage(e.Message());
        }
        // A given feedback carries the warnings to its owner.
        if (result && !AFeedback && !document->LoadWarning().isEmpty())
            UserInterface().ShowMessage(TMsgDlgType::mtWarning, document->LoadWarning());
        // A kind of document without a dialog is added as it is. Where there is a dialog its
        // answer decides, and the document is taken from the dialog rather than from the local
        // variable.
        if (result) {
            std::shared_ptr<IDocumentDialog> dialog;
            if (TDataManager::CreateDialog(document, dialog)) {
                result = dialog->Execute(false);
                if (result)
                    project->AddDocument(dialog->GetDocument());
                else if (!document->LoadError().isEmpty())
                    // The region the dialog chose did not load; the user hears why once.
                    ShowErrorMessage(document->LoadError());
            } else {
                project->AddDocument(document);
            }
        }
        // A table opened directly has no project file yet. A .qrd takes the other branch, where
        // LoadFromFile() clears the mark.
        project->SetNeedSave(true);
    }
    // The project is handed over only with a document in it; otherwise it is destroyed on return.
    if (result && !project->Documents().empty())
        AProject = std::move(project);
    return bool(AProject);
}

bool TProject::CreateFromDefineName(const QString &ADefineName, std::unique_ptr<TProject> &AProject)
{
    AProject.reset();
    IDocument document;
    if (!CreateDocumentOfKind(ADefineName, document))
        return false;
    std::shared_ptr<IDocumentDialog> dialog;
    // A dialog is required here, unlike in CreateFromFileName(): without one, or when the user
    // cancels, no project is made.
    if (!TDataManager::CreateDialog(document, dialog) || !dialog->Execute(false))
        return false;
    auto project = std::make_unique<TProject>();
    project->AddDocument(dialog->GetDocument());
    project->SetNeedSave(true);
    AProject = std::move(project);
    return true;
}

bool TProject::LoadFromFile(const QString &AFileName, TFeedback *AFeedback)
{
    // Set before a document is added, because AddDocument() names the kernel's project after
    // DocumentName(), which prefers this path.
    FFileFullName = AFileName;
    FFin->SetIsTemplate(false);
    // The file's tree replaces the sources the documents work on.
    for (const IDocument &doc : FDocuments)
        DetachParams(doc.get());
    FQrdFile->LoadFromFile(AFileName, AFeedback);
    // The file's tree replaced the elements the project and kernel pointed at.
    FQRD = FQrdFile->Project();
    FFin->SetQRD(FQrdFile->Kernel());
    // Older and newer versions are refused alike. The test has to follow the reading, since the
    // version comes from the file.
    if (FQrdFile->QrdVersion != TQRDQrdFile::CurrentVersion) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, GlobalStrings.QrdFileVerWrong);
        return false;
    }
    FDocuments.clear();
    const QString folder = QFileInfo(AFileName).absolutePath();
    // The sources are tried in order until one loads. One that has no name, is not found, cannot
    // be made or fails to load is passed over, and the next is tried.
    for (TQRDSource *source : *FQrdFile->DataSources()) {
        const TQRDParams *params = source->Params();
        if (!params || params->DefinedName.isEmpty())
            continue;
        QString name = params->DefinedName;
        // A name with an extension is taken as a file; another is the name of a document kind and
        // is used unchanged.
        if (!QFileInfo(name).suffix().isEmpty()) {
            const QFileInfo info(name);
            const bool hasFolder = name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
            // A project moved together with its data still opens: if "C:/Data/deals.xlsx" is gone
            // and the project is in "D:/Copy", then "D:/Copy/deals.xlsx" is tried. A name without
            // a folder is looked for beside the project, not in the current directory.
            if (!hasFolder || !info.exists()) {
                name = folder + QLatin1Char('/') + LastPathComponent(name);
                if (!QFileInfo::exists(name)) {
                    UserInterface().ShowMessage(TMsgDlgType::mtError,
                                                QStringLiteral("File not found! ") + params->DefinedName);
                    continue;
                }
            }
        }
        IDocument document;
        if (!CreateDocumentOfKind(name, document))
            continue;
        // The document must have its parameters before it loads. For now it shares the object
        // owned by the source; a failed load below detaches it again.
        document->SetParams(source->Params());
        bool loaded = false;
        {
            const TDocumentFeedbackScope feedback(*document, AFeedback);
            loaded = document->GetIsFile() ? document->LoadFromFile(name) : document->SilentLoad();
        }
        if (loaded) {
            // AddDocument() clears and rebuilds the very list this loop walks, so the loop has to
            // end at once: source and the iterator are no longer valid.
            AddDocument(document);
            break;
        }
        TellServerError(*document);
        DetachParams(document.get());
    }
    if (FDocuments.empty())
        return false;
    FNeedSave = false;
    return true;
}

void TProject::AddDocument(const IDocument &ADocument)
{
    // Another document replaces the present one, which is detached while its source still exists.
    // Adding the same document again keeps it and just renews its source.
    if (FDocuments.empty()) {
        FDocuments.push_back(ADocument);
    } else if (FDocuments.front() != ADocument) {
        for (const IDocument &doc : FDocuments)
            DetachParams(doc.get());
        FDocuments.clear();
        FDocuments.push_back(ADocument);
    }
    // Exactly one source, which owns the parameters the document goes on working on.
    std::unique_ptr<TQRDParams> params = CopyOfParams(*WorkingParams(ADocument.get()));
    TQRDDataSources *sources = FQrdFile->DataSources();
    // The copy has to be made before this call, because the document may be working on the
    // parameters of a source that is cleared here, as it is when LoadFromFile() adds it.
    sources->Clear();
    TQRDSource *source = sources->Add();
    source->SetParams(std::move(params));
    ADocument->SetParams(source->Params());
    FFin->SetProjectName(DocumentName());
}

// Makes the project file hold the parameters the document really works on. If the first source has
// other ones, or there is no source, it gets a copy and the document is switched to that copy, so
// later changes reach the file too. When both already share one object nothing is done.
void TProject::AttachParamsToSource()
{
    TDocument *doc = ActiveDocument();
    TQRDDataSources *sources = FQrdFile->DataSources();
    if (sources->IsEmpty()) {
        TQRDSource *source = sources->Add();
        source->SetParams(CopyOfParams(*WorkingParams(doc)));
        doc->SetParams(source->Params());
    } else if (WorkingParams(doc) != sources->Elements(0)->Params()) {
        TQRDSource *source = sources->Elements(0);
        source->SetParams(CopyOfParams(*WorkingParams(doc)));
        doc->SetParams(source->Params());
    }
}

bool TProject::SaveToFile(const QString &AFileName, TFeedback *AFeedback)
{
    FQrdFile->QrdVersion = TQRDQrdFile::CurrentVersion;
    if (FDocuments.empty())
        RaiseNoDocument();
    // The parameters, the CRM user fields and the kernel's settings must be in place before the
    // file is written below, or the file would keep their former state.
    AttachParamsToSource();
    if (auto *crm = dynamic_cast<ICrmDocument *>(FDocuments.front().get()))
        crm->SaveUserFields();
    FFin->SaveToQRD();
    FQrdFile->SaveToFile(AFileName, AFeedback);
    // The new name and the cleared mark come after the writing, so an exception from it leaves the
    // project under its old name and still marked as unsaved.
    FFileFullName = AFileName;
    FFin->SetProjectName(DocumentName());
    FNeedSave = false;
    return true;
}

bool TProject::Reload(bool AIsShowDialog, TFeedback *AFeedback)
{
    FIsReLoading = true;
    std::size_t counter = 0;
    for (const IDocument &doc : FDocuments) {
        doc->SetIsShowDialog(AIsShowDialog);
        // Without a feedback from the caller the document keeps the one it has.
        const TDocumentFeedbackScope lent(*doc, AFeedback ? AFeedback : doc->Feedback());
        if (doc->Reload())
            ++counter;
        else
            TellServerError(*doc);
    }
    // True when no document failed; one failure does not stop the others from being tried. An
    // empty list gives true as well.
    return counter == FDocuments.size();
}

bool TProject::IsCRM() const
{
    return dynamic_cast<ICrmDocument *>(ActiveDocument()) != nullptr;
}

void TProject::ClearCache()
{
    if (auto *crm = dynamic_cast<ICrmDocument *>(ActiveDocument()))
        crm->ClearCache();
}

// The result tells whether the document is a CRM one, not how the update went.
bool TProject::FullUpdate()
{
    auto *crm = dynamic_cast<ICrmDocument *>(ActiveDocument());
    if (crm)
        crm->FullUpdate();
    return crm != nullptr;
}

// Brings the stored column list into the order of the kernel's parameters by exchanging entries.
// With A, B, C stored and the parameters C, A, the first step gives C, B, A and the second C, A,
// B. B stays in the list but hidden, so its settings are not lost.
void TProject::SaveColumnSettingAndCache(const std::vector<float> &AGridColumnWidths)
{
    TQRDColumnsList *list = FQrdFile->ColumnsList();
    // The positions of the entries of each name, kept through the exchanges, so that the
    // first of a name is found without a search: a wide table has thousands of columns.
    std::unordered_map<QString, std::set<int>> positions;
    // Everything is hidden first; the loop over the parameters shows again those still in use.
    for (int k = 0; k < list->Count(); ++k) {
        TQRDCN *entry = list->Elements(k);
        entry->Visible = false;
        positions[entry->Name].insert(k);
    }
    const TParameterList &parameters = FFin->Parameters();
    const int gridColumns = int(AGridColumnWidths.size());
    for (int i = 0; i < int(parameters.size()); ++i) {
        const TParameter *p = parameters[std::size_t(i)];
        // This reference stays valid while other names are added to the map below, since an
        // unordered_map does not move its elements when it grows.
        std::set<int> &named = positions[p->Name()];
        // A parameter without an entry gets one at the end of the list, and the steps below move
        // it to its place.
        if (named.empty()) {
            named.insert(list->Count());
            list->Add()->Name = p->Name();
        }
        const int at = *named.begin();
        TQRDCN *entry = list->Elements(at);
        if (i < list->Count() && at != i) {
            // The positions must follow the exchange: the entry leaving i is now at the old place
            // of the wanted one. If they got out of step, a later parameter would pick the wrong
            // entry.
            std::set<int> &other = positions[list->Elements(i)->Name];
            other.erase(i);
            other.insert(at);
            named.erase(at);
            named.insert(i);
            list->Exchange(at, i);
        }
        entry->PeriodClustersType = p->PeriodClustersType();
        entry->Visible = true;
        // The last grid column does not pass on its width: with widths 100, 120 and 80 the entries
        // get 100, 120 and 350. Parameters beyond the grid get 350 too.
        entry->Width = i < gridColumns - 1 ? AGridColumnWidths[std::size_t(i)] : 350;
    }
}

// ---- Filling the kernel -----------------------------------------------------------------------

TFinStatus TProject::UpdateFinance(bool AIsShowSettings, TFeedback *AFeedback)
{
    // Gives the code below a feedback to report to even when the caller passed none.
    const TWorkFeedback feedback(AFeedback);
    return DoUpdateFinance(AIsShowSettings, *feedback);
}

TFinStatus TProject::DoUpdateFinance(bool AIsShowSettings, TFeedback &AFeedback)
{
    TDocument *doc = ActiveDocument();
    TGridArray data;
    // The kernel's copy of the table: running out of memory here leaves the analysis as it is.
    try {
        // The user has already been told why, and the kernel still has its former table.
        if (!CopyDocumentTable(doc, data, AFeedback))
            return TFinStatus::FinFatal;
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(AnalyseMemoryMessage(doc));
    }
    // From here the kernel holds the new table. The old one travels on to LoadKernel(), which puts
    // it back if the load is cancelled or runs out of memory.
    TGridArray previous = TakeTable(std::move(data), doc);
    if (const auto *excel = dynamic_cast<const IExcelParameters *>(doc))
        FFin->SetHeaderData(excel->GetHeaderData());

    TGridArray &cells = FFin->EditInitialData();
    // CopyDocumentTable() left an empty column at the right for the rating; here it gets its
    // heading.
    cells.SetCell(0, cells.RowWidth(0) - 1, GlobalStrings.TalvexRating);
    // The added column needs a type, but the list belongs to the document and outlives this load.
    // With 5 source columns the table is 6 wide, so 5 types become 6; on the next load 6 no longer
    // equals 5 and nothing is added twice.
    if (doc->ColumnTypes().Count() == cells[0].size() - 1)
        doc->DataObj().ColumnTypes.Add(TFieldType::ftDouble);

    return LoadKernel(QStringLiteral("ERROR: [TProject.DoUpdateFinance] "), AIsShowSettings, AFeedback,
                      std::move(previous));
}

// Both branches give a header row, the data rows and one empty column at the right. A source
// without data rows is reported to the user and gives false.
bool TProject::CopyDocumentTable(TDocument *ADocument, TGridArray &AData, TFeedback &AFeedback)
{
    if (ADocument->IsDataSet()) {
        TzkDataSet &set = ADocument->GetDataSet();
        // One row more than the records, for the header: 3 records give 4 rows, and GetCell() is
        // asked for rows 1 to 3.
        const int rows = set.RowCount() + 1;
        if (rows <= 1) {
            UserInterface().ShowMessage(TMsgDlgType::mtError, NoDataMessage());
            return false;
        }
        const int cols = set.ColCount();
        AData.reserve(rows);
        TGridRow header;
        header.reserve(cols + 1);
        for (const TzkDataSet::TFieldDef &field : set.FieldDefs())
            header.append(field.Name);
        header.append(QString());
        AData.append(header);
        for (int r = 1; r < rows; ++r) {
            TGridRow row;
            row.reserve(cols + 1);
            for (int c = 0; c < cols; ++c)
                row.append(ValueText(set.GetCell(r, c)));
            row.append(QString());
            AData.append(row);
        }
    } else {
        const TGridArray &source = ADocument->GetData();
        if (source.size() < 2) {
            UserInterface().ShowMessage(TMsgDlgType::mtError, NoDataMessage());
            return false;
        }
        // Fits the copy's own scale into the first 5 percent of the load, so its first stage, 0 to
        // 60, moves the total from 0 to 3.
        const TFeedbackPart copy(AFeedback, 0, CopyEnd);
        AData = CopyOfTable(source, 1, AFeedback);
    }
    return true;
}

// Analyses a document without adding it to the project. The table is copied at its own width, with
// no rating column, and the project's source and name stay as they are. It reads GetData() and has
// no branch for data sets.
TFinStatus TProject::LoadFinanceFromDocument(const IDocument &ADocument, bool AIsShowSettings, TFeedback *AFeedback)
{
    const TGridArray &source = ADocument->GetData();
    if (source.size() < 2) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, NoDataMessage());
        return TFinStatus::FinFatal;
    }
    const TWorkFeedback work(AFeedback);
    TFeedback &feedback = *work;
    TGridArray data;
    try {
        const TFeedbackPart copy(feedback, 0, CopyEnd);
        data = CopyOfTable(source, 0, feedback);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory(AnalyseMemoryMessage(ADocument.get()));
    }
    TGridArray previous = TakeTable(std::move(data), ADocument.get());
    return LoadKernel(QStringLiteral("ERROR: [TProject.LoadFinanceFromDocument] "), AIsShowSettings, feedback,
                      std::move(previous));
}

// Swaps the kernel's table and document for new ones and returns the old table. An empty result
// means that there was no analysis, and LoadKernel() then clears the kernel instead of restoring
// it.
TGridArray TProject::TakeTable(TGridArray AData, TDocument *ADocument)
{
    // Moved, not copied: two tables of the previous analysis would not fit where one does.
    TGridArray previous = FFin->Rows() > 0 ? std::move(FFin->EditInitialData()) : TGridArray();
    // Must be read before SetDocument() below overwrites it; a restore needs the old document
    // along with the old table.
    FPreviousDocument = FFin->Document();
    FFin->EditInitialData() = std::move(AData);
    FFin->SetDocument(ADocument);
    return previous;
}

// Adds the place to the text of an error. A cancel and a lack of memory pass unchanged, as they
// are no faults to be located. A project exception is altered in place and rethrown, so it keeps
// its type; other standard ones become an Exception.
TFinStatus TProject::LoadKernel(const QString &APlace, bool AIsShowSettings, TFeedback &AFeedback, TGridArray APrevious)
{
    try {
        return LoadKernel(AIsShowSettings, AFeedback, std::move(APrevious));
    } catch (const EAbort &) {
        throw;
    } catch (const EOutOfMemory &) {
        throw;
    } catch (Exception &e) {
        e.SetMessage(APlace + e.Message());
        throw;
    } catch (const std::exception &e) {
        throw Exception(APlace + QString::fromLocal8Bit(e.what()));
    }
}

// Builds the analysis from the table already in the kernel. On a cancel or a lack of memory the
// previous analysis is rebuilt and the exception still goes on, so the caller learns that the new
// one did not load.
TFinStatus TProject::LoadKernel(bool AIsShowSettings, TFeedback &AFeedback, TGridArray APrevious)
{
    // The destructor switches the flag off again on every way out, exceptions included.
    struct TRaising
    {
        TFinance &Fin;
        explicit TRaising(TFinance &AFin) : Fin(AFin) { Fin.SetRaisesOutOfMemory(true); }
        ~TRaising() { Fin.SetRaisesOutOfMemory(false); }
    } raising(*FFin);
    FFin->SetQrdFile(FQrdFile.get());
    FFin->SetQRD(FQrdFile->Kernel());
    // Built now, while there is memory for it, and for the new document: restorePrevious() changes
    // the kernel's document.
    const QString outOfMemory = AnalyseMemoryMessage(FFin->Document());
    // The analysis the kernel had before, from the table and document it had before; an
    // empty kernel when even that does not fit now.
    const auto restorePrevious = [&] {
        // The document goes back before the table is analysed, so the loader finds the two that
        // belong together.
        FFin->SetDocument(FPreviousDocument);
        try {
            if (APrevious.isEmpty()) {
                FFin->Clear(true);
            } else {
                FFin->EditInitialData() = std::move(APrevious);
                // It was analysed before: no estimate stops it now.
                TFinanceDataLoader loader(*FFin);
                loader.SetCheckMemory(false);
                loader.SetPeriodsByCaller(true);
                // No feedback is given to the loader or here, so the rebuilding reports no
                // progress over that of the load that failed.
                ApplyStatus(loader.LoadFromArray(false));
            }
        } catch (const std::bad_alloc &) {
            // Even the old analysis no longer fits, so the kernel is left empty rather than half
            // built.
            FFin->Clear(true);
            throw EOutOfMemory(outOfMemory);
        }
    };
    // After running out while building: what the new analysis built goes first, so that
    // the previous one fits again.
    const auto ranOut = [&] {
        FFin->Clear(false);
        AppLog().WarnValues({QStringLiteral("TProject.LoadKernel"), outOfMemory});
        // This may itself raise for lack of memory, with the same text, so the caller gets the
        // same error either way.
        restorePrevious();
        throw EOutOfMemory(outOfMemory);
    };
    // This starting value makes the loop run at least once. It runs again, with a fresh loader,
    // for as long as the loader answers that the settings are to be repeated.
    TFinStatus status = TFinStatus::FinSettingsRepeat;
    try {
        {
            const TFeedbackPart loader(AFeedback, CopyEnd, LoaderEnd);
            while (status == TFinStatus::FinSettingsRepeat) {
                TFinanceDataLoader loader(*FFin, &AFeedback);
                // The periods are left to ApplyStatus(), which sets them from the project's
                // presets once the records are there.
                loader.SetPeriodsByCaller(true);
                status = loader.LoadFromArray(AIsShowSettings);
            }
        }
        {
            const TFeedbackPart periods(AFeedback, LoaderEnd, 100);
            status = ApplyStatus(status, &AFeedback);
        }
        // A cancel heard by the last reports counts too.
        AFeedback.CheckCanceled();
    } catch (const ELoadCancelled &) {
        restorePrevious();
        throw;
    } catch (const EOutOfMemory &) {
        // Refused before it was built.
        restorePrevious();
        throw;
    } catch (const std::bad_alloc &) {
        // Does not return: it ends by raising, so the return below is reached only after a load
        // that ran through.
        ranOut();
    }
    return status;
}

// Prefers the file name without its folder, then the document's own name; without a document the
// name is empty. A translation that lacks the placeholder is used as it is.
QString AnalyseMemoryMessage(const TDocument *ADocument)
{
    QString name;
    if (ADocument)
        name = ADocument->FullPath().isEmpty() ? ADocument->GetName() : QFileInfo(ADocument->FullPath()).fileName();
    QString text = TzkSysUtils::TranslateText(QStringLiteral("There is not enough memory to analyse %s"));
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, name);
    return text;
}

TFinStatus TProject::ApplyStatus(TFinStatus AStatus, TFeedback *AFeedback)
{
    // After a cancel or a data error the kernel must not keep a partly filled analysis. A cancel
    // ends here, while a data error goes on to set the periods of the empty kernel.
    if (AStatus == TFinStatus::FinSettingsCancel || AStatus == TFinStatus::FinDataErr)
        FFin->Clear(true);
    if (AStatus == TFinStatus::FinSettingsCancel) {
        FNewIniForm = !FNoIniForm;
        return AStatus;
    }
    ReportLoadStep("periods again");
    // The stored preset is applied again, because its dates depend on the records just loaded.
    // While comparing, the comparison sets both periods; otherwise the quick choice sets the
    // current one.
    if (FFin->IsComparePeriods())
        SetComparePeriod(ComparePeriod());
    else
        SetPeriodFast(PeriodFast());
    if (AFeedback)
        AFeedback->SetProgress(20);
    TProgressCallback progress;
    // The recalculation fills the range from 20 to 100: half done gives 60. The factor 80.0 keeps
    // the division from being done in whole numbers.
    if (AFeedback)
        progress = [AFeedback](qint64 ADone, qint64 ATotal) { AFeedback->SetProgress(20 + 80.0 * ADone / ATotal); };
    FFin->RecalculatePeriods(true, progress);
    return AStatus;
}
