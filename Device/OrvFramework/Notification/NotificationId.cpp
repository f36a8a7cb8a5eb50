#include "Notification/NotificationId.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>
#include <string_view>

#include "Notification/NotificationLocks.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

// Ids come from skins and string tables: a hash anyone can aim at (the standard library's string
// hash has names sharing one value whatever its seed) would put many texts under one value, each
// compared with every other. SipHash-2-4 under a key drawn for the process cannot be aimed at.
struct SipKey
{
    uint64_t k0;
    uint64_t k1;
};

const SipKey& ProcessKey()
{
    static const SipKey key = [] {
        SipKey drawn{};
        try {
            std::random_device device;
            drawn.k0 = uint64_t{device()} << 32 ^ device();
            drawn.k1 = uint64_t{device()} << 32 ^ device();
        } catch (const std::exception&) {
            // No source of randomness: the clock still differs from one start to the next.
            drawn.k0 =
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            drawn.k1 = ~drawn.k0 * 0x9E3779B97F4A7C15ull;
        }
        return drawn;
    }();
    return key;
}

uint64_t KeyedHash(std::u16string_view text)
{
    const SipKey& key = ProcessKey();
    uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull;
    uint64_t v1 = key.k1 ^ 0x646f72616e646f6dull;
    uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull;
    uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    };
    const auto take = [&](uint64_t block) {
        v3 ^= block;
        round();
        round();
        v0 ^= block;
    };
    // Four units a block, little-end first, as the units' bytes would be.
    const size_t bytes = text.size() * 2;
    size_t unit = 0;
    for (; unit + 4 <= text.size(); unit += 4) {
        uint64_t block = 0;
        for (size_t i = 0; i < 4; ++i) {
            block |= uint64_t{text[unit + i]} << (16 * i);
        }
        take(block);
    }
    uint64_t last = uint64_t{bytes & 0xFF} << 56;
    for (size_t i = 0; unit + i < text.size(); ++i) {
        last |= uint64_t{text[unit + i]} << (16 * i);
    }
    take(last);
    v2 ^= 0xFF;
    round();
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

NotificationIdRegistry& Registry()
{
    static NotificationIdRegistry registry;
    return registry;
}

}  // namespace

NotificationId NotificationIdRegistry::Intern(const char16_t* text)
{
    if (text == nullptr || text[0] == 0) {
        return nullptr;
    }
    if (ids.count(text) != 0) {
        return text;
    }
    const std::u16string_view wanted(text);
    const uint64_t hash = KeyedHash(wanted);
    const auto [first, end] = positions.equal_range(hash);
    for (auto entry = first; entry != end; ++entry) {
        ++comparisons;
        const WideString& interned = texts.GetAt(entry->second);
        if (wanted == interned.GetText()) {
            return interned.GetText();
        }
    }
    // The registry's element shares, and from now on solely owns, the copy's text. Whatever
    // fails on the way leaves no index entry without its text.
    const uint32_t at = texts.GetCount();
    if (texts.AddItem(WideString(text)) < 0) {
        ThrowBadAlloc();
    }
    const NotificationId id = texts.GetAt(at).GetText();
    auto placed = positions.end();
    try {
        placed = positions.emplace(hash, at);
        ids.insert(id);
    } catch (...) {
        if (placed != positions.end()) {
            positions.erase(placed);
        }
        texts.SetCount(at);
        throw;
    }
    return id;
}

const NotificationIdRegistry& GetNotificationIdRegistry()
{
    return Registry();
}

NotificationId InternNotificationId(const char16_t* text)
{
    if (text == nullptr || text[0] == 0) {
        return nullptr;
    }
    const ScopedLock lock(&NotificationRegistryLock());
    return Registry().Intern(text);
}

}  // namespace Orv
