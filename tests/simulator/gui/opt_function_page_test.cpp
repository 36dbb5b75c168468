// Tab 201 of the Operation window: every accessory by hand, against the engine's commands.
#include "simulator/gui/pages/opt_function_page.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

constexpr const char* kZMessage = "The input data of ZDrive is out of range.";
constexpr const char* kDiaMessage = "The input data of DIA is out of range.";
constexpr const char* kLyraMessage = "The input data of Lyra is out of range.";

// The tab is already open when a test begins. A test therefore edits the simulator data, calls
// Reload to make the page show it, works a control, and checks the result through the state or
// through a client's packet. Simulated time stands still unless a test or Exchange moves
// seams.now.
class FunctionPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        Open(IDC_OPERATION);
        page = TabPageWindow();
        ASSERT_NE(page, nullptr);
    }
    // Writes the data without telling the page; Reload is needed before the controls can be
    // expected to show it.
    template <class F>
    void Edit(F f)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return *data;
    }
    // Usable only while the Operation page is open with this tab in front; on another page the
    // inner cast gives null.
    CDlgOptFunction* Page() { return dynamic_cast<CDlgOptFunction*>(dynamic_cast<CDlgOperation*>(MainObject().CurrentPage())->CurrentTabPage()); }
    // LoadPage touches the controls, so it runs on the window thread and not on the test's.
    void Reload() { thread->Run([&] { Page()->LoadPage(); }); }
    kp::gui::ControlView View(int id) { return gt::Read(page, id); }
    // Sends a request and polls for its reply, moving the clock by 10 after each empty try, up to
    // 5000. Time thus passes as a side effect. A missing reply is reported with ADD_FAILURE,
    // because ASSERT macros cannot be used in a function that returns a value.
    Packet Exchange(const Packet& request)
    {
        engine->RouteSend(request.data());
        Packet reply{};
        for (int i = 0; i < 500; ++i) {
            reply[0] = 1;
            if (engine->ReadDueReply(reply.data()) == 0) return reply;
            seams.now += 10;
        }
        ADD_FAILURE() << "no reply";
        return reply;
    }
    // Changes the text without moving the focus, so the check made on leaving an edit does not run
    // yet. Some tests use this to leave a bad value waiting.
    void SetText(int id, const char* text) { thread->Run([&] { SetDlgItemTextA(page, id, text); }); }
    // Types into a numeric edit and leaves it.
    void Leave(int id, const char* text)
    {
        SetText(id, text);
        ASSERT_TRUE(gt::Focus(page, id));
        ASSERT_TRUE(gt::Focus(page, 1041));
    }

    HWND page = nullptr;
};

TEST_F(FunctionPageTest, ChoosingAnObjectiveTurnsTheNosepieceOnce)
{
    Edit([](CDummyData& d) {
        d.Installed.Objectives = 2;
        d.Nosepiece.PositionStatus = 1;
        // With the stopper on, the objective list can be disabled, so it is switched off for this
        // test.
        d.Nosepiece.RotationStop = 0;
        d.Nosepiece.ActionStatus = 0;
        for (int32_t& s : d.Nosepiece.Shelter) s = 0;
        d.ZDrive.SpecialMovementALF = 0;
    });
    Reload();
    EXPECT_EQ(View(1041).selection, 0);
    // List items count from zero and positions from one: item 2 asks for position 3.
    ASSERT_TRUE(gt::SelectItem(page, 1041, 2));
    Packet reply = Exchange(Request(0x29, 0xA0));
    EXPECT_EQ(Long32(reply, 14), 1);  // where it came from, while it turns
    // The word at 18 is 1 while the nosepiece turns and 0 once it has arrived.
    EXPECT_EQ(Word(reply, 18), 1);
    engine->MotionCycle();
    // A turn ends only when a motion cycle runs after enough time has passed, hence the jump
    // between the two cycles.
    seams.now += 60000;
    engine->MotionCycle();
    reply = Exchange(Request(0x29, 0xA0));
    EXPECT_EQ(Long32(reply, 14), 3);
    EXPECT_EQ(Word(reply, 18), 0);

    // The objective in place again: no move, nothing left moving.
    ASSERT_TRUE(gt::SelectItem(page, 1041, 2));
    EXPECT_EQ(State().Nosepiece.ActionStatus, 0);
    reply = Exchange(Request(0x29, 0xA0));
    EXPECT_EQ(Word(reply, 18), 0);

    // A client's move shows by refresh.
    reply = Exchange(MoveRequest(0x21, 0xA0, 5));
    // Lets the page handle the refresh from the start of the move; the second Settle below does
    // the same for its end.
    ASSERT_TRUE(gt::Settle(Main()));
    seams.now += 60000;
    engine->MotionCycle();
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(View(1041).selection, 4);
}

TEST_F(FunctionPageTest, TheRotationStopperHoldsTheObjectiveAboveItsHeight)
{
    Edit([](CDummyData& d) {
        d.Installed.Objectives = 2;
        d.Installed.ZDrive = 1;
        d.Nosepiece.RotationStop = 1;
        d.Nosepiece.RatationStopValue = 350000;
        // Exactly the stopper's height, which already counts as held.
        d.ZDrive.PositionStatus = 350000;
        d.Device.LimitFlag = 0;
        d.ZDrive.Min = 0, d.ZDrive.Max = 400000;
        d.ZDrive.RelatedControl = 0;
    });
    Reload();
    EXPECT_FALSE(View(1041).enabled);
    EXPECT_EQ(View(1018).check, UINT(BST_CHECKED));
    EXPECT_EQ(View(1056).text, "350000");
    // The track bar works in steps of 100: 350000 / 100 = 3500.
    EXPECT_EQ(View(1055).position, 3500);
    ASSERT_TRUE(gt::Click(page, 1023));
    EXPECT_TRUE(View(1041).enabled);
    // Z is still at the stopper's height, so it is the cleared flag that frees the list.
    EXPECT_EQ(State().Nosepiece.RotationStop, 0);
}

TEST_F(FunctionPageTest, ZDisplayFollowsEscapeAndLyraHold)
{
    Edit([](CDummyData& d) {
        d.Installed.ZDrive = 1;
        d.Installed.Lyra = 0;
        d.ZDrive.Min = 0, d.ZDrive.Max = 400000;
        d.ZDrive.PositionStatus = 150000;
        d.ZDrive.RelatedControl = 1;
    });
    Reload();
    // While escaped, the page shows 20000 in place of the stored 150000. Only the display differs:
    // the position is checked below and has not changed.
    EXPECT_EQ(View(1056).text, "20000");
    EXPECT_EQ(View(1055).position, 200);
    EXPECT_FALSE(View(1056).enabled);
    EXPECT_FALSE(View(1057).enabled);
    EXPECT_EQ(State().ZDrive.PositionStatus, 150000);

    struct Case {
        int32_t objectives, noLyra, status;
        bool enabled;
    } cases[] = {{1, 0, 4, false}, {1, 0, 5, false}, {1, 0, 3, true}, {0, 2, 4, true}};
    // With objectives that work with Lyra, status 4 or 5 locks the Z controls and status 3 leaves
    // them free. With only ObjectivesNoLyra installed, status 4 does not lock them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Edit([&](CDummyData& d) {
            // The escape set above disables the same controls, so it has to be off for the Lyra
            // status to decide.
            d.ZDrive.RelatedControl = 0;
            d.Installed.Objectives = c.objectives;
            d.Installed.ObjectivesNoLyra = c.noLyra;
            d.Installed.Lyra = 1;
            d.Lyra.AFControl.PositionStatus = 1;
            d.Lyra.MeetingStatus = c.status;
        });
        Reload();
        EXPECT_EQ(View(1056).enabled, c.enabled);
        EXPECT_EQ(View(1055).enabled, c.enabled);
        EXPECT_EQ(View(1057).enabled, c.enabled);
    }
}

TEST_F(FunctionPageTest, NumericEditsAreCheckedInOrder)
{
    Edit([](CDummyData& d) {
        d.Installed.ZDrive = d.Installed.XDrive = d.Installed.DiaLamp = 1;
        d.Device.LimitFlag = 0;
        d.ZDrive.Min = 0, d.ZDrive.Max = 400000, d.ZDrive.RelatedControl = 0;
        d.Installed.Lyra = 0;
        // The edit accepts up to 4 x Max + 3, which is 4 x 255 + 3 = 1023; 1024 is refused.
        d.DiaLamp.Brightness.Min = 0, d.DiaLamp.Brightness.Max = 255;
        d.DiaLamp.Switch.PositionStatus = 1;
    });
    Reload();
    struct Case {
        int id;
        const char* text;
        const char* message;
    } cases[] = {
        {1036, "1023", nullptr}, {1036, "1024", kDiaMessage}, {1056, "12a", kZMessage}, {1056, "007", kZMessage},
        {1056, "400001", kZMessage}, {1056, "123400", nullptr},
    };
    // For Z, a letter, leading zeros and a value one above Max are each refused with the same
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Kept so that a refused case can put back a valid text; otherwise the focus could not
        // leave the edit cleanly for the next case.
        const std::string before = View(c.id).text;
        gt::ScriptedResponder boxes;
        Leave(c.id, c.text);
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.id));
            SetText(c.id, before.c_str());
            ASSERT_TRUE(gt::Focus(page, 1041));
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
    EXPECT_EQ(State().DiaLamp.Brightness.PositionStatus, 1023);
    EXPECT_EQ(State().ZDrive.PositionStatus, 123400);
    // The track bar follows the accepted text: 123400 / 100 = 1234.
    EXPECT_EQ(View(1055).position, 1234);

    // Two bad edits: the first in check order is reported, the focus goes back to the one left.
    SetText(1036, "5000");
    gt::ScriptedResponder boxes;
    // Edit 1036 still holds 5000, which no leave has checked yet. Leaving 1052 checks all the
    // edits in order, so the DIA message comes first although 1052 is bad too.
    Leave(1052, "x");
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].text, kDiaMessage);
    EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, 1052));
}

TEST_F(FunctionPageTest, TheTirfTrackBarSetsTheMicrometer)
{
    Edit([](CDummyData& d) {
        d.Installed.Mirror = 1;
        d.Installed.MicroMeter = 1;
        d.Mirror.PositionStatus = 1;
        d.MicroMeter.Min = 0, d.MicroMeter.Max = 1500;
        d.MicroMeter.ActionStatus = 0;
        d.Tirf.Memory[1].Angle = 1200;
    });
    Reload();
    // Control 1086 + n shows Memory[n], so 1087 belongs to Memory[1].
    EXPECT_EQ(View(1088 - 1).text, "1200");
    // One step of the track bar is 10 micrometer units: 75 gives 750.
    ASSERT_TRUE(gt::MoveSlider(page, 1048, 75));
    EXPECT_EQ(View(1050).text, "750");
    const Packet reply = Exchange(Request(0x29, 0xA8));
    EXPECT_EQ(Long32(reply, 14), 750);

    // Angle memories hold micrometer values.
    ASSERT_TRUE(gt::Click(page, 1089));
    // Stores the current micrometer value in the memory chosen by the click before it; 1047 below
    // does the reverse and moves the micrometer to the chosen memory.
    ASSERT_TRUE(gt::Click(page, 1046));
    EXPECT_EQ(State().Tirf.Memory[3].Angle, 750);
    EXPECT_EQ(View(1089).text, "750");
    ASSERT_TRUE(gt::Click(page, 1087));
    ASSERT_TRUE(gt::Click(page, 1047));
    EXPECT_EQ(State().MicroMeter.PositionStatus, 1200);
    EXPECT_EQ(View(1048).position, 120);
}

// The micrometer handle a client sets ("14A8") and reads back ("1CA8") is the one the radios and
// the status page show, and a radio sets what the client reads.
TEST_F(FunctionPageTest, TheTirfHandleShownIsTheOneAClientReads)
{
    Edit([](CDummyData& d) {
        d.Installed.Mirror = 1;
        d.Installed.MicroMeter = 1;
        d.Mirror.PositionStatus = 1;
        d.MicroMeter.Handle = 0;
    });
    Reload();
    // Both arrays are indexed by the handle value, so their order matters.
    constexpr int kRadios[3] = {1044, 1045, 1061};
    constexpr const char* kShown[3] = {"Unused", "X Control", "Y Control"};
    // Starts at 2 because the handle is 0 beforehand; each request then makes a real change.
    for (uint16_t handle : {2, 1, 0}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(Word(Exchange(Request(0x14, 0xA8, {handle})), 8), 0);  // accepted, no data
        ASSERT_TRUE(gt::Settle(Main()));
        EXPECT_EQ(Word(Exchange(Request(0x1C, 0xA8)), 14), handle);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(View(kRadios[i]).check, UINT(i == handle ? BST_CHECKED : BST_UNCHECKED)) << kRadios[i];
    }
    ASSERT_TRUE(gt::Click(page, 1061));
    EXPECT_EQ(Word(Exchange(Request(0x1C, 0xA8)), 14), 2);

    for (uint16_t handle : {1, 2}) {
        SCOPED_TRACE(handle);
        Exchange(Request(0x14, 0xA8, {handle}));
        Open(IDC_STATUS);
        // Read through PageWindow, since page still refers to the window taken in SetUp.
        EXPECT_EQ(gt::Read(PageWindow(), 1043).text, kShown[handle]);
        Open(IDC_OPERATION);
    }
}

TEST_F(FunctionPageTest, LyraMemoryChecksTheOffset)
{
    Edit([](CDummyData& d) {
        d.Installed.Objectives = 2;
        d.Installed.Lyra = 1;
        d.Nosepiece.PositionStatus = 2;
        d.Lyra.AFControl.PositionStatus = 1;
        d.Lyra.OffsetLens.Min = 0, d.Lyra.OffsetLens.Max = 40000, d.Lyra.OffsetLens.Handle = 1;
        d.Lyra.OffsetLens.PositionStatus = 1000;
        // Nosepiece position 2 has its memory at index 1, as the array counts from zero.
        d.Nosepiece.ZDriveLyraPosition[1] = 500;
    });
    Reload();
    // One above Max, a letter, and a negative number.
    for (const char* bad : {"40001", "12a", "-1"}) {
        SCOPED_TRACE(bad);
        SetText(1125, bad);
        gt::ScriptedResponder boxes;
        // Sends the click message directly, without moving the focus to the button, so the box
        // counted below comes from the button's own check.
        thread->Run([&] { SendMessageA(page, WM_COMMAND, MAKEWPARAM(1064, BN_CLICKED), 0); });
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kLyraMessage);
        // A refused offset changes neither the stored memory nor the lens; an accepted one below
        // sets both.
        EXPECT_EQ(State().Nosepiece.ZDriveLyraPosition[1], 500);
        EXPECT_EQ(State().Lyra.OffsetLens.PositionStatus, 1000);
    }
    SetText(1125, "2500");
    thread->Run([&] { SendMessageA(page, WM_COMMAND, MAKEWPARAM(1064, BN_CLICKED), 0); });
    EXPECT_EQ(State().Nosepiece.ZDriveLyraPosition[1], 2500);
    EXPECT_EQ(State().Lyra.OffsetLens.PositionStatus, 2500);
}

TEST_F(FunctionPageTest, AModeSkipsAMovingZAndMovesTheMirrorRadios)
{
    Edit([](CDummyData& d) {
        d.Installed.ZDrive = d.Installed.Mirror = 1;
        d.ZDrive.PositionStatus = 100000;
        d.ZDrive.ActionStatus = 1;  // moving
        d.Mirror.PositionStatus = 1;
        ObservationPreset& mode = d.Observation.Presets[1];
        mode.Focus.Status = 1;
        mode.Focus.ZDrive = 5000;
        for (ObservationPair& p : mode.Pairs) p.Use = 0;
        // With Use cleared in the other pairs, the mirror is the only paired item this mode sets.
        mode.Pairs[7] = {1, 2};  // TIRF/EPI: EPI
    });
    Reload();
    EXPECT_EQ(View(1042).check, UINT(BST_CHECKED));
    ASSERT_TRUE(gt::SelectItem(page, 1049, 1));
    CDummyData now = State();
    EXPECT_EQ(now.Observation.ObservationMode, 2);
    // The mode asks for Z 5000, but a moving Z is skipped and keeps its 100000. The rest of the
    // mode is still applied.
    EXPECT_EQ(now.ZDrive.PositionStatus, 100000);
    EXPECT_EQ(now.Mirror.PositionStatus, 2);
    EXPECT_EQ(View(1043).check, UINT(BST_CHECKED));
    EXPECT_EQ(View(1042).check, UINT(BST_UNCHECKED));
    EXPECT_TRUE(View(1063).enabled);

    // Registration takes the current state into the selected mode.
    Edit([](CDummyData& d) {
        // No Reload follows, so registration has to take its values from the state and not from
        // what the page last showed.
        d.ZDrive.ActionStatus = 0;
        d.ZDrive.PositionStatus = 222200;
        d.Mirror.PositionStatus = 1;
    });
    ASSERT_TRUE(gt::Click(page, 1063));
    now = State();
    EXPECT_EQ(now.Observation.Presets[1].Focus.ZDrive, 222200);
    EXPECT_EQ(now.Observation.Presets[1].Pairs[7].Value, 1);
}

TEST_F(FunctionPageTest, LightPathPortsNameTheItemsAndPositionOneSetsTheInterlock)
{
    Edit([](CDummyData& d) {
        d.Installed.OpticalPath = 1;
        // Codes 2 and 6 give the names L100 and B100. Code 9 names nothing but still takes an
        // item, which keeps item n at position n + 1.
        d.LightPath.Port[0] = 2, d.LightPath.Port[1] = 1, d.LightPath.Port[2] = 6, d.LightPath.Port[3] = 9;
        // Starts away from position 1, so that loading the page does not set the interlock before
        // the first choice.
        d.LightPath.PositionStatus = 2;
        d.QM5RLaser.Interlock = 0;
    });
    Reload();
    const auto items = View(1029).items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "L100");
    EXPECT_EQ(items[2], "B100");
    EXPECT_EQ(items[3], "");  // no such port
    EXPECT_EQ(State().QM5RLaser.Interlock, 0);
    ASSERT_TRUE(gt::SelectItem(page, 1029, 0));
    EXPECT_EQ(State().LightPath.PositionStatus, 1);
    EXPECT_EQ(State().QM5RLaser.Interlock, 1);
    ASSERT_TRUE(gt::SelectItem(page, 1029, 1));
    // Leaving position 1 does not clear the interlock again.
    EXPECT_EQ(State().QM5RLaser.Interlock, 1);
}

}  // namespace
