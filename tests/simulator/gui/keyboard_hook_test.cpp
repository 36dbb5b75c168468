// The keyboard character hook, for a host whose loop does not translate key presses.
#include "platform/gui/input_injection.h"
#include "simulator/gui/keyboard_char_hook.h"
#include "simulator/gui/laser_main.h"
#include "simulator/gui/pages/laser_normal_page.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Checks the edges of each range as well as its members: 0x3A follows '9', 0x40 precedes 'A', and
// 0x6A and 0x6F are keypad keys that give nothing. Both rows of digits give the same characters.
TEST(CharacterForKey, FollowsTheKeyTable)
{
    // A key state with nothing held or toggled, which is why 'A' gives 'a'.
    BYTE none[256] = {};
    struct Case {
        UINT vk;
        UINT character;
    } cases[] = {
        {VK_BACK, 0x08}, {'0', '0'},       {'9', '9'},        {0x3A, 0},         {0x40, 0},         {'A', 'a'},
        {'Z', 'z'},      {0x60, '0'},      {0x69, '9'},       {VK_ADD, '+'},     {VK_OEM_PLUS, '+'}, {VK_SUBTRACT, '-'},
        {0xBD, '-'},     {VK_DECIMAL, '.'}, {VK_OEM_PERIOD, '.'}, {VK_F1, 0},    {VK_LEFT, 0},      {VK_RETURN, 0},
        {0x6A, 0},       {0x6F, 0},        {VK_SPACE, 0},     {VK_SHIFT, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CharacterForKey(c.vk, none), c.character) << std::hex << c.vk;
}

// The loop leaves key presses untranslated, so a character that reaches the edit came through the
// hook. The windows are started by Start and not by SetUp, because the setting has to be in the
// file first.
class KeyboardHookTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        translate = false;  // as the server's loop
    }
    // Page 106 is opened for its version edit, which is emptied so that Text() holds only what the
    // test types.
    void Start(const char* sdkInput)
    {
        settings.emplace_back("QxApplication.ini", "KeyboardCtl", "IsSDKInput", sdkInput);
        StartWindows();
        Open(IDC_3LASER_SETTING);
        page = PageWindow();
        ASSERT_TRUE(SetDlgItemTextA(page, IDC_VERSION, ""));
        ASSERT_TRUE(gt::Focus(page, IDC_VERSION));
    }
    std::string Text() { return gt::Read(page, IDC_VERSION).text; }

    HWND page = nullptr;
};

// Keys are pressed on the main window, yet the text must appear in the edit that has the focus.
// 0x61 is the keypad's 1, so the second press makes "11".
TEST_F(KeyboardHookTest, KeyDownsOfTheTableBecomeCharactersInTheFocusedEdit)
{
    Start("1");
    EXPECT_TRUE(CharHookInstalled(HookOwner::MainWindow));
    ASSERT_TRUE(gt::Press(Main(), '1'));
    EXPECT_EQ(Text(), "1");
    ASSERT_TRUE(gt::Press(Main(), 0x61));
    EXPECT_EQ(Text(), "11");

    // Nothing for a release alone, a function key or an arrow.
    ASSERT_TRUE(gt::KeyUp(Main(), '2'));
    ASSERT_TRUE(gt::Press(Main(), VK_F1));
    ASSERT_TRUE(gt::Press(Main(), VK_LEFT));
    EXPECT_EQ(Text(), "11");

    // Shift and Caps Lock cancel each other: either alone gives "A", both together give "a".
    struct Case {
        bool shift, caps;
        const char* typed;
    } cases[] = {{false, false, "a"}, {true, false, "A"}, {false, true, "A"}, {true, true, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(SetDlgItemTextA(page, IDC_VERSION, ""));
        // Caps Lock toggles with each press; Shift counts while held.
        ASSERT_TRUE(!c.caps || gt::Press(Main(), VK_CAPITAL));
        // Written as "not wanted, or done": the key is touched only when the row asks for it, and
        // the assertion passes otherwise.
        ASSERT_TRUE(!c.shift || gt::KeyDown(Main(), VK_SHIFT));
        ASSERT_TRUE(gt::Press(Main(), 'A'));
        ASSERT_TRUE(!c.shift || gt::KeyUp(Main(), VK_SHIFT));
        // The second press switches Caps Lock off again, so the next row starts from the same
        // state.
        ASSERT_TRUE(!c.caps || gt::Press(Main(), VK_CAPITAL));
        EXPECT_EQ(Text(), c.typed);
    }
}

TEST_F(KeyboardHookTest, NothingIsPostedWhileABoxIsInFront)
{
    Start("1");
    int boxes = 0;
    // The responder stands in for the box, so the keys are injected and pumped while the close
    // question is still unanswered. The message range runs from WM_KEYDOWN to WM_CHAR, so a
    // character posted by the hook would be dispatched too and would show in the edit.
    auto previous = kp::user::SetMessageBoxResponder([&](const kp::user::MessageBoxRequest& request) {
        ++boxes;
        EXPECT_EQ(request.text, "Close?");
        // A person types while the box is open: the window thread's loop sees the keys.
        kp::gui::input::Key(Main(), '7', true);
        kp::gui::input::Key(Main(), '7', false);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_CHAR, PM_REMOVE)) DispatchMessageA(&msg);
        // No keeps the main window alive for the second half of the test.
        return IDNO;
    });
    ASSERT_TRUE(kp::gui::input::Close(Main()));  // the close box: the focus stays in the edit
    ASSERT_TRUE(gt::Settle(Main()));
    // The responder refers to the local `boxes`, so it is taken out before the test ends.
    kp::user::SetMessageBoxResponder(std::move(previous));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(Text(), "");
    // The main window in front again: keys reach the edit.
    ASSERT_TRUE(gt::Press(Main(), '7'));
    EXPECT_EQ(Text(), "7");
}

TEST_F(KeyboardHookTest, CloseAnsweredYesRemovesTheHook)
{
    Start("1");
    gt::ScriptedResponder boxes;
    boxes.Answer("Close?", IDYES);
    HWND main = Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    // An empty task returns only once the loop is back at its queue, so the close has been handled
    // before the window is checked.
    thread->Run([] {});
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(CharHookInstalled(HookOwner::MainWindow));
}

// The counterpart of the tests above: with neither hook nor translation, the same presses leave
// the edit empty.
TEST_F(KeyboardHookTest, WithoutTheSettingNoHookAddsAnything)
{
    Start("0");
    EXPECT_FALSE(CharHookInstalled(HookOwner::MainWindow));
    ASSERT_TRUE(gt::Press(Main(), '1'));
    ASSERT_TRUE(gt::Press(Main(), 'A'));
    EXPECT_EQ(Text(), "");
}

// The laser unit window made by the show export has its own hook; closing it removes it.
TEST_F(KeyboardHookTest, TheLaserWindowHasItsOwnHook)
{
    // Start is not used, since it would open a page of the main window and put the focus there.
    settings.emplace_back("QxApplication.ini", "KeyboardCtl", "IsSDKInput", "1");
    StartWindows();
    // Shown on the window thread so that the same loop serves the new window.
    thread->Run([this] { windows->Show(WindowSeam::Laser, nullptr, true); });
    EXPECT_TRUE(CharHookInstalled(HookOwner::LaserWindow));
    HWND laser = windows->LaserWindow()->m_hWnd;
    HWND normal = windows->LaserWindow()->NormalPage()->m_hWnd;
    ASSERT_TRUE(SetDlgItemTextA(normal, IDC_LASER_PROGRAM_NAME, ""));
    ASSERT_TRUE(gt::Focus(normal, IDC_LASER_PROGRAM_NAME));
    ASSERT_TRUE(gt::Press(laser, 'Q'));
    ASSERT_TRUE(gt::Press(laser, '5'));
    // 'Q' without Shift arrives as a small letter, and both keys land in this window's edit.
    EXPECT_EQ(gt::Read(normal, IDC_LASER_PROGRAM_NAME).text, "q5");

    gt::ScriptedResponder boxes;
    boxes.Answer("Close?", IDYES);
    ASSERT_TRUE(kp::gui::input::Close(laser));
    thread->Run([] {});
    EXPECT_FALSE(IsWindow(laser));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "QM5R Dummy");
    // The object stays until unload and ignores refreshes meanwhile.
    EXPECT_FALSE(windows->Exists(WindowSeam::Laser) && windows->LaserWindow() == nullptr);
    {
        // No expectation follows: the call only has to return with the laser window already gone.
        std::lock_guard<std::mutex> hold(engine->Lock());
        windows->RefreshPage(0x21A0);
    }
}

}  // namespace
