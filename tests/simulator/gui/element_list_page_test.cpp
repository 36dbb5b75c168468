// Tabs 402 to 405 of the Microscope Setting window, the element lists, shown on the filter
// block page: a custom entry edited, mounted and saved reaches the engine's answers and files.
#include "server/codec/device_packet.h"
#include "simulator/gui/pages/element_list_page.h"
#include "platform/fs/profile.h"
#include "simulator/settings/setting_file_access.h"
#include "simulator/settings/text_field.h"
#include "tests/simulator/engine/packet_helpers.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Drives the element list pages the way a user does, through clicks, selections and focus changes,
// then compares what the page shows with the engine's replies, its data and its files. A test
// opens its tab and stores the window in `page` before it calls the helpers, since they all work
// on that page.
class ElementListPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
    // Sends one request and returns its reply. The test clock is moved on by 10000 before each
    // read so that the reply is due. A second read happens only when byte 10 of the request has
    // bit 0x80 set and the first reply carries 0x0010 at offset 14; the second reply then replaces
    // the first.
    Packet Exchange(const Packet& request)
    {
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
    // Always 48 bytes from offset 14, zeros included, so callers cut out the part they compare.
    std::string Payload(const Packet& reply) { return std::string(reinterpret_cast<const char*>(reply.data() + 14), 48); }
    // Finds a row by the code kept as its item data, not by its position or text. Gives -1 when
    // the code is absent, which makes a following `items.at` throw rather than read a wrong row.
    int RowOf(int code)
    {
        const auto view = gt::Read(page, list);
        for (size_t i = 0; i < view.itemData.size(); ++i)
            if (view.itemData[i] == code) return int(i);
        return -1;
    }
    // Replaces a box's text and then moves the focus to `next`. Leaving the box is what makes the
    // page check and take the text, so setting the text alone would test nothing. A failed ASSERT
    // here ends only this helper, not the calling test.
    void Type(int box, const char* text, int next)
    {
        ASSERT_TRUE(gt::Focus(page, box));
        ASSERT_TRUE(SetDlgItemTextA(page, box, text));
        ASSERT_TRUE(gt::Focus(page, next));
    }
    // Asks the shown tab page for its state on the windows' own thread: 0 is unchanged, 1 is
    // changed, 2 is a text that was refused. The current page must be the Microscope Setting
    // window, or the cast gives null.
    int Changed()
    {
        int answer = -1;
        thread->Run([&] { answer = dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }
    // Mounts custom entry 301 as "FB-301X"/"MYBLK" in Filter 1 pocket 2.
    void EditAndMount()
    {
        page = OpenSettingTab(402);
        ASSERT_NE(page, nullptr);
        // The pocket is chosen first: a later selection in the list mounts the entry in the pocket
        // chosen last.
        ASSERT_TRUE(gt::Click(page, 1068));
        ASSERT_TRUE(gt::SelectItem(page, list, RowOf(301)));
        EXPECT_TRUE(gt::Read(page, 219).visible);
        EXPECT_FALSE(gt::Read(page, IDC_ELEMENT_PRODUCT).readOnly);
        Type(IDC_ELEMENT_PRODUCT, "FB-301X", IDC_ELEMENT_NAME);
        Type(IDC_ELEMENT_NAME, "MYBLK", list);
        EXPECT_EQ(gt::Read(page, 1068).text, "MYBLK");
        const std::string row = gt::Read(page, list).items.at(size_t(RowOf(301)));
        EXPECT_EQ(row.substr(0, 3), "301");
        // A row is laid out in fixed columns: code from 0, product code from 12, name from 27.
        EXPECT_EQ(row.substr(12, 7), "FB-301X");
        EXPECT_EQ(row.substr(27, 5), "MYBLK");
        EXPECT_EQ(Changed(), 1);
    }

    HWND page = nullptr;
    const int list = IDC_FILTER_BLOCK_LIST;
};

TEST_F(ElementListPageTest, ASavedCustomBlockIsAnsweredAndWritten)
{
    EditAndMount();
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(gt::Click(page, IDC_ELEMENT_SAVE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Filter Block settings have been saved.");
    EXPECT_FALSE(gt::Read(page, 219).visible);
    EXPECT_EQ(Changed(), 0);

    // Six bytes are compared so that the zero ending the name is checked too.
    EXPECT_EQ(Payload(Exchange(Request(0x0B, 0xE4, {2}))).substr(0, 6), std::string("MYBLK\0", 6));
    const Packet mounts = Exchange(Request(0x19, 0xA3));
    ASSERT_NE(qxs::ReplyKindOf(mounts), qxs::ReplyKind::Error);
    // Offset 16 lies two bytes into the payload, the place of the second pocket; 301 is the entry
    // mounted there.
    EXPECT_EQ(Word(mounts, 16), 301);

    // The files are read only after this call, which writes the engine's settings out.
    ASSERT_EQ(engine->SaveSettings(), 0);
    char text[64] = {};
    GetPrivateProfileStringA("FilterBlockList", "301", "", text, sizeof text, engine->Path(IniFile::FilterBlock));
    EXPECT_STREQ(text, "FB-301X,MYBLK,");
    GetPrivateProfileStringA("ALF", "Filter1", "", text, sizeof text, engine->Path(IniFile::Command));
    EXPECT_EQ(std::string(text).substr(0, 6), "1,301,");
    // Filter 2 keeps its own mounts, so the edit touched Filter 1 alone.
    GetPrivateProfileStringA("ALF", "Filter2", "", text, sizeof text, engine->Path(IniFile::Command));
    EXPECT_STREQ(text, "1,2,3,4,5,6,");
}

TEST_F(ElementListPageTest, ItsOwnRefreshKeyDropsEdits)
{
    EditAndMount();
    // A refresh meant for another page must leave the unsaved edits in place.
    windows->RefreshPages(0x11A6);  // the BA filter's key
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Changed(), 1);
    windows->RefreshPages(0x03E4);
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_EQ(Changed(), 0);
    EXPECT_NE(gt::Read(page, 1068).text, "MYBLK");
}

TEST_F(ElementListPageTest, EntryTextsAreChecked)
{
    page = OpenSettingTab(402);
    ASSERT_NE(page, nullptr);
    // Codes 0 to 299 are fixed, so a custom entry is needed for the boxes to take text.
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(302)));
    struct Case {
        int box;
        const char* text;
        const char* message;  // null: accepted
    } cases[] = {
        {IDC_ELEMENT_NAME, "FIVEC", nullptr},
        {IDC_ELEMENT_NAME, "SIXCHR", "Please input name within 1-5 characters."},
        {IDC_ELEMENT_NAME, "A,B", "Please input name without commas or control characters."},
        {IDC_ELEMENT_NAME, "A\tB", "Please input name without commas or control characters."},
        {IDC_ELEMENT_PRODUCT, "", "Please input product code within 1-10 characters."},
        {IDC_ELEMENT_PRODUCT, "ABCDEFGHIJK", "Please input product code within 1-10 characters."},
        {IDC_ELEMENT_PRODUCT, "X,1", "Please input product code without commas or control characters."},
        {IDC_ELEMENT_PRODUCT, "ABCDEFGHIJ", nullptr},
    };
    // Each case has its own responder, so the count of boxes starts from zero. A refused text
    // keeps the focus in its box; a short valid text is then put in so that the focus can leave
    // and the next case starts clean. "SIXCHR", for example, has six characters against a limit of
    // five.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gt::ScriptedResponder boxes;
        Type(c.box, c.text, list);
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONERROR));
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.box));
            EXPECT_EQ(Changed(), 2);
            ASSERT_TRUE(SetDlgItemTextA(page, c.box, c.box == IDC_ELEMENT_NAME ? "OK" : "PC"));
            ASSERT_TRUE(gt::Focus(page, list));
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
}

TEST_F(ElementListPageTest, ClearAndTheAnalyzerRule)
{
    {
        // The engine's data is changed under its lock, and before the page opens so that the list
        // is filled from it. Existing ANALY entries are renamed first, leaving 305 and 306 as the
        // only two with that code.
        std::lock_guard<std::mutex> hold(engine->Lock());
        for (ElementRecord& r : data->FilterTurrets.FilterBlocks)
            if (qx::TextOf(r.Code) == "ANALY") qx::SetTextField(r.Code, "ANALZ");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[305].Code, "ANALY");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[305].Name, "AN-1");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[306].Code, "ANALY");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[306].Name, "AN-2");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[307].Code, "ANALYX");
        qx::SetTextField(data->FilterTurrets.FilterBlocks[307].Name, "AN-3");
    }
    page = OpenSettingTab(402);
    ASSERT_NE(page, nullptr);
    gt::ScriptedResponder boxes;
    // Row 5 brings up the refusal without the question, so this No is first used for row 303.
    boxes.Answer("Do you want to clear the settings?", IDNO);
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(5)));
    ASSERT_TRUE(gt::Click(page, IDC_ELEMENT_CLEAR));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The data of code 0-299 cannot be changed.");
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(303)));
    const std::string before = gt::Read(page, list).items.at(size_t(RowOf(303)));
    ASSERT_TRUE(gt::Click(page, IDC_ELEMENT_CLEAR));
    EXPECT_EQ(gt::Read(page, list).items.at(size_t(RowOf(303))), before);  // No
    boxes.Answer("Do you want to clear the settings?", IDYES);
    ASSERT_TRUE(gt::Click(page, IDC_ELEMENT_CLEAR));
    EXPECT_EQ(gt::Read(page, IDC_ELEMENT_PRODUCT).text, "----------");
    EXPECT_EQ(gt::Read(page, IDC_ELEMENT_NAME).text, "-----");

    // One analyzer in Filter 1: a second pocket refuses another, the pocket itself takes it again.
    const std::string refusal = "Two Filter1 pockets cannot corresponde to ANALY at the same time.";
    ASSERT_TRUE(gt::Click(page, 1175));
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(305)));
    EXPECT_EQ(gt::Read(page, 1175).text, "ANALY");
    ASSERT_TRUE(gt::Click(page, 1068));
    // Boxes are counted from here, so the one refusal below stands apart from the earlier
    // messages.
    const size_t shown = boxes.Boxes().size();
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(306)));
    ASSERT_EQ(boxes.Boxes().size(), shown + 1);
    EXPECT_EQ(boxes.Boxes().back().text, refusal);
    EXPECT_NE(gt::Read(page, 1068).text, "ANALY");
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(307)));  // only begins with ANALY
    EXPECT_EQ(gt::Read(page, 1068).text, "ANALYX");
    // Pocket 1175 already holds analyzer 305; swapping it for 306 leaves just one in the turret,
    // so no box appears.
    ASSERT_TRUE(gt::Click(page, 1175));
    ASSERT_TRUE(gt::SelectItem(page, list, RowOf(306)));
    EXPECT_EQ(boxes.Boxes().size(), shown + 1);
}

// The BA and EX filter pages have names of up to 10 characters and no product code; a page
// whose turret is not installed offers nothing and never counts as changed.
TEST_F(ElementListPageTest, NameOnlyPagesAndTurretsNotInstalled)
{
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->Installed.BAFilter = 1;
        data->Installed.EXFilter = 0;
    }
    page = OpenSettingTab(403);
    ASSERT_NE(page, nullptr);
    // `RowOf` searches the filter block list, so the row for code 300 is looked up here by hand.
    const int ba = IDC_BA_FILTER_LIST;
    const auto view = gt::Read(page, ba);
    int row = -1;
    for (size_t i = 0; i < view.itemData.size(); ++i)
        if (view.itemData[i] == 300) row = int(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(gt::SelectItem(page, ba, row));
    gt::ScriptedResponder boxes;
    Type(IDC_ELEMENT_NAME, "NINECHARS", ba);
    EXPECT_TRUE(boxes.Boxes().empty());
    // With no product column the name starts at 12; the trailing blank shows that a nine-character
    // name is padded.
    EXPECT_EQ(gt::Read(page, ba).items.at(size_t(row)).substr(12, 10), "NINECHARS ");
    Type(IDC_ELEMENT_NAME, "TENCHARSXX", ba);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please input name within 1-9 characters.");
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_ELEMENT_NAME, "NINECHARS"));
    ASSERT_TRUE(gt::Focus(page, ba));
    EXPECT_EQ(Changed(), 1);
    // The answer must be ready before the next tab is opened, because leaving a changed page asks
    // this question. Yes stores the name that is then read from the data.
    boxes.Answer("Settings have changed.\nDo you want to save the changes?", IDYES);
    page = OpenSettingTab(404);
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        EXPECT_EQ(qx::TextOf(data->BAFilter.Records[300].Name), "NINECHARS");
    }
    EXPECT_FALSE(gt::Read(page, IDC_EX_FILTER_LIST).enabled);
    EXPECT_FALSE(gt::Read(page, 1175).enabled);
    EXPECT_FALSE(gt::Read(page, IDC_ELEMENT_SAVE).enabled);
    EXPECT_EQ(Changed(), 0);
}

// An entry is kept in its file as "product,name,", so a comma inside a text would shift the
// fields. Blanks and hyphens pass; control characters, 0x7F among them, do not.
TEST_F(ElementListPageTest, StorableTexts)
{
    EXPECT_TRUE(IsStorableText("ABC-1 2"));
    EXPECT_FALSE(IsStorableText("A,B"));
    EXPECT_FALSE(IsStorableText("A\x01"));
    EXPECT_FALSE(IsStorableText("A\x7F"));
}

}  // namespace
