// Jobs run in turn beside the sink call pool: one after another in the order given, never two at
// once, and the caller never waits for them, even while the first one is held.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "framework/sink_call_pool.h"

namespace {

TEST(SinkCallPool, JobsRunInTurnOneAtATimeInOrderWithoutTheCallerWaiting)
{
    constexpr int kJobs = 20;
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int running = 0, most = 0;
    std::vector<int> order;
    for (int i = 0; i < kJobs; ++i) {
        // Every job is queued while the first one is held: the caller never waits.
        CSinkCallPool::Instance().RunInTurn([&, i] {
            std::unique_lock<std::mutex> hold(lock);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait(hold, [&] { return open; });
            order.push_back(i);
            --running;
            changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return running == 1; }));
    open = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return int(order.size()) == kJobs; }));
    EXPECT_EQ(1, most) << "two jobs ran at once";
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(i, order[size_t(i)]);
}

}  // namespace
