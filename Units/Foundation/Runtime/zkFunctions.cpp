#include "Foundation/Runtime/zkFunctions.h"

#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cxxabi.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

// ---------------------------------------------------------------------------
// Encodings

QByteArray EncodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case TTextEncoding::Utf8: return "UTF-8";
    case TTextEncoding::Utf16LE: return "UTF-16LE";
    case TTextEncoding::Utf16BE: return "UTF-16BE";
    case TTextEncoding::Windows1251: return "windows-1251";
    }
    return "UTF-8";
}

QString DecodeText(const QByteArray &bytes, TTextEncoding encoding)
{
    // the decoder drops a leading byte-order mark of its own encoding
    QStringDecoder decoder(EncodingName(encoding).constData());
    return decoder.decode(bytes);
}

namespace {

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the second byte is allowed after the lead (no overlongs, no surrogates, <= U+10FFFF).
bool SecondByteFits(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return second >= 0x80 && second <= 0xBF;
    }
}

enum class TUtf8Scan { Ascii, MultiByte, Invalid };

// `cutAllowed`: a sequence that is only cut off by the end of the bytes is fine.
TUtf8Scan ScanUtf8(const QByteArray &bytes, bool cutAllowed, qsizetype *cutAt = nullptr)
{
    bool multi = false;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto lead = static_cast<unsigned char>(bytes.at(i));
        const int len = SequenceLength(lead);
        if (len == 0)
            return TUtf8Scan::Invalid;
        if (len == 1) {
            ++i;
            continue;
        }
        for (int k = 1; k < len; ++k) {
            if (i + k >= n) {
                if (!cutAllowed)
                    return TUtf8Scan::Invalid;
                if (cutAt)
                    *cutAt = i;
                return TUtf8Scan::MultiByte;
            }
            const auto next = static_cast<unsigned char>(bytes.at(i + k));
            if (k == 1 ? !SecondByteFits(lead, next) : (next < 0x80 || next > 0xBF))
                return TUtf8Scan::Invalid;
        }
        multi = true;
        i += len;
    }
    return multi ? TUtf8Scan::MultiByte : TUtf8Scan::Ascii;
}

} // namespace

TTextEncoding DetectBytesEncoding(const QByteArray &sample, bool complete)
{
    if (sample.startsWith("\xEF\xBB\xBF"))
        return TTextEncoding::Utf8;
    if (sample.startsWith("\xFF\xFE"))
        return TTextEncoding::Utf16LE;
    if (sample.startsWith("\xFE\xFF"))
        return TTextEncoding::Utf16BE;
    switch (ScanUtf8(sample, !complete)) {
    case TUtf8Scan::Invalid: return TTextEncoding::Windows1251;
    case TUtf8Scan::MultiByte:
    case TUtf8Scan::Ascii: break;
    }
    return TTextEncoding::Utf8;
}

void DetectStreamEncoding(QIODevice &stream, TTextEncoding &encoding)
{
    constexpr qint64 SampleSize = 127;
    stream.seek(0);
    QByteArray sample = stream.read(SampleSize);
    // A character cut by the sample limit is completed from the stream, so it
    // is judged whole instead of making the sample look invalid.
    qsizetype cutAt = -1;
    if (ScanUtf8(sample, true, &cutAt) == TUtf8Scan::MultiByte && cutAt >= 0) {
        const int missing = SequenceLength(static_cast<unsigned char>(sample.at(cutAt))) - int(sample.size() - cutAt);
        sample += stream.read(missing);
    }
    encoding = DetectBytesEncoding(sample, true);
    stream.seek(0);
}

// ---------------------------------------------------------------------------
// Numbers and values

QString FormatValueDigits(double value)
{
    const int digits = value < 10 ? 2 : value < 100 ? 1 : 0;
    const QString text = FloatToStrF(value, TFloatFormat::ffFixed, 3, digits);
    if (text.contains(QLatin1Char('E')) && std::isfinite(value))
        return FormatFloat(QStringLiteral("0"), value);
    return text;
}

QString ValueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

bool CopyValueToClipboard(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    return UserInterface().CopyToClipboard(ValueText(value));
}

// ---------------------------------------------------------------------------
// Desktop and dialogs

void RunMailer()
{
}

void OpenProductWebPage()
{
    const QString page = QStringLiteral("http://") + InstallationValues().HelpSite + QStringLiteral("/%1/products/pivot-table");
    OpenURL(page.arg(GlobalStrings.SiteLang));
}

void OpenURL(const QString &address)
{
    UserInterface().OpenUrl(address);
}

void OpenFile(const QString &)
{
}

void ShowWarningMessage(const QString &message)
{
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, message);
}

void ShowErrorMessage(const QString &message)
{
    UserInterface().ShowMessage(TMsgDlgType::mtError, message);
}

bool InputQueryText(const QString &caption, const QString &prompt, QString &value)
{
    QString entered = value;
    if (!UserInterface().InputQuery(caption, prompt, entered) || entered.isEmpty())
        return false;
    value = entered;
    return true;
}

// ---------------------------------------------------------------------------
// Text

bool ContainsAnyOf(const QString &text, const QString &list)
{
    for (const QString &item : list.split(QLatin1Char('|')))
        if (!item.isEmpty() && text.contains(item, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

const QString LimitWord = QStringLiteral(" LIMIT ");

// Searching case-insensitively in the SQL itself keeps every position valid for
// the text that is cut: an upper-cased copy can differ in length ("ß" -> "SS").
qsizetype FindLimit(const QString &sql, bool last15)
{
    const QString limit15 = LimitWord + QStringLiteral("15");
    const qsizetype pos = last15 ? sql.lastIndexOf(limit15, -1, Qt::CaseInsensitive)
                                 : sql.indexOf(limit15, 0, Qt::CaseInsensitive);
    if (pos >= 0)
        return pos;
    return sql.indexOf(LimitWord + QStringLiteral("50"), 0, Qt::CaseInsensitive);
}

// The limit number: from its first digit up to the first blank.
qsizetype LimitLength(const QString &sql, qsizetype start)
{
    qsizetype end = start;
    while (end < sql.size() && !sql.at(end).isSpace())
        ++end;
    return end - start;
}

} // namespace

QString ExtractSQLLimit(const QString &sql)
{
    const qsizetype pos = FindLimit(sql, false);
    if (pos < 0)
        return {};
    const qsizetype start = pos + LimitWord.size();
    return sql.mid(start, LimitLength(sql, start));
}

QString ReplaceSQLLimit(const QString &sql, const QString &newLimit)
{
    const qsizetype pos = FindLimit(sql, true);
    if (pos < 0)
        return sql;
    const qsizetype start = pos + LimitWord.size();
    QString out = sql;
    out.replace(start, LimitLength(sql, start), newLimit);
    return out;
}

QString RemoveInvalidFileNameChars(const QString &text)
{
    // What this platform forbids in a file name; wildcards are allowed.
    static const QString invalid = QStringLiteral("/") + QChar(0);
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!invalid.contains(c))
            out += c;
    return out;
}

QString RemoveMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        i = close + 1;
    }
    return out;
}

QString CleanCellText(const QString &text)
{
    QString s = text;
    for (QChar &c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char('"'))
            c = QLatin1Char(' ');
    return RemoveMarkup(s);
}

QString CleanTitleText(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char('"'));
    s.remove(QChar(0x2116)); // "№"
    s.remove(QLatin1Char('!'));
    s.replace(QLatin1Char('/'), QLatin1Char(' '));
    s.replace(QLatin1Char('&'), QStringLiteral(" and "));
    return s;
}

QString EvaluationReportText(TEvaluation evaluation)
{
    switch (evaluation) {
    case TEvaluation::None: return {};
    case TEvaluation::WorseUsual: return GlobalStrings.WorseUsual;
    case TEvaluation::Usual: return GlobalStrings.AsUsual;
    case TEvaluation::BetterUsual: return GlobalStrings.BetterUsual;
    default: return EnumName(evaluation);
    }
}

int CountSubstring(const QString &part, const QString &text)
{
    if (part.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = text.indexOf(part);
    while (pos >= 0) {
        ++count;
        pos = text.indexOf(part, pos + part.size());
    }
    return count;
}

bool IsBrightColor(quint32 color)
{
    const int red = (color >> 16) & 0xFF;
    const int green = (color >> 8) & 0xFF;
    const int blue = color & 0xFF;
    return red + 2 * green + blue > 400;
}

QString QuotedIfEmpty(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("\"\"");
    return text;
}

// ---------------------------------------------------------------------------
// System

QString CurrentUserName()
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString AppVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
}

TDBFieldType DBFieldTypeFromCode(const QString &code)
{
    if (code == QLatin1String("N"))
        return TDBFieldType::ftFloat;
    if (code == QLatin1String("S:DateTime"))
        return TDBFieldType::ftDateTime;
    if (code == QLatin1String("S:Date"))
        return TDBFieldType::ftDate;
    return TDBFieldType::ftString;
}

QString ClassNameOf(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                 std::free);
    QString text = status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
    // "ns::TFoo" -> "TFoo"; template arguments stay
    const qsizetype angle = text.indexOf(QLatin1Char('<'));
    const qsizetype colons = text.lastIndexOf(QStringLiteral("::"), angle < 0 ? -1 : angle);
    if (colons >= 0)
        text.remove(0, colons + 2);
    return text;
}

void RaiseAssertion(const QString &message)
{
    throw EAssertionFailed(message);
}
