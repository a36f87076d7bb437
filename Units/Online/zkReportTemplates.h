#pragma once

// Report templates of the CRM sources: project files (".kcr") whose Report
// element names the report and holds its SQL over the portal's cache, and the
// owning lists the CRM document keeps them in.

#include "Foundation/Project/QRD.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TKCRReport : public TQRDQrdFile
{
public:
    // An empty template; the kernel's currency text is the settings' one.
    TKCRReport();
    // Reads the file (the project-file reader's errors pass) and translates its captions.
    explicit TKCRReport(const QString &AFileName);

    // Copied to the grid array when the template is chosen.
    QString HiddenTablePrefix;
    bool AliasIsFieldPath = false;

    // The Report element's values (defaults without one).
    QString Name() const;
    void SetName(const QString &AValue);
    bool ItemFontBold() const;
    QString Description() const;
    QString Help() const;
    QString HelpRu() const;
    // Development templates are never listed.
    bool IsDebug() const;
    QString SQL() const;
};

using TTemplateProc = std::function<void(TKCRReport *AReport)>;

// An owning list of templates.
class TReportList
{
public:
    using TItems = std::vector<std::unique_ptr<TKCRReport>>;

    int Count() const { return int(FItems.size()); }
    // Null outside 0 .. Count-1.
    TKCRReport *Items(int AIndex) const;
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

    // The index of the template added.
    int Add(std::unique_ptr<TKCRReport> AReport);
    void Clear() { FItems.clear(); }
    // By the Report element's Sort; equal keys keep their order.
    void SortBySortKey();

    // -1 for a missing file and for a development template; else the index of the
    // template read from it. A file that is no project file raises the reader's error.
    int AddFromFile(const QString &AFileName);

private:
    TItems FItems;
};

using IReportList = TReportList;
