#pragma once

// Enumerations whose value names are stored or shown (project files, settings, logs)
// declare the enum and its name table in one place:
//
//   ZK_ENUM(TBarsRatio, brCount, brSum)            at namespace scope
//   ZK_ENUM_IN_CLASS(TKind, kA, kB)                inside a class
//
// and read names and ordinals only through EnumName / EnumFromName / EnumCount.

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace zk::detail {

constexpr std::size_t CountEnumNames(std::string_view AList)
{
    std::size_t count = AList.empty() ? 0 : 1;
    for (char c : AList)
        if (c == ',')
            ++count;
    return count;
}

constexpr std::string_view TrimName(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> SplitEnumNames(std::string_view AList)
{
    std::array<std::string_view, N> names{};
    std::size_t index = 0;
    while (index < N) {
        const std::size_t comma = AList.find(',');
        names[index++] = TrimName(AList.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        AList.remove_prefix(comma + 1);
    }
    return names;
}

} // namespace zk::detail

#define ZK_ENUM_NAMES_BODY(...)                                                                                        \
    {                                                                                                                  \
        return ::zk::detail::SplitEnumNames<::zk::detail::CountEnumNames(#__VA_ARGS__)>(#__VA_ARGS__);                 \
    }

#define ZK_ENUM(Name, ...)                                                                                             \
    enum class Name { __VA_ARGS__ };                                                                                   \
    [[maybe_unused]] constexpr auto zkEnumNames(Name) ZK_ENUM_NAMES_BODY(__VA_ARGS__)

// The same with the values stored as AType (a byte where records hold many of them).
#define ZK_ENUM_OF(Name, AType, ...)                                                                                   \
    enum class Name : AType { __VA_ARGS__ };                                                                           \
    [[maybe_unused]] constexpr auto zkEnumNames(Name) ZK_ENUM_NAMES_BODY(__VA_ARGS__)

#define ZK_ENUM_IN_CLASS(Name, ...)                                                                                    \
    enum class Name { __VA_ARGS__ };                                                                                   \
    friend constexpr auto zkEnumNames(Name) ZK_ENUM_NAMES_BODY(__VA_ARGS__)

template <typename E>
constexpr std::size_t EnumCount()
{
    return zkEnumNames(E{}).size();
}

template <typename E>
constexpr int Ord(E AValue)
{
    return static_cast<int>(AValue);
}

// The value's own name; an ordinal out of range gives an empty text.
template <typename E>
QString EnumName(E AValue)
{
    constexpr auto names = zkEnumNames(E{});
    const auto index = static_cast<std::size_t>(AValue);
    if (index >= names.size())
        return {};
    return QString::fromLatin1(names[index].data(), qsizetype(names[index].size()));
}

// Looks a value up by its name; case is ignored unless asked for.
template <typename E>
std::optional<E> EnumFromName(QStringView AName, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    constexpr auto names = zkEnumNames(E{});
    for (std::size_t i = 0; i < names.size(); ++i)
        if (AName.compare(QLatin1String(names[i].data(), qsizetype(names[i].size())), cs) == 0)
            return static_cast<E>(i);
    return std::nullopt;
}

template <typename E>
std::optional<E> EnumFromOrd(int AOrdinal)
{
    if (AOrdinal < 0 || std::size_t(AOrdinal) >= EnumCount<E>())
        return std::nullopt;
    return static_cast<E>(AOrdinal);
}
