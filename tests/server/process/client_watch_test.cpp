// The client watch against real client processes holding their liveness mutexes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/named_object.h"
#include "platform/testing/child_process.h"
#include "server/log/close_flag.h"
#include "server/process/client_watch.h"

namespace {

using kp::testing::Child;

std::string NameOf(pid_t pid, int thread = 1) { return "Global\\KavroQxSClientCheck-" + std::to_string(pid) + "_" + std::to_string(thread); }

// A client: creates and owns its mutex, then releases it in order ("release") or ends
// without releasing ("quit") when told, or waits to be killed.
KP_TEST_CHILD(HoldLivenessMutex)
{
    const std::string name = NameOf(getpid());
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    if (!mutex) return 1;
    kp::testing::ChildSay(name);
    const std::string order = kp::testing::ChildHear();
    if (order == "release") {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        kp::testing::ChildSay("released");
        kp::testing::ChildHear();
    }
    return 0;
}

class ClientWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stopped_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        watch_.SetStopAction([this] {
            stopAt_ = std::chrono::steady_clock::now();
            SetEvent(stopped_);
        });
    }
    void TearDown() override
    {
        qxs::g_bClose.store(1);
        watch_.EndThread(5000);
        CloseHandle(stopped_);
    }

    // Whether the watch has opened the client's mutex: this process then holds it too.
    static bool Watched(const std::string& name)
    {
        const std::vector<DWORD> holders = kp::kern::NamedObjectHolders(name.c_str());
        return std::find(holders.begin(), holders.end(), DWORD(getpid())) != holders.end();
    }
    // Waits until the watch has the client's mutex in hand; the bound is a watchdog only.
    static bool LetTheWatchStart(const std::string& name)
    {
        for (int i = 0; i < 3000; ++i, Sleep(10))
            if (Watched(name)) return true;
        return false;
    }

    qxs::ClientWatch watch_;
    HANDLE stopped_ = nullptr;
    std::chrono::steady_clock::time_point stopAt_;
};

TEST_F(ClientWatchTest, AClientKilledWhileOwningItsMutexStopsTheServer)
{
    Child client = Child::Start("HoldLivenessMutex");
    std::string name;
    ASSERT_TRUE(client.ReadLine(name));
    EXPECT_EQ(1, watch_.IsNewClientCheck(name));
    watch_.AddClientCheck(name);
    EXPECT_EQ(0, watch_.IsNewClientCheck(name));
    ASSERT_TRUE(LetTheWatchStart(name));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(stopped_, 0));

    const auto killedAt = std::chrono::steady_clock::now();
    client.Kill(SIGKILL);
    client.Wait();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped_, 10000));
    EXPECT_EQ(1, qxs::g_bClose.load());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stopAt_ - killedAt).count();
    std::printf("from the kill to the stop: %d ms\n", int(ms));
}

TEST_F(ClientWatchTest, AClientThatEndsWithoutReleasingStopsTheServerToo)
{
    Child client = Child::Start("HoldLivenessMutex");
    std::string name;
    ASSERT_TRUE(client.ReadLine(name));
    watch_.AddClientCheck(name);
    ASSERT_TRUE(LetTheWatchStart(name));
    client.Say("quit");
    EXPECT_EQ(0, client.Wait());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped_, 10000));
}

TEST_F(ClientWatchTest, AnOrderlyReleaseOnlyRemovesItsEntryAndTheNextClientIsWatched)
{
    Child first = Child::Start("HoldLivenessMutex");
    Child second = Child::Start("HoldLivenessMutex");
    std::string firstName, secondName;
    ASSERT_TRUE(first.ReadLine(firstName));
    ASSERT_TRUE(second.ReadLine(secondName));
    watch_.AddClientCheck(firstName);
    const DWORD thread = watch_.ThreadId();
    watch_.AddClientCheck(secondName);
    EXPECT_EQ(thread, watch_.ThreadId()) << "a second add starts no second watch thread";
    ASSERT_TRUE(LetTheWatchStart(firstName));
    EXPECT_FALSE(Watched(secondName)) << "one client after the other";

    first.Say("release");
    first.ExpectLine("released");
    // The watch drops the entry and goes on to the next client: the server goes on.
    ASSERT_TRUE(LetTheWatchStart(secondName));
    EXPECT_EQ(1, watch_.IsNewClientCheck(firstName));
    EXPECT_EQ(0, watch_.IsNewClientCheck(secondName));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(stopped_, 0));
    EXPECT_EQ(0, qxs::g_bClose.load());

    // The second client is now the one watched.
    second.Kill(SIGKILL);
    second.Wait();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped_, 10000));
}

TEST_F(ClientWatchTest, MalformedNamesAreNeitherNewNorWatched)
{
    // A mutex of the server's own whose name merely contains the prefix.
    HANDLE own = CreateMutexA(nullptr, FALSE, "Global\\KavroQxSClientCheck-other");
    ASSERT_NE(nullptr, own);
    for (const char* text : {"Global\\KavroQxSClientCheck-other", "Global\\KavroQxSClientCheck-1_2;x", ""}) {
        EXPECT_EQ(0, watch_.IsNewClientCheck(text)) << text;
        watch_.AddClientCheck(text);
    }
    EXPECT_FALSE(watch_.ThreadStarted());
    EXPECT_EQ(0, qxs::IsNewClientCheck(nullptr));
    CloseHandle(own);
}

TEST_F(ClientWatchTest, TheWatchEndsWithTheServerWithoutStoppingIt)
{
    Child client = Child::Start("HoldLivenessMutex");
    std::string name;
    ASSERT_TRUE(client.ReadLine(name));
    watch_.AddClientCheck(name);
    ASSERT_TRUE(LetTheWatchStart(name));
    // The server closes: the watch gives up its wait (in steps of 100 ms) and leaves. The bound
    // is a watchdog for a wait that never ends.
    qxs::g_bClose.store(1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(stopped_, 20000));
    client.Kill(SIGKILL);
}

}  // namespace
