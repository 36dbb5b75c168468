// Recipe progress from status texts on a marker fixture: the run flags and their events, the
// packed status number from the line markers, the point of a multi-point recipe, and the Z table
// that follows the focus hold; short or foreign texts change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/presets/presets_fixture.h"

namespace kp::testing {
namespace {

class RecipeProgressTest : public PresetsTest {
protected:
    void SetUp() override
    {
        PresetsTest::SetUp();
        CComVariant v;
        ASSERT_EQ(S_OK, presets->get_IsRunRecipe(&v));
        ASSERT_EQ(S_OK, running.Watch(v));
        v.Clear();
        ASSERT_EQ(S_OK, presets->get_IsResumeEnabled(&v));
        ASSERT_EQ(S_OK, resumable.Watch(v));
        v.Clear();
        ASSERT_EQ(S_OK, presets->get_Status(&v));
        ASSERT_EQ(S_OK, status.Watch(v));
    }

    HRESULT Text(const std::string& text) { return presets->_OnStatusChanged(Name(text)); }
    presets::RecipeState& Recipe() { return presets->Recipe(); }
    LONG Status() const { return presets->Recipe().Status; }
    // Puts markers on sheet 1 at the given slots.
    void Mark(std::vector<std::pair<int, const char*>> markers)
    {
        std::lock_guard guard(Recipe().lock);
        for (const auto& [slot, text] : markers) Recipe().LineMarkers[0][size_t(slot)] = text;
    }
    std::vector<std::string> Sent()
    {
        std::vector<std::string> out;
        for (const DeviceCall& c : device->CallsOf("SendStringData")) out.push_back(c.text);
        return out;
    }

    // Outlive the object, which releases them when it goes.
    EventRecorder running;
    EventRecorder resumable;
    EventRecorder status;
};

TEST_F(RecipeProgressTest, AnEndClearsBothFlagsFiringOnlyForRunningAndKeepsTheStatus)
{
    ASSERT_EQ(S_OK, presets->Run(5, StatusFalse));
    presets->put__Status(10000021);
    const int statusEvents = status.valueEvents;
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 0 0 0 0 0 0 0 0"));
    EXPECT_EQ(StatusFalse, Recipe().IsRunRecipe.load());
    EXPECT_EQ(StatusFalse, Recipe().IsResumeEnabled.load());
    EXPECT_EQ(2, running.valueEvents.load());  // Run, then the end
    EXPECT_EQ(0, resumable.valueEvents.load());
    EXPECT_EQ(10000021, Status());
    EXPECT_EQ(statusEvents, status.valueEvents.load());
    EXPECT_EQ(0, presets->m_IsRunRecipe.StoredValue().lVal);
}

TEST_F(RecipeProgressTest, ChannelMarkerBeforeTheTriggerGivesTheChannelDigitThenAPassKeepsIt)
{
    ASSERT_EQ(S_OK, presets->Run(5, StatusFalse));
    EXPECT_EQ(std::vector<std::string>{"26EA,1"}, Sent());
    Mark({{1, "Start:Channel0002"}, {2, "TriggerOut"}, {3, "TriggerOut/In"}, {6, "TriggerOut"}});
    Recipe().ChannelZOrder = 0;

    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 1 4 17 3 0 0 2 2"));
    EXPECT_EQ(10000021, Status());
    EXPECT_EQ(StatusTrue, Recipe().IsResumeEnabled.load());
    EXPECT_EQ(1, resumable.valueEvents.load());
    EXPECT_EQ(3, Recipe().LastParsedLine.load());
    EXPECT_EQ(17, Recipe().LinePointer.load());
    EXPECT_EQ(4, Recipe().RemainRepeatCount.load());
    EXPECT_EQ(3, Recipe().ZLinePointer.load());
    EXPECT_EQ(2, Recipe().YLinePointer.load());
    {
        std::lock_guard guard(Recipe().lock);
        EXPECT_EQ("START:CHANNEL0002", Recipe().LineMarkers[0][1]);  // upper-cased as looked at
    }
    // A callback that does not wait: the digits stay, the state is 2.
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 2 4 20 3 0 0 2 2"));
    EXPECT_EQ(10000022, Status());
    EXPECT_EQ(6, Recipe().LastParsedLine.load());
    EXPECT_EQ(2, status.valueEvents.load());
    // The flags already stood: no second event.
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 1 4 20 3 0 0 2 2"));
    EXPECT_EQ(1, resumable.valueEvents.load());
}

TEST_F(RecipeProgressTest, AMultiPointRecipeTakesThePointFromTheRepeatsDoneAndRescans)
{
    ASSERT_EQ(S_OK, presets->Run(5, StatusFalse));
    Recipe().MultiPoint = 1;
    Recipe().ChannelZOrder = 0;
    {
        std::lock_guard guard(Recipe().lock);
        Recipe().Sheets[0].RepeatCount = 5;
    }
    Mark({{1, "Start:Point0001"}, {2, "Start:ZSeries0004"}, {3, "TriggerOut/In"}, {8, "TriggerOut/In"}});
    Recipe().LastParsedLine = 7;  // left by an earlier point
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 1 3"));
    EXPECT_EQ(10020401, Status());  // point 2, Z step 4 found from the restart at 1
    EXPECT_EQ(3, Recipe().LastParsedLine.load());
    // The same point again: the scan goes on from where it stopped.
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 1 3"));
    EXPECT_EQ(8, Recipe().LastParsedLine.load());
    EXPECT_EQ(10020401, Status());
}

TEST_F(RecipeProgressTest, StatusIsComputedWideAndKeptAsItsLow32Bits)
{
    Recipe().RunCount = 215;
    Recipe().CurrentSheet = 1;
    Mark({{1, "Start:Channel0003"}, {2, "TriggerOut/In"}});
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 1 0 5"));
    EXPECT_EQ(LONG(uint32_t(2150000031u)), Status());
    // Its digits still read back: a pass keeps channel 3.
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE CHANGED 2 0 6"));
    EXPECT_EQ(LONG(uint32_t(2150000032u)), Status());
}

TEST_F(RecipeProgressTest, TheFocusHoldsPositionsGoToTheZTableAndAnAbortResendsIt)
{
    presets::RecipeState& r = Recipe();
    r.MultiPoint = 1;
    r.ZUsed = 1;
    r.LyraOn = 1;
    r.ZDriveMode = RecalibrateZ;
    r.RelativeZLine = 5;
    {
        std::lock_guard guard(r.lock);
        r.Sheets[0].RepeatCount = 5;
        auto& z = r.Tables[size_t(presets::TableId::Z)];
        z.Count = 3;
        z.Entries[0] = {1000, 1, 9};
        z.Entries[1] = {2000, 1, 9};
        z.Entries[2] = {3000, 1, 9};
    }
    EXPECT_EQ(S_OK, Text("RECIPE FRESH ZDRIVE POSITION 0000000001 0012345"));
    EXPECT_EQ(12345, r.FreshZPosition.load());

    struct Case {
        const char* text;
        LONG entry1;  // entry 5 - 3 - 1 = 1 when taken
    } cases[] = {
        {"DEVICE VALUE: RECIPE RESET START 0003 0011 5", 2000},  // not the relative-Z line
        {"DEVICE VALUE: RECIPE RESET START 0003 0005 4", 2000},  // not ending in 5
        // Too short to hold its numbers, though what there is would match.
        {"DEVICE VALUE: RECIPE RESET START 0003 5", 2000},
        {"DEVICE VALUE: RECIPE RESET START", 2000},
        {"DEVICE VALUE: RECIPE RESET START 0003 0005 5", 12345},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S_OK, Text(c.text)) << c.text;
        std::lock_guard guard(r.lock);
        EXPECT_EQ(c.entry1, r.Tables[0].Entries[1].Value) << c.text;
        r.Tables[0].Entries[1].Value = 2000;
    }
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE RESET START 0003 0005 5"));

    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE ABORT START"));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"04ED,1,1,1000,1,9", "04ED,1,2,12345,1,9", "04ED,1,3,3000,1,9"}));
    // Without the refocusing flags nothing moves.
    device->ClearCalls();
    r.LyraOn = 0;
    EXPECT_EQ(S_OK, Text("DEVICE VALUE: RECIPE ABORT START"));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace kp::testing
