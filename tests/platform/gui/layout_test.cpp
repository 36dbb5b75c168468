/*
 * Checks where the demo dialog and its controls end up, in exact pixels. The control table is
 * measured relative to the dialog, while the centring tests compare screen positions with no
 * parent, with an owner in this process and with a window of another process. The expected values
 * rest on a 390 x 300 dialog and a 1280 x 1024 work area.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/test/test_driver.h"
#include "platform/testing/child_process.h"
#include "tests/platform/gui/demo_dialog.h"
#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;
namespace gt = kp::gui::test;

namespace {

inline constexpr kp::gui::ControlTemplate kOwnerControls[] = {{1, Kind::Static, "Owner", 7, 7, 50, 10}};
inline constexpr kp::gui::DialogTemplate kOwnerDialog{7102, "Kit Owner", 400, 300, WS_POPUP | WS_CAPTION,
                                                      kOwnerControls};

class CDlgOwner : public CDialogImpl<CDlgOwner> {
public:
    // Must equal the number in kOwnerDialog, which ties this class to that template.
    enum { IDD = 7102 };
    BEGIN_MSG_MAP(CDlgOwner)
    END_MSG_MAP()
};

// Subtracting the dialog's top left corner makes the result independent of where the dialog stands
// on the screen.
RECT Relative(HWND dialog, int id)
{
    RECT d, c;
    GetWindowRect(dialog, &d);
    GetWindowRect(GetDlgItem(dialog, id), &c);
    return RECT{c.left - d.left, c.top - d.top, c.right - d.left, c.bottom - d.top};
}

void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom)
{
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST(DialogLayout, ControlRectanglesComeFromDialogUnits)
{
    DemoThread demo;
    ASSERT_TRUE(demo.Hwnd());
    // The rectangles hold left, top, right and bottom, not sizes: IDC_GO is 86 - 11 = 75 wide and
    // 32 - 11 = 21 high.
    struct Row {
        int id;
        RECT pixels;
    } rows[] = {
        {IDC_GO, {11, 11, 86, 32}},      {IDC_OFF, {93, 11, 168, 32}},     {IDC_FRAME, {11, 39, 191, 126}},
        {IDC_A1, {18, 57, 71, 72}},      {IDC_EDIT1, {203, 11, 293, 32}},  {IDC_LIST, {11, 135, 131, 210}},
        {IDC_TRACK, {143, 165, 293, 189}}, {IDC_TAB, {11, 219, 296, 279}}, {IDC_HIDDEN, {308, 90, 376, 105}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        ExpectRect(Relative(demo.Hwnd(), row.id), row.pixels.left, row.pixels.top, row.pixels.right,
                   row.pixels.bottom);
    }
    RECT client;
    ASSERT_TRUE(GetClientRect(demo.Hwnd(), &client));
    ExpectRect(client, 0, 0, 390, 300);
    // A hidden control still has its rectangle, as its row in the table above shows.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(demo.Hwnd(), IDC_HIDDEN)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(demo.Hwnd(), IDC_GO)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(demo.Hwnd(), IDC_OFF)));
}

TEST(DialogLayout, WithoutParentTheDialogIsCentredInTheWorkArea)
{
    DemoThread demo;
    ASSERT_TRUE(demo.dialog.CenterWindow());
    RECT r;
    GetWindowRect(demo.Hwnd(), &r);
    // (1280 - 390) / 2 = 445 and (1024 - 300) / 2 = 362.
    ExpectRect(r, 445, 362, 835, 662);
    RECT go;
    GetWindowRect(GetDlgItem(demo.Hwnd(), IDC_GO), &go);
    // The controls move along with the dialog: IDC_GO keeps its offset of 11, so 445 + 11 = 456
    // and 362 + 11 = 373.
    ExpectRect(go, 456, 373, 531, 394);
}

TEST(DialogLayout, CentredOverItsParentAndKeptInsideTheWorkArea)
{
    CDlgOwner owner;
    kp::gui::RegisterDialogTemplate(kOwnerDialog);
    ASSERT_TRUE(owner.Create(nullptr));
    owner.ShowWindow(SW_SHOWNORMAL);
    // The owner is 600 x 450, so the dialog goes 105 right and 75 down from its corner: 100 + 105
    // = 205 and 80 + 75 = 155. In the second case 1105 and 875 are cut to 1280 - 390 = 890 and
    // 1024 - 300 = 724; in the third -195 and -125 become 0.
    struct Case {
        int x, y;
        RECT expected;
    } cases[] = {
        {100, 80, {205, 155, 595, 455}},   // over the parent
        {1000, 800, {890, 724, 1280, 1024}},  // pushed back inside the work area
        {-300, -200, {0, 0, 390, 300}},
    };
    for (const Case& c : cases) {
        owner.MoveWindow(c.x, c.y, 600, 450);
        DemoThread demo(owner);
        ASSERT_TRUE(demo.Hwnd());
        EXPECT_EQ(GetParent(demo.Hwnd()), owner.m_hWnd);
        demo.dialog.CenterWindow();
        RECT r;
        GetWindowRect(demo.Hwnd(), &r);
        SCOPED_TRACE(c.x);
        ExpectRect(r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
    owner.DestroyWindow();
}

KP_TEST_CHILD(OwnWindow)
{
    RecordingWindow w;
    HWND hwnd = w.Create(nullptr, HiddenRect());
    // The handle travels to the parent process as a decimal number, which the test below turns
    // back into an HWND.
    ChildSay(std::to_string(uintptr_t(hwnd)));
    // Holds the window open until the parent process answers, since the handle is of use only
    // while the window exists.
    ChildHear();
    w.DestroyWindow();
    return 0;
}

TEST(DialogLayout, AParentOfAnotherProcessCountsAsNone)
{
    auto child = Child::Start("OwnWindow");
    std::string line;
    ASSERT_TRUE(child.ReadLine(line));
    HWND foreign = reinterpret_cast<HWND>(uintptr_t(std::stoull(line)));
    ASSERT_NE(foreign, nullptr);
    {
        // The inner block ends the dialog before the child is told to destroy its window, so the
        // foreign window exists during all the checks.
        DemoThread demo(foreign);
        ASSERT_TRUE(demo.Hwnd());
        EXPECT_EQ(GetParent(demo.Hwnd()), nullptr);
        demo.dialog.CenterWindow(foreign);
        RECT r;
        GetWindowRect(demo.Hwnd(), &r);
        ExpectRect(r, 445, 362, 835, 662);
    }
    child.Say("done");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
