#include "Foundation/Text/zkFormat.h"

#include "Platform/Exception.h"

#include <QLocale>

#include <charconv>
#include <cmath>

// ---------------------------------------------------------------------------
// Settings

namespace {

// Qt date-time pattern ("dd.MM.yyyy", "h:mm AP") to ours ("dd.mm.yyyy", "h:nn ampm").
QString FromQtPattern(const QString &qt, bool fourDigitYear)
{
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // Qt literal; '' stands for one quote
            QString literal;
            qsizetype j = i + 1;
            while (j < qt.size()) {
                if (qt.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < qt.size() && qt.at(j + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += qt.at(j++);
            }
            if (!literal.isEmpty())
                out += QLatin1Char('"') + literal + QLatin1Char('"');
            i = j + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < qt.size() && qt.at(i + n) == c)
            ++n;
        const QString run(n, c);
        switch (c.unicode()) {
        case 'd': out += run; break;
        case 'M': out += QString(n, QLatin1Char('m')); break;
        case 'y': out += (fourDigitYear || n > 2) ? QStringLiteral("yyyy") : QStringLiteral("yy"); break;
        case 'h': case 'H': out += QString(qMin<qsizetype>(n, 2), QLatin1Char('h')); break;
        case 'm': out += QString(qMin<qsizetype>(n, 2), QLatin1Char('n')); break;
        case 's': out += QString(qMin<qsizetype>(n, 2), QLatin1Char('s')); break;
        case 'z': out += n >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
        case 'A': case 'a':
            out += QStringLiteral("ampm");
            if (i + n < qt.size() && (qt.at(i + n) == QLatin1Char('P') || qt.at(i + n) == QLatin1Char('p')))
                ++n;
            break;
        case 't': // time zone: not shown
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            break;
        default:
            if (c.isLetter())
                out += QLatin1Char('"') + run + QLatin1Char('"');
            else
                out += run;
        }
        i += n;
    }
    return out.trimmed();
}

QChar FirstSeparator(const QString &pattern, QChar fallback)
{
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && !c.isLetterOrNumber() && c != QLatin1Char(' '))
            return c;
    }
    return fallback;
}

} // namespace

const TFormatSettings &TFormatSettings::Invariant()
{
    static const TFormatSettings invariant = [] {
        TFormatSettings fs;
        fs.ThousandSeparator = QChar();
        fs.DateSeparator = QLatin1Char('-');
        fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return fs;
    }();
    return invariant;
}

TFormatSettings TFormatSettings::Create(const QString &localeCode)
{
    TFormatSettings fs;
    QString name = localeCode.trimmed();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QLocale loc(name);
    if (name.isEmpty() || loc.language() == QLocale::C)
        return fs;
    const QString point = loc.decimalPoint();
    const QString group = loc.groupSeparator();
    if (!point.isEmpty())
        fs.DecimalSeparator = point.at(0);
    fs.ThousandSeparator = group.isEmpty() ? QChar() : group.at(0);
    fs.CurrencyString = loc.currencySymbol();
    fs.ShortDateFormat = FromQtPattern(loc.dateFormat(QLocale::ShortFormat), true);
    fs.LongDateFormat = FromQtPattern(loc.dateFormat(QLocale::LongFormat), true);
    fs.ShortTimeFormat = FromQtPattern(loc.timeFormat(QLocale::ShortFormat), false);
    fs.LongTimeFormat = FromQtPattern(loc.timeFormat(QLocale::LongFormat), false);
    fs.DateSeparator = FirstSeparator(fs.ShortDateFormat, fs.DateSeparator);
    fs.TimeSeparator = FirstSeparator(fs.ShortTimeFormat, fs.TimeSeparator);
    if (!loc.amText().isEmpty())
        fs.TimeAMString = loc.amText();
    if (!loc.pmText().isEmpty())
        fs.TimePMString = loc.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[m - 1] = loc.standaloneMonthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[m - 1] = loc.standaloneMonthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday
        fs.ShortDayNames[d] = loc.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = loc.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

TFormatSettings &FormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// value = 0.<Digits> * 10^Exponent; no trailing zeros; empty Digits is zero.
struct TDecimal
{
    QByteArray Digits;
    int Exponent = 0;
    bool Negative = false;

    bool IsZero() const { return Digits.isEmpty(); }
    char DigitAt(int index) const { return index >= 0 && index < Digits.size() ? Digits.at(index) : '0'; }
};

// The decimal value the double stands for, to 15 significant digits: halves are
// then judged on the digits as written, not on the binary neighbour below them.
TDecimal ToDecimal(double value)
{
    TDecimal d;
    d.Negative = std::signbit(value);
    if (value == 0)
        return d;
    // to_chars ignores the process locale, which QCoreApplication sets from the environment.
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14).ptr;
    const QByteArray text(buf, int(end - buf));
    const int e = text.indexOf('e');
    d.Digits = text.left(e);
    d.Digits.remove(1, 1); // the point
    d.Exponent = text.mid(e + 1).toInt() + 1;
    while (d.Digits.endsWith('0'))
        d.Digits.chop(1);
    return d;
}

// Keeps `keep` leading digits, the rest rounded half away from zero.
void RoundDecimal(TDecimal &d, int keep)
{
    if (d.IsZero() || keep >= d.Digits.size())
        return;
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    const bool up = d.Digits.at(keep) >= '5';
    d.Digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits.at(i) == '9')
            d.Digits[i--] = '0';
        if (i < 0) {
            d.Digits.prepend('1');
            d.Exponent += 1;
        } else {
            d.Digits[i] = char(d.Digits.at(i) + 1);
        }
    }
    while (d.Digits.endsWith('0'))
        d.Digits.chop(1);
}

QString SpecialText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

QString GroupThousands(const QString &digits, QChar separator)
{
    if (separator.isNull())
        return digits;
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += digits.at(i);
    }
    return out;
}

QString IntegerDigits(const TDecimal &d)
{
    if (d.Exponent <= 0)
        return QStringLiteral("0");
    QString out;
    for (int i = 0; i < d.Exponent; ++i)
        out += QLatin1Char(d.DigitAt(i));
    return out;
}

QString GeneralText(TDecimal d, int precision, const TFormatSettings &fs)
{
    RoundDecimal(d, precision);
    if (d.IsZero())
        return QStringLiteral("0");
    QString out;
    const QString digits = QString::fromLatin1(d.Digits);
    if (d.Exponent > precision || d.Exponent < -3) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += fs.DecimalSeparator + digits.mid(1);
        out += QLatin1Char('E') + QString::number(d.Exponent - 1);
    } else if (d.Exponent <= 0) {
        out = QLatin1Char('0') + QString(fs.DecimalSeparator) + QString(-d.Exponent, QLatin1Char('0')) + digits;
    } else if (digits.size() <= d.Exponent) {
        out = digits + QString(d.Exponent - digits.size(), QLatin1Char('0'));
    } else {
        out = digits.left(d.Exponent) + fs.DecimalSeparator + digits.mid(d.Exponent);
    }
    return d.Negative ? QLatin1Char('-') + out : out;
}

QString ExponentDigits(int exponent, bool alwaysSign, int minDigits)
{
    QString out;
    if (exponent < 0)
        out += QLatin1Char('-');
    else if (alwaysSign)
        out += QLatin1Char('+');
    QString digits = QString::number(std::abs(exponent));
    if (digits.size() < minDigits)
        digits.prepend(QString(minDigits - digits.size(), QLatin1Char('0')));
    return out + digits;
}

} // namespace

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    precision = qBound(1, precision, 15);
    TDecimal d = ToDecimal(value);
    switch (format) {
    case TFloatFormat::ffGeneral:
        return GeneralText(d, precision, fs);
    case TFloatFormat::ffExponent: {
        digits = qBound(0, digits, 4);
        RoundDecimal(d, precision);
        QString out(QLatin1Char(d.DigitAt(0)));
        if (precision > 1) {
            out += fs.DecimalSeparator;
            for (int i = 1; i < precision; ++i)
                out += QLatin1Char(d.DigitAt(i));
        }
        out += QLatin1Char('E') + ExponentDigits(d.IsZero() ? 0 : d.Exponent - 1, true, digits);
        return d.Negative && !d.IsZero() ? QLatin1Char('-') + out : out;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        digits = qBound(0, digits, 18);
        // Rounding to the precision only tells whether the integer part fits; the
        // digits come from one rounding of the decimal value, or 0.5449 would go
        // 0.545 and then 0.55.
        TDecimal fit = d;
        RoundDecimal(fit, precision);
        if (fit.Exponent > precision)
            return GeneralText(d, precision, fs);
        RoundDecimal(d, qMin(precision, d.Exponent + digits));
        QString out = IntegerDigits(d);
        if (format == TFloatFormat::ffNumber)
            out = GroupThousands(out, fs.ThousandSeparator);
        if (digits > 0) {
            out += fs.DecimalSeparator;
            for (int i = 0; i < digits; ++i)
                out += QLatin1Char(d.DigitAt(d.Exponent + i));
        }
        return d.Negative && !d.IsZero() ? QLatin1Char('-') + out : out;
    }
    }
    return {};
}

QString FloatToStr(double value, const TFormatSettings &fs)
{
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, fs);
}

namespace {

struct TPatternToken
{
    enum TKind { Zero, Hash, Point, Comma, Exponent, Literal };
    TKind Kind;
    QString Text;           // Literal: the text; Exponent: "E" or "e"
    bool AlwaysSign = false; // Exponent: "E+" (else "E-")
    int ExpDigits = 0;
};

using TPatternSection = QList<TPatternToken>;

TPatternToken MakeToken(TPatternToken::TKind kind, const QString &text = {})
{
    TPatternToken t{kind, text};
    return t;
}

QList<TPatternSection> ParsePattern(const QString &format)
{
    QList<TPatternSection> sections(1);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        TPatternSection &s = sections.last();
        switch (c.unicode()) {
        case '"':
        case '\'': {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            s.append(MakeToken(TPatternToken::Literal, format.mid(i + 1, stop - i - 1)));
            i = stop;
            break;
        }
        case ';':
            if (sections.size() == 3)
                return sections;
            sections.append(TPatternSection());
            break;
        case '0': s.append(MakeToken(TPatternToken::Zero)); break;
        case '#': s.append(MakeToken(TPatternToken::Hash)); break;
        case '.': s.append(MakeToken(TPatternToken::Point)); break;
        case ',': s.append(MakeToken(TPatternToken::Comma)); break;
        case 'E':
        case 'e':
            if (i + 1 < format.size() && (format.at(i + 1) == QLatin1Char('+') || format.at(i + 1) == QLatin1Char('-'))) {
                TPatternToken t{TPatternToken::Exponent, QString(c)};
                t.AlwaysSign = format.at(i + 1) == QLatin1Char('+');
                i += 2;
                while (i < format.size() && format.at(i) == QLatin1Char('0') && t.ExpDigits < 4) {
                    ++t.ExpDigits;
                    ++i;
                }
                --i;
                s.append(t);
                break;
            }
            [[fallthrough]];
        default:
            s.append(MakeToken(TPatternToken::Literal, QString(c)));
        }
    }
    return sections;
}

struct TSectionShape
{
    int IntPlaces = 0;   // placeholders before the point
    int IntForced = 0;   // of those, from the first "0" on
    int DecPlaces = 0;   // placeholders after the point
    int DecForced = 0;   // after the point, up to the last "0"
    bool Thousands = false;
    bool Scientific = false;
};

TSectionShape ShapeOf(const TPatternSection &section)
{
    TSectionShape shape;
    bool afterPoint = false;
    int firstZero = -1;
    for (const TPatternToken &t : section) {
        if (t.Kind == TPatternToken::Exponent) {
            shape.Scientific = true;
            break;
        }
        switch (t.Kind) {
        case TPatternToken::Point: afterPoint = true; break;
        case TPatternToken::Comma: shape.Thousands = true; break;
        case TPatternToken::Zero:
        case TPatternToken::Hash:
            if (afterPoint) {
                ++shape.DecPlaces;
                if (t.Kind == TPatternToken::Zero)
                    shape.DecForced = shape.DecPlaces;
            } else {
                if (t.Kind == TPatternToken::Zero && firstZero < 0)
                    firstZero = shape.IntPlaces;
                ++shape.IntPlaces;
            }
            break;
        default: break;
        }
    }
    shape.IntForced = firstZero < 0 ? 0 : shape.IntPlaces - firstZero;
    return shape;
}

TDecimal RoundForSection(double value, const TSectionShape &shape)
{
    TDecimal d = ToDecimal(value);
    if (shape.Scientific)
        RoundDecimal(d, qMax(1, shape.IntPlaces + shape.DecPlaces));
    else
        RoundDecimal(d, d.Exponent + shape.DecPlaces);
    return d;
}

QString ApplySection(const TPatternSection &section, const TSectionShape &shape, const TDecimal &d,
                     bool withSign, const TFormatSettings &fs)
{
    QString intDigits;
    QString decDigits;
    int exponent = 0;
    if (shape.Scientific) {
        const int intCount = shape.IntPlaces;
        for (int i = 0; i < intCount; ++i)
            intDigits += QLatin1Char(d.DigitAt(i));
        for (int i = 0; i < shape.DecPlaces; ++i)
            decDigits += QLatin1Char(d.DigitAt(intCount + i));
        exponent = d.IsZero() ? 0 : d.Exponent - intCount;
    } else {
        for (int i = 0; i < d.Exponent; ++i)
            intDigits += QLatin1Char(d.DigitAt(i));
        for (int i = 0; i < shape.DecPlaces; ++i)
            decDigits += QLatin1Char(d.DigitAt(d.Exponent + i));
    }
    // optional leading and trailing zeros go
    while (!intDigits.isEmpty() && intDigits.at(0) == QLatin1Char('0'))
        intDigits.remove(0, 1);
    if (intDigits.size() < shape.IntForced)
        intDigits.prepend(QString(shape.IntForced - intDigits.size(), QLatin1Char('0')));
    while (decDigits.size() > shape.DecForced && decDigits.endsWith(QLatin1Char('0')))
        decDigits.chop(1);

    QString out;
    if (withSign)
        out += QLatin1Char('-');
    const int intLen = int(intDigits.size());
    int emitted = 0; // integer digits written so far
    auto emitInt = [&](int count) {
        for (int k = 0; k < count; ++k) {
            out += intDigits.at(emitted++);
            const int fromRight = intLen - emitted;
            if (shape.Thousands && fromRight > 0 && fromRight % 3 == 0 && !fs.ThousandSeparator.isNull())
                out += fs.ThousandSeparator;
        }
    };
    int intPlace = 0;
    int decPlace = 0;
    bool afterPoint = false;
    bool pointDone = false;
    for (const TPatternToken &t : section) {
        switch (t.Kind) {
        case TPatternToken::Zero:
        case TPatternToken::Hash:
            if (afterPoint) {
                if (decPlace < decDigits.size())
                    out += decDigits.at(decPlace);
                ++decPlace;
            } else {
                // the place's digit position from the right; the first place takes any excess
                const int position = shape.IntPlaces - 1 - intPlace;
                const int count = intPlace == 0 ? qMax(0, intLen - position) : (position < intLen ? 1 : 0);
                emitInt(count);
                ++intPlace;
            }
            break;
        case TPatternToken::Point:
            if (!pointDone) {
                emitInt(intLen - emitted); // a pattern without integer places
                if (!decDigits.isEmpty())
                    out += fs.DecimalSeparator;
                afterPoint = pointDone = true;
            }
            break;
        case TPatternToken::Comma:
            break;
        case TPatternToken::Exponent:
            emitInt(intLen - emitted);
            afterPoint = true;
            out += t.Text + ExponentDigits(exponent, t.AlwaysSign, t.ExpDigits);
            break;
        case TPatternToken::Literal:
            out += t.Text;
            break;
        }
    }
    emitInt(intLen - emitted);
    return out;
}

} // namespace

QString FormatFloat(const QString &format, double value, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return SpecialText(value);
    const QList<TPatternSection> sections = ParsePattern(format);
    if (format.isEmpty())
        return FloatToStr(value, fs);
    int index = 0;
    bool withSign = false;
    if (value < 0) {
        if (sections.size() > 1 && !sections.at(1).isEmpty())
            index = 1;
        else
            withSign = true;
    }
    TSectionShape shape = ShapeOf(sections.at(index));
    TDecimal d = RoundForSection(value, shape);
    // Beyond 18 integer digits the pattern cannot show the value.
    if (!shape.Scientific && d.Exponent > 18)
        return FloatToStr(value, fs);
    if (d.IsZero() && (index != 0 || withSign || sections.size() > 2)) {
        // a value that rounds to zero is shown as zero, not as a negative
        withSign = false;
        index = sections.size() > 2 && !sections.at(2).isEmpty() ? 2 : 0;
        shape = ShapeOf(sections.at(index));
        d = TDecimal();
    }
    return ApplySection(sections.at(index), shape, d, withSign, fs);
}

bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &fs)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    if (fs.DecimalSeparator != QLatin1Char('.')) {
        if (s.contains(QLatin1Char('.')))
            return false;
        s.replace(fs.DecimalSeparator, QLatin1Char('.'));
    }
    // Only plain decimal notation: no hex, no "inf"/"nan" words, no thousands.
    for (QChar c : s)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString &text, const TFormatSettings &fs)
{
    double value = 0;
    if (!TryStrToFloat(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// ---------------------------------------------------------------------------
// Dates and times: writing

namespace {

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

bool MatchesAt(const QString &text, qsizetype pos, QLatin1String word)
{
    return text.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// An am/pm mark later in the pattern (before the next hour) makes hours 12-hour.
bool HasAmPmAhead(const QString &format, qsizetype pos)
{
    QChar quote;
    for (qsizetype i = pos; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            return false;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            if (MatchesAt(format, i, QLatin1String("am/pm")) || MatchesAt(format, i, QLatin1String("a/p")) ||
                MatchesAt(format, i, QLatin1String("ampm")))
                return true;
        }
    }
    return false;
}

void AppendDateTime(QString &out, const QString &format, TDateTime value, const TFormatSettings &fs, int depth)
{
    if (depth > 2)
        return;
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(value, year, month, day, hour, minute, second, msec);
    const int weekDay = DayOfWeek(value); // 1 = Sunday
    QChar lastToken;
    bool use12Hour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        QChar token = c.toUpper();
        const bool letter = token >= QLatin1Char('A') && token <= QLatin1Char('Z');
        if (letter) {
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        qsizetype count = 1;
        auto takeRun = [&] {
            while (i + count < format.size() && format.at(i + count).toUpper() == c.toUpper())
                ++count;
        };
        switch (token.unicode()) {
        case 'Y':
            takeRun();
            out += count <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
            break;
        case 'M':
            takeRun();
            if (count == 1)
                out += QString::number(month);
            else if (count == 2)
                out += Padded(month, 2);
            else if (count == 3)
                out += fs.ShortMonthNames.value(month - 1);
            else
                out += fs.LongMonthNames.value(month - 1);
            break;
        case 'N':
            takeRun();
            out += count == 1 ? QString::number(minute) : Padded(minute, 2);
            break;
        case 'D':
            takeRun();
            switch (count) {
            case 1: out += QString::number(day); break;
            case 2: out += Padded(day, 2); break;
            case 3: out += fs.ShortDayNames.value(weekDay - 1); break;
            case 4: out += fs.LongDayNames.value(weekDay - 1); break;
            case 5: AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1); break;
            default: AppendDateTime(out, fs.LongDateFormat, value, fs, depth + 1); break;
            }
            break;
        case 'H': {
            takeRun();
            use12Hour = HasAmPmAhead(format, i + count);
            int h = hour;
            if (use12Hour) {
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            out += count == 1 ? QString::number(h) : Padded(h, 2);
            break;
        }
        case 'S':
            takeRun();
            out += count == 1 ? QString::number(second) : Padded(second, 2);
            break;
        case 'Z':
            takeRun();
            out += count == 1 ? QString::number(msec) : Padded(msec, 3);
            break;
        case 'T':
            takeRun();
            AppendDateTime(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
            break;
        case 'C':
            takeRun();
            AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
            if (TimeOf(value) != 0) {
                out += QLatin1Char(' ');
                AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
            }
            break;
        case 'A':
            if (MatchesAt(format, i, QLatin1String("am/pm"))) {
                out += hour < 12 ? format.mid(i, 2) : format.mid(i + 3, 2);
                count = 5;
            } else if (MatchesAt(format, i, QLatin1String("a/p"))) {
                out += hour < 12 ? format.mid(i, 1) : format.mid(i + 2, 1);
                count = 3;
            } else if (MatchesAt(format, i, QLatin1String("ampm"))) {
                out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
                count = 4;
            } else {
                out += c;
            }
            break;
        case '/':
            out += fs.DateSeparator;
            break;
        case ':':
            out += fs.TimeSeparator;
            break;
        default:
            out += c;
        }
        i += count;
    }
}

} // namespace

QString FormatDateTime(const QString &format, TDateTime value, const TFormatSettings &fs)
{
    QString out;
    AppendDateTime(out, format.isEmpty() ? QStringLiteral("c") : format, value, fs, 0);
    return out;
}

QString DateToStr(TDateTime value, const TFormatSettings &fs)
{
    return FormatDateTime(fs.ShortDateFormat, value, fs);
}

QString TimeToStr(TDateTime value, const TFormatSettings &fs)
{
    return FormatDateTime(fs.LongTimeFormat, value, fs);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings &fs)
{
    return FormatDateTime(QStringLiteral("c"), value, fs);
}

// ---------------------------------------------------------------------------
// Dates and times: reading

namespace {

enum class TDateOrder { DMY, MDY, YMD };

TDateOrder DateOrderOf(const QString &shortDateFormat)
{
    bool quoted = false;
    for (QChar c : shortDateFormat) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        switch (c.toUpper().unicode()) {
        case 'D': return TDateOrder::DMY;
        case 'M': return TDateOrder::MDY;
        case 'Y': return TDateOrder::YMD;
        default: break;
        }
    }
    return TDateOrder::DMY;
}

void SkipBlanks(const QString &s, qsizetype &pos)
{
    while (pos < s.size() && s.at(pos).isSpace())
        ++pos;
}

// Up to 9 decimal digits (bounded, so no overflow); `digits` tells how many were read.
bool ScanNumber(const QString &s, qsizetype &pos, int &value, int &digits)
{
    SkipBlanks(s, pos);
    value = 0;
    digits = 0;
    while (pos < s.size() && s.at(pos) >= QLatin1Char('0') && s.at(pos) <= QLatin1Char('9')) {
        if (digits == 9)
            return false;
        value = value * 10 + (s.at(pos).unicode() - '0');
        ++digits;
        ++pos;
    }
    return digits > 0;
}

bool ScanChar(const QString &s, qsizetype &pos, QChar c)
{
    SkipBlanks(s, pos);
    if (pos < s.size() && s.at(pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

bool ScanWord(const QString &s, qsizetype &pos, const QString &word)
{
    if (word.isEmpty())
        return false;
    SkipBlanks(s, pos);
    if (s.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0) {
        pos += word.size();
        return true;
    }
    return false;
}

bool ScanDate(const QString &s, qsizetype &pos, TDateTime &value, const TFormatSettings &fs)
{
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!ScanNumber(s, pos, n1, l1) || !ScanChar(s, pos, fs.DateSeparator) || !ScanNumber(s, pos, n2, l2))
        return false;
    bool three = false;
    qsizetype save = pos;
    if (ScanChar(s, pos, fs.DateSeparator)) {
        if (ScanNumber(s, pos, n3, l3))
            three = true;
        else
            pos = save;
    }
    int year, month, day, yearDigits = 4;
    const TDateOrder order = DateOrderOf(fs.ShortDateFormat);
    if (!three) {
        year = YearOf(Today());
        if (order == TDateOrder::DMY) {
            day = n1;
            month = n2;
        } else {
            month = n1;
            day = n2;
        }
    } else {
        switch (order) {
        case TDateOrder::DMY: day = n1; month = n2; year = n3; yearDigits = l3; break;
        case TDateOrder::MDY: month = n1; day = n2; year = n3; yearDigits = l3; break;
        case TDateOrder::YMD: year = n1; month = n2; day = n3; yearDigits = l1; break;
        }
        if (yearDigits <= 2) {
            int pivot = YearOf(Today()) - fs.TwoDigitYearCenturyWindow;
            year += pivot / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && year < pivot)
                year += 100;
        }
    }
    return TryEncodeDate(year, month, day, value);
}

bool ScanTime(const QString &s, qsizetype &pos, TDateTime &value, const TFormatSettings &fs)
{
    auto scanAmPm = [&](int &base) {
        if (ScanWord(s, pos, fs.TimeAMString) || ScanWord(s, pos, QStringLiteral("AM")))
            base = 0;
        else if (ScanWord(s, pos, fs.TimePMString) || ScanWord(s, pos, QStringLiteral("PM")))
            base = 12;
    };
    int base = -1;
    scanAmPm(base);
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!ScanNumber(s, pos, hour, digits))
        return false;
    if (ScanChar(s, pos, fs.TimeSeparator)) {
        if (!ScanNumber(s, pos, minute, digits))
            return false;
        if (ScanChar(s, pos, fs.TimeSeparator)) {
            if (!ScanNumber(s, pos, second, digits))
                return false;
            if (ScanChar(s, pos, fs.DecimalSeparator) && !ScanNumber(s, pos, msec, digits))
                return false;
        }
    }
    if (base < 0)
        scanAmPm(base);
    if (base >= 0) {
        if (hour > 12)
            return false;
        hour = hour % 12 + base;
    }
    return TryEncodeTime(hour, minute, second, msec, value);
}

bool AtEnd(const QString &s, qsizetype pos)
{
    SkipBlanks(s, pos);
    return pos == s.size();
}

} // namespace

bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    TDateTime v = 0;
    if (!ScanDate(text, pos, v, fs) || !AtEnd(text, pos))
        return false;
    value = v;
    return true;
}

bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    TDateTime v = 0;
    if (!ScanTime(text, pos, v, fs) || !AtEnd(text, pos))
        return false;
    value = v;
    return true;
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    TDateTime date = 0;
    if (ScanDate(text, pos, date, fs)) {
        if (AtEnd(text, pos)) {
            value = date;
            return true;
        }
        TDateTime time = 0;
        if (!ScanTime(text, pos, time, fs) || !AtEnd(text, pos))
            return false;
        value = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(text, value, fs);
}

TDateTime StrToDate(const QString &text, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToDate(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return value;
}

TDateTime StrToTime(const QString &text, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToTime(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return value;
}

TDateTime StrToDateTime(const QString &text, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return value;
}
