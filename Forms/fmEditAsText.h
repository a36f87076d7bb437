#pragma once

// The "Edit as text" dialog: a list of names as lines of free text. One dialog
// serves the whole application; the caller fills the lines before Execute and
// reads them back, unchanged, after a true result.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

class TfrmEditAsText : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 582;
    static constexpr int FormHeight = 420;

    explicit TfrmEditAsText(QWidget *AParent = nullptr);

    // The one dialog, made on first use with the main window as its parent.
    static TfrmEditAsText &Instance();

    // Focuses the text and shows the dialog modally; true after "OK".
    bool Execute();
    bool ResultType() const { return FResultType; }

    QStringList Lines() const;
    void SetLines(const QStringList &ALines);
    QPlainTextEdit *Text() const { return mText; }

private:
    bool FResultType = false;
    QPlainTextEdit *mText = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
};
