#pragma once

#include "Foundation/Vocabulary/QRD.Types.h"
#include "Platform/DBFieldType.h"
#include "Platform/zkEnum.h"

#include <QIODevice>
#include <QString>
#include <QVariant>

#include <memory>
#include <typeinfo>

// Small stateless routines used all over the system.

// ---- Text encodings of byte streams ----

// Utf8 also stands for plain ASCII; Windows1251 is the 8-bit fallback for bytes
// that are not UTF-8 (the usual encoding of Cyrillic files from spreadsheet programs).
ZK_ENUM(TTextEncoding, Utf8, Utf16LE, Utf16BE, Windows1251)

// The name QStringDecoder / QStringEncoder accept for the encoding.
QByteArray EncodingName(TTextEncoding AEncoding);
// The bytes decoded; a byte-order mark of the encoding at the start is dropped.
QString DecodeText(const QByteArray &ABytes, TTextEncoding AEncoding);
// Steps 2 and 3 of DetectStreamEncoding on a sample. `complete` tells whether the
// sample holds the whole text; when it does not, a multi-byte sequence cut off at
// its very end does not make it invalid.
TTextEncoding DetectBytesEncoding(const QByteArray &ASample, bool AComplete = true);
// Reads the first 127 bytes from position 0 (completing a UTF-8 character cut by
// that limit), decides the encoding from a byte-order mark, else UTF-8 when the
// sample is valid UTF-8 with a multi-byte sequence, else Windows-1251 when it is
// not valid UTF-8, else (plain ASCII) UTF-8. Leaves the position at 0.
void DetectStreamEncoding(QIODevice &AStream, TTextEncoding &AEncoding);

// ---- Numbers and values ----

// 3 significant digits, fixed: 2 decimals below 10 (every negative value
// included), 1 below 100, none otherwise; from 1000 on the whole number.
QString FormatValueDigits(double AValue);
// Text form of a tagged value: floats as FloatToStr, Booleans "True"/"False".
QString ValueText(const QVariant &AValue);
bool CopyValueToClipboard(const QVariant &AValue);

// ---- Desktop and dialogs (through the registered user interface) ----

void RunMailer();
// "http://<maker's site>/<SiteLang>/products/pivot-table" in the browser.
void OpenProductWebPage();
void OpenURL(const QString &AAddress);
// Has no effect on this desktop (kept for the callers' sake).
void OpenFile(const QString &AFileName);
void ShowWarningMessage(const QString &AMessage);
void ShowErrorMessage(const QString &AMessage);
// True, and `value` replaced, only when the user confirms a non-empty text.
bool InputQueryText(const QString &ACaption, const QString &APrompt, QString &AValue);

// ---- Text ----

// `list` holds items separated by "|"; case is ignored; empty items never match.
bool ContainsAnyOf(const QString &AText, const QString &AList);
// Row limits of the SQL editor (" LIMIT 15..." or " LIMIT 50..."); case is ignored.
QString ExtractSQLLimit(const QString &ASql);
QString ReplaceSQLLimit(const QString &ASql, const QString &ANewLimit);
QString RemoveInvalidFileNameChars(const QString &AText);
QString CleanCellText(const QString &AText);
QString RemoveMarkup(const QString &AText);
QString CleanTitleText(const QString &AText);
// Empty for None; the current-language texts for WorseUsual, Usual and
// BetterUsual; the value's own name for the others.
QString EvaluationReportText(TEvaluation AEvaluation);
int CountSubstring(const QString &APart, const QString &AText);
// Red bits 16-23, green 8-15, blue 0-7.
bool IsBrightColor(quint32 AColor);
QString QuotedIfEmpty(const QString &AText);

// ---- System ----

QString CurrentUserName();
// The application's version ("0.0.0.0" when it has none).
QString AppVersionText();
// "N" float, "S:DateTime" date-time, "S:Date" date, anything else string.
TDBFieldType DBFieldTypeFromCode(const QString &ACode);

// The class name of an object's dynamic type, without namespaces ("TFinance").
QString ClassNameOf(const std::type_info &AType);
template <typename T>
QString ClassNameOf(const T &AObject)
{
    return ClassNameOf(typeid(AObject));
}

// ---- Objects ----

// Clears the variable first, then frees what it held.
template <typename T>
void FreeAndNil(T *&AObject)
{
    T *held = AObject;
    AObject = nullptr;
    delete held;
}

template <typename T>
void FreeAndNil(std::unique_ptr<T> &AObject)
{
    std::unique_ptr<T> held = std::move(AObject);
    held.reset();
}

// Raised by CheckObjectClass with its assert flag.
void RaiseAssertion(const QString &AMessage);

// True (and `result` set) when `object` is a `T` or a descendant. With `assert`
// a failed test raises EAssertionFailed "<class><><T's class>" ("nil<>..." for null).
template <typename T, typename U>
bool CheckObjectClass(T *&AResult, U *AObject, bool AAssert)
{
    if (T *cast = dynamic_cast<T *>(AObject)) {
        AResult = cast;
        return true;
    }
    if (AAssert) {
        const QString expected = ClassNameOf(typeid(T));
        RaiseAssertion((AObject ? ClassNameOf(typeid(*AObject)) : QStringLiteral("nil")) + QStringLiteral("<>") +
                       expected);
    }
    return false;
}
