#pragma once

// "Connect to database": the dialog through which the user connects a database
// source and writes the SQL that selects its rows. The data manager opens it for
// the database classes; after OK the source runs the SQL and keeps its result as
// its table. Cancel leaves the source as it was before the dialog.

#include "Documents/zkDocument.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TCustomBase;
class TSQLEditor;
class TTabControl;

class TDBForm : public QDialog, public IDocumentDialog
{
    Q_OBJECT

public:
    explicit TDBForm(QWidget *AParent = nullptr);
    ~TDBForm() override;

    // --- IDocumentDialog ---
    // A document of another class leaves the dialog without a source.
    void SetDocument(const IDocument &ADocument) override;
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool AIsEditing) override;
    // Not supported: raises "TDBForm <entity kind> - not implemented".
    bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) override;
    bool Relogin() override { return false; }

    TSQLEditor *SQLEditor() const { return FSQLEditor; }
    TCustomBase *DataBase() const { return FDataBase; }

    // Event handlers.
    void tbcMainChange();
    void btnConnectClick();
    void chkUseOSAuthChange();
    void DoChangeEdit();
    void btnOKClick();

protected:
    void done(int AResult) override;

private:
    // The source's parameters as the dialog found them, for Cancel.
    struct TSavedParams
    {
        QString ServerAddress;
        QString DBName;
        QString UserName;
        QString Password;
        bool OSAuthent = false;
        QString SQL;
    };
    void SaveParams();
    void RestoreParams();

    IDocument FDocument;
    TCustomBase *FDataBase = nullptr; // FDocument as a database source
    TSQLEditor *FSQLEditor;
    TSavedParams FSaved;
    bool FSQLShown = false; // the editor holds the source's SQL

    TTabControl *tbcMain;
    QWidget *tbConnect;
    QWidget *tbDataBase;
    QGroupBox *GroupBox1;
    QLineEdit *edtServerAddress;
    QLineEdit *edtDBName;
    QLineEdit *edtUserName;
    QLineEdit *edtPassword;
    QCheckBox *chkUseOSAuth;
    QPushButton *btnConnect;
    QWidget *Panel1;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// Registers the dialog for the seven database classes: the Firebird, Oracle, SQL
// Server, PostgreSQL and MySQL servers, Access and SQLite files.
void RegisterDBForm();
