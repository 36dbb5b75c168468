// Tab 410 of the Microscope Setting window: the sample rectangle as numbers and as a dragged
// picture over the stage range.
#include "platform/fs/profile.h"
#include "platform/testing/sandbox.h"
#include "simulator/gui/pages/micset_sample_page.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
namespace input = kp::gui::input;
using namespace qxgui;

namespace {

// Percent rounds down and keeps to 0 to 100. For 549999 in -550000 to 550000 the offset is 1099999
// of 1100000, which gives 99, not 100. A span of 4000000000 does not fit in 32 bits, so the
// calculation needs a wider type.
TEST(SampleConversion, WholePercentsWithinTheRange)
{
    struct Case {
        int32_t value, lo, hi, percent;
    } cases[] = {
        {50000, 0, 100000, 50},  {0, -550000, 550000, 50},        {-550000, -550000, 550000, 0},
        {549999, -550000, 550000, 99}, {550000, -550000, 550000, 100}, {7, 7, 7, 0},  // no span
        {-5, 0, 10, 0},          {20, 0, 10, 100},                 {2000000000, -2000000000, 2000000000, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(CDlgMicsetSample::Percent(c.value, c.lo, c.hi), c.percent) << c.value;
    // The way back from percent to value: half of the 1100000 span added to -550000 gives 0.
    EXPECT_EQ(CDlgMicsetSample::ValueAt(50, -550000, 550000), 0);
    EXPECT_EQ(CDlgMicsetSample::ValueAt(100, -2000000000, 2000000000), 2000000000);
    // Takes an edge, the frame's left side and its width: (150 - 30) * 100 / 300 is 40. A width of
    // 0 gives 0 instead of dividing by it.
    EXPECT_EQ(CDlgMicsetSample::EdgePercent(150, 30, 300), 40);
    EXPECT_EQ(CDlgMicsetSample::EdgePercent(150, 30, 0), 0);
}

// Compares three forms of the same rectangle: the engine's numbers, the edit fields, and the
// picture drawn within the frame. The stage ranges are chosen so that percents are easy to follow:
// one percent is 1000 units on both axes.
class SamplePageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        // The windows already run, so the state is changed under the lock. Tab 410 is not open yet
        // and will start from these values.
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->Installed.XDrive = 1;
        // Y is left out on purpose: its position field must stay empty although a position is
        // stored and drawn.
        data->Installed.YDrive = 0;
        data->XDrive.Min = 0, data->XDrive.Max = 100000, data->XDrive.PositionStatus = 25000;
        data->YDrive.Min = -50000, data->YDrive.Max = 50000, data->YDrive.PositionStatus = 0;
        data->Sample = SampleArea{10000, 60000, -20000, 20000};
    }
    int Changed()
    {
        int answer = -1;
        // Runs on the window thread. The cast needs the Microscope Setting window to be current.
        thread->Run([&] { answer = dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }
    void SetText(int id, const char* text) { thread->Run([&] { SetDlgItemTextA(page, id, text); }); }
    RECT Rect(int id) { return gt::Read(page, id).rect; }
    // Main window client pixels of a point of the page.
    POINT OnMain(LONG x, LONG y)
    {
        // The frame is known both in page and in screen coordinates, and their difference is the
        // page's origin. With the frame at 10 on the page and at 210 on the screen, the origin is
        // 200, and page point 15 becomes screen point 215.
        const RECT screen = gt::Read(page, IDC_SAMPLE_FRAME).screen;
        const RECT rect = Rect(IDC_SAMPLE_FRAME);
        POINT p{screen.left - rect.left + x, screen.top - rect.top + y};
        ScreenToClient(Main(), &p);
        return p;
    }
    bool Mouse(input::MouseAction action, LONG x, LONG y)
    {
        const POINT p = OnMain(x, y);
        // The mouse goes to the main window, so page points are converted to its client area
        // first.
        return gt::Mouse(Main(), action, p.x, p.y);
    }

    HWND page = nullptr;
};

TEST_F(SamplePageTest, ThePictureFollowsTheStateAndTheLimitTexts)
{
    page = OpenSettingTab(410);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_X).text, "25000");
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_Y).text, "");  // not installed
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_MIN_LABEL).text, "Min( X : 0 , Y : -50000 )");
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_MAX_LABEL).text, "Max( X : 100000 , Y : 50000 )");
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_XLABEL).text, "X:25000");
    EXPECT_TRUE(gt::Read(page, IDC_SAMPLE_AREA).hasBrush);
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_AREA).brush, COLORREF(0xFFFFFF));

    // Sizes are compared with the frame's real pixels, because these depend on the display's
    // dialog units. The order, first times percent and then divided by 100, matters for the
    // rounding.
    const RECT frame = Rect(IDC_SAMPLE_FRAME);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    const RECT xbar = Rect(IDC_SAMPLE_XBAR);
    EXPECT_EQ(xbar.right - xbar.left, 25 * width / 100);
    EXPECT_EQ(Rect(IDC_SAMPLE_XLABEL).left, xbar.right);
    const RECT ybar = Rect(IDC_SAMPLE_YBAR);
    EXPECT_EQ(ybar.bottom - ybar.top, 50 * height / 100);  // the stored position, though Y is not installed
    EXPECT_EQ(Rect(IDC_SAMPLE_YLABEL).top, ybar.bottom);
    const RECT area = Rect(IDC_SAMPLE_AREA);
    // XMin 10000 and XMax 60000 of 0 to 100000 are 10 and 60 percent.
    EXPECT_EQ(area.left, frame.left + 10 * width / 100);
    EXPECT_EQ(area.right, frame.left + 60 * width / 100);
    // YMin -20000 lies 30000 above the lower limit of -50000, thus 30 percent; YMax 20000 lies at
    // 70.
    EXPECT_EQ(area.top, frame.top + 30 * height / 100);
    EXPECT_EQ(area.bottom, frame.top + 70 * height / 100);

    // Text must be a plain whole number within the stage limits, so leading zeros, trailing
    // letters and empty text fail like a value out of range. Minimum and maximum are not compared
    // with each other: 80000 passes for XMin while XMax is 60000.
    struct Case {
        int id;
        const char* text;
        const char* message;  // null: passes
    } cases[] = {
        {IDC_SAMPLE_XMIN, "007", "The XMin Position of sample is out of range."},
        {IDC_SAMPLE_XMIN, "12a", "The XMin Position of sample is out of range."},
        {IDC_SAMPLE_XMIN, "", "The XMin Position of sample is out of range."},
        {IDC_SAMPLE_YMIN, "-50001", "The YMin Position of sample is out of range."},
        {IDC_SAMPLE_XMAX, "100001", "The XMax Position of sample is out of range."},
        {IDC_SAMPLE_YMAX, "50000", nullptr},   // the stage maximum itself
        {IDC_SAMPLE_XMIN, "80000", nullptr},   // above XMax still passes
        {IDC_SAMPLE_XMIN, "0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = gt::Read(page, c.id).text;
        gt::ScriptedResponder boxes;
        SetText(c.id, c.text);
        ASSERT_TRUE(gt::Focus(page, c.id));
        // Moving the focus to another field sets off the check, and a failed check must bring it
        // back.
        ASSERT_TRUE(gt::Focus(page, IDC_SAMPLE_X));
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.id));
            // Save refuses too and stores nothing.
            thread->Run([&] { dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->SaveSettings(); });
            // The second box comes from the save, which checks the fields again by itself.
            EXPECT_EQ(boxes.Boxes().size(), 2u);
            std::lock_guard<std::mutex> hold(engine->Lock());
            EXPECT_EQ(data->Sample.XMin, 10000);
            EXPECT_EQ(data->Sample.YMin, -20000);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
        // A refused text is replaced by the earlier one, while accepted texts stay and carry over
        // to the later cases.
        if (c.message) {
            SetText(c.id, before.c_str());
            ASSERT_TRUE(gt::Focus(page, IDC_SAMPLE_X));
        }
    }
    // The accepted XMin 0 and YMax 50000 remain in the fields, so the area now reaches the frame's
    // left and bottom edges.
    EXPECT_EQ(Rect(IDC_SAMPLE_AREA).left, frame.left);
    EXPECT_EQ(Rect(IDC_SAMPLE_AREA).bottom, frame.bottom);
}

// Drags the rectangle by its middle to the right, checks that it keeps its size and stays within
// the frame, and then saves the result down to the file.
TEST_F(SamplePageTest, ADragStopsAtTheFrameAndEndsOutsideIt)
{
    page = OpenSettingTab(410);
    ASSERT_NE(page, nullptr);
    const RECT frame = Rect(IDC_SAMPLE_FRAME);
    const RECT start = Rect(IDC_SAMPLE_AREA);
    const LONG y = (start.top + start.bottom) / 2;
    LONG x = (start.left + start.right) / 2;
    ASSERT_TRUE(Mouse(input::MouseAction::Down, x, y));
    // Steps of 20 pixels to the right until the mouse has left the frame.
    while (x + 20 < frame.right) {
        x += 20;
        ASSERT_TRUE(Mouse(input::MouseAction::Move, x, y));
        const RECT now = Rect(IDC_SAMPLE_AREA);
        EXPECT_LE(now.right, frame.right);
        // The rectangle is moved and not squeezed against the edge, so its width is the same after
        // each step.
        EXPECT_EQ(now.right - now.left, start.right - start.left);
    }
    const RECT stopped = Rect(IDC_SAMPLE_AREA);
    // The rectangle may stop short of the edge, but by less than one step of 20 pixels.
    EXPECT_GT(stopped.right, frame.right - 20);
    // The field is derived from the picture in whole percents. X runs from 0 to 100000, so an edge
    // at 98 percent reads 98000.
    EXPECT_EQ(gt::Read(page, IDC_SAMPLE_XMAX).text,
              std::to_string(CDlgMicsetSample::EdgePercent(stopped.right, frame.left, frame.right - frame.left) * 1000));
    // Out of the frame: the drag ends, and coming back moves nothing.
    ASSERT_TRUE(Mouse(input::MouseAction::Move, frame.right + 5, y));
    ASSERT_TRUE(Mouse(input::MouseAction::Move, frame.left + 5, y));
    EXPECT_EQ(Rect(IDC_SAMPLE_AREA).left, stopped.left);
    ASSERT_TRUE(Mouse(input::MouseAction::Up, frame.left + 5, y));
    EXPECT_EQ(Changed(), 1);

    gt::ScriptedResponder boxes;
    boxes.Answer("Sample information have been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_SAMPLE_SAVE));
    EXPECT_EQ(boxes.Unexpected(), 0);
    // A copy is taken so that the lock is free again before the fields are read and the settings
    // are written.
    SampleArea saved;
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        saved = data->Sample;
    }
    EXPECT_EQ(std::to_string(saved.XMax), gt::Read(page, IDC_SAMPLE_XMAX).text);
    ASSERT_EQ(engine->SaveSettings(), 0);  // what the unload writes
    const std::string file = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxApplication.ini";
    EXPECT_EQ(GetPrivateProfileIntA("Sample", "XMin", -1, file.c_str()), UINT(saved.XMin));
    EXPECT_EQ(GetPrivateProfileIntA("Sample", "XMax", -1, file.c_str()), UINT(saved.XMax));
    // The profile call returns an unsigned number. YMin can be negative, so the value is turned
    // back into a signed one before it is compared.
    EXPECT_EQ(int32_t(GetPrivateProfileIntA("Sample", "YMin", -1, file.c_str())), saved.YMin);
    EXPECT_EQ(GetPrivateProfileIntA("Sample", "YMax", -1, file.c_str()), UINT(saved.YMax));
}

// With minimum equal to maximum there is no span to divide by, and the percent is 0, so the bar
// has no width and the area starts at the frame's left edge.
TEST_F(SamplePageTest, AStageWithoutSpanDrawsAtZero)
{
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->XDrive.Min = data->XDrive.Max = 0;
        data->Sample.XMin = data->Sample.XMax = 0;
    }
    page = OpenSettingTab(410);
    ASSERT_NE(page, nullptr);
    const RECT frame = Rect(IDC_SAMPLE_FRAME);
    EXPECT_EQ(Rect(IDC_SAMPLE_XBAR).right, Rect(IDC_SAMPLE_XBAR).left);
    EXPECT_EQ(Rect(IDC_SAMPLE_AREA).left, frame.left);
    // An area with equal ends is still drawn one pixel wide.
    EXPECT_EQ(Rect(IDC_SAMPLE_AREA).right, frame.left + 1);
    // Drawing the widened area must not count as an edit.
    EXPECT_EQ(Changed(), 0);
}

}  // namespace
