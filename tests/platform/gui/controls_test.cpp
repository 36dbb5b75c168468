/*
 * Drives a demo dialog, which DemoThread runs on a thread of its own, through the kit's test
 * driver and plain Win32 messages sent from the test's thread. The dialog records the notices it
 * receives, and the tests compare their number with the state of the controls. User input, such as
 * gt::Click or gt::Press, has to notify the dialog, while most changes a program makes by message
 * must stay silent. Since sends wait for the window thread, results can be checked straight after
 * them.
 */
#include <gtest/gtest.h>

#include "platform/gui/input_injection.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/demo_dialog.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

// Filters by message as well, so that a notice of another kind with the same id and code is not
// counted.
size_t CountNotify(CDlgDemo& d, int id, UINT code)
{
    size_t n = 0;
    for (const Notice& x : d.Notices())
        if (x.message == WM_NOTIFY && x.id == id && x.code == code) ++n;
    return n;
}

TEST(DialogControls, ARadioClickClearsOnlyItsOwnGroup)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // One button is checked in each group beforehand, so the click can show that it clears A1 but
    // leaves B1 alone.
    CheckDlgButton(d, IDC_A1, BST_CHECKED);
    CheckDlgButton(d, IDC_B1, BST_CHECKED);
    ASSERT_TRUE(gt::Click(d, IDC_A2));
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_A1), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_A2), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_A3), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_B1), BST_CHECKED);
    EXPECT_EQ(demo.dialog.Count(IDC_A2, BN_CLICKED), 1u);
    // A program's CheckRadioButton gives no notice.
    CheckRadioButton(d, IDC_A1, IDC_A3, IDC_A3);
    // The range A1 to A3 is cleared except for the button named last.
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_A2), BST_UNCHECKED);
    EXPECT_EQ(demo.dialog.Count(IDC_A3, BN_CLICKED), 0u);
}

TEST(DialogControls, ADisabledButtonGivesNoClick)
{
    DemoThread demo;
    HWND d = gt::FindDialog("Kit Demo");
    ASSERT_EQ(d, demo.Hwnd());
    // True here means that the input was delivered, not that the button gave a click.
    ASSERT_TRUE(gt::Click(d, IDC_OFF));
    SendDlgItemMessageA(d, IDC_OFF, BM_CLICK, 0, 0);
    // A press on its place reaches the dialog, as with any disabled window.
    RECT r;
    // GetWindowRect answers in screen coordinates, while gt::Mouse wants those of the dialog,
    // hence the conversion. The rect from gt::Read further down is already relative to the dialog.
    GetWindowRect(GetDlgItem(d, IDC_OFF), &r);
    POINT p{r.left + 3, r.top + 3};
    ScreenToClient(d, &p);
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, p.x, p.y));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, p.x, p.y));
    EXPECT_EQ(demo.dialog.Count(IDC_OFF, BN_CLICKED), 0u);
    // One press so far: neither the click nor BM_CLICK on the disabled button reached the dialog
    // as a mouse press.
    EXPECT_EQ(demo.dialog.mouseDowns.load(), 1);
    // So does a press on a static.
    kp::gui::ControlView label = gt::Read(d, IDC_LABEL);
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, label.rect.left + 2, label.rect.top + 2));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, label.rect.left + 2, label.rect.top + 2));
    EXPECT_EQ(demo.dialog.mouseDowns.load(), 2);
    // The same click counts once the button is enabled, so the zero above came from the disabled
    // state.
    EnableWindow(GetDlgItem(d, IDC_OFF), TRUE);
    ASSERT_TRUE(gt::Click(d, IDC_OFF));
    EXPECT_EQ(demo.dialog.Count(IDC_OFF, BN_CLICKED), 1u);
}

TEST(DialogControls, MovingTheFocusSendsKillFocusOnce)
{
    // Declared before the dialog, so it is there for the first box and outlives the dialog.
    gt::ScriptedResponder boxes;
    DemoThread demo;
    HWND d = demo.Hwnd();
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT1));
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT2));
    EXPECT_EQ(demo.dialog.Count(IDC_EDIT1, EN_KILLFOCUS), 1u);
    EXPECT_EQ(gt::FocusOf(d), GetDlgItem(d, IDC_EDIT2));

    // The handler refuses: a box, and the focus goes back to the edit left. The press that
    // moved the focus is lost with it: no click.
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT1));
    // The dialog refuses once for this flag; the second click below passes without the test
    // resetting it.
    demo.dialog.refuseEdit1 = true;
    ASSERT_TRUE(gt::Click(d, IDC_GO));
    // Edit 1 has now been left twice: for Edit 2, and by the refused click. The click that passes
    // makes it three.
    EXPECT_EQ(demo.dialog.Count(IDC_EDIT1, EN_KILLFOCUS), 2u);
    EXPECT_EQ(gt::FocusOf(d), GetDlgItem(d, IDC_EDIT1));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Edit 1 is wrong.");
    EXPECT_EQ(demo.dialog.Count(IDC_GO, BN_CLICKED), 0u);
    ASSERT_TRUE(gt::Click(d, IDC_GO));  // the check passes now
    EXPECT_EQ(demo.dialog.Count(IDC_GO, BN_CLICKED), 1u);
    EXPECT_EQ(demo.dialog.Count(IDC_EDIT1, EN_KILLFOCUS), 3u);
    // Edit 2 was entered and left once in all this.
    EXPECT_EQ(demo.dialog.Count(IDC_EDIT2, EN_KILLFOCUS), 1u);
    EXPECT_EQ(demo.dialog.Count(IDC_EDIT2, EN_SETFOCUS), 1u);
}

TEST(DialogControls, TabSelectionNotifiesOnlyForAUsersClick)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // TCM_SETCURSEL returns the tab selected before, here 0.
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TAB, TCM_SETCURSEL, 1, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TAB, TCM_GETCURSEL, 0, 0), 1);
    // Lets the window thread finish its queued work, so that a late notice could not slip past the
    // zero below.
    ASSERT_TRUE(gt::Settle(d));
    EXPECT_EQ(CountNotify(demo.dialog, IDC_TAB, TCN_SELCHANGE), 0u);

    // A press on the first tab's header.
    kp::gui::ControlView tab = gt::Read(d, IDC_TAB);
    // The header rect is relative to the tab control, so the control's own left edge is added for
    // the press.
    RECT header = kp::gui::TabHeaderRect(tab, 0);
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, tab.rect.left + header.left + 4, tab.rect.top + 5));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, tab.rect.left + header.left + 4, tab.rect.top + 5));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TAB, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(CountNotify(demo.dialog, IDC_TAB, TCN_SELCHANGING), 1u);
    EXPECT_EQ(CountNotify(demo.dialog, IDC_TAB, TCN_SELCHANGE), 1u);
    // The tab already selected gives nothing.
    ASSERT_TRUE(gt::SelectTab(d, IDC_TAB, 0));
    EXPECT_EQ(CountNotify(demo.dialog, IDC_TAB, TCN_SELCHANGE), 1u);
}

TEST(DialogControls, EnterAndEscReachTheDialogAsOkAndCancel)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    ASSERT_TRUE(gt::Focus(d, IDC_EDIT1));
    ASSERT_TRUE(gt::Press(d, VK_RETURN));
    ASSERT_TRUE(gt::Press(d, VK_ESCAPE));
    SetFocus(nullptr);  // not the dialog's thread: refused
    ASSERT_TRUE(gt::Focus(d, IDC_LIST));
    ASSERT_TRUE(gt::Press(d, VK_RETURN));
    // Enter counts from the edit and from the list, so the OK does not depend on which control has
    // the focus.
    EXPECT_EQ(demo.dialog.Count(IDOK, 0), 2u);
    EXPECT_EQ(demo.dialog.Count(IDCANCEL, 0), 1u);
    EXPECT_EQ(gt::Read(d, IDC_EDIT1).text, "");  // no character was left in the edit
}

TEST(DialogControls, TypedTextWithBackspaceAndALimitedRead)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // The backspace takes away the 2, which leaves "13".
    ASSERT_TRUE(gt::TypeText(d, IDC_EDIT1, "12\b3"));
    char text[16] = {};
    EXPECT_EQ(GetDlgItemTextA(d, IDC_EDIT1, text, sizeof text), 2u);
    EXPECT_STREQ(text, "13");
    char two[2] = {'x', 'x'};
    // The size includes the terminator: 2 leaves room for one character, and 1 for the empty
    // string alone.
    EXPECT_EQ(GetDlgItemTextA(d, IDC_EDIT1, two, 2), 1u);
    EXPECT_STREQ(two, "1");
    EXPECT_EQ(GetWindowTextA(GetDlgItem(d, IDC_EDIT1), two, 1), 0);
    EXPECT_STREQ(two, "");
    // Capitals through Shift; a read-only edit takes nothing.
    ASSERT_TRUE(gt::TypeText(d, IDC_EDIT2, "aB"));
    EXPECT_EQ(gt::Read(d, IDC_EDIT2).text, "aB");
    SendDlgItemMessageA(d, IDC_EDIT2, EM_SETREADONLY, TRUE, 0);
    ASSERT_TRUE(gt::TypeText(d, IDC_EDIT2, "c"));
    EXPECT_EQ(gt::Read(d, IDC_EDIT2).text, "aB");
}

TEST(DialogControls, ListAndComboKeepItemData)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // The same steps run for the list and the combo box, which differ in their message numbers but
    // keep the same rules.
    for (UINT add : {UINT(LB_ADDSTRING), UINT(CB_ADDSTRING)}) {
        int id = add == LB_ADDSTRING ? IDC_LIST : IDC_COMBO;
        UINT setData = add == LB_ADDSTRING ? LB_SETITEMDATA : CB_SETITEMDATA;
        const char* names[] = {"zero", "one", "two"};
        for (int i = 0; i < 3; ++i) {
            // Adding returns the index of the new item, so the results 0, 1, 2 also prove that the
            // order of adding is kept.
            EXPECT_EQ(SendDlgItemMessageA(d, id, add, 0, LPARAM(names[i])), i);
            SendDlgItemMessageA(d, id, setData, WPARAM(i), 100 + i);
        }
    }
    ASSERT_TRUE(gt::SelectItem(d, IDC_LIST, 2));
    ASSERT_TRUE(gt::SelectItem(d, IDC_COMBO, 1));
    EXPECT_EQ(demo.dialog.Count(IDC_LIST, LBN_SELCHANGE), 1u);
    EXPECT_EQ(demo.dialog.Count(IDC_COMBO, CBN_SELCHANGE), 1u);
    LRESULT sel = SendDlgItemMessageA(d, IDC_LIST, LB_GETCURSEL, 0, 0);
    EXPECT_EQ(sel, 2);
    // Item i carries 100 + i, so row 2 gives 102.
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_LIST, LB_GETITEMDATA, WPARAM(sel), 0), 102);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_COMBO, CB_GETITEMDATA, 1, 0), 101);
    char text[8];
    EXPECT_EQ(GetDlgItemTextA(d, IDC_COMBO, text, sizeof text), 3u);
    EXPECT_STREQ(text, "one");
    // With three items, the indexes 7 and 9 lie past the end.
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_LIST, LB_GETITEMDATA, 7, 0), LB_ERR);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_LIST, LB_SETCURSEL, 9, 0), LB_ERR);
    // Removing an item before the selection keeps the same item selected.
    SendDlgItemMessageA(d, IDC_COMBO, CB_DELETESTRING, 0, 0);
    // The selected "one" moves from index 1 to 0, and its data 101 moves with it.
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_COMBO, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_COMBO, CB_GETITEMDATA, 0, 0), 101);
    // A press on a list row selects it.
    kp::gui::ControlView list = gt::Read(d, IDC_LIST);
    // Aims at the middle of the first row, below the 2 pixels at the top edge.
    int y = list.rect.top + 2 + kp::gui::kListRowHeight / 2;
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, list.rect.left + 5, y));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, list.rect.left + 5, y));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_LIST, LB_GETCURSEL, 0, 0), 0);
}

// A closed drop-down list moves its selection with the arrows, Home, End and the Page keys, each
// move with the notice a pick gives; other keys and moves past either end change nothing.
TEST(DialogControls, ADropDownListsKeysMoveItsSelection)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    for (int i = 0; i < 12; ++i) {
        const std::string item = "item " + std::to_string(i);
        SendDlgItemMessageA(d, IDC_COMBO, CB_ADDSTRING, 0, LPARAM(item.c_str()));
    }
    ASSERT_TRUE(gt::Focus(d, IDC_COMBO));
    // Nothing is selected at first, so the first Down picks item 0. A Page key moves by 8 and
    // stops at the ends: 0 to 8, then 8 to 11, and back from 11 to 3. Up at item 0 and Down at
    // item 11 change nothing, so the running count of notices stands still there.
    const struct {
        UINT key;
        int selection;
        size_t notices;  // CBN_SELCHANGE so far
    } steps[] = {
        {VK_DOWN, 0, 1},    {VK_DOWN, 1, 2},   {VK_RIGHT, 2, 3}, {VK_UP, 1, 4},    {VK_LEFT, 0, 5},
        {VK_UP, 0, 5},      {VK_NEXT, 8, 6},   {VK_NEXT, 11, 7}, {VK_DOWN, 11, 7}, {VK_PRIOR, 3, 8},
        {VK_HOME, 0, 9},    {VK_END, 11, 10},  {VK_RETURN, 11, 10}, {'A', 11, 10},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("key " + std::to_string(step.key));
        ASSERT_TRUE(gt::Press(d, step.key));
        EXPECT_EQ(SendDlgItemMessageA(d, IDC_COMBO, CB_GETCURSEL, 0, 0), step.selection);
        EXPECT_EQ(demo.dialog.Count(IDC_COMBO, CBN_SELCHANGE), step.notices);
    }
    // A disabled one keeps its selection.
    EnableWindow(GetDlgItem(d, IDC_COMBO), FALSE);
    // Home would move an enabled list to item 0.
    ASSERT_TRUE(gt::Press(d, VK_HOME));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_COMBO, CB_GETCURSEL, 0, 0), 11);
}

// A list longer than it shows scrolls: the kit's first shown row follows the keys, the wheel and
// the scroll bar, keeps the selection in view, and a press picks the row shown under it.
TEST(DialogControls, ALongListScrollsAndKeepsItsSelectionInView)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    const int rows = kp::gui::ListRows(gt::Read(d, IDC_LIST).rect);
    // The numbers below rest on 4 shown rows and 20 items, which makes 16 the last possible first
    // row.
    ASSERT_EQ(rows, 4);
    for (int i = 0; i < 20; ++i) {
        const std::string item = "row " + std::to_string(i);
        SendDlgItemMessageA(d, IDC_LIST, LB_ADDSTRING, 0, LPARAM(item.c_str()));
    }
    auto top = [&] { return int(SendDlgItemMessageA(d, IDC_LIST, LB_GETTOPINDEX, 0, 0)); };
    auto selection = [&] { return int(SendDlgItemMessageA(d, IDC_LIST, LB_GETCURSEL, 0, 0)); };
    // The program's selection is brought into view, at the bottom when it lay below.
    SendDlgItemMessageA(d, IDC_LIST, LB_SETCURSEL, 10, 0);
    // Row 10 becomes the lowest of the four shown, so the first is 7.
    EXPECT_EQ(top(), 10 - rows + 1);
    EXPECT_EQ(gt::Read(d, IDC_LIST).topIndex, top());

    ASSERT_TRUE(gt::Focus(d, IDC_LIST));
    // A Page key moves by rows - 1 = 3, and the view moves just as far as the selection needs.
    // From row 4 with top 1, Page Down goes to 7 and the top to 4; Page Up then returns to 4,
    // still in view, so the top stays.
    const struct {
        UINT key;
        int selection, top;
    } steps[] = {
        {VK_END, 19, 16}, {VK_HOME, 0, 0}, {VK_NEXT, 3, 0}, {VK_DOWN, 4, 1}, {VK_NEXT, 7, 4}, {VK_PRIOR, 4, 4}, {VK_UP, 3, 3},
    };
    size_t notices = demo.dialog.Count(IDC_LIST, LBN_SELCHANGE);
    for (const auto& step : steps) {
        SCOPED_TRACE("key " + std::to_string(step.key));
        ASSERT_TRUE(gt::Press(d, step.key));
        EXPECT_EQ(selection(), step.selection);
        EXPECT_EQ(top(), step.top);
        // Each step changes the selection, so each must add exactly one notice.
        EXPECT_EQ(demo.dialog.Count(IDC_LIST, LBN_SELCHANGE), ++notices);
    }

    // The wheel scrolls without changing the selection, never past either end.
    ASSERT_TRUE(kp::gui::input::Scroll(GetDlgItem(d, IDC_LIST), 300));
    // The wheel input goes straight to the list's window here, so the test waits for the window
    // thread before it looks.
    ASSERT_TRUE(gt::Settle(d));
    EXPECT_EQ(top(), 16);
    EXPECT_EQ(selection(), 3);
    // A press on the first shown row picks the row shown there.
    kp::gui::ControlView list = gt::Read(d, IDC_LIST);
    const int y = list.rect.top + 2 + kp::gui::kListRowHeight / 2;
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, list.rect.left + 5, y));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, list.rect.left + 5, y));
    EXPECT_EQ(selection(), 16);
    // The bar: the up arrow scrolls a row, beside the thumb a page less a row.
    const int barX = list.rect.right - kp::gui::kScrollBarWidth / 2;
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, barX, list.rect.top + 3));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, barX, list.rect.top + 3));
    EXPECT_EQ(top(), 15);
    const RECT thumb = kp::gui::ScrollThumbRect(gt::Read(d, IDC_LIST));
    // Makes sure that there is room between the arrow and the thumb, so that the next press lands
    // on the track.
    ASSERT_GT(thumb.top, kp::gui::kScrollBarWidth);
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, barX, list.rect.top + thumb.top - 1));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, barX, list.rect.top + thumb.top - 1));
    // A page less a row is 3 rows, so the top goes from 15 to 12.
    EXPECT_EQ(top(), 15 - (rows - 1));
    EXPECT_EQ(selection(), 16);
    // The thumb dragged: the list follows it to either end and no further; the selection stays.
    list = gt::Read(d, IDC_LIST);
    const RECT held = kp::gui::ScrollThumbRect(list);
    // Grabs the thumb in its middle; the press alone must not scroll.
    const int grabY = list.rect.top + (held.top + held.bottom) / 2;
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Down, barX, grabY));
    EXPECT_EQ(top(), 15 - (rows - 1));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Move, barX, list.rect.bottom + 50));
    EXPECT_EQ(top(), 16);
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Move, barX, list.rect.top - 50));
    EXPECT_EQ(top(), 0);
    // Back at the point of the grab the list is at 12 again, so the position follows the pointer's
    // offset from there and keeps no error from the moves past the ends.
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Move, barX, grabY));
    EXPECT_EQ(top(), 15 - (rows - 1));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Up, barX, grabY));
    ASSERT_TRUE(gt::Mouse(d, kp::gui::input::MouseAction::Move, barX, list.rect.bottom + 50));
    EXPECT_EQ(top(), 15 - (rows - 1)) << "a move after the release drags nothing";
    EXPECT_EQ(selection(), 16);
    // Emptied, it starts again at the top.
    SendDlgItemMessageA(d, IDC_LIST, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(top(), 0);
}

TEST(DialogControls, TrackBarClampsToItsRange)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // MAKELPARAM packs both ends into 16-bit words, so -20 has to be read back as a signed word.
    SendDlgItemMessageA(d, IDC_TRACK, TBM_SETRANGE, TRUE, MAKELPARAM(-20, 50));
    struct Case {
        int set, read;
    } cases[] = {{10, 10}, {80, 50}, {-30, -20}, {50, 50}};
    for (const Case& c : cases) {
        SendDlgItemMessageA(d, IDC_TRACK, TBM_SETPOS, TRUE, c.set);
        EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), c.read) << c.set;
    }
    ASSERT_TRUE(gt::MoveSlider(d, IDC_TRACK, 70));
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), 50);
    auto notices = demo.dialog.Notices();
    // The positions set by message gave no notice; both come from the slider move, which reports
    // the clamped 50 and not the 70 asked for.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].message, UINT(WM_HSCROLL));
    EXPECT_EQ(notices[0].code, UINT(TB_THUMBPOSITION));
    EXPECT_EQ(notices[0].value, 50);
    EXPECT_EQ(notices[1].code, UINT(TB_ENDTRACK));
    // A smaller maximum pulls the position along, from 50 to 30.
    SendDlgItemMessageA(d, IDC_TRACK, TBM_SETRANGEMAX, TRUE, 30);
    EXPECT_EQ(SendDlgItemMessageA(d, IDC_TRACK, TBM_GETPOS, 0, 0), 30);
}

TEST(DialogControls, RepaintsAskTheDialogForAStaticsBrushAndFontsAreKept)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    // The dialog has not been asked for a brush yet; that comes with a repaint.
    EXPECT_FALSE(gt::Read(d, IDC_LABEL).hasBrush);
    InvalidateRect(GetDlgItem(d, IDC_LABEL), nullptr, TRUE);
    UpdateWindow(GetDlgItem(d, IDC_HIDDEN));
    kp::gui::ControlView label = gt::Read(d, IDC_LABEL);
    EXPECT_TRUE(label.hasBrush);
    EXPECT_EQ(label.brush, RGB(255, 255, 255));
    EXPECT_EQ(label.repaints, 1u);
    // UpdateWindow on the hidden control causes no repaint, so the dialog is not asked for its
    // brush.
    EXPECT_FALSE(gt::Read(d, IDC_HIDDEN).hasBrush);
    HFONT font = CreateFontA(14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Terminal");
    SendDlgItemMessageA(d, IDC_EDIT1, WM_SETFONT, WPARAM(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageA(d, IDC_EDIT1, WM_GETFONT, 0, 0)), font);
    // The control kept the very handle it was given, and the test that made the font deletes it.
    EXPECT_TRUE(DeleteObject(font));
}

TEST(DialogControls, ASendFromAnotherThreadReturnsAfterTheWindowThreadHandledIt)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    SendDlgItemMessageA(d, IDC_GO, BM_CLICK, 0, 0);
    auto notices = demo.dialog.Notices();
    // There is no gt::Settle before this check: a send that returned early could find the list
    // still empty.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].id, IDC_GO);
    EXPECT_EQ(notices[0].threadId, demo.Tid());
    EXPECT_NE(demo.Tid(), GetCurrentThreadId());
}

TEST(DialogControls, AMessagePostedToADestroyedDialogIsDropped)
{
    DemoThread demo;
    HWND d = demo.Hwnd();
    HWND go = GetDlgItem(d, IDC_GO);
    // Both events are manual-reset, so a wait that starts after SetEvent still gets through.
    HANDLE inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Runs on the window thread. Holding that thread inside the first message keeps the second one
    // in the queue while the dialog is destroyed; the time limit keeps a failed test from blocking
    // the thread for good.
    demo.dialog.onUser = [&](UINT message, WPARAM) {
        if (message == WM_USER + 1) {
            SetEvent(inside);
            WaitForSingleObject(release, 10000);
        }
    };
    ASSERT_TRUE(PostMessageA(d, WM_USER + 1, 0, 0));
    // Without this wait the dialog could be destroyed before the first message had begun.
    ASSERT_EQ(WaitForSingleObject(inside, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(PostMessageA(d, WM_USER + 2, 0, 0));
    ASSERT_TRUE(DestroyWindow(d));  // from this thread, while the window thread is busy
    SetEvent(release);
    EXPECT_FALSE(IsWindow(d));
    EXPECT_FALSE(IsWindow(go));
    // A new post fails at once, unlike WM_USER + 2, which was accepted while the window still
    // lived.
    EXPECT_FALSE(PostMessageA(d, WM_USER + 3, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The window thread reads its queue dry before it ends: the message for the dialog never ran.
    demo.Stop();
    EXPECT_EQ(demo.dialog.userMessages.load(), 1);
    EXPECT_EQ(demo.dialog.m_hWnd, nullptr);
    // Closed after the window thread has stopped, since its handler uses both events.
    for (HANDLE h : {inside, release}) CloseHandle(h);
}

}  // namespace
