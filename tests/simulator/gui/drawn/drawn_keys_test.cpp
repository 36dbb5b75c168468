// The simulator's windows used from the keyboard as a person would, on a private Xvfb with
// xdotool: Tab and Shift+Tab, the arrows in a radio group, Space on a check box, a track bar's
// keys; and disabled controls that look it and take no click.
#include <string>
#include <vector>

#include "platform/gui/drawing_backend.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/drawn/pop_up_window.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/simulator/gui/drawn/drawn_fixture.h"

using namespace kp::testing;
using namespace qxgui;
namespace gt = kp::gui::test;

namespace {

class DrawnKeys : public DrawnGuiTest {
protected:
    bool DrivesTheMouseAndKeys() const override { return true; }

    // One key, then the window thread's focus once it has moved off `from`.
    HWND KeyMovingFocus(HWND page, const std::string& key, HWND from)
    {
        if (Keys({key}) != 0) return nullptr;
        HWND now = nullptr;
        WaitFor([&] { return (now = gt::FocusOf(page)) != from; });
        return now;
    }
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return *data;
    }
    Screenshot Shot(HWND control)
    {
        RECT r;
        GetWindowRect(control, &r);
        return Grab(xvfb_->Display(), r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
};

// From the Connection page's first control, Tab walks the stops (a radio group once, at its
// checked button) to the HUB nosepiece pair; an arrow checks its other radio, the save puts it
// in the simulator's state, and Shift+Tab goes back the way Tab came.
TEST_F(DrawnKeys, TabReachesTheHubNosepieceAndAnArrowChecksItsOtherRadio)
{
    Open(IDC_CONNECTION);
    HWND page = PageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    ASSERT_EQ(State().Installed.ObjectivesNoLyra, 0);  // shipped: the hub nosepiece disconnected
    ASSERT_EQ(gt::Read(page, IDC_HUB_NOSEPIECE_DISCONNECT).check, UINT(BST_CHECKED));

    // The first control takes the focus as a person gives it: its list dropped and closed.
    ASSERT_EQ(ClickAt(FieldMiddle(page, IDC_MAIN_TYPE)), 0);
    ScreenRect list;
    ASSERT_TRUE(WaitFor([&] { return TopPopUp(xvfb_->Display(), list); }));
    ASSERT_EQ(Keys({"Escape"}), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::FocusOf(page) == GetDlgItem(page, IDC_MAIN_TYPE); }));

    const HWND hubDisconnect = GetDlgItem(page, IDC_HUB_NOSEPIECE_DISCONNECT);
    const HWND hubNormal = GetDlgItem(page, IDC_HUB_NOSEPIECE_NORMAL);
    std::vector<HWND> walked{GetDlgItem(page, IDC_MAIN_TYPE)};
    while (walked.back() != hubDisconnect && walked.size() < 12) {
        HWND next = KeyMovingFocus(page, "Tab", walked.back());
        ASSERT_NE(next, walked.back()) << "Tab moved nothing";
        ASSERT_NE(next, hubNormal) << "the group's unchecked radio took the stop";
        const kp::gui::ControlView v = gt::Read(page, GetDlgCtrlID(next));
        ASSERT_TRUE(v.enabled && v.visible) << v.id;
        EXPECT_TRUE(v.kind != kp::gui::Kind::AutoRadioButton || v.check == BST_CHECKED) << v.id;
        walked.push_back(next);
    }
    ASSERT_EQ(walked.back(), hubDisconnect);
    // Between the two drop-downs and the hub's pair lie the main pairs, one stop each.
    EXPECT_EQ(walked[1], GetDlgItem(page, IDC_HUB_TYPE));
    EXPECT_EQ(walked.size(), 7u);
    ASSERT_TRUE(WaitForDrawing());

    ASSERT_EQ(Keys({"Left"}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_NOSEPIECE_NORMAL).check == BST_CHECKED; }));
    EXPECT_EQ(gt::Read(page, IDC_HUB_NOSEPIECE_DISCONNECT).check, UINT(BST_UNCHECKED));
    EXPECT_EQ(gt::FocusOf(page), hubNormal);

    // Shift+Tab: back to the stop before the group, and the walk back again.
    EXPECT_EQ(KeyMovingFocus(page, "shift+Tab", hubNormal), walked[walked.size() - 2]);
    EXPECT_EQ(KeyMovingFocus(page, "shift+Tab", walked[walked.size() - 2]), walked[walked.size() - 3]);
    EXPECT_EQ(KeyMovingFocus(page, "Tab", walked[walked.size() - 3]), walked[walked.size() - 2]);
    EXPECT_EQ(KeyMovingFocus(page, "Tab", walked[walked.size() - 2]), hubNormal);
    ASSERT_TRUE(gt::Settle(page));

    // Saved, the simulator holds the hub nosepiece connected.
    {
        gt::ScriptedResponder boxes;
        boxes.Answer("The save is complete.", IDOK);
        ASSERT_EQ(ClickAt(Middle(page, IDC_CONNECTION_SAVE)), 0);
        ASSERT_TRUE(WaitFor([&] { return boxes.Boxes().size() == 1; }));
    }
    EXPECT_EQ(State().Installed.ObjectivesNoLyra, 2);
}

// The Response Time page's "IsCountValue" box, reached by Tab from the field before it, shows
// its focus and is ticked and unticked by Space; the list's row shows each change.
TEST_F(DrawnKeys, SpaceTicksTheFocusedCountBox)
{
    Open(IDC_DUMMY_SETTING);
    ASSERT_TRUE(SelectTab(2));
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    RECT r;
    GetWindowRect(GetDlgItem(page, IDC_RESPONSE_LIST), &r);
    ASSERT_EQ(ClickAt(POINT{r.left + 20, r.top + 2 + kp::gui::kListRowHeight / 2}), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESPONSE_LIST).selection == 0; }));
    ASSERT_EQ(ClickAt(Middle(page, IDC_RESP_MIN)), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::FocusOf(page) == GetDlgItem(page, IDC_RESP_MIN); }));
    ASSERT_TRUE(WaitForDrawing());
    const Screenshot unfocused = Shot(GetDlgItem(page, IDC_RESP_COUNT));
    ASSERT_EQ(KeyMovingFocus(page, "Tab", GetDlgItem(page, IDC_RESP_MIN)), GetDlgItem(page, IDC_RESP_COUNT));
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_NE(Shot(GetDlgItem(page, IDC_RESP_COUNT)).pixels, unfocused.pixels) << "the focus does not show";

    const UINT before = gt::Read(page, IDC_RESP_COUNT).check;
    const auto row = [&] { return gt::Read(page, IDC_RESPONSE_LIST).items.at(0); };
    const std::string rowBefore = row();
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        ASSERT_EQ(Keys({"space"}), 0);
        const UINT now = press == 1 ? 1 - before : before;
        EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESP_COUNT).check == now; }));
        EXPECT_TRUE(WaitFor([&] { return (row() == rowBefore) == (now == before); })) << row();
        EXPECT_NE(row().find(now ? "Yes" : "No "), std::string::npos) << row();
    }
    EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_RESP_COUNT));
}

// The Function page's X drive track bar, focused by Shift+Tab from its field, shows its focus and
// moves by its line on Right and by its page on Page Down and Page Up: the field and the
// simulated X position follow.
TEST_F(DrawnKeys, AFocusedTrackBarMovesByItsLineAndPage)
{
    ASSERT_EQ(CurrentTab(), 201);
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    constexpr int kBar = 1051, kField = 1052, kScale = 100;
    HWND bar = GetDlgItem(page, kBar);
    ASSERT_TRUE(gt::Read(page, kBar).enabled);
    ASSERT_EQ(ClickAt(Middle(page, kField)), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::FocusOf(page) == GetDlgItem(page, kField); }));
    ASSERT_TRUE(WaitForDrawing());
    const Screenshot unfocused = Shot(bar);
    ASSERT_EQ(KeyMovingFocus(page, "shift+Tab", GetDlgItem(page, kField)), bar);
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_NE(Shot(bar).pixels, unfocused.pixels) << "the focus does not show";

    const int line = int(SendMessageA(bar, TBM_GETLINESIZE, 0, 0));
    const int pageSize = int(SendMessageA(bar, TBM_GETPAGESIZE, 0, 0));
    const kp::gui::ControlView start = gt::Read(page, kBar);
    ASSERT_GT(pageSize, line);
    ASSERT_LE(start.position + line + pageSize, start.rangeMax);
    const struct {
        std::string key;
        int position;
    } steps[] = {{"Right", start.position + line},
                 {"Next", start.position + line + pageSize},
                 {"Prior", start.position + line}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_EQ(Keys({step.key}), 0);
        EXPECT_TRUE(WaitFor([&] { return gt::Read(page, kBar).position == step.position; }))
            << gt::Read(page, kBar).position;
        EXPECT_TRUE(WaitFor([&] { return gt::Read(page, kField).text == std::to_string(step.position * kScale); }))
            << gt::Read(page, kField).text;
        EXPECT_TRUE(WaitFor([&] { return State().XDrive.PositionStatus == step.position * kScale; }))
            << State().XDrive.PositionStatus;
    }
    EXPECT_EQ(gt::FocusOf(page), bar);
}

// The Function page's disabled Filter 2 and Lumetra drop-downs and Lyra memory track bar (with
// the shipped settings) are drawn greyed, unlike the same control enabled, and a click on one
// changes nothing.
TEST_F(DrawnKeys, DisabledControlsLookDisabledAndTakeNoClick)
{
    ASSERT_EQ(CurrentTab(), 201);
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    for (int id : {1022, 1039, 1060}) {
        SCOPED_TRACE(id);
        HWND control = GetDlgItem(page, id);
        const kp::gui::ControlView before = gt::Read(page, id);
        ASSERT_FALSE(before.enabled);
        const bool combo = before.kind == kp::gui::Kind::ComboBox;
        const POINT at = combo ? FieldMiddle(page, id) : Middle(page, id);
        ASSERT_EQ(ClickAt(at), 0);
        ASSERT_TRUE(gt::Settle(page));
        ASSERT_TRUE(WaitForDrawing());
        ScreenRect none;
        EXPECT_FALSE(TopPopUp(xvfb_->Display(), none));
        const kp::gui::ControlView after = gt::Read(page, id);
        EXPECT_EQ(after.selection, before.selection);
        EXPECT_EQ(after.position, before.position);
        EXPECT_NE(gt::FocusOf(page), control);

        const Screenshot disabled = Shot(control);
        thread->Run([&] { EnableWindow(control, TRUE); });
        ASSERT_TRUE(WaitForDrawing());
        const Screenshot enabled = Shot(control);
        thread->Run([&] { EnableWindow(control, FALSE); });
        ASSERT_TRUE(WaitForDrawing());
        ASSERT_FALSE(disabled.pixels.empty());
        EXPECT_NE(disabled.pixels, enabled.pixels);
        if (combo) {
            // The field a person picks into is white only while it takes input.
            const RECT field = kp::gui::ComboFieldRect(after.screen);
            const auto white = [&](const Screenshot& shot) {
                int n = 0;
                for (int y = field.top + 3; y < field.bottom - 3; ++y)
                    for (int x = field.left + 3; x < field.left + 10; ++x) n += shot.At(x, y) == 0xFFFFFF;
                return n;
            };
            EXPECT_EQ(white(disabled), 0);
            EXPECT_GT(white(enabled), 0);
        }
    }
}

}  // namespace
