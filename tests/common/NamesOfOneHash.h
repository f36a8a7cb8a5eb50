#pragma once
// Names that the standard library's string hash gives one value, whatever its seed: what a file
// from outside can hold to make a hashed set or map of its names compare each with every one
// before it.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace SharedHash {

// The 64-bit string hash of the standard library the build uses takes a name eight bytes at a
// time, each block b mixed as f(b) = m * shiftmix(m * b) into the running value h = m * (h ^ f(b)).
// f is a bijection, and two blocks whose f differ in the top bit only leave h differing in its top
// bit, which a second such pair takes back out: every name made of such pairs of blocks, either
// one of each pair taken, has one hash, whatever the seed.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995ull;

inline uint64_t ShiftMix(uint64_t v)
{
    return v ^ (v >> 47);  // its own inverse: the shift is more than half the width
}

inline uint64_t Inverse(uint64_t odd)
{
    uint64_t inverse = odd;
    for (int i = 0; i < 6; ++i) {
        inverse *= 2 - odd * inverse;
    }
    return inverse;
}

inline uint64_t Mix(uint64_t block)
{
    return ShiftMix(block * kMul) * kMul;
}

inline uint64_t Unmix(uint64_t mixed)
{
    const uint64_t m = Inverse(kMul);
    return ShiftMix(mixed * m) * m;
}

inline std::string Bytes(uint64_t block)
{
    std::string text(8, '\0');
    std::memcpy(text.data(), &block, 8);  // little-endian, as the hash loads it
    return text;
}

// 2^segments names of 16 * segments bytes, all of one hash, each block of eight bytes one that
// allowed(block) takes.
template <typename Allowed>
std::vector<std::string> NamesOfOneHash(int segments, Allowed allowed)
{
    std::mt19937_64 random(7);
    std::vector<std::string> names{""};
    for (int s = 0; s < segments; ++s) {
        std::string pair[2];
        for (;;) {
            const uint64_t first = random();
            const uint64_t second = random();
            const uint64_t otherFirst = Unmix(Mix(first) ^ (uint64_t{1} << 63));
            const uint64_t otherSecond = Unmix(Mix(second) ^ (uint64_t{1} << 63));
            if (allowed(first) && allowed(second) && allowed(otherFirst) && allowed(otherSecond)) {
                pair[0] = Bytes(first) + Bytes(second);
                pair[1] = Bytes(otherFirst) + Bytes(otherSecond);
                break;
            }
        }
        std::vector<std::string> longer;
        longer.reserve(names.size() * 2);
        for (const std::string& name : names) {
            longer.push_back(name + pair[0]);
            longer.push_back(name + pair[1]);
        }
        names.swap(longer);
    }
    return names;
}

// 2^segments texts of 8 * segments UTF-16 units, none of them a terminator, all of one hash (the
// hash of a text's units is the hash of their bytes).
inline std::vector<std::u16string> TextsOfOneHash(int segments)
{
    const auto units = [](uint64_t block) {
        for (int i = 0; i < 4; ++i) {
            if (static_cast<uint16_t>(block >> (16 * i)) == 0) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::u16string> texts;
    for (const std::string& bytes : NamesOfOneHash(segments, units)) {
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), bytes.size());
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace SharedHash
