// Tabs 407 and 408 of the Microscope Setting window: controller button assignments against the
// engine's button commands.
#include "server/codec/device_packet.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// The tests act on the window, then compare three views of one assignment: the button's face, the
// engine's record and the reply to a packet. Window code is run on the window thread, and the
// engine's data is touched under its lock.
class ButtonPagesTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        std::lock_guard<std::mutex> hold(engine->Lock());
        // Both flags are set before a test opens a tab; with Remote at 0 the controls of tab 407
        // come up disabled, as the last test shows.
        data->Device.Ergo = 1;
        data->Device.Remote = 1;
    }
    Packet Exchange(const Packet& request)
    {
        // The simulated clock jumps by 10000 before each read so that the reply is due without
        // real waiting. When the request has bit 0x80 in byte 10 and the reply's word at 14 is
        // 0x0010, a second reply is read and returned in its place.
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
    ButtonRecord Ergo(int button)
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        // Buttons count from 1 and their records start at index 6, so button 10 is record 15. The
        // record is returned as a copy, which stays valid after the lock is released.
        return data->Buttons[6 + button - 1];
    }
    int Changed()
    {
        int answer = -1;
        // The cast gives null for another kind of page, so a tab of the Microscope Setting window
        // must be open when this is called.
        thread->Run([&] { answer = dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }
    int IndexOf(int list, const std::string& text)
    {
        const auto items = gt::Read(page, list).items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text) return int(i);
        return -1;
    }

    HWND page = nullptr;
};

TEST_F(ButtonPagesTest, ARotaryPairIsChosenWholeAndSaved)
{
    // Kept from before the save to prove that storing the rotary pair leaves an unrelated button
    // alone.
    const ButtonRecord tenth = Ergo(10);
    page = OpenSettingTab(408);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Changed(), 0);
    ASSERT_TRUE(gt::Click(page, 1067));
    EXPECT_EQ(gt::Read(page, 1067).check, UINT(BST_CHECKED));
    const int objective = IndexOf(IDC_ROTARY_FUNCTION_LIST, "Objective(21,22)");
    ASSERT_GE(objective, 0);
    ASSERT_TRUE(gt::SelectItem(page, IDC_ROTARY_FUNCTION_LIST, objective));
    EXPECT_EQ(gt::Read(page, 1067).text, "OBJ\n");
    EXPECT_TRUE(gt::Read(page, 236).visible);
    EXPECT_EQ(Changed(), 1);

    // A single function chosen for the rotary button is ignored.
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_ITEM_LIST, IndexOf(IDC_BUTTON_ITEM_LIST, "Path")));
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_FUNCTION_LIST, 1));
    EXPECT_EQ(gt::Read(page, 1067).text, "OBJ\n");

    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::Click(page, IDC_BUTTON_SAVE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Ergo buttons settings have been saved.");
    EXPECT_FALSE(gt::Read(page, 236).visible);
    EXPECT_EQ(Changed(), 0);

    const Packet reply = Exchange(Request(0x0B, 0xF6));
    ASSERT_NE(qxs::ReplyKindOf(reply), qxs::ReplyKind::Error);
    // Button n sits in the word at 14 + 2 * (n - 1), so the rotary pair, buttons 6 and 7, is read
    // at offsets 24 and 26.
    EXPECT_EQ(Word(reply, 14 + 2 * 5), 21);
    EXPECT_EQ(Word(reply, 14 + 2 * 6), 22);
    EXPECT_EQ(Ergo(6).Function, 21);
    EXPECT_EQ(Ergo(7).Function, 22);
    EXPECT_EQ(Ergo(10).Function, tenth.Function);
    EXPECT_EQ(Ergo(10).Item, tenth.Item);
}

TEST_F(ButtonPagesTest, ACommandReloadsTheErgoPage)
{
    page = OpenSettingTab(408);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(gt::Click(page, 232));
    const int group = IndexOf(IDC_BUTTON_ITEM_LIST, "Objective");
    ASSERT_GE(group, 0);
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_ITEM_LIST, group));
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_FUNCTION_LIST, 1));
    EXPECT_EQ(gt::Read(page, 232).text, "OBJ\nCCW");
    EXPECT_EQ(Changed(), 1);

    // One value goes to each of the ten buttons: the first gives button 1 function 12, and the
    // sixth and seventh give the rotary pair 9 and 10. The command arrives while the page holds an
    // unsaved edit.
    const Packet reply = Exchange(Request(0x03, 0xF6, {12, 0, 0, 0, 0, 9, 10, 0, 0, 0}));
    ASSERT_NE(qxs::ReplyKindOf(reply), qxs::ReplyKind::Error);
    // The refresh is carried out on the window thread, so that thread must work it off before the
    // faces are read.
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Ergo(1).Function, 12);
    EXPECT_EQ(gt::Read(page, 232).text, "DIA\nLAMP");
    EXPECT_EQ(gt::Read(page, 1067).text, "PATH\n");
    // The reload replaced the unsaved edit with the engine's values, so nothing is left to save.
    EXPECT_EQ(Changed(), 0);
}

TEST_F(ButtonPagesTest, TheRemoteModeGroupListsTheProfileNames)
{
    page = OpenSettingTab(407);
    ASSERT_NE(page, nullptr);
    const int group = IndexOf(IDC_BUTTON_ITEM_LIST, "MODE");
    ASSERT_GE(group, 0);
    EXPECT_EQ(gt::Read(page, IDC_BUTTON_ITEM_LIST).items.size(), 20u);
    ASSERT_TRUE(gt::Click(page, 1068));
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_ITEM_LIST, group));
    const auto items = gt::Read(page, IDC_BUTTON_FUNCTION_LIST).items;
    ASSERT_EQ(items.size(), 4u);
    // The list shows the function number after the name, while the button's face below shows the
    // name alone.
    EXPECT_EQ(items[0], "Use1(91)");
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_FUNCTION_LIST, 1));
    EXPECT_EQ(gt::Read(page, 1068).text, "Use2");

    // Without the remote controller every control is disabled and nothing counts as changed.
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->Device.Remote = 0;
    }
    // Another page is opened in between so that tab 407 is entered afresh with the changed flag.
    Open(IDC_STATUS);
    {
        gt::ScriptedResponder boxes;
        page = OpenSettingTab(407);
    }
    EXPECT_FALSE(gt::Read(page, 1175).enabled);
    EXPECT_FALSE(gt::Read(page, IDC_BUTTON_SAVE).enabled);
    EXPECT_EQ(Changed(), 0);
}

}  // namespace
