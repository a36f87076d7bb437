#pragma once

// What a file chooser starts with and how its answer is completed, worked out
// apart from the dialog so it is tested without one: the filters in the dialog's
// form, a folder that exists, the proposed name, and the extension a typed name
// without one gets.

#include <QString>
#include <QStringList>

struct TFileDialogPlan
{
    bool IsSave = false;
    QString Caption;
    // "Talvex (*.qrd)", "CSV (*.csv)", ...
    QStringList NameFilters;
    // Always an existing folder.
    QString Directory;
    // The proposed name without folder; empty for none.
    QString FileName;
    // The first filter's extension without its dot ("qrd"); empty when it has none.
    // A default extension given replaces it.
    QString DefaultSuffix;
    // The filter shown first; empty: the first one.
    QString SelectedFilter;
};

class TFileDialogPlanner
{
public:
    // AFilter in either form: "Talvex (*.qrd);;All files (*)" or "Talvex(*.qrd)|*.qrd|...".
    // The folder: an open dialog starts in the last folder used, else in AInitialDir,
    // a save dialog in AInitialDir (the document's own folder), else in the last folder
    // used; else both start in the documents folder, else in the home folder. A folder
    // that does not exist is never handed on (the dialog would take its last part for
    // a file name).
    // ADefaultExt ("png", "*.png" or ".png") selects the first filter with that mask.
    TFileDialogPlan Plan(bool AIsSave, const QString &ACaption, const QString &AFilter, const QString &AInitialDir,
                         const QString &AFileName, const QString &ADefaultExt = QString()) const;

    // The chosen file of a save under the chosen filter: a name that fits none of the
    // filter's masks gets the filter's first extension. An open's choice is kept.
    static QString Complete(const TFileDialogPlan &APlan, const QString &AChosen, const QString &AChosenFilter);

    // The dialogs after this one start in the folder of AChosen.
    void Remember(const QString &AChosen);

    const QString &LastFolder() const { return FLastFolder; }
    // The folder used when nothing else exists; the per-user documents folder by default.
    void SetDocumentsFolder(const QString &AFolder) { FDocumentsFolder = AFolder; }
    QString DocumentsFolder() const;

    // "Desc (masks)|masks|..." as "Desc (*.a *.b);;..."; a filter already in that form is kept.
    static QStringList NameFiltersOf(const QString &AFilter);
    // The masks of one name filter ("Excel (*.xls *.xlsx)" gives "*.xls", "*.xlsx").
    static QStringList MasksOf(const QString &ANameFilter);

private:
    QString FLastFolder;
    QString FDocumentsFolder;
};
