// Posting, draining, coalescing and detaching of queues.
#include "Notification/NotificationQueue.h"

#include "Notification/NotificationIdTexts.h"
#include "Notification/NotificationLocks.h"
#include "NotificationFixtures.h"

namespace OrvTest {
namespace {

using Orv::CreateNotification;
using Orv::LNotificationQueue;
using Orv::NID_IDLE;
using Orv::NID_SET_STATUS_TEXT;
using Orv::NID_VALUE_CHANGE;

// Fixture: one queue aimed at one distributor, with client "A" registered there for
// NID_VALUE_CHANGE. Every post carries an int parameter, so a delivery logs as
// "A:NID_VALUE_CHANGE:<value>".
class Queue : public NotificationTest
{
protected:
    void SetUp() override
    {
        queue = RCPtr<LNotificationQueue>(new LNotificationQueue());
        // The target can be set only once (see TargetIsSetOnce), so SetUp uses that one chance. A
        // queue without a target refuses posts with E_FAIL.
        ASSERT_EQ(queue->SetTargetDistributor(distributor), S_OK);
        client->Register(distributor, NID_VALUE_CHANGE);
    }
    void TearDown() override
    {
        client->UnregisterAll();
        // coalescing stays null unless a test creates a coalescing client.
        if (coalescing) {
            coalescing->UnregisterAll();
        }
        // Some tests have already detached the queue by now;
        // AfterDetachPostsFailAndTheReceiverDropsSilently shows that a second Detach changes
        // nothing.
        queue->Detach();
        NotificationTest::TearDown();
    }

    // Wraps the value in a new notification and returns the queue's own result, for example E_FAIL
    // once the queue is detached.
    Orv::ORVRESULT Post(int value, const char16_t* id = NID_VALUE_CHANGE)
    {
        return queue->PostNotification(CreateNotification(id, IntParam(value)));
    }

    CallLog log;
    RCPtr<LNotificationDistributor> distributor = MakeDistributor();
    RCPtr<LNotificationQueue> queue;
    RCPtr<LRecordingClient> client = MakeClient("A", log);
    RCPtr<LRecordingClient> coalescing;
};

// Posting alone delivers nothing. A single drain delivers all 300 in posting order and returns
// false, meaning nothing was left pending.
TEST_F(Queue, DrainDeliversEverythingInPostingOrderAcrossGrowth)
{
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(Post(i), S_OK);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(queue->ProcessQueue(false));
    ASSERT_EQ(log.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(log[i], "A:NID_VALUE_CHANGE:" + std::to_string(i));
    }
}

// Passes over an empty queue must not enter NotificationQueueLock, with or without the idle send;
// the mutex's entry count checks this over 30 passes. A post made right afterwards must still be
// counted and delivered, so skipping the lock loses nothing.
TEST_F(Queue, IdlePassesOverAnEmptyQueueTakeNoLockAndPostsStillArrive)
{
    Orv::Mutex& lock = Orv::NotificationQueueLock();
    for (const bool sendIdle : {false, true}) {
        SCOPED_TRACE(sendIdle ? "with the idle notification" : "without");
        const uint64_t entered = lock.GetEntryCount();
        for (int pass = 0; pass < 30; ++pass) {
            EXPECT_FALSE(queue->ProcessQueue(sendIdle));
            EXPECT_EQ(queue->GetQueuedCount(), 0);
        }
        EXPECT_EQ(lock.GetEntryCount() - entered, 0u);
        log.clear();
        ASSERT_EQ(Post(7), S_OK);
        EXPECT_EQ(queue->GetQueuedCount(), 1);
        EXPECT_FALSE(queue->ProcessQueue(sendIdle));
        EXPECT_EQ(log, (CallLog{"A:NID_VALUE_CHANGE:7"}));
    }
}

TEST_F(Queue, HandlerPostDuringDrainWaitsForTheNextDrain)
{
    // The handler posts 2 while 1 is being delivered. The drain delivers only what was queued when
    // it began, so it returns true with 2 pending; the next drain delivers 2 and returns false.
    client->action = [this](const auto&, const auto& n) {
        if (IntParameter(n) == 1) {
            Post(2);
        }
    };
    Post(1);
    EXPECT_TRUE(queue->ProcessQueue(false));
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:1"});
    EXPECT_FALSE(queue->ProcessQueue(false));
    EXPECT_EQ(log, (CallLog{"A:NID_VALUE_CHANGE:1", "A:NID_VALUE_CHANGE:2"}));
}

// The posted flag marks a notification that sits in a queue. Posting the same object again, or
// posting null, gives E_INVALIDARG.
TEST_F(Queue, PostingTheSameObjectTwiceIsRefused)
{
    const RCPtr<LNotification> notification = CreateNotification(NID_VALUE_CHANGE, IntParam(4));
    EXPECT_EQ(queue->PostNotification(notification), S_OK);
    EXPECT_TRUE(notification->IsPosted());
    EXPECT_EQ(queue->PostNotification(notification), E_INVALIDARG);
    EXPECT_EQ(queue->PostNotification(nullptr), E_INVALIDARG);
    // Refused also from a handler while it is being delivered.
    Orv::ORVRESULT fromHandler = S_OK;
    // The flag is still set while the notification is handed to the handler, so reposting from
    // there is refused too. The flag is cleared only after delivery.
    client->action = [&](const auto&, const auto& n) { fromHandler = queue->PostNotification(n); };
    queue->ProcessQueue(false);
    EXPECT_EQ(fromHandler, E_INVALIDARG);
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:4"});
    EXPECT_FALSE(notification->IsPosted());
}

// With posts 1, 2 and 3, plain client A hears every one. The coalescing client hears only 3, and
// it is delivered ahead of A at that last post's place: A:1, A:2, Latest:3, A:3.
TEST_F(Queue, CoalescingClientHearsOnlyTheLastPost)
{
    coalescing = MakeClient("Latest", log);
    coalescing->Register(distributor, NID_VALUE_CHANGE, Orv::kNotificationCoalesce);
    for (int i = 1; i <= 3; ++i) {
        Post(i);
    }
    queue->ProcessQueue(false);
    EXPECT_EQ(log, (CallLog{"A:NID_VALUE_CHANGE:1", "A:NID_VALUE_CHANGE:2",
                            "Latest:NID_VALUE_CHANGE:3", "A:NID_VALUE_CHANGE:3"}));
    // A send never reaches a coalescing registration.
    log.clear();
    // A direct send skips coalescing registrations, so only A logs 9.
    distributor->SendNotification(CreateNotification(NID_VALUE_CHANGE, IntParam(9)));
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:9"});
}

// After delivery the coalescing slot keeps no reference, so the parameter's live count falls back
// to 0.
TEST_F(Queue, CoalescingSlotIsEmptiedByTheDelivery)
{
    coalescing = MakeClient("Latest", log);
    coalescing->Register(distributor, NID_SET_STATUS_TEXT, Orv::kNotificationCoalesce);
    LiveParameter::live = 0;
    queue->PostNotification(CreateNotification(NID_SET_STATUS_TEXT,
                                               RCPtr<Orv::LRefCountedObject>(new LiveParameter())));
    queue->ProcessQueue(false);
    EXPECT_EQ(log, CallLog{"Latest:NID_SET_STATUS_TEXT"});
    EXPECT_EQ(LiveParameter::live, 0);  // nothing kept the delivered notification
}

// NID_IDLE goes out only when ProcessQueue is asked for it with true.
TEST_F(Queue, IdleOnlyWhenAsked)
{
    client->Register(distributor, NID_IDLE);
    EXPECT_FALSE(queue->ProcessQueue(false));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(queue->ProcessQueue(true));
    EXPECT_EQ(log, CallLog{"A:NID_IDLE"});
}

// A drain started from inside a handler delivers nothing, but it still sends idle. It returns true
// while post 2 waits and false once the outer drain has taken the last post, as traced in the
// expected log.
TEST_F(Queue, DrainInsideADrainDeliversNothingButStillSendsIdle)
{
    client->Register(distributor, NID_IDLE);
    client->action = [this](const auto&, const auto& n) {
        if (n->id == Orv::InternNotificationId(NID_VALUE_CHANGE)) {
            log.push_back(queue->ProcessQueue(true) ? "inner:pending" : "inner:empty");
        }
    };
    Post(1);
    Post(2);
    queue->ProcessQueue(false);
    EXPECT_EQ(log, (CallLog{"A:NID_VALUE_CHANGE:1", "A:NID_IDLE", "inner:pending",
                            "A:NID_VALUE_CHANGE:2", "A:NID_IDLE", "inner:empty"}));
}

// ClearQueue drops both posts and clears the posted flag on kept, so kept could be posted again.
// It returns false here, and the following drain logs nothing.
TEST_F(Queue, ClearQueueDropsEverythingAndClearsThePostedFlag)
{
    const RCPtr<LNotification> kept = CreateNotification(NID_VALUE_CHANGE);
    queue->PostNotification(kept);
    Post(2);
    EXPECT_FALSE(queue->ClearQueue());
    EXPECT_FALSE(kept->IsPosted());
    EXPECT_EQ(queue->GetQueuedCount(), 0);
    queue->ProcessQueue(false);
    EXPECT_TRUE(log.empty());
}

// A handler that detaches stops the drain after post 1. The drain returns false, and post 2 is
// never delivered.
TEST_F(Queue, HandlerThatDetachesEndsTheDrain)
{
    client->action = [this](const auto&, const auto&) { queue->Detach(); };
    Post(1);
    Post(2);
    EXPECT_FALSE(queue->ProcessQueue(true));
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:1"});
}

// Detach removes one back reference. After that, posts fail with E_FAIL, no posting receiver is
// handed out, a receiver taken earlier returns 0 and queues nothing, and setting a target fails. A
// refcount of 1 means only the fixture's pointer still holds the queue.
TEST_F(Queue, AfterDetachPostsFailAndTheReceiverDropsSilently)
{
    const auto receiver = queue->GetPostingReceiver();
    ASSERT_TRUE(receiver);
    const int32_t before = queue->GetBackReferenceCount();
    queue->Detach();
    EXPECT_EQ(queue->GetBackReferenceCount(), before - 1);
    EXPECT_EQ(Post(1), E_FAIL);
    EXPECT_FALSE(queue->GetPostingReceiver());
    EXPECT_EQ(receiver->OnNotification(distributor, CreateNotification(NID_VALUE_CHANGE)), 0);
    EXPECT_EQ(queue->GetQueuedCount(), 0);
    EXPECT_EQ(queue->SetTargetDistributor(distributor), E_FAIL);
    queue->Detach();  // a second time changes nothing
    EXPECT_EQ(queue->GetBackReferenceCount(), before - 1);
    EXPECT_EQ(queue->GetRefCount(), 1);
}

// The receiver queues its own notification rather than the original, so the original is not marked
// posted. Unregistering the receiver from the distributor gives E_FAIL.
TEST_F(Queue, PostingReceiverPostsACopySharingTheParameter)
{
    const auto receiver = queue->GetPostingReceiver();
    const RCPtr<LNotification> original = CreateNotification(NID_VALUE_CHANGE, IntParam(8));
    receiver->OnNotification(nullptr, original);
    EXPECT_FALSE(original->IsPosted());
    EXPECT_EQ(queue->GetQueuedCount(), 1);
    queue->ProcessQueue(false);
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:8"});
    EXPECT_EQ(receiver->Unregister(distributor, NID_VALUE_CHANGE), E_FAIL);
}

// A second, different target is refused. Passing null returns S_OK but leaves the first target in
// place.
TEST_F(Queue, TargetIsSetOnce)
{
    EXPECT_EQ(queue->SetTargetDistributor(MakeDistributor()), E_FAIL);
    EXPECT_EQ(queue->GetTargetDistributor(), distributor);
    EXPECT_EQ(queue->SetTargetDistributor(nullptr), S_OK);
    EXPECT_EQ(queue->GetTargetDistributor(), distributor);
}

// With no target, a post fails with E_FAIL, an empty id is refused as E_INVALIDARG, and no idle is
// sent.
TEST_F(NotificationTest, QueueWithoutTargetRefusesPostsAndSendsNoIdle)
{
    const RCPtr<LNotificationQueue> queue(new LNotificationQueue());
    EXPECT_EQ(queue->PostNotification(CreateNotification(NID_VALUE_CHANGE)), E_FAIL);
    EXPECT_EQ(queue->PostNamedNotification(u""), E_INVALIDARG);
    EXPECT_FALSE(queue->ProcessQueue(true));
    queue->Detach();
}

// PostNamedNotification builds the notification from the id text and parameter, then queues it
// like any other post.
TEST_F(NotificationTest, PostNamedNotificationQueuesANewNotification)
{
    CallLog log;
    const auto distributor = MakeDistributor();
    const auto client = MakeClient("A", log);
    client->Register(distributor, NID_VALUE_CHANGE);
    const RCPtr<LNotificationQueue> queue(new LNotificationQueue());
    queue->SetTargetDistributor(distributor);
    EXPECT_EQ(queue->PostNamedNotification(NID_VALUE_CHANGE, IntParam(6)), S_OK);
    queue->ProcessQueue(false);
    EXPECT_EQ(log, CallLog{"A:NID_VALUE_CHANGE:6"});
    client->UnregisterAll();
    queue->Detach();
}

// A pair whose queue sends through its own distributor (as a window or the status bar) goes away
// when its last ordinary holder lets it go, once it detaches.
class LSelfTargetedQueue : public LNotificationDistributor, public LNotificationQueue
{
public:
    // destroyed lets the test see the destructor run once the reference cycle through the
    // self-target is broken.
    explicit LSelfTargetedQueue(bool& destroyed) : destroyed(destroyed) {}
    ~LSelfTargetedQueue() override { destroyed = true; }
    // The clients are disconnected and the queue detached before the base releases back
    // references. This clears the link by which the pair targets itself.
    Orv::ORVRESULT DropBackReferences() override
    {
        DisconnectAllClients();
        Detach();
        return LRefCountedObject::DropBackReferences();
    }
    bool& destroyed;
};

// With itself as target the pair counts three references, two of them back references. So pair is
// the one ordinary holder, and releasing it at the end of the block destroys the object.
TEST_F(NotificationTest, SelfTargetIsABackReference)
{
    bool destroyed = false;
    {
        RCPtr<LSelfTargetedQueue> pair(new LSelfTargetedQueue(destroyed));
        pair->SetTargetDistributor(RCPtr<LNotificationDistributor>(pair));
        EXPECT_EQ(pair->GetRefCount(), 3);
        EXPECT_EQ(pair->GetBackReferenceCount(), 2);
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace OrvTest
