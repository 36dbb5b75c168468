// The singleton class object: one live instance per process, a fresh one after the last
// release, no aggregation, and a final release that races a creation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/framework/fw_test_classes.h"

namespace {

using kp::testing::CFwDevices;
using kp::testing::FwModule;
using kp::testing::g_fw;
using Singleton = CKolSingletonObject<CFwDevices>;

class SingletonFactory : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fw = {};
        ASSERT_EQ(S_OK, FwModule().GetClassObject(CLSID_FwItems, IID_IClassFactory, reinterpret_cast<void**>(&cf)));
        factory = static_cast<CKolSingletonClassFactory*>(cf.p);
    }
    IFwItems* Create()
    {
        IFwItems* items = nullptr;
        EXPECT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IFwItems, reinterpret_cast<void**>(&items)));
        return items;
    }
    static LONG Count(IFwItems* items) { return __atomic_load_n(&static_cast<Singleton*>(items)->m_dwRef, __ATOMIC_SEQ_CST); }
    // Bounded: the other thread's Release has taken the count to 0 (it then waits for the lock).
    static bool WaitForCountZero(IFwItems* items)
    {
        for (int i = 0; i < 10000 && Count(items) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Count(items) == 0;
    }

    CComPtr<IClassFactory> cf;
    CKolSingletonClassFactory* factory = nullptr;
};

TEST_F(SingletonFactory, OneInstanceWhileHeldAndAFreshOneAfterTheLastRelease)
{
    LONG locks = FwModule().GetLockCount();
    IFwItems* a = Create();
    IDispatch* b = nullptr;
    ASSERT_EQ(S_OK, cf->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&b)));
    EXPECT_EQ(static_cast<IDispatch*>(a), b);
    EXPECT_EQ(1, g_fw.constructed);
    EXPECT_EQ(5, g_fw.finalConstructs);  // the items were set up once, with the one instance
    EXPECT_EQ(locks + 1, FwModule().GetLockCount());

    a->Release();
    EXPECT_EQ(0, g_fw.destroyed);
    b->Release();
    EXPECT_EQ(1, g_fw.destroyed);
    EXPECT_EQ(locks, FwModule().GetLockCount());
    EXPECT_EQ(nullptr, factory->m_pInstance);

    IFwItems* c = Create();
    EXPECT_EQ(2, g_fw.constructed);
    EXPECT_EQ(10, g_fw.finalConstructs);
    c->Release();
    EXPECT_EQ(2, g_fw.destroyed);
}

TEST_F(SingletonFactory, RefusesAggregationNullOutAndUnknownInterfaces)
{
    IUnknown* out = reinterpret_cast<IUnknown*>(8);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, cf->CreateInstance(cf, IID_IUnknown, reinterpret_cast<void**>(&out)));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, cf->CreateInstance(nullptr, IID_IUnknown, nullptr));
    out = reinterpret_cast<IUnknown*>(8);
    EXPECT_EQ(E_NOINTERFACE, cf->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&out)));
    EXPECT_EQ(nullptr, out);
    // The instance made for the refused request did not stay behind.
    EXPECT_EQ(g_fw.constructed, g_fw.destroyed);
    EXPECT_EQ(nullptr, factory->m_pInstance);
}

TEST_F(SingletonFactory, AnItemHeldAfterTheLastCollectionReferenceKeepsTheInstance)
{
    IFwItems* a = Create();
    IFwItem* item = nullptr;
    ASSERT_EQ(S_OK, a->get_Item(4, &item));
    a->Release();
    IFwItems* again = Create();
    EXPECT_EQ(a, again);
    EXPECT_EQ(1, g_fw.constructed);
    again->Release();
    item->Release();
    EXPECT_EQ(1, g_fw.destroyed);
}

// A release that took the count to 0 waits for the factory lock while a creation revives the
// instance: the release leaves it alone.
TEST_F(SingletonFactory, ReleaseRacingACreationKeepsTheRevivedInstance)
{
    IFwItems* first = Create();
    factory->m_csLock.Lock();
    std::thread releaser([first] { first->Release(); });
    ASSERT_TRUE(WaitForCountZero(first));
    IFwItems* second = Create();  // the lock is recursive: this thread may create while holding it
    factory->m_csLock.Unlock();
    releaser.join();

    EXPECT_EQ(first, second);
    EXPECT_EQ(0, g_fw.destroyed);
    LONG count = 0;
    EXPECT_EQ(S_OK, second->get_Count(&count));
    EXPECT_EQ(1, Count(second));
    second->Release();
    EXPECT_EQ(1, g_fw.destroyed);
}

// As above, but the revived instance is let go again before the first release gets the lock:
// it is destroyed exactly once, and the late release does not touch it.
TEST_F(SingletonFactory, ReviveAndReleaseDuringAPendingReleaseDestroysOnce)
{
    IFwItems* first = Create();
    factory->m_csLock.Lock();
    std::thread releaser([first] { first->Release(); });
    ASSERT_TRUE(WaitForCountZero(first));
    IFwItems* second = Create();
    second->Release();
    EXPECT_EQ(1, g_fw.destroyed);
    factory->m_csLock.Unlock();
    releaser.join();
    EXPECT_EQ(1, g_fw.destroyed);

    IFwItems* third = Create();
    EXPECT_EQ(2, g_fw.constructed);
    third->Release();
    EXPECT_EQ(2, g_fw.destroyed);
}

TEST_F(SingletonFactory, ThreadsCreatingAndReleasingAlwaysGetALiveInstance)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                IFwItems* items = nullptr;
                if (FAILED(cf->CreateInstance(nullptr, IID_IFwItems, reinterpret_cast<void**>(&items)))) {
                    ++failures;
                    continue;
                }
                IFwItem* item = nullptr;
                LONG index = -1;
                if (FAILED(items->get_Item(3, &item)) || FAILED(item->get_Index(&index)) || index != 3) ++failures;
                if (item) item->Release();
                items->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(g_fw.constructed, g_fw.destroyed);
    EXPECT_EQ(nullptr, factory->m_pInstance);
}

}  // namespace
