#pragma once

#include "Platform/Exception.h"

#include <QHash>
#include <QString>

#include <functional>

class QObject;

// A translation file that cannot be read as one.
ZK_DECLARE_EXCEPTION(ETranslationFile, Exception)

// The section of the user-interface texts.
inline const QString TranslateBelowSection = QStringLiteral("Translate Below");

// Translation files are INI texts (UTF-8 unless a byte-order mark says
// otherwise): "[Section]" lines and "English text=translation" lines. Lines are
// trimmed, so are the key and the value around the first "="; lines starting
// with ";" are comments; there are no escapes. Section and key names match
// without regard to letter case; of a key given twice the first wins, and a
// section given twice adds its new keys to the first. Texts holding "=" or a
// line break cannot be keys and are never translated.
class TTranslate
{
public:
    // Walks a component and everything it owns, rewriting its texts through
    // the translator; the widgets layer registers it at start-up.
    using TComponentWalker = std::function<void(TTranslate &ATranslator, QObject *AComponent)>;

    // Reads ADictFileName whole; an absent file gives a translator without
    // entries. Throws ETranslationFile for a file too large to be one.
    TTranslate(const QString &ADictFileName, const QString &ADefaultLanguage);

    const QString &Language() const { return FLanguage; }
    // Does not reload the file: only the file read at creation translates.
    void SetLanguage(const QString &ALanguage);
    // Language differs from the default language (letter case counts).
    bool IsNeedTranslate() const { return FIsNeedTranslate; }

    QString Text(const QString &AText) const;
    QString Text(const QString &AText, const QString &ADefault) const;
    QString Text(const QString &AText, const QString &ASection, const QString &ADefault) const;

    // Translates AComponent (or AForm) and all it owns when IsNeedTranslate
    // holds and a walker is registered.
    void Component(QObject *AComponent);
    void Form(QObject *AForm);
    static void SetComponentWalker(TComponentWalker AWalker);

    // Looks ASystemText up under the key AUIText from now on.
    void UITextRegister(const QString &ASystemText, const QString &AUIText);

private:
    using TSection = QHash<QString, QString>; // folded key -> value

    void Load(const QString &AFileName);

    QHash<QString, QString> FUIText;
    QString FDefaultLanguage;
    QString FLanguage;
    bool FIsNeedTranslate = false;
    QHash<QString, TSection> FSections; // folded section name -> entries
};

// The process-wide translator; null until CreateTranslator ran.
TTranslate *Translator();
// Creates the process-wide translator on the first call; later calls return it
// and ignore their arguments.
TTranslate *CreateTranslator(const QString &ADictFileName, const QString &ADefaultLanguage);
// Ends the process-wide translator (the settings object's destruction).
void FreeTranslator();

// The folder of the translation files, ending in "/": "Translations" next to
// the executable unless set.
QString TranslationsFolder();
// An empty folder restores the default.
void SetTranslationsFolder(const QString &AFolder);
// The translation file of a language: the folder, the language and ".txt";
// empty for a language that is no plain file name (a stored language must not
// lead outside the folder).
QString TranslationFileName(const QString &ALanguage);
