// The laser poller's stop: it waits for the poll thread, whose poll is a message sent to this
// thread, and serves that send; this thread's other messages stay queued for its own loop.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/base/process.h"
#include "platform/user/messages.h"
#include "server/laser/polling_event_manager.h"

namespace {

TEST(PollingEventManager, TheStopServesThePendingPollAndNothingElse)
{
    constexpr UINT kOwnMessage = WM_USER + 77;
    std::atomic<int> polls{0};
    auto poller = std::make_unique<qxs::CPollingEventManager>([&polls] { ++polls; }, 10);
    ASSERT_TRUE(poller->Running());
    // A poll waits for this thread, which has not served it (the wait does not run it).
    ASSERT_EQ(WAIT_OBJECT_0, MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_SENDMESSAGE)) << "no poll came";
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kOwnMessage, 0, 0));
    poller.reset();
    EXPECT_GE(polls.load(), 1) << "the pending poll was not served";
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, kOwnMessage, kOwnMessage, PM_REMOVE))
        << "the stop took a message that was not its own";
}

}  // namespace
