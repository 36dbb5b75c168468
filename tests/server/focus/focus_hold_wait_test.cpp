// The focus-hold wait and status reads through the device object against the simulator.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/focus/focus_hold_feature.h"
#include "server/focus/focus_hold_status.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class FocusHoldWait : public RecipeDeviceTest {};

TEST_F(FocusHoldWait, SettledHoldAnswersItsStatusAndTheZ)
{
    CKavroQxDevice& d = Simulator();
    SelectObjective(d, 3);  // a focus-hold objective
    ASSERT_EQ(S_OK, SendString(d, "21B0,1,0,0"));
    LONG z = -1, status = -1;
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ(S_OK, Itf(d)->WaitForLyra(1000, &z, &status));
    EXPECT_GE(GetTickCount64() - start, 100u);
    EXPECT_EQ(5, status);
    std::string reply;
    ASSERT_EQ(S_OK, GetString(d, "29AB", &reply));
    EXPECT_EQ(std::to_string(z), reply.substr(0, reply.find(',')));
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

int FirstField(const std::string& reply) { return std::atoi(reply.c_str()); }

TEST_F(FocusHoldWait, SearchWhoseSettledZEqualsTheStartZKeepsTheOffsetAndTheHoldOn)
{
    CKavroQxDevice& d = Simulator();
    SelectObjective(d, 3);
    std::string offset, z;
    ASSERT_EQ(S_OK, GetString(d, "29AF", &offset));
    ASSERT_EQ(S_OK, GetString(d, "29AB", &z));
    // The simulator's Z does not follow the offset: the first point settles at Z0.
    ASSERT_EQ(S_OK, SendString(d, "LYRA_SEARCH_OFFSET"));
    std::string after, hold, zAfter;
    ASSERT_EQ(S_OK, GetString(d, "29AF", &after));
    ASSERT_EQ(S_OK, GetString(d, "29B0", &hold));
    ASSERT_EQ(S_OK, GetString(d, "29AB", &zAfter));
    EXPECT_EQ(FirstField(offset), FirstField(after));
    EXPECT_EQ(1, FirstField(hold));
    EXPECT_EQ(FirstField(z), FirstField(zAfter));
    EXPECT_EQ(0, FeatureState<qxs::FocusHoldFeature>(d).searchFlags[0]);
}

}  // namespace

namespace {

// The search's mode may come apart from the head: mode 4 only moves to the start offset and
// switches the hold on, whichever form carries it.
class FocusHoldSearchMode : public FocusHoldWait, public ::testing::WithParamInterface<bool> {};

TEST_P(FocusHoldSearchMode, ApartFromTheHeadIsTheJoinedMode)
{
    CKavroQxDevice& d = Simulator();
    SelectObjective(d, 3);
    ASSERT_EQ(S_OK, GetParam() ? SendString(d, "LYRA_SEARCH_OFFSET", "4") : SendString(d, "LYRA_SEARCH_OFFSET4"));
    const std::vector<std::string> sent = SentTexts();
    const auto on = std::find(sent.rbegin(), sent.rend(), "21B0,1,0,0");
    ASSERT_NE(on, sent.rend());
    EXPECT_EQ(std::count_if(sent.rbegin(), on, [](const std::string& s) { return s.rfind("21AF,", 0) == 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(SplitAndJoined, FocusHoldSearchMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Apart" : "Joined"; });

}  // namespace
