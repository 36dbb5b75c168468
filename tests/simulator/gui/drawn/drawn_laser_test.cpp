// The laser unit page drawn on a private Xvfb: a person's clicks on the shutter radios, and the
// radios beside what a client reads of the unit (its page and its "29An" replies).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gui/test/test_driver.h"
#include "simulator/gui/dialog_templates.h"
#include "simulator/gui/laser_main.h"
#include "simulator/gui/pages/laser_normal_page.h"
#include "simulator/lasers/laser_status_page.h"
#include "tests/platform/gui/drawn/screenshot.h"
#include "tests/simulator/gui/drawn/drawn_fixture.h"
#include "tests/simulator/lasers/laser_fixture.h"

using namespace qxgui;
namespace gt = kp::gui::test;

namespace {

constexpr int kOpen[kLaserShutters] = {IDC_LASER_SHUTTER1_OPEN, IDC_LASER_SHUTTER2_OPEN, IDC_LASER_SHUTTER3_OPEN,
                                       IDC_LASER_SHUTTER4_OPEN, IDC_LASER_SHUTTER5_OPEN, IDC_LASER_SHUTTER6_OPEN};
constexpr int kClose[kLaserShutters] = {IDC_LASER_SHUTTER1_CLOSE, IDC_LASER_SHUTTER2_CLOSE, IDC_LASER_SHUTTER3_CLOSE,
                                        IDC_LASER_SHUTTER4_CLOSE, IDC_LASER_SHUTTER5_CLOSE, IDC_LASER_SHUTTER6_CLOSE};

class DrawnLaser : public DrawnGuiTest {
protected:
    bool DrivesTheMouseAndKeys() const override { return true; }

    Packet Exchange(const Packet& request) { return ExchangeWithLaser(request); }
    // Bit k set where the window checks "Open" of shutter k + 1.
    int ShownOpen()
    {
        int mask = 0;
        for (int k = 0; k < kLaserShutters; ++k)
            if (gt::Read(page, kOpen[k]).check == UINT(BST_CHECKED)) mask |= 1 << k;
        return mask;
    }
    // What a client reads: the page's byte 7, and the "29An" replies (-1 when they differ).
    int ReadOpen()
    {
        uint8_t bytes[64] = {};
        {
            std::lock_guard<std::mutex> hold(engine->Lock());
            LaserStatusPage::Compose(data->QM5RLaser, bytes);
        }
        int replies = 0;
        for (int k = 0; k < kLaserShutters; ++k)
            replies |= (Exchange(LaserRequest(0x29, static_cast<uint8_t>(0xA1 + k)))[17] & 1) << k;
        return replies == bytes[7] ? replies : -1;
    }
    // With KP_DRAWN_SHOT set, the laser page as a PPM file there, for a person to look at.
    void Shot(const char* name)
    {
        const char* dir = std::getenv("KP_DRAWN_SHOT");
        if (dir == nullptr) return;
        RECT r;
        GetWindowRect(page, &r);
        kp::testing::Screenshot shot =
            kp::testing::Grab(xvfb_->Display(), r.left, r.top, r.right - r.left, r.bottom - r.top);
        FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
        if (f == nullptr) return;
        std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
        for (uint32_t p : shot.pixels) {
            const unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }

    HWND page = nullptr;
};

TEST_F(DrawnLaser, ShutterRadiosShowWhatAClientReadsAndTakeAPersonsClicks)
{
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->LightPath.PositionStatus = 2;  // the interlock may be released
        data->QM5RLaser.Controller = 1;
        data->QM5RLaser.Interlock = 0;
    }
    Open(IDC_4LASER_SETTING);
    auto* view = dynamic_cast<CDlg4LaserMain*>(MainObject().CurrentPage());
    ASSERT_NE(view, nullptr);
    page = view->NormalPage()->m_hWnd;
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_EQ(ShownOpen(), ReadOpen()) << "as loaded";

    Exchange(LaserRequest(0x21, 0xA2, Position(1)));  // a client opens shutter 2
    ASSERT_TRUE(WaitFor([&] { return (ShownOpen() & 0x02) != 0; }));
    ASSERT_EQ(ClickAt(Middle(page, kOpen[2])), 0);  // a person opens shutter 3
    ASSERT_TRUE(WaitFor([&] { return (ReadOpen() & 0x04) != 0; }));
    ASSERT_TRUE(WaitForDrawing());
    Shot("laser_shutters_open");
    EXPECT_EQ(ShownOpen(), ReadOpen());
    EXPECT_EQ(ShownOpen() & 0x0F, 0x06);

    ASSERT_EQ(ClickAt(Middle(page, kClose[1])), 0);  // and closes shutter 2
    ASSERT_TRUE(WaitFor([&] { return (ReadOpen() & 0x02) == 0; }));
    Exchange(LaserRequest(0x11, 0x42, Words({0})));  // the interlock reset closes them all
    ASSERT_TRUE(WaitFor([&] { return ShownOpen() == 0; }));
    ASSERT_TRUE(WaitForDrawing());
    Shot("laser_shutters_reset");
    EXPECT_EQ(ReadOpen(), 0);
}

}  // namespace
