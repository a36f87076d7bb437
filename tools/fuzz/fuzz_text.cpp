// The text formats over random values and texts: numbers (FloatToStrF, FloatToStr,
// FormatFloat, FormatShortNumber) and dates (the readers, FormatDateTime). None may
// fail, and no text may grow beyond what its format asks for.
#include "FuzzSupport.h"

#include "Foundation/Text/zkDateTimeFunctions.h"
#include "Foundation/Text/zkFormat.h"
#include "Kernel/KernelFin.h"
#include "Platform/Exception.h"

#include <cmath>
#include <cstring>

namespace {

// Takes the leading bytes of the input as values; zeros once it runs out.
class TReader
{
public:
    TReader(const uint8_t *AData, size_t ASize) : FData(AData), FSize(ASize) {}
    template <class T>
    T Take()
    {
        T value{};
        // Copies no more than what is left, so FPos never passes FSize and the subtraction can't
        // wrap. With three bytes left, a double gets those three and keeps zeros in the other
        // five.
        const size_t n = std::min(sizeof(T), FSize - FPos);
        std::memcpy(&value, FData + FPos, n);
        FPos += n;
        return value;
    }
    QString Rest() const
    {
        // Leaves FPos where it is. Bytes that aren't valid UTF-8 become replacement characters, so
        // no input is turned away here.
        return QString::fromUtf8(reinterpret_cast<const char *>(FData + FPos), qsizetype(FSize - FPos));
    }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
};

void CheckRead(bool AOk, TDateTime AValue)
{
    if (AOk)
        FUZZ_CHECK(std::isfinite(AValue));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TReader in(data, size);
    const uint8_t pick = in.Take<uint8_t>();
    const double value = in.Take<double>();
    // The range is -8 to 39, so negative counts are tried too: byte 0 gives -8, 47 gives 39, and
    // 48 is -8 again.
    const int precision = int(in.Take<uint8_t>() % 48) - 8;
    const int digits = int(in.Take<uint8_t>() % 48) - 8;
    const QString text = in.Rest();
    static const TFormatSettings ru = TFormatSettings::Create(QStringLiteral("ru-RU"));
    // The top bit picks the locale and the low two bits the float format, so each format is
    // reachable under both settings.
    const TFormatSettings &fs = pick & 0x80 ? ru : TFormatSettings::Invariant();

    // An EConvertError skips the checks left in this block, but the readers below still run.
    // Another exception type isn't caught here.
    try {
        const auto format = TFloatFormat(pick % 4);
        // Fixed notation of the largest doubles needs 309 digits before the point, hence a bound
        // this wide.
        FUZZ_CHECK(FloatToStrF(value, format, precision, digits, fs).size() <= 400);
        FUZZ_CHECK(FloatToStr(value, fs).size() <= 32);
        FUZZ_CHECK(FormatShortNumber(value).size() <= 64);
        FUZZ_CHECK(FormatShortNumber(value, digits).size() <= 128);
        FUZZ_CHECK(FormatFloat(text, value, fs).size() <= 4 * text.size() + 1000);
        FUZZ_CHECK(FormatDateTime(text, value, fs).size() <= 128 * (text.size() + 4));
    } catch (const EConvertError &) {}

    TDateTime read = 0;
    CheckRead(TryStrToDate(text, read, fs), read);
    CheckRead(TryStrToTime(text, read, fs), read);
    CheckRead(TryStrToDateTime(text, read, fs), read);
    double number = 0;
    // A NaN may come only from a text that spells it.
    if (TryStrToFloat(text, number, fs))
        FUZZ_CHECK(!std::isnan(number) || text.contains(QLatin1String("nan"), Qt::CaseInsensitive));
    // An odd character goes to the text being read: five characters split into a format of two and
    // a text of three.
    const qsizetype half = text.size() / 2;
    const QString format = text.left(half);
    const QString given = text.mid(half);
    // Taking the separator from the format makes the two agree; the fallback keeps back() off an
    // empty string.
    const QChar separator = format.isEmpty() ? QChar(u'.') : format.back();
    (void)StrToDateFmt(given, format, separator);
    (void)StrToTimeFmt(given, format, separator);
    (void)StrToDateTimeFmt(given, format, format, separator, separator);
    (void)StrToSQLDateTime(text);
    FUZZ_CHECK(TimeToStrFmt(format, separator, value).size() <= 128 * (format.size() + 4));
    FUZZ_CHECK(DateToDayMonthStr(pick & 1, value).size() <= 32);
    return 0;
}
