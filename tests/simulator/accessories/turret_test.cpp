// Condenser, filter turrets, filter wheels, mirror and light path in scripted packet sessions.
#include <cstring>

#include "tests/simulator/accessories/packet_session.h"

namespace {

// Sends requests to the units that stop at numbered positions and checks the reply packet together
// with the block in data. SetUp raises the installation flags of these units but not that of the
// objectives, which the mount table test raises itself. On the turrets and wheels a position
// selects an entry of the mount table, and that entry is the number of a record in the unit's
// list, so the tests prepare records and mounts before the moves and reports that depend on them.
// A refusal must leave the block as it was.
class TurretSession : public PacketSession {
protected:
    void SetUp() override {
        PacketSession::SetUp();
        InstallationStatus& in = data->Installed;
        in.Condenser = in.Filter1 = in.Filter2 = in.EXFilter = in.BAFilter = in.Mirror = in.OpticalPath = 1;
    }
};

TEST_F(TurretSession, ShippedMountTablesNameRecordsOfTheShippedLists) {
    // A table reply carries one 16-bit word per position, so its length follows from the unit: 5
    // condenser positions give 10 bytes, 6 turret positions 12 and 8 wheel positions 16.
    const struct {
        uint8_t unit;
        uint16_t length;
    } cases[] = {{0xA0, 12}, {0xA2, 10}, {0xA3, 12}, {0xA4, 12}, {0xA5, 16}, {0xA6, 16}};
    data->Installed.Objectives = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        const Packet reply = Exchange(Request(0x19, c.unit));
        ASSERT_FALSE(Refused(reply));
        EXPECT_EQ(Length(reply), c.length);
        EXPECT_EQ(Word(reply, 14), 1);
    }
}

TEST_F(TurretSession, EveryTurretWrapsAroundBothWays) {
    // The pointers lead into the live blocks, so a check reads the position the engine stored and
    // not merely the one it reported.
    const struct {
        uint8_t unit;
        int32_t positions;
        int32_t* position;
    } cases[] = {{0xA2, 5, &data->Condenser.PositionStatus},
                 {0xA3, 6, &data->FilterTurrets.Filter1.PositionStatus},
                 {0xA4, 6, &data->FilterTurrets.Filter2.PositionStatus},
                 {0xA5, 8, &data->EXFilter.PositionStatus},
                 {0xA6, 8, &data->BAFilter.PositionStatus},
                 {0xA9, 4, &data->LightPath.PositionStatus}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, c.unit, 1))));
        // From position 1 a step of -1 lands on the last one, for example 5 on 0xA2; the later
        // step of +1 leads from there back to 1.
        ASSERT_FALSE(Refused(Exchange(MoveRequest(0x22, c.unit, -1))));
        EXPECT_EQ(*c.position, c.positions);
        Packet reply = Exchange(Request(0x29, c.unit));
        EXPECT_EQ(Length(reply), 10);
        EXPECT_EQ(Long32(reply, 14), c.positions);
        EXPECT_EQ(Word(reply, 18), 1);  // moving until the motion timer ends it
        // The report has just shown the moving flag at 1, and a further step is accepted all the
        // same.
        ASSERT_FALSE(Refused(Exchange(MoveRequest(0xA2, c.unit, 1))));
        EXPECT_EQ(*c.position, 1);

        // Beyond the range, a step of two, a speed or precision word: refused, nothing moves.
        ExpectRefused(Exchange(MoveRequest(0x21, c.unit, c.positions + 1)), kErrOutOfRange);
        ExpectRefused(Exchange(MoveRequest(0x22, c.unit, 2)), kErrOutOfRange);
        ExpectRefused(Exchange(Request(0x21, c.unit, {0, 2, 1, 0})), kErrOutOfRange);
        ExpectRefused(Exchange(Request(0x22, c.unit, {0, 1, 0, 1})), kErrOutOfRange);
        EXPECT_EQ(*c.position, 1);

        // The information report gives the highest position at offset 18, where the drives report
        // their upper limit.
        reply = Exchange(Request(0x28, c.unit));
        EXPECT_EQ(Length(reply), 16);
        EXPECT_EQ(Long32(reply, 18), c.positions);
    }
}

TEST_F(TurretSession, ATurretMoveHoldsItsMovingFlagForItsTime) {
    Row(0x21, 0xA2).MinResponseTime = 100;
    data->Condenser.FixTime = 50;
    data->Condenser.PositionStatus = 1;
    Send(MoveRequest(0x21, 0xA2, 4));
    Packet reply;
    // The reply is due after exactly 350 ms: at 349 Receive still returns 1 for nothing ready, and
    // one millisecond later it returns 0 with the packet.
    seams.now += 349;
    EXPECT_EQ(Receive(reply), 1);
    seams.now += 1;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(data->Condenser.ActionStatus, 1);
    // Delivering the reply does not end the motion; the flag falls only when the motion timer runs
    // its cycle.
    engine->MotionCycle();
    EXPECT_EQ(data->Condenser.ActionStatus, 0);
}

TEST_F(TurretSession, AnalyzerFlagFollowsAnExactCodeOnTurretOne) {
    FilterTurretsBlock& t = data->FilterTurrets;
    std::strcpy(t.FilterBlocks[20].Code, "ANALY");
    std::strcpy(t.FilterBlocks[21].Code, "ANALYZ");
    std::strcpy(t.FilterBlocks[22].Code, "GFP");
    // Position 2 holds record 20 and position 3 record 21. ANALYZ starts with ANALY, so a
    // comparison of the first letters alone would wrongly set the flag at position 3.
    const int32_t mounts[6] = {22, 20, 21, 22, 22, 22};
    std::memcpy(t.Filter1.Mounted, mounts, sizeof mounts);
    // The steps visit positions 2, 3, 2 and 1, so the flag has to be set and cleared by absolute,
    // relative and acknowledged moves alike.
    const struct {
        Packet move;
        int32_t analyzer;
    } steps[] = {{MoveRequest(0x21, 0xA3, 2), 1},
                 {MoveRequest(0x22, 0xA3, 1), 0},
                 {MoveRequest(0xA2, 0xA3, -1), 1},
                 {MoveRequest(0x21, 0xA3, 1), 0}};
    for (const auto& s : steps) {
        ASSERT_FALSE(Refused(Exchange(s.move)));
        EXPECT_EQ(t.Analyzer, s.analyzer) << t.Filter1.PositionStatus;
    }
    // Turret 2 holds blocks of the same list but has no analyzer.
    std::memcpy(t.Filter2.Mounted, mounts, sizeof mounts);
    // The flag is 0 from the last step, so this move onto record 20 would show at once if turret 2
    // touched it.
    ASSERT_FALSE(Refused(Exchange(MoveRequest(0x21, 0xA4, 2))));
    EXPECT_EQ(t.Analyzer, 0);
}

TEST_F(TurretSession, TurretModeTogglesAndEachTurretReportsItItsOwnWay) {
    data->FilterTurrets.UpDownChange = 1;
    // The same stored mode reads in opposite ways: with 1 stored, 0xA3 reports 2 and 0xA4 reports
    // 1, and after the toggle the two answers swap.
    EXPECT_EQ(Word(Exchange(Request(0x29, 0xA3)), 22), 2);
    EXPECT_EQ(Word(Exchange(Request(0x29, 0xA4)), 22), 1);
    Packet reply = Exchange(Request(0x12, 0xA3));
    ASSERT_FALSE(Refused(reply));
    EXPECT_EQ(Length(reply), 2);
    EXPECT_EQ(data->FilterTurrets.UpDownChange, 2);
    EXPECT_EQ(Word(Exchange(Request(0x29, 0xA3)), 22), 1);
    EXPECT_EQ(Word(Exchange(Request(0x29, 0xA4)), 22), 2);
    // The toggle knows only 1 and 2; from another stored value it refuses instead of choosing a
    // side.
    data->FilterTurrets.UpDownChange = 3;
    ExpectRefused(Exchange(Request(0x12, 0xA3)), kErrGotValue);
    EXPECT_EQ(data->FilterTurrets.UpDownChange, 3);
}

TEST_F(TurretSession, MountTablesRefuseClearedAndEmptyRecordsAndStoreNothing) {
    CondenserBlock& c = data->Condenser;
    std::strcpy(c.Records[300].Code, "-----");
    std::strcpy(c.Records[301].Code, "PH4");
    c.Records[200].Code[0] = '\0';
    for (uint16_t bad : {uint16_t{300}, uint16_t{200}, uint16_t{310}}) {
        SCOPED_TRACE(bad);
        // The bad number stands last on purpose: code that stored entries while checking them
        // would already have put 301 into Mounted[0], which must still be 1.
        ExpectRefused(Exchange(Request(0x11, 0xA2, {301, 2, 3, 4, bad})), kErrOutOfRange);
        EXPECT_EQ(c.Mounted[0], 1);
    }
    // The same table with a good last entry is accepted, so 301 was not the cause of the refusals
    // above.
    ASSERT_FALSE(Refused(Exchange(Request(0x11, 0xA2, {301, 2, 3, 4, 5}))));
    EXPECT_EQ(Word(Exchange(Request(0x19, 0xA2)), 14), 301);

    // The wheels go by name: a cleared name is the nine-hyphen placeholder.
    std::strcpy(data->EXFilter.Records[305].Name, "---------");
    ExpectRefused(Exchange(Request(0x11, 0xA5, {1, 2, 3, 4, 5, 6, 7, 305})), kErrOutOfRange);
    // A stored number that names nothing cannot be reported.
    data->BAFilter.Mounted[7] = 250;
    data->BAFilter.Records[250].Name[0] = '\0';
    ExpectRefused(Exchange(Request(0x19, 0xA6)), kErrGotValue);
}

TEST_F(TurretSession, LightPathPortsFollowTheMainBody) {
    // Ports 1, 2 and 3 go with both main bodies, while 4 needs main body 1 and 6 needs main body
    // 2. A port named twice, port 7, or main body 0 gets the whole request refused.
    const struct {
        int32_t mainBody;
        uint16_t ports[4];
        bool accepted;
    } cases[] = {{1, {1, 2, 3, 4}, true}, {1, {1, 2, 3, 6}, false}, {2, {1, 2, 6, 3}, true},
                 {2, {1, 2, 3, 4}, false}, {1, {1, 1, 2, 3}, false}, {1, {1, 2, 3, 7}, false},
                 {0, {1, 2, 3, 4}, false}};
    for (const auto& c : cases) {
        // The trace packs a case into one number: main body 1 with ports 1, 2, 3, 6 reads 11236.
        SCOPED_TRACE(c.mainBody * 10000 + c.ports[0] * 1000 + c.ports[1] * 100 + c.ports[2] * 10 + c.ports[3]);
        data->Device.QxEMain = c.mainBody;
        // Every request starts with port 1 and this order with 2, so even a partly stored table
        // would differ from it.
        const int32_t before[4] = {2, 1, 4, 3};
        std::memcpy(data->LightPath.Port, before, sizeof before);
        const Packet reply = Exchange(Request(0x11, 0xA9, {c.ports[0], c.ports[1], c.ports[2], c.ports[3]}));
        if (!c.accepted) {
            ExpectRefused(reply, kErrOutOfRange);
            EXPECT_EQ(std::memcmp(data->LightPath.Port, before, sizeof before), 0);
            continue;
        }
        ASSERT_FALSE(Refused(reply));
        const Packet get = Exchange(Request(0x19, 0xA9));
        ASSERT_EQ(Length(get), 8);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Word(get, 14 + 2 * i), c.ports[i]);
        }
    }
    // Stored ports that the main body cannot have are not reported.
    data->Device.QxEMain = 2;
    const int32_t ports[4] = {1, 2, 3, 4};
    std::memcpy(data->LightPath.Port, ports, sizeof ports);
    ExpectRefused(Exchange(Request(0x19, 0xA9)), kErrGotValue);
}

TEST_F(TurretSession, MirrorStoresTheWireValueAndItsToggleAnswersTwoBytes) {
    Packet reply = Exchange(MoveRequest(0x21, 0xA7, 2));
    ASSERT_FALSE(Refused(reply));
    EXPECT_EQ(Length(reply), 0);
    EXPECT_EQ(data->Mirror.PositionStatus, 2);
    reply = Exchange(Request(0x23, 0xA7));
    EXPECT_EQ(Length(reply), 2);
    // The toggle's two bytes hold 0, not the new position; the move from 2 to 1 shows only in the
    // position report.
    EXPECT_EQ(Word(reply, 14), 0);
    EXPECT_EQ(Long32(Exchange(Request(0x29, 0xA7)), 14), 1);
    ExpectRefused(Exchange(MoveRequest(0x21, 0xA7, 3)), kErrOutOfRange);
    EXPECT_EQ(data->Mirror.PositionStatus, 1);
}

}  // namespace
