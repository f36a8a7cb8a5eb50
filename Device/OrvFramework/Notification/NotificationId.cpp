#include "Notification/NotificationId.h"

#include <functional>
#include <string_view>

#include "Notification/NotificationLocks.h"
#include "ObjectBase/Exception.h"

namespace Orv {

namespace {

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
    const uint64_t hash = std::hash<std::u16string_view>()(wanted);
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
