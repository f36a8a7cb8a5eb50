#pragma once
// Notification ids: wide texts beginning "NID_", interned once into one process-wide registry so
// that notifications of the same kind carry the same pointer and are compared by it, never by text.
// An interned text is never removed or changed: an id stays valid until the process ends.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "ObjectBase/StringArray.h"
#include "ObjectBase/StringT.h"

namespace Orv {

// The registry's pointer to the characters of an interned text; null for "no id".
using NotificationId = const char16_t*;

// The interned texts in order of first use, with an index of the texts kept in step, so that a
// program of many ids interns each in O(1) rather than by walking them all. No lock of its own.
class NotificationIdRegistry
{
public:
    uint32_t GetCount() const { return texts.GetCount(); }
    const WideString& GetAt(uint32_t index) const { return texts.GetAt(index); }

    // The id of a text, interned when the registry has none equal to it (code unit by code unit);
    // null for a null or empty text. An id itself is found by identity, its text not read.
    NotificationId Intern(const char16_t* text);
    // Interned texts compared with a text by Intern so far: what the lookups cost.
    uint64_t GetComparisons() const { return comparisons; }

private:
    StringArrayT<char16_t, char> texts;
    std::unordered_set<const char16_t*> ids;
    // Positions in `texts` by the hash of their text; a hash may hold several texts.
    std::unordered_multimap<uint64_t, uint32_t> positions;
    uint64_t comparisons = 0;
};

// The id of a text (a literal or an id obtained earlier); null for a null or empty text.
// Re-interning an id finds it by identity, without comparing texts. Thread-safe.
NotificationId InternNotificationId(const char16_t* text);

// The registry itself, in order of first use. Readers hold NotificationRegistryLock().
const NotificationIdRegistry& GetNotificationIdRegistry();

}  // namespace Orv
