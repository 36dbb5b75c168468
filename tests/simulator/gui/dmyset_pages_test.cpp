// The Dummy Setting window's tabs: the system page and the four list pages, against the engine
// they set up.
#include "simulator/gui/pages/dmyset_list_page.h"
#include "simulator/gui/pages/radio_pair.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// The same text prepares the answer to the box and checks the box that came, so one spelling
// serves both.
constexpr const char* kSaveQuestion = "Settings have changed.\nDo you want to save the changes?";

// The tests prepare the engine's data, open a tab that loads it, edit the fields and then look at
// the stored data or the engine's replies. Data meant to appear on a page has to be edited before
// its tab is opened.
class DmysetPagesTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
    HWND OpenTab(int pageId)
    {
        Open(IDC_DUMMY_SETTING);
        // Pages are numbered from 301 and tabs from 0, so page 304 is tab 3. Null comes back when
        // the tab can't be selected, and callers assert on it.
        if (!SelectTab(pageId - 301)) return nullptr;
        return TabPageWindow();
    }
    int Changed()
    {
        int answer = -1;
        // The answer is 0 for no change, 1 for a valid change and 2 for input that the page
        // refuses. On the list pages a refusal also shows a box, so an extra call can upset a
        // count of boxes.
        thread->Run([&] { answer = dynamic_cast<CDlgDummySetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }
    void Save()
    {
        // The page's save is called directly instead of through its button. A successful save made
        // this way shows no box, whereas the button reports that the settings have been saved.
        thread->Run([&] { dynamic_cast<CDlgDummySetting*>(MainObject().CurrentPage())->CurrentTabPage()->SaveSettings(); });
    }
    // This changes the text without moving the focus. Where a page takes over a field when the
    // focus leaves it, the test has to move the focus itself.
    void SetText(int id, const char* text) { thread->Run([&] { SetDlgItemTextA(page, id, text); }); }
    template <class F>
    void Edit(F f)
    {
        // The edit runs with the engine's mutex held, and that mutex is not recursive, so the
        // function passed in must not call State or lock the engine again.
        std::lock_guard<std::mutex> hold(engine->Lock());
        f(*data);
    }
    CDummyData State()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return *data;
    }
    // The engine's answer to `request`; 1 when none comes.
    int Exchange(const Packet& request, Packet& reply)
    {
        engine->RouteSend(request.data());
        // Simulated time advances 10 per try, so a reply has 2000 in all to become due before the
        // exchange counts as unanswered.
        for (int i = 0; i < 200; ++i) {
            reply[0] = 1;
            if (engine->ReadDueReply(reply.data()) == 0) return 0;
            seams.now += 10;
        }
        return 1;
    }
    int LineOf(int list, const std::string& head)
    {
        const auto items = gt::Read(page, list).items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].rfind(head, 0) == 0) return int(i);
        return -1;
    }

    HWND page = nullptr;
};

TEST_F(DmysetPagesTest, SystemFieldsAreCheckedBeforeTheyAreStored)
{
    // The field is hexadecimal: 0x40 has to show as "40" and not as 64.
    Edit([](CDummyData& d) { d.Device.DeviceType = 0x40; });
    page = OpenTab(301);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gt::Read(page, IDC_SYS_DEVICE_TYPE).text, "40");
    EXPECT_EQ(Changed(), 0);

    // The device type takes exactly two hexadecimal digits, so "5" fails for its length and "4G"
    // for its letter, while "a5" is stored as 0xA5. Intervals run from 0 to 60000 with both ends
    // allowed, and "007" is refused although its value is in range.
    struct Case {
        int id;
        const char* text;
        const char* message;  // null: passes
    } cases[] = {
        {IDC_SYS_DEVICE_TYPE, "5", "Device Type data is out of range."},
        {IDC_SYS_DEVICE_TYPE, "4G", "Device Type data is out of range."},
        {IDC_SYS_DEVICE_TYPE, "a5", nullptr},
        {IDC_SYS_APP_INTERVAL, "60000", nullptr},
        {IDC_SYS_APP_INTERVAL, "0", nullptr},
        {IDC_SYS_APP_INTERVAL, "60001", "Interval data is out of range."},
        {IDC_SYS_MIC_INTERVAL, "-5", "Interval data is out of range."},
        {IDC_SYS_LYRA_INTERVAL, "007", "Interval data is out of range."},
        {IDC_SYS_LYRA_INTERVAL, "", "Interval data is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        // The old text is put back after a refusal, since a bad field left on the page would make
        // the following saves fail too.
        const std::string before = gt::Read(page, c.id).text;
        // This copy shows that a refused save stores nothing: all four values are compared, not
        // just the one whose field was wrong.
        const CDummyData stored = State();
        SetText(c.id, c.text);
        gt::ScriptedResponder boxes;
        Save();
        const CDummyData now = State();
        if (c.message) {
            ASSERT_FALSE(boxes.Boxes().empty());
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.id));
            EXPECT_EQ(now.Events.DefaultTime, stored.Events.DefaultTime);
            EXPECT_EQ(now.Events.DataTime, stored.Events.DataTime);
            EXPECT_EQ(now.Events.LyraDataTime, stored.Events.LyraDataTime);
            EXPECT_EQ(now.Device.DeviceType, stored.Device.DeviceType);
            EXPECT_EQ(Changed(), 2);
            SetText(c.id, before.c_str());
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_EQ(Changed(), 0);
        }
    }
    const CDummyData now = State();
    EXPECT_EQ(now.Device.DeviceType, 0xA5);
    // The interval accepted last was "0", after "60000"; the refused "60001" that followed must
    // not have replaced it.
    EXPECT_EQ(now.Events.DefaultTime, 0);
}

TEST_F(DmysetPagesTest, SystemSaveKeepsTheLaserBitAndNGSilencesTheController)
{
    // The value 2 has the lowest bit clear, so the page shows the window as hidden although the
    // number isn't zero. Saving with the window shown sets that bit and keeps the other one: 2
    // becomes 3.
    Edit([](CDummyData& d) { d.IsShowWindow = 2; });
    page = OpenTab(301);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gt::Read(page, IDC_SYS_SHOW_FALSE).check, UINT(BST_CHECKED));
    ASSERT_TRUE(gt::Click(page, IDC_SYS_SHOW_TRUE));
    ASSERT_TRUE(gt::Click(page, IDC_SYS_USB_NG));
    EXPECT_EQ(Changed(), 1);
    gt::ScriptedResponder boxes;
    boxes.Answer("System settings have been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_SYS_SAVE));
    EXPECT_EQ(State().IsShowWindow, 3);
    EXPECT_EQ(State().Device.USBCommunicateState, 0);
    Packet reply{};
    // With the USB state at 0 the engine gives no reply at all, so the exchange runs through its
    // tries and returns 1.
    EXPECT_EQ(Exchange(Request(0x28, 0xA0), reply), 1);
}

TEST_F(DmysetPagesTest, ErrorRowDrivesTheEngineAndIdTenIsRefused)
{
    page = OpenTab(304);
    ASSERT_NE(page, nullptr);
    // The row is found by its first two columns instead of a fixed index, and the index is kept to
    // read the same row after each edit.
    const int line = LineOf(IDC_ERROR_LIST, "21            A0");
    ASSERT_GE(line, 0);
    ASSERT_TRUE(gt::SelectItem(page, IDC_ERROR_LIST, line));
    EXPECT_EQ(gt::Read(page, IDC_LIST_COMMAND).text, "21");

    struct Case {
        int id;
        const char* text;
        const char* message;
    } cases[] = {
        {IDC_ERR_PROBABILITY, "101", "Please input data between 0-100."},
        {IDC_ERR_PROBABILITY, "abc", "Please input data between 0-100."},
        {IDC_ERR_ID, "10", "Please input data between 0-9."},
        {IDC_ERR_ID, "-1", "Please input data between 0-9."},
        {IDC_ERR_VALUE, "007", "Please input data between 0-100."},
        {IDC_ERR_PROBABILITY, "100", nullptr},
        {IDC_ERR_ID, "3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = gt::Read(page, c.id).text;
        gt::ScriptedResponder boxes;
        SetText(c.id, c.text);
        // The field is checked when the focus leaves it, so the focus is first put there and then
        // moved to the list. After a refusal it must be back in the field.
        ASSERT_TRUE(gt::Focus(page, c.id));
        ASSERT_TRUE(gt::Focus(page, IDC_ERROR_LIST));
        const std::string row = gt::Read(page, IDC_ERROR_LIST).items.at(size_t(line));
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.id));
            // The valid text goes back in before the focus moves again; otherwise leaving the
            // field would be refused a second time.
            SetText(c.id, before.c_str());
            ASSERT_TRUE(gt::Focus(page, IDC_ERROR_LIST));
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
    const std::string row = gt::Read(page, IDC_ERROR_LIST).items.at(size_t(line));
    EXPECT_EQ(row.size(), 55u);
    // The row has fixed columns: the probability takes three characters from 26 and the ID starts
    // at 39. A shorter value is padded with blanks, hence "3 ".
    EXPECT_EQ(row.substr(26, 3), "100");
    EXPECT_EQ(row.substr(39, 2), "3 ");
    EXPECT_EQ(Changed(), 1);

    gt::ScriptedResponder boxes;
    boxes.Answer("Error Probability have been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_LIST_SAVE));
    EXPECT_EQ(Changed(), 0);
    Packet reply{};
    // The random draw is pinned, and with a probability of 100 the move request has to fail. The
    // reply then carries the ID from the row, 3, at offset 14.
    seams.random = 0;
    ASSERT_EQ(Exchange(MoveRequest(0x21, 0xA0, 2), reply), 0);
    EXPECT_EQ(reply[10], 0xE1);
    EXPECT_EQ(Word(reply, 14), 3);
}

TEST_F(DmysetPagesTest, ClearThenLeavingAsksTheSaveQuestion)
{
    // Entry 0 is the row shown when the tab opens, so its 40 appears in the field without a
    // selection.
    Edit([](CDummyData& d) { d.CommandInfo[0].ErrorProbability = 40; });
    page = OpenTab(304);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gt::Read(page, IDC_ERR_PROBABILITY).text, "40");
    gt::ScriptedResponder boxes;
    // Two questions come in this order: the first confirms the clearing, the second is asked on
    // leaving the tab with unsaved changes.
    boxes.Answer("Do you want to clear the settings?", IDYES);
    boxes.Answer(kSaveQuestion, IDYES);
    ASSERT_TRUE(gt::Click(page, IDC_LIST_CLEAR));
    EXPECT_EQ(gt::Read(page, IDC_ERR_PROBABILITY).text, "0");
    EXPECT_EQ(gt::Read(page, IDC_ERROR_LIST).items.at(0).substr(26, 3), "0  ");
    EXPECT_EQ(State().CommandInfo[0].ErrorProbability, 40);  // untouched until saved
    ASSERT_TRUE(SelectTab(0));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, kSaveQuestion);
    // Answering yes while leaving stores the cleared value, so the engine's 40 turns into 0
    // without a click on the save button.
    EXPECT_EQ(State().CommandInfo[0].ErrorProbability, 0);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(DmysetPagesTest, ListPageChecks)
{
    // Rows for one page stand together so that each tab is opened once. The string literals with
    // escapes are split before "0009" because a hexadecimal escape would otherwise take in the
    // digits that follow it.
    struct Case {
        int pageId;
        int id;
        const char* text;
        const char* message;  // null: passes
    } cases[] = {
        {305, IDC_ERR_ID, "A", "Please input data between 0000\xEF\xBD\x9E" "0009."},
        {305, IDC_ERR_ID, "09", nullptr},
        {305, IDC_ERR_ID, "", "Please input data between 0000\xEF\xBD\x9E" "0009."},
        {303, IDC_RESP_MAX, "60001", "Please input data between 0-60000."},
        {303, IDC_RESP_MAX, "0", "MinResponse Time should be less than MaxResponse Time."},
        {303, IDC_RESP_MIN, "-1", "Please input data between 0-60000."},
        {302, IDC_VER_VERSION, "", "Please input data within 0-6 characters."},
        {302, IDC_VER_VERSION, "1,2", "Please input data within 0-6 characters."},
        {302, IDC_VER_VERSION, "1.2.345", "Please input data within 0-6 characters."},
        {302, IDC_VER_CHECKSUM, "12G4", "Please input data within 0000-FFFF."},
        {302, IDC_VER_CHECKSUM, "12", "Please input data within 0000-FFFF."},
        {302, IDC_VER_PROGRAM, "", "Please input data within 0-8 characters."},
        {302, IDC_VER_PROGRAM, "AB,C", "Please input data within 0-8 characters."},
        {302, IDC_VER_PROGRAM, "ABCDEFGH", nullptr},
    };
    int open = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        if (open != c.pageId) {
            page = OpenTab(c.pageId);
            ASSERT_NE(page, nullptr);
            open = c.pageId;
            // Equal limits of 5 and 5 must pass. The minimum then goes down to 1, so the later
            // maximum of "0" lies within 0 to 60000 yet below the minimum, and brings up the
            // message about the order instead of the one about the range.
            if (c.pageId == 303) {  // maximum equal to the minimum passes
                SetText(IDC_RESP_MAX, "5");
                SetText(IDC_RESP_MIN, "5");
                ASSERT_EQ(Changed() == 2, false);
                SetText(IDC_RESP_MIN, "1");
            }
        }
        const std::string before = gt::Read(page, c.id).text;
        // The responder must be in place before Changed runs, because that call itself raises the
        // box. Each row makes the call just once, which keeps the expected count at one.
        gt::ScriptedResponder boxes;
        SetText(c.id, c.text);
        if (c.message)
            EXPECT_EQ(Changed(), 2);
        else
            EXPECT_NE(Changed(), 2);
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            // Refused text is replaced by the text before it, but accepted text stays: after "09"
            // passes, that is what the empty ID is turned back to.
            SetText(c.id, before.c_str());
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
}

TEST_F(DmysetPagesTest, VersionAndResponseTimeSaveTheirLines)
{
    page = OpenTab(302);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gt::Read(page, IDC_VERSION_LIST).items.size(), 10u);  // controllers 0 to 9
    ASSERT_TRUE(gt::SelectItem(page, IDC_VERSION_LIST, 2));
    SetText(IDC_VER_VERSION, "2.1");
    // The checksum is read as hexadecimal in either case, so "beef" is stored as 0xBEEF.
    SetText(IDC_VER_CHECKSUM, "beef");
    // The focus passes through the checksum field only, yet the version text set beside it must be
    // stored as well.
    ASSERT_TRUE(gt::Focus(page, IDC_VER_CHECKSUM));
    ASSERT_TRUE(gt::Focus(page, IDC_VERSION_LIST));
    gt::ScriptedResponder boxes;
    boxes.Answer("CPU version information have been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_LIST_SAVE));
    CDummyData now = State();
    EXPECT_STREQ(now.Versions[2].Version, "2.1");
    EXPECT_EQ(now.Versions[2].Checksum, 0xBEEF);

    ASSERT_TRUE(SelectTab(2));
    // Tab 2 is page 303, which has a window of its own; without the new handle the calls below
    // would still address the version page.
    page = TabPageWindow();
    ASSERT_TRUE(gt::Click(page, IDC_RESP_COUNT));
    // The state after the click is read back instead of assumed, so the test holds whichever way
    // the box was set before.
    const bool counted = gt::Read(page, IDC_RESP_COUNT).check == BST_CHECKED;
    // The last column starts at 71 and is three characters wide, which is why "No " ends in a
    // blank.
    EXPECT_EQ(gt::Read(page, IDC_RESPONSE_LIST).items.at(0).substr(71), counted ? "Yes" : "No ");
    SetText(IDC_RESP_MAX, "900");
    SetText(IDC_RESP_MIN, "800");
    ASSERT_TRUE(gt::Focus(page, IDC_RESP_MIN));
    ASSERT_TRUE(gt::Focus(page, IDC_RESPONSE_LIST));
    // The second answer is added to the same responder just before the second save, which reports
    // with a text of its own.
    boxes.Answer("Response Time settings haved been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_LIST_SAVE));
    now = State();
    EXPECT_EQ(now.CommandInfo[0].MaxResponseTime, 900);
    EXPECT_EQ(now.CommandInfo[0].MinResponseTime, 800);
    EXPECT_EQ(now.CommandInfo[0].IsCountValue, counted ? 1 : 0);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

}  // namespace
