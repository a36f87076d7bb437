#pragma once

// A set of values of one enumeration (at most 64 values), kept as a bit mask.

#include <cstdint>
#include <initializer_list>

template <typename E>
class TSet
{
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values)
    {
        for (E v : values)
            FBits |= Bit(v);
    }

    constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(E value) { FBits |= Bit(value); }
    constexpr void Exclude(E value) { FBits &= ~Bit(value); }
    constexpr int Count() const
    {
        int n = 0;
        for (std::uint64_t b = FBits; b != 0; b &= b - 1)
            ++n;
        return n;
    }

    constexpr TSet operator+(TSet other) const { return FromBits(FBits | other.FBits); }
    constexpr TSet operator-(TSet other) const { return FromBits(FBits & ~other.FBits); }
    constexpr TSet operator*(TSet other) const { return FromBits(FBits & other.FBits); }
    constexpr bool operator==(const TSet &other) const = default;

private:
    static constexpr std::uint64_t Bit(E value)
    {
        const auto ordinal = static_cast<unsigned>(value);
        return ordinal < 64 ? std::uint64_t(1) << ordinal : 0;
    }
    static constexpr TSet FromBits(std::uint64_t bits)
    {
        TSet s;
        s.FBits = bits;
        return s;
    }

    std::uint64_t FBits = 0;
};
