// The simulator's pages drawn with the shipped settings: every text a control draws fits the
// box the control draws it in (measured with the toolkit's own font metrics), and bordered
// statics show their frame. One test per family of pages, each on its own Xvfb.
#include <algorithm>
#include <functional>
#include <string>

#include "platform/base/clock.h"
#include "platform/gui/drawing_backend.h"
#include "platform/gui/fltk/control_painter.h"
#include "platform/gui/test/test_driver.h"
#include "tests/platform/gui/drawn/pop_up_window.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/platform/gui/drawn/xvfb_server.h"
#include "tests/simulator/gui/drawn/drawn_fixture.h"
#include "tests/simulator/gui/gui_fixture.h"

// Last: the toolkit's headers bring Xlib's macros.
#include <FL/Fl.H>
#include <FL/fl_draw.H>

using namespace kp::testing;
using namespace qxgui;
namespace gt = kp::gui::test;

namespace {

// The texts of `top`'s shown controls that do not fit their boxes, one line each.
std::string ClippedTexts(HWND top)
{
    kp::gui::ControlView view;
    if (!kp::gui::ViewOf(top, view)) return "no window\n";
    std::vector<kp::gui::ControlView> controls;
    VisibleControls(view, controls);
    std::string clipped;
    Fl::lock();  // the drawing thread holds the toolkit otherwise
    kp::gui::drawn::UseTextFont();
    for (const kp::gui::ControlView& c : controls)
        for (const kp::gui::drawn::Label& label : kp::gui::drawn::Labels(c)) {
            const int roomW = label.box.right - label.box.left, roomH = label.box.bottom - label.box.top;
            int w = label.wrap ? roomW : 0, h = 0;
            fl_measure(label.text.c_str(), w, h, 0);
            if (w > roomW || h > roomH)
                clipped += "control " + std::to_string(c.id) + " \"" + label.text + "\": " + std::to_string(w) + "x" +
                           std::to_string(h) + " in " + std::to_string(roomW) + "x" + std::to_string(roomH) + "\n";
        }
    Fl::unlock();
    return clipped;
}

// The family's pages, each shown in turn; `check` runs on every one.
struct Family {
    const char* name;
    int button;  // the main window's button that opens the first page
    int tabs;    // tabs of its host, 0 for a page without tabs
    std::vector<int> pageButtons;  // buttons on the page that show further pages
};

void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }

const Family kFamilies[] = {
    {"Connection", IDC_CONNECTION, 0, {}},
    {"Status", IDC_STATUS, 0, {}},
    {"Operation", IDC_OPERATION, 2, {}},
    {"MicroscopeSetting", IDC_MICROSCOPE_SETTING, 10, {}},
    {"DummySetting", IDC_DUMMY_SETTING, 5, {}},
    {"ThreeLaser", IDC_3LASER_SETTING, 0, {}},
    {"LaserUnit", IDC_4LASER_SETTING, 0, {IDC_NORMAL_CONTROL, IDC_MULTI_COLOR_TIRF}},
};

class DrawnPages : public DrawnGuiTest {
protected:
    void EachPage(const Family& family, const std::function<void(const std::string&)>& check)
    {
        gt::ScriptedResponder boxes;  // leaving an unchanged page asks nothing; any question is answered No
        Open(family.button);
        if (family.tabs == 0) check("page");
        for (int tab = 0; tab < family.tabs; ++tab) {
            ASSERT_TRUE(SelectTab(tab));
            check("tab " + std::to_string(tab));
        }
        HWND page = PageWindow();
        for (int button : family.pageButtons) {
            ASSERT_TRUE(gt::Click(page, button));
            check("after button " + std::to_string(button));
        }
    }

};

class TextFit : public DrawnPages, public ::testing::WithParamInterface<Family> {};

TEST_P(TextFit, NoControlTextIsClipped)
{
    EachPage(GetParam(), [&](const std::string& where) {
        ASSERT_TRUE(WaitForDrawing());
        const std::string clipped = ClippedTexts(Main());
        EXPECT_EQ(clipped, "") << where;
    });
}

INSTANTIATE_TEST_SUITE_P(Pages, TextFit, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

class DrawnControls : public DrawnPages {};

// The Sample tab's stage frame and its X and Y bars are bordered statics: a line shows on each
// of their edges.
TEST_F(DrawnControls, TheSampleFrameAndBarsShowTheirEdges)
{
    HWND page = OpenSettingTab(410);
    ASSERT_NE(page, nullptr);
    for (int id : {IDC_SAMPLE_FRAME, IDC_SAMPLE_XBAR, IDC_SAMPLE_YBAR}) {
        SCOPED_TRACE(id);
        const RECT r = gt::Read(page, id).screen;
        ASSERT_GT(r.right - r.left, 2);
        ASSERT_GT(r.bottom - r.top, 2);
        const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
        const POINT edges[] = {{mx, r.top}, {mx, r.bottom - 1}, {r.left, my}, {r.right - 1, my}};
        std::string missing;
        EXPECT_TRUE(WaitFor([&] {
            Screenshot shot = Grab(xvfb_->Display(), r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (shot.pixels.empty()) return false;
            missing.clear();
            for (const POINT& p : edges)
                if (shot.At(p.x, p.y) != 0x000000) missing += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
            return missing.empty();
        })) << "no line at " << missing;
    }
}

// The Observation page's mode buttons are push-like check boxes: each is drawn as a whole
// button (a shaded edge at its right end), not as a mark box at its left with a caption.
TEST_F(DrawnControls, PushLikeCheckBoxesAreDrawnAsButtons)
{
    constexpr uint32_t kFace = 0xD4D0C8;
    HWND page = OpenSettingTab(409);
    ASSERT_NE(page, nullptr);
    for (int id : {1175, 1068, 1069, 1071}) {
        SCOPED_TRACE(id);
        const RECT r = gt::Read(page, id).screen;
        const int my = (r.top + r.bottom) / 2;
        EXPECT_TRUE(WaitFor([&] {
            Screenshot shot = Grab(xvfb_->Display(), r.left, r.top, r.right - r.left, r.bottom - r.top);
            return !shot.pixels.empty() && shot.At(r.right - 1, my) != kFace && shot.At(r.left + 6, my) == kFace;
        }));
    }
}

// The Error tab's "Probability（%)" label holds a full-width parenthesis that no installed face
// has a glyph for: it is drawn just as the ASCII text is, with no empty box in its place, while
// the page's text stays as the template gives it.
TEST_F(DrawnControls, TheErrorTabsFullWidthParenthesisIsDrawnAsItsAsciiForm)
{
    const std::string asGiven = "Probability\xEF\xBC\x88%)", ascii = "Probability(%)";
    Open(IDC_DUMMY_SETTING);
    ASSERT_TRUE(SelectTab(3));
    HWND page = TabPageWindow();
    ASSERT_NE(page, nullptr);
    kp::gui::ControlView view;
    ASSERT_TRUE(kp::gui::ViewOf(page, view));
    const auto label = std::find_if(view.children.begin(), view.children.end(),
                                    [&](const kp::gui::ControlView& c) { return c.text == asGiven; });
    ASSERT_NE(label, view.children.end());
    const RECT r = label->screen;
    const auto shot = [&] { return Grab(xvfb_->Display(), r.left, r.top, r.right - r.left, r.bottom - r.top); };
    ASSERT_TRUE(WaitForDrawing());
    const Screenshot drawn = shot();
    ASSERT_GT(InkBox(drawn).Width(), 0);

    ASSERT_TRUE(SetWindowTextA(label->hwnd, ascii.c_str()));
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_TRUE(shot().pixels == drawn.pixels) << "the label as given differs from its ASCII form";
}

class DrawnFont : public DrawnPages {
protected:
    bool DrivesTheMouseAndKeys() const override { return true; }
};

// A drop-down list's dropped rows are written in the dialogs' font: a row's capitals stand as
// tall as those of the closed field. ("None", "HUB-A" and "HUB-B" have neither descenders nor
// ascenders above their capitals.)
TEST_F(DrawnFont, TheDroppedListWritesInTheDialogsFont)
{
    Open(IDC_CONNECTION);
    HWND page = PageWindow();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForDrawing());
    const kp::gui::ControlView hub = gt::Read(page, IDC_HUB_TYPE);
    ASSERT_EQ(hub.items, (std::vector<std::string>{"None", "HUB-A", "HUB-B"}));
    const RECT field = kp::gui::ComboFieldRect(hub.screen);
    const ScreenArea closed = InkBox(Grab(xvfb_->Display(), field.left + 3, field.top + 3,
                                          field.right - field.left - 24, field.bottom - field.top - 6));
    ASSERT_GT(closed.Height(), 0);

    ASSERT_EQ(RunTool({"xdotool", "mousemove", std::to_string((field.left + field.right) / 2),
                       std::to_string((field.top + field.bottom) / 2), "click", "1"}),
              0);
    ScreenRect list;
    ASSERT_TRUE(WaitFor([&] { return TopPopUp(xvfb_->Display(), list); }));
    const int rows = int(hub.items.size()), other = hub.selection == 0 ? 1 : 0;  // a row drawn black on grey
    const int top = list.top + list.height * other / rows, bottom = list.top + list.height * (other + 1) / rows;
    ScreenArea row;
    EXPECT_TRUE(WaitFor([&] {
        row = InkBox(Grab(xvfb_->Display(), list.left + 4, top + 2, list.width - 8, bottom - top - 4));
        return row.Height() > 0;
    }));
    EXPECT_EQ(row.Height(), closed.Height());
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(WaitFor([&] { return !TopPopUp(xvfb_->Display(), list); }));
}

}  // namespace
