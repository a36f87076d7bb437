/*
 * Writes and reads floating-point text with a given set of format settings, apart from the process
 * locale. Writing takes 15 rounded digits and a decimal exponent and places the separator itself.
 * Reading turns the separator into "." and lets Qt convert the text.
 */
#include "zkFormat.h"

#include "Exception.h"

#include <cmath>
#include <cstdio>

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

TFormatSettings &FormatSettings()
{
    // Handed out by reference: a change applies to each later call that relies on the default
    // argument.
    static TFormatSettings settings;
    return settings;
}

QString FloatToStr(double value, const TFormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Also catches negative zero, which therefore loses its sign.
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits: d.dddddddddddddde[+-]xx
    char buf[40];
    // The sign is left out here and put back at the end.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const QString text = QString::fromLatin1(buf);
    const int e = text.indexOf(QLatin1Char('e'));
    QString digits = text.left(e);
    digits.remove(QLatin1Char('.'));
    // Taken after rounding, so 999999999999999.9 has exponent 15 and gives "1E15".
    const int exponent = text.mid(e + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);

    QString out;
    if (exponent >= 15 || exponent < -4) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += fs.DecimalSeparator + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exponent);
    } else if (exponent < 0) {
        // 0.00015 has digits "15" and exponent -4: three zeros go in between.
        out = QLatin1Char('0') + QString(fs.DecimalSeparator) + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else {
        // 1234.5 has exponent 3, so four digits precede the separator; 1200 has digits "12" and is
        // padded with two zeros.
        const int intDigits = exponent + 1;
        if (digits.size() <= intDigits)
            out = digits + QString(intDigits - digits.size(), QLatin1Char('0'));
        else
            out = digits.left(intDigits) + fs.DecimalSeparator + digits.mid(intDigits);
    }
    return value < 0 ? QLatin1Char('-') + out : out;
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
    // Written only on success; a failed call leaves the caller's value unchanged.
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
