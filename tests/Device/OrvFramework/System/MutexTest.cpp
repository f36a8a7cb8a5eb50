/*
 * Tests that a thread may enter the mutex again and holds it until its last Leave, and that
 * ScopedLock leaves when an exception unwinds its scope; another thread probes whether the mutex
 * is free.
 */
#include "ObjectBase/Mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace {

bool OtherThreadCanEnter(Orv::Mutex& mutex)
{
    // The probe runs on a separate thread because the owner's own TryEnter would succeed on a
    // re-entrant mutex; get() blocks until the answer is in.
    return std::async(std::launch::async,
                      [&mutex] {
                          if (!mutex.TryEnter()) {
                              return false;
                          }
                          mutex.Leave();
                          return true;
                      })
        .get();
}

TEST(Mutex, OwnerEntersAgainAndHoldsUntilLastLeave)
{
    Orv::Mutex mutex;
    mutex.Enter();
    mutex.Enter();
    EXPECT_FALSE(OtherThreadCanEnter(mutex));
    mutex.Leave();
    EXPECT_FALSE(OtherThreadCanEnter(mutex));
    mutex.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(mutex));
}

TEST(ScopedLock, LeavesWhenAnExceptionEndsTheScope)
{
    Orv::Mutex mutex;
    try {
        Orv::ScopedLock lock(&mutex);
        Orv::ScopedLock again(mutex);
        EXPECT_FALSE(OtherThreadCanEnter(mutex));
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(OtherThreadCanEnter(mutex));
}

}  // namespace
