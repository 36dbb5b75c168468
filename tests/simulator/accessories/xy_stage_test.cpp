// The stage axes (AD, AE) in packet sessions: range refusals, limits in force, quick relative
// moves that add up, move times, settings and reports.
#include <mutex>

#include "simulator/accessories/xy_stage.h"
#include "tests/simulator/accessories/drive_session.h"

namespace {

// Sends move, limit, speed and report requests to the two stage axes and follows each from the
// reply through the engine's axis record (command, target) to the position in data. SetUp opens
// the limits in force to the full range of each axis, so a test that needs narrower ones sets them
// itself. A move first arms the axis; RunMotion then carries it to its target, which is why
// positions are checked after it and targets before it. seams.random decides which precision
// offset a move gets.
class StageSession : public DriveSession {
protected:
    void SetUp() override {
        DriveSession::SetUp();
        for (StageDriveBlock* s : {&data->XDrive, &data->YDrive}) {
            s->PositionStatus = 0;
            s->Unit = 100;
            s->ActionStatus = 0;
            s->Installation = 2;
        }
        data->XDrive.LowerInForce = data->XDrive.Min = -550000;
        data->XDrive.UpperInForce = data->XDrive.Max = 550000;
        data->YDrive.LowerInForce = data->YDrive.Min = -375000;
        data->YDrive.UpperInForce = data->YDrive.Max = 375000;
        // The first number is taken off the target and the second added to it: with entry 1, a
        // random value of 0 gives -1 and 32767 gives +2.
        data->Precision[1] = {1, 2};
    }
};

TEST_F(StageSession, OutOfRangeMovesAreRefusedWithTheirIndex) {
    // X stands 50000 short of its upper end and Y 75000 short of its lower end, so a step of
    // 100000 on X or of -75001 on Y leaves the range.
    data->XDrive.PositionStatus = 500000;
    data->YDrive.PositionStatus = -300000;
    struct Case {
        const char* what;
        Packet request;
        int index;
    };
    // A step may span the whole travel, 1100000 on X. One more is refused as a bad parameter,
    // while a permitted step with a bad landing point gets kErrAbsoluteRange.
    const Case cases[] = {
        {"X beyond its range", Move(0x21, 0xAD, 600000, 1, 0), kErrOutOfRange},
        {"X relative leaves the range", Move(0x22, 0xAD, 100000, 1, 0), kErrAbsoluteRange},
        {"X step beyond the step range", Move(0x22, 0xAD, -1100001, 1, 0), kErrOutOfRange},
        {"Y beyond its range", Move(0x21, 0xAE, -375001, 1, 0), kErrOutOfRange},
        {"Y relative leaves the range", Move(0xA2, 0xAE, -75001, 1, 0), kErrAbsoluteRange},
        {"speed 0", Move(0x21, 0xAE, 0, 0, 0), kErrOutOfRange},
        {"precision 10", Move(0x22, 0xAD, 10, 1, 10), kErrOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorIndex(Call(c.request)), c.index);
    }
    EXPECT_EQ(data->XDrive.PositionStatus, 500000);
    EXPECT_EQ(data->YDrive.PositionStatus, -300000);
    // Command 0 means that no motion was armed, so a later cycle has nothing to carry out.
    EXPECT_EQ(engine->Axis(kAxisX).command, 0);
    EXPECT_EQ(engine->Axis(kAxisY).command, 0);
    // Right at the edges is fine.
    ExpectDone(Call(Move(0x22, 0xAD, 50000, 1, 0)));
    ExpectDone(Call(Move(0x21, 0xAE, -375000, 1, 0)));
    RunMotion();
    EXPECT_EQ(data->XDrive.PositionStatus, 550000);
    EXPECT_EQ(data->YDrive.PositionStatus, -375000);
}

TEST_F(StageSession, TwoQuickRelativeMovesAddUp) {
    data->XDrive.PositionStatus = 1000;
    seams.random = 32767;  // upper offset, +2 per move
    Send(Move(0x22, 0xAD, 1000, 1, 1));
    Send(Move(0x22, 0xAD, 1000, 1, 1));
    // The second step counts from the first one's target, offset included: 1000 + 1000 + 2 = 2002,
    // then 2002 + 1000 + 2 = 3004.
    EXPECT_EQ(engine->Axis(kAxisX).target, 3004);
    for (const Packet& reply : Drain()) ExpectDone(reply);
    RunMotion();
    EXPECT_EQ(data->XDrive.PositionStatus, 3004);
    EXPECT_EQ(data->XDrive.ForcedMoving, 0);
    // Y on its own record: lower offset, -1 per move.
    seams.random = 0;
    Send(Move(0x22, 0xAE, -5000, 1, 1));
    Send(Move(0x22, 0xAE, -5000, 1, 1));
    for (const Packet& reply : Drain()) ExpectDone(reply);
    RunMotion();
    EXPECT_EQ(data->YDrive.PositionStatus, -10002);
    EXPECT_EQ(data->XDrive.PositionStatus, 3004);
}

TEST_F(StageSession, AbsoluteMovesClampIntoTheLimitsInForceAndTakeTheirTravelTime) {
    ExpectDone(Call(Pair(0x16, 0xAE, -200000, 200000)));
    EXPECT_EQ(data->YDrive.LowerInForce, -200000);
    EXPECT_EQ(data->YDrive.UpperInForce, 200000);
    seams.random = 32767;
    ExpectDone(Call(Move(0x21, 0xAE, 300000, 1, 1)));
    RunMotion();
    // The target is clamped to 200000 first and the offset added afterwards, so the axis ends 2
    // beyond the limit.
    EXPECT_EQ(data->YDrive.PositionStatus, 200002);
    // 10000 steps x Unit 100 / speed entry 1000 + 50 ms; a speed entry of 0 means 50 ms.
    ExpectDueAfter(Move(0x21, 0xAD, 10000, 3, 0), 1050);
    RunMotion();
    EXPECT_EQ(data->XDrive.PositionStatus, 10000);
    // The time uses the size of the step whatever its sign: 4000 x 100 / 1000 + 50 = 450 ms.
    ExpectDueAfter(Move(0x22, 0xAD, -4000, 3, 0), 450);
    RunMotion();
    data->Speed[3] = 0;
    ExpectDueAfter(Move(0x21, 0xAD, -500000, 3, 0), 50);
    RunMotion();
    EXPECT_EQ(data->XDrive.PositionStatus, -500000);
    // Unit 65535 across the whole X travel at speed entry 1: clamped, not wrapped.
    data->Speed[3] = 1;
    data->XDrive.Unit = 65535;
    // From -500000 the way is 1050000 steps; times 65535 that is about 68.8 thousand million, far
    // more than 32 bits hold.
    ExpectDueAfter(Move(0x21, 0xAD, 550000, 3, 0), INT32_MAX);
}

TEST_F(StageSession, RecipePointIgnoresTheLimitsInForce) {
    data->XDrive.UpperInForce = 100000;
    seams.random = 32767;
    // The function is called directly and not through a packet, so the test itself holds the
    // engine lock around it.
    std::lock_guard<std::mutex> hold(engine->Lock());
    // Returns 0 when the move is armed and 1 when it is refused. 500000 lies beyond the limit in
    // force but within Max, so it is taken as it stands, plus the offset of 2.
    EXPECT_EQ(StageRecipePointMove(*engine, 0xAD, {500000, 1, 1}), 0);
    EXPECT_EQ(engine->Axis(kAxisX).target, 500002);
    EXPECT_EQ(StageRecipePointMove(*engine, 0xAE, {375001, 1, 1}), 1);
    // 0xAB is not a stage axis and is refused; like the Y request past its Max, it leaves the Y
    // target at 0.
    EXPECT_EQ(StageRecipePointMove(*engine, 0xAB, {0, 1, 1}), 1);
    EXPECT_EQ(engine->Axis(kAxisY).target, 0);
}

TEST_F(StageSession, SoftLimitsFollowEachAxisRanges) {
    struct Case {
        uint8_t unit;
        int32_t lower, upper;
        bool accepted;
    };
    // On Y a limit may not come too close to the middle: -40000 and 49999 are refused, while
    // -50000 and 50000 are just accepted. The outer bounds are the Min and Max of the axis.
    const Case cases[] = {
        {0xAE, -40000, 100000, false}, {0xAE, -375000, 375001, false}, {0xAE, -375000, 49999, false},
        {0xAD, -550001, 550000, false}, {0xAD, -550000, 550000, true},  {0xAE, -50000, 50000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower);
        EXPECT_EQ(ErrorIndex(Call(Pair(0x16, c.unit, c.lower, c.upper))), c.accepted ? -1 : kErrOutOfRange);
    }
    EXPECT_EQ(data->XDrive.LowerLimit, -550000);
    EXPECT_EQ(data->YDrive.LowerLimit, -50000);
    // One accepted request sets both the stored limits and the limits in force.
    EXPECT_EQ(data->YDrive.UpperInForce, 50000);
    const Packet limits = Call(Request(0x1E, 0xAE));
    ExpectDone(limits, 8);
    EXPECT_EQ(Long32(limits, 14), -50000);
    EXPECT_EQ(Long32(limits, 18), 50000);
    const Packet info = Call(Request(0x28, 0xAE));
    ExpectDone(info, 16);
    EXPECT_EQ(Long32(info, 14), -50000);
}

TEST_F(StageSession, SpeedInitialiseAndPositionReport) {
    ExpectDone(Call(Request(0x15, 0xAE, {7})));
    EXPECT_EQ(windows.keys.back(), 0x15AE);
    EXPECT_EQ(ErrorIndex(Call(Request(0x15, 0xAE, {8}))), kErrOutOfRange);
    EXPECT_EQ(Word(Call(Request(0x1D, 0xAE)), 14), 7);
    // Speed 0 could not have been set by a request; written straight into the block, it makes the
    // read fail with kErrGotValue.
    data->XDrive.Speed = 0;
    EXPECT_EQ(ErrorIndex(Call(Request(0x1D, 0xAD))), kErrGotValue);

    data->XDrive.InitialPosition = -550000;
    const std::vector<Packet> replies = Exchange(Request(0xA0, 0xAD));
    // The acknowledged form sends two packets, and the result is the second.
    ASSERT_EQ(replies.size(), 2u);
    ExpectDone(replies[1]);
    EXPECT_EQ(data->XDrive.PositionStatus, -550000);
    EXPECT_EQ(windows.keys.back(), 0x20AD);
    const Packet report = Call(Request(0x29, 0xAD));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), -550000);
    EXPECT_EQ(Word(report, 20), 1);  // at Min
    EXPECT_EQ(Word(report, 22), 2);  // the installation variant
}

}  // namespace
