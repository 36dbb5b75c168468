#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/base/clock.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"

namespace {

TEST(ComInit, CountsNestedCallsAndKeepsTheFirstModel)
{
    EXPECT_EQ(0, kp::com::ThreadInitCount());
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(2, kp::com::ThreadInitCount());

    // Another thread has its own count and may choose the other model.
    std::thread([] {
        EXPECT_EQ(0, kp::com::ThreadInitCount());
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
        CoUninitialize();
    }).join();

    CoUninitialize();
    EXPECT_EQ(1, kp::com::ThreadInitCount());
    CoUninitialize();
    EXPECT_EQ(0, kp::com::ThreadInitCount());
    CoUninitialize();  // unbalanced: ignored
    EXPECT_EQ(0, kp::com::ThreadInitCount());

    // Fully uninitialised, the thread may pick a new model.
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    CoUninitialize();
    CoUninitialize();
}

TEST(ComInit, BadArgumentsAreRefusedAndNotCounted)
{
    int reserved = 0;
    EXPECT_EQ(E_INVALIDARG, CoInitialize(&reserved));
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, 0x40u));
    EXPECT_EQ(0, kp::com::ThreadInitCount());
}

}  // namespace

namespace {

// An object that only another process holds (counted in the export table); its last release
// may be made to wait for a word.
class Held final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        *itf = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        AddRef();
        *itf = this;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const ULONG n = --refs;
        if (n == 0) {
            entered = true;
            if (gate) WaitForSingleObject(gate, 20000);
            released = true;
        }
        return n;
    }
    std::atomic<ULONG> refs{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    HANDLE gate = nullptr;
};

// The process's last apartment ends: what only peers hold goes at once, and a last release a
// pool thread has under way (a peer's RELEASE) ends before CoUninitialize returns, so the
// process cannot exit inside the object's destructor.
TEST(ComInit, TheLastApartmentGivesBackWhatPeersHoldAndWaitsForReleasesUnderWay)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    Held dropped;   // still held when the apartment ends
    Held releasing; // its last release is running on another thread then
    releasing.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::shared_ptr<kp::com::Apartment> mta = kp::com::Apartment::Mta();
    kp::com::ExportObject(&dropped, mta, false);
    const uint64_t oid = kp::com::ExportObject(&releasing, mta, false);
    std::thread pool([oid] { kp::com::ReleaseExportRefs(oid, 1); });
    while (!releasing.entered) Sleep(1);
    // Opened once the end has dropped the other object, i.e. while it waits.
    std::thread opener([&] {
        while (!dropped.released) Sleep(1);
        SetEvent(releasing.gate);
    });
    CoUninitialize();
    EXPECT_TRUE(dropped.released);
    EXPECT_TRUE(releasing.released);
    pool.join();
    opener.join();
    CloseHandle(releasing.gate);
}

}  // namespace
