// The focus-hold fit tables, their least-squares line, and the drop of a table when the
// nosepiece turns to its objective.
#include <gtest/gtest.h>

#include "server/focus/focus_hold_fit_table.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/interpreter_fixture.h"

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

using qxs::CKavroQxDevice;

class FitTableDrop : public InterpreterTest {};

// A status page that shows the nosepiece at another objective empties that objective's table:
// its offsets are learnt again. A page at the same position keeps every table.
TEST_F(FitTableDrop, TheNosepieceTurningToAnObjectiveEmptiesItsTable)
{
    CKavroQxDevice& d = Scripted();
    for (int t = 0; t < kFitTables; ++t) {
        ClearFocusHoldFitTable(t);
        AddFocusHoldFitSample(t, 100, 100);
    }
    BYTE page[64] = {0x40};
    qxs::DeviceCoreAccess::KeptPage(d)[6] = 2 << 2;
    page[6] = 2 << 2;
    page[1] = 0x55;  // the page differs from the kept one elsewhere
    qxs::StoreStatusPage(d.Slot(), page);
    d._GetStatus();
    for (int t = 0; t < kFitTables; ++t) EXPECT_EQ(1, GetFocusHoldFitSampleCount(t)) << t;

    page[6] = 4 << 2;
    qxs::StoreStatusPage(d.Slot(), page);
    d._GetStatus();
    for (int t = 0; t < kFitTables; ++t) EXPECT_EQ(t == 3 ? 0 : 1, GetFocusHoldFitSampleCount(t)) << t;
}

}  // namespace
