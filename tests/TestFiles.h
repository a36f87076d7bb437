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
