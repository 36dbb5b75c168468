// The recipe's accessory guards, the programmed lines and the soft limits, over a scripted device.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/recipes/recipe_abort.h"
#include "server/recipes/recipe_engine.h"
#include "server/recipes/recipe_accessory_guards.h"
#include "server/recipes/recipe_feature.h"
#include "server/recipes/recipe_run_state.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/scripted_device.h"
#include "tests/server/recipes/recipe_access.h"

namespace {

using namespace qxs::recipe;

// A scripted device whose "STL:" reads answer from a table (missing offsets fail).
class LimitsDevice : public ScriptedDevice {
public:
    HRESULT GetStatusValue(int offset, int* value) override
    {
        auto it = statusValues.find(offset);
        if (it == statusValues.end()) return E_FAIL;
        *value = it->second;
        return S_OK;
    }
    std::map<int, int> statusValues;
};

class RecipeGuards : public ScriptedDeviceTest {
protected:
    LimitsDevice& NewDevice()
    {
        CComObject<LimitsDevice>* device = nullptr;
        EXPECT_EQ(S_OK, CComObject<LimitsDevice>::CreateInstance(&device));
        device->AddRef();
        held_.push_back(static_cast<IKavroQxDevice*>(device));
        device->replies = {{"1EAD", "-1000,1000"}, {"1EAE", "-2000,2000"}, {"1EAB", "100,300000"}};
        return *device;
    }
    static size_t Count(const ScriptedDevice& dev, const std::string& text)
    {
        return size_t(std::count(dev.sent.begin(), dev.sent.end(), text));
    }
};

struct CompareRow {
    const char* command;
    int run;
    int resume;
};

TEST_F(RecipeGuards, RunAndResumeComparisons)
{
    LimitsDevice& dev = NewDevice();
    qxs::RecipeRunState& recipe = Recipes(dev).State();
    recipe.run[0xAB] = 1000;
    recipe.run[0xB1] = 1;
    recipe.resume[0xAB] = 1000;
    const CompareRow rows[] = {
        {"21AB,1001,0,0", 0, 1},  // within one unit is the round value; no tolerance to resume
        {"21AB,999,0,0", 0, 1},   {"21AB,1002,0,0", 1, 1}, {"21AB,1000,0,0", 0, 0},
        {"21B1,1,0,0", 0, -1},    {"21b1,1,0,0", 0, -1},   {"21B1,0,0,0", 1, -1},
        {"21B2,1,0,0", 255, -1},  {"2100,1", -1, -1},      {"21B1", -1, -1},
        {"21B1,", -1, -1},        {"", -1, -1},
    };
    for (const CompareRow& r : rows) {
        EXPECT_EQ(r.run, CompareRunAccessory(recipe, r.command)) << r.command;
        EXPECT_EQ(r.resume, CompareResumeAccessory(recipe, r.command)) << r.command;
    }
}

TEST_F(RecipeGuards, LockFlagsTargetsAndUnlock)
{
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    RecipeEngineState& st = ctx.engine;
    LockAccessory(ctx, "LOCK:1,0,1");
    EXPECT_EQ(1, ctx.run.lockFlags[0]);
    EXPECT_EQ(0, ctx.run.lockFlags[1]);
    for (size_t i = 2; i < 15; ++i) EXPECT_EQ(1, ctx.run.lockFlags[i]) << i;
    EXPECT_EQ(0, ctx.run.accessoriesUnlocked.load());
    // Nothing is locked while no recipe runs.
    EXPECT_FALSE(IsCommandRecipeLocked(ctx, "21A3,4,0,0"));
    ctx.run.running = 1;
    ctx.run.lockFlag = 1;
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
    ctx.run.running = 0;
    LockAccessory(ctx, "UNLOCK");
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"21A3,4,0,0"}));
    EXPECT_EQ(0, qxs::DeviceCoreAccess::Overlapped(dev));
    EXPECT_EQ(1, ctx.run.accessoriesUnlocked.load());
    for (BYTE f : ctx.run.lockFlags) EXPECT_EQ(0, f);
    LockAccessory(ctx, "UNLOCK");  // without targets: no move
    EXPECT_EQ(dev.sent.size(), 1u);
    LockAccessory(ctx, "LOCK:");
    for (BYTE f : ctx.run.lockFlags) EXPECT_EQ(0, f);
}

TEST_F(RecipeGuards, UnlockParksTheRoundTriggerAndLockRearmsIt)
{
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    ctx.run.run[0xAB] = 1000;
    LockAccessory(ctx, "UNLOCK");
    EXPECT_EQ(255, CompareRunAccessory(ctx.run, "21AB,1000,0,0"));
    LockAccessory(ctx, "LOCK:0");
    EXPECT_EQ(0, CompareRunAccessory(ctx.run, "21AB,1000,0,0"));
}

TEST_F(RecipeGuards, ProgrammedLinesKeepTheResumeZPositions)
{
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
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
    ctx.run.relativeZLine = 3;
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
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    RecipeEngineState& st = ctx.engine;
    SaveMoveLimits(ctx);
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"16AD,-550000,550000", "16AE,-375000,375000", "16AB,0,400000"}));
    // The limits are open now: a second start reads nothing, opens again and counts.
    dev.asked.clear();
    SaveMoveLimits(ctx);
    EXPECT_TRUE(std::find(dev.asked.begin(), dev.asked.end(), "1EAD") == dev.asked.end());
    EXPECT_EQ(2, st.limitSaveCount.load());
    dev.sent.clear();
    RestoreMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    RestoreMoveLimits(ctx);  // nothing pending: nothing sent
    EXPECT_EQ(dev.sent, (std::vector<std::string>{"16AD,-1000,1000", "16AE,-2000,2000", "16AB,100,300000",
                                                  "16AD,-1000,1000", "16AE,-2000,2000", "16AB,100,300000"}));
    EXPECT_EQ(0, st.limitSaveCount.load());
}

TEST_F(RecipeGuards, AStartThatDidNotGoOutRestoresAtOnce)
{
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    RecipeEngineState& st = ctx.engine;
    SaveMoveLimits(ctx);
    dev.sent.clear();
    UndoSaveMoveLimits(ctx);
    EXPECT_EQ(0, st.limitSaveCount.load());
    EXPECT_EQ(1u, Count(dev, "16AD,-1000,1000"));
    // A save whose reads failed opened nothing and takes nothing back.
    dev.readFailures["1EAB"] = E_FAIL;
    dev.sent.clear();
    SaveMoveLimits(ctx);
    UndoSaveMoveLimits(ctx);
    EXPECT_TRUE(dev.sent.empty());
    EXPECT_EQ(0, st.limitSaveCount.load());
}

TEST_F(RecipeGuards, ZReturnsOnlyToAPositionReadAtThisStart)
{
    LimitsDevice& dev = NewDevice();
    const qxs::RecipeContext ctx = Recipes(dev).Context();
    ctx.run.relativeZLine = 2;
    dev.statusValues = {{40, 5000}, {21, 0x20}};
    SaveMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    EXPECT_EQ(1u, Count(dev, "21AB,5000,1,0"));
    EXPECT_EQ(0, qxs::DeviceCoreAccess::Overlapped(dev));
    // The next start cannot read Z: no return to the old one.
    dev.statusValues.erase(40);
    dev.sent.clear();
    SaveMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    EXPECT_EQ(0u, Count(dev, "21AB,5000,1,0"));
    // A focusing hold (status 4) keeps Z where it is.
    dev.statusValues = {{40, 6000}, {21, 0x40}};
    dev.sent.clear();
    SaveMoveLimits(ctx);
    RestoreMoveLimits(ctx);
    EXPECT_EQ(0u, Count(dev, "21AB,6000,1,0"));
}

}  // namespace
