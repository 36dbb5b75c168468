// Tab 409 of the Microscope Setting window: the observation modes' names and accessory flags,
// down to the settings file the engine writes.
#include "platform/fs/profile.h"
#include "platform/testing/sandbox.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

// Control 1084 is the flag button whose text switches between ON and OFF; the flag's values stand
// at index 11 of a preset's Pairs.
constexpr int kCondenser = 1084;
constexpr int kCondenserPair = 11;

// Follows edits on tab 409 from the controls through the engine's data to another tab and to the
// written file. The page member must name the tab now shown, so it is set again when the tab
// changes.
class ObservationPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
    }
    int Changed()
    {
        int answer = -1;
        // IsChanged has to run on the window thread, and the cast needs the Microscope Setting
        // window to be current.
        thread->Run([&] { answer = dynamic_cast<CDlgMicroscopeSetting*>(MainObject().CurrentPage())->CurrentTabPage()->IsChanged(); });
        return answer;
    }
    void SetText(int id, const char* text) { thread->Run([&] { SetDlgItemTextA(page, id, text); }); }
    // Types a profile name and leaves the field.
    void Name(const char* text)
    {
        // Setting the text does not check it; the check comes when the field loses the focus. The
        // focus is therefore put into the field and then moved on to control 1084.
        SetText(IDC_OBS_NAME, text);
        ASSERT_TRUE(gt::Focus(page, IDC_OBS_NAME));
        ASSERT_TRUE(gt::Focus(page, 1084));
    }

    HWND page = nullptr;
};

// Renames the second mode and switches one flag of the third, saves, and then looks for both
// results outside the page.
TEST_F(ObservationPageTest, ARenamedModeAndAFlagReachTheRemotePageAndTheFile)
{
    std::string first;
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        // Index 2 is the third mode, stored later as ObservationMode3. Its flag starts as {1, 4},
        // so that it shows ON and can be switched off.
        ObservationPreset& mode3 = data->Observation.Presets[2];
        mode3.Pairs[kCondenserPair] = {1, 4};
        first = data->Observation.Presets[0].Name;
    }
    page = OpenSettingTab(409);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Changed(), 0);  // no mode chosen yet
    EXPECT_FALSE(gt::Read(page, IDC_OBS_NAME).enabled);
    EXPECT_EQ(gt::Read(page, 1175).text, first);

    ASSERT_TRUE(gt::Click(page, 1068));
    EXPECT_TRUE(gt::Read(page, IDC_OBS_NAME).enabled);
    const std::string stored = gt::Read(page, IDC_OBS_NAME).text;
    // A name must have 1 to 4 characters and differ from the other modes' names. "ABCDE" has five
    // and fails, while "FL2" has three and passes.
    struct Case {
        std::string name;
        const char* message;
    } cases[] = {
        {first, "The profile name of two observation modes cannot be same."},
        {"ABCDE", "Please input name within 1-4 characters."},
        {"", "Please input name within 1-4 characters."},
        {"FL2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gt::ScriptedResponder boxes;
        Name(c.name.c_str());
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.message);
            // A refused name brings the focus back to the field and leaves the mode's button with
            // its old text.
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_OBS_NAME));
            EXPECT_EQ(gt::Read(page, 1068).text, stored);
            // The stored name is put back so that the next case does not start from a refused one.
            SetText(IDC_OBS_NAME, stored.c_str());
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
    EXPECT_EQ(gt::Read(page, 1068).text, "FL2");
    // Control 219 marks a name that differs from the stored one; it goes when the old name returns
    // and also after a save.
    EXPECT_TRUE(gt::Read(page, 219).visible);
    // The stored name again hides the marker; then back to the new one.
    Name(stored.c_str());
    EXPECT_FALSE(gt::Read(page, 219).visible);
    Name("FL2");

    ASSERT_TRUE(gt::Click(page, 1069));
    EXPECT_EQ(gt::Read(page, 1068).check, UINT(BST_UNCHECKED));
    EXPECT_EQ(gt::Read(page, kCondenser).text, "ON");
    // The click turns the first value of the pair from 1 to 0 and leaves the second at 4, which
    // the file check at the end relies on.
    ASSERT_TRUE(gt::Click(page, kCondenser));
    EXPECT_EQ(gt::Read(page, kCondenser).text, "OFF");
    EXPECT_EQ(Changed(), 1);

    gt::ScriptedResponder boxes;
    boxes.Answer("Observation Mode information have been saved.", IDOK);
    ASSERT_TRUE(gt::Click(page, IDC_OBS_SAVE));
    EXPECT_EQ(boxes.Unexpected(), 0);
    EXPECT_FALSE(gt::Read(page, 219).visible);
    EXPECT_EQ(Changed(), 0);

    // The index counts from page 401, so 407 is index 6. Its window differs from that of tab 409,
    // hence the new value for page.
    ASSERT_TRUE(SelectTab(407 - 401));
    page = TabPageWindow();
    int group = -1;
    const auto groups = gt::Read(page, IDC_BUTTON_ITEM_LIST).items;
    // The group is searched by its text, so its place in the list does not matter. If it is
    // missing, group stays -1 and the assertion stops the test.
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == "MODE") group = int(i);
    ASSERT_GE(group, 0);
    ASSERT_TRUE(gt::Click(page, 1068));
    ASSERT_TRUE(gt::SelectItem(page, IDC_BUTTON_ITEM_LIST, group));
    const auto items = gt::Read(page, IDC_BUTTON_FUNCTION_LIST).items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1], "FL2(92)");

    ASSERT_EQ(engine->SaveSettings(), 0);  // what the unload writes
    const std::string file = kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/QxObservation.ini";
    char text[64] = {};
    GetPrivateProfileStringA("ObservationMode2", "ProfileName", "", text, sizeof text, file.c_str());
    EXPECT_STREQ(text, "FL2");
    GetPrivateProfileStringA("ObservationMode3", "Condenser", "", text, sizeof text, file.c_str());
    // Compares the first three characters and leaves the rest of the entry open.
    EXPECT_EQ(std::string(text).substr(0, 3), "0,4");
}

}  // namespace
