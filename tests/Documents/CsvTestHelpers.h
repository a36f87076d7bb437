#pragma once

#include "Documents/zkGridArray.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Writes test files into a directory that disappears with the fixture.
class TTempFiles
{
public:
    QString Write(const QString &AName, const QByteArray &ABytes)
    {
        return WriteTestFile(FDir.filePath(AName), ABytes);
    }
    QString Path(const QString &AName) const { return FDir.filePath(AName); }

private:
    QTemporaryDir FDir;
};

// Rows as "a|b|c" lines, for readable failure output.
inline QString GridText(const TGridArray &AGrid)
{
    QStringList rows;
    for (const TGridRow &row : AGrid)
        rows << row.join(QLatin1Char('|'));
    return rows.join(QLatin1Char('\n'));
}
