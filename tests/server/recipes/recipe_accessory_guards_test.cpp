// The recipe's accessory guards, the programmed lines and the soft limits, over a scripted
// controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_accessory_guards.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run_state.h"
#include "tests/server/recipes/scripted_recipes.h"

namespace {

using namespace qxs::recipe;

class RecipeGuards : public ::testing::Test {
protected:
    RecipeGuards()
    {
        r_.c.replies = {{"1EAD", "-1000,1000"}, {"1EAE", "-2000,2000"}, {"1EAB", "100,300000"}};
        // Each send notes whether the overlapped mode was on for it.
        r_.c.onSend = [this](const std::string&, const std::string&) {
            overlappedAtSend_.push_back(r_.c.overlapped);
            return S_OK;
        };
    }

    ScriptedRecipes r_;
    std::vector<bool> overlappedAtSend_;
};

// The RUN setting in force keeps one entry: the rows name theirs.
struct CompareRow {
    const char* runSetting;
    const char* command;
    int run;
    int resume;
};

TEST_F(RecipeGuards, RunAndResumeComparisons)
{
    const qxs::RecipeRunState& recipe = r_.State();
    ASSERT_TRUE(r_.Take("RECIPE RESUME:171,1000"));  // Z (0xAB)
    const char* const z = "RECIPE RUN:171,1000";
    const char* const shutter = "RECIPE RUN:177,1";  // shutter 1 (0xB1)
    const CompareRow rows[] = {
        {z, "21AB,1001,0,0", 0, 1},  // within one unit is the round value; no tolerance to resume
        {z, "21AB,999,0,0", 0, 1},         {z, "21AB,1002,0,0", 1, 1},      {z, "21AB,1000,0,0", 0, 0},
        {shutter, "21B1,1,0,0", 0, -1},    {shutter, "21b1,1,0,0", 0, -1},  {shutter, "21B1,0,0,0", 1, -1},
        {shutter, "21B2,1,0,0", 255, -1},  {shutter, "2100,1", -1, -1},     {shutter, "21B1", -1, -1},
        {shutter, "21B1,", -1, -1},        {shutter, "", -1, -1},
    };
    for (const CompareRow& r : rows) {
        ASSERT_TRUE(r_.Take(r.runSetting));
        EXPECT_EQ(r.run, CompareRunAccessory(recipe, r.command)) << r.command;
        EXPECT_EQ(r.resume, CompareResumeAccessory(recipe, r.command)) << r.command;
    }
}

TEST_F(RecipeGuards, LockFlagsTargetsAndUnlock)
{
    const qxs::RecipeContext ctx = r_.Context();
    RecipeEngineState& st = ctx.engine;
    ASSERT_TRUE(r_.Take("LOCK:1,0,1"));
    EXPECT_EQ(1, ctx.run.lockFlags[0]);
    EXPECT_EQ(0, ctx.run.lockFlags[1]);
    for (size_t i = 2; i < 15; ++i) EXPECT_EQ(1, ctx.run.lockFlags[i]) << i;
    EXPECT_EQ(0, ctx.run.accessoriesUnlocked.load());
    // Nothing is locked while no recipe runs.
    EXPECT_FALSE(IsCommandRecipeLocked(ctx, "21A3,4,0,0"));
    r_.Started("26EA,1");  // the start locks
    EXPECT_FALSE(IsCommandRecipeLocked(ctx, "21A4,3,0,0"));  // flag 1 is clear
    EXPECT_EQ(-1, st.resumeTargets[1].load());
    EXPECT_TRUE(IsCommandRecipeLocked(ctx, "21A3,4,0,0"));
    EXPECT_EQ(4, st.resumeTargets[0].load());
    // A short text or one whose target is no digit records nothing.
    EXPECT_TRUE(IsCommandRecipeLocked(ctx, "21A5,"));
    EXPECT_TRUE(IsCommandRecipeLocked(ctx, "21A5,x,0,0"));
    EXPECT_EQ(-1, st.resumeTargets[2].load());
    EXPECT_TRUE(IsCommandRecipeLocked(ctx, "21ab,5,0,0"));
    EXPECT_FALSE(IsCommandRecipeLocked(ctx, "21C0,5,0,0"));
    r_.Ended();
    ASSERT_TRUE(r_.Take("UNLOCK"));
    // The held turret move goes out in overlapped mode, which ends with it.
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"21A3,4,0,0"}));
    EXPECT_EQ(overlappedAtSend_, (std::vector<bool>{true}));
    EXPECT_FALSE(r_.c.overlapped);
    EXPECT_EQ(1, ctx.run.accessoriesUnlocked.load());
    for (BYTE f : ctx.run.lockFlags) EXPECT_EQ(0, f);
    ASSERT_TRUE(r_.Take("UNLOCK"));  // without targets: no move
    EXPECT_EQ(r_.c.sent.size(), 1u);
    ASSERT_TRUE(r_.Take("LOCK:"));
    for (BYTE f : ctx.run.lockFlags) EXPECT_EQ(0, f);
}

TEST_F(RecipeGuards, UnlockParksTheRoundTriggerAndLockRearmsIt)
{
    const qxs::RecipeRunState& recipe = r_.State();
    ASSERT_TRUE(r_.Take("RECIPE RUN:171,1000"));
    ASSERT_TRUE(r_.Take("UNLOCK"));
    EXPECT_EQ(255, CompareRunAccessory(recipe, "21AB,1000,0,0"));
    ASSERT_TRUE(r_.Take("LOCK:0"));
    EXPECT_EQ(0, CompareRunAccessory(recipe, "21AB,1000,0,0"));
}

TEST_F(RecipeGuards, ProgrammedLinesKeepTheResumeZPositions)
{
    const qxs::RecipeContext ctx = r_.Context();
    RecipeEngineState& st = ctx.engine;
    SetRecipeData(ctx, "04EA,1,5,21,ab,12000,0,0");
    SetRecipeData(ctx, "04EA,1,6,22,AB,-500,0,0");
    EXPECT_EQ(2, st.resumeZCount.load());
    EXPECT_EQ(12000, st.resumeZ[0].load());
    EXPECT_EQ(11500, st.resumeZ[1].load());
    EXPECT_EQ(6, ctx.run.lineCount.load());
    EXPECT_EQ(1, CheckResumeZStatus(ctx.dev, st, "21AB,11499,0,0"));
    EXPECT_EQ(0, CheckResumeZStatus(ctx.dev, st, "21AB,11497,0,0"));
    EXPECT_EQ(0, CheckResumeZStatus(ctx.dev, st, "21AB,12000"));
    r_.Setting("RecipeRelativeZ_Line", 3);
    SetRecipeData(ctx, "04EA,1,0");
    EXPECT_EQ(0, ctx.run.lineCount.load());
    EXPECT_EQ(0, st.resumeZCount.load());
    EXPECT_EQ(-1, st.resumeZ[0].load());
    EXPECT_EQ(-1, ctx.run.relativeZLine.load());
    // A relative first Z line has nothing to add to: its entry stays empty but counts.
    SetRecipeData(ctx, "04EA,1,3,22,ab,100,0,0");
    EXPECT_EQ(1, st.resumeZCount.load());
    EXPECT_EQ(-1, st.resumeZ[0].load());
    // The 201st Z line is refused.
    for (int i = 1; i < 200; ++i) SetRecipeData(ctx, "04EA,1,9,21,ab,7,0,0");
    SetRecipeData(ctx, "04EA,1,9,21,ab,8,0,0");
    EXPECT_EQ(200, st.resumeZCount.load());
    EXPECT_EQ(7, st.resumeZ[199].load());
}

TEST_F(RecipeGuards, NestedStartsRestoreTheLimitsOfBeforeTheFirst)
{
    const qxs::RecipeContext ctx = r_.Context();
    RecipeEngineState& st = ctx.engine;
    SaveMoveLimits(ctx);
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"16AD,-550000,550000", "16AE,-375000,375000", "16AB,0,400000"}));
    // The limits are open now: a second start reads nothing, opens again and counts.
    r_.c.asked.clear();
    SaveMoveLimits(ctx);
    EXPECT_TRUE(std::find(r_.c.asked.begin(), r_.c.asked.end(), "1EAD") == r_.c.asked.end());
    EXPECT_EQ(2, st.limitSaveCount.load());
    r_.c.sent.clear();
    RestoreMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    RestoreMoveLimits(ctx);  // nothing pending: nothing sent
    EXPECT_EQ(r_.c.sent, (std::vector<std::string>{"16AD,-1000,1000", "16AE,-2000,2000", "16AB,100,300000",
                                                   "16AD,-1000,1000", "16AE,-2000,2000", "16AB,100,300000"}));
    EXPECT_EQ(0, st.limitSaveCount.load());
}

TEST_F(RecipeGuards, AStartThatDidNotGoOutRestoresAtOnce)
{
    const qxs::RecipeContext ctx = r_.Context();
    RecipeEngineState& st = ctx.engine;
    SaveMoveLimits(ctx);
    r_.c.sent.clear();
    UndoSaveMoveLimits(ctx);
    EXPECT_EQ(0, st.limitSaveCount.load());
    EXPECT_EQ(1u, r_.Sent("16AD,-1000,1000"));
    // A save whose reads failed opened nothing and takes nothing back.
    r_.c.readFailures["1EAB"] = E_FAIL;
    r_.c.sent.clear();
    SaveMoveLimits(ctx);
    UndoSaveMoveLimits(ctx);
    EXPECT_TRUE(r_.c.sent.empty());
    EXPECT_EQ(0, st.limitSaveCount.load());
}

TEST_F(RecipeGuards, ZReturnsOnlyToAPositionReadAtThisStart)
{
    const qxs::RecipeContext ctx = r_.Context();
    r_.Setting("RecipeRelativeZ_Line", 2);
    // The status values: Z (40) and the focus hold's status nibble (21).
    r_.c.longs = {{"STL:40", 5000}, {"STL:21", 0x20}};
    SaveMoveLimits(ctx);
    overlappedAtSend_.clear();
    RestoreMoveLimits(ctx);
    EXPECT_EQ(1u, r_.Sent("21AB,5000,1,0"));
    // The limits go back, then Z in overlapped mode, which ends with it.
    EXPECT_EQ(overlappedAtSend_, (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(r_.c.overlapped);
    // The next start cannot read Z: no return to the old one.
    r_.c.longs.erase("STL:40");
    r_.c.readFailures["STL:40"] = E_FAIL;
    r_.c.sent.clear();
    SaveMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    EXPECT_EQ(0u, r_.Sent("21AB,5000,1,0"));
    // A focusing hold (status 4) keeps Z where it is.
    r_.c.readFailures.erase("STL:40");
    r_.c.longs = {{"STL:40", 6000}, {"STL:21", 0x40}};
    r_.c.sent.clear();
    SaveMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    EXPECT_EQ(0u, r_.Sent("21AB,6000,1,0"));
}

}  // namespace
