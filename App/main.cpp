#include "Platform/Credentials/KeychainCredentialStore.h"
#include "Forms/zkQtUserInterface.h"
#include "Foundation/Settings/zkSettings.h"
#include "Controls/zkTranslateWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    TKeychainCredentialStore credentials;
    SetCredentialStore(&credentials);
    RegisterWidgetTranslator();
    const auto userInterface = RegisterQtUserInterface();
    InitializeSettings();
    Settings->TranslateConstants();

    int result = 0;
    {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Talvex"));
        auto *label = new QLabel(QStringLiteral("Talvex"), &window);
        label->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(label);
        window.resize(1024, 700);
        window.show();
        result = app.exec();
    }
    FinalizeSettings();
    SetCredentialStore(nullptr);
    return result;
}
