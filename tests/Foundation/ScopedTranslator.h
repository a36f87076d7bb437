#pragma once

#include "FMX.Translation.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The process-wide translator over the given "Translate Below" lines, active for
// the object's lifetime.
class TScopedTranslator
{
public:
    explicit TScopedTranslator(const QByteArray &translateBelowLines)
    {
        const QString path = FDir.filePath("German.txt");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Translate Below]\n" + translateBelowLines);
        file.close();
        CreateTranslator(path, "English")->SetLanguage("German");
    }
    ~TScopedTranslator() { FreeTranslator(); }

private:
    QTemporaryDir FDir;
};
