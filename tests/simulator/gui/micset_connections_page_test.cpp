// Tab 406 of the Microscope Setting window: shutter and camera connections, the filter turret's
// place and the buzzers, against the engine's connection commands.
#include "simulator/gui/pages/radio_pair.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Sets the engine's state, opens tab 406 on it, and then compares the controls with the state
// after clicks and commands. Selected and the control checks need page to be set by OpenSettingTab
// first.
class MicsetConnectionsTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
    // Changes the state under the engine's lock, since the window thread works with the same data.
    // The tests call it before the tab is opened, so the page starts from these values.
    template <class F>
    void Edit(F f)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    // Returns a copy, so the checks can go on after the lock is released.
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return *data;
    }
    int Selected(int id) { return gt::Read(page, id).selection; }
    // Asks the tab on the window thread, where its controls live. The Microscope Setting window
    // must be the current page, or the cast yields null.
    int Changed()
    {
        int answer = -1;
        thread->Run([&] { answer = dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }

    HWND page = nullptr;
};

TEST_F(MicsetConnectionsTest, RadioPairs)
{
    page = OpenSettingTab(406);
    ASSERT_NE(page, nullptr);
    struct Case {
        int32_t value;
        UINT first, second;
        // The two readers code the second button differently: GetRadioPair gives 0 for it and
        // GetRadioPair3 gives 2, which leaves 0 free for a pair without a clear choice.
        int32_t pair, pair3;
    } cases[] = {{1, BST_CHECKED, BST_UNCHECKED, 1, 1}, {0, BST_UNCHECKED, BST_CHECKED, 0, 2}};
    for (const Case& c : cases) {
        thread->Run([&] { SetRadioPair(page, c.value, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF); });
        EXPECT_EQ(gt::Read(page, IDC_BUZZER_MAIN_ON).check, c.first);
        EXPECT_EQ(gt::Read(page, IDC_BUZZER_MAIN_OFF).check, c.second);
        thread->Run([&] { SetRadioPair(page, 5, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF); });  // changes nothing
        EXPECT_EQ(gt::Read(page, IDC_BUZZER_MAIN_ON).check, c.first);
        int32_t pair = -1, pair3 = -1, none = -1;
        thread->Run([&] {
            pair = GetRadioPair(page, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF);
            pair3 = GetRadioPair3(page, IDC_BUZZER_MAIN_ON, IDC_BUZZER_MAIN_OFF);
            // CheckDlgButton sets each button by itself, without the switching that a click
            // causes. Both end up checked, and GetRadioPair3 reports that as 0.
            CheckDlgButton(page, IDC_BUZZER_REMOTE_ON, BST_CHECKED);
            CheckDlgButton(page, IDC_BUZZER_REMOTE_OFF, BST_CHECKED);
            none = GetRadioPair3(page, IDC_BUZZER_REMOTE_ON, IDC_BUZZER_REMOTE_OFF);
        });
        EXPECT_EQ(pair, c.pair);
        EXPECT_EQ(pair3, c.pair3);
        EXPECT_EQ(none, 0);
    }
}

// Shutter 1 holds type 1 and shutter 2 type 2. Type 3 is free and passes silently; type 1 is
// taken, so the page shows the error and puts the list back to the stored 2, not to the 3 chosen
// just before.
TEST_F(MicsetConnectionsTest, AShutterConflictRevertsToTheStoredType)
{
    Edit([](CDummyData& d) {
        d.Installed.Shutter1 = d.Installed.Shutter2 = 1;
        d.Shutter1.Type = 1, d.Shutter1.Maker = 1;
        d.Shutter2.Type = 2, d.Shutter2.Maker = 2;
    });
    page = OpenSettingTab(406);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Selected(IDC_SHUTTER1_TYPE), 1);
    EXPECT_EQ(Selected(IDC_SHUTTER2_TYPE), 2);
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::SelectItem(page, IDC_SHUTTER2_TYPE, 3));
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Changed(), 1);
    ASSERT_TRUE(gt::SelectItem(page, IDC_SHUTTER2_TYPE, 1));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The two shutters cannot correspond to the same device.");
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONERROR));
    EXPECT_EQ(Selected(IDC_SHUTTER2_TYPE), 2);  // the stored type, not the previous choice
    ASSERT_TRUE(gt::SelectItem(page, IDC_SHUTTER1_TYPE, 0));
    ASSERT_TRUE(gt::SelectItem(page, IDC_SHUTTER2_TYPE, 0));  // both "Disconnect" is allowed
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Covers both ways in which choices and state can overwrite each other: a command arriving while
// choices are unsaved, and a save while some units are not installed and their lists are blank.
TEST_F(MicsetConnectionsTest, ACommandDropsUnsavedChoicesAndSaveKeepsUnitsNotInstalled)
{
    Edit([](CDummyData& d) {
        d.Installed.Shutter1 = 1;
        d.Installed.Shutter2 = 0;
        d.Installed.DSC1 = 1;
        d.Installed.DSC2 = 0;
        d.Installed.Filter1 = 0;
        d.Shutter1.Type = 1, d.Shutter1.Maker = 1;
        d.Shutter2.Type = 3, d.Shutter2.Maker = 2;
        d.DSC1.Maker = 1, d.DSC1.LightPath = 1;
        d.DSC2.Maker = 2, d.DSC2.LightPath = 4;
        d.FilterTurrets.UpDownChange = 2;
    });
    page = OpenSettingTab(406);
    ASSERT_NE(page, nullptr);
    // Type 3 is stored, but a unit that is not installed shows no selection.
    EXPECT_EQ(Selected(IDC_SHUTTER2_TYPE), -1);
    EXPECT_FALSE(gt::Read(page, IDC_SHUTTER2_TYPE).enabled);
    EXPECT_FALSE(gt::Read(page, IDC_FILTER1_TOP).enabled);
    // The blank lists differ from the stored values, and yet this must not count as a change.
    EXPECT_EQ(Changed(), 0);

    ASSERT_TRUE(gt::SelectItem(page, IDC_DSC1_MAKER, 2));
    EXPECT_EQ(Changed(), 1);
    // The command sets shutter 1 to type 2. The page then reads the whole state again, so the
    // unsaved camera maker 2 falls back to the stored 1 and the page counts as unchanged.
    engine->RouteSend(Request(0x11, 0xB1, {2, 1}).data());
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Selected(IDC_DSC1_MAKER), 1);
    EXPECT_EQ(Selected(IDC_SHUTTER1_TYPE), 2);
    EXPECT_EQ(Changed(), 0);

    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::SelectItem(page, IDC_DSC1_PORT, 5));
    ASSERT_TRUE(gt::Click(page, IDC_BUZZER_MAIN_OFF));
    ASSERT_TRUE(gt::Click(page, IDC_CONNECTIONS_SAVE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Connection settings have been saved.");
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONINFORMATION));
    const CDummyData d = State();
    EXPECT_EQ(d.DSC1.LightPath, 5);
    EXPECT_EQ(d.Device.BuzzerEMain, 0);
    // The blank selections must not be written over the stored values: shutter 2, camera 2 and the
    // filter place keep what Edit gave them.
    EXPECT_EQ(d.Shutter2.Type, 3);
    EXPECT_EQ(d.Shutter2.Maker, 2);
    EXPECT_EQ(d.DSC2.Maker, 2);
    EXPECT_EQ(d.DSC2.LightPath, 4);
    EXPECT_EQ(d.FilterTurrets.UpDownChange, 2);
    EXPECT_EQ(Changed(), 0);
}

}  // namespace
