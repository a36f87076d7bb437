/*
 * Offers free helpers for text encodings, value texts, dialogs, SQL and cell text, and facts about
 * the system. Encoding detection looks for a byte-order mark, then lets ScanUtf8 decide between
 * UTF-8 and windows-1251; the stream variant first completes its sample. Dialogs, clipboard and
 * web pages are passed on to UserInterface(). Reading and replacing an SQL limit share FindLimit
 * and LimitLength, so they agree on what counts as a limit and where its number ends.
 */
#include "Foundation/Runtime/zkFunctions.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <cxxabi.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

// ---------------------------------------------------------------------------
// Encodings

QByteArray EncodingName(TTextEncoding AEncoding)
{
    switch (AEncoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Utf16LE:
        return "UTF-16LE";
    case TTextEncoding::Utf16BE:
        return "UTF-16BE";
    case TTextEncoding::Windows1251:
        return "windows-1251";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "UTF-8";
}

QString DecodeText(const QByteArray &ABytes, TTextEncoding AEncoding)
{
    // the decoder drops a leading byte-order mark of its own encoding
    QStringDecoder decoder(EncodingName(AEncoding).constData());
    return decoder.decode(ABytes);
}

namespace {

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot lead.
int SequenceLength(unsigned char ALead)
{
    if (ALead < 0x80)
        return 1;
    if (ALead >= 0xC2 && ALead <= 0xDF)
        return 2;
    if (ALead >= 0xE0 && ALead <= 0xEF)
        return 3;
    if (ALead >= 0xF0 && ALead <= 0xF4)
        return 4;
    // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
    // upwards would pass U+10FFFF.
    return 0;
}

// Whether the second byte is allowed after the lead (no overlongs, no surrogates, <= U+10FFFF).
bool SecondByteFits(unsigned char ALead, unsigned char ASecond)
{
    // Only these four leads narrow the range. E0 80 80 would spell U+0000 in three bytes, and ED
    // A0 80 would be the surrogate U+D800; both are refused here.
    switch (ALead) {
    case 0xE0:
        return ASecond >= 0xA0 && ASecond <= 0xBF;
    case 0xED:
        return ASecond >= 0x80 && ASecond <= 0x9F;
    case 0xF0:
        return ASecond >= 0x90 && ASecond <= 0xBF;
    case 0xF4:
        return ASecond >= 0x80 && ASecond <= 0x8F;
    default:
        return ASecond >= 0x80 && ASecond <= 0xBF;
    }
}

enum class TUtf8Scan { Ascii, MultiByte, Invalid };

// `cutAllowed`: a sequence that is only cut off by the end of the bytes is fine.
TUtf8Scan ScanUtf8(const QByteArray &ABytes, bool ACutAllowed, qsizetype *ACutAt = nullptr)
{
    bool multi = false;
    const qsizetype n = ABytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto lead = static_cast<unsigned char>(ABytes.at(i));
        const int len = SequenceLength(lead);
        if (len == 0)
            return TUtf8Scan::Invalid;
        if (len == 1) {
            ++i;
            continue;
        }
        // Bytes before the cut are still checked: with a cut allowed, E2 82 at the end passes as
        // cut off, while E2 41 is invalid.
        for (int k = 1; k < len; ++k) {
            if (i + k >= n) {
                if (!ACutAllowed)
                    return TUtf8Scan::Invalid;
                // Receives the start of the cut sequence and is left alone otherwise, so the
                // caller presets it to tell the two cases apart.
                if (ACutAt)
                    *ACutAt = i;
                return TUtf8Scan::MultiByte;
            }
            const auto next = static_cast<unsigned char>(ABytes.at(i + k));
            if (k == 1 ? !SecondByteFits(lead, next) : (next < 0x80 || next > 0xBF))
                return TUtf8Scan::Invalid;
        }
        multi = true;
        i += len;
    }
    return multi ? TUtf8Scan::MultiByte : TUtf8Scan::Ascii;
}

} // namespace

TTextEncoding DetectBytesEncoding(const QByteArray &ASample, bool AComplete)
{
    // The marks must be tested before the scan: FF and FE cannot occur in UTF-8, so marked UTF-16
    // would otherwise be taken for windows-1251.
    if (ASample.startsWith("\xEF\xBB\xBF"))
        return TTextEncoding::Utf8;
    if (ASample.startsWith("\xFF\xFE"))
        return TTextEncoding::Utf16LE;
    if (ASample.startsWith("\xFE\xFF"))
        return TTextEncoding::Utf16BE;
    switch (ScanUtf8(ASample, !AComplete)) {
    case TUtf8Scan::Invalid:
        // Bytes that are not UTF-8 are taken as windows-1251 without a further test.
        return TTextEncoding::Windows1251;
    case TUtf8Scan::MultiByte:
    // Plain ASCII, and an empty sample too, ends as UTF-8; ASCII bytes read the same in
    // windows-1251.
    case TUtf8Scan::Ascii:
        break;
    }
    return TTextEncoding::Utf8;
}

// Needs an open stream that can seek. It judges from the start of the stream wherever the position
// was, and leaves the position at 0 for the reader that follows.
void DetectStreamEncoding(QIODevice &AStream, TTextEncoding &AEncoding)
{
    constexpr qint64 SampleSize = 127;
    AStream.seek(0);
    QByteArray sample = AStream.read(SampleSize);
    // A character cut by the sample limit is completed from the stream, so it
    // is judged whole instead of making the sample look invalid.
    qsizetype cutAt = -1;
    if (ScanUtf8(sample, true, &cutAt) == TUtf8Scan::MultiByte && cutAt >= 0) {
        // If a 127-byte sample ends in E2 82, cutAt is 125, the sequence needs 3 bytes and 2 are
        // there, so 1 more is read.
        const int missing = SequenceLength(static_cast<unsigned char>(sample.at(cutAt))) - int(sample.size() - cutAt);
        sample += AStream.read(missing);
    }
    // The sample now counts as complete: a character still cut here means the stream itself ended
    // inside it, which makes the bytes invalid as UTF-8.
    AEncoding = DetectBytesEncoding(sample, true);
    AStream.seek(0);
}

// ---------------------------------------------------------------------------
// Numbers and values

QString FormatValueDigits(double AValue)
{
    // Fewer decimals as the value grows: 7.25 gets two, 45.6 one and 250 none.
    const int digits = AValue < 10 ? 2 : AValue < 100 ? 1 : 0;
    const QString text = FloatToStrF(AValue, TFloatFormat::ffFixed, 3, digits);
    // An E marks scientific notation; a finite value is then written again as a plain whole
    // number.
    if (text.contains(QLatin1Char('E')) && std::isfinite(AValue))
        return FormatFloat(QStringLiteral("0"), AValue);
    return text;
}

QString ValueText(const QVariant &AValue)
{
    // Numbers and booleans are handled here to fix their form; a type that QVariant cannot convert
    // to a string gives an empty text.
    switch (AValue.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(AValue.toDouble());
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return AValue.toString();
    }
}

bool CopyValueToClipboard(const QVariant &AValue)
{
    // Without a value the clipboard is not touched.
    if (!AValue.isValid() || AValue.isNull())
        return false;
    return UserInterface().CopyToClipboard(ValueText(AValue));
}

// ---------------------------------------------------------------------------
// Desktop and dialogs

void RunMailer()
{}

void OpenProductWebPage()
{
    const QString page =
        QStringLiteral("http://") + InstallationValues().HelpSite + QStringLiteral("/%1/products/pivot-table");
    OpenURL(page.arg(GlobalStrings.SiteLang));
}

void OpenURL(const QString &AAddress)
{
    UserInterface().OpenUrl(AAddress);
}

void OpenFile(const QString &)
{}

void ShowWarningMessage(const QString &AMessage)
{
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, AMessage);
}

void ShowErrorMessage(const QString &AMessage)
{
    UserInterface().ShowMessage(TMsgDlgType::mtError, AMessage);
}

bool InputQueryText(const QString &ACaption, const QString &APrompt, QString &AValue)
{
    // Edited as a copy, so AValue keeps its old text when the user cancels or enters nothing.
    QString entered = AValue;
    if (!UserInterface().InputQuery(ACaption, APrompt, entered) || entered.isEmpty())
        return false;
    AValue = entered;
    return true;
}

// ---------------------------------------------------------------------------
// Text

bool ContainsAnyOf(const QString &AText, const QString &AList)
{
    // Empty pieces, as in "a||b" or an empty list, are skipped because every text contains the
    // empty string.
    for (const QString &item : AList.split(QLatin1Char('|')))
        if (!item.isEmpty() && AText.contains(item, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

const QString LimitWord = QStringLiteral(" LIMIT ");

// Searching case-insensitively in the SQL itself keeps every position valid for
// the text that is cut: an upper-cased copy can differ in length ("ß" -> "SS").
qsizetype FindLimit(const QString &ASql, bool ALast15)
{
    // Only numbers beginning with 15 or 50 are found: LIMIT 1500 is, LIMIT 200 is not. One with 15
    // wins over one with 50, wherever they stand.
    const QString limit15 = LimitWord + QStringLiteral("15");
    const qsizetype pos =
        ALast15 ? ASql.lastIndexOf(limit15, -1, Qt::CaseInsensitive) : ASql.indexOf(limit15, 0, Qt::CaseInsensitive);
    if (pos >= 0)
        return pos;
    return ASql.indexOf(LimitWord + QStringLiteral("50"), 0, Qt::CaseInsensitive);
}

// The limit number: from its first digit up to the first blank.
qsizetype LimitLength(const QString &ASql, qsizetype AStart)
{
    qsizetype end = AStart;
    while (end < ASql.size() && !ASql.at(end).isSpace())
        ++end;
    return end - AStart;
}

} // namespace

QString ExtractSQLLimit(const QString &ASql)
{
    const qsizetype pos = FindLimit(ASql, false);
    if (pos < 0)
        return {};
    // For "SELECT a FROM t LIMIT 1500" pos is 15 and the word with its two blanks has 7
    // characters, so the number starts at 22 and "1500" is returned.
    const qsizetype start = pos + LimitWord.size();
    return ASql.mid(start, LimitLength(ASql, start));
}

QString ReplaceSQLLimit(const QString &ASql, const QString &ANewLimit)
{
    // Among several limits beginning with 15 the last is replaced, while ExtractSQLLimit reads the
    // first. Without a limit the SQL comes back unchanged.
    const qsizetype pos = FindLimit(ASql, true);
    if (pos < 0)
        return ASql;
    const qsizetype start = pos + LimitWord.size();
    QString out = ASql;
    out.replace(start, LimitLength(ASql, start), ANewLimit);
    return out;
}

// Characters are dropped, not replaced: "a/b" gives "ab", so different texts can end up equal and
// one of slashes alone becomes empty.
QString RemoveInvalidFileNameChars(const QString &AText)
{
    // What this platform forbids in a file name; wildcards are allowed.
    static const QString invalid = QStringLiteral("/") + QChar(0);
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText)
        if (!invalid.contains(c))
            out += c;
    return out;
}

// Cuts from each "<" to the next ">": "a<b>c" gives "ac". A ">" without a "<" before it stays.
QString RemoveMarkup(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    qsizetype i = 0;
    while (i < AText.size()) {
        const qsizetype open = AText.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            out += QStringView(AText).mid(i);
            break;
        }
        out += QStringView(AText).mid(i, open - i);
        const qsizetype close = AText.indexOf(QLatin1Char('>'), open + 1);
        // An unclosed "<" drops the rest of the text: "a < b" gives "a ".
        if (close < 0)
            break;
        i = close + 1;
    }
    return out;
}

QString CleanCellText(const QString &AText)
{
    QString s = AText;
    // Line feeds are kept; only these three characters become blanks, one for one.
    for (QChar &c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char('"'))
            c = QLatin1Char(' ');
    return RemoveMarkup(s);
}

QString CleanTitleText(const QString &AText)
{
    QString s = AText;
    s.remove(QLatin1Char('"'));
    s.remove(QChar(0x2116)); // "№"
    s.remove(QLatin1Char('!'));
    s.replace(QLatin1Char('/'), QLatin1Char(' '));
    // Blanks already around the sign stay, so "R & D" gets two on each side of "and".
    s.replace(QLatin1Char('&'), QStringLiteral(" and "));
    return s;
}

QString EvaluationReportText(TEvaluation AEvaluation)
{
    switch (AEvaluation) {
    case TEvaluation::None:
        return {};
    case TEvaluation::WorseUsual:
        return GlobalStrings.WorseUsual;
    case TEvaluation::Usual:
        return GlobalStrings.AsUsual;
    case TEvaluation::BetterUsual:
        return GlobalStrings.BetterUsual;
    default:
        return EnumName(AEvaluation);
    }
}

int CountSubstring(const QString &APart, const QString &AText)
{
    // An empty part would be found at the same position forever in the loop below.
    if (APart.isEmpty())
        return 0;
    int count = 0;
    qsizetype pos = AText.indexOf(APart);
    while (pos >= 0) {
        ++count;
        // Continues behind the match, so overlapping ones are not counted: "aa" occurs twice in
        // "aaaa" and once in "aaa".
        pos = AText.indexOf(APart, pos + APart.size());
    }
    return count;
}

// Reads the color as 0xRRGGBB and ignores the top byte. Green weighs double: 0x00FF00 gives 510
// and is bright, 0x0000FF gives 255 and is not.
bool IsBrightColor(quint32 AColor)
{
    const int red = (AColor >> 16) & 0xFF;
    const int green = (AColor >> 8) & 0xFF;
    const int blue = AColor & 0xFF;
    return red + 2 * green + blue > 400;
}

QString QuotedIfEmpty(const QString &AText)
{
    // Trimming serves only the test; other text is returned with its outer blanks.
    if (AText.trimmed().isEmpty())
        return QStringLiteral("\"\"");
    return AText;
}

// ---------------------------------------------------------------------------
// System

QString CurrentUserName()
{
    // The record belongs to the C library and a later call may overwrite it, so the name is copied
    // at once and nothing is freed. The environment is asked only when there is no record.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString AppVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
}

TDBFieldType DBFieldTypeFromCode(const QString &ACode)
{
    // Whole codes are compared, with case, so "S:Date" cannot catch "S:DateTime"; unknown codes
    // count as strings.
    if (ACode == QLatin1String("N"))
        return TDBFieldType::ftFloat;
    if (ACode == QLatin1String("S:DateTime"))
        return TDBFieldType::ftDateTime;
    if (ACode == QLatin1String("S:Date"))
        return TDBFieldType::ftDate;
    return TDBFieldType::ftString;
}

QString ClassNameOf(const std::type_info &AType)
{
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence free as the deleter. If it fails, the raw
    // type name is used.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status),
                                                 std::free);
    QString text = status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(AType.name());
    // "ns::TFoo" -> "TFoo"; template arguments stay
    const qsizetype angle = text.indexOf(QLatin1Char('<'));
    // Searching backwards from the "<" leaves qualifiers inside the arguments alone:
    // "ns::TBox<ns::TItem>" gives "TBox<ns::TItem>".
    const qsizetype colons = text.lastIndexOf(QStringLiteral("::"), angle < 0 ? -1 : angle);
    if (colons >= 0)
        text.remove(0, colons + 2);
    return text;
}

// Throws in every build, unlike the assert macro.
void RaiseAssertion(const QString &AMessage)
{
    throw EAssertionFailed(AMessage);
}
