// The focus hold, its offset lens and the piezo Z drive in scripted packet sessions.
#include <cstring>

#include "simulator/accessories/lyra_piezo.h"
#include "tests/simulator/accessories/packet_session.h"

namespace {

// Indexes into Nosepiece.Objectives, not turret positions. Prepare mounts record 5 at position 1
// and record 6 at position 2, so a test picks its objective by setting PositionStatus to 1 or 2.
constexpr int kLyraRecord = 5;
constexpr int kPlainRecord = 6;

// A nosepiece at position 1 holding an objective that supports the focus hold, the dichroic
// mirror out and the Z drive in its working range.
class LyraSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        Prepare();
    }

    // Kept apart from SetUp so that a test can come back to this state between cases. It also puts
    // the hold back to off (ActionMode 0, AFControl 2), but leaves OffsetLens.PositionStatus as it
    // was.
    void Prepare() {
        CDummyData& d = *data;
        d.Installed.Lyra = 1;
        d.Installed.Objectives = 1;
        ObjectiveRecord& lyra = d.Nosepiece.Objectives[kLyraRecord];
        std::strcpy(lyra.Name, "LyraObj");
        lyra.LyraType = 2;
        ObjectiveRecord& plain = d.Nosepiece.Objectives[kPlainRecord];
        std::strcpy(plain.Name, "PlainObj");
        plain.LyraType = 0;
        // Mounted counts from 0 and PositionStatus from 1, so Mounted[0] is the objective at
        // position 1.
        d.Nosepiece.Mounted[0] = kLyraRecord;
        d.Nosepiece.Mounted[1] = kPlainRecord;
        d.Nosepiece.PositionStatus = 1;
        d.DichroicMirror.Insert = 0;
        d.ZDrive.RelatedControl = 0;
        d.Runtime.B0Param1Flag = 0;
        d.Lyra.ActionMode = 0;
        d.Lyra.AFControl.PositionStatus = 2;
        d.Lyra.OffsetLens.Min = 0;
        d.Lyra.OffsetLens.Max = 40000;
    }

    Packet Switch(int32_t value) { return Exchange(MoveRequest(0x21, 0xB0, value)); }

    struct HoldState {
        int32_t engaged;  // 1 engaged, 2 not
        uint16_t meeting;
    };
    // Reads the payload, which starts at byte 14: a 32-bit value, then a 16-bit one at byte 18.
    // The length is checked with EXPECT because gtest's ASSERT macros only work in functions that
    // return void.
    HoldState Report() {
        const Packet reply = Exchange(Request(0x29, 0xB0));
        EXPECT_EQ(Length(reply), 10);
        return {Long32(reply, 14), Word(reply, 18)};
    }
};

TEST_F(LyraSession, EngagingReportsLockingOnThenLocked) {
    EXPECT_EQ(Report().meeting, 2);
    ExpectRefused(Switch(2), kErrOutOfRange);  // not engaged: nothing to switch off
    ASSERT_EQ(Length(Switch(1)), 0);
    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 1);
    ExpectRefused(Switch(1), kErrOutOfRange);  // twice
    EXPECT_EQ(data->Lyra.ActionMode, 1);

    // The first report after engaging gives 4 and the later ones 5, so another Report() before
    // this one would use up the 4.
    const HoldState first = Report();
    EXPECT_EQ(first.engaged, 1);
    EXPECT_EQ(first.meeting, 4);
    for (int i = 0; i < 2; ++i) {
        const HoldState later = Report();
        EXPECT_EQ(later.engaged, 1);
        EXPECT_EQ(later.meeting, 5);
    }
    ASSERT_EQ(Length(Switch(2)), 0);
    EXPECT_EQ(data->Lyra.ActionMode, 0);
    EXPECT_EQ(Report().engaged, 2);
    ExpectRefused(Exchange(MoveRequest(0x21, 0xB0, 3)), kErrOutOfRange);
}

TEST_F(LyraSession, InsertedDichroicMirrorRefusesWithTheEscapeIndexAndReportsThree) {
    data->DichroicMirror.Insert = 1;
    // This condition has its own error index; those in the next test are refused with
    // kErrOutOfRange.
    ExpectRefused(Switch(1), kErrEscape);
    EXPECT_EQ(data->Lyra.ActionMode, 0);
    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);
    const HoldState s = Report();
    EXPECT_EQ(s.engaged, 2);
    EXPECT_EQ(s.meeting, 3);
}

TEST_F(LyraSession, FocusHoldNeedsTheObjectiveTheZRangeAndNoLock) {
    struct Case {
        const char* what;
        void (*set)(CDummyData&);
        uint16_t meeting;  // reported afterwards; 0 = not checked
    } cases[] = {
        {"objective without focus hold", [](CDummyData& d) { d.Nosepiece.PositionStatus = 2; }, 7},
        {"Z at its escape position", [](CDummyData& d) { d.ZDrive.RelatedControl = 1; }, 1},
        {"locked by parameter 1", [](CDummyData& d) { d.Runtime.B0Param1Flag = 1; }, 0},
        {"nosepiece nowhere", [](CDummyData& d) { d.Nosepiece.PositionStatus = 0; }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case breaks one condition of the prepared state. Without the reset, the change made
        // by an earlier case would still be there and could cause the refusal by itself.
        Prepare();
        c.set(*data);
        ExpectRefused(Switch(1), kErrOutOfRange);
        EXPECT_EQ(data->Lyra.ActionMode, 0);
        if (c.meeting != 0) {
            EXPECT_EQ(Report().meeting, c.meeting);
        }
    }
    // Once engaged, losing the objective drops the hold at the next report.
    Prepare();
    ASSERT_EQ(Length(Switch(1)), 0);
    // The position is written straight into the data, with no nosepiece command, so it is the
    // report that has to notice the change and release the hold.
    data->Nosepiece.PositionStatus = 2;
    EXPECT_EQ(Report().meeting, 7);
    EXPECT_EQ(data->Lyra.ActionMode, 0);
    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);
}

TEST_F(LyraSession, OffsetLensStopsAtTheObjectivesMaximum) {
    data->Lyra.OffsetLens.Max = 20000;
    // Equal times of 300 leave the draw no spread, so the due time can be stated to the
    // millisecond.
    Row(0x21, 0xAF) = {0x21, 0xAF, 300, 300, 0, 0, 0, 0};
    const uint64_t sent = seams.now;
    // Send is used here because Exchange puts the clock on by 10000 ms and would hide the delay.
    // The new position is stored at once; only the reply waits.
    Send(MoveRequest(0x21, 0xAF, 30000));
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 20000);
    EXPECT_EQ(data->Lyra.OffsetLens.ActionStatus, 1);
    // The table's draw (300 + 50) plus the lens's own 50 ms.
    Packet reply;
    seams.now = sent + 399;
    // Receive returns 1 while no reply is due and 0 when it hands one over.
    EXPECT_EQ(Receive(reply), 1);
    seams.now = sent + 400;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(reply[10], 0x61);

    const Packet report = Exchange(Request(0x29, 0xAF));
    EXPECT_EQ(Long32(report, 14), 20000);
    EXPECT_EQ(Word(report, 20), 2);  // at the upper limit
    // 20000 + 5000 passes the maximum, yet the step is accepted and the lens stays at 20000.
    // Downwards there is no such stop: 20000 - 20001 = -1 is refused.
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, 0xAF, 5000))));
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 20000);
    ExpectRefused(Exchange(MoveRequest(0x22, 0xAF, -20001)), kErrAbsoluteRange);
    // The fixed limit of 40000 is checked apart from the objective's maximum: 30000 was cut to
    // 20000 above, while 40001 is refused.
    ExpectRefused(Exchange(MoveRequest(0x21, 0xAF, 40001)), kErrOutOfRange);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 20000);
}

TEST_F(LyraSession, OffsetMemoryOnlyWhileTheHoldIsOn) {
    data->Lyra.OffsetLens.PositionStatus = 1234;
    ExpectRefused(Exchange(Request(0x11, 0xAF)), kErrGotValue);
    ExpectRefused(Exchange(Request(0x23, 0xAF)), kErrGotValue);
    ASSERT_EQ(Length(Switch(1)), 0);
    // An error reply also carries 2 bytes, so the length alone does not prove that the offset was
    // stored; the check of the memory does. Slot 0 belongs to position 1.
    EXPECT_EQ(Length(Exchange(Request(0x11, 0xAF))), 2);
    EXPECT_EQ(data->Nosepiece.ZDriveLyraPosition[0], 1234);
    // Moves the lens away first, so that finding 1234 again can only come from the memory.
    Exchange(MoveRequest(0x21, 0xAF, 5000));
    EXPECT_EQ(Length(Exchange(Request(0x23, 0xAF))), 2);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 1234);
    // A memory outside the lens's travel is not brought back.
    data->Nosepiece.ZDriveLyraPosition[0] = -1;
    ExpectRefused(Exchange(Request(0x23, 0xAF)), kErrGotValue);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 1234);
}

class PiezoSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        data->Installed.PiezoZ = 1;
        data->Device.QxEMain = 1;
    }
};

TEST_F(PiezoSession, InstallationFlagNeedsAMainBody) {
    ASSERT_EQ(Length(Exchange(Request(0x11, 0xAC, {0}))), 0);
    EXPECT_EQ(data->Installed.PiezoZ, 0);
    // Not installed, yet the flag stays reachable on a main body.
    EXPECT_EQ(Word(Exchange(Request(0x19, 0xAC)), 14), 0);
    ExpectRefused(Exchange(Request(0x11, 0xAC, {2})), kErrOutOfRange);
    ASSERT_EQ(Length(Exchange(Request(0x11, 0xAC, {1}))), 0);
    // The flag is set back to 1 before the main body goes, so the last check can show that the
    // refused write of 0 changed nothing.
    data->Device.QxEMain = 0;
    for (uint16_t v : {0, 1}) {
        ExpectRefused(Exchange(Request(0x11, 0xAC, {v})), kErrOutOfRange);
    }
    ExpectRefused(Exchange(Request(0x19, 0xAC)), kErrOutOfRange);
    EXPECT_EQ(data->Installed.PiezoZ, 1);
}

TEST_F(PiezoSession, MovesStayInsideTheTravel) {
    // 3995 + 10 = 4005 lies past the travel of 4000 and is refused, not cut to the limit as the
    // offset lens does. 3995 + 5 lands exactly on the limit and is allowed.
    data->PiezoZ.PositionStatus = 3995;
    ExpectRefused(Exchange(MoveRequest(0x22, 0xAC, 10)), kErrAbsoluteRange);
    EXPECT_EQ(data->PiezoZ.PositionStatus, 3995);
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, 0xAC, 5))));
    EXPECT_EQ(Long32(Exchange(Request(0x29, 0xAC)), 14), 4000);
    ExpectRefused(Exchange(MoveRequest(0x21, 0xAC, 4001)), kErrOutOfRange);
    // The first two words give position 10, which is inside the travel, so the refusal comes from
    // the third word alone.
    ExpectRefused(Exchange(Request(0x21, 0xAC, {0, 10, 1, 0})), kErrOutOfRange);  // speed not 0
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xAC, 0))));
    EXPECT_EQ(data->PiezoZ.PositionStatus, 0);
    EXPECT_EQ(data->PiezoZ.ActionStatus, 1);
}

TEST_F(PiezoSession, RecipePointsMoveWithoutAMovingFlag) {
    // Recipe moves bypass the packets and return 0 when carried out, 1 when refused. ActionStatus
    // stays 0 here, while the packet move in the test above leaves it at 1.
    EXPECT_EQ(PiezoRecipePointMove(*engine, {2500, 0, 0}), 0);
    EXPECT_EQ(data->PiezoZ.PositionStatus, 2500);
    EXPECT_EQ(data->PiezoZ.ActionStatus, 0);
    EXPECT_EQ(PiezoRecipePointMove(*engine, {4001, 0, 0}), 1);
    // 100 is a valid position; the second value has to be 0.
    EXPECT_EQ(PiezoRecipePointMove(*engine, {100, 1, 0}), 1);
    EXPECT_EQ(data->PiezoZ.PositionStatus, 2500);
    EXPECT_EQ(LyraRecipePointMove(*engine, {40000, 0, 0}), 0);
    EXPECT_EQ(LyraRecipePointMove(*engine, {-1, 0, 0}), 1);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 40000);
    // A refresh key joins command and unit: 0x21 and 0xAF give 0x21AF.
    EXPECT_EQ(windows.keys.back(), 0x21AF);
}

}  // namespace
