// The focus-hold fit tables, their least-squares line, and the drop of a table when the
// nosepiece turns to its objective.
#include <gtest/gtest.h>

#include "server/focus/focus_hold_feature.h"
#include "server/focus/focus_hold_fit_table.h"
#include "tests/server/device/scripted_controller.h"

namespace {

using namespace qxs::focus;

void FillLine(int table, int samples)
{
    ClearFocusHoldFitTable(table);
    for (int i = 0; i < samples; ++i) AddFocusHoldFitSample(table, 1000 + 100 * i, 8000 + 800 * i);
}

TEST(FocusHoldFitTable, TenSamplesOnALinePredictNineDoNot)
{
    FillLine(0, 10);
    EXPECT_EQ(10, GetFocusHoldFitSampleCount(0));
    EXPECT_EQ(1500, PredictFocusHoldOffset(0, 12000));
    EXPECT_EQ(0, PredictFocusHoldOffset(0, -80000));  // below 0 is 0
    FillLine(1, 9);
    EXPECT_EQ(-1, PredictFocusHoldOffset(1, 12000));
    ClearFocusHoldFitTable(0);
    EXPECT_EQ(0, GetFocusHoldFitSampleCount(0));
    EXPECT_EQ(-1, PredictFocusHoldOffset(0, 12000));
}

TEST(FocusHoldFitTable, SamplesOutsideTheTablesAddNothing)
{
    ClearFocusHoldFitTable(2);
    AddFocusHoldFitSample(2, -1, 100);
    AddFocusHoldFitSample(2, 50000, 100);
    AddFocusHoldFitSample(6, 100, 100);
    AddFocusHoldFitSample(-1, 100, 100);
    EXPECT_EQ(0, GetFocusHoldFitSampleCount(2));
    EXPECT_EQ(0, GetFocusHoldFitSampleCount(6));
    AddFocusHoldFitSample(2, 49999, 100);
    EXPECT_EQ(1, GetFocusHoldFitSampleCount(2));
    ClearFocusHoldFitTable(7);  // no such table: nothing happens
}

TEST(FocusHoldFitTable, AFitWithoutOneSolutionPredictsNothing)
{
    // Every point at one Z: the line is not determined.
    ClearFocusHoldFitTable(3);
    for (int i = 0; i < 12; ++i) AddFocusHoldFitSample(3, 100 * i, 5000);
    EXPECT_EQ(-1, PredictFocusHoldOffset(3, 5000));
    // No point with Z above 0.
    ClearFocusHoldFitTable(4);
    for (int i = 0; i < 12; ++i) AddFocusHoldFitSample(4, 100 * i, -5);
    EXPECT_EQ(-1, PredictFocusHoldOffset(4, 5000));
    // A later sample in the same slot replaces the earlier one but counts again.
    ClearFocusHoldFitTable(5);
    for (int i = 0; i < 10; ++i) AddFocusHoldFitSample(5, 1000, 8000 + i);
    EXPECT_EQ(10, GetFocusHoldFitSampleCount(5));
    EXPECT_EQ(-1, PredictFocusHoldOffset(5, 8000));
}

TEST(FocusHoldFitTable, SolverPivotsAndRefusesSingularSystems)
{
    double m[2][5] = {{0, 1, 3, 0, 0}, {2, 0, 4, 0, 0}};  // needs a row swap
    double x[2];
    ASSERT_TRUE(SolveLinearSystem(2, m, x));
    EXPECT_DOUBLE_EQ(2.0, x[0]);
    EXPECT_DOUBLE_EQ(3.0, x[1]);
    double s[2][5] = {{1, 2, 3, 0, 0}, {0, 0, 0, 0, 0}};
    EXPECT_FALSE(SolveLinearSystem(2, s, x));
}

}  // namespace

namespace {

// The focus hold over a scripted controller, whose kept page the test sets.
class FitTableDrop : public ::testing::Test {
protected:
    ScriptedController controller_;
    qxs::FocusHoldFeature hold_{controller_, controller_, controller_, controller_, controller_, controller_, controller_, controller_, nullptr, nullptr};
};

// A status page that shows the nosepiece at another objective empties that objective's table:
// its offsets are learnt again. A page at the same position, or at none, keeps every table.
TEST_F(FitTableDrop, TheNosepieceTurningToAnObjectiveEmptiesItsTable)
{
    for (int t = 0; t < kFitTables; ++t) {
        ClearFocusHoldFitTable(t);
        AddFocusHoldFitSample(t, 100, 100);
    }
    controller_.keptPage[6] = 2 << 2;
    BYTE page[64] = {0x40};
    page[1] = 0x55;  // the page differs from the kept one elsewhere
    for (const BYTE position : {2, 0}) {
        page[6] = BYTE(position << 2);
        hold_.OnStatusPage(page);
        for (int t = 0; t < kFitTables; ++t) EXPECT_EQ(1, GetFocusHoldFitSampleCount(t)) << position << " " << t;
    }

    page[6] = 4 << 2;
    hold_.OnStatusPage(page);
    for (int t = 0; t < kFitTables; ++t) EXPECT_EQ(t == 3 ? 0 : 1, GetFocusHoldFitSampleCount(t)) << t;
}

}  // namespace
