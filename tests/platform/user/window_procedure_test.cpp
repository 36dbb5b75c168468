#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/debug.h"
#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;

namespace {

constexpr UINT kThrow = WM_USER + 20, kAnswer = WM_USER + 21;

// A window procedure that throws fails only the message it was handling: posted and sent,
// from its own thread and from another, each answers 0 with one debug line naming the window
// and the message, and the thread's loop goes on with the next message.
TEST(WindowProcedure, AnExceptionFailsItsMessageAndTheLoopGoesOn)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    kp::debug::Sink previous = kp::debug::SetSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    LRESULT dispatched = -1, sentHere = -1, answered = -1;
    HANDLE sentThere = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WindowThread owner([&](RecordingWindow& w) {
        w.onUser = [](UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == kThrow) throw std::runtime_error("the handler threw on purpose");
            return 42;
        };
        sentHere = w.SendMessage(kThrow, 0, 0);
        ASSERT_TRUE(PostMessageW(w, kThrow, 0, 0));
        MSG msg;
        ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
        dispatched = DispatchMessageW(&msg);
        answered = w.SendMessage(kAnswer, 0, 0);
        // Serves the other thread's send until it is answered.
        while (WaitForSingleObject(sentThere, 0) != WAIT_OBJECT_0)
            if (MsgWaitForMultipleObjects(1, &sentThere, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    });
    EXPECT_EQ(0, SendMessageW(owner.Hwnd(), kThrow, 0, 0));
    EXPECT_EQ(42, SendMessageW(owner.Hwnd(), kAnswer, 0, 0));
    SetEvent(sentThere);
    ASSERT_TRUE(owner.Join());
    CloseHandle(sentThere);
    kp::debug::SetSink(previous);

    EXPECT_EQ(0, sentHere);
    EXPECT_EQ(0, dispatched);
    EXPECT_EQ(42, answered);
    char window[16];
    std::snprintf(window, sizeof window, "0x%X", unsigned(reinterpret_cast<uintptr_t>(owner.Hwnd())));
    char message[16];
    std::snprintf(message, sizeof message, "0x%04X", kThrow);
    int named = 0;
    for (const std::string& line : lines)
        if (line.find("window procedure") != std::string::npos) {
            ++named;
            EXPECT_NE(std::string::npos, line.find(window)) << line;
            EXPECT_NE(std::string::npos, line.find(message)) << line;
            EXPECT_NE(std::string::npos, line.find("the handler threw on purpose")) << line;
        }
    EXPECT_EQ(3, named);
}

}  // namespace
