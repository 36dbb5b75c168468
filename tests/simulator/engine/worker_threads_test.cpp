// The unload's wait for the engine's threads has a bound: a thread that does not end is left
// running rather than holding up the unload, and a later wait still finds it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"
#include "simulator/engine/command_process.h"
#include "simulator/engine/worker_threads.h"
#include "tests/simulator/engine/engine_fixture.h"

namespace {

// The engine is stopping: every pause and every wait for work ends at once.
class StoppingSeams final : public EngineSeams {
public:
    uint64_t MonotonicMs() override { return 1000; }
    int64_t WallMs() override { return 1700000000000; }
    int Random() override { return 0; }
    bool Pause(DWORD) override { return false; }
    WorkWait WaitForWork(HANDLE) override { return WorkWait::kStopping; }
};

HANDLE g_release = nullptr;

// A part's loop that does not see the stop.
DWORD StuckLoop(CCommandProcess&) {
    WaitForSingleObject(g_release, INFINITE);
    return 0;
}

constexpr WorkerLoop kStuck[] = {{StuckLoop, "qx-stuck"}};

TEST(WorkerThreads, AThreadThatDoesNotEndIsLeftRunningOnceTheBoundPassed) {
    g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    StoppingSeams seams;
    RecordingWindows windows;
    auto data = std::make_unique<CDummyData>();
    CCommandProcess engine(*data, seams, windows);
    WorkerThreads threads;
    threads.Start(engine, {kStuck});

    auto bounded = std::async(std::launch::async, [&] { return threads.Join(50); });
    // Without a bound the wait would last as long as the stuck thread.
    const bool returned = bounded.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    SetEvent(g_release);
    ASSERT_TRUE(returned);
    EXPECT_FALSE(bounded.get());
    EXPECT_TRUE(threads.Join(60000));
    CloseHandle(g_release);
}

}  // namespace
