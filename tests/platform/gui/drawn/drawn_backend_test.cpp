// The drawn backend on a private Xvfb. Each test starts its own server, so each must run in
// its own process (as CTest runs them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/fltk/message_box_layout.h"
#include "platform/user/message_box.h"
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

// Boxes asked over the demo dialog on its own thread and answered by a person's keys.
class DrawnBoxes : public Drawn {
protected:
    void SetUp() override
    {
        Drawn::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        demo_->dialog.onUser = [this](UINT message, WPARAM type) {
            if (message == WM_USER + 3) answer_ = MessageBoxA(Dialog(), "Proceed?", "Kit Box", UINT(type));
        };
        // The pointer rests on the dialog, as a person's would.
        const POINT middle = Middle(IDC_LABEL);
        ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string(middle.x), std::to_string(middle.y)}), 0);
    }
    // The box's top left corner on the screen: centred over the dialog.
    POINT Origin()
    {
        RECT owner;
        GetWindowRect(Dialog(), &owner);
        return POINT{owner.left + (owner.right - owner.left - kp::gui::drawn::kBoxWidth) / 2,
                     owner.top + (owner.bottom - owner.top - kp::gui::drawn::kBoxHeight) / 2};
    }
    Screenshot Box()
    {
        const POINT at = Origin();
        return Grab(xvfb_.Display(), at.x, at.y, kp::gui::drawn::kBoxWidth, kp::gui::drawn::kBoxHeight);
    }
    // The box drawn: a dark line along each edge and its face inside. A window just mapped shows
    // black until its first paint reaches the screen, which the edges alone would take for the box.
    static bool Framed(const Screenshot& box)
    {
        if (box.pixels.empty()) return false;
        const int r = box.left + box.width - 1, b = box.top + box.height - 1;
        const int mx = box.left + box.width / 2, my = box.top + box.height / 2;
        const bool edges =
            box.At(box.left, my) == 0 && box.At(r, my) == 0 && box.At(mx, box.top) == 0 && box.At(mx, b) == 0;
        return edges && box.At(box.left + 8, my) == kBackground;  // left of the icon and the text
    }
    // Asks a box of `type` and waits until it is drawn.
    bool Ask(UINT type)
    {
        answer_ = 0;
        return PostMessageA(Dialog(), WM_USER + 3, type, 0) && WaitFor([&] { return Framed(Box()); });
    }
    // Waits until the box has answered and is gone from the screen.
    bool Answered()
    {
        return WaitFor([&] { return answer_.load() != 0 && !Framed(Box()); });
    }
    int Keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"xdotool", "key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        return RunTool(args);
    }

    std::atomic<int> answer_{0};
};

// The first button, or the one the style names, starts as the default with the focus; Return
// and Space press the focused button, Tab and the arrows move the focus round the buttons, the
// letters choose Yes and No, and Escape answers only a box with Cancel or only OK.
TEST_F(DrawnBoxes, APersonAnswersEveryKindOfBoxByKeys)
{
    const struct {
        UINT type;
        std::vector<std::string> keys;
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, {"Return"}, IDYES},
        {MB_YESNO | MB_ICONQUESTION, {"space"}, IDYES},
        {MB_YESNO | MB_ICONQUESTION, {"n"}, IDNO},
        {MB_YESNO | MB_ICONQUESTION, {"alt+n"}, IDNO},
        {MB_YESNO | MB_ICONQUESTION, {"Tab", "y"}, IDYES},
        {MB_YESNO | MB_ICONQUESTION, {"Tab", "Return"}, IDNO},
        {MB_YESNO | MB_ICONQUESTION, {"Right", "Left", "Down", "space"}, IDNO},
        {MB_YESNO | MB_ICONQUESTION, {"Escape", "Return"}, IDYES},  // Escape left the box open
        {MB_YESNO | MB_DEFBUTTON2, {"Return"}, IDNO},
        {MB_YESNOCANCEL, {"shift+Tab", "Return"}, IDCANCEL},
        {MB_YESNOCANCEL, {"Escape"}, IDCANCEL},
        {MB_OKCANCEL, {"Escape"}, IDCANCEL},
        {MB_OKCANCEL, {"Right", "Right", "Return"}, IDOK},
        {MB_OK | MB_ICONINFORMATION, {"Escape"}, IDOK},
        {MB_OK | MB_ICONERROR, {"Return"}, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", keys " << ::testing::PrintToString(c.keys));
        ASSERT_TRUE(Ask(c.type));
        ASSERT_EQ(Keys(c.keys), 0);
        ASSERT_TRUE(Answered()) << answer_.load();
        EXPECT_EQ(answer_.load(), c.answer);
    }
}

// Each kind of box shows its icon at the left of its text, and a box without one shows none.
TEST_F(DrawnBoxes, EachBoxShowsTheIconOfItsKind)
{
    namespace d = kp::gui::drawn;
    const struct {
        UINT icon;
        uint32_t colour;
        uint32_t sign;
    } cases[] = {
        {MB_ICONQUESTION, d::kQuestionIconColour, 0xFFFFFF},
        {MB_ICONINFORMATION, d::kInformationIconColour, 0xFFFFFF},
        {MB_ICONERROR, d::kErrorIconColour, 0xFFFFFF},
        {MB_ICONWARNING, d::kWarningIconColour, 0x000000},
        {0, 0, 0},
    };
    const uint32_t colours[] = {d::kQuestionIconColour, d::kErrorIconColour, d::kWarningIconColour};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.icon);
        ASSERT_TRUE(Ask(MB_OK | c.icon));
        const Screenshot box = Box();
        int body = 0, sign = 0, anyIcon = 0;
        for (int y = d::kBoxIconRect.top; y < d::kBoxIconRect.bottom; ++y)
            for (int x = d::kBoxIconRect.left; x < d::kBoxIconRect.right; ++x) {
                const uint32_t p = box.At(box.left + x, box.top + y);
                body += c.icon && p == c.colour;
                sign += c.icon && p == c.sign;
                for (uint32_t colour : colours) anyIcon += p == colour;
            }
        if (c.icon) {
            EXPECT_GT(body, 300) << "the icon's body";  // of the 32 x 32 square
            EXPECT_GT(sign, 15) << "the sign on it";
        } else {
            EXPECT_EQ(anyIcon, 0);
        }
        ASSERT_EQ(Keys({"Return"}), 0);
        ASSERT_TRUE(Answered());
    }
}

// The box's text is drawn in the dialogs' own font: the same words take the same room as in a
// label of the dialog.
TEST_F(DrawnBoxes, TheBoxWritesInTheDialogsFont)
{
    namespace d = kp::gui::drawn;
    ASSERT_TRUE(SetDlgItemTextA(Dialog(), IDC_LABEL, "Proceed?"));
    ASSERT_TRUE(WaitForDrawing());
    RECT label;
    GetWindowRect(GetDlgItem(Dialog(), IDC_LABEL), &label);
    const ScreenArea inDialog =
        InkBox(Grab(xvfb_.Display(), label.left, label.top, label.right - label.left, label.bottom - label.top));
    ASSERT_GT(inDialog.Width(), 0);

    ASSERT_TRUE(Ask(MB_OK | MB_ICONQUESTION));
    const POINT at = Origin();
    const RECT& text = d::kBoxTextRect;
    const ScreenArea inBox = InkBox(
        Grab(xvfb_.Display(), at.x + text.left, at.y + text.top, text.right - text.left, text.bottom - text.top));
    EXPECT_EQ(inBox.Width(), inDialog.Width());
    EXPECT_EQ(inBox.Height(), inDialog.Height());
    ASSERT_EQ(Keys({"Return"}), 0);
    ASSERT_TRUE(Answered());
}

// A window shown while a box is open comes up beneath the box: the box stays above.
TEST_F(DrawnBoxes, AWindowShownWhileABoxIsOpenStaysBeneathIt)
{
    ASSERT_TRUE(Ask(MB_YESNO | MB_ICONQUESTION));
    DemoThread second;
    ASSERT_TRUE(second.Hwnd());
    second.dialog.CenterWindow();  // right over the box
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_TRUE(WaitFor([&] { return Framed(Box()); }));
    ASSERT_EQ(Keys({"n"}), 0);
    ASSERT_TRUE(Answered());
    EXPECT_EQ(answer_.load(), IDNO);
}

}  // namespace
