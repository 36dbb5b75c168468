// Shutters, the dia lamp and the fibre illuminator in scripted packet sessions.
#include "simulator/accessories/accessory_rows.h"
#include "simulator/engine/dispatch_table.h"
#include "tests/simulator/accessories/packet_session.h"

namespace {

// Drives two shutters, the dia lamp and the fibre illuminator by packets. All are installed, and
// ChoosingRight starts at 1 so that the host may switch and step the lamp. Most tests send a move
// and then compare the report with the stored value, because the two need not use the same
// numbers.
class ShutterLampSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        InstallationStatus& in = data->Installed;
        in.Shutter1 = in.Shutter2 = in.DiaLamp = in.Lumetra = 1;
        data->DiaLamp.ChoosingRight = 1;
    }
};

// The engine drops a whole row list whose keys clash with one added before it.
TEST(AccessoryRows, EveryRowListJoinsTheTable) {
    DispatchTable table;
    // The engine's own rows go in first, so a list that clashes with them fails here too, not only
    // one that clashes with another accessory.
    ASSERT_TRUE(table.Add(OwnDispatchRows()));
    int list = 0;
    for (auto rows : AccessoryRowLists()) {
        EXPECT_TRUE(table.Add(rows)) << "row list " << list;
        ++list;
    }
}

// Wire value 1 is stored as 2 and reported as 1 again. The test reads both sides, since an
// inversion missing in both directions would not show in the report alone.
TEST_F(ShutterLampSession, TwoPositionAccessoriesReportTheWireValueTheyStoreInverted) {
    struct Case {
        uint8_t unit;
        int32_t* stored;
        uint16_t toggleLength;
    } cases[] = {{0xB1, &data->Shutter1.PositionStatus, 0},
                 {0xB2, &data->Shutter2.PositionStatus, 0},
                 {0xB9, &data->Lumetra.Shutter.PositionStatus, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        Packet reply = Exchange(MoveRequest(0x21, c.unit, 1));
        ASSERT_FALSE(Refused(reply));
        EXPECT_EQ(*c.stored, 2);
        reply = Exchange(Request(0x29, c.unit));
        EXPECT_EQ(Length(reply), 10);
        EXPECT_EQ(Long32(reply, 14), 1);

        reply = Exchange(Request(0x23, c.unit));
        // The toggle answers with 2 bytes on 0xB9 and with none on the others. An error has 2
        // bytes as well, so the report that follows is what proves the change from 1 to 2.
        EXPECT_EQ(Length(reply), c.toggleLength);
        EXPECT_EQ(Long32(Exchange(Request(0x29, c.unit)), 14), 2);

        // The acknowledged form is the same move.
        reply = Exchange(MoveRequest(0xA1, c.unit, 1));
        EXPECT_EQ(reply[10], 0x61);
        EXPECT_EQ(Long32(Exchange(Request(0x29, c.unit)), 14), 1);

        ExpectRefused(Exchange(MoveRequest(0x21, c.unit, 3)), kErrOutOfRange);
        EXPECT_EQ(*c.stored, 2);
    }
    // A stored value that is neither position cannot be toggled.
    data->Shutter1.PositionStatus = 0;
    ExpectRefused(Exchange(Request(0x23, 0xB1)), kErrGotValue);
    EXPECT_EQ(data->Shutter1.PositionStatus, 0);
}

TEST_F(ShutterLampSession, ShutterTypesMustDifferUnlessNone) {
    // With the other shutter at type 2, the first case fails as a duplicate, the second for its
    // type and the third for its maker, 3.
    data->Shutter2.Type = 2;
    data->Shutter1.Type = 1;
    data->Shutter1.Maker = 1;
    struct Case {
        uint16_t type, maker;
        bool accepted;
    } cases[] = {{2, 0, false}, {4, 0, false}, {3, 3, false}, {0, 2, true}, {3, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.maker);
        // A copy, because a refused request must leave both fields alone, including the one that
        // was valid.
        const ShutterBlock before = data->Shutter1;
        const Packet reply = Exchange(Request(0x11, 0xB1, {c.type, c.maker}));
        if (!c.accepted) {
            ExpectRefused(reply, kErrOutOfRange);
            EXPECT_EQ(data->Shutter1.Type, before.Type);
            EXPECT_EQ(data->Shutter1.Maker, before.Maker);
            continue;
        }
        EXPECT_EQ(Length(reply), 0);
        const Packet read = Exchange(Request(0x19, 0xB1));
        EXPECT_EQ(Length(read), 4);
        EXPECT_EQ(Word(read, 14), c.type);
        EXPECT_EQ(Word(read, 16), c.maker);
    }
    // The check looks at the other shutter from either side.
    ExpectRefused(Exchange(Request(0x11, 0xB2, {3, 0})), kErrOutOfRange);
    // Written straight into the data, since the command would refuse it. Reading such a value
    // gives an error and not the value.
    data->Shutter2.Maker = 5;
    ExpectRefused(Exchange(Request(0x19, 0xB2)), kErrGotValue);
}

TEST_F(ShutterLampSession, DiaLampLevelsMapOntoTheTenBitScale) {
    struct Level {
        uint16_t level;
        int32_t internal;
    } levels[] = {{0, 0}, {128, 513}, {246, 986}, {247, 1023}, {255, 1023}};
    // Up to 246 the values fit level x 1023 / 255 with the fraction dropped: 128 gives 513 and 246
    // gives 986. From 247 on the lamp is at its full 1023.
    for (const Level& l : levels) {
        ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xB6, l.level))));
        const Packet report = Exchange(Request(0x29, 0xB6));
        EXPECT_EQ(Long32(report, 14), l.internal) << l.level;
    }
    ExpectRefused(Exchange(MoveRequest(0x21, 0xB6, 256)), kErrOutOfRange);

    // Steps move by 4 and may end anywhere on the scale, but never past it.
    data->DiaLamp.Brightness.PositionStatus = 1020;
    // 1020 + 4 = 1024 is one past the scale, and the step is refused rather than shortened. The
    // step of -255 takes off 1020 and ends exactly at 0.
    ExpectRefused(Exchange(MoveRequest(0x22, 0xB6, 1)), kErrAbsoluteRange);
    EXPECT_EQ(data->DiaLamp.Brightness.PositionStatus, 1020);
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, 0xB6, -255))));
    EXPECT_EQ(data->DiaLamp.Brightness.PositionStatus, 0);
    ExpectRefused(Exchange(MoveRequest(0x22, 0xB6, -1)), kErrAbsoluteRange);
    // From 0 this step would also leave the scale (256 x 4 = 1024), but the error is the one for a
    // bad step size, so that check comes first.
    ExpectRefused(Exchange(MoveRequest(0x22, 0xB6, 256)), kErrOutOfRange);
}

TEST_F(ShutterLampSession, ChoosingRightGatesTheHostsSwitchAndSteps) {
    // Values away from the ones requested below, so that a command slipping through would show.
    data->DiaLamp.Switch.PositionStatus = 1;
    data->DiaLamp.Brightness.PositionStatus = 400;
    ASSERT_EQ(Length(Exchange(Request(0x11, 0xB5, {0}))), 0);
    EXPECT_EQ(Word(Exchange(Request(0x19, 0xB5)), 14), 0);

    ExpectRefused(Exchange(MoveRequest(0x21, 0xB5, 0)), kErrEscape);
    ExpectRefused(Exchange(Request(0x23, 0xB5)), kErrEscape);
    ExpectRefused(Exchange(MoveRequest(0x22, 0xB6, 1)), kErrEscape);
    EXPECT_EQ(data->DiaLamp.Switch.PositionStatus, 1);
    EXPECT_EQ(data->DiaLamp.Brightness.PositionStatus, 400);
    // The brightness level itself is not gated.
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xB6, 255))));
    EXPECT_EQ(data->DiaLamp.Brightness.PositionStatus, 1023);

    ExpectRefused(Exchange(Request(0x11, 0xB5, {2})), kErrOutOfRange);
    ASSERT_EQ(Length(Exchange(Request(0x11, 0xB5, {1}))), 0);
    // The lamp switch uses 0 and 1, not the 1 and 2 of the shutters. It still stands at 1, so the
    // first toggle gives 0.
    Packet reply = Exchange(Request(0x23, 0xB5));
    EXPECT_EQ(Length(reply), 2);
    EXPECT_EQ(Long32(Exchange(Request(0x29, 0xB5)), 14), 0);
    Exchange(Request(0x23, 0xB5));
    EXPECT_EQ(Long32(Exchange(Request(0x29, 0xB5)), 14), 1);
    ExpectRefused(Exchange(MoveRequest(0x21, 0xB5, 2)), kErrOutOfRange);
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xB5, 0))));
    EXPECT_EQ(data->DiaLamp.Switch.PositionStatus, 0);
}

TEST_F(ShutterLampSession, FiberNDFilterStepsStopAtTheEnds) {
    // A step past either end is accepted and leaves the filter where it is, unlike a brightness
    // step, which is refused there. Only steps of one position are taken; 2 is an error.
    struct Step {
        int32_t from, step, to;
    } steps[] = {{6, 1, 6}, {1, -1, 1}, {3, 1, 4}, {3, -1, 2}};
    for (const Step& s : steps) {
        data->Lumetra.NDFilter.PositionStatus = s.from;
        ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, 0xBA, s.step))));
        EXPECT_EQ(Long32(Exchange(Request(0x29, 0xBA)), 14), s.to);
    }
    ExpectRefused(Exchange(MoveRequest(0x22, 0xBA, 2)), kErrOutOfRange);
    ExpectRefused(Exchange(MoveRequest(0x21, 0xBA, 7)), kErrOutOfRange);
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xBA, 5))));
    EXPECT_EQ(data->Lumetra.NDFilter.PositionStatus, 5);
}

}  // namespace
