// Registration, delivery order and the changes clients make while a send runs.
#include "Notification/NotificationDistributor.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "../ControlBase/AllocatedBytes.h"
#include "Notification/NotificationIdTexts.h"
#include "NotificationFixtures.h"

namespace OrvTest {
namespace {

using Orv::CreateNotification;
using Orv::NID_VALUE_CHANGE;

// Kept outside the fixture because the BRegistersD row creates this client inside its lambda.
// TearDown unregisters it and resets it to null.
RCPtr<LRecordingClient> extra;

// A, B and C register in that order for one id on one distributor, so every send delivers C, B, A.
class Distributor : public NotificationTest
{
public:  // the rows of the table below reach into the fixture
    void SetUp() override
    {
        distributor = MakeDistributor();
        a = MakeClient("A", log);
        b = MakeClient("B", log);
        c = MakeClient("C", log);
        for (const auto& client : {a, b, c}) {
            // Register returns null when it fails.
            ASSERT_NE(client->Register(distributor, NID_VALUE_CHANGE), nullptr);
        }
    }

    void TearDown() override
    {
        for (const auto& client : {a, b, c}) {
            client->UnregisterAll();
        }
        if (extra) {
            extra->UnregisterAll();
            extra = nullptr;
        }
        NotificationTest::TearDown();
    }

    // Each call sends a new value-change notification, and the result is the distributor's send
    // result.
    Orv::ORVRESULT Send()
    {
        return distributor->SendNotification(CreateNotification(NID_VALUE_CHANGE));
    }

    CallLog log;
    RCPtr<LNotificationDistributor> distributor;
    RCPtr<LRecordingClient> a, b, c;
};

TEST_F(Distributor, NewestRegistrationHearsFirst)
{
    EXPECT_EQ(Send(), S_OK);
    // The most recent registration is called first. The client also records the distributor as the
    // sender.
    EXPECT_EQ(log, (CallLog{"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"}));
    EXPECT_EQ(c->lastSender, distributor.Get());
}

TEST_F(Distributor, SendResults)
{
    // A null notification is rejected. An id with no pool gives S_FALSE.
    EXPECT_EQ(distributor->SendNotification(nullptr), E_INVALIDARG);
    EXPECT_EQ(distributor->SendNotification(CreateNotification(u"NID_NOBODY_LISTENS")), S_FALSE);
    for (const auto& client : {a, b, c}) {
        client->UnregisterAll();
    }
    // The pool stays, empty.
    EXPECT_TRUE(distributor->FindClientPool(Orv::InternNotificationId(NID_VALUE_CHANGE)));
    // A pool that exists but is empty also gives S_FALSE and calls no one.
    EXPECT_EQ(Send(), S_FALSE);
    EXPECT_TRUE(log.empty());
}

// Rows: what B does when it is called; what the send and the next one deliver.
struct ChangeDuringSend
{
    // Used as the suffix of the test name by the name generator of the instantiation.
    const char* name;
    // Runs inside B's call during the first send only.
    std::function<void(Distributor&)> change;
    CallLog first;
    CallLog second;
};

class DistributorChangeDuringSend : public Distributor,
                                    public ::testing::WithParamInterface<ChangeDuringSend>
{
};

TEST_P(DistributorChangeDuringSend, NoClientIsSkippedOrCalledTwice)
{
    // The done flag lives in the mutable lambda, so the change runs on B's first call and never on
    // the second send.
    b->action = [this, done = false](const auto&, const auto&) mutable {
        if (!done) {
            done = true;
            GetParam().change(*this);
        }
    };
    Send();
    EXPECT_EQ(log, GetParam().first);
    log.clear();
    Send();
    EXPECT_EQ(log, GetParam().second);
}

// C is called before B and A after, so changes made in B's call show which clients the running
// send still reaches. A removed in the middle is skipped, and B removing itself or C does not
// disturb the send. A new client is heard only from the next send, and a disconnect stops the rest
// at once.
INSTANTIATE_TEST_SUITE_P(
    Rows, DistributorChangeDuringSend,
    ::testing::Values(
        ChangeDuringSend{"BUnregistersA",
                         [](Distributor& t) { t.a->Unregister(t.distributor, NID_VALUE_CHANGE); },
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE"},
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE"}},
        ChangeDuringSend{"BUnregistersItself",
                         [](Distributor& t) { t.b->Unregister(t.distributor, NID_VALUE_CHANGE); },
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"},
                         {"C:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"}},
        ChangeDuringSend{"BUnregistersC",
                         [](Distributor& t) { t.c->Unregister(t.distributor, NID_VALUE_CHANGE); },
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"},
                         {"B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"}},
        ChangeDuringSend{"BRegistersD",
                         [](Distributor& t) {
                             // The new client also writes to the fixture's log, so D's call
                             // appears with the others.
                             extra = MakeClient("D", t.log);
                             extra->Register(t.distributor, NID_VALUE_CHANGE);
                         },
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"},
                         {"D:NID_VALUE_CHANGE", "C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE",
                          "A:NID_VALUE_CHANGE"}},
        ChangeDuringSend{"BDisconnectsEveryone",
                         [](Distributor& t) { t.distributor->DisconnectAllClients(); },
                         {"C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE"},
                         {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Distributor, NestedSendOfTheSamePoolKeepsEachCursor)
{
    // C, the first to hear, sends again from inside its call; in that inner send B unregisters A.
    // Each send keeps its own position: the inner one does not make the outer one skip B, and A,
    // removed before the outer send reached it, is not called by it.
    int depth = 0;
    // C's first call starts an inner send. During that inner send B removes A, so A is missing
    // from both sends, and the outer send still goes on to B.
    c->action = [&](const auto&, const auto&) {
        if (depth == 0) {
            ++depth;
            log.push_back("inner");
            Send();
            log.push_back("outer");
            --depth;
        }
    };
    b->action = [&](const auto&, const auto&) {
        if (depth > 0) {
            a->Unregister(distributor, NID_VALUE_CHANGE);
        }
    };
    Send();
    EXPECT_EQ(log, (CallLog{"C:NID_VALUE_CHANGE", "inner", "C:NID_VALUE_CHANGE",
                            "B:NID_VALUE_CHANGE", "outer", "B:NID_VALUE_CHANGE"}));
}

TEST_F(Distributor, NestedSendOfTheSamePoolLetsTheOuterSendFinish)
{
    int depth = 0;
    // depth++ lets only C's first call send again. The full inner send C, B, A finishes before the
    // outer send goes on to B and A.
    c->action = [&](const auto&, const auto&) {
        if (depth++ == 0) {
            Send();
        }
    };
    Send();
    EXPECT_EQ(log, (CallLog{"C:NID_VALUE_CHANGE", "C:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE",
                            "A:NID_VALUE_CHANGE", "B:NID_VALUE_CHANGE", "A:NID_VALUE_CHANGE"}));
}

TEST_F(Distributor, DispatchToClientReachesOneRegistration)
{
    const auto pool = distributor->FindClientPool(Orv::InternNotificationId(NID_VALUE_CHANGE));
    ASSERT_TRUE(pool);
    const auto notification = CreateNotification(NID_VALUE_CHANGE);
    // Index 1 is B, the middle of the three registrations. Index 3 is one past the last.
    EXPECT_EQ(pool->DispatchToClient(distributor, 1, notification), 0);
    EXPECT_EQ(log, CallLog{"B:NID_VALUE_CHANGE"});
    EXPECT_EQ(pool->DispatchToClient(distributor, 3, notification), E_INVALIDARG);
    EXPECT_EQ(pool->DispatchToClient(distributor, -1, notification), E_INVALIDARG);
    EXPECT_EQ(pool->DispatchToClient(distributor, 0, nullptr), E_INVALIDARG);
}

TEST_F(Distributor, RegisteringTwiceCountsOnceAndReplacesTheFlags)
{
    const int32_t references = distributor->GetRefCount();
    const auto d = MakeClient("D", log);
    // A second registration of the same client and id gives S_FALSE. It replaces flags 0 with 6
    // and takes no second reference.
    EXPECT_EQ(distributor->RegisterClient(d, NID_VALUE_CHANGE, 0), S_OK);
    EXPECT_EQ(distributor->RegisterClient(d, NID_VALUE_CHANGE, 6), S_FALSE);
    Orv::NotificationRegistrationFlags flags = -1;
    EXPECT_EQ(distributor->GetClientFlags(d, NID_VALUE_CHANGE, flags), S_OK);
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(distributor->GetRefCount(), references + 1);
    EXPECT_EQ(distributor->UnregisterClient(d, NID_VALUE_CHANGE), S_OK);
    // Removing a registration that no longer exists gives S_FALSE. Asking for its flags afterwards
    // gives E_FAIL.
    EXPECT_EQ(distributor->UnregisterClient(d, NID_VALUE_CHANGE), S_FALSE);
    EXPECT_EQ(distributor->GetRefCount(), references);
    EXPECT_EQ(distributor->GetClientFlags(d, NID_VALUE_CHANGE, flags), E_FAIL);
    EXPECT_EQ(distributor->GetClientFlags(d, u"NID_NEVER_SEEN_HERE", flags), E_FAIL);
}

TEST_F(Distributor, ArgumentErrors)
{
    EXPECT_EQ(distributor->RegisterClient(nullptr, NID_VALUE_CHANGE, 0), E_INVALIDARG);
    // Registering an empty id gives S_FALSE, while unregistering an empty id gives E_INVALIDARG.
    EXPECT_EQ(distributor->RegisterClient(a, u"", 0), S_FALSE);
    EXPECT_EQ(distributor->UnregisterClient(nullptr, NID_VALUE_CHANGE), E_INVALIDARG);
    EXPECT_EQ(distributor->UnregisterClient(a, u""), E_INVALIDARG);
    EXPECT_EQ(distributor->UnregisterClient(a, nullptr), E_INVALIDARG);
    EXPECT_EQ(distributor->UnregisterClientFromAll(nullptr), E_INVALIDARG);
    EXPECT_EQ(a->Register(nullptr, NID_VALUE_CHANGE), nullptr);
    EXPECT_EQ(a->Register(distributor, u""), nullptr);
    EXPECT_EQ(a->Unregister(nullptr, NID_VALUE_CHANGE), E_INVALIDARG);
    EXPECT_EQ(a->Unregister(distributor, nullptr), E_INVALIDARG);
    const auto idle = MakeClient("idle", log);
    // A client with no registrations gives S_FALSE from Unregister and 0 from UnregisterAll.
    EXPECT_EQ(idle->Unregister(distributor, NID_VALUE_CHANGE), S_FALSE);
    EXPECT_EQ(idle->UnregisterAll(), 0);
}

TEST_F(Distributor, CountsAndActiveListFollowRegistrations)
{
    EXPECT_EQ(distributor->GetRegistrationCount(), 3);
    // Three registrations and the active list, each a reference and a back reference.
    EXPECT_EQ(distributor->GetBackReferenceCount(), 4);
    EXPECT_EQ(distributor->GetRefCount(), 5);
    EXPECT_EQ(Orv::ActiveDistributors().IndexOf(distributor.Get()), 0);
    EXPECT_EQ(a->GetRegistrationCount(), 1);
    EXPECT_EQ(a->GetBackReferenceCount(), 1);
    EXPECT_TRUE(distributor->IsClientRegistered(a));
    // The return value is the number of registrations removed, here A's one.
    EXPECT_EQ(distributor->UnregisterClientFromAll(a), 1);
    for (const auto& client : {b, c}) {
        client->UnregisterAll();
    }
    EXPECT_EQ(distributor->GetRegistrationCount(), 0);
    EXPECT_EQ(distributor->GetBackReferenceCount(), 0);
    EXPECT_EQ(distributor->GetRefCount(), 1);
    // Once its last registration goes, the distributor leaves the active list and keeps only the
    // test's reference.
    EXPECT_EQ(Orv::ActiveDistributors().IndexOf(distributor.Get()), -1);
}

// A panel of N controls with registrations lists N distributors: each joins the list without
// it moving to a block one element larger every time, and leaves it without a search.
TEST_F(NotificationTest, ManyDistributorsJoinTheActiveListInLinearWork)
{
    // Byte counting depends on the allocation hook. Without it the test stops here with the
    // reason.
    ASSERT_TRUE(AllocatedBytes::Available()) << AllocatedBytes::kNeeds;
    CallLog log;
    // ExpectLinearGrowth calls the lambda for several counts and checks the returned bytes against
    // linear growth.
    AllocatedBytes::ExpectLinearGrowth([&log](uint32_t count) {
        const auto client = MakeClient("many", log);
        std::vector<RCPtr<LNotificationDistributor>> distributors(count);
        for (auto& distributor : distributors) {
            distributor = MakeDistributor();
        }
        // Only the registrations are measured. Creating clients and distributors is kept outside
        // the count.
        const uint64_t bytes = AllocatedBytes::During([&] {
            for (const auto& distributor : distributors) {
                client->Register(distributor, NID_VALUE_CHANGE);
            }
        });
        // Every distributor in the list is one of these, since each test starts with an empty
        // active list.
        EXPECT_EQ(Orv::ActiveDistributors().GetCount(), count);
        EXPECT_EQ(client->UnregisterAll(), static_cast<int32_t>(count));
        return bytes;
    });
}

// Every control of a panel may register for one id of one distributor (the application's idle
// pass, a skin change): each registration joins the pool without it moving to a block one
// element larger every time, and a send still reaches every client, the most recent first.
TEST_F(NotificationTest, ManyClientsOfOneIdJoinItsPoolInLinearWork)
{
    ASSERT_TRUE(AllocatedBytes::Available()) << AllocatedBytes::kNeeds;
    AllocatedBytes::ExpectLinearGrowth([](uint32_t count) {
        CallLog log;
        const auto distributor = MakeDistributor();
        std::vector<RCPtr<LRecordingClient>> clients;
        for (uint32_t index = 0; index < count; ++index) {
            clients.push_back(MakeClient(std::to_string(index), log));
        }
        const uint64_t bytes = AllocatedBytes::During([&] {
            for (const auto& client : clients) {
                client->Register(distributor, NID_VALUE_CHANGE);
            }
        });
        EXPECT_EQ(distributor->GetRegistrationCount(), static_cast<int32_t>(count));
        EXPECT_EQ(distributor->SendNotification(CreateNotification(NID_VALUE_CHANGE)), S_OK);
        EXPECT_EQ(log.size(), count);
        if (!log.empty()) {
            // Log entries start with the client's name. The last client registered, count - 1,
            // must be the first called.
            EXPECT_EQ(log.front().rfind(std::to_string(count - 1), 0), 0u) << log.front();
        }
        // A removal from the middle must remove that client and leave its neighbour registered.
        EXPECT_EQ(clients[count / 2]->Unregister(distributor, NID_VALUE_CHANGE), S_OK);
        EXPECT_FALSE(distributor->IsClientRegistered(clients[count / 2]));
        EXPECT_TRUE(distributor->IsClientRegistered(clients[count / 2 + 1]));
        for (const auto& client : clients) {
            client->UnregisterAll();
        }
        return bytes;
    });
}

// Leaving from the middle, the front or the end: the last one listed takes the place, and every
// distributor still listed is found at its place.
TEST_F(NotificationTest, DistributorsLeaveTheActiveListFromAnyPlace)
{
    CallLog log;
    const auto client = MakeClient("places", log);
    std::vector<RCPtr<LNotificationDistributor>> distributors(6);
    for (auto& distributor : distributors) {
        distributor = MakeDistributor();
        client->Register(distributor, NID_VALUE_CHANGE);
    }
    const Orv::ActiveDistributorList& active = Orv::ActiveDistributors();
    // This order removes from the middle, the front, the end and from places already refilled by
    // moved elements.
    for (const size_t leaving : {2u, 0u, 3u, 5u, 1u, 4u}) {
        SCOPED_TRACE(leaving);
        const auto& distributor = distributors[leaving];
        EXPECT_EQ(client->Unregister(distributor, NID_VALUE_CHANGE), S_OK);
        EXPECT_EQ(active.IndexOf(distributor.Get()), -1);
        EXPECT_EQ(distributor->GetRefCount(), 1) << "the list let its reference go";
        // Each remaining distributor must report its own distinct index, and all indices together
        // must cover the list.
        std::vector<bool> seen(active.GetCount(), false);
        for (const auto& other : distributors) {
            if (other->GetRegistrationCount() == 0) {
                continue;
            }
            const int32_t place = active.IndexOf(other.Get());
            ASSERT_GE(place, 0);
            ASSERT_LT(static_cast<uint32_t>(place), active.GetCount());
            EXPECT_FALSE(seen[static_cast<size_t>(place)]) << "two at one place";
            seen[static_cast<size_t>(place)] = true;
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true),
                  static_cast<std::ptrdiff_t>(active.GetCount()));
    }
    EXPECT_EQ(active.GetCount(), 0u);
}

TEST_F(NotificationTest, ClientsLastReleaseUnregistersItEverywhere)
{
    CallLog log;
    bool destroyed = false;
    const auto first = MakeDistributor();
    const auto second = MakeDistributor();
    {
        auto client = MakeClient("X", log, &destroyed);
        client->Register(first, NID_VALUE_CHANGE);
        client->Register(first, u"NID_LEFT_CLICK");
        client->Register(second, NID_VALUE_CHANGE);
        // The client holds 4 references: this local plus one for each of the three registrations.
        // The distributor first holds 4: the test's, one for each of its two registrations and one
        // for the active list.
        EXPECT_EQ(client->GetRefCount(), 4);
        EXPECT_EQ(client->GetBackReferenceCount(), 3);
        EXPECT_EQ(first->GetRefCount(), 4);
    }
    // Leaving the block drops the last outside reference. That destroys the client and removes it
    // from both distributors.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(first->GetRegistrationCount(), 0);
    EXPECT_EQ(second->GetRegistrationCount(), 0);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(first->SendNotification(CreateNotification(NID_VALUE_CHANGE)), S_FALSE);
}

TEST_F(NotificationTest, ClientMayDropItsLastReferenceDuringItsCall)
{
    CallLog log;
    bool destroyed = false;
    const auto distributor = MakeDistributor();
    auto client = MakeClient("X", log, &destroyed);
    client->Register(distributor, NID_VALUE_CHANGE);
    // The action is stored in the client and clears the test's only reference while the client is
    // being called. The send must still finish with S_OK.
    client->action = [&](const auto&, const auto&) { client = nullptr; };
    EXPECT_EQ(distributor->SendNotification(CreateNotification(NID_VALUE_CHANGE)), S_OK);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(distributor->GetRegistrationCount(), 0);
}

TEST_F(NotificationTest, DistributorHeldOnlyByRegistrationsLivesUntilTheLastGoes)
{
    CallLog log;
    const auto client = MakeClient("X", log);
    auto distributor = MakeDistributor();
    const LNotificationDistributor* raw = distributor.Get();
    client->Register(distributor, NID_VALUE_CHANGE);
    // Only the registration now keeps the distributor alive, so it is reached through raw.
    distributor = nullptr;
    // Still reachable through the registration.
    EXPECT_EQ(raw->GetRegistrationCount(), 1);
    EXPECT_EQ(client->UnregisterAll(), 1);
    EXPECT_EQ(client->GetRegistrationCount(), 0);
    EXPECT_EQ(client->GetBackReferenceCount(), 0);
}

TEST_F(Distributor, DisconnectAllClientsAsksEachClientToUnregister)
{
    // B now has two registrations, and both must go.
    b->Register(distributor, u"NID_LEFT_CLICK");
    EXPECT_EQ(distributor->DisconnectAllClients(), S_OK);
    EXPECT_EQ(distributor->GetRegistrationCount(), 0);
    for (const RCPtr<LRecordingClient>* client : {&a, &b, &c}) {
        EXPECT_EQ((*client)->GetRegistrationCount(), 0);
        EXPECT_EQ((*client)->GetBackReferenceCount(), 0);
        // Each client is left holding only the test's reference.
        EXPECT_EQ((*client)->GetRefCount(), 1);
    }
    EXPECT_EQ(distributor->GetRefCount(), 1);
}

TEST_F(NotificationTest, DeliverNotificationCallsTheReceiverWithoutSender)
{
    CallLog log;
    const auto client = MakeClient("X", log);
    // A non-null dummy sender shows that delivering without a distributor resets lastSender to
    // null.
    client->lastSender = reinterpret_cast<const LNotificationDistributor*>(&log);
    EXPECT_EQ(Orv::DeliverNotification(client, u"NID_SIMULATE_CLICK", IntParam(7)), S_OK);
    // The parameter 7 appears in the log entry after the id.
    EXPECT_EQ(log, CallLog{"X:NID_SIMULATE_CLICK:7"});
    EXPECT_EQ(client->lastSender, nullptr);
    EXPECT_EQ(Orv::DeliverNotification(client, u""), E_INVALIDARG);
    EXPECT_EQ(Orv::DeliverNotification(nullptr, u"NID_SIMULATE_CLICK"), E_INVALIDARG);
    // The two rejected calls delivered nothing.
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
}  // namespace OrvTest
