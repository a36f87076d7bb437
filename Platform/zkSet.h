/*
 * Keeps members of an enumeration as bits of one 64-bit word, so union, difference and
 * intersection are single bitwise operations, usable at compile time. Single values reach the word
 * through Bit, whole results through FromBits.
 */
#pragma once

// A set of values of one enumeration (at most 64 values), kept as a bit mask.

#include <cstdint>
#include <initializer_list>

template <typename E>
class TSet
{
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> AValues)
    {
        for (E v : AValues)
            FBits |= Bit(v);
    }

    constexpr bool Contains(E AValue) const { return (FBits & Bit(AValue)) != 0; }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr void Include(E AValue) { FBits |= Bit(AValue); }
    constexpr void Exclude(E AValue) { FBits &= ~Bit(AValue); }
    constexpr int Count() const
    {
        int n = 0;
        // b &= b - 1 clears the lowest set bit: 1010 becomes 1000, then 0, which counts 2.
        for (std::uint64_t b = FBits; b != 0; b &= b - 1)
            ++n;
        return n;
    }

    constexpr TSet operator+(TSet AOther) const { return FromBits(FBits | AOther.FBits); }
    constexpr TSet operator-(TSet AOther) const { return FromBits(FBits & ~AOther.FBits); }
    constexpr TSet operator*(TSet AOther) const { return FromBits(FBits & AOther.FBits); }
    constexpr bool operator==(const TSet &AOther) const = default;

private:
    // An ordinal past 63 gives an empty mask, so Include ignores it and Contains answers false.
    static constexpr std::uint64_t Bit(E AValue)
    {
        const auto ordinal = static_cast<unsigned>(AValue);
        return ordinal < 64 ? std::uint64_t(1) << ordinal : 0;
    }
    static constexpr TSet FromBits(std::uint64_t ABits)
    {
        TSet s;
        s.FBits = ABits;
        return s;
    }

    std::uint64_t FBits = 0;
};
