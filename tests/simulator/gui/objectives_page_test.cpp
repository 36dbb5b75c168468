// Tab 401 of the Microscope Setting window, "DB Objectives": the attribute filters, the custom
// entries' texts and drop-down lists, Clear, and captions by product code.
#include <cstring>

#include "simulator/settings/text_field.h"
#include "tests/simulator/gui/gui_fixture.h"

namespace gt = kp::gui::test;
using namespace qxgui;

namespace {

const char* kNAMessage = "Please input NA in *.** or *.**-*.** form within 1-9 characters.";

// Each test drives a live settings tab over the shared simulator state. SetUp writes a known
// custom entry into slot 300 before a test opens the tab, so the page loads it; the tests then
// work the controls and compare what they show with the record itself.
class ObjectivesPageTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        StartWindows();
        std::lock_guard<std::mutex> hold(engine->Lock());
        ObjectiveRecord& r = data->Nosepiece.Objectives[300];
        qx::SetTextField(r.Name, "CUST-300");
        qx::SetTextField(r.SecondName, "Custom");
        qx::SetTextField(r.NA, "0.50");
        r.Magnification = 15;
        r.Type = 2;
        r.Immersion = 1;
        r.LyraType = 0;
    }
    // Finds a row by the objective code kept as its item data, since filters shift the row
    // numbers. A filtered-out entry gives -1; cast to size_t for items.at(), that becomes a huge
    // index and throws.
    int RowOf(int code)
    {
        const auto view = gt::Read(page, IDC_OBJECTIVE_LIST);
        for (size_t i = 0; i < view.itemData.size(); ++i)
            if (view.itemData[i] == code) return int(i);
        return -1;
    }
    // An edit is accepted or refused when it loses focus, so the text goes in while box has the
    // focus and next then takes it. A failed ASSERT here returns from this helper only; the test
    // goes on.
    void Type(int box, const char* text, int next)
    {
        ASSERT_TRUE(gt::Focus(page, box));
        ASSERT_TRUE(SetDlgItemTextA(page, box, text));
        ASSERT_TRUE(gt::Focus(page, next));
    }
    std::string Product(int code)
    {
        // std::mutex is not recursive, so a caller must not already hold the engine lock.
        std::lock_guard<std::mutex> hold(engine->Lock());
        return qx::TextOf(data->Nosepiece.Objectives[code].Name);
    }

    HWND page = nullptr;
};

TEST_F(ObjectivesPageTest, FiltersNarrowTheList)
{
    page = OpenSettingTab(401);
    ASSERT_NE(page, nullptr);
    int32_t mounted;
    size_t withMagnification15 = 0, all = 0;
    {
        std::lock_guard<std::mutex> hold(engine->Lock());
        mounted = data->Nosepiece.Mounted[0];
        for (int c = 0; c < 310; ++c) {
            const ObjectiveRecord& r = data->Nosepiece.Objectives[c];
            // Slots below 300 count only when named; the ten from 300 to 309 count even when
            // blank.
            if (c < 300 && r.Name[0] == '\0') continue;
            ++all;
            if (r.Magnification == 15) ++withMagnification15;
        }
    }
    EXPECT_EQ(gt::Read(page, 1175).text, Product(mounted));
    EXPECT_EQ(gt::Read(page, IDC_OBJECTIVE_LIST).items.size(), all);
    // Item 0 is "no filter", which moves each value one item on: magnification 15 is item 16.
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJ_MAGNIFICATION_FILTER, 16));
    EXPECT_EQ(gt::Read(page, IDC_OBJECTIVE_LIST).items.size(), withMagnification15);
    EXPECT_GE(RowOf(300), 0);
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJ_TYPE_FILTER, 4));  // type 3: not entry 300's
    EXPECT_EQ(RowOf(300), -1);
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJ_MAGNIFICATION_FILTER, 0));
    // The two filters combine, so both must be back at item 0 before the full count returns.
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJ_TYPE_FILTER, 0));
    EXPECT_EQ(gt::Read(page, IDC_OBJECTIVE_LIST).items.size(), all);
}

TEST_F(ObjectivesPageTest, CustomEntriesNATextsClearAndCaptions)
{
    page = OpenSettingTab(401);
    ASSERT_NE(page, nullptr);
    // Chooses the nosepiece position that the next list choice fills: once saved, entry 300 is
    // found in Mounted[1].
    ASSERT_TRUE(gt::Click(page, 1068));
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJECTIVE_LIST, RowOf(300)));
    EXPECT_EQ(gt::Read(page, 1068).text, "CUST-300");
    EXPECT_TRUE(gt::Read(page, IDC_OBJ_MAGNIFICATION_LIST).visible);
    EXPECT_FALSE(gt::Read(page, IDC_OBJ_MAGNIFICATION).visible);
    // Unlike the filter, this list has no extra first item, so magnification 15 is item 15.
    EXPECT_EQ(gt::Read(page, IDC_OBJ_MAGNIFICATION_LIST).selection, 15);
    EXPECT_FALSE(gt::Read(page, IDC_OBJ_NA).readOnly);

    struct Case {
        const char* na;
        bool accepted;
    } cases[] = {{"0.25", true}, {"0.25-0.40", true}, {"", false}, {"0.25-0.401", false}, {"x.25", false}};
    // "0.25-0.40" has exactly nine characters and passes, "0.25-0.401" has ten. "x.25" has an
    // allowed length but a letter where a digit belongs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.na);
        gt::ScriptedResponder boxes;
        Type(IDC_OBJ_NA, c.na, IDC_OBJECTIVE_LIST);
        if (c.accepted) {
            EXPECT_TRUE(boxes.Boxes().empty());
            // The NA column starts at character 83 of the row; comparing only the typed length
            // leaves out the padding behind it.
            EXPECT_EQ(gt::Read(page, IDC_OBJECTIVE_LIST).items.at(size_t(RowOf(300))).substr(83, strlen(c.na)), c.na);
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, kNAMessage);
            EXPECT_EQ(gt::FocusOf(page), GetDlgItem(page, IDC_OBJ_NA));
            // A refused text sends the focus back to its box, so a valid one goes in before the
            // focus can move on.
            ASSERT_TRUE(SetDlgItemTextA(page, IDC_OBJ_NA, "0.50-1.40"));
            ASSERT_TRUE(gt::Focus(page, IDC_OBJECTIVE_LIST));
        }
    }

    // A magnification chosen in the drop-down list commits at once.
    ASSERT_TRUE(gt::SelectItem(page, IDC_OBJ_MAGNIFICATION_LIST, 3));
    const std::string row = gt::Read(page, IDC_OBJECTIVE_LIST).items.at(size_t(RowOf(300)));
    const std::string name = gt::Read(page, IDC_OBJ_MAGNIFICATION_LIST).items.at(3);
    EXPECT_EQ(row.substr(34, name.size()), name);

    // The caption follows the product code, not the name.
    Type(IDC_ELEMENT_NAME, "Renamed", IDC_OBJECTIVE_LIST);
    EXPECT_EQ(gt::Read(page, 1068).text, "CUST-300");
    Type(IDC_ELEMENT_PRODUCT, "NEW-300", IDC_OBJECTIVE_LIST);
    EXPECT_EQ(gt::Read(page, 1068).text, "NEW-300");
    {
        // The product code is the name the server carries, 8 characters at most.
        gt::ScriptedResponder boxes;
        Type(IDC_ELEMENT_PRODUCT, "NEW-300XY", IDC_OBJECTIVE_LIST);
        // "NEW-300XY" has nine characters, one too many; "NEW-300X" below has eight and is taken.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Please input product code within 1-8 characters.");
        ASSERT_TRUE(SetDlgItemTextA(page, IDC_ELEMENT_PRODUCT, "NEW-300X"));
        ASSERT_TRUE(gt::Focus(page, IDC_OBJECTIVE_LIST));
        EXPECT_EQ(gt::Read(page, 1068).text, "NEW-300X");
    }

    gt::ScriptedResponder boxes;
    boxes.Answer("Do you want to clear the settings?", IDYES);
    ASSERT_TRUE(gt::Click(page, IDC_ELEMENT_CLEAR));
    EXPECT_EQ(gt::Read(page, IDC_OBJ_NA).text, "0.00");
    const std::string cleared = gt::Read(page, IDC_OBJECTIVE_LIST).items.at(size_t(RowOf(300)));
    // Taken to the end of the row: four characters and six blanks, so NA is the last column and
    // ten wide.
    EXPECT_EQ(cleared.substr(83), "0.00      ");
    EXPECT_EQ(cleared.substr(8, 10), "--------  ");

    ASSERT_TRUE(gt::Click(page, IDC_OBJ_SAVE));
    // The same responder has already recorded the clear question, so the save message is the last
    // box, not the first.
    EXPECT_EQ(boxes.Boxes().back().text, "Objectives settings have been saved.");
    std::lock_guard<std::mutex> hold(engine->Lock());
    EXPECT_EQ(data->Nosepiece.Mounted[1], 300);
    // Read directly, because Product would lock the mutex already held here.
    EXPECT_EQ(qx::TextOf(data->Nosepiece.Objectives[300].NA), "0.00");
    EXPECT_EQ(data->Nosepiece.Objectives[300].Magnification, 0);
}

}  // namespace
