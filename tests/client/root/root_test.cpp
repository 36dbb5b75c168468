// The microscope root object in one process: device choice, the objects it hands out, the two
// fan-outs, the event window and the status relay, against fake devices and the stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "client/root/kavro_qx_event.h"
#include "platform/base/process.h"
#include "platform/user/messages.h"
#include "tests/client/root/root_fixture.h"
#include "tests/client/support/counting_outer.h"

namespace kp::testing {
namespace {

using RootObjectTest = RootTest;

TEST_F(RootObjectTest, DeviceChoice)
{
    struct Row {
        const char* what;
        std::vector<LONG> available;
        size_t chosen;
    } rows[] = {
        {"simulator only", {1}, 0},
        {"controller silent", {1, 0}, 0},
        {"controller answers", {1, 1}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ServeDevices(row.available);
        CComPtr<IKavroQx> root;
        ASSERT_EQ(S_OK, MakeRoot(root));
        CComPtr<IKavroQxDevice> device;
        ASSERT_EQ(S_OK, root->get_Device(&device));
        EXPECT_EQ(static_cast<IKavroQxDevice*>(devices->items[row.chosen].p), device.p);
        // The event window is registered with the chosen device only.
        for (size_t i = 0; i < devices->items.size(); ++i)
            EXPECT_EQ(i == row.chosen ? 1 : 0, devices->items[i]->CountCalls("SendLongData  AddEventWndHandle"));
        ASSERT_EQ(1u, devices->items[row.chosen]->Windows().size());
        EXPECT_TRUE(IsWindow(devices->items[row.chosen]->Windows()[0]));
        root.Release();
        registration.reset();
    }
}

TEST_F(RootObjectTest, NoDeviceListedLeavesTheRootUnbound)
{
    ServeDevices({});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IKavroQxDevice> device;
    EXPECT_EQ(S_OK, root->get_Device(&device));
    EXPECT_EQ(nullptr, device.p);
    EXPECT_EQ(E_FAIL, root->LockDevice(0));
    EXPECT_EQ("Not connected.", ErrorDescription());
    CComPtr<IDevice> bound;
    EXPECT_EQ(HRESULT(0xE01004B8u), root->get__Device(&bound));
    CComPtr<IKavroQxDevices> list;
    EXPECT_EQ(S_OK, root->get_Devices(&list));
    EXPECT_EQ(static_cast<IKavroQxDevices*>(devices.p), list.p);
}

TEST_F(RootObjectTest, GettersMakeOneObjectAndHandItCookieThenDevice)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    TakeLog();
    const std::string device = Pointer(static_cast<IDevice*>(devices->items[0].p));

    CComPtr<INosepiece> a;
    CComPtr<INosepiece> b;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&a));
    ASSERT_EQ(S_OK, root->get_Nosepiece(&b));
    EXPECT_EQ(a.p, b.p);
    CComPtr<IDSC> dsc2;
    ASSERT_EQ(S_OK, root->get_DSC2(&dsc2));
    CComPtr<IQM5RLaser> laser;
    ASSERT_EQ(S_OK, root->get_QM5RLaser(&laser));
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 created", "Nosepiece#1 cookie ", "Nosepiece#1 device " + device,
                                        "DSC#2 created", "DSC#2 cookie ", "DSC#2 device " + device, "DSC#2 port 2",
                                        "QM5RLaser#3 created", "QM5RLaser#3 cookie "}),
              TakeLog());
    EXPECT_EQ(E_POINTER, root->get_Nosepiece(nullptr));

    // Eight threads at once: one object, handed over once.
    std::vector<IZDrive*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            root->get_ZDrive(&got[i]);
            CoUninitialize();
        });
    for (std::thread& t : threads) t.join();
    for (IZDrive* z : got) {
        EXPECT_EQ(got[0], z);
        if (z) z->Release();
    }
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ(3u, log.size());
    EXPECT_EQ(1u, Matching(log, "ZDrive#4 device").size());

    // put_ replaces the held object without handing it anything.
    CComPtr<IZDrive> replacement;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ZDrive, nullptr, CLSCTX_ALL, IID_IZDrive,
                                     reinterpret_cast<void**>(&replacement)));
    TakeLog();
    EXPECT_EQ(S_OK, root->put_ZDrive(replacement));
    CComPtr<IZDrive> now;
    ASSERT_EQ(S_OK, root->get_ZDrive(&now));
    EXPECT_EQ(replacement.p, now.p);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(RootObjectTest, DeviceFanOutReachesEveryObjectAfterAFailure)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IDatabase> database;
    CComPtr<INosepiece> nosepiece;
    CComPtr<IZDrive> zdrive;
    CComPtr<IPresets> presets;
    ASSERT_EQ(S_OK, root->get_Database(&database));
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    ASSERT_EQ(S_OK, root->get_ZDrive(&zdrive));
    ASSERT_EQ(S_OK, root->get_Presets(&presets));
    TakeLog();

    FailDeviceOf("Nosepiece");
    CComPtr<CFakeDevice> other = CFakeDevice::Make();
    const std::string next = Pointer(static_cast<IDevice*>(other.p));
    EXPECT_EQ(E_FAIL, root->put_Device(other));
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ((std::vector<std::string>{"Database#1 device " + next, "Nosepiece#2 device " + next,
                                        "ZDrive#3 device " + next, "Presets#4 device " + next}),
              log);
    EXPECT_EQ(1, other->CountCalls("SendLongData  AddEventWndHandle"));
}

TEST_F(RootObjectTest, ChangingDeviceWhileLockedUnlocksAndStopsTheOldTexts)
{
    ServeDevices({1});
    CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<CFakeDevice> old = devices->items[0];
    CComPtr<INosepiece> nosepiece;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    ASSERT_EQ(S_OK, root->LockDevice(0));
    const std::string cookie = old->HeldCookie();
    ASSERT_EQ(38u, cookie.size());
    Advise(root, sink);
    TakeLog();

    CComPtr<CFakeDevice> fake = CFakeDevice::Make();
    ASSERT_EQ(S_OK, root->put_Device(fake));
    EXPECT_EQ("", old->HeldCookie());
    EXPECT_EQ(1, old->CountCalls("_UnlockDevice " + cookie));
    EXPECT_EQ(1, old->CountCalls("SendLongData " + cookie + " RemoveEventWndHandle"));
    EXPECT_TRUE(old->Windows().empty());
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie ",
                                        "Nosepiece#1 device " + Pointer(static_cast<IDevice*>(fake.p))}),
              TakeLog());
    CComBSTR held;
    ASSERT_EQ(S_OK, root->get__LockCookie(&held));
    EXPECT_EQ(0u, held.Length());

    // The old device's texts no longer reach the root; the new one's do.
    old->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: AVAILABLE"), StatusTrue);
    Pump(100);
    EXPECT_EQ(0, sink.Count(2));
    fake->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: AVAILABLE"), StatusTrue);
    EXPECT_TRUE(PumpUntil([&] { return sink.Count(2) == 1; }));
}

// The root is agile: its last release may come on another thread (a server's release arrives on
// a pool thread), where its window's queue is out of reach. The texts that wait there are freed
// all the same.
TEST_F(RootObjectTest, ARootEndedOnAnotherThreadFreesTheTextsItsWindowNeverTook)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<CFakeDevice> device = devices->items[0];
    for (int i = 0; i < 5; ++i) device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: AVAILABLE"), StatusTrue);
    // Each text waits in this thread's queue; seen, and put back as it was.
    std::vector<MSG> waiting;
    for (MSG msg; PeekMessageW(&msg, nullptr, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE);) waiting.push_back(msg);
    ASSERT_EQ(5u, waiting.size());
    for (const MSG& msg : waiting) ASSERT_TRUE(PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam));

    ULONG left = 1;
    std::thread([&left, last = root.Detach()] { left = last->Release(); }).join();
    ASSERT_EQ(0u, left);
    Pump(50);  // nothing of the root runs
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory is poisoned; a text nobody freed is not.
    for (const MSG& msg : waiting) EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<void*>(msg.lParam)));
#endif
}

// The last reference dropped while the root's thread delivers a status text into it: on
// another thread (a pool thread running the server's release of the lock's client object) or
// by a handler on the delivering thread. The root ends once that delivery is over, and the
// text queued behind it is freed unread.
TEST_F(RootObjectTest, ALastReleaseDuringADeliveryEndsTheRootAfterIt)
{
    for (bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere ? "released on another thread" : "released on the delivering thread");
        ServeDevices({1});
        CComPtr<IKavroQx> root;
        ASSERT_EQ(S_OK, MakeRoot(root));
        CComPtr<INosepiece> nosepiece;
        ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
        nosepiece.Release();
        CComPtr<CFakeDevice> device = devices->items[0];
        const HWND eventWindow = device->Windows().at(0);
        TakeLog();

        IKavroQx* last = root.Detach();
        ULONG left = 0;
        OnStandInStatus([&] {
            IKavroQx* mine = std::exchange(last, nullptr);
            if (!mine) return;
            if (elsewhere) std::thread([&left, mine] { left = mine->Release(); }).join();
            else left = mine->Release();
        });
        for (int i = 0; i < 2; ++i)
            device->SendStatusData(nullptr, CComBSTR(u"DEVICE VALUE: NOSEPIECE POSITION 3"), StatusTrue);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(eventWindow); }));
        EXPECT_EQ(nullptr, last);
        EXPECT_EQ(1u, left);  // the delivery's own
        Pump(50);
        std::vector<std::string> log = TakeLog();
        EXPECT_EQ(1, std::count_if(log.begin(), log.end(), [](const std::string& line) {
                      return line.find(" status DEVICE VALUE: NOSEPIECE") != std::string::npos;
                  }));
        OnStandInStatus(nullptr);
        device.Release();
        registration.reset();
    }
}

// An aggregated root, whose count the outer object keeps: the aggregate's end on another
// thread during a delivery waits for the delivery.
TEST_F(RootObjectTest, AnAggregatedRootEndedElsewhereDuringADeliveryEndsAfterIt)
{
    ServeDevices({1});
    CountingOuter outer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KavroQx, &outer, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&outer.inner)));
    {
        CComPtr<IKavroQx> root;
        ASSERT_EQ(S_OK, outer.QueryInterface(IID_IKavroQx, reinterpret_cast<void**>(&root)));
        CComPtr<INosepiece> nosepiece;
        ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    }
    const HWND eventWindow = devices->items[0]->Windows().at(0);
    std::thread ender;
    std::atomic<bool> ended{false};
    bool endedDuringTheDelivery = false;
    OnStandInStatus([&] {
        if (ender.joinable()) return;
        ender = std::thread([&] {
            outer.inner->Release();
            ended = true;
        });
        // Long enough for an end that does not wait to finish.
        for (int i = 0; i < 20 && !ended; ++i) Sleep(10);
        endedDuringTheDelivery = ended;
    });
    devices->items[0]->SendStatusData(nullptr, CComBSTR(u"DEVICE VALUE: NOSEPIECE POSITION 3"), StatusTrue);
    ASSERT_TRUE(PumpUntil([&] { return ender.joinable(); }));
    ender.join();
    EXPECT_FALSE(endedDuringTheDelivery);
    EXPECT_FALSE(IsWindow(eventWindow));
}

TEST_F(RootObjectTest, StatusTextsAreDecodedOnTheCreatingThreadWhileItPumps)
{
    ServeDevices({1});
    CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<CFakeDevice> device = devices->items[0];
    Advise(root, sink);

    std::thread([&] {
        device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: AVAILABLE"), StatusTrue);
    }).join();
    Sleep(50);
    EXPECT_EQ(0, sink.Count(2));  // queued until this thread pumps
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(2) == 1; }));
    EXPECT_EQ(1, sink.Events()[0].value);
    EXPECT_EQ(GetCurrentThreadId(), sink.Events()[0].thread);

    // LOCKED: 1 for the holder's own cookie, 0 for another's; TIMEOUT PENDING refreshes at once.
    ASSERT_EQ(S_OK, root->LockDevice(0));
    device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: LOCKED"), StatusTrue);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(2) == 2; }));
    EXPECT_EQ(1, sink.Events().back().value);
    device->SetHeldCookie("{someone else}");
    device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: LOCKED"), StatusTrue);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(2) == 3; }));
    EXPECT_EQ(0, sink.Events().back().value);
    CComBSTR cookie;
    root->get__LockCookie(&cookie);
    int refreshes = sink.Count(1);
    device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: TIMEOUT PENDING"), StatusTrue);
    device->SendStatusData(nullptr, CComBSTR(u"DEVICE LOCK STATUS: SOMETHING"), StatusTrue);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count(1) > refreshes; }));
    Pump(50);
    EXPECT_EQ(3, sink.Count(2));
    device->SetHeldCookie("");
    root->UnlockDevice();
}

TEST_F(RootObjectTest, TwoRootsMadeAtOnceRegisterTwoWindows)
{
    ServeDevices({1});
    CComPtr<IKavroQx> roots[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            MakeRoot(roots[i]);
            CoUninitialize();
        });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(roots[0] && roots[1]);
    std::vector<HWND> windows = devices->items[0]->Windows();
    ASSERT_EQ(2u, windows.size());
    EXPECT_NE(windows[0], windows[1]);
    for (HWND w : windows) EXPECT_NE(nullptr, w);
}

TEST_F(RootObjectTest, ReleasedRootEndsItsEventThreadAndWindow)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IQM5RLaser> laser;
    ASSERT_EQ(S_OK, root->get_QM5RLaser(&laser));
    ASSERT_EQ(1u, devices->items[0]->Windows().size());
    HWND window = devices->items[0]->Windows()[0];
    ASSERT_TRUE(IsWindow(window));
    TakeLog();
    root.Release();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ((std::vector<std::string>{"QM5RLaser#1 disconnect"}), TakeLog());
}

}  // namespace
}  // namespace kp::testing
