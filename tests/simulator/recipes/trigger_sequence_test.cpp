/*
 * Runs a one-step recipe and checks the shutter, DSC states and notifications it leaves behind.
 * Each test sets parameters, queues the start request 0x26/0xEA and then drives the runner by
 * hand. Since time moves only through the fake clock, a pause hook can drop a stop or an unload
 * into the middle of a hold, and pauses and milliseconds can be counted exactly.
 */
#include <gtest/gtest.h>

#include "platform/kernel/wait.h"
#include "tests/simulator/recipes/recipe_session.h"

namespace {

using Codes = std::vector<uint16_t>;

class TriggerSequence : public RecipeSession {
protected:
    void SetUp() override {
        // The base must go first: it loads the settings, which would otherwise overwrite the
        // shutter fields, and it creates the engine that Step talks to.
        RecipeSession::SetUp();
        data->Installed.Shutter1 = 1;
        data->Shutter1.Maker = 1;
        data->Shutter1.PositionStatus = 2;
        Step(1, 1, 0x2ACA, 1 << 16);
    }
};

TEST_F(TriggerSequence, ShutterFiresThenTheEndSetsTheTransferEvent) {
    Parameter(1, 1);
    Parameter(2, 64);
    Parameter(41, 16);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(1);
    EXPECT_EQ(data->Shutter1.PositionStatus, 1);
    EXPECT_EQ(data->DSC1.FPGAStatus, 1) << "armed until the runner's next cycle";
    // A timeout of 0 only polls, so the event must already be set when the cycle returns.
    EXPECT_EQ(WaitForSingleObject(DscTransferEvent(*engine), 0), WAIT_OBJECT_0);
    EXPECT_EQ(NoteCodes(), (Codes{0x0100}));
    ASSERT_TRUE(RecipeRunnerCycle(*engine));
    EXPECT_EQ(data->DSC1.FPGAStatus, 0);
    EXPECT_EQ(data->DSC2.FPGAStatus, 0);
}

TEST_F(TriggerSequence, HeldActionWaitsForAStopThatEndsTheRunOnce) {
    Parameter(1, 1);
    Parameter(2, 64);
    Parameter(3, 40000);
    Parameter(41, 16);
    Send(Request(0x26, 0xEA, {1}));
    seams.onPause = [this](int count) {
        // The hook runs inside Pause, so the stop request arrives while the runner is still within
        // its cycle.
        if (count == 200) Send(Request(0x26, 0xEB));
    };
    RunCycles(1);
    EXPECT_GE(seams.count, 200);
    EXPECT_LT(seams.count, 210) << "the stop ended the hold promptly";
    EXPECT_EQ(data->Shutter1.PositionStatus, 2) << "the held action never fired";
    EXPECT_EQ(data->DSC1.FPGAStatus, 0);
    // Further cycles must not add a second end notification.
    RunCycles(3);
    EXPECT_EQ(NoteCodes(), (Codes{0x0100}));
}

TEST_F(TriggerSequence, UnloadEndsTheHoldAndTheRunner) {
    Parameter(1, 1);
    Parameter(2, 64);
    Parameter(3, 40000);
    Send(Request(0x26, 0xEA, {1}));
    seams.onPause = [this](int count) {
        // Pause number 100 itself answers false, and the exact count below shows that no pause
        // follows it.
        if (count == 100) seams.stopping = true;
    };
    // Called directly because RunCycles asserts a true result.
    EXPECT_FALSE(RecipeRunnerCycle(*engine));
    EXPECT_EQ(seams.count, 100);
}

TEST_F(TriggerSequence, DscTriggerAndTransferStepThroughTheirStates) {
    data->Installed.DSC1 = 1;
    data->DSC1.Maker = 1;
    Parameter(25, 64);  // DSC 1 fires at once
    Parameter(41, 256);
    Send(Request(0x26, 0xEA, {1}));
    RunCycles(1);
    EXPECT_EQ(data->DSC1.FPGAStatus, 3) << "exposure done";
    EXPECT_EQ(NoteCodes(), (Codes{0x0100}));
    const int before = seams.count;
    const uint64_t start = seams.now;
    ASSERT_TRUE(DscTransferCycle(*engine));
    EXPECT_EQ(data->DSC1.FPGAStatus, 1);
    // The two pauses add up to 3000 + 1000 ms.
    EXPECT_EQ(seams.now - start, 4000u) << "3 s transferring, 1 s done";
    EXPECT_EQ(seams.count - before, 2);
    ASSERT_TRUE(RecipeRunnerCycle(*engine));
    EXPECT_EQ(data->DSC1.FPGAStatus, 0);
}

}  // namespace
