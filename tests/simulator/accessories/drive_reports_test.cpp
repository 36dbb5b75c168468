// The position reports of the Z, X and Y drives in packet sessions: the moving word follows the
// motion as the page's moving bit does, and Z at its escape position reports that state.
#include "simulator/accessories/z_drive.h"
#include "tests/simulator/accessories/drive_session.h"

namespace {

class DriveReports : public DriveSession {
protected:
    void SetUp() override {
        DriveSession::SetUp();
        data->ZDrive.Min = 0;
        data->ZDrive.Max = data->ZDrive.UpperInForce = 400000;
        data->XDrive.Min = data->XDrive.LowerInForce = -550000;
        data->XDrive.Max = data->XDrive.UpperInForce = 550000;
        data->YDrive.Min = data->YDrive.LowerInForce = -375000;
        data->YDrive.Max = data->YDrive.UpperInForce = 375000;
        data->ZDrive.Unit = data->XDrive.Unit = data->YDrive.Unit = 100;
        data->XDrive.Installation = data->YDrive.Installation = 1;
    }
    // The moving word of the unit's position report.
    int MovingWord(uint8_t unit) {
        const Packet report = Call(Request(0x29, unit));
        ExpectDone(report, 10);
        return Word(report, 18);
    }
};

TEST_F(DriveReports, MovingWordFollowsEachDrivesMotion) {
    for (uint8_t unit : {uint8_t{0xAB}, uint8_t{0xAD}, uint8_t{0xAE}}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(MovingWord(unit), 0);
        // 10000 steps x Unit 100 / speed entry 1000: a second of travel.
        Send(Move(0x21, unit, 10000, 1, 0));
        seams.now += 400;
        engine->MotionCycle();
        EXPECT_EQ(MovingWord(unit), 1);  // drains the move's reply too, which ends the motion
        EXPECT_EQ(MovingWord(unit), 0);
    }
}

// The motion timer may lag far behind on a busy machine; the final reply still finds the
// drive at its target, so a position read after it is the target.
TEST_F(DriveReports, AMovesReplyFindsTheDriveAtItsTargetThoughTheMotionTimerLags) {
    for (uint8_t unit : {uint8_t{0xAB}, uint8_t{0xAD}, uint8_t{0xAE}}) {
        SCOPED_TRACE(unit);
        ExpectDueAfter(Move(0x21, unit, 10000, 1, 0), 1050);  // no motion cycle meanwhile
        const Packet report = Call(Request(0x29, unit));
        ExpectDone(report, 10);
        EXPECT_EQ(Long32(report, 14), 10000);
        EXPECT_EQ(Word(report, 18), 0);
    }
}

TEST_F(DriveReports, EscapedZReportsTheEscapeStateAndPosition) {
    data->ZDrive.PositionStatus = 150000;
    ExpectDone(Call(Request(0x23, 0xAB, {1})));
    Packet report = Call(Request(0x29, 0xAB));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), kEscapedZPosition);  // where the page puts Z meanwhile
    EXPECT_EQ(Word(report, 18), 0);
    EXPECT_EQ(Word(report, 20), kEscapedZState);
    EXPECT_EQ(Word(report, 22), 1);

    ExpectDone(Call(Request(0x23, 0xAB, {0})));
    report = Call(Request(0x29, 0xAB));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), 150000);
    EXPECT_EQ(Word(report, 20), 0);
}

}  // namespace
