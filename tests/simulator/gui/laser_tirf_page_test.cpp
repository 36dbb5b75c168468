// Page 502 of the laser unit window, "MultiColorTIRF": the imitated exposure sequences and the
// path table's edit row.
#include <cstring>

#include "simulator/gui/laser_main.h"
#include "simulator/gui/pages/laser_tirf_page.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

const char* kFlagMessage = "The input path setting of multi-color is out of range.";

// Fixture for page 502. Each test must call Start first: laser and page stay null until it has
// shown the window.
class LaserTirfPageTest : public GuiTest {
protected:
    // Writes a two-path setup into the state, then shows the window and brings page 502 up, so the
    // page starts out from these values. A failed ASSERT in here ends only Start, not the test
    // that called it.
    void Start(int mode)
    {
        StartWindows();
        {
            // The lock is let go before the window thread is asked to run below. Run waits for
            // that thread, so a handler there wanting the same lock would otherwise never get it.
            std::lock_guard<std::mutex> hold(engine->Lock());
            QM5RLaserSettings& q = data->QM5RLaser;
            q.Tirf.Enable = 1;
            q.Tirf.VDInput = 1;
            q.Tirf.PathCount = 2;
            q.Tirf.Mode = mode;
            q.Tirf.Status = 0;
            const int32_t path1[8] = {1, 0, 1, 0, 0, 0, 1, 0};  // channel 7 is not installed
            const int32_t path2[8] = {0, 1, 0, 0, 0, 0, 0, 0};
            std::memcpy(q.Path[0], path1, sizeof path1);
            std::memcpy(q.Path[1], path2, sizeof path2);
            // The powers differ per channel, so a value in the wrong column shows up. Path 1 has
            // flags for channels 1, 3 and 7 and must show 100, 0, 300. Channel 7 stays 0 despite
            // its flag and its 700, because it is not installed.
            q.Aotf[0].PositionStatus = 100;
            q.Aotf[1].PositionStatus = 200;
            q.Aotf[2].PositionStatus = 300;
            q.Aotf[6].PositionStatus = 700;
        }
        thread->Run([this] { windows->Show(WindowSeam::Laser, nullptr, true); });
        laser = windows->LaserWindow()->m_hWnd;
        ASSERT_TRUE(gt::Click(laser, IDC_MULTI_COLOR_TIRF));
        page = windows->LaserWindow()->TirfPage()->m_hWnd;
        ASSERT_NE(page, nullptr);
    }
    std::string Text(int id) { return gt::Read(page, id).text; }
    // The power table's row of `path` as its eight values.
    std::vector<std::string> PowerRow(int path)
    {
        // Paths count from 1 and list items from 0. A missing row makes at() throw instead of
        // reading past the end.
        const std::string row = gt::Read(page, IDC_TIRF_POWER_LIST).items.at(size_t(path - 1));
        std::vector<std::string> values;
        // Each value runs from its fixed column to the next space. The last one may have no space
        // after it: find then gives npos, and substr takes the rest of the row.
        for (size_t column : {6, 19, 31, 44, 57, 70, 83, 96}) values.push_back(row.substr(column, row.find(' ', column) - column));
        return values;
    }
    // Returns a copy taken under the engine's lock, so the checks read one consistent state.
    MultiColorTirf Tirf()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return data->QM5RLaser.Tirf;
    }

    HWND laser = nullptr;
    HWND page = nullptr;
};

using Values = std::vector<std::string>;

TEST_F(LaserTirfPageTest, LiveWrapsToTheFirstPath)
{
    // Mode 0 goes on after the last path. With a path count of 2, the three starts below use paths
    // 1, 2 and 1 again.
    Start(0);
    ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_START));
    EXPECT_EQ(PowerRow(1), (Values{"100", "0", "300", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Text(IDC_TIRF_PATH_NO), "1");
    EXPECT_EQ(Text(IDC_TIRF_STATUS), "Busy");
    EXPECT_EQ(Tirf().Status, 1);
    // The path table cannot be changed while a sequence is under way.
    EXPECT_FALSE(gt::Read(page, IDC_TIRF_OK).enabled);
    ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_STOP));
    // Stop clears the powers of the path just exposed but does not end the sequence, so the next
    // start moves on to path 2.
    EXPECT_EQ(PowerRow(1), (Values{"0", "0", "0", "0", "0", "0", "0", "0"}));
    ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_START));
    EXPECT_EQ(PowerRow(2), (Values{"0", "200", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Text(IDC_TIRF_PATH_NO), "2");
    ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_STOP));
    ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_START));
    EXPECT_EQ(Text(IDC_TIRF_PATH_NO), "1");
    EXPECT_EQ(Text(IDC_TIRF_STATUS), "Busy");
}

TEST_F(LaserTirfPageTest, StrobeEndsAfterTheLastPath)
{
    // Mode 1 ends by itself: two rounds of start and stop use up the path count of 2.
    Start(1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_START));
        ASSERT_TRUE(gt::Click(page, IDC_EXPOSURE_STOP));
    }
    EXPECT_EQ(Text(IDC_TIRF_STATUS), "Ready");
    EXPECT_EQ(Text(IDC_TIRF_PATH_NO), "0");
    EXPECT_EQ(gt::Read(page, IDC_VD_STOP).check, UINT(BST_CHECKED));
    EXPECT_FALSE(gt::Read(page, IDC_EXPOSURE_START).enabled);
    EXPECT_FALSE(gt::Read(page, IDC_EXPOSURE_STOP).enabled);
    // The end of the sequence checks "Stop" on the page only. The stored VD input keeps its 1,
    // while the status goes back to 0.
    EXPECT_EQ(Tirf().VDInput, 1);
    EXPECT_EQ(Tirf().Status, 0);
}

// A refresh shows the state and writes nothing back: with the function disabled, VD input 1
// leaves "Stop" checked but enables both exposure buttons.
TEST_F(LaserTirfPageTest, ARefreshShowsWithoutWriting)
{
    Start(0);
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->QM5RLaser.Tirf.Enable = 0;
        data->QM5RLaser.Tirf.VDInput = 1;
        windows->RefreshPage(0x1352);
    }
    // The page catches up on the window thread, so its controls are read only after Settle.
    ASSERT_TRUE(gt::Settle(laser));
    EXPECT_EQ(gt::Read(page, IDC_VD_STOP).check, UINT(BST_CHECKED));
    EXPECT_TRUE(gt::Read(page, IDC_EXPOSURE_START).enabled);
    EXPECT_EQ(Tirf().VDInput, 1);
    // Channel labels follow power keys outside Analog mode only.
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->QM5RLaser.Aotf[0].PositionStatus = 555;
        // Controller 2 is Analog mode. The new power of 555 is stored, but the label keeps the 100
        // it had from Start until the same key comes with controller 1.
        data->QM5RLaser.Controller = 2;
        windows->RefreshPage(0x21B0);
    }
    ASSERT_TRUE(gt::Settle(laser));
    EXPECT_EQ(Text(IDC_TIRF_LABEL1), "Ch1:100");
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->QM5RLaser.Controller = 1;
        windows->RefreshPage(0x21B0);
    }
    ASSERT_TRUE(gt::Settle(laser));
    EXPECT_EQ(Text(IDC_TIRF_LABEL1), "Ch1:555");
}

TEST_F(LaserTirfPageTest, OKStoresOnlyFlagsOfZeroOrOne)
{
    Start(0);
    // The edit row holds path 1 from the start; row 7 does not load into it.
    EXPECT_EQ(Text(IDC_TIRF_CH1), "1");
    // Index 6 is path 7. As the edit row still holds path 1's flags, OK copies those into path 7:
    // channels 1, 3 and 7 become 1.
    ASSERT_TRUE(gt::SelectItem(page, IDC_TIRF_PATH_LIST, 6));
    EXPECT_EQ(Text(IDC_TIRF_CH1 + 2), "1");
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::Click(page, IDC_TIRF_OK));
    EXPECT_TRUE(boxes.Boxes().empty());
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        EXPECT_EQ(data->QM5RLaser.Path[6][0], 1);
        EXPECT_EQ(data->QM5RLaser.Path[6][2], 1);
        EXPECT_EQ(data->QM5RLaser.Path[6][6], 1);
    }

    ASSERT_TRUE(gt::SelectItem(page, IDC_TIRF_PATH_LIST, 6));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_TIRF_CH1 + 1, "2"));
    ASSERT_TRUE(gt::Click(page, IDC_TIRF_OK));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kFlagMessage);
    EXPECT_EQ(boxes.Boxes()[0].caption, "QM5R Dummy");
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONERROR));
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        // A refused OK leaves the stored flag as it was.
        EXPECT_EQ(data->QM5RLaser.Path[6][1], 0);
    }
    // The same check runs as the edit loses the focus, and gives the focus back.
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_CH1 + 1));
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_PATH_COUNT));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_TIRF_CH1 + 1));
    // Put right before the focus moves on, because leaving the edit with the 2 still in it would
    // raise the box again.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_TIRF_CH1 + 1, "0"));

    // A path count of 0 to 4 is stored as the edit is left; 5 is refused.
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_PATH_COUNT));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_TIRF_PATH_COUNT, "4"));
    // The count is checked and stored only when the focus leaves its edit, so each entry is
    // followed by a move to another control.
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_CH1));
    EXPECT_EQ(Tirf().PathCount, 4);
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_PATH_COUNT));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_TIRF_PATH_COUNT, "5"));
    ASSERT_TRUE(gt::Focus(page, IDC_TIRF_CH1));
    EXPECT_EQ(boxes.Boxes().back().text, "The input path count of multi-color is out of range.");
    // The refused 5 leaves the last accepted count in place.
    EXPECT_EQ(Tirf().PathCount, 4);
}

}  // namespace
