#pragma once

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The process-wide translator over the given "Translate Below" lines, active for
// the object's lifetime.
class TScopedTranslator
{
public:
    explicit TScopedTranslator(const QByteArray &ATranslateBelowLines)
    {
        const QString path = WriteTestFile(FDir.filePath("German.txt"), "[Translate Below]\n" + ATranslateBelowLines);
        CreateTranslator(path, "English")->SetLanguage("German");
    }
    ~TScopedTranslator() { FreeTranslator(); }

private:
    QTemporaryDir FDir;
};
