// The recipe engine through the device object against the simulator's recipe runner: the
// recipe state a client reads, the end notification, the round trigger and the abort.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/errors/error_codes.h"
#include "tests/server/recipes/recipe_fixture.h"

namespace {

using qxs::CKavroQxDevice;

class RecipeEngine : public RecipeDeviceTest {
protected:
    LONG State(CKavroQxDevice& d)
    {
        LONG v = -1;
        EXPECT_EQ(S_OK, GetLong(d, "RECIPE:", &v));
        return v;
    }
    bool PumpUntilState(CKavroQxDevice& d, LONG state, DWORD ms = 5000)
    {
        return PumpUntil([&] { return State(d) == state; }, ms);
    }
    // Recipe 1: the given lines, one pass.
    void Program(CKavroQxDevice& d, const std::vector<std::string>& lines)
    {
        ASSERT_EQ(S_OK, SendString(d, "04EA,1,0"));
        for (size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(S_OK, SendString(d, "04EA,1," + std::to_string(i + 1) + "," + lines[i])) << lines[i];
        ASSERT_EQ(S_OK, SendString(d, "04EB,1,1"));
    }
};

TEST_F(RecipeEngine, StateFollowsStartTriggerReadyTriggerAndEnd)
{
    CKavroQxDevice& d = Simulator();
    TextWindow window;
    d.ClientWindows()->AddEventWndHandle(window.m_hWnd);
    Program(d, {"2a,c4,0,0,0", "2a,c3,0,0,0"});
    EXPECT_EQ(0, State(d));
    ASSERT_EQ(S_OK, SendString(d, "26EA,1"));
    EXPECT_EQ(1, State(d));
    ASSERT_TRUE(PumpUntilState(d, 2)) << "no trigger-ready notification";
    ASSERT_EQ(S_OK, SendString(d, "26EF"));
    EXPECT_EQ(1, State(d));
    ASSERT_TRUE(PumpUntilState(d, 0)) << "no end";
    PumpQuiet(200);
    EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), "DEVICE VALUE: RECIPE ABORT START"),
              window.texts.end());
}

}  // namespace
