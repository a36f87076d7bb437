#pragma once

// The ribbon of the main window: a strip that scrolls only horizontally, with
// arrow buttons at the edges while there is more content that way, holding
// captioned groups of command buttons.

#include <QFrame>
#include <QScrollArea>
#include <QString>

class QHBoxLayout;
class QLabel;
class QToolButton;

class TUIRibbonScrollBox : public QScrollArea
{
    Q_OBJECT

public:
    // Step of one arrow click, in pixels.
    static constexpr int ScrollStep = 50;
    static constexpr int ButtonWidth = 10;

    explicit TUIRibbonScrollBox(QWidget *AParent = nullptr);

    QToolButton *LeftButton() const { return FLeftButton; }
    QToolButton *RightButton() const { return FRightButton; }

    // The scrolled content; AddControl appends to its row. A widget given the
    // box itself as parent moves there too, once it is polished.
    QWidget *Content() const { return FContent; }
    void AddControl(QWidget *AControl);

Q_SIGNALS:
    // The horizontal scroll position changed.
    void HScrollChange();

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void childEvent(QChildEvent *AEvent) override;

private:
    void UpdateContentBounds();
    void PlaceButtons();
    void UpdateButtons();

    QWidget *FContent = nullptr;
    QHBoxLayout *FContentLayout = nullptr;
    QToolButton *FLeftButton = nullptr;
    QToolButton *FRightButton = nullptr;
    // The box's own children (viewport, scroll-bar holders, arrows): never moved.
    QObjectList FOwnChildren;
};

// A group panel whose caption is drawn by its style: the style
// "ribbongroupstyle" puts a caption element named "text" at the bottom; a style
// without that element shows no caption.
class TUIRibbonGroup : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString GroupText READ GroupText WRITE SetGroupText)
    Q_PROPERTY(QString StyleLookup READ StyleLookup WRITE SetStyleLookup)

public:
    static inline const QString DefaultStyleLookup = QStringLiteral("ribbongroupstyle");

    explicit TUIRibbonGroup(QWidget *AParent = nullptr);

    QString GroupText() const { return FGroupText; }
    // Stores the caption and applies the style again, so it shows at once.
    void SetGroupText(const QString &AText);

    QString StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString &AStyleLookup);

    // 150 x 100 unless the buttons need more.
    QSize sizeHint() const override;

    // Where the group's command buttons go.
    QWidget *Body() const { return FBody; }

private:
    void ApplyStyle();
    void NameChanged(const QString &AName);

    QString FGroupText;
    QString FStyleLookup;
    QWidget *FBody = nullptr;
    QLabel *FStyleText = nullptr; // the style's "text" element, null when the style has none
};
