// The drawn backend on a private Xvfb. Each test starts its own server, so each must run in
// its own process (as CTest runs them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/fltk/message_box_layout.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/demo_dialog.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/platform/gui/drawn/wait_for.h"
#include "tests/platform/gui/drawn/xvfb_server.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

constexpr uint32_t kBackground = 0xD4D0C8;  // the dialogs' face colour

class Drawn : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunTool({"sh", "-c", "command -v Xvfb && command -v xdotool"}) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is missing (make deps installs them)";
        ASSERT_FALSE(xvfb_.Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb_.Display().c_str(), 1);
        demo_ = std::make_unique<DemoThread>();
        ASSERT_TRUE(demo_->Hwnd());
        demo_->dialog.CenterWindow();
        ASSERT_TRUE(kp::gui::backend::Active());
        ASSERT_TRUE(WaitForDrawing());
    }
    void TearDown() override { demo_.reset(); }

    bool WaitForDrawing()
    {
        uint64_t now = kp::gui::Generation();
        return WaitFor([&] { return kp::gui::backend::DrawnGeneration() >= now; });
    }
    HWND Dialog() const { return demo_->Hwnd(); }
    // The middle of a control in screen pixels.
    POINT Middle(int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(Dialog(), id), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    int ClickAt(POINT p)
    {
        return RunTool({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
    }

    XvfbServer xvfb_;
    std::unique_ptr<DemoThread> demo_;
};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Every visible control holds drawing, the hidden one none, and nothing lies outside them.
std::string CheckLayout(const std::string& display, HWND dialog)
{
    kp::gui::ControlView view;
    if (!kp::gui::ViewOf(dialog, view)) return "no dialog";
    const RECT& d = view.screen;
    Screenshot shot = Grab(display, d.left, d.top, d.right - d.left, d.bottom - d.top);
    if (shot.pixels.empty()) return "no screenshot";
    for (const kp::gui::ControlView& c : view.children) {
        bool drawn = false;
        for (int y = c.screen.top; y < c.screen.bottom && !drawn; ++y)
            for (int x = c.screen.left; x < c.screen.right && !drawn; ++x) drawn = shot.At(x, y) != kBackground;
        if (drawn != c.visible) return "control " + std::to_string(c.id) + (drawn ? " drawn" : " not drawn");
    }
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x) {
            bool covered = false;
            for (const kp::gui::ControlView& c : view.children) covered = covered || (c.visible && Inside(c.screen, x, y));
            if (!covered && shot.At(x, y) != kBackground)
                return "drawing outside the controls at " + std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

TEST_F(Drawn, TheScreenShowsTheControlsWhereTheLayoutPutsThem)
{
    std::string problem;
    EXPECT_TRUE(WaitFor([&] { return (problem = CheckLayout(xvfb_.Display(), Dialog())).empty(); })) << problem;
}

TEST_F(Drawn, APersonsClickAndTypingReachTheWindowThread)
{
    ASSERT_EQ(ClickAt(Middle(IDC_GO)), 0);
    ASSERT_TRUE(WaitFor([&] { return demo_->dialog.Count(IDC_GO, BN_CLICKED) >= 1; }));
    ASSERT_TRUE(gt::Settle(Dialog()));
    EXPECT_EQ(demo_->dialog.Count(IDC_GO, BN_CLICKED), 1u);
    EXPECT_EQ(demo_->dialog.Notices().at(0).threadId, demo_->Tid());

    ASSERT_EQ(ClickAt(Middle(IDC_EDIT1)), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::FocusOf(Dialog()) == GetDlgItem(Dialog(), IDC_EDIT1); }));
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "30", "12"}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(Dialog(), IDC_EDIT1).text == "12"; }))
        << gt::Read(Dialog(), IDC_EDIT1).text;
}

TEST_F(Drawn, ABoxAnsweredByAPersonKeepsThePostedMessagesRunning)
{
    std::atomic<int> answer{0};
    std::atomic<int> ranDuringBox{0};
    demo_->dialog.onUser = [&](UINT message, WPARAM) {
        if (message == WM_USER + 1)
            answer = MessageBoxA(Dialog(), "Proceed?", "Kit Question", MB_YESNO | MB_ICONQUESTION);
        if (message == WM_USER + 2 && answer == 0) ++ranDuringBox;
    };
    ASSERT_TRUE(PostMessageA(Dialog(), WM_USER + 1, 0, 0));
    std::string found;
    ASSERT_TRUE(WaitFor([&] { return RunTool({"xdotool", "search", "--name", "^Kit Question$"}, &found) == 0; }));
    ASSERT_TRUE(PostMessageA(Dialog(), WM_USER + 2, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return ranDuringBox.load() == 1; }));
    EXPECT_EQ(answer.load(), 0);  // the box is still open

    // The box is centred over its owner dialog; press its "Yes".
    RECT owner;
    GetWindowRect(Dialog(), &owner);
    int left = owner.left + (owner.right - owner.left - kp::gui::drawn::kBoxWidth) / 2;
    int top = owner.top + (owner.bottom - owner.top - kp::gui::drawn::kBoxHeight) / 2;
    RECT yes = kp::gui::drawn::BoxButtonRect(2, 0);
    ASSERT_EQ(ClickAt(POINT{left + (yes.left + yes.right) / 2, top + (yes.top + yes.bottom) / 2}), 0);
    EXPECT_TRUE(WaitFor([&] { return answer.load() == IDYES; })) << answer.load();
}

}  // namespace
