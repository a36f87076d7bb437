#include <gtest/gtest.h>

#include <QFile>

#ifdef ZK_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    // Run by hand rather than by CTest: the build wrote the fixtures folder beside the binary.
    if (qEnvironmentVariableIsEmpty("ZK_FIXTURES_DIR")) {
        QFile where(QCoreApplication::applicationDirPath() + QStringLiteral("/fixtures-dir.txt"));
        if (where.open(QIODevice::ReadOnly))
            qputenv("ZK_FIXTURES_DIR", where.readAll().trimmed());
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
