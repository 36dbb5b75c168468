// The Z drive (AB) in packet sessions: moves against the limits in force, chained relative
// moves, the escape position, the Z memory per objective, settings and reports.
#include <cstring>
#include <memory>
#include <mutex>

#include "simulator/accessories/z_drive.h"
#include "tests/simulator/accessories/drive_session.h"

namespace {

// Sends Z drive requests and follows them through the engine's Z axis record to the position in
// data, along with what a move does to the focus control. SetUp sets the upper limit in force,
// 300000, below the end of the drive, 400000, so that clamping at the one and refusal at the other
// can be told apart. A move computes its target and time, arms the axis and is then carried on by
// MotionCycle against the clock in seams. The escape position blocks most requests, so tests that
// move the drive need RelatedControl at 0.
class ZDriveSession : public DriveSession {
protected:
    void SetUp() override {
        DriveSession::SetUp();
        ZDriveBlock& z = data->ZDrive;
        z.PositionStatus = 0;
        z.Min = 0;
        z.Max = 400000;
        z.Unit = 25;
        z.LowerInForce = 0;
        z.UpperInForce = 300000;
        z.RelatedControl = 0;
        // Entry 3 shifts a target by -4 or +7, depending on seams.random; the two differ so that a
        // mix-up shows.
        data->Precision[3] = {4, 7};
    }
    ZDriveBlock& z() { return data->ZDrive; }
};

TEST_F(ZDriveSession, AbsoluteMoveBeyondTheLimitsEndsAtTheLimitPlusThePrecisionOffset) {
    struct Case {
        const char* what;
        int random;
        int32_t target, end;
    };
    // 16383 lies just below the middle of 0 to 32767 and still picks the lower offset: 300000 - 4
    // = 299996. The offset comes after the clamping, so the upper one ends past the limit at
    // 300007.
    const Case cases[] = {
        {"upper offset", 32767, 350000, 300007},
        {"lower offset", 16383, 350000, 299996},
        {"inside the limits", 32767, 120000, 120007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at 0 makes the distance equal to the target, which the travel formula below
        // relies on.
        z().PositionStatus = 0;
        seams.random = c.random;
        // Both values are raised again in every round, since the move before has switched them
        // off.
        data->Lyra.AFControl.PositionStatus = 1;
        data->Lyra.ActionMode = 1;
        // 350000 steps x Unit 25 / speed entry 1000 + 50 ms.
        const int64_t travel = static_cast<int64_t>(c.target) * 25 / 1000 + 50;
        ExpectDueAfter(Move(0x21, 0xAB, c.target, 2, 3), travel);
        EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);  // focus hold switched off
        EXPECT_EQ(data->Lyra.ActionMode, 0);
        RunMotion();
        EXPECT_EQ(z().PositionStatus, c.end);
        EXPECT_EQ(z().ForcedMoving, 0);
    }
}

TEST_F(ZDriveSession, RecipePointIsNotClampedIntoTheLimitsInForce) {
    seams.random = 32767;
    {
        // The recipe function is called directly, so the caller has to hold the engine lock.
        std::lock_guard<std::mutex> hold(engine->Lock());
        EXPECT_EQ(ZDriveRecipePointMove(*engine, {350000, 2, 3}), 0);
        EXPECT_EQ(engine->Axis(kAxisZ).target, 350007);
        EXPECT_EQ(engine->Axis(kAxisZ).start, 0);
        // Out of the drive's range, or at the escape position: refused, nothing armed.
        engine->Axis(kAxisZ) = AxisMotion{};
        EXPECT_EQ(ZDriveRecipePointMove(*engine, {400001, 2, 3}), 1);
        EXPECT_EQ(ZDriveRecipePointMove(*engine, {1000, 0, 3}), 1);
        z().RelatedControl = 1;
        EXPECT_EQ(ZDriveRecipePointMove(*engine, {1000, 2, 3}), 1);
        EXPECT_EQ(engine->Axis(kAxisZ).target, 0);
    }
}

TEST_F(ZDriveSession, RelativeMoveDuringAMoveChainsOntoItsTarget) {
    z().PositionStatus = 100000;
    Send(Move(0x22, 0xAB, 40000, 1, 0));  // 40000 x 25 / 1000 + 50 = 1050 ms
    seams.now += 400;
    // One cycle at 400 of 1050 ms leaves the drive somewhere between start and target; the test
    // asks only for that, not for an exact point.
    engine->MotionCycle();
    const int32_t midway = z().PositionStatus;
    EXPECT_GT(midway, 100000);
    EXPECT_LT(midway, 140000);
    Send(Move(0xA2, 0xAB, 40000, 1, 0));
    // The new move starts at the present position but adds its step to the old target: 140000 +
    // 40000 = 180000. Adding it to the midway position would lose the rest of the first step.
    EXPECT_EQ(engine->Axis(kAxisZ).start, midway);
    EXPECT_EQ(engine->Axis(kAxisZ).target, 180000);
    // The first move's result, then the acknowledged form: 0x00 0x10 first, then the result.
    const std::vector<Packet> replies = Drain();
    ASSERT_EQ(replies.size(), 3u);
    ExpectDone(replies[0]);
    EXPECT_EQ(Word(replies[1], 14), 0x0010);
    ExpectDone(replies[2]);
    RunMotion();
    EXPECT_EQ(z().PositionStatus, 180000);
    // Once stopped, a step starts from where the drive stands; leaving 0 to 400000 is refused.
    EXPECT_EQ(ErrorIndex(Call(Move(0x22, 0xAB, 230000, 1, 0))), kErrAbsoluteRange);
    EXPECT_EQ(ErrorIndex(Call(Move(0x22, 0xAB, 400001, 1, 0))), kErrOutOfRange);
    EXPECT_EQ(z().PositionStatus, 180000);
    EXPECT_EQ(engine->Axis(kAxisZ).command, 0);
}

TEST_F(ZDriveSession, MoveRequestsOutsideTheRangesAreRefusedUnchanged) {
    z().PositionStatus = 5000;
    // An absolute target past Max is refused, unlike one between the limit in force and Max, which
    // is clamped. Speed must be 1 to 9, and precision may be at most 9.
    const Packet refused[] = {
        Move(0x21, 0xAB, 400001, 1, 0), Move(0x21, 0xAB, -1, 1, 0), Move(0x21, 0xAB, 1000, 0, 0),
        Move(0x21, 0xAB, 1000, 10, 0),  Move(0x21, 0xAB, 1000, 1, 10), Move(0x22, 0xAB, 1000, 0, 0),
    };
    for (const Packet& p : refused) {
        EXPECT_EQ(ErrorIndex(Call(p)), kErrOutOfRange);
    }
    EXPECT_EQ(z().PositionStatus, 5000);
    EXPECT_EQ(engine->Axis(kAxisZ).command, 0);
    EXPECT_EQ(engine->Axis(kAxisZ).target, 0);
}

// The position report answers at the escape position (drive_reports_test.cpp).
TEST_F(ZDriveSession, EscapeRefusesMovesButStillAnswersTheZMemory) {
    z().PositionStatus = 20000;
    data->Lyra.AFControl.PositionStatus = 1;
    // Value 1 takes the drive to the escape position. Focus hold goes off, while the stored
    // position stays at 20000 for the return.
    ExpectDone(Call(Request(0x23, 0xAB, {1})));
    EXPECT_EQ(z().RelatedControl, 1);
    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);
    EXPECT_EQ(windows.keys.back(), 0x23AB);

    const Packet refused[] = {
        Move(0x21, 0xAB, 1000, 1, 0), Move(0x22, 0xAB, 1000, 1, 0), Request(0x28, 0xAB),
        Request(0x20, 0xAB),          Request(0x15, 0xAB, {3}),     Request(0x1D, 0xAB), Request(0x27, 0xAB),
    };
    for (const Packet& p : refused) {
        SCOPED_TRACE(p[10]);
        EXPECT_EQ(ErrorIndex(Call(p)), kErrEscape);
    }
    EXPECT_EQ(z().PositionStatus, 20000);
    ExpectDone(Call(Request(0x19, 0xAB)), 12);
    // A bad value is still reported as out of range here and not as an escape refusal, so the
    // drive can always be told why the request failed.
    EXPECT_EQ(ErrorIndex(Call(Request(0x23, 0xAB, {2}))), kErrOutOfRange);
    EXPECT_EQ(z().RelatedControl, 1);

    // Leaving the escape position restores normal answers, and the report gives the old position,
    // 20000.
    ExpectDone(Call(Request(0x23, 0xAB, {0})));
    EXPECT_EQ(z().RelatedControl, 0);
    const Packet report = Call(Request(0x29, 0xAB));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), 20000);
}

TEST_F(ZDriveSession, StoredZMemoryShowsInTheMemoryReport) {
    z().SpecialMovementALF = 1;
    data->Nosepiece.PositionStatus = 3;
    // -1 marks a position without a memory, because 0 is a valid height.
    for (int32_t& m : data->Nosepiece.ZDrivePosMemory) {
        m = -1;
    }
    z().PositionStatus = 123456;
    ExpectDone(Call(Request(0x11, 0xAB, {1})));
    // Nosepiece positions count from 1 and the array from 0, so position 3 is stored at index 2.
    EXPECT_EQ(data->Nosepiece.ZDrivePosMemory[2], 123456);
    EXPECT_EQ(z().ALF, 1);
    Packet report = Call(Request(0x19, 0xAB));
    ExpectDone(report, 12);
    // The reply holds six words, one per nosepiece position, which say only whether a memory
    // exists and not its height.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Word(report, 14 + 2 * i), i == 2 ? 1 : 0) << "position " << i + 1;
    }
    // A memory at Z 0 is a memory too; mode 0 forgets the current position's, 9 all of them.
    data->Nosepiece.PositionStatus = 5;
    z().PositionStatus = 0;
    ExpectDone(Call(Request(0x11, 0xAB, {1})));
    report = Call(Request(0x19, 0xAB));
    EXPECT_EQ(Word(report, 14 + 2 * 4), 1);
    ExpectDone(Call(Request(0x11, 0xAB, {0})));
    EXPECT_EQ(data->Nosepiece.ZDrivePosMemory[4], -1);
    EXPECT_EQ(data->Nosepiece.ZDrivePosMemory[2], 123456);
    ExpectDone(Call(Request(0x11, 0xAB, {9})));
    for (int32_t m : data->Nosepiece.ZDrivePosMemory) {
        EXPECT_EQ(m, -1);
    }
}

TEST_F(ZDriveSession, ZMemoryRefusalsChangeNothing) {
    data->Nosepiece.PositionStatus = 2;
    z().PositionStatus = 7000;
    z().SpecialMovementALF = 1;
    z().ALF = 0;
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer; one that
        // captured a local variable would not compile here.
        void (*arrange)(CDummyData&);
        uint16_t mode;
        int index;
    };
    // The case without a nosepiece also sets the escape position, and kErrDisconnected has to win:
    // the installation is checked before the escape state.
    const Case cases[] = {
        {"unknown mode", [](CDummyData&) {}, 2, kErrOutOfRange},
        {"special movement off", [](CDummyData& d) { d.ZDrive.SpecialMovementALF = 0; }, 1, kErrEscape},
        {"escape position", [](CDummyData& d) { d.ZDrive.RelatedControl = 1; }, 1, kErrEscape},
        {"no nosepiece", [](CDummyData& d) { d.Installed.Objectives = 0; d.ZDrive.RelatedControl = 1; }, 1,
         kErrDisconnected},
        {"nosepiece between positions", [](CDummyData& d) { d.Nosepiece.PositionStatus = 7; }, 1, kErrGotValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils the data in its own way, so the whole block is saved here and put back
        // at the end of the round.
        const auto saved = std::make_unique<CDummyData>(*data);
        c.arrange(*data);
        int32_t memory[6];
        std::memcpy(memory, data->Nosepiece.ZDrivePosMemory, sizeof memory);
        EXPECT_EQ(ErrorIndex(Call(Request(0x11, 0xAB, {c.mode}))), c.index);
        EXPECT_EQ(std::memcmp(memory, data->Nosepiece.ZDrivePosMemory, sizeof memory), 0);
        EXPECT_EQ(data->ZDrive.ALF, 0);
        *data = *saved;
    }
}

TEST_F(ZDriveSession, SettingsAcceptTheirRangesOnly) {
    struct Case {
        uint8_t set, get;
        // A pointer to member lets one loop spoil a different field of the block for each pair of
        // set and get commands.
        int32_t ZDriveBlock::*field;
        uint16_t good, bad;
    };
    const Case cases[] = {
        {0x12, 0x1A, &ZDriveBlock::SpecialMovementALF, 1, 2},
        {0x14, 0x1C, &ZDriveBlock::Knob, 3, 0},
        {0x15, 0x1D, &ZDriveBlock::Speed, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ExpectDone(Call(Request(c.set, 0xAB, {c.good})));
        EXPECT_EQ(windows.keys.back(), Key(c.set, 0xAB));
        EXPECT_EQ(ErrorIndex(Call(Request(c.set, 0xAB, {c.bad}))), kErrOutOfRange);
        const Packet got = Call(Request(c.get, 0xAB));
        ExpectDone(got, 2);
        EXPECT_EQ(Word(got, 14), c.good);
        // The value goes past the set command and its range check, so only the check in the read
        // can catch it.
        z().*c.field = 99;  // a stored value out of its set cannot be reported
        EXPECT_EQ(ErrorIndex(Call(Request(c.get, 0xAB))), kErrGotValue);
    }
}

TEST_F(ZDriveSession, SoftLimitsSetBothPairsWithoutARefresh) {
    struct Case {
        int32_t lower, upper;
        bool accepted;
    };
    // The lower limit has to be 0 and the upper one at least 40000 and at most 400000; the refused
    // cases miss each bound by one.
    const Case cases[] = {{1, 300000, false}, {0, 39999, false}, {0, 400001, false}, {0, 40000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        // Cleared in every round, so that a key from earlier requests cannot hide or fake a
        // refresh.
        windows.keys.clear();
        const Packet reply = Call(Pair(0x16, 0xAB, c.lower, c.upper));
        EXPECT_EQ(ErrorIndex(reply), c.accepted ? -1 : kErrOutOfRange);
        EXPECT_TRUE(windows.keys.empty());
    }
    EXPECT_EQ(z().LowerLimit, 0);
    EXPECT_EQ(z().UpperLimit, 40000);
    const Packet limits = Call(Request(0x1E, 0xAB));
    ExpectDone(limits, 8);
    EXPECT_EQ(Long32(limits, 18), 40000);
    // The information report gives the limits in force and Unit / 1000 as a float.
    const Packet info = Call(Request(0x28, 0xAB));
    ExpectDone(info, 16);
    EXPECT_EQ(Long32(info, 14), 0);
    EXPECT_EQ(Long32(info, 18), 40000);
    const float unit = 25 / 1000.0f;
    int32_t bits;
    // The float travels as its 32-bit pattern, so the expected value is copied bit by bit; a cast
    // to int32_t would turn 0.025 into 0.
    std::memcpy(&bits, &unit, sizeof bits);
    EXPECT_EQ(Long32(info, 26), bits);
    // Without LimitFlag the engine refuses the limit commands before the handler.
    data->Device.LimitFlag = 0;
    EXPECT_EQ(ErrorIndex(Call(Pair(0x16, 0xAB, 0, 50000))), kErrOutOfRange);
    EXPECT_EQ(z().UpperLimit, 40000);
}

TEST_F(ZDriveSession, InitialiseAndPositionReport) {
    z().InitialPosition = 400000;
    data->Lyra.AFControl.PositionStatus = 1;
    ExpectDone(Call(Request(0x20, 0xAB)));
    // The initial position lies past the limit in force, 300000, and is reached unclamped and
    // without an offset.
    EXPECT_EQ(z().PositionStatus, 400000);
    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);
    // Guards the index size() - 2 below, which would wrap around on an empty or one-entry list.
    ASSERT_GE(windows.keys.size(), 2u);
    // Two refreshes are expected in this order: the drive's own key first, then 0x21B0.
    EXPECT_EQ(windows.keys[windows.keys.size() - 2], 0x20AB);
    EXPECT_EQ(windows.keys.back(), 0x21B0);
    Packet report = Call(Request(0x29, 0xAB));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), 400000);
    EXPECT_EQ(Word(report, 18), 0);
    EXPECT_EQ(Word(report, 20), 2);  // at Max
    EXPECT_EQ(Word(report, 22), 1);
    z().ActionStatus = 3;
    EXPECT_EQ(ErrorIndex(Call(Request(0x29, 0xAB))), kErrGotValue);
}

TEST_F(ZDriveSession, LongMovesAndLargeOffsetsStayInRange) {
    // Unit 65535 over the whole travel at speed entry 1: the time is clamped, not wrapped.
    z().Unit = 65535;
    data->Speed[9] = 1;
    {
        // The inner scope gives the lock back before packets go through the engine again below.
        std::lock_guard<std::mutex> hold(engine->Lock());
        // 400000 x 65535 is about 26.2 thousand million, so the product needs more than 32 bits
        // before it is cut to INT32_MAX. The negative distance after it has to give the same time.
        EXPECT_EQ(SetDriveMoveTime(*engine, 0x21AB, 400000, 9), INT32_MAX);
        EXPECT_EQ(SetDriveMoveTime(*engine, 0x22AB, -400000, 9), INT32_MAX);
        data->Speed[9] = 0;
        // A speed entry of 0 must not be divided by; only the fixed 50 ms remain.
        EXPECT_EQ(SetDriveMoveTime(*engine, 0x21AB, 400000, 9), 50);
        // 0x28AB is a report and not a move, so there is no time to set and the result is -1.
        EXPECT_EQ(SetDriveMoveTime(*engine, 0x28AB, 400000, 1), -1);
    }
    data->Speed[9] = 1;
    ExpectDueAfter(Move(0x21, 0xAB, 400000, 9, 0), INT32_MAX);
    // The clock jumps over the whole clamped time at once, and a single cycle then has to land the
    // drive and clear the command.
    seams.now += INT32_MAX;
    engine->MotionCycle();
    EXPECT_EQ(z().PositionStatus, 300000);  // the upper limit in force
    EXPECT_EQ(engine->Axis(kAxisZ).command, 0);
    // A precision entry at the edge of the 32-bit range: the target saturates.
    z().Unit = 25;
    z().UpperInForce = 400000;
    z().PositionStatus = 0;
    // 400000 plus this offset would overflow, so the upper case saturates at INT32_MAX. The lower
    // case, 0 - INT32_MAX, still fits and comes out exactly.
    data->Precision[9] = {INT32_MAX, INT32_MAX};
    seams.random = 32767;
    ExpectDone(Call(Move(0x21, 0xAB, 400000, 1, 9)));
    EXPECT_EQ(z().PositionStatus, INT32_MAX);
    seams.random = 0;
    ExpectDone(Call(Move(0x21, 0xAB, 0, 1, 9)));
    EXPECT_EQ(z().PositionStatus, -INT32_MAX);
}

}  // namespace
