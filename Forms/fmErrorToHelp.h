#pragma once

// The form that would point the user to help for an error the portal reports.
// This system shows it nowhere: Execute answers False without showing it.

#include <QDialog>
#include <QString>

class TErrorToHelp : public QDialog
{
    Q_OBJECT

public:
    explicit TErrorToHelp(QWidget *AParent = nullptr);

    // False, showing nothing.
    static bool Execute(const QString &ACode, const QString &AMessage);
};

// For the codes "insufficient_scope" and "PERMISSION_DENIED" (exact) the answer
// of TErrorToHelp::Execute, for every other code False; on False the caller
// raises its own error.
bool HandleScopeError(const QString &ACode, const QString &AMessage);
