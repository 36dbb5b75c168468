// The keys a dialog's manager and its controls handle: Tab and Shift+Tab through the tab stops of
// a dialog and its pages, the arrows within a radio group, Space on buttons, track bar keys.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/input_injection.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/demo_dialog.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

enum : int { IDC_PAGE_GO = 2001, IDC_PAGE_R1 = 2011, IDC_PAGE_R2 = 2012, IDC_PAGE_HIDDEN = 2021 };

constexpr kp::gui::ControlTemplate kPageControls[] = {
    {IDC_PAGE_GO, Kind::PushButton, "Page Go", 140, 110, 40, 14},
    {IDC_PAGE_R1, Kind::AutoRadioButton, "R1", 140, 130, 30, 10, WS_GROUP},
    {IDC_PAGE_R2, Kind::AutoRadioButton, "R2", 140, 142, 30, 10},
    {IDC_PAGE_HIDDEN, Kind::PushButton, "Hidden", 140, 154, 40, 14, 0, WS_VISIBLE},
};
constexpr kp::gui::DialogTemplate kPage{7102, "", 200, 180, WS_CHILD | WS_VISIBLE, kPageControls};

class CDlgPage : public CDialogImpl<CDlgPage> {
public:
    enum { IDD = 7102 };
    BEGIN_MSG_MAP(CDlgPage)
    END_MSG_MAP()
};

// The demo dialog with a page made on its thread.
class DialogKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp::gui::RegisterDialogTemplate(kPage);
        demo.dialog.onUser = [this](UINT, WPARAM) { page.Create(demo.Hwnd()); };
        ASSERT_TRUE(PostMessageA(demo.Hwnd(), WM_USER, 0, 0));
        ASSERT_TRUE(gt::Settle(demo.Hwnd()));
        ASSERT_NE(page.m_hWnd, nullptr);
    }
    HWND Focus() { return gt::FocusOf(demo.Hwnd()); }
    HWND Item(int id) { return GetDlgItem(demo.Hwnd(), id); }
    HWND PageItem(int id) { return GetDlgItem(page.m_hWnd, id); }
    bool ShiftTab()
    {
        HWND d = demo.Hwnd();
        return gt::KeyDown(d, VK_LSHIFT) && gt::Press(d, VK_TAB) && gt::KeyUp(d, VK_LSHIFT);
    }

    CDlgPage page;  // outlives the dialog thread, which destroys its window
    DemoThread demo;
};

// Tab walks the enabled, visible tab stops in template order, the page's after its owner's, a
// radio group once at its checked button (else its first), and wraps; Shift+Tab walks back.
TEST_F(DialogKeys, TabWalksTheStopsOfTheDialogAndItsPageAndWraps)
{
    HWND d = demo.Hwnd();
    CheckDlgButton(d, IDC_A2, BST_CHECKED);
    ASSERT_EQ(Focus(), Item(IDC_GO));  // the first stop, as the dialog was made
    const HWND cycle[] = {Item(IDC_GO),    Item(IDC_A2),    Item(IDC_B1),         Item(IDC_EDIT1),
                          Item(IDC_EDIT2), Item(IDC_LIST),  Item(IDC_COMBO),      Item(IDC_TRACK),
                          Item(IDC_TAB),   PageItem(IDC_PAGE_GO), PageItem(IDC_PAGE_R1)};
    const size_t count = std::size(cycle);
    for (size_t i = 1; i <= count; ++i) {
        SCOPED_TRACE("Tab " + std::to_string(i));
        ASSERT_TRUE(gt::Press(d, VK_TAB));
        EXPECT_EQ(Focus(), cycle[i % count]);
    }
    for (size_t i = 1; i <= count; ++i) {
        SCOPED_TRACE("Shift+Tab " + std::to_string(i));
        ASSERT_TRUE(ShiftTab());
        EXPECT_EQ(Focus(), cycle[(count - i) % count]);
    }

    // A hidden page and a disabled control drop out; a group's stop follows its check.
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    EXPECT_EQ(Focus(), Item(IDC_A2));
    ShowWindow(page.m_hWnd, SW_HIDE);
    EnableWindow(Item(IDC_B1), FALSE);
    CheckDlgButton(d, IDC_B2, BST_CHECKED);
    ASSERT_TRUE(ShiftTab());
    ASSERT_TRUE(ShiftTab());
    EXPECT_EQ(Focus(), Item(IDC_TAB));
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    EXPECT_EQ(Focus(), Item(IDC_B2));
    // Ctrl+Tab is the tab control's, not the walk's.
    ASSERT_TRUE(gt::KeyDown(d, VK_CONTROL));
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    ASSERT_TRUE(gt::KeyUp(d, VK_CONTROL));
    EXPECT_EQ(Focus(), Item(IDC_B2));
}

// The arrows move the focus round the enabled radios of the focused radio's group and check
// the new one with the notice a click gives; other groups keep their checks.
TEST_F(DialogKeys, ArrowsMoveRoundARadioGroupAndCheckAsAClickDoes)
{
    HWND d = demo.Hwnd();
    CheckDlgButton(d, IDC_B1, BST_CHECKED);
    ASSERT_TRUE(gt::Press(d, VK_TAB));
    ASSERT_EQ(Focus(), Item(IDC_A1));
    const struct {
        UINT key;
        int now;
    } steps[] = {{VK_DOWN, IDC_A2}, {VK_RIGHT, IDC_A3}, {VK_DOWN, IDC_A1}, {VK_UP, IDC_A3}, {VK_LEFT, IDC_A2}};
    for (const auto& step : steps) {
        SCOPED_TRACE("key " + std::to_string(step.key));
        const size_t clicks = demo.dialog.Count(step.now, BN_CLICKED);
        ASSERT_TRUE(gt::Press(d, step.key));
        EXPECT_EQ(Focus(), Item(step.now));
        for (int id : {IDC_A1, IDC_A2, IDC_A3})
            EXPECT_EQ(IsDlgButtonChecked(d, id), id == step.now ? BST_CHECKED : BST_UNCHECKED) << id;
        EXPECT_EQ(demo.dialog.Count(step.now, BN_CLICKED), clicks + 1);
    }
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_B1), BST_CHECKED);
    // A disabled radio is passed over.
    EnableWindow(Item(IDC_A3), FALSE);
    ASSERT_TRUE(gt::Press(d, VK_DOWN));
    EXPECT_EQ(Focus(), Item(IDC_A1));
    EXPECT_EQ(demo.dialog.Count(IDC_A3, BN_CLICKED), 2u);
}

// Space presses a focused button in and its release clicks it; on a radio it checks it.
TEST_F(DialogKeys, SpaceClicksTheFocusedButtonOnItsRelease)
{
    HWND d = demo.Hwnd();
    ASSERT_EQ(Focus(), Item(IDC_GO));
    ASSERT_TRUE(gt::KeyDown(d, VK_SPACE));
    EXPECT_EQ(demo.dialog.Count(IDC_GO, BN_CLICKED), 0u);
    ASSERT_TRUE(gt::KeyUp(d, VK_SPACE));
    EXPECT_EQ(demo.dialog.Count(IDC_GO, BN_CLICKED), 1u);
    ASSERT_TRUE(gt::Focus(d, IDC_B2));
    ASSERT_TRUE(gt::Press(d, VK_SPACE));
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_B2), BST_CHECKED);
    EXPECT_EQ(demo.dialog.Count(IDC_B2, BN_CLICKED), 1u);
    // A release alone, or Space on an edit, clicks nothing.
    ASSERT_TRUE(gt::KeyUp(d, VK_SPACE));
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT1));
    ASSERT_TRUE(gt::Press(d, VK_SPACE));
    EXPECT_EQ(demo.dialog.Count(IDC_B2, BN_CLICKED), 1u);
    EXPECT_EQ(gt::Read(d, IDC_EDIT1).text, " ");  // the character still reaches the edit
}

// A focused track bar moves by its line on the arrows, by its page (a fifth of its range) on the
// Page keys, to its ends on Home and End, each move with its scroll code and each release with
// the end of the move; it never leaves its range.
TEST_F(DialogKeys, ATrackBarsKeysMoveItByLineAndPageAndToItsEnds)
{
    HWND d = demo.Hwnd();
    ASSERT_TRUE(gt::Focus(d, IDC_TRACK));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETLINESIZE, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPAGESIZE, 0, 0), 20);
    const struct {
        UINT key;
        int position;
        UINT code;
    } steps[] = {
        {VK_RIGHT, 1, TB_LINEDOWN}, {VK_DOWN, 2, TB_LINEDOWN}, {VK_LEFT, 1, TB_LINEUP},  {VK_NEXT, 21, TB_PAGEDOWN},
        {VK_PRIOR, 1, TB_PAGEUP},   {VK_PRIOR, 0, TB_PAGEUP},  {VK_END, 100, TB_BOTTOM}, {VK_HOME, 0, TB_TOP},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("key " + std::to_string(step.key));
        const size_t before = demo.dialog.Notices().size();
        ASSERT_TRUE(gt::Press(d, step.key));
        EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), step.position);
        const auto notices = demo.dialog.Notices();
        ASSERT_EQ(notices.size(), before + 2);
        EXPECT_EQ(notices[before].message, UINT(WM_HSCROLL));
        EXPECT_EQ(notices[before].code, step.code);
        EXPECT_EQ(notices[before + 1].code, TB_ENDTRACK);
    }
    // At an end a key moves nothing and tells only the end of the move.
    const size_t before = demo.dialog.Notices().size();
    ASSERT_TRUE(gt::Press(d, VK_LEFT));
    ASSERT_EQ(demo.dialog.Notices().size(), before + 1);
    EXPECT_EQ(demo.dialog.Notices().back().code, TB_ENDTRACK);

    // The page follows a new range until one is set.
    SendDlgItemMessageA(d, IDC_TRACK, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPAGESIZE, 0, 0), 10);
    SendDlgItemMessageA(d, IDC_TRACK, TBM_SETPAGESIZE, 0, 7);
    ASSERT_TRUE(gt::Press(d, VK_NEXT));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), 7);

    // Disabled, it takes no key.
    EnableWindow(Item(IDC_TRACK), FALSE);
    ASSERT_TRUE(gt::Press(d, VK_END));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), 7);
}

}  // namespace
