#pragma once

// A panel that pops up over its window and closes when the user clicks
// elsewhere or when told to; its close event runs once it is gone.

#include <QFrame>

#include <functional>

class TPopup : public QFrame
{
    Q_OBJECT

public:
    explicit TPopup(QWidget *AParent = nullptr);

    // Shows the panel with its top-left corner at AGlobalPos.
    void Popup(const QPoint &AGlobalPos);
    void ClosePopup();
    bool IsOpen() const { return isVisible(); }

    // Runs after the panel has closed, whoever closed it.
    const std::function<void()> &OnClosePopup() const { return FOnClosePopup; }
    void SetOnClosePopup(std::function<void()> AEvent) { FOnClosePopup = std::move(AEvent); }

protected:
    void hideEvent(QHideEvent *AEvent) override;

private:
    std::function<void()> FOnClosePopup;
};
