// The texts an event thread posts to a root's window, taken by the window's thread: each with a
// message of its own while the thread keeps up; the newest 256 and no more messages once it
// falls behind; a message lost on the way does not hold the others back.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/root/posted_status_texts.h"
#include "platform/base/bstr.h"
#include "platform/base/debug.h"
#include "platform/com/atl/com_bstr.h"
#include "platform/user/atl_window.h"
#include "platform/user/messages.h"

namespace {

class CTextWindow : public CWindowImpl<CTextWindow> {
public:
    BEGIN_MSG_MAP(CTextWindow)
        MESSAGE_HANDLER(WM_QX_STATUS_TEXT, OnText)
    END_MSG_MAP()

    LRESULT OnText(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled)
    {
        handled = TRUE;
        TakePostedStatusText(m_hWnd, wParam, lParam, [this](BSTR text) { heard.push_back(kp::bstr::ToUtf8(text)); });
        return 0;
    }

    std::vector<std::string> heard;
};

class PostedStatusTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        RECT rect{0, 0, 10, 10};
        ASSERT_NE(nullptr, window.Create(nullptr, rect, u"texts", WS_POPUP, 0));
        kp::debug::SetSink([this](const std::string& line) {
            if (line.find("root window f") != std::string::npos) debug.push_back(line);
        });
    }
    void TearDown() override
    {
        kp::debug::SetSink(nullptr);
        DropPostedStatusTexts(window.m_hWnd);
        window.DestroyWindow();
    }

    // Texts "from" to "from + count - 1" posted from another thread, as the event thread posts them.
    void Post(int from, int count)
    {
        const HWND to = window.m_hWnd;
        std::thread([to, from, count] {
            for (int i = from; i < from + count; ++i) PostStatusText(to, kp::bstr::FromUtf8(std::to_string(i)));
        }).join();
    }
    // The status text messages waiting in this thread's queue, taken out in order.
    std::vector<MSG> Waiting()
    {
        std::vector<MSG> waiting;
        for (MSG msg; PeekMessageW(&msg, nullptr, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE);) waiting.push_back(msg);
        return waiting;
    }
    static std::vector<std::string> Numbers(int from, int to)
    {
        std::vector<std::string> numbers;
        for (int i = from; i < to; ++i) numbers.push_back(std::to_string(i));
        return numbers;
    }

    CTextWindow window;
    std::vector<std::string> debug;
};

// Before it ever fell behind, and again once it caught up.
TEST_F(PostedStatusTexts, AWindowThatKeepsUpGetsEveryTextWithItsOwnMessage)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window.heard.clear();
        debug.clear();
        Post(1000, 3);
        std::vector<MSG> three = Waiting();
        ASSERT_EQ(3u, three.size());
        for (size_t i = 0; i < three.size(); ++i) {
            EXPECT_EQ(std::to_string(1000 + i), kp::bstr::ToUtf8(reinterpret_cast<BSTR>(three[i].lParam)));
            DispatchMessageW(&three[i]);
        }
        EXPECT_EQ(Numbers(1000, 1003), window.heard);
        EXPECT_TRUE(debug.empty());
        EXPECT_TRUE(Waiting().empty());
        if (round == 0) {
            Post(0, 300);
            for (const MSG& msg : Waiting()) DispatchMessageW(&msg);
        }
    }
}

TEST_F(PostedStatusTexts, AWindowThatFallsBehindKeepsTheNewestAndNoMoreMessages)
{
    Post(0, 1000);
    std::vector<MSG> waiting = Waiting();
    EXPECT_EQ(256u, waiting.size());
    ASSERT_EQ(1u, debug.size());
    EXPECT_EQ("kavro: a root window falls behind by more than 256 status texts: the oldest are dropped\n", debug[0]);
    // More come while it takes them: each takes the oldest waiting.
    for (size_t i = 0; i < 100; ++i) DispatchMessageW(&waiting[i]);
    Post(1000, 200);
    std::vector<MSG> rest(waiting.begin() + 100, waiting.end());
    for (const MSG& msg : Waiting()) rest.push_back(msg);
    EXPECT_EQ(256u, rest.size());
    for (const MSG& msg : rest) DispatchMessageW(&msg);
    std::vector<std::string> expected = Numbers(744, 844);
    for (const std::string& n : Numbers(944, 1200)) expected.push_back(n);
    EXPECT_EQ(expected, window.heard);
    EXPECT_TRUE(Waiting().empty());
    ASSERT_EQ(2u, debug.size());
    EXPECT_EQ("kavro: a root window fell behind by more than 256 status texts: 844 dropped\n", debug[1]);
}

TEST_F(PostedStatusTexts, AMessageLostOnTheWayHoldsNoTextBack)
{
    Post(0, 4);
    std::vector<MSG> waiting = Waiting();
    ASSERT_EQ(4u, waiting.size());
    // The first taken by a loop that never dispatched it.
    DispatchMessageW(&waiting[1]);
    EXPECT_EQ(Numbers(0, 1), window.heard);
    // Every text left has its message still, the lost one's posted anew after the others.
    for (size_t i = 2; i < waiting.size(); ++i) DispatchMessageW(&waiting[i]);
    for (const MSG& msg : Waiting()) DispatchMessageW(&msg);
    EXPECT_EQ(Numbers(0, 4), window.heard);
    // The lost message, should it come after all, takes nothing.
    DispatchMessageW(&waiting[0]);
    EXPECT_EQ(Numbers(0, 4), window.heard);
}

TEST_F(PostedStatusTexts, TheTextsOfAWindowThatIsGoneAreFreedAndItsMessagesTakeNothing)
{
    Post(0, 300);
    std::vector<MSG> waiting = Waiting();
    ASSERT_EQ(256u, waiting.size());
    DropPostedStatusTexts(window.m_hWnd);
    for (const MSG& msg : waiting) DispatchMessageW(&msg);
    EXPECT_TRUE(window.heard.empty());
    // A window with nothing posted: its message takes nothing.
    EXPECT_EQ(nullptr, ClaimPostedStatusText(window.m_hWnd, 1));
}

}  // namespace
