/*
 * Takes field paths apart at their first "#" and first ":", and turns field names into titles.
 * Titles pass through the translator, if there is one, both before and after the optional word
 * split.
 */
#include "Foundation/Vocabulary/zkFieldTypes.h"

#include "Foundation/Vocabulary/FMX.Translation.h"

namespace {

// The translator's lookup; texts pass unchanged before it exists.
QString TranslateText(const QString &AText)
{
    const TTranslate *translator = Translator();
    return translator ? translator->Text(AText) : AText;
}

} // namespace

void ParseFieldPath(const QString &APath, QString &ATable, QString &AField, TFieldType &AType)
{
    // The type is cut off first so that it cannot end up in the field: "Deals:Amount#ftMoney"
    // leaves "Deals:Amount", which then gives Deals and Amount.
    QString rest;
    SplitFieldType(APath, rest, AType);
    SplitFieldPath(rest, AField, ATable);
}

void SplitFieldPath(const QString &APath, QString &AField, QString &ATable)
{
    const qsizetype colon = APath.indexOf(u':');
    ATable = colon < 0 ? QString() : APath.left(colon);
    AField = colon < 0 ? QString() : APath.mid(colon + 1);
    // Reached without a colon and with nothing after it: "Deals:" gives table "Deals" and field
    // "Deals:".
    if (AField.isEmpty())
        AField = APath;
}

void SplitFieldType(const QString &APath, QString &APathWithoutType, TFieldType &AType)
{
    const qsizetype hash = APath.indexOf(u'#');
    if (hash < 0) {
        APathWithoutType = APath;
        AType = TFieldType::ftUnknown;
        return;
    }
    // APath is read again below for the type, so the caller must not pass one string as both path
    // and result.
    APathWithoutType = APath.left(hash).trimmed();
    AType =
        EnumFromName<TFieldType>(QStringView(APath).mid(hash + 1), Qt::CaseInsensitive).value_or(TFieldType::ftUnknown);
}

QString LocalizedFieldTitle(const QString &AFieldName, bool ASplitWords)
{
    QString result = TranslateText(AFieldName);
    // An unchanged text counts as untranslated; the second lookup below can then find the split
    // form.
    if (ASplitWords && result.trimmed() == AFieldName.trimmed())
        result = SplitCamelCase(result);
    return TranslateText(result);
}

QString SplitCamelCase(const QString &AText)
{
    QString result;
    result.reserve(AText.size() + AText.size() / 4);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (i > 0 && AText[i].isUpper() && !AText[i - 1].isUpper())
            result += u' ';
        result += AText[i];
    }
    return result;
}
