// Tab 202 of the Operation window: the controllers' buttons as a pad that performs their
// functions on the simulator state.
#include "platform/fs/profile.h"
#include "platform/testing/sandbox.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

constexpr int kLeft1 = 1045;
// Index into Buttons, while kLeft1 is the control's id. The remote records start at 0 and the ergo
// records at kErgoFirst, so a record index is never a control id.
constexpr int kLeftRecord = 16;  // LeftButton1
constexpr int kRemote1 = 1050, kRemote2 = 1051;
constexpr int kErgoFirst = 6;
constexpr const char* kFailed = "Operation failed.";

// The tests write button assignments and device state straight into the simulator data, click the
// pad and read the state back. SetUp turns the controllers on but leaves the pad closed, so that a
// test can first change what the page reads when it opens.
class ErgoRemotePageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        Edit([](CDummyData& d) {
            d.Device.QxEMain = 1;
            d.Device.Ergo = 1;
            d.Device.Remote = 1;
            for (ButtonRecord& b : d.Buttons) b.Item = 0;
        });
    }
    void OpenPad()
    {
        Open(IDC_OPERATION);
        ASSERT_TRUE(SelectTab(1));
        page = TabPageWindow();
        ASSERT_NE(page, nullptr);
    }
    // Runs f under the engine lock. f must not call Edit or State, which would lock the same
    // non-recursive mutex again.
    template <class F>
    void Edit(F f)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    // The copy is finished before the lock is released, so a test can examine it at leisure
    // without holding up the engine.
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return *data;
    }

    HWND page = nullptr;
};

TEST_F(ErgoRemotePageTest, FunctionsChangeTheStateOrFailOnce)
{
    OpenPad();
    // The cases run in order on one state and build on each other. The first leaves the light path
    // at position 2, where the two L100/E100 cases start: the first of them goes to 1, the second
    // back to 2. Reordering them changes the expected values.
    struct Case {
        const char* name;
        int id;
        std::function<void(CDummyData&)> setup;
        std::function<int32_t(const CDummyData&)> result;
        int32_t expected;
        bool fails;
    };
    auto path = [](const CDummyData& d) { return d.LightPath.PositionStatus; };
    const Case cases[] = {
        {"path E100 is the last port 1", 5,
         [](CDummyData& d) {
             d.Installed.OpticalPath = 1;
             // Port code 1 stands in the second slot, so the expected position is 2, counted from
             // one.
             d.LightPath.Port[0] = 2, d.LightPath.Port[1] = 1, d.LightPath.Port[2] = 3, d.LightPath.Port[3] = 4;
             d.LightPath.PositionStatus = 3;
         },
         path, 2, false},
        {"L100/E100 from E100", 11, [](CDummyData&) {}, path, 1, false},
        {"L100/E100 back", 11, [](CDummyData&) {}, path, 2, false},
        {"DIA shutter is Shutter2", 70,
         [](CDummyData& d) {
             d.Installed.Shutter1 = d.Installed.Shutter2 = 1;
             d.Shutter1.Type = 1, d.Shutter1.PositionStatus = 1;
             // Both shutters start at 1. The result packs them as Shutter2 times ten plus
             // Shutter1, so 21 means that Shutter2 moved to 2 and Shutter1 stayed.
             d.Shutter2.Type = 2, d.Shutter2.PositionStatus = 1;
         },
         [](const CDummyData& d) { return d.Shutter2.PositionStatus * 10 + d.Shutter1.PositionStatus; }, 21, false},
        {"no objectives", 17,
         [](CDummyData& d) {
             d.Installed.Objectives = d.Installed.ObjectivesNoLyra = 0;
             // A failing function must leave the state alone, so the expected position is this
             // starting value.
             d.Nosepiece.PositionStatus = 1;
         },
         [](const CDummyData& d) { return d.Nosepiece.PositionStatus; }, 1, true},
        {"objective address 3", 17, [](CDummyData& d) { d.Installed.Objectives = 2; },
         [](const CDummyData& d) { return d.Nosepiece.PositionStatus; }, 3, false},
        {"analyzer without an analyzer block", 39,
         [](CDummyData& d) {
             d.Installed.Filter1 = 1;
             d.FilterTurrets.Analyzer = 0;
             for (int32_t& m : d.FilterTurrets.Filter1.Mounted) m = 0;
             std::strcpy(d.FilterTurrets.FilterBlocks[0].Code, "U-MWU");
         },
         [](const CDummyData& d) { return d.FilterTurrets.Analyzer; }, 0, true},
        {"EX filter wraps down", 59,
         [](CDummyData& d) {
             d.Installed.EXFilter = 1;
             // Stepping down from position 1 wraps to 8.
             d.EXFilter.PositionStatus = 1;
         },
         [](const CDummyData& d) { return d.EXFilter.PositionStatus; }, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edit([&](CDummyData& d) {
            c.setup(d);
            // The pad is already open and is not reloaded, so the click has to use the assignment
            // found in the state at that moment.
            d.Buttons[kLeftRecord].Function = c.id;
        });
        gt::ScriptedResponder boxes;
        // The answer is prepared for each case, even one that should succeed; the check for an
        // empty box list below then catches an unexpected failure.
        boxes.Answer(kFailed, IDOK);
        ASSERT_TRUE(gt::Click(page, kLeft1));
        EXPECT_EQ(c.result(State()), c.expected);
        if (c.fails) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, kFailed);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
}

TEST_F(ErgoRemotePageTest, RotaryModeRemoteModesAndCaptionRefresh)
{
    Edit([](CDummyData& d) {
        d.Installed.Objectives = 2;
        d.Nosepiece.PositionStatus = 1;
        d.Buttons[kErgoFirst + 5].Function = 21;
        d.Buttons[kErgoFirst + 6].Function = 22;
        // kRemote2 - kRemote1 is 1, the second remote record.
        d.Buttons[kRemote2 - kRemote1].Function = 92;
        std::strcpy(d.Observation.Presets[1].Name, "FL2");
        d.Observation.ObservationMode = 1;
    });
    OpenPad();
    EXPECT_EQ(gt::Read(page, 1011).check, UINT(BST_CHECKED));
    EXPECT_EQ(gt::Read(page, 1019).text, "OBJ\nCW");
    EXPECT_EQ(gt::Read(page, 1020).text, "OBJ\nCCW");
    ASSERT_TRUE(gt::Click(page, 1020));
    // Counter-clockwise from position 1 wraps to 6, and the clockwise click below wraps back to 1.
    EXPECT_EQ(State().Nosepiece.PositionStatus, 6);
    ASSERT_TRUE(gt::Click(page, 1019));
    EXPECT_EQ(State().Nosepiece.PositionStatus, 1);

    EXPECT_EQ(gt::Read(page, kRemote2).text, "FL2");
    ASSERT_TRUE(gt::Click(page, kRemote2));
    // Modes count from one and Presets from zero, so Presets[1], whose name is the caption, is
    // mode 2.
    EXPECT_EQ(State().Observation.ObservationMode, 2);
    ASSERT_EQ(engine->SaveSettings(), 0);  // what the unload writes
    const std::string file = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxObservation.ini";
    // The default of 0 makes a missing file or key fail the comparison.
    EXPECT_EQ(GetPrivateProfileIntA("Observation", "ObservationMode", 0, file.c_str()), 2u);

    ASSERT_TRUE(gt::Click(page, 1021));
    EXPECT_EQ(State().Runtime.PanelFlag, 1);

    // A controller command that reassigns the ergo buttons reloads the captions.
    Packet request = Request(0x03, 0xF6, {12, 0, 0, 0, 0, 9, 10, 0, 0, 0});
    engine->RouteSend(request.data());
    Packet reply{};
    // The clock moves only when the test moves it, so each empty try adds 10 until the reply falls
    // due, up to 2000 in all. The first byte is the selector and is set again before each read.
    for (int i = 0; i < 200; ++i) {
        reply[0] = 1;
        if (engine->ReadDueReply(reply.data()) == 0) break;
        seams.now += 10;
    }
    // The refresh is handled by the window's own thread; the caption is read only after that has
    // settled.
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(gt::Read(page, 1013).text, "DIA\nLAMP");
}

TEST_F(ErgoRemotePageTest, WithoutTheErgoOnlyTheQuestionKeyStays)
{
    // Has to come before OpenPad, because the page settles what is enabled when it loads.
    Edit([](CDummyData& d) { d.Device.Ergo = 0; });
    OpenPad();
    for (int id : {1013, 1014, 1016, 1017, 1018, 1011, 1012, 1019, 1020}) {
        EXPECT_FALSE(gt::Read(page, id).enabled) << id;
        EXPECT_EQ(gt::Read(page, id).check, UINT(BST_UNCHECKED)) << id;
    }
    EXPECT_TRUE(gt::Read(page, 1021).enabled);
}

}  // namespace
