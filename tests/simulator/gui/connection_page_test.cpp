// Page 101, "Connection": which main body and hub combinations the page accepts, what each
// allows, and what a save changes in the simulated microscope's answers.
#include "server/codec/device_packet.h"
#include "simulator/settings/setting_file_access.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Both texts are used to answer the boxes in Choose as well as to check them, so they must match
// the page's wording exactly.
const char* kBothNone = "The type of Main and Hub cannot be None at the same time.";
const char* kHubB = "Qx_E/Qx_EB and HUB-B cannot set at the same time.";

// Each test starts on the open Connection page, changes it through its controls and then checks
// the controls, the engine's data or the engine's replies. The stored window handle belongs to
// this page; a test that opens another page has to ask for that window anew.
class ConnectionPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        Open(IDC_CONNECTION);
        page = PageWindow();
        ASSERT_NE(page, nullptr);
    }
    kp::gui::ControlView View(int id) { return gt::Read(page, id); }
    bool Checked(int id) { return View(id).check == BST_CHECKED; }
    // Reaches main `m` and hub `h`, passing over refused steps on the way.
    void Choose(int m, int h)
    {
        gt::ScriptedResponder boxes;
        boxes.Answer(kBothNone, IDOK);
        boxes.Answer(kHubB, IDOK);
        // Hub 1 goes with all three main types, so it is the stepping stone between any two
        // accepted pairs. From (1,0) to (0,2) the path is (1,1), (0,1), (0,2); choosing main 0
        // first would have hit the refused pair (0,0).
        ASSERT_TRUE(gt::SelectItem(page, IDC_HUB_TYPE, 1));
        ASSERT_TRUE(gt::SelectItem(page, IDC_MAIN_TYPE, m));
        ASSERT_TRUE(gt::SelectItem(page, IDC_HUB_TYPE, h));
        // A failed ASSERT leaves only this helper and not the calling test, which would go on with
        // the wrong pair.
        ASSERT_EQ(View(IDC_MAIN_TYPE).selection, m);
        ASSERT_EQ(View(IDC_HUB_TYPE).selection, h);
    }
    Packet Exchange(const Packet& request)
    {
        // Simulated time moves 10000 ahead of each read to make the reply due. A second read
        // happens only if the request has bit 0x80 in byte 10 and the first reply holds 0x0010 at
        // offset 14.
        engine->RouteSend(request.data());
        Packet reply{};
        for (int i = 0; i < 2; ++i) {
            seams.now += 10000;
            reply = Packet{};
            reply[0] = 1;
            EXPECT_EQ(engine->ReadDueReply(reply.data()), 0);
            if ((request[10] & 0x80) == 0 || Word(reply, 14) != 0x0010) break;
        }
        return reply;
    }
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        // The whole data is copied under the lock, so callers can compare fields at leisure while
        // the engine goes on.
        return *data;
    }
    void Save()
    {
        // The responder lives only for this one click, so the count of one box covers the save and
        // nothing before it.
        gt::ScriptedResponder boxes;
        ASSERT_TRUE(gt::Click(page, IDC_CONNECTION_SAVE));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "The save is complete.");
        EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONINFORMATION));
    }

    HWND page = nullptr;
};

TEST_F(ConnectionPageTest, TheSixAcceptedCombinationsAndWhatTheyAllow)
{
    struct Case {
        int main, hub;
        bool condenserFree;  // both buttons enabled
        bool opticalPathForced;
        bool bottomForced;
        bool mainNormalShown;
    } cases[] = {
        {1, 0, false, true, false, false}, {2, 0, false, true, true, false}, {1, 1, true, true, false, false},
        {2, 1, true, true, true, false},   {0, 1, true, false, false, true}, {0, 2, true, false, false, true},
    };
    for (const Case& c : cases) {
        // The trace number joins both types: main 2 with hub 1 prints as 21.
        SCOPED_TRACE(c.main * 10 + c.hub);
        Choose(c.main, c.hub);
        EXPECT_EQ(View(1004).enabled, c.condenserFree);
        EXPECT_TRUE(View(1005).enabled);
        // Forced means both halves at once: one button disabled and its partner checked. In a row
        // that expects false, either half missing is enough.
        EXPECT_EQ(!View(1037).enabled && Checked(1036), c.opticalPathForced);
        EXPECT_EQ(!View(1039).enabled && Checked(1038), c.bottomForced);
        EXPECT_EQ(View(IDC_NOSEPIECE_NORMAL).visible, c.mainNormalShown);
        if (c.hub == 0) {
            EXPECT_FALSE(View(IDC_HUB_NOSEPIECE_NORMAL).enabled);
        }
        if (c.main == 0) {
            EXPECT_TRUE(Checked(IDC_HUB_NOSEPIECE_DISCONNECT));
        }
    }
}

TEST_F(ConnectionPageTest, RefusedCombinationsRevertWithTheirTexts)
{
    Choose(1, 0);
    // Two boxes are expected, one for each refused selection. The Choose call between them goes
    // from (1,0) over (1,1) to (2,1), all accepted pairs, and so adds none.
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::SelectItem(page, IDC_MAIN_TYPE, 0));
    EXPECT_EQ(View(IDC_MAIN_TYPE).selection, 1);
    Choose(2, 1);
    ASSERT_TRUE(gt::SelectItem(page, IDC_HUB_TYPE, 2));
    EXPECT_EQ(View(IDC_HUB_TYPE).selection, 1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, kBothNone);
    EXPECT_EQ(boxes.Boxes()[1].text, kHubB);
    for (const gt::Box& box : boxes.Boxes()) {
        EXPECT_EQ(box.caption, "Qx Dummy");
        EXPECT_EQ(box.icon, UINT(MB_ICONERROR));
    }
}

TEST_F(ConnectionPageTest, HubBKeepsTwoUnits)
{
    Choose(0, 2);
    ASSERT_TRUE(gt::Click(page, IDC_ALL_CONNECT));
    EXPECT_TRUE(Checked(1008));
    EXPECT_TRUE(Checked(1010));
    // With 1008 and 1010 connected both places are taken, so the other five connect buttons are
    // neither checked nor available. Disconnecting one unit below frees a place, and all five
    // become available again.
    for (int connect : {1004, 1022, 1020, 1028, 1034}) {
        EXPECT_FALSE(Checked(connect)) << connect;
        EXPECT_FALSE(View(connect).enabled) << connect;
    }
    ASSERT_TRUE(gt::Click(page, 1018));  // Filter -2 disconnected
    for (int connect : {1004, 1022, 1020, 1028, 1034}) EXPECT_TRUE(View(connect).enabled) << connect;
}

TEST_F(ConnectionPageTest, ADisconnectedCondenserIsRefusedShownEmptyAndStored)
{
    // The fixture starts with main 2 and hub 1, a pair for which the condenser buttons are
    // enabled; the click on 1005 depends on that.
    EXPECT_EQ(View(IDC_MAIN_TYPE).selection, 2);
    EXPECT_EQ(View(IDC_HUB_TYPE).selection, 1);
    ASSERT_TRUE(gt::Click(page, 1005));
    int changed = -1;
    thread->Run([&] { changed = MainObject().CurrentPage()->IsChanged(); });
    EXPECT_EQ(changed, 1);
    Save();
    thread->Run([&] { changed = MainObject().CurrentPage()->IsChanged(); });
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(State().Installed.Condenser, 0);

    // The save takes effect in the engine at once: a move request to the disconnected unit is now
    // answered with error 5.
    const Packet reply = Exchange(MoveRequest(0x21, 0xA2, 2));
    EXPECT_EQ(qxs::ReplyKindOf(reply), qxs::ReplyKind::Error);
    EXPECT_EQ(qxs::ReplyErrorNumber(reply), 5);

    Open(IDC_STATUS);
    EXPECT_EQ(gt::Read(PageWindow(), 1045).text, "");
    EXPECT_EQ(gt::Read(PageWindow(), 1050).text, "");
    ASSERT_EQ(engine->SaveSettings(), 0);
    // The default passed is 1, so the expected 0 can't come from a missing key; it must have been
    // written to the file.
    EXPECT_EQ(CSettingFileAccess::ReadInt("InstallationStatus", "Condenser", 1, engine->Path(IniFile::Command)), 0);
}

TEST_F(ConnectionPageTest, AMainBodyChangeResetsPortsItCannotCarry)
{
    // The fourth port starts at 6. Changing the main type from 2 to 1 and saving must bring the
    // four ports to 1, 2, 3, 4.
    EXPECT_EQ(State().LightPath.Port[3], 6);
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::SelectItem(page, IDC_MAIN_TYPE, 1));
    Save();
    const Packet reply = Exchange(Request(0x19, 0xA9));
    ASSERT_NE(qxs::ReplyKindOf(reply), qxs::ReplyKind::Error);
    EXPECT_EQ(State().Device.QxEMain, 1);
    const CDummyData d = State();
    EXPECT_EQ((std::vector<int32_t>{d.LightPath.Port[0], d.LightPath.Port[1], d.LightPath.Port[2], d.LightPath.Port[3]}),
              (std::vector<int32_t>{1, 2, 3, 4}));
    std::vector<int> answered;
    // The reply carries the ports as words at offsets 14, 16, 18 and 20, and they must agree with
    // the stored values.
    for (int i = 0; i < 4; ++i) answered.push_back(Word(reply, 14 + 2 * i));
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
