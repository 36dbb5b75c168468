// The main window drawn on a private Xvfb and used with xdotool as a person would. Each test
// starts its own server, so each runs in its own process (as CTest runs them).
#include <cstdlib>
#include <set>
#include <string>

#include "platform/base/clock.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/test/test_driver.h"
#include "platform/gui/fltk/message_box_layout.h"
#include "tests/platform/gui/drawn/pop_up_window.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/platform/gui/drawn/xvfb_server.h"
#include "tests/simulator/gui/drawn/drawn_fixture.h"
#include "tests/simulator/gui/gui_fixture.h"

using namespace kp::testing;
using namespace qxgui;

namespace {

constexpr uint32_t kBackground = 0xD4D0C8;  // the dialogs' face colour

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Every visible control holds drawing, and nothing is drawn outside them.
std::string CheckLayout(const std::string& display, HWND dialog)
{
    kp::gui::ControlView view;
    if (!kp::gui::ViewOf(dialog, view)) return "no dialog";
    const RECT& d = view.screen;
    Screenshot shot = Grab(display, d.left, d.top, d.right - d.left, d.bottom - d.top);
    if (shot.pixels.empty()) return "no screenshot";
    std::vector<kp::gui::ControlView> controls;
    VisibleControls(view, controls);
    for (const kp::gui::ControlView& c : controls) {
        bool drawn = false;
        for (int y = c.screen.top; y < c.screen.bottom && !drawn; ++y)
            for (int x = c.screen.left; x < c.screen.right && !drawn; ++x) drawn = shot.At(x, y) != kBackground;
        if (!drawn) return "control " + std::to_string(c.id) + " \"" + c.text + "\" not drawn";
    }
    for (int y = d.top; y < d.bottom; ++y)
        for (int x = d.left; x < d.right; ++x) {
            bool covered = false;
            for (const kp::gui::ControlView& c : controls) covered = covered || Inside(c.screen, x, y);
            if (!covered && shot.At(x, y) != kBackground)
                return "drawing outside the controls at " + std::to_string(x) + "," + std::to_string(y);
        }
    return "";
}

class DrawnWindows : public DrawnGuiTest {
protected:
    bool DrivesTheMouseAndKeys() const override { return true; }
    bool PopUpShown(ScreenRect& rect)
    {
        return WaitFor([&] { return TopPopUp(xvfb_->Display(), rect); });
    }
    bool PopUpGone()
    {
        ScreenRect rect;
        return WaitFor([&] { return !TopPopUp(xvfb_->Display(), rect); });
    }

};

TEST_F(DrawnWindows, TheThreeLaserPageIsDrawnWhereItsControlsLie)
{
    Open(IDC_3LASER_SETTING);
    ASSERT_TRUE(WaitForDrawing());
    std::string problem;
    EXPECT_TRUE(WaitFor([&] { return (problem = CheckLayout(xvfb_->Display(), Main())).empty(); })) << problem;
}

TEST_F(DrawnWindows, APersonSwitchesThePageAndClosesTheWindow)
{
    ASSERT_EQ(ClickAt(Middle(Main(), IDC_STATUS)), 0);
    EXPECT_TRUE(WaitFor([&] { return CurrentPage() == 102; })) << CurrentPage();

    HWND main = Main();
    RECT owner;
    GetWindowRect(main, &owner);
    ASSERT_EQ(ClickAt(Middle(main, IDC_CLOSE)), 0);
    std::string found;
    ASSERT_TRUE(WaitFor([&] { return RunTool({"xdotool", "search", "--name", "^Qx Dummy$"}, &found) == 0; }));
    // The box is centred over the main window; press its "Yes".
    int left = owner.left + (owner.right - owner.left - kp::gui::drawn::kBoxWidth) / 2;
    int top = owner.top + (owner.bottom - owner.top - kp::gui::drawn::kBoxHeight) / 2;
    RECT yes = kp::gui::drawn::BoxButtonRect(2, 0);
    ASSERT_EQ(ClickAt(POINT{left + (yes.left + yes.right) / 2, top + (yes.top + yes.bottom) / 2}), 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(main); }));
}

// The sample rectangle is a static painted white that lets a person's drag through to its page.
TEST_F(DrawnWindows, TheSampleRectangleIsWhiteAndDragged)
{
    HWND page = OpenSettingTab(410);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    const POINT middle = Middle(page, IDC_SAMPLE_AREA);
    EXPECT_TRUE(WaitFor([&] {
        Screenshot shot = Grab(xvfb_->Display(), middle.x, middle.y, 1, 1);
        return !shot.pixels.empty() && shot.At(middle.x, middle.y) == 0xFFFFFF;
    }));
    RECT before;
    GetWindowRect(GetDlgItem(page, IDC_SAMPLE_AREA), &before);
    const std::string xmin = kp::gui::test::Read(page, IDC_SAMPLE_XMIN).text;
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y), "sleep", "0.2",
                       "mousedown", "1", "sleep", "0.2", "mousemove", std::to_string(middle.x + 30),
                       std::to_string(middle.y), "sleep", "0.2", "mouseup", "1"}),
              0);
    RECT now{};
    EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(GetDlgItem(page, IDC_SAMPLE_AREA), &now);
        return now.left == before.left + 30;
    })) << now.left - before.left;
    EXPECT_TRUE(WaitFor([&] { return kp::gui::test::Read(page, IDC_SAMPLE_XMIN).text != xmin; }));
}

// The Connection page's drop-down lists as a person uses them: one line each, their lists
// dropped by a click or F4 and picked from by mouse or keys, and the radios that lie where the
// lists drop still clickable while they are closed.
TEST_F(DrawnWindows, TheConnectionPagesDropDownListsWorkByMouseAndKeys)
{
    Open(IDC_CONNECTION);
    ASSERT_EQ(CurrentPage(), 101);
    HWND page = PageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    namespace gt = kp::gui::test;
    const int items = int(gt::Read(page, IDC_HUB_TYPE).items.size());
    ASSERT_EQ(items, 3);

    // HUB-B goes with no main body type but none, so the picks stay with None and HUB-A.
    const int first = gt::Read(page, IDC_HUB_TYPE).selection;
    ASSERT_TRUE(first == 0 || first == 1) << first;
    const int other = 1 - first;

    // By mouse: the list drops below the field; a click on a row picks that item.
    ASSERT_EQ(ClickAt(FieldMiddle(page, IDC_HUB_TYPE)), 0);
    ScreenRect list;
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(ClickAt(POINT{list.left + list.width / 2, list.top + list.height * (2 * other + 1) / (2 * items)}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_TYPE).selection == other; }))
        << gt::Read(page, IDC_HUB_TYPE).selection;
    ASSERT_TRUE(PopUpGone());

    // By keys on the focused field: F4 or Alt+Down drops the list, the arrows and Return pick,
    // Escape leaves it unchanged; Home, Down and Up on the closed field move the selection.
    const std::string back = first < other ? "Up" : "Down";
    const std::string forth = first < other ? "Down" : "Up";
    ASSERT_EQ(Keys({"F4"}), 0);
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(Keys({back, "Return"}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_TYPE).selection == first; }));
    ASSERT_TRUE(PopUpGone());
    ASSERT_EQ(Keys({"alt+Down"}), 0);
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(Keys({forth, "Escape"}), 0);
    ASSERT_TRUE(PopUpGone());
    EXPECT_EQ(gt::Read(page, IDC_HUB_TYPE).selection, first);
    ASSERT_EQ(Keys({forth}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_TYPE).selection == other; }));
    ASSERT_EQ(Keys({"Home"}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_TYPE).selection == 0; }));
    ASSERT_EQ(Keys({"Down"}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_HUB_TYPE).selection == 1; }));
    ASSERT_TRUE(WaitForDrawing());

    // A radio where a list drops takes a click while the list is closed.
    kp::gui::ControlView view;
    ASSERT_TRUE(kp::gui::ViewOf(page, view));
    int radio = 0;
    POINT at{};
    for (int comboId : {IDC_MAIN_TYPE, IDC_HUB_TYPE}) {
        const RECT dropped = gt::Read(page, comboId).screen;
        for (const kp::gui::ControlView& c : view.children) {
            const bool beneath = c.screen.top >= dropped.top + kp::gui::kComboFieldHeight && c.screen.top < dropped.bottom &&
                                 c.screen.left + 6 >= dropped.left && c.screen.left + 6 < dropped.right;
            if (!radio && beneath && c.kind == kp::gui::Kind::AutoRadioButton && c.enabled && c.visible && !c.check) {
                radio = c.id;
                at = POINT{c.screen.left + 6, (c.screen.top + c.screen.bottom) / 2};
            }
        }
    }
    ASSERT_NE(radio, 0) << "no free radio beneath a list";
    ASSERT_EQ(ClickAt(at), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, radio).check == BST_CHECKED; })) << radio;
    ScreenRect none;
    EXPECT_FALSE(TopPopUp(xvfb_->Display(), none));
}

// The Response Time list, far longer than it shows, scrolled by a person's wheel to its last
// row and that row picked; Home and End take the selection to either end and keep it in view.
TEST_F(DrawnWindows, TheResponseTimeListScrollsToItsLastRow)
{
    namespace gt = kp::gui::test;
    Open(IDC_DUMMY_SETTING);
    ASSERT_TRUE(SelectTab(2));
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    const kp::gui::ControlView list = gt::Read(page, IDC_RESPONSE_LIST);
    const int count = int(list.items.size()), rows = kp::gui::ListRows(list.rect);
    ASSERT_GT(count, rows);
    const int lastTop = count - rows;

    const POINT middle = Middle(page, IDC_RESPONSE_LIST);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y), "click", "--repeat",
                       std::to_string(lastTop / kp::gui::kWheelRows + 2), "--delay", "10", "5"}),
              0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESPONSE_LIST).topIndex == lastTop; }))
        << gt::Read(page, IDC_RESPONSE_LIST).topIndex << " of " << lastTop;
    ASSERT_TRUE(WaitForDrawing());
    RECT r;
    GetWindowRect(GetDlgItem(page, IDC_RESPONSE_LIST), &r);
    const int lastRowY = r.top + 2 + (rows - 1) * kp::gui::kListRowHeight + kp::gui::kListRowHeight / 2;
    ASSERT_EQ(ClickAt(POINT{r.left + 20, lastRowY}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESPONSE_LIST).selection == count - 1; }))
        << gt::Read(page, IDC_RESPONSE_LIST).selection;
    EXPECT_TRUE(WaitFor([&] { return !gt::Read(page, IDC_LIST_COMMAND).text.empty(); }));

    ASSERT_EQ(Keys({"Home"}), 0);
    EXPECT_TRUE(WaitFor([&] {
        kp::gui::ControlView v = gt::Read(page, IDC_RESPONSE_LIST);
        return v.selection == 0 && v.topIndex == 0;
    }));
    ASSERT_EQ(Keys({"End"}), 0);
    EXPECT_TRUE(WaitFor([&] {
        kp::gui::ControlView v = gt::Read(page, IDC_RESPONSE_LIST);
        return v.selection == count - 1 && v.topIndex == lastTop;
    }));
}

// The Response Time list's scroll thumb dragged by a person to the bar's bottom shows the last
// rows, and dragged back up the first.
TEST_F(DrawnWindows, TheResponseTimeListsThumbIsDraggedToEitherEnd)
{
    namespace gt = kp::gui::test;
    Open(IDC_DUMMY_SETTING);
    ASSERT_TRUE(SelectTab(2));
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    const kp::gui::ControlView list = gt::Read(page, IDC_RESPONSE_LIST);
    const int lastTop = int(list.items.size()) - kp::gui::ListRows(list.rect);
    ASSERT_GT(lastTop, 0);
    ASSERT_EQ(list.topIndex, 0);
    const RECT thumb = kp::gui::ScrollThumbRect(list);
    const int x = list.screen.left + (thumb.left + thumb.right) / 2;
    const int grab = list.screen.top + (thumb.top + thumb.bottom) / 2;
    const auto drag = [&](int fromY, int toY) {
        return RunTool({"xdotool", "mousemove", std::to_string(x), std::to_string(fromY), "sleep", "0.2", "mousedown",
                        "1", "sleep", "0.2", "mousemove", std::to_string(x), std::to_string((fromY + toY) / 2), "sleep",
                        "0.2", "mousemove", std::to_string(x), std::to_string(toY), "sleep", "0.2", "mouseup", "1"});
    };
    ASSERT_EQ(drag(grab, list.screen.bottom + 40), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESPONSE_LIST).topIndex == lastTop; }))
        << gt::Read(page, IDC_RESPONSE_LIST).topIndex << " of " << lastTop;
    ASSERT_TRUE(WaitForDrawing());
    const RECT low = kp::gui::ScrollThumbRect(gt::Read(page, IDC_RESPONSE_LIST));
    ASSERT_EQ(drag(list.screen.top + (low.top + low.bottom) / 2, list.screen.top - 40), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_RESPONSE_LIST).topIndex == 0; }))
        << gt::Read(page, IDC_RESPONSE_LIST).topIndex;
    EXPECT_EQ(gt::Read(page, IDC_RESPONSE_LIST).selection, list.selection);
}

// The Microscope Setting tabs do not fit in one row: the row's arrows bring "Sample" into view,
// a click opens it, and the arrow keys and Ctrl+Tab (round the row) move between the tabs.
TEST_F(DrawnWindows, EveryMicroscopeSettingTabIsReachable)
{
    namespace gt = kp::gui::test;
    Open(IDC_MICROSCOPE_SETTING);
    ASSERT_EQ(CurrentPage(), 104);
    HWND host = PageWindow();
    ASSERT_TRUE(WaitForDrawing());
    kp::gui::ControlView tabs = gt::Read(host, IDC_SETTING_TAB);
    ASSERT_EQ(tabs.items.size(), 10u);
    ASSERT_EQ(tabs.items[9], "Sample");
    ASSERT_TRUE(kp::gui::TabsOverflow(tabs.items, tabs.rect.right - tabs.rect.left));
    const RECT leftArrow = kp::gui::TabArrowRect(tabs.rect, 0), rightArrow = kp::gui::TabArrowRect(tabs.rect, 1);
    RECT header = kp::gui::TabHeaderRect(tabs, 9);
    for (int clicks = 0; header.right > leftArrow.left && clicks < 10; ++clicks) {
        ASSERT_EQ(ClickAt(POINT{tabs.screen.left + (rightArrow.left + rightArrow.right) / 2,
                                tabs.screen.top + (rightArrow.top + rightArrow.bottom) / 2}),
                  0);
        const int before = tabs.topIndex;
        ASSERT_TRUE(WaitFor([&] { return (tabs = gt::Read(host, IDC_SETTING_TAB)).topIndex == before + 1; }));
        header = kp::gui::TabHeaderRect(tabs, 9);
    }
    ASSERT_LE(header.right, leftArrow.left) << "Sample never came into view";
    ASSERT_TRUE(WaitForDrawing());
    ASSERT_EQ(ClickAt(POINT{tabs.screen.left + (header.left + header.right) / 2, tabs.screen.top + 10}), 0);
    EXPECT_TRUE(WaitFor([&] { return CurrentTab() == 410; })) << CurrentTab();

    const struct {
        std::string keys;
        int tab;
    } steps[] = {{"Left", 409}, {"ctrl+Tab", 410}, {"ctrl+Tab", 401}, {"ctrl+shift+Tab", 410}, {"Right", 410}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_EQ(Keys({step.keys}), 0);
        EXPECT_TRUE(WaitFor([&] { return CurrentTab() == step.tab; })) << CurrentTab();
        EXPECT_TRUE(gt::Settle(host));
    }
    // Whatever tab is chosen lies in view.
    tabs = gt::Read(host, IDC_SETTING_TAB);
    EXPECT_LE(kp::gui::TabHeaderRect(tabs, tabs.selection).right, leftArrow.left);
}

}  // namespace

namespace {

class DrawnConnectionPage : public DrawnWindows {
protected:
    void SaveByClick(HWND page)
    {
        kp::gui::test::ScriptedResponder boxes;
        boxes.Answer("The save is complete.", IDOK);
        ASSERT_EQ(ClickAt(Middle(page, IDC_CONNECTION_SAVE)), 0);
        ASSERT_TRUE(WaitFor([&] { return boxes.Boxes().size() == 1; }));
        ASSERT_TRUE(kp::gui::test::Settle(page));
    }
};

// The main body type chosen from the Connection page's drop-down, by mouse and then by keys,
// and saved with a click, is what the simulated microscope's light path answers reflect: the
// ports a main body cannot carry are reset to those it can.
TEST_F(DrawnConnectionPage, AMainBodyChosenByMouseOrKeysChangesTheSimulatorsAnswers)
{
    namespace gt = kp::gui::test;
    Open(IDC_CONNECTION);
    HWND page = PageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    ASSERT_EQ(gt::Read(page, IDC_MAIN_TYPE).selection, 2);  // the shipped Qx-EB
    ASSERT_EQ(LightPathPorts(), (std::vector<int>{1, 2, 5, 6}));
    const int items = int(gt::Read(page, IDC_MAIN_TYPE).items.size());

    // By mouse: Qx-E, the second row of the dropped list.
    ASSERT_EQ(ClickAt(FieldMiddle(page, IDC_MAIN_TYPE)), 0);
    ScreenRect list;
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(ClickAt(POINT{list.left + list.width / 2, list.top + list.height * 3 / (2 * items)}), 0);
    ASSERT_TRUE(PopUpGone());
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_MAIN_TYPE).selection == 1; }));
    SaveByClick(page);
    EXPECT_EQ(LightPathPorts(), (std::vector<int>{1, 2, 3, 4}));

    // By keys: F4 drops the list again, Down and Return take Qx-EB.
    ASSERT_EQ(ClickAt(FieldMiddle(page, IDC_MAIN_TYPE)), 0);
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(Keys({"Escape"}), 0);
    ASSERT_TRUE(PopUpGone());
    ASSERT_EQ(Keys({"F4"}), 0);
    ASSERT_TRUE(PopUpShown(list));
    ASSERT_EQ(Keys({"Down", "Return"}), 0);
    ASSERT_TRUE(PopUpGone());
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_MAIN_TYPE).selection == 2; }));
    SaveByClick(page);
    EXPECT_EQ(LightPathPorts(), (std::vector<int>{1, 2, 5, 6}));
}

// The Function page's drop-down lists drop over the radios below them; while closed, a click
// on such a radio checks it.
TEST_F(DrawnWindows, TheFunctionPagesRadiosBelowItsDropDownListsTakeClicks)
{
    namespace gt = kp::gui::test;
    ASSERT_EQ(CurrentTab(), 201);
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    gt::ScriptedResponder boxes;  // whatever a radio's handler asks is answered by default
    kp::gui::ControlView view;
    ASSERT_TRUE(kp::gui::ViewOf(page, view));
    std::set<int> combos, radios;
    for (const kp::gui::ControlView& combo : view.children) {
        if (combo.kind != kp::gui::Kind::ComboBox || !combo.visible) continue;
        const RECT dropped = combo.screen;
        for (const kp::gui::ControlView& c : view.children) {
            const int x = c.screen.left + 6, y = (c.screen.top + c.screen.bottom) / 2;
            const bool beneath = y >= dropped.top + kp::gui::kComboFieldHeight && y < dropped.bottom &&
                                 x >= dropped.left && x < dropped.right;
            if (beneath && c.kind == kp::gui::Kind::AutoRadioButton && c.visible && c.enabled && !c.check &&
                !radios.count(c.id)) {
                combos.insert(combo.id);
                radios.insert(c.id);
                ASSERT_EQ(ClickAt(POINT{x, y}), 0);
                EXPECT_TRUE(WaitFor([&] { return gt::Read(page, c.id).check == BST_CHECKED; })) << "radio " << c.id;
            }
        }
    }
    EXPECT_GE(combos.size(), 2u) << "radios were found beneath too few lists";
    ScreenRect none;
    EXPECT_FALSE(TopPopUp(xvfb_->Display(), none));
}

// Notes longer than the Notes box shows wrap at its width, and the wheel and the keys scroll
// them to their last line and back, never past it. (The shipped notes are short; the box is given a long text.)
TEST_F(DrawnWindows, TheNotesBoxWrapsAndScrolls)
{
    namespace gt = kp::gui::test;
    Open(IDC_DUMMY_SETTING);
    ASSERT_TRUE(SelectTab(4));
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    std::string notes;
    for (int i = 1; i <= 60; ++i) notes += "word" + std::to_string(i) + " ";
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_CODE_NOTES, notes.c_str()));
    ASSERT_EQ(gt::Read(page, IDC_CODE_NOTES).topIndex, 0);
    ASSERT_TRUE(WaitForDrawing());
    const POINT middle = Middle(page, IDC_CODE_NOTES);
    const auto wheel = [&](int button, int notches) {
        return RunTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y), "click", "--repeat",
                        std::to_string(notches), "--delay", "20", std::to_string(button)});
    };
    ASSERT_EQ(wheel(5, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex > 0; }));
    ASSERT_EQ(wheel(5, 30), 0);
    ASSERT_TRUE(gt::Settle(page));
    ASSERT_TRUE(WaitForDrawing());
    const int last = gt::Read(page, IDC_CODE_NOTES).topIndex;
    EXPECT_GT(last, 0);
    // Past the last line the box keeps still: the box's bottom line shows the notes' end.
    ASSERT_EQ(wheel(5, 3), 0);
    ASSERT_TRUE(gt::Settle(page));
    EXPECT_EQ(gt::Read(page, IDC_CODE_NOTES).topIndex, last);
    EXPECT_LT(last, 30);
    ASSERT_EQ(wheel(4, last + 2), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == 0; }));

    // Focused by a click, the box scrolls by keys within the same bounds.
    ASSERT_EQ(ClickAt(middle), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::FocusOf(page) == GetDlgItem(page, IDC_CODE_NOTES); }));
    const struct {
        std::string key;
        int top;
    } steps[] = {{"Down", 1}, {"End", last}, {"Down", last}, {"Up", last - 1}, {"Home", 0}, {"Up", 0}, {"Next", std::min(last, 6)}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_EQ(Keys({step.key}), 0);
        EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == step.top; }))
            << gt::Read(page, IDC_CODE_NOTES).topIndex;
        ASSERT_TRUE(gt::Settle(page));
    }

    // Its scroll bar: the arrows move a line, a press below the thumb a box less a line.
    ASSERT_EQ(Keys({"Home"}), 0);
    ASSERT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == 0; }));
    ASSERT_TRUE(WaitForDrawing());
    RECT box;
    GetWindowRect(GetDlgItem(page, IDC_CODE_NOTES), &box);
    const int barX = box.right - kp::gui::kScrollBarWidth / 2;
    ASSERT_EQ(ClickAt(POINT{barX, box.bottom - 4}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == 1; }));
    ASSERT_TRUE(WaitForDrawing());
    ASSERT_EQ(ClickAt(POINT{barX, box.top + 4}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == 0; }));
    ASSERT_TRUE(WaitForDrawing());
    ASSERT_EQ(ClickAt(POINT{barX, box.bottom - kp::gui::kScrollBarWidth - 2}), 0);
    EXPECT_TRUE(WaitFor([&] { return gt::Read(page, IDC_CODE_NOTES).topIndex == std::min(last, 6); }))
        << gt::Read(page, IDC_CODE_NOTES).topIndex;
}

}  // namespace
