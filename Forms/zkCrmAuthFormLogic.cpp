#include "Forms/zkCrmAuthFormLogic.h"

#include "Controls/zkCustomHint.h"
#include "Foundation/Settings/zkSettings.h"
#include "Online/zkDataSourceOnline.h"
#include "Platform/Json/zkJsonValue.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

// ---- Items ----------------------------------------------------------------------------

TReportItemPlan TReportItemDelegate::Plan(const QModelIndex &AIndex, const QRect &ARect)
{
    TReportItemPlan plan;
    plan.Name = AIndex.data(Qt::DisplayRole).toString();
    plan.Detail = AIndex.data(TReportItem::DetailRole).toString();
    plan.Bold = AIndex.data(TReportItem::BoldRole).toBool();
    const QRect inner = ARect.adjusted(8, 2, -8, -2);
    if (plan.Detail.isEmpty()) {
        plan.NameRect = inner;
    } else {
        const int half = inner.height() / 2;
        plan.NameRect = QRect(inner.left(), inner.top(), inner.width(), half);
        plan.DetailRect = QRect(inner.left(), inner.top() + half, inner.width(), inner.height() - half);
    }
    return plan;
}

void TReportItemDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);

    const TReportItemPlan plan = Plan(AIndex, AOption.rect);
    APainter->save();
    // The list's style may set a regular font: the plan decides.
    QFont name = AOption.font;
    name.setBold(plan.Bold);
    APainter->setFont(name);
    const bool selected = option.state & QStyle::State_Selected;
    APainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    APainter->drawText(plan.NameRect, Qt::AlignLeft | (plan.Detail.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                       QFontMetrics(name).elidedText(plan.Name, Qt::ElideRight, plan.NameRect.width()));
    if (!plan.Detail.isEmpty()) {
        QFont small = AOption.font;
        small.setBold(false);
        small.setPointSizeF(small.pointSizeF() * 0.85);
        APainter->setFont(small);
        APainter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        APainter->drawText(plan.DetailRect, Qt::AlignLeft | Qt::AlignTop,
                           QFontMetrics(small).elidedText(plan.Detail, Qt::ElideRight, plan.DetailRect.width()));
    }
    APainter->restore();
}

QSize TReportItemDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    return QSize(QStyledItemDelegate::sizeHint(AOption, AIndex).width(), TReportItem::ItemHeight);
}

// ---- The logic ------------------------------------------------------------------------

void TCrmAuthFormLogic::FillReportListBox(QListWidget *AListBox, QWidget *AControl, TReportType AReportType) const
{
    if (!AListBox)
        return;
    AListBox->setUpdatesEnabled(false);
    AListBox->clear();
    if (!qobject_cast<TReportItemDelegate *>(AListBox->itemDelegate()))
        AListBox->setItemDelegate(new TReportItemDelegate(AListBox));
    if (FDocument)
        FDocument->EnumTemplates(AReportType, [AListBox](TKCRReport *AReport) {
            auto *item = new TReportItem(AReport);
            item->setText(AReport->Name());
            item->setData(TReportItem::BoldRole, AReport->ItemFontBold());
            if (AReport->ItemFontBold()) {
                QFont font = AListBox->font();
                font.setBold(true);
                item->setFont(font);
            }
            item->setData(TReportItem::DetailRole, AReport->Description());
            item->setSizeHint(QSize(-1, TReportItem::ItemHeight));
            AListBox->addItem(item);
            item->setData(TReportItem::TagRole, AListBox->row(item));
        });
    AListBox->setUpdatesEnabled(true);
    if (AControl) {
        const int count = AListBox->count();
        AControl->setVisible(count > 0);
        if (count > 0)
            AControl->setFixedHeight(count * TReportItem::ItemHeight + ControlPadding);
    }
}

QRect TCrmAuthFormLogic::HintMarkerRect(const QRect &AItemRect)
{
    return QRect(AItemRect.right() + 1 - HintMarkerWidth, AItemRect.top(), HintMarkerWidth, HintMarkerHeight);
}

QString TCrmAuthFormLogic::HintText(const TKCRReport &AReport, const QString &ALinkCaption, const QString &AHelpUrl)
{
    TJsonObject hint;
    hint.Add(QStringLiteral("Header"), std::make_unique<TJsonString>(AReport.Name()));
    hint.Add(QStringLiteral("HintText"), std::make_unique<TJsonString>(AReport.Description()));
    auto &url = hint.Add(QStringLiteral("URL"), std::make_unique<TJsonObject>());
    url.Add(QStringLiteral("Text"), std::make_unique<TJsonString>(ALinkCaption));
    url.Add(QStringLiteral("Link"), std::make_unique<TJsonString>(AHelpUrl));
    return QLatin1Char('|') + hint.ToJson();
}

void TCrmAuthFormLogic::SetHintFromTemplate(QWidget *APanel, QListWidget *AListBox, QListWidgetItem *AItem,
                                            const QString &ALinkCaption, const QString &AHelpUrl,
                                            const TKCRReport *AReport) const
{
    if (!APanel)
        return;
    SetControlHint(APanel, QString());
    if (!AReport || AReport->Description().isEmpty() || !AListBox || !AItem) {
        APanel->hide();
        return;
    }
    QWidget *parent = APanel->parentWidget();
    const QRect item = AListBox->visualItemRect(AItem);
    const QPoint topLeft = parent ? AListBox->viewport()->mapTo(parent, item.topLeft()) : item.topLeft();
    APanel->setGeometry(HintMarkerRect(QRect(topLeft, item.size())));
    SetControlHint(APanel, HintText(*AReport, ALinkCaption, AHelpUrl));
    APanel->show();
    APanel->raise();
}

QString TCrmAuthFormLogic::TemplateHelp(const TKCRReport &AReport)
{
    return Settings && Settings->IsRussian() ? AReport.HelpRu() : AReport.Help();
}

QString TCrmAuthFormLogic::SafeHelpUrl(const QString &AUrl)
{
    const QUrl url(AUrl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        ? AUrl.trimmed()
        : QString();
}

void ShowItemsContaining(QListWidget &AList, const QString &AText)
{
    for (int i = 0; i < AList.count(); ++i)
        AList.item(i)->setHidden(!AList.item(i)->text().contains(AText, Qt::CaseInsensitive));
}

TUserFieldsPage AddUserFieldsPage(QWidget *APage, QVBoxLayout *ALayout, const char *ASelectAllName, int AColumnWidth)
{
    TUserFieldsPage page;
    page.Columns = new QGroupBox(QStringLiteral("Select columns"), APage);
    page.Columns->setObjectName(QStringLiteral("gbSelectColumns"));
    auto *columns = new QVBoxLayout(page.Columns);
    auto *top = new QHBoxLayout;
    page.SelectAll = new QCheckBox(QStringLiteral("Implement for all"), page.Columns);
    page.SelectAll->setObjectName(QLatin1String(ASelectAllName));
    page.Search = new QLineEdit(page.Columns);
    page.Search->setObjectName(QStringLiteral("edtSearchFields"));
    page.Search->setPlaceholderText(QStringLiteral("Search"));
    page.Search->setClearButtonEnabled(true);
    top->addWidget(page.SelectAll);
    top->addWidget(page.Search, 1);
    columns->addLayout(top);
    page.Fields = new QListWidget(page.Columns);
    page.Fields->setObjectName(QStringLiteral("lstUserFields"));
    // Two columns.
    page.Fields->setFlow(QListView::TopToBottom);
    page.Fields->setWrapping(true);
    page.Fields->setResizeMode(QListView::Adjust);
    page.Fields->setGridSize(QSize(AColumnWidth, 22));
    columns->addWidget(page.Fields, 1);
    ALayout->addWidget(page.Columns, 1);
    page.Note = new QLabel(QStringLiteral("Standard parameters already selected in the report template. Here you "
                                          "can additionally select custom fields."),
                           APage);
    page.Note->setObjectName(QStringLiteral("lblUserFieldsNote"));
    page.Note->setWordWrap(true);
    ALayout->addWidget(page.Note);
    QListWidget *fields = page.Fields;
    QObject::connect(page.Search, &QLineEdit::textChanged, fields,
                     [fields](const QString &AText) { ShowItemsContaining(*fields, AText); });
    return page;
}
