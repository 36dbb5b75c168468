// The lock client as the microscope root uses it: the cookie, the server's lock, refusals and
// the refresh events.
#include <gtest/gtest.h>

#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

using LockClientTest = RootTest;

std::string CookieOf(IKavroQx* root)
{
    CComBSTR cookie;
    EXPECT_EQ(S_OK, root->get__LockCookie(&cookie));
    return kp::text::ToUtf8(cookie);
}

TEST_F(LockClientTest, LockMakesOneBracedCookieForTheWholeTree)
{
    ServeDevices({1});
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<CFakeDevice> device = devices->items[0];
    CComPtr<INosepiece> before;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&before));
    TakeLog();

    ASSERT_EQ(S_OK, root->LockDevice(50));
    const std::string cookie = CookieOf(root);
    ASSERT_EQ(38u, cookie.size());
    EXPECT_EQ('{', cookie.front());
    EXPECT_EQ('}', cookie.back());
    EXPECT_EQ(cookie, device->HeldCookie());
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie " + cookie}), TakeLog());
    CComPtr<IZDrive> after;
    ASSERT_EQ(S_OK, root->get_ZDrive(&after));
    EXPECT_EQ(1u, Matching(TakeLog(), "ZDrive#2 cookie " + cookie).size());

    // Locking again renews with the same cookie.
    ASSERT_EQ(S_OK, root->LockDevice(100));
    EXPECT_EQ(cookie, CookieOf(root));
    EXPECT_EQ(2, device->CountCalls("_LockDevice " + cookie));

    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ("", CookieOf(root));
    EXPECT_EQ("", device->HeldCookie());
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ((std::vector<std::string>{"Nosepiece#1 cookie ", "ZDrive#2 cookie "}), log);
    // Unlocking an unlocked root still tells the server, with the empty cookie.
    ASSERT_EQ(S_OK, root->UnlockDevice());
    EXPECT_EQ(1, device->CountCalls("_UnlockDevice " + cookie));
    EXPECT_EQ(1, device->CountCalls("_UnlockDevice") - device->CountCalls("_UnlockDevice {"));
}

TEST_F(LockClientTest, AnotherHolderMakesLockBusyUntilItUnlocks)
{
    ServeDevices({1});
    CLockSink sinkA, sinkB;  // outlive the roots, which release them
    CComPtr<IKavroQx> a;
    CComPtr<IKavroQx> b;
    ASSERT_EQ(S_OK, MakeRoot(a));
    ASSERT_EQ(S_OK, MakeRoot(b));
    Advise(a, sinkA);
    Advise(b, sinkB);

    ASSERT_EQ(S_OK, a->LockDevice(50));
    EXPECT_EQ(HRESULT(0xE01004B3u), b->LockDevice(50));
    const std::string cookieB = CookieOf(b);
    EXPECT_EQ(38u, cookieB.size());  // kept for the next try
    EXPECT_NE(CookieOf(a), cookieB);
    // The refused try started no refresh: the holder's, at the same period, come and b's do not.
    ASSERT_TRUE(PumpUntil([&] { return sinkA.Count(1) >= 4; }, 60000));
    EXPECT_EQ(0, sinkB.Count(1));

    ASSERT_EQ(S_OK, a->UnlockDevice());
    ASSERT_EQ(S_OK, b->LockDevice(50));
    EXPECT_EQ(cookieB, CookieOf(b));
    EXPECT_EQ(cookieB, devices->items[0]->HeldCookie());
    b->UnlockDevice();
}

TEST_F(LockClientTest, RefreshEventsFollowThePeriod)
{
    ServeDevices({1});
    CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, MakeRoot(root));
    Advise(root, sink);
    struct Row {
        double period;
        int ms;  // the period the refreshes keep
    } rows[] = {{0, 100}, {-3, 100}, {250.9, 250}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.period);
        ASSERT_EQ(S_OK, root->LockDevice(row.period));
        size_t seen = sink.Events().size();
        int start = sink.Count(1);
        // Refreshes come at least a period apart, and keep coming: five within a second and
        // twenty periods, where a quiet machine takes five periods.
        const ULONGLONG began = GetTickCount64();
        EXPECT_TRUE(PumpUntil([&] { return sink.Count(1) - start >= 5 && GetTickCount64() - began >= 1000; },
                              DWORD(20 * row.ms + 1000)));
        const int n = sink.Count(1) - start;
        EXPECT_LE(ULONGLONG(n), (GetTickCount64() - began) / row.ms + 2);
        std::vector<CLockSink::Event> events = sink.Events();
        for (size_t i = seen; i < events.size(); ++i) EXPECT_EQ(CookieOf(root), events[i].text);
        // Unlock and lock at once: still one refresh thread.
        ASSERT_EQ(S_OK, root->UnlockDevice());
    }
    ASSERT_EQ(S_OK, root->LockDevice(0));
    ASSERT_EQ(S_OK, root->UnlockDevice());
    ASSERT_EQ(S_OK, root->LockDevice(0));
    int start = sink.Count(1);
    const ULONGLONG began = GetTickCount64();
    Pump(1000);
    // Two threads would refresh twice a period.
    EXPECT_LE(ULONGLONG(sink.Count(1) - start), (GetTickCount64() - began) / 100 + 2);
    ASSERT_EQ(S_OK, root->UnlockDevice());
    int stopped = sink.Count(1);
    // The thread has ended: another holder's refreshes at the same period come and this root's do not.
    CLockSink otherSink;  // outlives the root, which releases it
    CComPtr<IKavroQx> other;
    ASSERT_EQ(S_OK, MakeRoot(other));
    Advise(other, otherSink);
    ASSERT_EQ(S_OK, other->LockDevice(0));
    ASSERT_TRUE(PumpUntil([&] { return otherSink.Count(1) >= 4; }, 60000));
    EXPECT_EQ(stopped, sink.Count(1));
    ASSERT_EQ(S_OK, other->UnlockDevice());
}

}  // namespace
}  // namespace kp::testing
