// The nosepiece in scripted packet sessions: turns with wrap and refocus, the rotation stop,
// the report during a turn, mount table and escape flags.
#include <algorithm>

#include "tests/simulator/accessories/packet_session.h"

namespace {

// Runs nosepiece commands from a quiet start: rotation stop off, no escape flags, no remembered Z
// positions. A refocus can then only come from what a test sets itself. Turns go in as packets,
// and the tests read their effect from the data, from the reports and from the refresh keys
// gathered in windows.keys. A turn stays under way until MotionCycle runs, which also carries out
// a pending refocus.
class NosepieceSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        data->Installed.Objectives = 1;
        data->Installed.ObjectivesNoLyra = 2;  // A1 answers too
        data->ZDrive.RelatedControl = 0;
        data->ZDrive.SpecialMovementALF = 0;
        data->Nosepiece.RotationStop = 0;
        std::fill(std::begin(data->Nosepiece.Shelter), std::end(data->Nosepiece.Shelter), 0);
        // -1 stands for nothing remembered; 0 would be a real Z position.
        std::fill(std::begin(data->Nosepiece.ZDrivePosMemory), std::end(data->Nosepiece.ZDrivePosMemory), -1);
        data->ZDrive.PositionStatus = 1234;
    }
    // Clears the flag only. PendingZTarget keeps its old value, so it means something only while
    // the flag is 1.
    void ClearRefocus() { data->Runtime.PendingZFlag = 0; }
    // Looks through the keys gathered since the list was last cleared. A test that wants to see a
    // new refresh has to clear windows.keys first.
    bool Refresh(uint16_t key) const {
        return std::find(windows.keys.begin(), windows.keys.end(), key) != windows.keys.end();
    }
};

TEST_F(NosepieceSession, TurnsUpwardAndRefocusesWhenAnEscapePositionIsPassed) {
    // The position landed on counts as passed (1 to 6 with the flag at 6), but the starting
    // position does not (3 to 3 with the flag at 3). From 4 to 2 the turn goes 5, 6, 1, 2 and so
    // misses 3.
    struct Case {
        const char* name;
        int32_t from;
        uint8_t command;
        int32_t value;  // position or step
        int escapeAt;   // 0: none
        int32_t landsOn;
        bool refocus;
    } cases[] = {
        {"1 to 4 passes 3", 1, 0x21, 4, 3, 4, true},
        {"4 to 2 wraps past 5, 6, 1", 4, 0x21, 2, 6, 2, true},
        {"4 to 2 never passes 3", 4, 0x21, 2, 3, 2, false},
        {"-1 from 1 wraps to 6", 1, 0x22, -1, 0, 6, false},
        {"+1 from 6 wraps to 1", 6, 0x22, 1, 0, 1, false},
        {"-1 from 1 turns through 6", 1, 0x22, -1, 6, 6, true},
        {"the same position", 3, 0x21, 3, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data->Nosepiece.PositionStatus = c.from;
        // MotionCycle is never run in this loop, so each case puts the nosepiece back to rest by
        // hand.
        data->Nosepiece.ActionStatus = 0;
        std::fill(std::begin(data->Nosepiece.Shelter), std::end(data->Nosepiece.Shelter), 0);
        if (c.escapeAt != 0) {
            // Shelter counts from 0, positions from 1.
            data->Nosepiece.Shelter[c.escapeAt - 1] = 1;
        }
        ClearRefocus();
        const Packet reply = Exchange(MoveRequest(c.command, 0xA0, c.value));
        ASSERT_FALSE(Refused(reply));
        EXPECT_EQ(Length(reply), 0);
        EXPECT_EQ(data->Nosepiece.PositionStatus, c.landsOn);
        EXPECT_EQ(data->Runtime.PendingZFlag, c.refocus ? 1 : 0);
        if (c.refocus) {
            EXPECT_EQ(data->Runtime.PendingZTarget, 1234);  // back to where Z stood
        }
    }
}

TEST_F(NosepieceSession, AMoveRefocusesFromTheZMemoryOfTheNewPosition) {
    data->ZDrive.SpecialMovementALF = 1;
    data->Nosepiece.PositionStatus = 1;
    // Slot 4 belongs to position 5. The value differs from the 1234 where Z stands, so the target
    // shows which of the two was used.
    data->Nosepiece.ZDrivePosMemory[4] = 5000;
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xA0, 5))));
    ASSERT_EQ(data->Runtime.PendingZFlag, 1);
    EXPECT_EQ(data->Runtime.PendingZTarget, 5000);

    // The motion timer carries the refocus out as a Z move.
    engine->MotionCycle();
    EXPECT_EQ(data->Runtime.PendingZFlag, 0);
    EXPECT_EQ(engine->Axis(kAxisZ).command, 0x21);
    EXPECT_EQ(engine->Axis(kAxisZ).target, 5000);

    // No memory for position 2 (-1) and no escape passed: no refocus.
    ClearRefocus();
    // One step from 5 lands on 6, whose slot 5 still holds -1.
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, 0xA0, 1))));
    EXPECT_EQ(data->Nosepiece.PositionStatus, 6);
    EXPECT_EQ(data->Runtime.PendingZFlag, 0);
}

TEST_F(NosepieceSession, RotationStopRefusesTurnsWhileZIsAtOrAboveItsMark) {
    ASSERT_FALSE(Refused(Exchange(Request(0x12, 0xA0, {1}))));
    EXPECT_EQ(Word(Exchange(Request(0x1A, 0xA0)), 14), 1);
    ExpectRefused(Exchange(Request(0x12, 0xA0, {2})), kErrOutOfRange);
    EXPECT_EQ(data->Nosepiece.RotationStop, 1);

    data->Nosepiece.RatationStopValue = 300000;
    data->Nosepiece.PositionStatus = 2;
    // Marks position 3, which lies between 2 and 4. If a turn to 4 got through, it would raise the
    // refocus flag, so the check for 0 below covers that too.
    data->Nosepiece.Shelter[2] = 1;
    data->ZDrive.PositionStatus = 300000;
    // The stop has to hold for absolute moves, for steps and for the second unit, A1.
    for (const Packet& move : {MoveRequest(0x21, 0xA0, 4), MoveRequest(0x22, 0xA0, 1), MoveRequest(0x21, 0xA1, 4)}) {
        ExpectRefused(Exchange(move), kErrOutOfRange);
        EXPECT_EQ(data->Nosepiece.PositionStatus, 2);
        EXPECT_EQ(data->Nosepiece.ActionStatus, 0);
        EXPECT_EQ(data->Runtime.PendingZFlag, 0);
    }
    // One below the mark is enough to let the turn go, which fixes the limit as "at or above".
    data->ZDrive.PositionStatus = 299999;
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xA0, 4))));
    EXPECT_EQ(data->Nosepiece.PositionStatus, 4);
}

TEST_F(NosepieceSession, ATurnTakesItsTimeAndReportsThePreviousPositionMeanwhile) {
    Row(0x21, 0xA0).MinResponseTime = 100;
    Row(0x21, 0xA1).MinResponseTime = 200;
    data->Nosepiece.FixTime = 50;
    data->Nosepiece.PositionStatus = 2;
    data->Lyra.AFControl.PositionStatus = 1;
    data->Nosepiece.Mounted[4] = 4;
    // Record 4 sits at position 5, the target of the turn. Its limits replace those of the offset
    // lens, and the lens at 1000 is lifted to the new minimum of 5000.
    data->Nosepiece.Objectives[4].LyraOffsetLower = 5000;
    data->Nosepiece.Objectives[4].LyraOffsetUpper = 30000;
    data->Lyra.OffsetLens.PositionStatus = 1000;

    // Three positions of 100 ms and the fixed 50 ms.
    Send(MoveRequest(0x21, 0xA0, 5));
    Packet reply;
    seams.now += 349;
    EXPECT_EQ(Receive(reply), 1);
    seams.now += 1;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(reply[10], 0x61);
    // Replies taken with Receive do not pass through Exchange, so the check word is tested here.
    EXPECT_TRUE(qxs::ChecksumMatches(reply));

    EXPECT_EQ(data->Lyra.AFControl.PositionStatus, 2);  // the focus hold lets go
    EXPECT_EQ(data->Lyra.OffsetLens.Min, 5000);
    EXPECT_EQ(data->Lyra.OffsetLens.Max, 30000);
    EXPECT_EQ(data->Lyra.OffsetLens.PositionStatus, 5000);
    EXPECT_TRUE(Refresh(0x21A0));
    EXPECT_TRUE(Refresh(0x28AF));

    // Exchange has put the clock on by 10 seconds, yet the report still gives position 2 and the
    // moving word 1. The turn ends with MotionCycle, not with the clock.
    reply = Exchange(Request(0x29, 0xA0));
    EXPECT_EQ(Length(reply), 10);
    EXPECT_EQ(Long32(reply, 14), 2);
    EXPECT_EQ(Word(reply, 18), 1);
    engine->MotionCycle();
    reply = Exchange(Request(0x29, 0xA1));
    EXPECT_EQ(Long32(reply, 14), 5);
    EXPECT_EQ(Word(reply, 18), 0);
    EXPECT_EQ(Word(reply, 22), 1);

    // Under A1 the per-position time is A1's; the current position costs only the fixed time.
    Send(MoveRequest(0x21, 0xA1, 3));
    seams.now += 449;
    EXPECT_EQ(Receive(reply), 1);
    seams.now += 1;
    EXPECT_EQ(Receive(reply), 0);
    engine->MotionCycle();
    // Drops the key left by the earlier turns, so that 0x28AF below must come from this move.
    windows.keys.clear();
    // The acknowledged form to the same position: both replies at once, 28AF refreshed all the same.
    Send(MoveRequest(0xA1, 0xA0, 3));
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(Word(reply, 14), 0x0010);
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(reply[10], 0x61);
    EXPECT_EQ(Length(reply), 0);
    EXPECT_EQ(data->Nosepiece.PositionStatus, 3);
    EXPECT_TRUE(Refresh(0x28AF));
}

TEST_F(NosepieceSession, MountTableAndEscapeFlagsStoreAllOrNothing) {
    NosepieceBlock& n = data->Nosepiece;
    ASSERT_FALSE(Refused(Exchange(Request(0x11, 0xA0, {0, 1, 2, 3, 7, 5}))));
    // Written through A0 and read through A1: both units work on the same table. Six words make 12
    // bytes, and byte 22 holds the fifth.
    Packet reply = Exchange(Request(0x19, 0xA1));
    ASSERT_EQ(Length(reply), 12);
    EXPECT_EQ(Word(reply, 22), 7);

    std::strcpy(n.Objectives[301].Name, "--------");  // a cleared custom entry
    std::strcpy(n.Objectives[302].Name, "MYOBJ");
    n.Objectives[250].Name[0] = '\0';
    // 310 lies past the last custom entry, 309; 250 has an empty name; 301 holds only the dashes
    // of a cleared entry.
    for (uint16_t bad : {uint16_t{310}, uint16_t{250}, uint16_t{301}}) {
        SCOPED_TRACE(bad);
        // The bad number comes last and the first one, 302, is valid. Mounted[0] still being 0
        // shows that nothing is stored before the whole list has been checked.
        ExpectRefused(Exchange(Request(0x11, 0xA0, {302, 1, 2, 3, 4, bad})), kErrOutOfRange);
        EXPECT_EQ(n.Mounted[0], 0);
    }
    ASSERT_FALSE(Refused(Exchange(Request(0x11, 0xA1, {302, 1, 2, 3, 4, 5}))));
    EXPECT_EQ(n.Mounted[0], 302);

    // Same order as above: the leading 1 is valid and the closing 2 is not, so a store made word
    // by word would show in Shelter[0].
    ExpectRefused(Exchange(Request(0x13, 0xA0, {1, 0, 0, 0, 0, 2})), kErrOutOfRange);
    EXPECT_EQ(n.Shelter[0], 0);
    ASSERT_FALSE(Refused(Exchange(Request(0x13, 0xA0, {1, 0, 1, 0, 0, 1}))));
    reply = Exchange(Request(0x1B, 0xA0));
    ASSERT_EQ(Length(reply), 12);
    EXPECT_EQ(Word(reply, 14), 1);
    EXPECT_EQ(Word(reply, 18), 1);
    EXPECT_EQ(Word(reply, 24), 1);
}

}  // namespace
