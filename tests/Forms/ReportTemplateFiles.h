#pragma once

// The report templates a CRM's template folder holds, as the auth form tests lay them out.

#include "Online/zkReportTemplates.h"

#include <QDir>
#include <QString>

// Writes `AFile` into `AFolder`; the file's first letter gives its place in the list (a.kcr first).
inline void WriteReportTemplate(const QString &AFolder, const QString &AFile, const QString &AName,
                                const QString &ADescription, bool ABold, const QString &ASQL, const QString &AHelp)
{
    QDir().mkpath(AFolder);
    TKCRReport report;
    report.SetName(AName);
    report.Report()->Description = ADescription;
    report.Report()->ItemFontBold = ABold;
    report.Report()->SQL = ASQL;
    report.Report()->Help = AHelp;
    report.Report()->Sort = AFile.at(0).unicode() - 'a' + 1;
    report.SaveToFile(AFolder + "/" + AFile);
}
