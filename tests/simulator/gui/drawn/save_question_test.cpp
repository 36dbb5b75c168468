// The main window's "Settings have changed" question drawn on a private Xvfb and answered by a
// person's keys. Each test starts its own server, so each runs in its own process.
#include <string>
#include <vector>

#include "platform/gui/fltk/message_box_layout.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/platform/gui/drawn/xvfb_server.h"
#include "tests/simulator/gui/drawn/drawn_fixture.h"

using namespace kp::testing;
using namespace qxgui;
namespace gt = kp::gui::test;
namespace d = kp::gui::drawn;

namespace {

class SaveQuestion : public DrawnGuiTest {
protected:
    bool DrivesTheMouseAndKeys() const override { return true; }

    // The box as it stands on the screen: centred over the main window.
    Screenshot Box()
    {
        RECT owner;
        GetWindowRect(Main(), &owner);
        const int left = owner.left + (owner.right - owner.left - d::kBoxWidth) / 2;
        const int top = owner.top + (owner.bottom - owner.top - d::kBoxHeight) / 2;
        return Grab(xvfb_->Display(), left, top, d::kBoxWidth, d::kBoxHeight);
    }
    // The question's icon shows: its blue body with the white sign on it.
    bool QuestionShown()
    {
        const Screenshot box = Box();
        if (box.pixels.empty()) return false;
        int body = 0, sign = 0;
        for (int y = d::kBoxIconRect.top; y < d::kBoxIconRect.bottom; ++y)
            for (int x = d::kBoxIconRect.left; x < d::kBoxIconRect.right; ++x) {
                const uint32_t p = box.At(box.left + x, box.top + y);
                body += p == d::kQuestionIconColour;
                sign += p == 0xFFFFFF;
            }
        return body > 300 && sign > 15;
    }
    int Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"xdotool", "key", "--delay", "100"};
        args.insert(args.end(), keys.begin(), keys.end());
        return RunTool(args);
    }
    POINT Middle(HWND dialog, int id)
    {
        RECT r;
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

// A changed Connection page left by a click on "Status" asks whether to save, with the
// question's icon. Return answers Yes (the default), N answers No, and Escape does nothing on a
// Yes/No box: the Return after it still answers Yes. The page opened again shows the main body
// type the simulator keeps: the one chosen when the answer was Yes, else the one before.
TEST_F(SaveQuestion, IsAnsweredYesByReturnAndNoByN)
{
    const struct {
        std::vector<std::string> keys;
        bool saves;
    } cases[] = {{{"Return"}, true}, {{"n"}, false}, {{"Escape", "Return"}, true}};
    Open(IDC_CONNECTION);
    int stored = gt::Read(PageWindow(), IDC_MAIN_TYPE).selection;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        HWND page = PageWindow();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(stored == 1 || stored == 2) << stored;
        const int other = 3 - stored;  // Qx-E and Qx-EB
        ASSERT_TRUE(gt::SelectItem(page, IDC_MAIN_TYPE, other));
        ASSERT_TRUE(WaitForDrawing());

        const POINT status = Middle(Main(), IDC_STATUS);
        ASSERT_EQ(
            RunTool({"xdotool", "mousemove", std::to_string(status.x), std::to_string(status.y), "click", "1"}), 0);
        ASSERT_TRUE(WaitFor([&] { return QuestionShown(); })) << "no question box with its icon";
        ASSERT_EQ(Keys(c.keys), 0);
        ASSERT_TRUE(WaitFor([&] { return CurrentPage() == 102; })) << CurrentPage();
        ASSERT_TRUE(WaitFor([&] { return !QuestionShown(); }));

        Open(IDC_CONNECTION);
        const int expected = c.saves ? other : stored;
        EXPECT_EQ(gt::Read(PageWindow(), IDC_MAIN_TYPE).selection, expected);
        EXPECT_EQ(data->Device.QxEMain, expected);
        stored = expected;
    }
}

}  // namespace
