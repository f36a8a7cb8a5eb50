/*
 * Records which distributors this client is registered with and ties each registration that
 * returned S_OK to one back reference on the client. The set `listed` answers membership quickly
 * and the array `distributors` keeps the order; a distributor enters both once, however many ids
 * it carries, and leaves only when it no longer holds the client. UnregisterAll releases
 * registrationCount back references, then empties the distributors from the last one down.
 */
#include "Notification/NotificationClient.h"

#include "Notification/NotificationDistributor.h"
#include "ObjectBase/Exception.h"

namespace Orv {

LNotificationClient::~LNotificationClient() = default;

int32_t LNotificationClient::FindDistributor(const LNotificationDistributor* distributor) const
{
    // The set answers first, so an unknown distributor costs no scan; the scan runs from the end,
    // where the latest additions sit.
    if (listed.count(distributor) == 0) {
        return -1;
    }
    for (uint32_t i = distributors.GetCount(); i-- > 0;) {
        if (distributors.GetAt(i) == distributor) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int LNotificationClient::OnNotification(const RCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>&)
{
    return 0;
}

NotificationId LNotificationClient::Register(const RCPtr<LNotificationDistributor>& source,
                                             const char16_t* idText,
                                             NotificationRegistrationFlags flags)
{
    if (!source) {
        return nullptr;
    }
    const NotificationId id = InternNotificationId(idText);
    if (id == nullptr) {
        return nullptr;
    }
    const RCPtr<LNotificationClient> self(this);
    const ORVRESULT result = source->RegisterClient(self, id, flags);
    // Only S_OK counts and takes a back reference; any other non-negative result still lists the
    // distributor below.
    if (result == S_OK) {
        AddBackReference();
        ++registrationCount;
    }
    if (result >= 0 && listed.insert(source.Get()).second) {
        try {
            if (distributors.AddItem(source.Get()) < 0) {
                ThrowBadAlloc();  // past the most elements an array may hold
            }
        } catch (...) {
            // The set entry is taken back so that the set and the array still agree when the
            // append throws.
            listed.erase(source.Get());
            throw;
        }
    }
    return id;
}

ORVRESULT LNotificationClient::Unregister(const RCPtr<LNotificationDistributor>& source,
                                          const char16_t* idText)
{
    if (registrationCount == 0) {
        return S_FALSE;
    }
    if (!source || idText == nullptr) {
        return E_INVALIDARG;
    }
    const RCPtr<LNotificationClient> self(this);
    // The back reference is uncounted before the registration gives its reference up, so that its
    // release is never taken for the last ordinary one (which would unregister everything under
    // this call); it is counted again when nothing was removed.
    RemoveBackReference();
    const ORVRESULT result = source->UnregisterClient(self, idText);
    if (result != S_OK) {
        AddBackReference();
        return result;
    }
    --registrationCount;
    if (!source->IsClientRegistered(self)) {
        const int32_t at = FindDistributor(source.Get());
        if (at >= 0) {
            distributors.RemoveItems(static_cast<uint32_t>(at), 1);
            listed.erase(source.Get());
        }
    }
    return result;
}

int32_t LNotificationClient::UnregisterAll()
{
    if (registrationCount < 1) {
        return 0;
    }
    // Each counted registration holds one back reference; all are released before any distributor
    // lets go of the client, as in Unregister.
    for (int32_t i = 0; i < registrationCount; ++i) {
        RemoveBackReference();
    }
    const RCPtr<LNotificationClient> self(this);
    int32_t total = 0;
    // Each distributor leaves both records before it is told, so a call back into this client
    // during UnregisterClientFromAll no longer finds it.
    while (distributors.GetCount() > 0) {
        const uint32_t last = distributors.GetCount() - 1;
        const RCPtr<LNotificationDistributor> distributor(distributors.GetAt(last));
        distributors.RemoveItems(last, 1);
        listed.erase(distributor.Get());
        total += distributor->UnregisterClientFromAll(self);
    }
    registrationCount = 0;
    return total;
}

ORVRESULT LNotificationClient::DropBackReferences()
{
    UnregisterAll();
    return LRefCountedObject::DropBackReferences();
}

}  // namespace Orv
