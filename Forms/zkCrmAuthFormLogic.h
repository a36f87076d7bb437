#pragma once

// The report list both CRM login dialogs share: one item per report template of the
// CRM document (its name, bold when the template asks for it, and its description
// below), and the hint marker that a template's description puts on the item under
// the mouse. It knows the CRM document base and the templates, not the connector.

#include "Foundation/Vocabulary/QRD.Types.h"
#include "Online/zkReportTemplates.h"

#include <QListWidgetItem>
#include <QRect>
#include <QStyledItemDelegate>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QWidget;
class TCrmDocumentBase;

// An item of the report list; Tag (TReportItem::TagRole) is its index at the time it
// was added.
class TReportItem : public QListWidgetItem
{
public:
    static constexpr int TagRole = Qt::UserRole + 20;
    static constexpr int DetailRole = Qt::UserRole + 1; // as the shell's detail lists
    static constexpr int BoldRole = Qt::UserRole + 21;
    // Of one item: a name line and a detail line.
    static constexpr int ItemHeight = 44;

    explicit TReportItem(TKCRReport *AReport) : FReport(AReport) {}
    TKCRReport *Report() const { return FReport; }
    int Tag() const { return data(TagRole).toInt(); }

private:
    TKCRReport *FReport; // not owned
};

// How a report item is painted, computed from the item's data and its rectangle.
struct TReportItemPlan
{
    QString Name;
    QString Detail;
    bool Bold = false;
    QRect NameRect;
    QRect DetailRect;
};

// Paints report items from their plan: the name (bold when asked) and the smaller,
// greyer detail line below it.
class TReportItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static TReportItemPlan Plan(const QModelIndex &AIndex, const QRect &ARect);
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
};

class TCrmAuthFormLogic
{
public:
    static constexpr int HintMarkerWidth = 16;
    static constexpr int HintMarkerHeight = 14;
    // Added to the items' height when a control is sized to the list.
    static constexpr int ControlPadding = 30;

    explicit TCrmAuthFormLogic(TCrmDocumentBase *ADocument = nullptr) { SetDocument(ADocument); }
    void SetDocument(TCrmDocumentBase *ADocument) { FDocument = ADocument; }
    TCrmDocumentBase *Document() const { return FDocument; }

    // Rebuilds the list from the document's templates of the report type. A control,
    // when given, is visible exactly while the list has items, and then as high as
    // the items and ControlPadding.
    void FillReportListBox(QListWidget *AListBox, QWidget *AControl, TReportType AReportType) const;
    // The marker on the item's top-right corner with the template's hint; hidden for a
    // template without description.
    void SetHintFromTemplate(QWidget *APanel, QListWidget *AListBox, QListWidgetItem *AItem,
                             const QString &ALinkCaption, const QString &AHelpUrl, const TKCRReport *AReport) const;

    // "|" and the JSON hint record: Header, HintText, URL {Text, Link}.
    static QString HintText(const TKCRReport &AReport, const QString &ALinkCaption, const QString &AHelpUrl);
    // 16 x 14 whose right and top edges are the item's.
    static QRect HintMarkerRect(const QRect &AItemRect);
    // The language's help address of a template (HelpRu for a Russian-speaking interface).
    static QString TemplateHelp(const TKCRReport &AReport);
    // Only an http or https address is opened; anything else gives an empty text.
    static QString SafeHelpUrl(const QString &AUrl);

private:
    TCrmDocumentBase *FDocument = nullptr; // not owned
};

// Hides the items of AList whose text does not hold AText (case ignored).
void ShowItemsContaining(QListWidget &AList, const QString &AText);

// The user-field page both dialogs show: "Select columns" with "Implement for all", a
// search box that hides the fields it does not match, the field list in two columns of
// AColumnWidth, and the note below, added to ALayout of APage.
struct TUserFieldsPage
{
    QGroupBox *Columns;
    QCheckBox *SelectAll;
    QLineEdit *Search;
    QListWidget *Fields;
    QLabel *Note;
};
TUserFieldsPage AddUserFieldsPage(QWidget *APage, QVBoxLayout *ALayout, const char *ASelectAllName, int AColumnWidth);
