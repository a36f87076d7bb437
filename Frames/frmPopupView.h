#pragma once

// The view of a rich hint: a bold header, the wrapped hint text and a link to
// read more, filled from the JSON part of a hint; it knows the size it needs.
// The application-wide hint popup holds one, and the CRM login dialogs show
// their help callouts with their own.

#include "Controls/zkCustomHint.h"

class QFrame;
class QLabel;
class QVariantAnimation;

class TPopupView : public THintView
{
    Q_OBJECT

public:
    static constexpr int MinWidth = 250;
    static constexpr int WideWidth = 400;
    // A hint text laid out taller than this at the narrow width takes the wide one.
    static constexpr int TallText = 100;
    static constexpr int Padding = 10; // inside the background, around the texts
    static constexpr int Spacing = 4; // between the lines
    static constexpr int ShadowSize = 3; // right and below the background
    static constexpr int BottomSpace = 10; // below the last line

    explicit TPopupView(QWidget *AParent = nullptr);

    // Fills the view from a JSON object with "Header", "HintText" and "URL" ("Text",
    // "Link"); missing keys give empty texts, the link line shows only with a
    // caption. Text that is no JSON changes nothing. The texts are translated; ASuffix
    // follows the header.
    void SetJsonText(const QString &AJson, const QString &ASuffix) override;
    // Width: the header on one line, at least MinWidth, WideWidth when the hint text
    // is taller than TallText; height: down to the last line shown plus BottomSpace.
    bool GetCalcSize(QSizeF &ASize) override;
    QWidget *LinkControl() const override;

    QString Header() const;
    QString HintText() const;
    QString LinkText() const;
    QString Link() const { return FLink; }
    bool IsLinkShown() const;

    // Opens the link in the browser.
    void txtURL1Click();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    int HintHeightAt(int AWidth) const;

    QFrame *Shadow;
    QFrame *Background;
    QWidget *Layout1;
    QLabel *txtHeader;
    QLabel *txtHint;
    QLabel *txtURL;
    QVariantAnimation *ColorAnimation1;
    QString FLink;
};

// The application-wide popup over a TPopupView, made once; AMainForm places it (none
// during start-up: below the mouse).
void CreateHintPopup(QWidget *AMainForm = nullptr);
void FreeHintPopup();
