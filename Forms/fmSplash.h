#pragma once

// The splash: shown while the data module and the main window are created. The
// start-up step begins 500 ms after its first paint and runs once.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

// What the start-up step creates; the caller owns both results.
struct TStartupSteps
{
    std::function<void()> CreateDataModule;
    std::function<QWidget *()> CreateMainForm;
};

class TfmSplash : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 500;
    static constexpr int FormHeight = 250;
    static constexpr int StartDelay = 500;

    explicit TfmSplash(TStartupSteps ASteps, QWidget *AParent = nullptr);

    bool Initialized() const { return FInitialized; }
    QWidget *MainForm() const { return FMainForm; }

    void Timer1Timer();
    // The start-up step: data module (progress 33), main window (66), 100; then
    // the main window replaces the splash.
    void CreateMainForms();

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    void SetProgress(int AValue);

    TStartupSteps FSteps;
    bool FInitialized = false;
    QWidget *FMainForm = nullptr;

    QWidget *Image3 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Text1 = nullptr;
    QLabel *Text2 = nullptr;
    QLabel *txVersion = nullptr;
    QTimer *Timer1 = nullptr;
};
