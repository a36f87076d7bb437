#pragma once

// The dashboard: the current analysis frame's Ratios table and chart painted
// enlarged for a wall screen, with a scale, full screen, a periodic update of all
// open projects and a rotation through the saved views of every open document. It
// holds no copies: it paints the frame's own panel and chart at every repaint.

#include "Frames/zkFrameHost.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class TChartView;

class TDashboardForm final : public QDialog, public IDashboardWindow
{
    Q_OBJECT

public:
    explicit TDashboardForm(QWidget *AOwner = nullptr);
    ~TDashboardForm() override;

    // --- IDashboardWindow ---
    bool IsVisible() const override { return isVisible(); }
    void Close() override { close(); }
    bool IsUpdating() const override { return FIsUpdating; }
    void SetChart(QWidget *AChart) override;
    void RepaintChart() override;
    void SetPanel(QWidget *APanel) override;
    void SetView(TQRDView *AView) override { FView = AView; }
    void SetIsAutoUpdate(bool AValue) override { FAutoUpdate = AValue; }
    void ShowModal() override { exec(); }
    void LoadFromXML(TQRDQrdFile *AQrdFile) override { FQrdFile = AQrdFile; }
    void UpdateDashboard() override;

    TQRDView *View() const { return FView; }
    bool IsAutoUpdate() const { return FAutoUpdate; }
    double Scale() const { return FScale; }
    QWidget *Panel() const { return FPanel; }
    QWidget *Chart() const { return FChart; }
    QTimer &TimerRotation() { return FTimerRotation; }
    QTimer &TimerUpdate() { return FTimerUpdate; }
    QMenu *PopupMenu() const { return PopupMenu1; }
    QWidget *UpdatePanel() const { return pnlUpdate; }

    void SetScale(double AScale);
    void StartUpdateInfo();
    void StopUpdateInfo();
    void TimerRotationTimer();
    void TimerUpdateTimer();
    // The menu's items by their position: the eight scales, "Full Screen", "Close".
    void miScaleClick(int AItem);
    // Paints AControl into ATarget of APainter: its logical size is the target's
    // divided by the scale while it paints, its own size again afterwards.
    void PaintScaled(QWidget *AControl, QPainter &APainter, const QRect &ATarget);
    // The table and the chart area, painted only while no update runs.
    void lGridPaint(QPainter &APainter, const QRect &ARect);
    void Layout1Paint(QPainter &APainter, const QRect &ARect);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

public:
    void done(int AResult) override;

private:
    // The next view to show over the current frame's list, moving to another
    // document tab after the last; null when there is none.
    TQRDView *NextView();
    // The panel and chart of the current frame.
    void TakeCurrentFrame();
    // The timers by the settings.
    void FormShow();
    void FormClose();

    double FScale = 1.0;
    Qt::WindowStates FLastState = Qt::WindowNoState;
    QPointer<QWidget> FChart;
    bool FAutoUpdate = false;
    TQRDQrdFile *FQrdFile = nullptr;
    TQRDView *FView = nullptr;
    bool FIsUpdating = false;
    QPointer<QWidget> FPanel;
    QTimer FTimerRotation;
    QTimer FTimerUpdate;

    QWidget *Panel1 = nullptr;
    QWidget *lGrid = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel2 = nullptr;
    QWidget *Layout1 = nullptr;
    QWidget *pnlUpdate = nullptr;
    QProgressBar *AniIndicator1 = nullptr;
    QLabel *Text1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QActionGroup *FScaleGroup = nullptr;
    TScopedService<IDashboardWindow> FRegistration{DashboardWindowSlot(), this};
};

// Lets the frames make the dashboard on first use.
void RegisterDashboardForm();
