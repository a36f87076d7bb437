#pragma once

// Writing and reading the small files tests make in their temporary folders.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes `bytes` to `path` (creating its folder) and returns the path.
inline QString WriteTestFile(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << APath.toStdString();
    file.write(ABytes);
    return APath;
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadTestFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of tests/fixtures; the folder comes from ZK_FIXTURES_DIR, which CTest sets (and
// TestMain reads from the file beside the binary when a test binary runs by hand).
inline QString FixturePath(const QString &ARelative)
{
    return qEnvironmentVariable("ZK_FIXTURES_DIR") + QLatin1Char('/') + ARelative;
}

// Where a test keeps an image it grabbed for a person to look at: ZK_TEST_IMAGES_DIR, else a
// folder in the temporary folder, so that a run from the checkout leaves no files behind.
inline QString TestImagePath(const QString &AName)
{
    QString dir = qEnvironmentVariable("ZK_TEST_IMAGES_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/talvex-test-images");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + AName;
}
