// The QM5R unit through the engine's Send and Receive with a fake clock: intake, refusals,
// due times, simulated errors and the handlers.
#include <cstring>

#include "simulator/lasers/laser_units.h"
#include "tests/simulator/lasers/laser_fixture.h"

namespace {

// The code that DistinctLaserErrorCodes puts at this index, so Err(7) is 0x107. It matches a reply
// only in tests that have called that method.
constexpr uint16_t Err(int index) { return static_cast<uint16_t>(0x100 + index); }

// The error code of a refusal, or 0 for a normal reply.
uint16_t Outcome(const Packet& reply) { return (reply[10] & 0xC0) == 0xC0 ? Word(reply, 14) : 0; }

}  // namespace

TEST_F(LaserEngineTest, RefusalsFollowControllerDeviceTypeInterlockAndTimers) {
    DistinctLaserErrorCodes();
    struct Case {
        const char* what;
        // The order here is the order of the numbers in each case. Controller 1 is USB and 2 is
        // analog; device type 0 is single, 1 is 100/0 and 2 is 50/50.
        int controller, deviceType, interlock, timerRuns, enable, vdInput;
        uint8_t command, device;
        std::vector<uint8_t> payload;
        uint16_t expected;
    };
    const std::vector<uint8_t> shut = Position(0);
    // The index tells which check refused: 1 an unknown command, 2 an unknown device, 3 a unit
    // that is not installed, 4 no handler, and 7 a command that the present state does not allow.
    // 0xA9 is 0x29 with bit 7 set, and it gets 4 instead of being taken as 0x29.
    const Case cases[] = {
        {"analog single: any command to A3", 2, 0, 0, 0, 1, 0, 0x29, 0xA3, {}, Err(7)},
        {"analog 100/0: reads pass", 2, 1, 0, 0, 1, 0, 0x29, 0xA3, {}, 0},
        {"analog 100/0: writes to A3 refused", 2, 1, 0, 0, 1, 0, 0x21, 0xA3, shut, Err(7)},
        {"analog 100/0: A6 is free", 2, 1, 0, 0, 1, 0, 0x21, 0xA6, shut, 0},
        {"analog 50/50: A7 refused", 2, 2, 0, 0, 1, 0, 0x21, 0xA7, Position(1), Err(7)},
        {"analog: every 0x13", 2, 1, 0, 0, 1, 0, 0x13, 0x53, Words({1}), Err(7)},
        {"USB 100/0 with interlock: A2 write", 1, 1, 1, 0, 1, 0, 0x21, 0xA2, shut, Err(7)},
        {"USB 100/0 with interlock: A2 read", 1, 1, 1, 0, 1, 0, 0x29, 0xA2, {}, 0},
        {"USB 100/0 without interlock", 1, 1, 0, 0, 1, 0, 0x21, 0xA2, shut, 0},
        {"USB 50/50 with interlock: A7", 1, 2, 1, 0, 1, 0, 0x21, 0xA7, Position(1), Err(7)},
        {"USB: 1352 while a timer runs", 1, 1, 0, 1, 1, 0, 0x13, 0x52, Words({1}), Err(7)},
        {"USB: 1352 while TIRF is disabled", 1, 1, 0, 0, 0, 0, 0x13, 0x52, Words({1}), Err(7)},
        {"USB: 1352 otherwise", 1, 1, 0, 0, 1, 0, 0x13, 0x52, Words({1}), 0},
        {"USB: 0x26 while VD input", 1, 1, 0, 0, 1, 1, 0x26, 0xB0, Position(5, 100), Err(7)},
        {"USB: 0x26 otherwise", 1, 1, 0, 0, 1, 0, 0x26, 0xB0, Position(5, 100), 0},
        {"code not valid", 1, 1, 0, 0, 1, 0, 0x12, 0x40, {}, Err(1)},
        {"device not valid: 1B56", 1, 1, 0, 0, 1, 0, 0x1B, 0x56, {}, Err(2)},
        {"sequence state: 1B54", 1, 1, 0, 0, 1, 0, 0x1B, 0x54, {}, 0},
        {"AOTF6 not installed", 1, 1, 0, 0, 1, 0, 0x29, 0xB5, {}, Err(3)},
        {"kind bits: no handler", 1, 1, 0, 0, 1, 0, 0xA9, 0xA1, {}, Err(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one engine, so these fields are set again each time. Timer[0] is not
        // among them: the accepted 0x26 case has a time of 100, which makes the window fake set
        // that timer running. A 1352 case that expects 0 must therefore come before it.
        Q().Controller = c.controller;
        Q().DeviceType = c.deviceType;
        Q().Interlock = c.interlock;
        Q().Timer[3].Running = c.timerRuns;
        Q().Tirf.Enable = c.enable;
        Q().Tirf.VDInput = c.vdInput;
        const Packet reply = Exchange(LaserRequest(c.command, c.device, c.payload));
        // A refusal has both top bits of byte 10 set and its error code at byte 14; a normal reply
        // has just bit 6 added to the command.
        EXPECT_EQ(Outcome(reply), c.expected);
    }
}

TEST_F(LaserEngineTest, RepliesAreBuiltFromTheRequestAndDueByTheirKind) {
    DistinctLaserErrorCodes();
    // The row holds 300 as the longest time and 100 as the shortest. With the random number at 0
    // the shortest applies, so the timed reply is due at 100 + 50 = 150.
    data->CommandInfo[240] = {0x11, 0x40, 300, 100, 0, 0, 0, 0};  // the microscope's rule gives the times
    seams.random = 0;
    struct Case {
        const char* what;
        Packet request;
        uint64_t due;
    };
    const Case cases[] = {
        {"read: at once", LaserRequest(0x19, 0x40), 0},
        {"untimed error: at once", LaserRequest(0x1B, 0x56), 0},
        {"timed: Min + 50", LaserRequest(0x11, 0x40, Words({1})), 150},
        {"timed error: 50", LaserRequest(0x11, 0x40, Words({7})), 50},
    };
    // The same engine serves all cases, so each one takes its reply out before the next is sent,
    // and times are counted from its own send.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t sent = seams.now;
        Send(c.request);
        Packet reply{};
        if (c.due > 0) {
            // One millisecond early must give nothing; together with the check at the due time
            // this fixes the moment exactly. The time is unsigned, and a reply due at once has no
            // earlier moment to test.
            seams.now = sent + c.due - 1;
            EXPECT_FALSE(ReceiveLaser(reply));
        }
        seams.now = sent + c.due;
        ASSERT_TRUE(ReceiveLaser(reply));
        // The two address words come back swapped, while the sequence number 9 and the device byte
        // are copied from the request.
        EXPECT_EQ(Word(reply, 2), 0x3031);
        EXPECT_EQ(Word(reply, 4), 0x7000);
        EXPECT_EQ(Word(reply, 6), 9);
        EXPECT_EQ(reply[11], c.request[11]);
        EXPECT_EQ(reply[62], 0);  // no check word
    }
}

TEST_F(LaserEngineTest, AReadOvertakesAnEarlierWriteThatIsNotYetDue) {
    data->CommandInfo[240] = {0x11, 0x40, 300, 100, 0, 0, 0, 0};
    seams.random = 0;
    const uint64_t sent = seams.now;
    // Timed by the row above: due at 100 + 50 = 150. The read sent after it is due at once, so
    // replies come out by due time and not in the order of sending.
    Send(LaserRequest(0x11, 0x40, Words({1})));
    Send(LaserRequest(0x19, 0x40));
    Packet reply{};
    ASSERT_TRUE(ReceiveLaser(reply));
    // A reply's command is the request's with 0x40 added: 0x19 becomes 0x59, and 0x11 becomes 0x51
    // below.
    EXPECT_EQ(reply[10], 0x59);
    EXPECT_FALSE(ReceiveLaser(reply)) << "the write is not due yet";
    seams.now = sent + 150;
    ASSERT_TRUE(ReceiveLaser(reply));
    EXPECT_EQ(reply[10], 0x51);
}

TEST_F(LaserEngineTest, SelectorTwoReadsOnlyTheLaserQueue) {
    Send(Request(0x28, 0xA0));  // the microscope's, due at once
    Send(LaserRequest(0x19, 0x41));
    Packet reply{};
    ASSERT_TRUE(ReceiveLaser(reply));
    EXPECT_EQ(reply[10], 0x59);
    EXPECT_FALSE(ReceiveLaser(reply)) << "the microscope reply is not handed to selector 2";
    // Reads without the helper, to show that an empty queue also returns 0 and is told apart by
    // byte 11.
    Packet empty{};
    empty[0] = 2;
    ASSERT_EQ(engine->ReadDueReply(empty.data()), 0);
    EXPECT_EQ(empty[11], 1);
    // The microscope's reply must still be waiting after the reads with selector 2, and selector 1
    // gets it.
    reply = Packet{};
    reply[0] = 1;
    ASSERT_EQ(engine->ReadDueReply(reply.data()), 0);
    EXPECT_EQ(reply[10], 0x68);

    // Selector 0 takes the laser queue after the text queue.
    Send(LaserRequest(0x19, 0x41));
    // A zeroed packet has selector 0. The other reply has been taken by now, so the laser's is the
    // next in line.
    reply = Packet{};
    ASSERT_EQ(engine->ReadDueReply(reply.data()), 0);
    EXPECT_EQ(reply[10], 0x59);
}

// Sends a microscope packet while a laser reply is still waiting. The laser reply must come from
// its own stored request, not from whatever packet arrived last.
TEST_F(LaserEngineTest, AMicroscopePacketLeavesTheLaserRequestAlone) {
    Q().Controller = 1;
    // The highest random number, for a long wait. The 400 added below is more than the row's 300
    // and the extra 50 together.
    seams.random = 32767;
    data->CommandInfo[240] = {0x11, 0x40, 300, 100, 0, 0, 0, 0};
    Send(LaserRequest(0x11, 0x40, Words({1})));  // timed: its reply waits
    Send(Request(0x28, 0xA0, {}, 0, 44));
    seams.now += 400;
    Packet reply{};
    ASSERT_TRUE(ReceiveLaser(reply));
    EXPECT_EQ(reply[10], 0x51);
    EXPECT_EQ(Word(reply, 6), 9) << "the laser reply answers its own request";
}

TEST_F(LaserEngineTest, ResetRequestEmptiesTheRingWithoutAReply) {
    // Queues a page first, so that the reset has something to remove.
    LaserUnitsOf(*engine).page.Build(Q());
    ASSERT_TRUE(LaserUnitsOf(*engine).page.Generate());
    Send(LaserRequest(0xFF, 0xFF));
    Packet reply{};
    EXPECT_FALSE(ReceiveLaser(reply));
    Packet page{};
    page[0] = 'Q';
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    // With the ring empty even the 'Q' in byte 0 is cleared, and the last page is not repeated as
    // it would be after a normal fetch.
    EXPECT_EQ(page, Packet{});
    // Nothing was built since the reset, so this succeeds only because the reset also forgot which
    // page was queued last.
    EXPECT_TRUE(LaserUnitsOf(*engine).page.Generate()) << "the current page is queued again";
}

TEST_F(LaserEngineTest, ProbabilityZeroNeverAndHundredAlwaysInjects) {
    Q().Controller = 1;
    // Points into the settings themselves, so the changes below act on the next request. The
    // loaded table must contain this row.
    CommandInfoRow* row = nullptr;
    for (CommandInfoRow& r : Q().CommandInfo) {
        if (r.Command == 0x29 && r.Unit == 0xA1) row = &r;
    }
    ASSERT_NE(row, nullptr);
    row->ErrorCode = 5;
    // Both ends of the random range and a value near one hundredth of it, where a wrong comparison
    // or rounding would show first.
    for (int random : {0, 327, 32767}) {
        seams.random = random;
        row->ErrorProbability = 0;
        EXPECT_EQ(Outcome(Exchange(LaserRequest(0x29, 0xA1))), 0) << random;
        row->ErrorProbability = 100;
        EXPECT_EQ(Outcome(Exchange(LaserRequest(0x29, 0xA1))), 5) << random;
    }
}

TEST_F(LaserEngineTest, ErrorCodeZeroLeavesTheShutterInTheOtherPosition) {
    Q().Controller = 1;
    for (CommandInfoRow& r : Q().CommandInfo) {
        // With code 0 the injected error is not a refusal: ErrorValue 1 decides where the shutter
        // ends up instead. If the row were missing, nothing would be injected and the last check
        // would fail.
        if (r.Command == 0x21 && r.Unit == 0xA6) r.ErrorProbability = 100, r.ErrorCode = 0, r.ErrorValue = 1;
    }
    const Packet reply = Exchange(LaserRequest(0x21, 0xA6, Position(0)));
    EXPECT_EQ(reply[10], 0x61) << "a normal reply";
    // Device 0xA6 is Shutter[5]. The status is stored the other way round, so the check goes
    // through the open bit.
    EXPECT_EQ(kp::ShutterOpenBit(Q().Shutter[5]), 1) << "told to close, left open";
}

TEST_F(LaserEngineTest, HandlersCheckBeforeTheyChange) {
    DistinctLaserErrorCodes();
    Q().Controller = 1;

    // The interlock reset needs the microscope's light path away from position 1.
    Q().Interlock = 1;
    // Opens one shutter, so that the check on closed shutters after the reset proves something.
    Q().Shutter[0].PositionStatus = 0;
    data->LightPath.PositionStatus = 1;
    // Refused for the light path alone, as the value 0 is accepted further down. The interlock
    // must still be set afterwards.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x11, 0x42, Words({0})))), Err(7));
    EXPECT_EQ(Q().Interlock, 1);
    data->LightPath.PositionStatus = 2;
    // Now the light path is right and the value is wrong: 1 is refused, and only the 0 in the next
    // request resets the interlock.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x11, 0x42, Words({1})))), Err(7));
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x11, 0x42, Words({0})))), 0);
    EXPECT_EQ(Q().Interlock, 0);
    // A successful reset also closes the shutters, and status 1 is closed.
    for (const LaserPositionRecord& s : Q().Shutter) EXPECT_EQ(s.PositionStatus, 1);

    // 21A7: the complement of the open pair, so bit 0 closes Shutter5 and bit 1 Shutter6.
    const int masks[][3] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {0, 0, 0}};
    for (const auto& m : masks) {
        EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xA7, Position(m[0])))), 0);
        EXPECT_EQ(Q().Shutter[4].PositionStatus, m[1]) << m[0];
        EXPECT_EQ(Q().Shutter[5].PositionStatus, m[2]) << m[0];
    }
    // Two bits allow 0 to 3, so 4 is refused.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xA7, Position(4)))), Err(7));
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xA7, Position(1, 0, 1)))), Err(7)) << "a word not 0";

    // AOTF limits, absolute and relative.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xB0, Position(700)))), 0);
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xB0, Position(1001)))), Err(7));
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x22, 0xB0, Position(500)))), Err(9));
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x22, 0xB0, Position(-1001)))), Err(7));
    // The refused requests left the power alone. The step of -700 then ends exactly at 0, which is
    // still allowed.
    EXPECT_EQ(Q().Aotf[0].PositionStatus, 700);
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x22, 0xB0, Position(-700)))), 0);
    EXPECT_EQ(Q().Aotf[0].PositionStatus, 0);

    // The optical path also sets the controller: analog, then every AOTF reads 0.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xA0, Position(3)))), Err(7));
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xB1, Position(400)))), 0);
    Packet state = Exchange(LaserRequest(0x29, 0xB1));
    EXPECT_EQ(Long32(state, 14), 400);
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xA0, Position(2)))), 0);
    EXPECT_EQ(Q().Controller, 2);
    state = Exchange(LaserRequest(0x29, 0xB1));
    EXPECT_EQ(Long32(state, 14), 0);
    // Analog control changes what a read answers, not what is stored: the 400 is still there.
    EXPECT_EQ(Q().Aotf[1].PositionStatus, 400);
}

TEST_F(LaserEngineTest, PathChannelsAndReplyLengths) {
    Q().Controller = 1;
    // The write to 0xC0 has 1 as its first word, and the read of 0xAA shows it at channel index 6.
    // The two commands thus cut the same table in different directions.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x13, 0xC0, Words({1, 0, 0, 0, 0, 0, 0, 0})))), 0);
    Packet read = Exchange(LaserRequest(0x1B, 0xAA));
    // Eight words of two bytes each. The loop below would read beyond the reply's data if the
    // length were less.
    ASSERT_EQ(Word(read, 8), 16);
    for (int ch = 0; ch < 8; ++ch) EXPECT_EQ(Word(read, 14 + 2 * ch), ch == 6 ? 1 : 0) << ch;
    EXPECT_NE(Outcome(Exchange(LaserRequest(0x13, 0xAB, Words({0, 2})))), 0);

    struct Case {
        Packet request;
        uint16_t length;
    };
    // Writes that succeed carry no data, and a refusal carries just its two-byte code, as the last
    // case shows: position 9 is not valid for a shutter.
    const Case cases[] = {
        {LaserRequest(0x29, 0xA1), 10}, {LaserRequest(0x29, 0xB0), 10}, {LaserRequest(0x28, 0xA0), 16},
        {LaserRequest(0x28, 0xB0), 16}, {LaserRequest(0x21, 0xA1, Position(0)), 0}, {LaserRequest(0x08, 0x11), 6},
        {LaserRequest(0x19, 0x43), 2},  {LaserRequest(0x21, 0xA1, Position(9)), 2},
    };
    for (const Case& c : cases) {
        // On a failure the command and device are printed together in hexadecimal, such as 28b0.
        EXPECT_EQ(Word(Exchange(c.request), 8), c.length) << std::hex << Word(c.request, 10);
    }
    const Packet range = Exchange(LaserRequest(0x28, 0xB0));
    // The last four of the 16 data bytes are a float in the same byte order as the integers. Its
    // bits are copied with memcpy, since a cast would convert the number.
    const auto bits = static_cast<uint32_t>(Long32(range, 26));
    float step = 0;
    std::memcpy(&step, &bits, sizeof step);
    EXPECT_FLOAT_EQ(step, 0.1f);
    const Packet version = Exchange(LaserRequest(0x08, 0x11));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(version.data() + 14), 5), "V3.00");
}

// Checks which requests reach the window. The key is the command and device as one number, so 0x21
// to 0xA2 gives 0x21A2.
TEST_F(LaserEngineTest, EveryChangeRefreshesTheLaserWindowAndTimersRunThere) {
    DistinctLaserErrorCodes();
    Q().Controller = 1;
    Exchange(LaserRequest(0x21, 0xA2, Position(0)));
    Exchange(LaserRequest(0x29, 0xA2));
    // A time of 0 clears the timer, so there is nothing for the window to run.
    Exchange(LaserRequest(0x26, 0xB2, Position(300, 0)));
    EXPECT_EQ(windows.keys, (std::vector<int>{0x21A2})) << "reads and a cleared timer refresh nothing";
    Exchange(LaserRequest(0x26, 0xB2, Position(300, 2000)));
    EXPECT_EQ(windows.keys.back(), 0x26B2);
    // The engine leaves starting the timer to the window: the fake sets this flag when it gets key
    // 0x26B2 and finds the time 2000.
    EXPECT_EQ(Q().Timer[2].Running, 1);
    // The running timer now blocks 1352, which links the window's flag back to the refusal rules.
    EXPECT_EQ(Outcome(Exchange(LaserRequest(0x13, 0x52, Words({1})))), Err(7));
}

// What the server reads of a shutter: a set bit and a "29An" value of 1 mean open, and
// "21An,1" opens. The page and the replies must say the same after every producer.
TEST_F(LaserEngineTest, ShutterRepliesAndPageAgreeThatOneIsOpen) {
    Q().Controller = 1;
    Q().DeviceType = 2;
    Q().Interlock = 0;
    // Away from position 1, as the 1142 step would otherwise be refused.
    data->LightPath.PositionStatus = 2;
    // The page shows installed shutters only, so all of them are needed for its mask to match the
    // replies.
    for (int k = 0; k < kLaserShutters; ++k) Q().Installed.Shutter[k] = 1;
    struct Step {
        const char* what;
        Packet request;
        int openMask;
    };
    // The steps build on each other, so their order matters. From 0x08, 21A7,0 adds shutters 5 and
    // 6 (0x30) to give 0x38, and 21A7,2 then takes away 0x20 to give 0x18.
    const Step steps[] = {
        {"21A1,1 opens shutter 1", LaserRequest(0x21, 0xA1, Position(1)), 0x01},
        {"21A4,1 opens shutter 4", LaserRequest(0x21, 0xA4, Position(1)), 0x09},
        {"21A1,0 closes shutter 1", LaserRequest(0x21, 0xA1, Position(0)), 0x08},
        {"21A7,0: both outputs open", LaserRequest(0x21, 0xA7, Position(0)), 0x38},
        {"21A7,2: shutter 6 closed", LaserRequest(0x21, 0xA7, Position(2)), 0x18},
        {"1142: every shutter closed", LaserRequest(0x11, 0x42, Words({0})), 0x00},
        {"21A6,1 opens shutter 6", LaserRequest(0x21, 0xA6, Position(1)), 0x20},
    };
    // Closes every shutter first, so that the first mask holds shutter 1 alone.
    for (int k = 0; k < kLaserShutters; ++k) ASSERT_EQ(Outcome(Exchange(LaserRequest(0x21, static_cast<uint8_t>(0xA1 + k), Position(0)))), 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(Outcome(Exchange(s.request)), 0);
        uint8_t page[64] = {};
        LaserStatusPage::Compose(Q(), page);
        EXPECT_EQ(page[7], s.openMask);
        int replies = 0;
        for (int k = 0; k < kLaserShutters; ++k) {
            const Packet state = Exchange(LaserRequest(0x29, static_cast<uint8_t>(0xA1 + k)));
            // Puts bit 0 of each shutter's answer at that shutter's place, giving a mask laid out
            // like byte 7 of the page.
            replies |= (Long32(state, 14) & 1) << k;
        }
        EXPECT_EQ(replies, s.openMask);
    }
}

// Analog control: the power reads answer 0 and so does the page; the stored powers come back
// with USB control. "1B54" answers the sequence state that the page carries in byte 12 bit 0.
TEST_F(LaserEngineTest, PowerRepliesAndPageAgreeUnderEitherControl) {
    Q().Controller = 1;
    // Without this the read would be refused and the page would show 0 for this AOTF.
    Q().Installed.Aotf[1] = 1;
    ASSERT_EQ(Outcome(Exchange(LaserRequest(0x21, 0xB1, Position(500)))), 0);
    // Goes to analog, to USB and back to analog; the middle step shows that the stored power
    // returns without being sent again.
    for (int controller : {2, 1, 2}) {
        SCOPED_TRACE(controller);
        ASSERT_EQ(Outcome(Exchange(LaserRequest(0x11, 0x40, Words({uint16_t(controller)})))), 0);
        const int32_t reply = Long32(Exchange(LaserRequest(0x29, 0xB1)), 14);
        uint8_t page[64] = {};
        LaserStatusPage::Compose(Q(), page);
        EXPECT_EQ(reply, controller == 2 ? 0 : 500);
        // AOTF2 has bytes 18 and 19, high byte first: 500 is 01 F4.
        EXPECT_EQ(page[18] << 8 | page[19], reply);
    }
    EXPECT_EQ(Q().Aotf[1].PositionStatus, 500) << "the stored power stays";

    // Both values are tried, so a constant answer on either side would be caught.
    for (int status : {1, 0}) {
        Q().Tirf.Status = status;
        const Packet state = Exchange(LaserRequest(0x1B, 0x54));
        ASSERT_EQ(Outcome(state), 0);
        uint8_t page[64] = {};
        LaserStatusPage::Compose(Q(), page);
        EXPECT_EQ(Word(state, 14), status);
        EXPECT_EQ(page[12] & 1, Word(state, 14));
    }
}
