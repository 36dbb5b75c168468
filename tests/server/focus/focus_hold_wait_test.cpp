// The focus-hold wait, status reads and offset search over a scripted controller; the wait's
// answer from the recipes' check record through the device object against the simulator.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/focus/focus_hold_feature.h"
#include "server/focus/focus_hold_fit_table.h"
#include "server/focus/focus_hold_status.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run.h"
#include "tests/server/device/scripted_controller.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class FocusHoldWait : public RecipeDeviceTest {};

// The focus hold over a scripted controller whose nosepiece stands at objective 3, with no fit
// table for it, and whose hold is on and settled unless a case says otherwise.
class FocusHoldOverAFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        qxs::focus::ClearFocusHoldFitTable(2);
        controller_.keptPage[6] = 3 << 2;
        controller_.replies["29AF"] = "2000,0,1,1";
        controller_.replies["29AB"] = "100500,0,1,1";
        controller_.replies["29B0"] = "1,5,0,1";
    }
    HRESULT Send(const std::string& command, const std::string& argument = "")
    {
        std::string c = command, a = argument;
        HRESULT hr = S_FALSE;
        EXPECT_TRUE(hold_.TakeCommand(qxs::CommandStage::Received, c, a, &hr)) << command;
        return hr;
    }

    ScriptedController controller_;
    qxs::FocusHoldFeature hold_{controller_, controller_, controller_, controller_, nullptr, nullptr};
};

TEST_F(FocusHoldOverAFake, SettledHoldAnswersItsStatusAndTheZ)
{
    // Focusing at the first two looks, settled at the third.
    int looks = 0;
    controller_.onRead = [&](const std::string& command) {
        if (command == "29B0") controller_.replies["29B0"] = ++looks < 3 ? "1,4,0,1" : "1,5,0,1";
    };
    controller_.replies["29B0"] = "1,4,0,1";
    LONG z = -1, status = -1;
    HRESULT hr = S_FALSE;
    ASSERT_TRUE(hold_.AnswerWaitForLyra(1000, &z, &status, &hr));
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(5, status);
    EXPECT_EQ(100500, z);
    EXPECT_EQ(3, looks);
    // It waited between its looks, and before the Z read.
    EXPECT_EQ(controller_.pauses, (std::vector<std::string>{"50", "50", "50", "50"}));
    EXPECT_TRUE(controller_.sent.empty());  // the hold was on
}

TEST_F(FocusHoldWait, NegativeWaitAnswersTheCheckRecordWithoutTraffic)
{
    CKavroQxDevice& d = Simulator();
    d.FindFeature<qxs::RecipeFeature>()->Engine().checkZ = 12345;
    d.FindFeature<qxs::RecipeFeature>()->Engine().checkFocusHoldStatus = 6;
    const int before = Sent(d);
    LONG z = 0, status = 0;
    ASSERT_EQ(S_OK, Itf(d)->WaitForLyra(-1, &z, &status));
    EXPECT_EQ(12345, z);
    EXPECT_EQ(6, status);
    EXPECT_EQ(before, Sent(d));
    EXPECT_EQ(E_POINTER, Itf(d)->WaitForLyra(-1, nullptr, &status));
}

TEST(FocusHoldStatusWord, FocusedStatusesGoHighOthersLow)
{
    using qxs::focus::ReportedStatus;
    EXPECT_EQ(0x502, qxs::FocusHoldAllStatusAfter(0x402, 5));
    EXPECT_EQ(0x403, qxs::FocusHoldAllStatusAfter(0x401, 3));
    EXPECT_EQ(5, ReportedStatus(0x503, 1));
    EXPECT_EQ(3, ReportedStatus(0x503, 0));
}

}  // namespace

namespace {

// A settled Z equal to the start Z needs no other offset: the search ends where it began, the
// hold on.
TEST_F(FocusHoldOverAFake, SearchWhoseSettledZEqualsTheStartZKeepsTheOffsetAndTheHoldOn)
{
    ASSERT_EQ(S_OK, Send("LYRA_SEARCH_OFFSET"));
    EXPECT_EQ(controller_.sent,
              (std::vector<std::string>{"21A0,3,0,0", "21AF,2000,0,0", "21B0,1,0,0", "21AF,2000,0,0"}));
    EXPECT_EQ(0, hold_.State().searchFlags[0]);
}

// The search's mode may come apart from the head: mode 4 only moves to the start offset and
// switches the hold on, whichever form carries it.
class FocusHoldSearchMode : public FocusHoldOverAFake, public ::testing::WithParamInterface<bool> {};

TEST_P(FocusHoldSearchMode, ApartFromTheHeadIsTheJoinedMode)
{
    ASSERT_EQ(S_OK, GetParam() ? Send("LYRA_SEARCH_OFFSET", "4") : Send("LYRA_SEARCH_OFFSET4"));
    const std::vector<std::string>& sent = controller_.sent;
    const auto on = std::find(sent.rbegin(), sent.rend(), "21B0,1,0,0");
    ASSERT_NE(on, sent.rend());
    EXPECT_EQ(std::count_if(sent.rbegin(), on, [](const std::string& s) { return s.rfind("21AF,", 0) == 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(SplitAndJoined, FocusHoldSearchMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Apart" : "Joined"; });

}  // namespace
