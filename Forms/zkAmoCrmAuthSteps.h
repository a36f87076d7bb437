#pragma once

// The steps of the amoCRM login dialog, without widgets: which page shows, what each
// step does on entry, Next, Back, the start of the loading and the relogin pass. The
// form supplies what the steps ask of it and of the document (IAmoCrmAuthHost); tests
// supply a recording host.

#include "Platform/zkEnum.h"

#include <QDateTime>
#include <QString>

ZK_ENUM(TStepState, None, Authorization, ConnectChange, Connected, ErrorConnect, Reports, ShowMessages, SelectFields,
        SQLEdit, SQLChange, SQLCompleted, ErrorSQL, Finish)

// The pages of the dialog.
enum class TAmoAuthPage { Authorization, Reports, UserFields, Loading, SQL };

class IAmoCrmAuthHost
{
public:
    virtual ~IAmoCrmAuthHost() = default;

    // -- The form
    virtual void ShowPage(TAmoAuthPage APage) = 0;
    virtual bool IsPageShown(TAmoAuthPage APage) const = 0;
    virtual void SetNavigationVisible(bool AVisible) = 0; // Back and Next
    virtual void StopTimer() = 0;
    virtual void StartTimer() = 0; // when it is off
    virtual void ClearElapsed() = 0;
    virtual void SetLoggedIn(const QString &AText) = 0;
    virtual void MakeVisible() = 0;
    virtual bool IsClearCacheChecked() const = 0;
    virtual void UncheckClearCache() = 0;
    virtual bool IsShowSQLChecked() const = 0;
    // The editor gets the cache connection, the document's SQL, its row limit, its SQL tab.
    virtual void PrepareSQLEditor() = 0;
    // The editor's SQL without its row limit.
    virtual QString EditorSQL() = 0;
    virtual void Close(bool AOk) = 0;
    virtual void ShowInformation(const QString &AText) = 0;
    virtual void SetStatusText(const QString &AText) = 0;
    virtual void ProcessMessages() = 0;

    // -- The document and the lists
    // SetApiParams from the address and the hidden fields; False when it failed (shown).
    virtual bool ApplyAuthParams() = 0;
    virtual QString AccountName() const = 0;
    virtual void StepStateConnected() = 0;
    virtual bool ClearCache() = 0;
    virtual void FillReports() = 0;
    virtual bool LoadData() = 0;
    // The user-field list from the loaded tables, else from the document's field
    // definitions; True when it holds an item.
    virtual bool FillUserFieldList() = 0;
    virtual bool HasUserFieldTables() const = 0;
    // The user-field macro and the choice into the document's parameters.
    virtual void SaveUserFieldChoice() = 0;
    virtual void PrepareReportHelp() = 0;
    virtual bool SQLEditorProcess(const QString &ASQL) = 0;
    virtual int DataRowCount() const = 0; // the header row included
    virtual QString CurrentTemplateName() const = 0;
};

class TAmoCrmAuthSteps
{
public:
    explicit TAmoCrmAuthSteps(IAmoCrmAuthHost &AHost) : FHost(AHost) {}

    TStepState StepState() const { return FStepState; }
    // Records the step and runs its entry action; the dialog shows again.
    void SetStepState(TStepState AState);

    // The document's sign-in ended: loading at once in a relogin pass, else Connected.
    void ClientTokenEnd();
    // Next and Back of the current step (the tutorial's Next is the form's).
    void Next();
    void Back();
    void StartLoading();
    void LoadWithUserFields();
    // A progress text of the document: the loading page, unless the dialog is hidden.
    void ShowProgress(const QString &AText);
    // "Hide window, continue loading".
    void HideDialog() { FHideDialog = true; }

    bool IsRelogin() const { return FIsRelogin; }
    void SetIsRelogin(bool AValue) { FIsRelogin = AValue; }
    bool IsConnected() const { return FIsConnected; }
    bool UsedUserFields() const { return FUsedUserFields; }
    bool IsDialogHidden() const { return FHideDialog; }
    const QDateTime &TimeFrom() const { return FTimeFrom; }

    // "Elapsed time: hh:mm:ss", hours modulo 24.
    static QString ElapsedText(const QString &ALabel, qint64 ASeconds);

private:
    IAmoCrmAuthHost &FHost;
    TStepState FStepState = TStepState::None;
    bool FHideDialog = false;
    bool FIsRelogin = false;
    bool FIsConnected = false;
    bool FUsedUserFields = false;
    QDateTime FTimeFrom;
};
