/*
 * Turns a four-part version to and from text and orders two versions number by number.
 */
#include "Foundation/Runtime/Version.h"

#include "Platform/Exception.h"

#include <QStringList>

#include <tuple>

void TVersion::FromString(const QString &AVersion)
{
    const QStringList parts = AVersion.split(QLatin1Char('.'));
    if (parts.size() < 4) {
        Empty();
        return;
    }
    // The fields are set after all four parts have converted, so "3.x.1.0" throws and leaves the
    // previous version untouched.
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(parts.at(i)));
    }
    FMajor = numbers[0];
    FMinor = numbers[1];
    FRelease = numbers[2];
    FBuild = numbers[3];
}

QString TVersion::ToString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(FMajor).arg(FMinor).arg(FRelease).arg(FBuild);
}

bool TVersion::operator<(const TVersion &AOther) const
{
    return std::tie(FMajor, FMinor, FRelease, FBuild) <
        std::tie(AOther.FMajor, AOther.FMinor, AOther.FRelease, AOther.FBuild);
}
