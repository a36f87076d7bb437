#pragma once

#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Text/zkDateTime.h"
#include "Platform/zkEnum.h"

#include <QString>
#include <QVariant>

#include <concepts>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

// Class methods only: null defaults, Unix time, and the uniform errors for
// unsupported values, types and unimplemented methods (English, untranslated).
class TzkSysUtils
{
public:
    TzkSysUtils() = delete;

    static QVariant NullToDefault(const QVariant &AValue, const QVariant &ADefault);
    // 0 for 0; else that instant, in UTC or in the local time zone.
    static TDateTime UnixToDateTime(qint64 AValue, bool AReturnUTC);

    // Throw Exception "<flow> <value> is not supported".
    [[noreturn]] static void ValueNotSupported(const QString &AValue, const QString &AFlowInfo);
    [[noreturn]] static void ValueNotSupported(qint64 AValue, const QString &AFlowInfo);

    // Throws "<class>.<method> is not implemented" unless AWarnLevel is set.
    template <typename T>
    static void MethodNotImplemented(const T *AObject, const QString &AMethodName, bool AWarnLevel = false)
    {
        if (!AWarnLevel)
            RaiseNotImplemented(ClassOf(AObject), AMethodName);
    }
    template <typename T>
    [[noreturn]] static void UnknownError(const T *AObject, const QString &AMethodName)
    {
        RaiseUnknownError(ClassOf(AObject), AMethodName);
    }
    // "<flow> Type not supported: <class>", raised or written to the log as a warning.
    template <typename T>
    [[noreturn]] static void TypeNotSupportedError(const T *AInstance, const QString &AFlowInfo)
    {
        RaiseTypeNotSupported(ClassOf(AInstance), AFlowInfo);
    }
    template <typename T>
    static void TypeNotSupportedWarn(const T *AInstance, const QString &AFlowInfo)
    {
        WarnTypeNotSupported(ClassOf(AInstance), AFlowInfo);
    }

    [[noreturn]] static void RaiseNotImplemented(const QString &AClassName, const QString &AMethodName);
    [[noreturn]] static void RaiseUnknownError(const QString &AClassName, const QString &AMethodName);
    [[noreturn]] static void RaiseTypeNotSupported(const QString &AClassName, const QString &AFlowInfo);
    static void WarnTypeNotSupported(const QString &AClassName, const QString &AFlowInfo);
    static QString TypeNotSupportedText(const QString &AClassName, const QString &AFlowInfo);

    // ---- Enumerations (ZK_ENUM types; `int` stands for the integer instance) ----

    template <typename T>
    static bool TryStrToEnum(const QString &AName, T &AValue, T ADefault)
    {
        if (const std::optional<T> found = EnumFromName<T>(AName)) {
            AValue = *found;
            return true;
        }
        AValue = ADefault;
        return false;
    }

    template <typename T>
    static bool IsEnumInRange(qint64 AOrdinal)
    {
        if constexpr (std::is_integral_v<T>)
            return AOrdinal >= qint64(std::numeric_limits<T>::min()) &&
                AOrdinal <= qint64(std::numeric_limits<T>::max());
        else
            return AOrdinal >= 0 && AOrdinal < qint64(EnumCount<T>());
    }

    // The value's name (the decimal number for integers), through the
    // translator when asked; empty for an ordinal out of range.
    template <typename T>
    static QString EnumToStr(qint64 AOrdinal, bool ATranslate = false)
    {
        if (!IsEnumInRange<T>(AOrdinal))
            return {};
        QString name;
        if constexpr (std::is_integral_v<T>)
            name = QString::number(AOrdinal);
        else
            name = EnumName(static_cast<T>(AOrdinal));
        return ATranslate ? TranslateText(name) : name;
    }

    template <typename T>
    static QString EnumTypeName()
    {
        if constexpr (std::is_same_v<T, int>)
            return QStringLiteral("Integer");
        else
            return ClassNameOf(typeid(T));
    }

    // The translator's lookup of an English text; the text itself without a translator.
    static QString TranslateText(const QString &AText);

private:
    template <typename T>
    static QString ClassOf(const T *AObject)
    {
        return AObject ? ClassNameOf(*AObject) : ClassNameOf(typeid(T));
    }
};
