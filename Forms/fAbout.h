#pragma once

// The about box: name, version, legal notice, the maker's site and the
// developers' mail address; the version and the address can be copied.

#include <QDialog>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

class TfmAbout : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 650;
    static constexpr int FormHeight = 500;
    // Fade of a link's colour while the pointer is over it.
    static constexpr int FadeDuration = 500;

    explicit TfmAbout(QWidget *AParent = nullptr);

    void lbSiteClick();
    void lbEMailClick();
    void miRunMailerClick();
    void miCopyEmailClick();
    void miCopyVersionInfoClick();
    void lbVersionInfoClick();

    // The developers' mail address.
    static QString DevelopersMail();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QLabel *MakeLabel(const char *AName, const QString &AText, int APointSize, const QColor &AColor);
    void Fade(QLabel *ALabel, bool AHover);

    QLabel *lbName = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lbSite = nullptr;
    QLabel *lbEMail = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *lbVersionInfo = nullptr;
    QPushButton *Button1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QMenu *pmVersionInfo = nullptr;
    QMenu *pmEmail = nullptr;
};
