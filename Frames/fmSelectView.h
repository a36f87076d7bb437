#pragma once

// The view chooser behind the main window's "Select View" button: the saved views
// of the open documents with a search field, and the window's commands that save the
// current layout as a new view, into a chosen view, or open the view options. The
// window fills it, shows it as a pop-up and hides it when the mouse leaves, unless
// the chooser asks to stay (IsDontHide).

#include <QFrame>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class TProject;

// The chooser's size, decided without widgets.
struct TSelectViewRules
{
    static constexpr int ItemHeight = 36;
    static constexpr int PanelHeight = 80;
    static constexpr int MinItems = 5;
    static constexpr int MaxItems = 15;
    // Room beside an item's text.
    static constexpr int TextMargin = 21;

    // AItems clamped to 5 ... 15 rows, the search field and the bottom panel.
    static int Height(int AItems);
    // The larger of the width now and the widest text plus its margin.
    static int Width(int ACurrent, int AWidestText);
};

class TSelectView : public QFrame
{
    Q_OBJECT

public:
    // Item data: the document tab the item was filled for, and the view's name.
    static constexpr int TabRole = Qt::UserRole;
    static constexpr int ViewRole = Qt::UserRole + 1;

    explicit TSelectView(QWidget *AParent = nullptr);

    // Appends the views of the project's file, in their order, each item carrying
    // ATab; the default view is listed in bold under the document's name. AProject
    // must not be null.
    void FillViews(TProject *AProject, QObject *ATab);
    void ClearViews();

    bool IsDontHide() const { return FIsDontHide; }
    void SetIsDontHide(bool AValue) { FIsDontHide = AValue; }

    // A click on an item (the window activates its tab and applies its view).
    std::function<void(QListWidgetItem *AItem)> OnSelectView;

    QListWidget *ViewsList() const { return lbViews; }
    QLineEdit *SearchBox() const { return SearchBox1; }
    QComboBox *ViewSaveTo() const { return cbeViewSaveTo; }
    // The items the search leaves shown.
    QStringList ShownItems() const;

    void lbViewsMouseMove(const QPoint &APos);
    void Panel1MouseMove();
    void SearchBox1Enter();
    void cbeViewSaveToChange();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void ApplySearch();

    bool FIsDontHide = false;
    QListWidget *lbViews = nullptr;
    QLineEdit *SearchBox1 = nullptr;
    QFrame *Panel1 = nullptr;
    QToolButton *spSaveViewAs = nullptr;
    QToolButton *spSaveView = nullptr;
    QComboBox *cbeViewSaveTo = nullptr;
    QToolButton *SpeedButton1 = nullptr;
};
