// The TIRF micrometer (A8) and the DSC camera ports (B3, B4) in packet sessions.
#include "tests/simulator/accessories/drive_session.h"

namespace {

// Drives units 0xA8, 0xB3 and 0xB4 with request packets and checks the replies, the stored blocks
// and the refresh keys collected in windows. SetUp puts the micrometer block into a known state on
// top of the base session. Within a test the requests build on each other, since they work on the
// position and settings that earlier ones left in data. Some tests write a bad value straight into
// data, which separates a refused request (kErrOutOfRange) from a stored value that cannot be
// reported (kErrGotValue).
class TirfDscSession : public DriveSession {
protected:
    void SetUp() override {
        DriveSession::SetUp();
        MicrometerBlock& m = data->MicroMeter;
        m.PositionStatus = 0;
        m.InitialPosition = 0;
        m.Min = 0;
        // Max shows up in the reports but does not bound the moves: 35000 and 70000 are both
        // accepted below.
        m.Max = 1500;
        m.ActionStatus = 0;
    }
    int32_t Micrometer() const { return data->MicroMeter.PositionStatus; }
};

TEST_F(TirfDscSession, MicrometerRemembersItsHome) {
    ExpectDone(Call(MoveRequest(0x21, 0xA8, 35000)));
    EXPECT_EQ(windows.keys.back(), 0x21A8);
    // Mode 1 makes the present position, 35000, the home; the move to 0 then gives 0x20 a way to
    // go back.
    ExpectDone(Call(Request(0x11, 0xA8, {1})));
    EXPECT_EQ(data->MicroMeter.ALF, 1);
    ExpectDone(Call(MoveRequest(0x21, 0xA8, 0)));
    ExpectDone(Call(Request(0x20, 0xA8)));
    EXPECT_EQ(Micrometer(), 35000);
    EXPECT_EQ(windows.keys.back(), 0x20A8);
    // Mode 0 drops that home, so the next initialise runs to 0 instead of 35000.
    ExpectDone(Call(Request(0x11, 0xA8, {0})));
    EXPECT_EQ(data->MicroMeter.ALF, 0);
    ExpectDone(Call(Request(0xA0, 0xA8)));
    EXPECT_EQ(Micrometer(), 0);
    EXPECT_EQ(ErrorIndex(Call(Request(0x11, 0xA8, {2}))), kErrOutOfRange);
    EXPECT_EQ(data->MicroMeter.ALF, 0);
}

TEST_F(TirfDscSession, MicrometerMovesCheckTheirRanges) {
    struct Case {
        const char* what;
        Packet request;
        int index;  // -1: accepted
        int32_t after;
    };
    // The order counts, as a case starts where the one before ended: 0, then 70000, then 70000 -
    // 30000 = 40000. A step outside the step range gives kErrOutOfRange; a permitted step that
    // would land outside 0 to 70000 gives kErrAbsoluteRange.
    const Case cases[] = {
        {"step below 0", MoveRequest(0x22, 0xA8, -1), kErrAbsoluteRange, 0},
        {"beyond the range", MoveRequest(0x21, 0xA8, 70001), kErrOutOfRange, 0},
        {"speed word set", Request(0x21, 0xA8, {0, 100, 1, 0}), kErrOutOfRange, 0},
        {"precision word set", Request(0x22, 0xA8, {0, 100, 0, 1}), kErrOutOfRange, 0},
        {"step beyond the step range", MoveRequest(0x22, 0xA8, 70001), kErrOutOfRange, 0},
        {"step to the end", MoveRequest(0x22, 0xA8, 70000), -1, 70000},
        {"step past the end", MoveRequest(0xA2, 0xA8, 1), kErrAbsoluteRange, 70000},
        {"step back", MoveRequest(0xA2, 0xA8, -30000), -1, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorIndex(Call(c.request)), c.index);
        EXPECT_EQ(Micrometer(), c.after);
    }
    // The last accepted move went out as 0xA2, yet its key is 0x22A8: the acknowledged form
    // refreshes under the plain command.
    EXPECT_EQ(windows.keys.back(), 0x22A8);
}

TEST_F(TirfDscSession, MicrometerReportsAndHandle) {
    data->MicroMeter.PositionStatus = 1500;
    windows.keys.clear();
    const Packet report = Call(Request(0x29, 0xA8));
    ExpectDone(report, 10);
    EXPECT_EQ(Long32(report, 14), 1500);
    EXPECT_EQ(Word(report, 20), 2);  // at Max
    EXPECT_EQ(Word(report, 22), 1);
    ASSERT_EQ(windows.keys.size(), 1u);  // refreshed although nothing changed
    EXPECT_EQ(windows.keys[0], 0x29A8);
    data->MicroMeter.ActionStatus = 2;
    EXPECT_EQ(ErrorIndex(Call(Request(0x29, 0xA8))), kErrGotValue);

    const Packet info = Call(Request(0x28, 0xA8));
    ExpectDone(info, 16);
    EXPECT_EQ(Long32(info, 18), 1500);

    ExpectDone(Call(Request(0x14, 0xA8, {2})));
    EXPECT_EQ(Word(Call(Request(0x1C, 0xA8)), 14), 2);
    EXPECT_EQ(ErrorIndex(Call(Request(0x14, 0xA8, {3}))), kErrOutOfRange);
    data->MicroMeter.Handle = 3;
    EXPECT_EQ(ErrorIndex(Call(Request(0x1C, 0xA8))), kErrGotValue);
}

TEST_F(TirfDscSession, CameraPortsTakeMakerLightPathAndPositionZeroOnly) {
    EXPECT_EQ(ErrorIndex(Call(MoveRequest(0x21, 0xB3, 1))), kErrOutOfRange);
    EXPECT_EQ(ErrorIndex(Call(Request(0x21, 0xB3, {0, 0, 1, 0}))), kErrOutOfRange);
    ExpectDone(Call(MoveRequest(0x21, 0xB3, 0)));
    EXPECT_EQ(windows.keys.back(), 0x21B3);
    // The acknowledged form is answered by two packets, the acknowledgement and the result.
    EXPECT_EQ(Exchange(MoveRequest(0xA1, 0xB4, 0)).size(), 2u);

    EXPECT_EQ(ErrorIndex(Call(Request(0x11, 0xB4, {3, 0}))), kErrOutOfRange);
    EXPECT_EQ(ErrorIndex(Call(Request(0x11, 0xB4, {0, 6}))), kErrOutOfRange);
    EXPECT_EQ(data->DSC2.Maker, 0);
    ExpectDone(Call(Request(0x11, 0xB4, {2, 5})));
    EXPECT_EQ(windows.keys.back(), 0x11B4);
    const Packet port = Call(Request(0x19, 0xB4));
    ExpectDone(port, 4);
    EXPECT_EQ(Word(port, 14), 2);
    EXPECT_EQ(Word(port, 16), 5);
    EXPECT_EQ(data->DSC1.Maker, 0);  // the other port is left alone

    data->DSC1.LightPath = 6;
    EXPECT_EQ(ErrorIndex(Call(Request(0x19, 0xB3))), kErrGotValue);
    data->DSC1.Limitation = 2;
    // LightPath still holds 6 here, which stops 0x19 but not the position report.
    const Packet report = Call(Request(0x29, 0xB3));
    ExpectDone(report, 10);
    EXPECT_EQ(Word(report, 20), 2);
    EXPECT_EQ(Word(report, 22), 1);
    ExpectDone(Call(Request(0x28, 0xB4)), 16);
}

}  // namespace
