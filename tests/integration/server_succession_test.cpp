// One server after another in real processes: a server that starts while the last one is
// still closing waits for it, so what the simulator wrote at its unload is read by the next one
// and no two servers hold slot 0; a killed server leaves nothing to wait for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/atl/atlcom.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/apartment.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sanitizer_reports.h"
#include "server/process/server_instance_lock.h"
#include "tests/integration/busy_cores.h"
#include "tests/integration/server_program_support.h"

namespace {

using kp::testing::Child;

constexpr HRESULT kNotYet = HRESULT(0x8000000Au);

// Restarts checked; every one starts a server process and a client process.
constexpr int kRounds = 20;

int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

int NosepiecePosition(IKavroQxDevice* device, HRESULT* failed = nullptr)
{
    CComBSTR reply;
    const HRESULT hr = device->GetStringData(CComBSTR(""), CComBSTR("29A0"), &reply);
    if (hr != S_OK) {
        if (failed) *failed = hr;
        return -1;
    }
    return std::atoi(kp::bstr::ToUtf8(reply).c_str());
}

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// The end of the newest server's log, for a failed round's message.
std::string LogTail(size_t lines = 12)
{
    const std::string text = kp::testing::LogText();
    size_t at = text.size();
    for (size_t n = 0; n <= lines && at > 0; ++n) at = text.rfind('\n', at - 1);
    return "\nthe server's log ends:\n" + text.substr(at == std::string::npos ? 0 : at + 1);
}

// An application's run: activates, reads the nosepiece position, moves it to another one, lets
// go of every object and ends.
KP_TEST_CHILD(MoveTheNosepieceOnce)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    IKavroQxDevice* device = nullptr;
    if (SUCCEEDED(hr)) hr = devices->get_Item(0, &device);
    if (FAILED(hr)) {
        kp::testing::ChildSay("activation failed " + Hex(hr));
        return 1;
    }
    HRESULT failed = S_OK;
    const int position = NosepiecePosition(device, &failed);
    // A failed read says its code after the number.
    kp::testing::ChildSay("read " + std::to_string(position) + (failed == S_OK ? "" : " " + Hex(failed)));
    const int next = position % 5 + 1;
    device->SendStringData(CComBSTR(""), CComBSTR("21A0"), CComBSTR((std::to_string(next) + ",0,0").c_str()));
    int now = NosepiecePosition(device);
    // The move's end, however slow a busy machine makes it: what this run leaves is the new place.
    for (int i = 0; i < 12000 && now != next; ++i, now = NosepiecePosition(device)) Sleep(10);
    kp::testing::ChildSay("moved " + std::to_string(now));
    device->Release();
    devices->Release();
    CoUninitialize();
    return 0;
}

// Holds the server's instance lock as a server does, until told to let go.
KP_TEST_CHILD(HoldTheInstanceLock)
{
    const int fd = open(qxs::ServerInstanceLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    const std::string pid = std::to_string(getpid());
    if (pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) return 2;
    kp::testing::ChildSay("held");
    kp::testing::ChildHear();
    return 0;
}

// Watches, as long as it lives, whether a server of the sandbox maps the simulator while the
// one before it still has it. A look at a process's maps takes its memory-map lock, which a
// server loading the simulator needs, so only a server not yet seen holding it is looked at,
// at a pace well within a simulator load (which an overlap outlasts); once it holds the
// simulator it keeps it to its end, and the one before it is looked at then.
class SlotZeroWatch {
public:
    SlotZeroWatch()
        : thread_([this] {
              std::map<pid_t, bool> starting;  // the sandbox's servers by pid: true until seen holding
              std::vector<pid_t> holders;      // those seen holding it, oldest first
              while (!done_) {
                  const std::vector<pid_t> running = kp::testing::ServerProgramPids();
                  // A pid that ended may come back as another process.
                  std::erase_if(starting, [&](const auto& known) {
                      return std::find(running.begin(), running.end(), known.first) == running.end();
                  });
                  for (pid_t pid : running) {
                      auto [at, fresh] = starting.try_emplace(pid, false);
                      if (fresh) at->second = kp::testing::InThisSandbox(pid);
                      if (!at->second || !kp::testing::HoldsTheSimulator(pid)) continue;
                      at->second = false;
                      std::erase_if(holders, [](pid_t before) { return !kp::testing::HoldsTheSimulator(before); });
                      if (!holders.empty()) {
                          std::lock_guard<std::mutex> hold(lock_);
                          if (together_.empty()) {
                              for (pid_t before : holders) together_ += std::to_string(before) + " ";
                              together_ += std::to_string(pid);
                          }
                      }
                      holders.push_back(pid);
                  }
                  Sleep(kPaceMs);
              }
          })
    {
    }
    ~SlotZeroWatch() { Stop(); }
    void Stop()
    {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The pids of the first moment two servers held it, "" when none did.
    std::string Together()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return together_;
    }

private:
    static constexpr DWORD kPaceMs = 5;
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::string together_;
    std::thread thread_;
};

class ServerSuccession : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        // An activation may wait for the server before it to close (its bound and the start
        // after it), which a call of the sandbox's usual bound would cut short.
        setenv("KAVRO_CALL_TIMEOUT_MS", "90000", 1);
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override
    {
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
    }
};

TEST_F(ServerSuccession, EachNewApplicationReadsWhatTheLastOneLeftAndNoTwoServersHoldSlot0)
{
    SlotZeroWatch watch;
    kp::testing::BusyCores busy;
    const auto start = std::chrono::steady_clock::now();
    int left = 0;
    for (int round = 0; round <= kRounds; ++round) {
        Child app = Child::Start("MoveTheNosepieceOnce");
        std::string line;
        ASSERT_TRUE(app.ReadLine(line, 60000)) << "round " << round << LogTail();
        ASSERT_EQ(0u, line.rfind("read ", 0)) << "round " << round << ": " << line << LogTail();
        if (round > 0) {
            ASSERT_EQ("read " + std::to_string(left), line) << "round " << round << LogTail();
        }
        ASSERT_TRUE(app.ReadLine(line, 150000)) << "round " << round << LogTail();
        ASSERT_EQ(0u, line.rfind("moved ", 0)) << "round " << round << ": " << line << LogTail();
        left = std::atoi(line.c_str() + 6);
        ASSERT_EQ(0, app.Wait(60000)) << "round " << round << LogTail();
    }
    std::printf("%d restarts beside %zu busy loops: %d ms\n", kRounds, busy.Count(), int(MsSince(start)));
    watch.Stop();
    EXPECT_EQ("", watch.Together()) << "server processes that held the simulator together";
}

TEST_F(ServerSuccession, AServerKilledHoldingTheLockIsFollowedAtOnce)
{
    CComPtr<IKavroQxDevices> devices;
    devices.p = kp::testing::ActivateDevices();
    ASSERT_TRUE(devices);
    CComPtr<IKavroQxDevice> device;
    ASSERT_EQ(S_OK, devices->get_Item(0, &device));
    const pid_t first = kp::testing::FindServer();
    ASSERT_NE(0, first);
    ASSERT_NE(-1, NosepiecePosition(device));  // slot 0 is open
    ASSERT_EQ(std::vector<pid_t>{first}, kp::testing::ServersHoldingTheSimulator());

    ASSERT_TRUE(kp::testing::KillWithoutItsExitReport(first, "the kill is what this test follows"));
    ASSERT_TRUE(kp::testing::Gone(first));
    device.Release();
    devices.Release();
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = E_FAIL;
    devices.p = kp::testing::ActivateDevices(&hr);
    const int64_t ms = MsSince(start);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, devices->get_Item(0, &device));
    EXPECT_NE(-1, NosepiecePosition(device));
    const pid_t next = kp::testing::FindServer();
    EXPECT_NE(first, next);
    EXPECT_EQ(std::vector<pid_t>{next}, kp::testing::ServersHoldingTheSimulator());
    std::printf("from the kill to the next server's first object: %d ms\n", int(ms));
    // A lock nobody holds is not waited for: the next server says nothing of the one before it.
    // Both write the day's log, each from a first line of its own; the next one logs its
    // device's opening after it took the lock, and the log thread writes in batches.
    auto opened = [](const std::string& log) {
        const size_t next = log.rfind("[memory used]");
        return next != std::string::npos && log.find("OpenPort:: ConnectIndex", next) != std::string::npos;
    };
    for (int i = 0; i < 2000 && !opened(kp::testing::LogText()); ++i) Sleep(10);
    const std::string log = kp::testing::LogText();
    ASSERT_TRUE(opened(log)) << log;
    EXPECT_EQ(std::string::npos, log.find("waits for the server before it")) << log;
}

TEST_F(ServerSuccession, AServerThatFindsTheLockHeldWaitsForItBeforeItServes)
{
    Child holder = Child::Start("HoldTheInstanceLock");
    holder.ExpectLine("held", 20000);
    std::atomic<HRESULT> result{kNotYet};
    std::thread client([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = E_FAIL;
        if (IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr)) devices->Release();
        result = hr;
        CoUninitialize();
    });
    const std::string waits = "waits for the server before it (pid " + std::to_string(holder.Pid()) + ")";
    bool logged = false;
    for (int i = 0; i < 2000 && !(logged = kp::testing::LogText().find(waits) != std::string::npos); ++i) Sleep(10);
    EXPECT_TRUE(logged) << kp::testing::LogText();
    EXPECT_NE(0, kp::testing::FindServer());
    EXPECT_EQ(kNotYet, result.load());
    EXPECT_TRUE(kp::testing::ServersHoldingTheSimulator().empty());

    holder.Say("end");
    EXPECT_EQ(0, holder.Wait());
    client.join();
    EXPECT_EQ(S_OK, result.load());
    // The log thread writes in batches: wait for the line.
    const char* const goesOn = "the server before it has closed; goes on after";
    for (int i = 0; i < 2000 && kp::testing::LogText().find(goesOn) == std::string::npos; ++i) Sleep(10);
    EXPECT_NE(std::string::npos, kp::testing::LogText().find(goesOn)) << kp::testing::LogText();
}

// The whole bound passes (about 17 s): the server ends without opening a device and the
// activation says why.
TEST_F(ServerSuccession, PastTheBoundTheServerEndsAndTheActivationSaysWhy)
{
    Child holder = Child::Start("HoldTheInstanceLock");
    holder.ExpectLine("held", 20000);
    const auto start = std::chrono::steady_clock::now();
    HRESULT hr = E_FAIL;
    IKavroQxDevices* devices = kp::testing::ActivateDevices(&hr);
    EXPECT_EQ(nullptr, devices);
    EXPECT_EQ(CO_E_SERVER_EXEC_FAILURE, hr);
    EXPECT_GE(MsSince(start), int64_t(qxs::kInstanceLockWaitMs));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR description = nullptr;
    ASSERT_EQ(S_OK, info->GetDescription(&description));
    const std::string text = kp::bstr::ToUtf8(description);
    SysFreeString(description);
    info->Release();
    const std::string why = "another KavroQxS (pid " + std::to_string(holder.Pid()) +
                            ") still holds the devices after " + std::to_string(qxs::kInstanceLockWaitMs) +
                            " ms; this one ends without opening them";
    EXPECT_NE(std::string::npos, text.find(why)) << text;
    EXPECT_NE(std::string::npos, kp::testing::LogText().find(why)) << kp::testing::LogText();
    EXPECT_EQ(0, kp::testing::FindServer());
    holder.Say("end");
    EXPECT_EQ(0, holder.Wait());
}

}  // namespace
