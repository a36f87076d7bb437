#pragma once

#include <QString>

// An application or file version of four numbers, written "3.2.1.0".
struct TVersion
{
    int FMajor = 0;
    int FMinor = 0;
    int FRelease = 0;
    int FBuild = 0;

    // Fewer than four parts give the empty version; further parts are ignored;
    // a part that is no decimal integer throws EConvertError.
    void FromString(const QString &AVersion);
    QString ToString() const;
    void Empty() { *this = TVersion(); }
    bool IsEmpty() const { return FMajor == 0 && FMinor == 0 && FRelease == 0 && FBuild == 0; }

    bool operator==(const TVersion &AOther) const = default;
    // The first differing number decides, from FMajor to FBuild.
    bool operator<(const TVersion &AOther) const;
    bool operator>(const TVersion &AOther) const { return !(*this == AOther) && !(*this < AOther); }
};
