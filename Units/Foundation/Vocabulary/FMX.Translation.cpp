/*
 * Parses one translation file into sections and answers text lookups from them, with a single
 * process-wide translator kept in a function-local static. The constructor loads the sections
 * once; the Text overloads then read them, first swapping a registered system text for its key.
 * Both languages start equal, so texts come back unchanged until SetLanguage names a language
 * other than the default.
 */
#include "Foundation/Vocabulary/FMX.Translation.h"

#include "Platform/zkBoundedRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <memory>

namespace {

// Far above any real translation file; keeps a wrong file from filling memory.
constexpr qint64 MaxTranslationFileSize = 16 * 1024 * 1024;

// Blanks and control characters, as the INI reader and the lookup trim them.
QString TrimLow(const QString &AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && AText.at(end - 1).unicode() <= ' ')
        --end;
    return AText.mid(begin, end - begin);
}

QString Fold(const QString &AName)
{
    return AName.toCaseFolded();
}

QString DecodeFile(const QByteArray &ABytes)
{
    // Only a byte-order mark decides here, so UTF-16 without one is read as UTF-8.
    const auto encoding = QStringConverter::encodingForData(ABytes);
    // The decoder drops the byte-order mark.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(ABytes);
}

TTranslate::TComponentWalker &ComponentWalker()
{
    // Built on first use, so a walker registered during static initialisation already finds it
    // constructed.
    static TTranslate::TComponentWalker walker;
    return walker;
}

std::unique_ptr<TTranslate> &ProcessTranslator()
{
    static std::unique_ptr<TTranslate> translator;
    return translator;
}

QString &TranslationsFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

TTranslate::TTranslate(const QString &ADictFileName, const QString &ADefaultLanguage)
    : FDefaultLanguage(ADefaultLanguage), FLanguage(ADefaultLanguage)
{
    Load(ADictFileName);
}

void TTranslate::Load(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return;
    QFile file(AFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > MaxTranslationFileSize)
        throw ETranslationFile(QStringLiteral("Translation file %1 is larger than %2 bytes")
                                   .arg(QDir::toNativeSeparators(AFileName))
                                   .arg(MaxTranslationFileSize));
    // The limit is passed again because the file may have grown since its size was checked.
    const QString text = DecodeFile(ReadAtMost(file, MaxTranslationFileSize));

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    TSection *section = nullptr;
    for (const QString &rawLine : text.split(lineBreak)) {
        const QString line = TrimLow(rawLine);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[ Main ]" gives the key "main". Inserting may move the sections already stored, so
            // the old pointer must not be used after this; the same statement replaces it.
            section = &FSections[Fold(TrimLow(line.mid(1, line.size() - 2)))];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Entries ahead of the first section header belong nowhere and are dropped.
        if (!section || equals < 0)
            continue;
        const QString key = Fold(TrimLow(line.left(equals)));
        // "a = b = c" stores "b = c" under "a".
        if (!section->contains(key))
            section->insert(key, TrimLow(line.mid(equals + 1)));
    }
}

void TTranslate::SetLanguage(const QString &ALanguage)
{
    FLanguage = ALanguage;
    FIsNeedTranslate = FLanguage != FDefaultLanguage;
}

QString TTranslate::Text(const QString &AText) const
{
    return Text(AText, TranslateBelowSection, QString());
}

QString TTranslate::Text(const QString &AText, const QString &ADefault) const
{
    return Text(AText, TranslateBelowSection, ADefault);
}

QString TTranslate::Text(const QString &AText, const QString &ASection, const QString &ADefault) const
{
    if (!FIsNeedTranslate || AText.isEmpty())
        return AText;
    QString key = TrimLow(AText);
    // This match is exact, letter case included, unlike the folded section and key lookups below.
    if (const auto registered = FUIText.constFind(key); registered != FUIText.constEnd())
        key = registered.value();
    // An empty ADefault counts as none. The fallback is then the trimmed or registered key, not
    // AText itself: " Save " without an entry gives "Save".
    const QString fallback = ADefault.isEmpty() ? key : ADefault;
    const auto section = FSections.constFind(Fold(ASection));
    if (section == FSections.constEnd())
        return fallback;
    const auto entry = section->constFind(Fold(key));
    // An entry with an empty value still counts as found, so "Save=" shows an empty text instead
    // of the fallback.
    return entry == section->constEnd() ? fallback : entry.value();
}

void TTranslate::Component(QObject *AComponent)
{
    if (FIsNeedTranslate && AComponent && ComponentWalker())
        ComponentWalker()(*this, AComponent);
}

void TTranslate::Form(QObject *AForm)
{
    Component(AForm);
}

void TTranslate::SetComponentWalker(TComponentWalker AWalker)
{
    ComponentWalker() = std::move(AWalker);
}

void TTranslate::UITextRegister(const QString &ASystemText, const QString &AUIText)
{
    FUIText.insert(ASystemText, AUIText);
}

TTranslate *Translator()
{
    return ProcessTranslator().get();
}

TTranslate *CreateTranslator(const QString &ADictFileName, const QString &ADefaultLanguage)
{
    auto &translator = ProcessTranslator();
    // If the constructor throws, the pointer stays null and the next call tries again.
    if (!translator)
        translator = std::make_unique<TTranslate>(ADictFileName, ADefaultLanguage);
    return translator.get();
}

void FreeTranslator()
{
    // Pointers handed out earlier dangle from here on. A later CreateTranslator reads its file
    // anew and starts without the former language and registered texts.
    ProcessTranslator().reset();
}

QString TranslationsFolder()
{
    QString folder = TranslationsFolderOverride();
    // Worked out on each call, since applicationDirPath needs the application object to exist.
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Translations");
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

void SetTranslationsFolder(const QString &AFolder)
{
    TranslationsFolderOverride() = AFolder;
}

QString TranslationFileName(const QString &ALanguage)
{
    const QString name = ALanguage.trimmed();
    // "../fr" is refused and gives an empty name, while "fr" gives "fr.txt" in the translations
    // folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return TranslationsFolder() + ALanguage + QStringLiteral(".txt");
}
