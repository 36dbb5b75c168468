// Page 102, "Status", on the engine: the display rules at their bounds, and the refresh keys.
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// The Status page only displays, so the tests change the simulator data and read its boxes. SetUp
// leaves the page closed: one test reopens it for each case to see a fresh load, the other keeps
// it open and sends refresh keys to see which boxes are rewritten.
class StatusPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
    template <class F>
    void Edit(F f)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    // Asks for the page window on each read, because a test may have opened a different page since
    // the last one.
    std::string Box(int id) { return gt::Read(PageWindow(), id).text; }
};

TEST_F(StatusPageTest, TheDisplayRulesAtTheirBounds)
{
    // Values outside a box's range are shown as blank, not clamped: the nosepiece at Min - 1, ND 7
    // even with Max at 9, and Lyra status 0 or 8. X is the exception and shows its number even
    // beyond Max.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything. Their changes stay in
        // the data for the cases that follow, which is why the one that removes the condenser
        // comes last.
        void (*set)(CDummyData&);
        int box;
        // Null stands for the X position as a number, worked out when the case runs because it
        // depends on the drive's Max.
        const char* shown;
    } cases[] = {
        {"nosepiece below Min", [](CDummyData& d) { d.Nosepiece.PositionStatus = d.Nosepiece.Min - 1; }, 1042, ""},
        {"nosepiece at Max", [](CDummyData& d) { d.Nosepiece.PositionStatus = d.Nosepiece.Max; }, 1042, "6"},
        {"X beyond Max is shown", [](CDummyData& d) { d.XDrive.PositionStatus = d.XDrive.Max + 5; }, 1036, nullptr},
        {"X at Min", [](CDummyData& d) { d.XDrive.PositionStatus = d.XDrive.Min; }, 1038, "Lower Limit"},
        {"X inside", [](CDummyData& d) { d.XDrive.PositionStatus = d.XDrive.Min + 1; }, 1038, "NoLimit"},
        {"X at Max", [](CDummyData& d) { d.XDrive.PositionStatus = d.XDrive.Max; }, 1038, "Upper Limit"},
        {"X animated", [](CDummyData& d) { d.XDrive.ForcedMoving = 1, d.XDrive.ActionStatus = 0; }, 1037, "Moving"},
        {"Z escaped", [](CDummyData& d) { d.ZDrive.RelatedControl = 1; }, 1076, "20000"},
        {"lamp 4 x Max + 3",
         [](CDummyData& d) { d.DiaLamp.Brightness.Max = 255, d.DiaLamp.Brightness.PositionStatus = 1023; }, 1057, "1023"},
        {"lamp above it",
         [](CDummyData& d) { d.DiaLamp.Brightness.Max = 255, d.DiaLamp.Brightness.PositionStatus = 1024; }, 1057, ""},
        {"ND 3", [](CDummyData& d) { d.Lumetra.NDFilter.Min = 1, d.Lumetra.NDFilter.Max = 6, d.Lumetra.NDFilter.PositionStatus = 3; }, 1065, "4"},
        {"ND 7", [](CDummyData& d) { d.Lumetra.NDFilter.Min = 1, d.Lumetra.NDFilter.Max = 9, d.Lumetra.NDFilter.PositionStatus = 7; }, 1065, ""},
        {"Lyra status 0", [](CDummyData& d) { d.Lyra.MeetingStatus = 0; }, 1048, ""},
        {"Lyra status 7", [](CDummyData& d) { d.Lyra.MeetingStatus = 7; }, 1048, "7"},
        {"Lyra status 8", [](CDummyData& d) { d.Lyra.MeetingStatus = 8; }, 1048, ""},
        {"camera idle shows its maker", [](CDummyData& d) { d.DSC1.FPGAStatus = 0, d.DSC1.Maker = 1; }, 1078, "RT-514"},
        {"camera exposing", [](CDummyData& d) { d.DSC1.FPGAStatus = 2, d.DSC1.Maker = 1; }, 1078, "Exposing"},
        {"condenser not connected", [](CDummyData& d) { d.Installed.Condenser = 0; }, 1045, ""},
    };
    Edit([](CDummyData& d) {
        // A device that is not installed can leave its box blank, which would hide the rule under
        // test, so these are installed first.
        for (int32_t* flag : {&d.Installed.XDrive, &d.Installed.ZDrive, &d.Installed.DiaLamp, &d.Installed.Lumetra,
                              &d.Installed.Lyra, &d.Installed.DSC1, &d.Installed.Condenser})
            *flag = 1;
        d.Installed.Objectives = 1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit(c.set);
        Open(IDC_STATUS);
        std::string expected = c.shown ? c.shown : "";
        if (!c.shown) {
            // The inner block releases the lock before the page is read.
            std::lock_guard<std::mutex> hold(engine->Lock());
            expected = std::to_string(data->XDrive.PositionStatus);
        }
        EXPECT_EQ(Box(c.box), expected);
        // Leaving the page makes the next Open load it again with the new data.
        Open(IDC_OPERATION);
    }
}

TEST_F(StatusPageTest, RefreshKeysRewriteTheirGroups)
{
    Edit([](CDummyData& d) {
        d.Installed.Objectives = 1;
        d.Installed.Shutter1 = 1;
        d.Installed.DSC1 = 1;
        d.Shutter1.PositionStatus = 1;
        d.DSC1.FPGAStatus = 0;
        d.DSC1.Maker = 2;
        d.Nosepiece.PositionStatus = 1;
    });
    Open(IDC_STATUS);
    EXPECT_EQ(Box(1052), "ON");
    EXPECT_EQ(Box(1078), "Kavro");

    engine->RouteSend(MoveRequest(0x21, 0xA0, 3).data());
    ASSERT_TRUE(gt::Settle(Main()));
    // The target shows as soon as the move starts, with "Moving" beside it; no motion cycle has
    // run yet.
    EXPECT_EQ(Box(1042), "3");
    EXPECT_EQ(Box(1044), "Moving");

    // Neither change is visible until a refresh key that covers its box arrives.
    Edit([](CDummyData& d) {
        d.Shutter1.PositionStatus = 2;
        d.DSC1.FPGAStatus = 4;
    });
    windows->RefreshPages(0x21B2);  // another shutter's key leaves them
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Box(1052), "ON");
    windows->RefreshPages(0x21B1);
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Box(1052), "OFF");
    // The camera's box is rewritten by the same key as the shutter's, although the key names only
    // the shutter.
    EXPECT_EQ(Box(1078), "Transfering");
}

}  // namespace
