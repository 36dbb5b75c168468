// The synchronisation wrappers over the kernel objects.
#include <gtest/gtest.h>

#include <thread>

#include "framework/sync_objects.h"

namespace {

// Tries without waiting on a fresh thread, since a mutex's owner can lock it again; join() ends
// that thread before the result is read.
BOOL LockOnOtherThread(CSyncObject& object, bool unlock)
{
    BOOL got = FALSE;
    std::thread([&] {
        got = object.Lock(0);
        if (got && unlock) object.Unlock();
    }).join();
    return got;
}

TEST(SyncObjects, EventsAutoAndManualReset)
{
    CEvent automatic;
    EXPECT_NE(nullptr, HANDLE(automatic));
    EXPECT_FALSE(automatic.Lock(0));
    EXPECT_TRUE(automatic.SetEvent());
    EXPECT_TRUE(automatic.Lock(0));
    EXPECT_FALSE(automatic.Lock(0));  // the wait took the signal

    // Signalled from the start, and manual reset keeps the signal through both waits.
    CEvent manual(TRUE, TRUE);
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Unlock());
    EXPECT_TRUE(manual.Unlock(1, nullptr));
}

TEST(SyncObjects, MutexBelongsToItsOwner)
{
    CMutex mutex(TRUE);
    EXPECT_FALSE(LockOnOtherThread(mutex, true));
    EXPECT_TRUE(mutex.Lock(0));  // recursive
    // The count is two here, one from the constructor and one from Lock(0), so two unlocks free
    // the mutex and a third fails.
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());  // no longer owned
    EXPECT_TRUE(LockOnOtherThread(mutex, true));
}

TEST(SyncObjects, CriticalSectionIgnoresTheTimeOut)
{
    CCriticalSection section;
    // No kernel object backs a critical section, so there is no handle.
    EXPECT_EQ(nullptr, section.m_hObject);
    EXPECT_TRUE(section.Lock(0));
    EXPECT_TRUE(section.Lock());
    EXPECT_TRUE(section.Unlock());
    EXPECT_TRUE(section.Unlock());
}

TEST(SyncObjects, AFailedCreationLeavesANullHandleThatNeverLocks)
{
    // Stays alive while the event is created: a name goes with its last handle, and mutexes and
    // events share one namespace.
    CMutex named(FALSE, "FwSyncName");
    ASSERT_NE(nullptr, named.m_hObject);
    CEvent clash(FALSE, FALSE, "FwSyncName");  // the name belongs to a mutex
    EXPECT_EQ(nullptr, clash.m_hObject);
    EXPECT_FALSE(clash.Lock(0));
    EXPECT_FALSE(clash.SetEvent());
}

}  // namespace
