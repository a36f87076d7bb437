/*
 * Translates a form with many kinds of widget and compares each text with a table of expected
 * words. Each test writes small dictionaries to a temporary folder, loads a translator from each
 * and runs the walker over the same form, often several times in a row. What matters is the second
 * run: the walker has to look up the original English text and not the translation now on screen,
 * while a text that code has changed in between becomes the new original. A translator without a
 * dictionary brings the originals back.
 */
#include "Controls/GUI.Ribbon.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The language the form is written in. Each TTranslate gets it as its base, and the dictionary
// keys are in it.
const QString English = QStringLiteral("English");

// "Summe" is itself a key: a walker that looked the second time under the
// translation would show "FALSCH".
const char *const GermanFile = R"([Translate Below]
Options=Optionen
Total=Summe
Summe=FALSCH
Sum of all rows=Summe aller Zeilen
Cancel=Abbrechen
Show=Zeigen
Sum=Summe
Count=Anzahl
Period=Zeitraum
Name=Bezeichnung
Search=Suchen
Data=Daten
Rows=Zeilen
Filters=Filter
File=Datei
Open=Öffnen
Save=Speichern
Average=Durchschnitt
Notes=Notizen
5=fünf
Talvex=Talvex DE
)";

// Has no entry for "Summe", so a run after German can only succeed by starting from the English
// "Total".
const char *const FrenchFile = R"([Translate Below]
Options=Paramètres
Total=Total général
Sum of all rows=Somme des lignes
Cancel=Annuler
Show=Afficher
Sum=Somme
Count=Nombre
Period=Période
Name=Nom
Search=Rechercher
Data=Données
Rows=Lignes
Filters=Filtres
File=Fichier
Open=Ouvrir
Save=Enregistrer
Average=Moyenne
Notes=Remarques
)";

// A small form with one widget of each kind the walker knows.
struct TTestForm
{
    // The texts set here are keys of both dictionaries. Adding a widget also needs an entry in
    // each file and a row in Expectations.
    TTestForm()
    {
        Form = std::make_unique<QWidget>();
        Form->setWindowTitle(QStringLiteral("Options"));
        auto *layout = new QVBoxLayout(Form.get());
        Total = new QLabel(QStringLiteral("Total"), Form.get());
        Total->setToolTip(QStringLiteral("Sum of all rows"));
        Cancel = new QPushButton(QStringLiteral("Cancel"), Form.get());
        // Same text as the caption on purpose: text and hint of one widget have to be remembered
        // separately.
        Cancel->setToolTip(QStringLiteral("Cancel"));
        Show = new QCheckBox(QStringLiteral("Show"), Form.get());
        Sum = new QRadioButton(QStringLiteral("Sum"), Form.get());
        Period = new QGroupBox(QStringLiteral("Period"), Form.get());
        // Lies inside the group box and not directly on the form, so the walker has to descend
        // into children to reach it.
        Name = new QLineEdit(QStringLiteral("Name"), Period);
        Name->setPlaceholderText(QStringLiteral("Search"));
        Ratios = new QComboBox(Form.get());
        Ratios->addItems({QStringLiteral("Sum"), QStringLiteral("Count")});
        Tabs = new QTabWidget(Form.get());
        Tabs->addTab(new QWidget, QStringLiteral("Data"));
        Tabs->addTab(new QWidget, QStringLiteral("Filters"));
        Tabs->setTabToolTip(0, QStringLiteral("Rows"));
        Memo = new QPlainTextEdit(QStringLiteral("Sum\nCount"), Form.get());
        List = new QListWidget(Form.get());
        List->addItems({QStringLiteral("Sum"), QStringLiteral("Count")});
        // Only the second item has a hint, so a hint is tied to its item and not to the list.
        List->item(1)->setToolTip(QStringLiteral("Rows"));
        Table = new QTableWidget(1, 2, Form.get());
        Table->setHorizontalHeaderLabels({QStringLiteral("Sum"), QStringLiteral("Count")});
        Tree = new QTreeWidget(Form.get());
        Tree->setHeaderLabels({QStringLiteral("Sum"), QStringLiteral("Count")});
        Menu = new QMenu(QStringLiteral("File"), Form.get());
        OpenAction = Menu->addAction(QStringLiteral("Open"));
        SaveAction = new QAction(QStringLiteral("Save"), Form.get());
        Ribbon = new TUIRibbonGroup(Form.get());
        Ribbon->SetGroupText(QStringLiteral("Period"));
        Spin = new QSpinBox(Form.get());
        // The German dictionary has an entry for "5", so the number would change if the walker
        // treated the spin box's inner edit as interface text.
        Spin->setValue(5);
        Excluded = new QLabel(QStringLiteral("Total"), Form.get());
        // Carries the same text as Total. The mark alone makes the difference between the two
        // labels.
        ExcludeFromTranslation(Excluded);
        // The menu and the action are not placed in the form's layout, and the line edit already
        // belongs to the group box.
        for (QWidget *w : std::initializer_list<QWidget *>{Total, Cancel, Show, Sum, Period, Ratios, Tabs, Memo, List,
                                                           Table, Tree, Ribbon, Spin, Excluded})
            layout->addWidget(w);
    }

    // Owns the widgets through Qt's parent links. The raw pointers below stay valid as long as it
    // lives.
    std::unique_ptr<QWidget> Form;
    QLabel *Total;
    QPushButton *Cancel;
    QCheckBox *Show;
    QRadioButton *Sum;
    QGroupBox *Period;
    QLineEdit *Name;
    QComboBox *Ratios;
    QTabWidget *Tabs;
    QPlainTextEdit *Memo;
    QListWidget *List;
    QTableWidget *Table;
    QTreeWidget *Tree;
    QMenu *Menu;
    QAction *OpenAction;
    QAction *SaveAction;
    TUIRibbonGroup *Ribbon;
    QSpinBox *Spin;
    QLabel *Excluded;
};

// One row of the table: a text on the form and what it must read in each language.
struct TExpected
{
    // Name printed with a failure, since the loop would otherwise not tell which row was wrong.
    const char *What;
    // Reads the text from the live widget at each check, so the same row serves before and after a
    // translation.
    std::function<QString(const TTestForm &)> Get;
    const char *InEnglish;
    const char *InGerman;
    const char *InFrench;
};

// Multi-line and multi-item widgets are checked piece by piece: "Sum\nCount" has no entry of its
// own, so the memo can only be translated line by line. The last two rows hold the same text in
// all three languages and catch a walker that goes too far.
const TExpected Expectations[] = {
    {"window title", [](const TTestForm &f) { return f.Form->windowTitle(); }, "Options", "Optionen", "Paramètres"},
    {"label", [](const TTestForm &f) { return f.Total->text(); }, "Total", "Summe", "Total général"},
    {"label tip", [](const TTestForm &f) { return f.Total->toolTip(); }, "Sum of all rows", "Summe aller Zeilen",
     "Somme des lignes"},
    {"button", [](const TTestForm &f) { return f.Cancel->text(); }, "Cancel", "Abbrechen", "Annuler"},
    {"button tip", [](const TTestForm &f) { return f.Cancel->toolTip(); }, "Cancel", "Abbrechen", "Annuler"},
    {"check box", [](const TTestForm &f) { return f.Show->text(); }, "Show", "Zeigen", "Afficher"},
    {"radio button", [](const TTestForm &f) { return f.Sum->text(); }, "Sum", "Summe", "Somme"},
    {"group box", [](const TTestForm &f) { return f.Period->title(); }, "Period", "Zeitraum", "Période"},
    {"edit text", [](const TTestForm &f) { return f.Name->text(); }, "Name", "Bezeichnung", "Nom"},
    {"edit prompt", [](const TTestForm &f) { return f.Name->placeholderText(); }, "Search", "Suchen", "Rechercher"},
    {"combo item 0", [](const TTestForm &f) { return f.Ratios->itemText(0); }, "Sum", "Summe", "Somme"},
    {"combo item 1", [](const TTestForm &f) { return f.Ratios->itemText(1); }, "Count", "Anzahl", "Nombre"},
    {"combo current", [](const TTestForm &f) { return f.Ratios->currentText(); }, "Sum", "Summe", "Somme"},
    {"tab 0", [](const TTestForm &f) { return f.Tabs->tabText(0); }, "Data", "Daten", "Données"},
    {"tab 1", [](const TTestForm &f) { return f.Tabs->tabText(1); }, "Filters", "Filter", "Filtres"},
    {"tab tip", [](const TTestForm &f) { return f.Tabs->tabToolTip(0); }, "Rows", "Zeilen", "Lignes"},
    {"memo", [](const TTestForm &f) { return f.Memo->toPlainText(); }, "Sum\nCount", "Summe\nAnzahl", "Somme\nNombre"},
    {"list item", [](const TTestForm &f) { return f.List->item(1)->text(); }, "Count", "Anzahl", "Nombre"},
    {"list item tip", [](const TTestForm &f) { return f.List->item(1)->toolTip(); }, "Rows", "Zeilen", "Lignes"},
    {"table header", [](const TTestForm &f) { return f.Table->horizontalHeaderItem(1)->text(); }, "Count", "Anzahl",
     "Nombre"},
    {"tree header", [](const TTestForm &f) { return f.Tree->headerItem()->text(0); }, "Sum", "Summe", "Somme"},
    {"menu title", [](const TTestForm &f) { return f.Menu->title(); }, "File", "Datei", "Fichier"},
    {"menu item", [](const TTestForm &f) { return f.OpenAction->text(); }, "Open", "Öffnen", "Ouvrir"},
    {"action", [](const TTestForm &f) { return f.SaveAction->text(); }, "Save", "Speichern", "Enregistrer"},
    {"ribbon group", [](const TTestForm &f) { return f.Ribbon->GroupText(); }, "Period", "Zeitraum", "Période"},
    {"ribbon caption", [](const TTestForm &f) { return f.Ribbon->findChild<QLabel *>("text")->text(); }, "Period",
     "Zeitraum", "Période"},
    // Values, not interface texts: never translated.
    {"spin box", [](const TTestForm &f) { return f.Spin->text(); }, "5", "5", "5"},
    {"excluded label", [](const TTestForm &f) { return f.Excluded->text(); }, "Total", "Total", "Total"},
};

enum class TLanguage { English, German, French };

// Holds the three translators and one form, made anew for each test. Order matters in SetUp: Make
// writes into Dir, which exists already as a member.
class TranslateWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        German = Make("Deutsch", GermanFile);
        French = Make("Francais", FrenchFile);
        // With an empty path no dictionary is read, so this translator has no words to offer and
        // gives the English texts back.
        Base = std::make_unique<TTranslate>(QString(), English);
    }

    // Writes the dictionary under the language's name, loads it and selects that language. The
    // file name and the name passed to SetLanguage are the same string.
    std::unique_ptr<TTranslate> Make(const QString &ALanguage, const char *AText)
    {
        const QString path = WriteTestFile(Dir.filePath(ALanguage + ".txt"), AText);
        auto translator = std::make_unique<TTranslate>(path, English);
        translator->SetLanguage(ALanguage);
        return translator;
    }

    // Checks the whole form against one column. The step is printed as well, because a test calls
    // this after several runs.
    void ExpectAll(TLanguage ALanguage, const char *AStep)
    {
        for (const TExpected &e : Expectations) {
            const char *expected = ALanguage == TLanguage::English ? e.InEnglish
                : ALanguage == TLanguage::German                   ? e.InGerman
                                                                   : e.InFrench;
            // The literals hold umlauts and accents in UTF-8, so they are decoded explicitly
            // before the comparison.
            EXPECT_EQ(e.Get(Form), QString::fromUtf8(expected)) << AStep << ": " << e.What;
        }
    }

    // Declared before the translators and so destroyed after them: the folder with their files
    // outlives them.
    QTemporaryDir Dir;
    std::unique_ptr<TTranslate> German;
    std::unique_ptr<TTranslate> French;
    std::unique_ptr<TTranslate> Base;
    TTestForm Form;
};

// Running German twice is the hard case: "Total" now reads "Summe", and a lookup of the shown text
// would give "FALSCH". French after German likewise finds entries only for the English originals.
TEST_F(TranslateWidgetsTest, TranslatesAgainIntoAnotherLanguageAndBackToEnglish)
{
    TranslateWidgets(*German, Form.Form.get());
    ExpectAll(TLanguage::German, "German");
    TranslateWidgets(*German, Form.Form.get());
    ExpectAll(TLanguage::German, "German again");
    TranslateWidgets(*French, Form.Form.get());
    ExpectAll(TLanguage::French, "French after German");
    TranslateWidgets(*Base, Form.Form.get());
    ExpectAll(TLanguage::English, "back to English");
    TranslateWidgets(*French, Form.Form.get());
    ExpectAll(TLanguage::French, "French after English");
}

TEST_F(TranslateWidgetsTest, TranslatorComponentUsesTheRegisteredWalker)
{
    // Connects TTranslate::Form with the widget walker. Without it the component has no way to
    // reach the widgets.
    RegisterWidgetTranslator();
    // The base language changes nothing, even with the walker in place.
    Base->Form(Form.Form.get());
    ExpectAll(TLanguage::English, "base language");
    German->Form(Form.Form.get());
    ExpectAll(TLanguage::German, "German");
    // The walker is static and shared by the whole process, so it is taken out again for the tests
    // that follow.
    TTranslate::SetComponentWalker(nullptr);
}

// Code may change a text between two runs. Since it then differs from what the walker last wrote,
// it counts as a new English source, here "Average" in place of "Total".
TEST_F(TranslateWidgetsTest, TextSetByCodeAfterTranslationBecomesTheSource)
{
    TranslateWidgets(*German, Form.Form.get());
    Form.Total->setText(QStringLiteral("Average"));
    // Only one entry is changed. Item 0 keeps "Sum" as its source, which shows that the entries
    // are tracked one by one.
    Form.Ratios->setItemText(1, QStringLiteral("Average"));
    Form.Tabs->setTabText(1, QStringLiteral("Notes"));
    Form.Ribbon->SetGroupText(QStringLiteral("Notes"));
    TranslateWidgets(*German, Form.Form.get());
    EXPECT_EQ(Form.Total->text(), QStringLiteral("Durchschnitt"));
    EXPECT_EQ(Form.Ratios->itemText(1), QStringLiteral("Durchschnitt"));
    EXPECT_EQ(Form.Ratios->itemText(0), QStringLiteral("Summe"));
    EXPECT_EQ(Form.Tabs->tabText(1), QStringLiteral("Notizen"));
    EXPECT_EQ(Form.Ribbon->GroupText(), QStringLiteral("Notizen"));
    // The originals restored are the new ones, not those of the constructor.
    TranslateWidgets(*Base, Form.Form.get());
    EXPECT_EQ(Form.Total->text(), QStringLiteral("Average"));
    EXPECT_EQ(Form.Ratios->itemText(1), QStringLiteral("Average"));
    EXPECT_EQ(Form.Tabs->tabText(1), QStringLiteral("Notes"));
    EXPECT_EQ(Form.Ribbon->GroupText(), QStringLiteral("Notes"));
}

TEST_F(TranslateWidgetsTest, ItemsAddedAfterTranslationAreTranslatedNextTime)
{
    TranslateWidgets(*German, Form.Form.get());
    Form.Ratios->addItem(QStringLiteral("Average"));
    // Inserting at the front moves the old items to 1 and 2. The source has to travel with the
    // item: tracked by index, "Anzahl" at 2 would have no source and would not become "Nombre".
    Form.List->insertItem(0, QStringLiteral("Average"));
    TranslateWidgets(*French, Form.Form.get());
    EXPECT_EQ(Form.Ratios->itemText(2), QStringLiteral("Moyenne"));
    EXPECT_EQ(Form.List->item(0)->text(), QStringLiteral("Moyenne"));
    EXPECT_EQ(Form.List->item(2)->text(), QStringLiteral("Nombre"));
}

TEST_F(TranslateWidgetsTest, KeepsTheUntrimmedSourceForEnglish)
{
    // The lookup ignores the blanks around the key, but the stored source keeps them, so returning
    // to English restores the text exactly as it was.
    Form.Cancel->setText(QStringLiteral(" Cancel "));
    TranslateWidgets(*German, Form.Form.get());
    EXPECT_EQ(Form.Cancel->text(), QStringLiteral("Abbrechen"));
    TranslateWidgets(*Base, Form.Form.get());
    EXPECT_EQ(Form.Cancel->text(), QStringLiteral(" Cancel "));
}

TEST_F(TranslateWidgetsTest, TranslatesTheApplicationTitle)
{
    // The display name belongs to the whole process, so it is saved here and put back at the end.
    const QString before = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Talvex"));
    // Given the application in place of a widget, the walker translates the display name, and
    // remembers its source in the same way.
    TranslateWidgets(*German, qApp);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Talvex DE"));
    TranslateWidgets(*Base, qApp);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Talvex"));
    QGuiApplication::setApplicationDisplayName(before);
}

} // namespace
