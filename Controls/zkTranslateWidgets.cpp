/*
 * Translates the texts of a QObject tree in place, in a way that can be repeated with another
 * language. The walk goes from an object to its children, and every text it handles passes through
 * Retranslate, which pairs the source with the text shown. The pair is kept on the object as a
 * dynamic property or, for list, table and tree items, under an item data role. The next run
 * compares it with the current text to tell an earlier translation from a text set since.
 * RegisterWidgetTranslator hands the walk to TTranslate, and ExcludeFromTranslation marks objects
 * to be skipped.
 */
#include "Controls/zkTranslateWidgets.h"

#include "Controls/GUI.Ribbon.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>

namespace {

// Dynamic property that takes an object and everything below it out of the walk.
const char *const NoTranslateProperty = "zkNoTranslate";
// Item data roles holding the {source, shown} pairs of an item's texts.
constexpr int SourceTextRole = Qt::UserRole + 0x7A10;
constexpr int SourceToolTipRole = Qt::UserRole + 0x7A11;

// A record is the pair {English source, text shown by the last translation}.
// While the text still reads as shown, the recorded source stands; otherwise
// the code has set a new text, which becomes the source.
QStringList Retranslate(const TTranslate &ATranslator, const QVariant &ARecord, const QString &ACurrent)
{
    // With the record {"Open", "Ouvrir"} and "Ouvrir" on the widget, "Open" is translated anew. If
    // the widget now reads "Save", the record no longer matches and "Save" becomes the source. A
    // missing record gives an empty list, so the current text is taken as the source.
    const QStringList last = ARecord.toStringList();
    const QString source = last.size() == 2 && last.at(1) == ACurrent ? last.at(0) : ACurrent;
    return {source, ATranslator.Text(source)};
}

// The prefix keeps the record apart from Qt's own properties: setProperty under the bare name
// "toolTip" would overwrite the widget's real tooltip.
QByteArray RecordName(const char *AName)
{
    return QByteArray("zkSource.") + AName;
}

// Handles one text of one object; AName tells its record from those of the object's other texts.
// An empty text that was never recorded leaves no property behind, but once there is a record it
// is updated for an empty text too.
void TranslateProperty(const TTranslate &ATranslator, QObject *AHolder, const char *AName, const QString &ACurrent,
                       const std::function<void(const QString &)> &ASet)
{
    const QByteArray name = RecordName(AName);
    const QVariant record = AHolder->property(name.constData());
    if (!record.isValid() && ACurrent.isEmpty())
        return;
    const QStringList pair = Retranslate(ATranslator, record, ACurrent);
    AHolder->setProperty(name.constData(), pair);
    // Setting an equal text is not harmless everywhere: in a line edit, for example, setText drops
    // the selection and the undo history.
    if (pair.at(1) != ACurrent)
        ASet(pair.at(1));
}

// Texts without objects of their own (tabs, combo items, memo lines): one
// record per position, kept on their owner.
QStringList TranslateList(const TTranslate &ATranslator, QObject *AHolder, const char *AName,
                          const QStringList &ACurrent)
{
    const QByteArray name = RecordName(AName);
    const QVariantList records = AHolder->property(name.constData()).toList();
    QVariantList newRecords;
    QStringList shown;
    for (qsizetype i = 0; i < ACurrent.size(); ++i) {
        // Past the end of the stored list value(i) gives an invalid QVariant, so an added text
        // counts as new. As the list is rebuilt from the current texts, records of removed
        // positions disappear.
        const QStringList pair = Retranslate(ATranslator, records.value(i), ACurrent.at(i));
        newRecords.append(pair);
        shown.append(pair.at(1));
    }
    AHolder->setProperty(name.constData(), newRecords);
    return shown;
}

// Follows the steps of TranslateProperty but keeps the record in the item itself, so it moves
// along when items are sorted. TItem needs data and setData with a column, as QTreeWidgetItem has
// them.
template <typename TItem>
void TranslateItemText(const TTranslate &ATranslator, TItem *AItem, int AColumn, int ARole, const QString &ACurrent,
                       const std::function<void(const QString &)> &ASet)
{
    const QVariant record = AItem->data(AColumn, ARole);
    if (!record.isValid() && ACurrent.isEmpty())
        return;
    const QStringList pair = Retranslate(ATranslator, record, ACurrent);
    AItem->setData(AColumn, ARole, pair);
    if (pair.at(1) != ACurrent)
        ASet(pair.at(1));
}

// QListWidgetItem and QTableWidgetItem have no column argument.
template <typename TItem>
struct TFlatItem
{
    // Borrowed, not owned: the adapter lives only for one TranslateItemText call.
    TItem *Item;
    QVariant data(int, int ARole) const { return Item->data(ARole); }
    void setData(int, int ARole, const QVariant &AValue) { Item->setData(ARole, AValue); }
};

// Wraps the item so that TranslateItemText serves it as well; the column 0 it passes is ignored by
// the adapter.
template <typename TItem>
void TranslateFlatItem(const TTranslate &ATranslator, TItem *AItem, int ARole, const QString &ACurrent,
                       const std::function<void(const QString &)> &ASet)
{
    TFlatItem<TItem> flat{AItem};
    TranslateItemText(ATranslator, &flat, 0, ARole, ACurrent, ASet);
}

// Reads all texts and tooltips before it changes any. TranslateList returns as many entries as it
// was given, so the indices of the second loop match the tabs. The tab bar of a QTabWidget is one
// of its descendants and is reached by the walk.
void TranslateTabs(const TTranslate &ATranslator, QTabBar *ATabs)
{
    QStringList texts;
    QStringList tips;
    for (int i = 0; i < ATabs->count(); ++i) {
        texts << ATabs->tabText(i);
        tips << ATabs->tabToolTip(i);
    }
    const QStringList newTexts = TranslateList(ATranslator, ATabs, "tabText", texts);
    const QStringList newTips = TranslateList(ATranslator, ATabs, "tabToolTip", tips);
    for (int i = 0; i < ATabs->count(); ++i) {
        if (newTexts.at(i) != texts.at(i))
            ATabs->setTabText(i, newTexts.at(i));
        if (newTips.at(i) != tips.at(i))
            ATabs->setTabToolTip(i, newTips.at(i));
    }
}

void TranslateCombo(const TTranslate &ATranslator, QComboBox *ACombo)
{
    QStringList items;
    for (int i = 0; i < ACombo->count(); ++i)
        items << ACombo->itemText(i);
    const QStringList shown = TranslateList(ATranslator, ACombo, "items", items);
    for (int i = 0; i < ACombo->count(); ++i)
        if (shown.at(i) != items.at(i))
            ACombo->setItemText(i, shown.at(i));
}

// Each line is translated on its own: "One\nTwo" makes two records, and the results are joined
// again with line breaks. A memo that was emptied after a translation still goes through, as one
// empty line, which replaces its old records.
void TranslateMemo(const TTranslate &ATranslator, QPlainTextEdit *AMemo)
{
    const QString text = AMemo->toPlainText();
    if (text.isEmpty() && !AMemo->property(RecordName("lines").constData()).isValid())
        return;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString shown = TranslateList(ATranslator, AMemo, "lines", lines).join(QLatin1Char('\n'));
    // setPlainText resets the cursor and the undo history, so it runs only for a real change.
    if (shown != text)
        AMemo->setPlainText(shown);
}

// The checks are independent of each other, not alternatives: a button gets both its tooltip and
// its text translated, each with its own record. As qobject_cast also accepts derived classes, a
// subclass of a widget named here is covered too.
void TranslateWidget(const TTranslate &ATranslator, QWidget *AWidget)
{
    if (AWidget->isWindow())
        TranslateProperty(ATranslator, AWidget, "windowTitle", AWidget->windowTitle(),
                          [AWidget](const QString &s) { AWidget->setWindowTitle(s); });
    TranslateProperty(ATranslator, AWidget, "toolTip", AWidget->toolTip(),
                      [AWidget](const QString &s) { AWidget->setToolTip(s); });

    if (auto *label = qobject_cast<QLabel *>(AWidget))
        TranslateProperty(ATranslator, label, "text", label->text(), [label](const QString &s) { label->setText(s); });
    if (auto *button = qobject_cast<QAbstractButton *>(AWidget))
        TranslateProperty(ATranslator, button, "text", button->text(),
                          [button](const QString &s) { button->setText(s); });
    if (auto *edit = qobject_cast<QLineEdit *>(AWidget)) {
        // The editors inside spin and combo boxes show their owner's value.
        const QObject *owner = edit->parent();
        if (!qobject_cast<const QAbstractSpinBox *>(owner) && !qobject_cast<const QComboBox *>(owner))
            TranslateProperty(ATranslator, edit, "text", edit->text(), [edit](const QString &s) { edit->setText(s); });
        // A placeholder is a hint and not a value, so it is translated inside spin and combo boxes
        // as well.
        TranslateProperty(ATranslator, edit, "placeholderText", edit->placeholderText(),
                          [edit](const QString &s) { edit->setPlaceholderText(s); });
    }
    if (auto *group = qobject_cast<QGroupBox *>(AWidget))
        TranslateProperty(ATranslator, group, "title", group->title(),
                          [group](const QString &s) { group->setTitle(s); });
    if (auto *tabs = qobject_cast<QTabBar *>(AWidget))
        TranslateTabs(ATranslator, tabs);
    if (auto *combo = qobject_cast<QComboBox *>(AWidget))
        TranslateCombo(ATranslator, combo);
    if (auto *memo = qobject_cast<QPlainTextEdit *>(AWidget))
        TranslateMemo(ATranslator, memo);
    if (auto *list = qobject_cast<QListWidget *>(AWidget)) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            TranslateFlatItem(ATranslator, item, SourceTextRole, item->text(),
                              [item](const QString &s) { item->setText(s); });
            // The tooltip has a role of its own, as a shared one would let each text overwrite the
            // other's record.
            TranslateFlatItem(ATranslator, item, SourceToolTipRole, item->toolTip(),
                              [item](const QString &s) { item->setToolTip(s); });
        }
    }
    if (auto *table = qobject_cast<QTableWidget *>(AWidget)) {
        // Only the column headings are translated, while the cells stay as they are. A column
        // whose heading was never given an item returns null and is skipped.
        for (int i = 0; i < table->columnCount(); ++i)
            if (QTableWidgetItem *item = table->horizontalHeaderItem(i))
                TranslateFlatItem(ATranslator, item, SourceTextRole, item->text(),
                                  [item](const QString &s) { item->setText(s); });
    }
    if (auto *tree = qobject_cast<QTreeWidget *>(AWidget)) {
        QTreeWidgetItem *header = tree->headerItem();
        // One header item serves all columns, so the column number keeps their records apart under
        // the same role.
        for (int i = 0; header && i < tree->columnCount(); ++i)
            TranslateItemText(ATranslator, header, i, SourceTextRole, header->text(i),
                              [header, i](const QString &s) { header->setText(i, s); });
    }
    if (auto *ribbonGroup = qobject_cast<TUIRibbonGroup *>(AWidget))
        TranslateProperty(ATranslator, ribbonGroup, "GroupText", ribbonGroup->GroupText(),
                          [ribbonGroup](const QString &s) { ribbonGroup->SetGroupText(s); });
}

void TranslateObject(const TTranslate &ATranslator, QObject *AObject)
{
    // Returning before the children are visited is what excludes the whole subtree.
    if (AObject->property(NoTranslateProperty).toBool())
        return;
    // An application object gets only its display name translated, plus what hangs below it as
    // children. Widgets can have only widgets as parents, so windows are not among them and need a
    // walk of their own.
    if (auto *widget = qobject_cast<QWidget *>(AObject))
        TranslateWidget(ATranslator, widget);
    else if (auto *action = qobject_cast<QAction *>(AObject))
        // Menu items too: a menu's title is the text of its menu action.
        TranslateProperty(ATranslator, action, "text", action->text(),
                          [action](const QString &s) { action->setText(s); });
    else if (qobject_cast<QGuiApplication *>(AObject))
        TranslateProperty(ATranslator, AObject, "applicationDisplayName", QGuiApplication::applicationDisplayName(),
                          [](const QString &s) { QGuiApplication::setApplicationDisplayName(s); });

    // A copy: translating must not be disturbed by children appearing meanwhile.
    const QObjectList children = AObject->children();
    for (QObject *child : children)
        TranslateObject(ATranslator, child);
}

} // namespace

void TranslateWidgets(const TTranslate &ATranslator, QObject *AComponent)
{
    if (AComponent)
        TranslateObject(ATranslator, AComponent);
}

void RegisterWidgetTranslator()
{
    // The walker receives a non-const translator while TranslateWidgets takes a const one; the
    // lambda bridges the two signatures.
    TTranslate::SetComponentWalker(
        [](TTranslate &ATranslator, QObject *AComponent) { TranslateWidgets(ATranslator, AComponent); });
}

// Works from the next walk on; a text that is already translated stays as shown. Null is ignored.
void ExcludeFromTranslation(QObject *AObject)
{
    if (AObject)
        AObject->setProperty(NoTranslateProperty, true);
}
