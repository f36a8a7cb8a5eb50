/*
 * Finds the pool for an id and routes sends, registrations and unregistrations through it, keeping
 * the distributor's counted references and back references in step with its registration count.
 * ActiveDistributors() keeps every distributor that has registrations alive in an unordered vector
 * where each entry stores its own place, so adding and removing are O(1). RegisterClient takes the
 * references, and RegistrationRemoved gives them back and may destroy the distributor. Methods
 * that keep working after removing a registration therefore hold their own reference to it first.
 */
#include "Notification/NotificationDistributor.h"

#include <utility>

#include "Notification/NotificationLocks.h"

namespace Orv {

ActiveDistributorList& ActiveDistributors()
{
    // A function-local static, built on first use.
    static ActiveDistributorList active;
    return active;
}

int32_t ActiveDistributorList::IndexOf(const LNotificationDistributor* distributor) const
{
    if (distributor == nullptr || distributor->activePlace < 0) {
        return -1;
    }
    return distributor->activePlace;
}

void ActiveDistributorList::MakeRoom()
{
    // Grows geometrically, so Add's emplace_back never reallocates after this: an empty list
    // reserves 16, and a full list of 16 reserves 48.
    if (listed.size() == listed.capacity()) {
        listed.reserve(listed.size() * 2 + 16);
    }
}

void ActiveDistributorList::Add(LNotificationDistributor* distributor)
{
    MakeRoom();
    // Set before the push, so it equals the index the new entry will take.
    distributor->activePlace = static_cast<int32_t>(listed.size());
    listed.emplace_back(distributor);
}

void ActiveDistributorList::Remove(LNotificationDistributor* distributor,
                                   RCPtr<LNotificationDistributor>& out)
{
    const int32_t place = IndexOf(distributor);
    if (place < 0) {
        return;
    }
    const auto at = static_cast<size_t>(place);
    // The list's reference moves to `out` rather than being released here, so the distributor
    // outlives the write to its activePlace below.
    out = std::move(listed[at]);
    // The last entry fills the hole. With 5 listed, removing place 1 moves entry 4 to place 1 and
    // sets its activePlace to 1.
    if (at + 1 < listed.size()) {
        listed[at] = std::move(listed.back());
        listed[at]->activePlace = place;
    }
    listed.pop_back();
    distributor->activePlace = -1;
}

LNotificationDistributor::~LNotificationDistributor() = default;

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool(
    NotificationId id) const
{
    if (id == nullptr) {
        return nullptr;
    }
    for (uint32_t i = pools.GetCount(); i-- > 0;) {
        if (pools.GetAt(i)->GetId() == id) {
            return pools.GetAt(i);
        }
    }
    return nullptr;
}

ORVRESULT LNotificationDistributor::SendNotification(const RCPtr<LNotification>& notification)
{
    if (!notification) {
        return E_INVALIDARG;
    }
    const RCPtr<LNotificationClientPool> pool = FindClientPool(notification->id);
    if (!pool) {
        return S_FALSE;
    }
    // The sender is held for the whole dispatch, so a client may tear this distributor down from
    // inside its call.
    return pool->DispatchNotification(RCPtr<LNotificationDistributor>(this), notification);
}

ORVRESULT LNotificationDistributor::RegisterClient(const RCPtr<LNotificationClient>& client,
                                                   const char16_t* idText,
                                                   NotificationRegistrationFlags flags)
{
    if (!client) {
        return E_INVALIDARG;
    }
    const NotificationId id = InternNotificationId(idText);
    if (id == nullptr) {
        return S_FALSE;
    }
    RCPtr<LNotificationClientPool> pool = FindClientPool(id);
    // A repeat registration only replaces flags, so it adds no references.
    const bool alreadyRegistered = pool && pool->FindClient(client) >= 0;
    // What can fail (allocations) comes before the counts change.
    if (!alreadyRegistered && registrationCount == 0) {
        // Done only when this registration will list the distributor, so Add below cannot fail
        // after the counts have changed.
        ActiveDistributors().MakeRoom();
    }
    if (!pool) {
        pool = RCPtr<LNotificationClientPool>(new LNotificationClientPool(id));
        const ScopedLock lock(&NotificationQueueLock());
        // Under the lock because posting threads read the pools.
        pools.AddItem(pool);
    }
    pool->AddClient(client, flags);
    if (alreadyRegistered) {
        return S_FALSE;
    }
    // Each registration adds one counted reference and one back reference. The first registration
    // also adds the list's back reference, and Add takes the counted one.
    AddRef();
    AddBackReference();
    if (++registrationCount == 1) {
        AddBackReference();
        ActiveDistributors().Add(this);
    }
    return S_OK;
}

void LNotificationDistributor::RegistrationRemoved()
{
    if (--registrationCount == 0) {
        ActiveDistributorList& active = ActiveDistributors();
        if (active.IndexOf(this) >= 0) {
            // Uncounted before it is given up, so that this release is never taken for the last
            // ordinary one.
            RemoveBackReference();
            // Holds the list's reference until the end of this block, so it is released before the
            // registration's own reference.
            RCPtr<LNotificationDistributor> listed;
            active.Remove(this, listed);
        }
    }
    RemoveBackReference();
    Release();  // may destroy this distributor
}

ORVRESULT LNotificationDistributor::UnregisterClient(const RCPtr<LNotificationClient>& client,
                                                     const char16_t* idText)
{
    if (!client || idText == nullptr || idText[0] == 0) {
        return E_INVALIDARG;
    }
    // An unknown id finds no pool and answers 1.
    const RCPtr<LNotificationClientPool> pool = FindClientPool(InternNotificationId(idText));
    if (!pool || pool->RemoveClient(client) != S_OK) {
        return S_FALSE;
    }
    RegistrationRemoved();
    return S_OK;
}

int32_t LNotificationDistributor::UnregisterClientFromAll(const RCPtr<LNotificationClient>& client)
{
    if (!client) {
        return E_INVALIDARG;
    }
    // RegistrationRemoved may release the last reference to this distributor while pools remain to
    // be searched.
    const RCPtr<LNotificationDistributor> self(this);
    int32_t removed = 0;
    for (uint32_t i = pools.GetCount(); i-- > 0;) {
        const RCPtr<LNotificationClientPool> pool = pools.GetAt(i);
        if (pool->RemoveClient(client) == S_OK) {
            ++removed;
            RegistrationRemoved();
        }
    }
    return removed;
}

bool LNotificationDistributor::IsClientRegistered(const RCPtr<LNotificationClient>& client) const
{
    for (uint32_t i = pools.GetCount(); i-- > 0;) {
        if (pools.GetAt(i)->FindClient(client) >= 0) {
            return true;
        }
    }
    return false;
}

ORVRESULT LNotificationDistributor::GetClientFlags(const RCPtr<LNotificationClient>& client,
                                                   const char16_t* idText,
                                                   NotificationRegistrationFlags& flags) const
{
    const RCPtr<LNotificationClientPool> pool = FindClientPool(InternNotificationId(idText));
    if (!pool) {
        return E_FAIL;
    }
    const int32_t at = pool->FindClient(client);
    if (at < 0) {
        return E_FAIL;
    }
    flags = pool->GetRegistration(static_cast<uint32_t>(at))->flags;
    return S_OK;
}

ORVRESULT LNotificationDistributor::DisconnectAllClients()
{
    // Clients unregistering may release the last reference to this distributor in the middle of
    // the loop.
    const RCPtr<LNotificationDistributor> self(this);
    for (uint32_t p = pools.GetCount(); p-- > 0;) {
        const RCPtr<LNotificationClientPool> pool = pools.GetAt(p);
        for (uint32_t i = pool->GetClientCount(); i-- > 0;) {
            // A client's Unregister may take more than its own registration with it.
            if (i >= pool->GetClientCount()) {
                continue;
            }
            const RCPtr<LNotificationClient> client = pool->GetRegistration(i)->client;
            // Goes through the client's own Unregister, which subclasses may override, rather than
            // removing the registration here.
            client->Unregister(self, pool->GetId());
        }
    }
    return S_OK;
}

}  // namespace Orv
