#pragma once

// The developer self-test, without widgets: the switches of the command line, the
// lines and files of the project-file test, and the template test over the test
// accounts of the two CRM services.

#include "Documents/zkDocument.h"
#include "Foundation/Settings/zkSelfTestAccounts.h"

#include <QString>
#include <QStringList>

#include <memory>

// What the command line asks for: "-test", "-testkcr" or "-testfull" as whole
// arguments anywhere on the line, letter case ignored.
struct TSelfTestSwitches
{
    bool Templates = false; // "testkcr" or "testfull"
    bool Projects = false; // "test" or "testfull"

    bool operator==(const TSelfTestSwitches &) const = default;
};

// AArguments: the arguments after the program name.
TSelfTestSwitches ParseSelfTestSwitches(const QStringList &AArguments);
// The folder the tests work on: the second argument, empty without one.
QString SelfTestFolder(const QStringList &AArguments);

// The log lines of the project-file test; AWhen as the date and time text.
QString SelfTestBeganLine(const QString &APath, const QString &AWhen);
QString SelfTestSuccessLine(const QString &APath, const QString &AWhen);
QString SelfTestExceptionLine(const QString &APath);
// Now as the log writes it.
QString SelfTestNowText();

// Writes the lines, each ended by a line feed, in place of the file at once; a failed
// write keeps the old file and raises.
void SaveSelfTestLines(const QStringList &ALines, const QString &AFileName);

class TZkSelfTester
{
public:
    TZkSelfTester();
    ~TZkSelfTester();
    TZkSelfTester(const TZkSelfTester &) = delete;
    TZkSelfTester &operator=(const TZkSelfTester &) = delete;

    // Empty when either is empty, else both with a trailing "/".
    void SetOutputDirectory(const QString &AFolder, const QString &AVersion);
    const QString &OutputDirectory() const { return FOutputDirectory; }

    // The amoCRM account, then the Bitrix24 portal; raises EUserReview afterwards when
    // either failed.
    void TestAllKcr(const TSelfTestAccounts &AAccounts);
    // One connector: a failure is logged as a warning and remembered, never raised.
    void TestTemplatesDirectory(const QString &ADefineName, const QString &APortal, const QString &ALogin,
                                const QString &AKey);
    bool HasExceptions() const { return !FExceptionsText.isEmpty(); }

private:
    QString FOutputDirectory;
    std::unique_ptr<QStringList> FOutputStrings;
    IDocument FDocument;
    QString FExceptionsText;
};
