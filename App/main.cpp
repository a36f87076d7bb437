#include "zkQtUserInterface.h"
#include "zkTranslateWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvex"));
    RegisterWidgetTranslator();
    const auto userInterface = RegisterQtUserInterface();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Talvex"));
    auto *label = new QLabel(QStringLiteral("Talvex"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
