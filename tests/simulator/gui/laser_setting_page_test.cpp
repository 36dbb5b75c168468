// Page 106, the three-laser unit, on the engine: its radios act at once, its texts are stored by
// "Save" or the save question, and the unit's commands show on it.
#include <cstring>

#include "platform/gui/input_injection.h"

#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Tests compare these with the whole text of a box, line break included, so a change of wording in
// the page must be made here too.
const char* kLaserSaveQuestion = "Settings have changed.\nDo you want to save the changes?";
const char* kVersionMessage = "Please input version with V*.** format.";
const char* kNameMessage = "Please input program name within 1-15 characters.";

// Every test starts with page 106 open. `page` is a plain window handle, so a test that leaves the
// page and comes back must fetch it again.
class LaserSettingPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        Open(IDC_3LASER_SETTING);
        page = PageWindow();
        ASSERT_NE(page, nullptr);
    }
    // Empties the edit first, so the typed text replaces the old one instead of joining it.
    void Type(int edit, const char* text)
    {
        ASSERT_TRUE(SetDlgItemTextA(page, edit, ""));
        ASSERT_TRUE(gt::TypeText(page, edit, text));
    }
    bool Checked(int id) { return gt::Read(page, id).check == BST_CHECKED; }
    // The window thread works on the same data, so the text is copied while the engine's lock is
    // held.
    std::string Version()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return data->TextLaser.Version;
    }
    // Returns a copy of the whole settings made under the lock. Each call is a new snapshot, so
    // call it again after every action instead of keeping the result.
    TextLaserSettings Laser()
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        return data->TextLaser;
    }

    HWND page = nullptr;
};

// Goes through three departures from the page: with No the stored version stays V1.00, with Yes it
// becomes V2.10, and with only radios touched there is no question.
TEST_F(LaserSettingPageTest, AnEditedVersionIsAskedForWhenThePageIsLeft)
{
    EXPECT_EQ(gt::Read(page, IDC_VERSION).text, "V1.00");
    EXPECT_EQ(gt::Read(page, IDC_PROGRAM_NAME).text, "QX-DORV");
    {
        gt::ScriptedResponder boxes;
        boxes.Answer(kLaserSaveQuestion, IDNO);
        Type(IDC_VERSION, "V2.10");
        Open(IDC_STATUS);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, kLaserSaveQuestion);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Qx Dummy");
        EXPECT_EQ(boxes.Boxes()[0].buttons, UINT(MB_YESNO));
        EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONQUESTION));
        // No drops the edit but does not keep the user on the page: 102 is now shown.
        EXPECT_EQ(CurrentPage(), 102);
        EXPECT_EQ(Version(), "V1.00");
    }
    Open(IDC_3LASER_SETTING);
    page = PageWindow();
    // The dropped V2.10 must not come back when the page is opened again.
    EXPECT_EQ(gt::Read(page, IDC_VERSION).text, "V1.00");
    {
        gt::ScriptedResponder boxes;
        boxes.Answer(kLaserSaveQuestion, IDYES);
        Type(IDC_VERSION, "V2.10");
        Open(IDC_STATUS);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
    }
    // Asks the unit itself, which shows that the stored text is also what commands report: "a",
    // the command's VER, then the version.
    EXPECT_EQ(AskText("rVER\r"), "aVERV2.10");

    // Radios act at once, so leaving after them alone asks nothing.
    gt::ScriptedResponder boxes;
    Open(IDC_3LASER_SETTING);
    page = PageWindow();
    ASSERT_TRUE(gt::Click(page, IDC_DISCONNECT));
    ASSERT_TRUE(gt::Click(page, IDC_SWITCH_OFF));
    Open(IDC_STATUS);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The clicks reached the data although nothing was saved.
    EXPECT_EQ(Laser().Connection, 0);
    EXPECT_EQ(Laser().Switch, 0);
}

// A version is V, one digit, a point and two digits, so V1.2 is too short and V1.234 too long. A
// name of 15 characters passes and one of 16 fails. Space and underscore are refused with the same
// message although it speaks only of length, while a hyphen passes.
TEST_F(LaserSettingPageTest, TextsAreCheckedWhenTheyLoseTheFocus)
{
    struct Case {
        int edit;
        const char* text;
        const char* message;  // null: accepted
    } cases[] = {
        {IDC_VERSION, "V1.2", kVersionMessage},
        {IDC_VERSION, "V1.23", nullptr},
        {IDC_VERSION, "V1.234", kVersionMessage},
        {IDC_VERSION, "X1.23", kVersionMessage},
        {IDC_PROGRAM_NAME, "ABCDEFGHIJKLMNOP", kNameMessage},
        {IDC_PROGRAM_NAME, "", kNameMessage},
        {IDC_PROGRAM_NAME, "ABC 123", kNameMessage},
        {IDC_PROGRAM_NAME, "ABC_123", kNameMessage},
        {IDC_PROGRAM_NAME, "ABC-123", nullptr},
        {IDC_PROGRAM_NAME, "ABCDEFGHIJKLMNO", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new responder for each row starts the count of boxes at zero.
        gt::ScriptedResponder boxes;
        ASSERT_TRUE(gt::Focus(page, c.edit));
        ASSERT_TRUE(SetDlgItemTextA(page, c.edit, c.text));
        // Moving the focus to a radio button is what sets off the check of the edit.
        ASSERT_TRUE(gt::Focus(page, IDC_CONNECT));
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Qx Dummy");
            EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONINFORMATION));
            // A refused text pulls the focus back into its edit; an accepted one leaves it on the
            // radio button.
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, c.edit));
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_CONNECT));
        }
        EXPECT_EQ(gt::Read(page, c.edit).text, c.text);  // the check leaves the text
        // A good text goes in before the focus moves again, otherwise the refused one would bring
        // up a second box and hold the focus for the next row.
        ASSERT_TRUE(SetDlgItemTextA(page, c.edit, c.edit == IDC_VERSION ? "V1.00" : "QX-DORV"));
        ASSERT_TRUE(gt::Focus(page, IDC_CONNECT));
    }
}

// A text that fails its check is never stored: "Save" shows the check's message instead of the
// saved notice, and the save question leaves it out.
TEST_F(LaserSettingPageTest, ABadVersionIsNeverStored)
{
    gt::ScriptedResponder boxes;
    boxes.Answer(kLaserSaveQuestion, IDYES);
    boxes.Answer("Close?", IDYES);
    boxes.Answer(kVersionMessage, IDOK);
    // Setting the texts directly does not move the focus, so the bad version gets as far as
    // "Save", which has to check it itself.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_VERSION, "V1.2"));
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_PROGRAM_NAME, "NEW-NAME"));
    ASSERT_TRUE(gt::Click(page, IDC_SAVE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kVersionMessage);
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONINFORMATION));
    EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_VERSION));
    EXPECT_EQ(Version(), "V1.00");
    // The two texts are judged separately: the good name is stored although the version beside it
    // was refused.
    EXPECT_STREQ(Laser().ProgramName, "NEW-NAME");

    // With the focus kept in the box, leaving by a mode button is refused by the check.
    Open(IDC_STATUS);
    // Still 106, because the click took the focus from the edit holding V1.2 and its check sent it
    // back.
    EXPECT_EQ(CurrentPage(), 106);
    EXPECT_EQ(boxes.Boxes().back().text, kVersionMessage);

    // Closing the window by its close box asks the save question; Yes stores only what passes.
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_PROGRAM_NAME, "OTHER"));
    // The responder keeps the earlier boxes, so the closing ones are counted from here: first
    // "Close?", then the save question.
    const size_t before = boxes.Boxes().size();
    HWND main = Main();
    ASSERT_TRUE(kp::gui::input::Close(main));
    thread->Run([] {});
    EXPECT_FALSE(IsWindow(main));
    ASSERT_EQ(boxes.Boxes().size(), before + 2);
    EXPECT_EQ(boxes.Boxes()[before].text, "Close?");
    EXPECT_EQ(boxes.Boxes()[before + 1].text, kLaserSaveQuestion);
    EXPECT_EQ(Version(), "V1.00");
    // Yes stored the name and left out V1.2, without another message about the version.
    EXPECT_STREQ(Laser().ProgramName, "OTHER");
    EXPECT_EQ(AskText("rVER\r"), "aVERV1.00");
    // Each box that came up had an answer scripted at the top of the test.
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// "Save" stores at once: the version is in the data while the page is still open.
TEST_F(LaserSettingPageTest, SaveStoresGoodTextsWithTheSavedNotice)
{
    gt::ScriptedResponder boxes;
    ASSERT_TRUE(SetDlgItemTextA(page, IDC_VERSION, "V3.45"));
    ASSERT_TRUE(gt::Click(page, IDC_SAVE));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Laser settings have been saved.");
    EXPECT_EQ(boxes.Boxes()[0].icon, UINT(MB_ICONINFORMATION));
    EXPECT_EQ(Version(), "V3.45");
}

// AskText returns as soon as the engine has answered, but the page is brought up to date by the
// window thread. Each command is therefore followed by Settle before the radios are read.
TEST_F(LaserSettingPageTest, TheUnitsCommandsShowOnThePage)
{
    EXPECT_EQ(AskText("cTSO3\r"), "oTSO");
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_TRUE(Checked(IDC_SHUTTER3_OPEN));
    EXPECT_TRUE(Checked(IDC_SHUTTER1_CLOSE));
    EXPECT_TRUE(Checked(IDC_SHUTTER2_CLOSE));
    EXPECT_EQ(AskText("cTSW0\r"), "oTSW");
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_TRUE(Checked(IDC_SWITCH_OFF));
    // This command names no shutter; it closes Shutter3, which the first command opened.
    EXPECT_EQ(AskText("cTSC\r"), "oTSC");
    ASSERT_TRUE(gt::Settle(Main()));
    EXPECT_TRUE(Checked(IDC_SHUTTER3_CLOSE));

    // Mode 0: opening Shutter2 by hand closes Shutter1.
    ASSERT_TRUE(gt::Click(page, IDC_SHUTTER1_OPEN));
    ASSERT_TRUE(gt::Click(page, IDC_SHUTTER2_OPEN));
    EXPECT_TRUE(Checked(IDC_SHUTTER1_CLOSE));
    // The array counts from zero, so Shutter[0] is Shutter1 and Shutter[1] is Shutter2. With only
    // the second open, rTSD answers "aTSD2".
    EXPECT_EQ(Laser().Shutter[0], 0);
    EXPECT_EQ(Laser().Shutter[1], 1);
    EXPECT_EQ(AskText("rTSD\r"), "aTSD2");

    // The eyepiece shutter blocks the shutter buttons and the unit's open command.
    ASSERT_TRUE(gt::Click(page, IDC_EYE_ENABLE));
    EXPECT_EQ(Laser().EyeShutter, 1);
    EXPECT_FALSE(gt::Read(page, IDC_SHUTTER1_OPEN).enabled);
    // A refused command answers with "n" in place of "o".
    EXPECT_EQ(AskText("cTSO1\r"), "nTSO7");
    ASSERT_TRUE(gt::Click(page, IDC_EYE_DISABLE));
    EXPECT_TRUE(gt::Read(page, IDC_SHUTTER1_OPEN).enabled);
}

// The same two clicks that leave only Shutter2 open in mode 0 leave both open here. The mode is
// written straight into the data, under the lock, before the first click.
TEST_F(LaserSettingPageTest, WithMode1SeveralShuttersStayOpen)
{
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        data->TextLaser.Mode = 1;
    }
    ASSERT_TRUE(gt::Click(page, IDC_SHUTTER1_OPEN));
    ASSERT_TRUE(gt::Click(page, IDC_SHUTTER2_OPEN));
    EXPECT_TRUE(Checked(IDC_SHUTTER1_OPEN));
    EXPECT_EQ(Laser().Shutter[0], 1);
    EXPECT_EQ(Laser().Shutter[1], 1);
}

// Refreshes that wait while later commands run must not undo them.
TEST_F(LaserSettingPageTest, RefreshesHandledLateShowTheLatestState)
{
    std::string replies[3];
    // All three commands run inside one task, so the window thread cannot get back to its loop and
    // handle a refresh until the last one is done.
    thread->Run([&] {
        replies[0] = AskText("cTSO1\r");
        replies[1] = AskText("cTSC\r");
        replies[2] = AskText("cTSO2\r");
    });
    EXPECT_EQ(replies[0], "oTSO");
    EXPECT_EQ(replies[1], "oTSC");
    EXPECT_EQ(replies[2], "oTSO");
    ASSERT_TRUE(gt::Settle(Main()));
    // The last command left Shutter2 alone open. A refresh has to show the data as it is when
    // handled, not as it was after the command that caused it, or Shutter1 could reappear as open.
    EXPECT_TRUE(Checked(IDC_SHUTTER2_OPEN));
    EXPECT_TRUE(Checked(IDC_SHUTTER1_CLOSE));
    EXPECT_TRUE(Checked(IDC_SHUTTER3_CLOSE));
    EXPECT_EQ(AskText("rTSD\r"), "aTSD2");
}

}  // namespace
