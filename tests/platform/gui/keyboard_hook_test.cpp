/*
 * Installs a WH_KEYBOARD hook that logs each keystroke with the Shift and Caps Lock state of that
 * moment, and compares the log with the keys injected or posted. The log and the key to drop are
 * globals, since a hook procedure gets no pointer of its own. One test hooks the dialog's thread,
 * the other its own message queue. Neither clears the log, so the exact counts need it to be empty
 * at the start.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/demo_dialog.h"
#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

struct Stroke {
    int code;
    UINT vk;
    bool up;
    bool shift;
    bool caps;
};

// Guards g_strokes, which the hook fills on the dialog's thread while the test thread reads it.
std::mutex g_lock;
std::vector<Stroke> g_strokes;
UINT g_swallow = 0;

LRESULT RecordingHook(int code, WPARAM wParam, LPARAM lParam)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Bit 31 of lParam is set for a release. In the key state 0x80 means held down and 0x01
        // means toggled on.
        g_strokes.push_back(Stroke{code, UINT(wParam), (lParam & 0x80000000) != 0, (keys[VK_SHIFT] & 0x80) != 0,
                                   (keys[VK_CAPITAL] & 0x01) != 0});
    }
    // A non-zero result drops the key, which is logged by then all the same.
    if (wParam == g_swallow) return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<Stroke> Strokes()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_strokes;
}

TEST(KeyboardHooks, AThreadHookSeesInjectedKeysAndTheKeyboardState)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT1));
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD, RecordingHook, nullptr, demo.Tid());
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(gt::KeyDown(d, VK_SHIFT));
    ASSERT_TRUE(gt::Press(d, VK_CAPITAL));
    ASSERT_TRUE(gt::Press(d, 'A'));
    ASSERT_TRUE(gt::KeyUp(d, VK_SHIFT));
    ASSERT_TRUE(gt::Press(d, 'B'));  // Caps Lock alone
    // One row for each hook call: Shift down, two for Caps Lock, two for A, Shift up and two for B
    // make 8. Caps Lock toggles on its press, so its own first row already shows it on.
    struct Expected {
        UINT vk;
        bool up, shift, caps;
    } expected[] = {
        {VK_SHIFT, false, true, false}, {VK_CAPITAL, false, true, true}, {VK_CAPITAL, true, true, true},
        {'A', false, true, true},       {'A', true, true, true},         {VK_SHIFT, true, false, true},
        {'B', false, false, true},      {'B', true, false, true},
    };
    auto seen = Strokes();
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].code, HC_ACTION);
        EXPECT_EQ(seen[i].vk, expected[i].vk);
        EXPECT_EQ(seen[i].up, expected[i].up);
        EXPECT_EQ(seen[i].shift, expected[i].shift);
        EXPECT_EQ(seen[i].caps, expected[i].caps);
    }
    // The translating loop made the letters by the same state: both give lower case.
    EXPECT_EQ(gt::Read(d, IDC_EDIT1).text, "aB");
    ASSERT_TRUE(UnhookWindowsHookEx(hook));
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    ASSERT_TRUE(gt::Press(d, 'C'));
    // C reaches the edit box but not the log, so the hook is really gone.
    EXPECT_EQ(Strokes().size(), seen.size());
    EXPECT_EQ(gt::Read(d, IDC_EDIT1).text, "aBC");
}

TEST(KeyboardHooks, HooksRunForAPeekWithoutRemovalAndMayDropAKey)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Create(nullptr, HiddenRect()));
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD, RecordingHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    PostMessageA(w, WM_KEYDOWN, 'Q', 1);
    MSG msg;
    // Peeking without removal runs the hook with HC_NOREMOVE and leaves Q queued, so the next call
    // runs it again with HC_ACTION.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
    g_swallow = 'Z';
    PostMessageA(w, WM_KEYDOWN, 'Z', 1);
    PostMessageA(w, WM_USER + 1, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_USER + 1));  // the dropped key never arrives
    auto seen = Strokes();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].code, HC_NOREMOVE);
    EXPECT_EQ(seen[1].code, HC_ACTION);
    EXPECT_EQ(seen[2].vk, UINT('Z'));
    // Thread 0, which would mean a hook for all threads, is refused, and so is hook type 13.
    EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD, RecordingHook, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExA(13, RecordingHook, nullptr, GetCurrentThreadId()), nullptr);
    UnhookWindowsHookEx(hook);
    w.DestroyWindow();
}

}  // namespace
