// The engine driven by a fake clock: due times, error injection, handler patterns, the status
// page and its ring, motion.
#include <cstring>
#include <vector>

#include "simulator/engine/handler_patterns.h"
#include "simulator/engine/worker_threads.h"
#include "tests/simulator/engine/engine_fixture.h"

namespace {

int Override1234(CCommandProcess& e, uint8_t*, uint8_t*, uint16_t& length) {
    e.SetResponseTimeOverride(1234);
    length = 0;
    return 0;
}

// The first time at which a reply is due, stepping the fake clock by 1 ms.
int64_t DueAfter(EngineTest& t, FakeSeams& seams, CCommandProcess& engine, uint64_t sent) {
    for (int ms = 0; ms < 100000; ++ms) {
        seams.now = sent + static_cast<uint64_t>(ms);
        Packet reply{};
        reply[0] = 1;
        if (engine.ReadDueReply(reply.data()) == 0) {
            return ms;
        }
    }
    (void)t;
    return -1;
}

}  // namespace

TEST_F(EngineTest, DueTimesFollowTheCommandInfoAndTheOverride) {
    const DispatchRow rows[] = {{Key(0x21, 0x17), 0, Override1234}};
    ASSERT_TRUE(engine->AddRows(rows));
    ASSERT_FALSE(engine->AddRows(rows));  // keys are unique
    // The condenser's own row answers the turret move: one position from 2 to 1.
    data->Installed.Condenser = 1;
    data->Condenser.FixTime = 0;

    Row(0x20, 0xA2) = {0x20, 0xA2, 400, 200, 0, 0, 0, 0};
    Row(0x21, 0xA2) = {0x21, 0xA2, 900, 300, 0, 0, 0, 0};
    data->CommandInfo[kCommandInfoRows - 1] = {0x21, 0x17, 900, 300, 0, 0, 0, 0};  // a free row
    struct Case {
        const char* what;
        uint8_t command, unit;
        int random;
        int64_t due;
    };
    const Case cases[] = {
        {"drawn, lowest", 0x20, 0xA2, 0, 250},
        {"drawn, middle", 0x20, 0xA2, 16383, 349},  // 200 + trunc(200 x 16383 / 32767) + 50
        {"drawn, highest", 0x20, 0xA2, 32767, 450},
        {"turret move: exactly Min", 0x21, 0xA2, 32767, 300},
        {"handler override", 0x21, 0x17, 32767, 1234},
        {"untimed", 0x28, 0xA0, 32767, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seams.random = c.random;
        data->Condenser.PositionStatus = 2;  // 20A2 initialises it to 1
        const uint64_t sent = seams.now;
        Send(Request(c.command, c.unit, {0, 1, 0, 0}));
        EXPECT_EQ(DueAfter(*this, seams, *engine, sent), c.due);
    }
    // IsCountValue 1 sets the override aside.
    Row(0x21, 0x17).IsCountValue = 1;
    seams.random = 0;
    const uint64_t sent = seams.now;
    Send(Request(0x21, 0x17, {0, 1, 0, 0}));
    EXPECT_EQ(DueAfter(*this, seams, *engine, sent), 350);
}

TEST_F(EngineTest, ErrorProbabilityZeroNeverAndHundredAlwaysInjects) {
    Row(0x28, 0xA0) = {0x28, 0xA0, 0, 0, 0, 100, 3, 0};
    for (int random : {0, 1, 32767}) {  // a draw of 0 would otherwise let it through
        seams.random = random;
        Send(Request(0x28, 0xA0));
        Packet reply;
        ASSERT_EQ(Receive(reply), 0);
        EXPECT_EQ(reply[10], 0xE8);
        EXPECT_EQ(Word(reply, 14), 3);
    }
    Row(0x28, 0xA0).ErrorProbability = 0;
    for (int random : {0, 327, 32767}) {
        seams.random = random;
        Send(Request(0x28, 0xA0));
        Packet reply;
        ASSERT_EQ(Receive(reply), 0);
        EXPECT_EQ(reply[10], 0x68);
    }
}

TEST_F(EngineTest, AnalyzerFlagAndCataloguesGoByTheCodeText) {
    data->Installed.Filter1 = 1;
    FilterTurretsBlock& t = data->FilterTurrets;
    t.Filter1.InitialPosition = 1;
    t.Filter1.Mounted[0] = 7;
    std::memset(t.FilterBlocks, 0, sizeof t.FilterBlocks);
    struct Case {
        const char* name;
        const char* code;
        int32_t analyzer;
    };
    for (const Case& c : {Case{"ANALY", "U-MWU", 0}, Case{"Pol", "ANALY", 1}, Case{"Pol", "ANALYZ", 0}}) {
        SCOPED_TRACE(c.code);
        std::strcpy(t.FilterBlocks[7].Name, c.name);
        std::strcpy(t.FilterBlocks[7].Code, c.code);
        Send(Request(0x20, 0xA3));
        EXPECT_EQ(t.Analyzer, c.analyzer);
    }
    // Two filter blocks with codes and no names, then a gap: the catalogue counts two.
    std::memset(t.FilterBlocks, 0, sizeof t.FilterBlocks);
    std::strcpy(t.FilterBlocks[0].Code, "A1");
    std::strcpy(t.FilterBlocks[1].Code, "A2");
    std::strcpy(t.FilterBlocks[3].Code, "A4");
    seams.now += 1000;
    Packet reply;
    while (Receive(reply) == 0 && reply[11] != 0x01) seams.now += 1000;  // drain
    Send(Request(0x09, 0xE5));
    seams.now += 1000;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(Word(reply, 14), 2);
}

TEST_F(EngineTest, TurretPatternsCheckBeforeTheyChange) {
    data->Installed.Condenser = 1;
    data->Installed.Filter1 = 1;
    data->Condenser.PositionStatus = 2;
    // Speed word not 0: refused with index 7, nothing changed.
    Send(Request(0x21, 0xA2, {0, 4, 1, 0}));
    Packet reply;
    seams.now += 100;
    ASSERT_EQ(Receive(reply), 0);
    EXPECT_EQ(reply[10], 0xE1);
    EXPECT_EQ(Word(reply, 14), data->ErrorCodes[kErrOutOfRange].Code);
    EXPECT_EQ(data->Condenser.PositionStatus, 2);
    EXPECT_EQ(data->Condenser.ActionStatus, 0);

    struct Step {
        int32_t from, step, to;
    };
    for (const Step& s : {Step{1, -1, 6}, Step{6, 1, 1}, Step{3, 1, 4}}) {
        data->FilterTurrets.Filter1.PositionStatus = s.from;
        const auto v = static_cast<uint32_t>(s.step);
        Send(Request(0x22, 0xA3, {static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v), 0, 0}));
        EXPECT_EQ(data->FilterTurrets.Filter1.PositionStatus, s.to);
    }
}

TEST_F(EngineTest, NotedTurretMotionHoldsItsMovingFlagForItsDuration) {
    data->Installed.Condenser = 1;
    data->Condenser.PositionStatus = 1;
    data->Condenser.FixTime = 0;
    Row(0x21, 0xA2) = {0x21, 0xA2, 800, 800, 0, 0, 0, 0};
    const uint64_t sent = seams.now;
    Send(MoveRequest(0x21, 0xA2, 2));  // one position: 800 ms
    EXPECT_EQ(data->Condenser.PositionStatus, 2);
    windows.keys.clear();
    seams.now = sent + 799;
    engine->MotionCycle();
    engine->BuildStatusPage();
    Packet page{};
    engine->CopyLivePage(page.data());
    EXPECT_EQ(page[7], 0x81);  // moving, position bits clear
    seams.now = sent + 800;
    engine->MotionCycle();
    engine->BuildStatusPage();
    engine->CopyLivePage(page.data());
    EXPECT_EQ(page[7], 0x09);  // still, at 2
    ASSERT_FALSE(windows.keys.empty());
    EXPECT_EQ(windows.keys.back(), 0x21A2);
}

TEST_F(EngineTest, DriveMotionFollowsTheThreePhaseProfileAndEndsAtItsTarget) {
    data->Installed.XDrive = 1;
    data->XDrive.PositionStatus = 0;
    data->XDrive.Unit = 19;
    data->Speed[1] = 200;  // 10000 x 19 / 200 + 50 = 1000 ms
    data->Moving = MovingProfile{{20, 60, 20}, {40, 20, 40}, 50};
    const uint64_t sent = seams.now;
    Send(Request(0x21, 0xAD, {0, 10000, 1, 0}));
    struct Point {
        uint64_t at;
        int32_t position;
    };
    for (const Point& p : {Point{250, 300}, Point{500, 2500}, Point{510, 7697}, Point{900, 9950}}) {
        SCOPED_TRACE(p.at);
        seams.now = sent + p.at;
        engine->MotionCycle();
        EXPECT_EQ(data->XDrive.PositionStatus, p.position);
        EXPECT_EQ(data->XDrive.ForcedMoving, 1);
    }
    seams.now = sent + 1000;
    engine->MotionCycle();  // pauses 50 ms (fake) before it shows the end
    EXPECT_EQ(data->XDrive.PositionStatus, 10000);
    EXPECT_EQ(data->XDrive.ForcedMoving, 0);
    EXPECT_EQ(seams.pauses.back(), 50u);
}

TEST_F(EngineTest, LongMovesDoNotOverflowTheProfile) {
    data->Installed.XDrive = 1;
    data->XDrive.PositionStatus = -550000;
    data->XDrive.Unit = 19;
    data->Speed[1] = 22000;  // 1100000 x 19 / 22000 + 50 = 1000 ms
    data->Moving = MovingProfile{{20, 60, 20}, {40, 20, 40}, 50};
    const uint64_t sent = seams.now;
    Send(Request(0x21, 0xAD, {0x0008, 0x6470, 1, 0}));  // 550000
    seams.now = sent + 999;
    engine->MotionCycle();
    EXPECT_GT(data->XDrive.PositionStatus, 500000);
    EXPECT_LE(data->XDrive.PositionStatus, 550000);
}

namespace {

void NothingInstalled(CDummyData& d) {
    d.Installed = InstallationStatus{};
    d.Device.HubA = 0;
    d.Device.HubB = 0;
    d.Device.QxEMain = 0;
    d.Device.Remote = 0;
    d.Device.Ergo = 0;
    d.Device.JOYStick = 0;
    d.Observation.ObservationMode = 0;
}

}  // namespace

TEST_F(EngineTest, StatusPageBytesMatchTheConfiguration) {
    struct Case {
        const char* what;
        void (*configure)(CDummyData&);
        std::vector<std::pair<int, uint8_t>> bytes;  // every other byte is 0
    };
    const Case cases[] = {
        {"nothing installed", [](CDummyData&) {}, {}},
        {"nosepiece at 3", [](CDummyData& d) { d.Installed.Objectives = 1; d.Nosepiece.PositionStatus = 3; },
         {{6, 0x0D}}},
        {"nosepiece moving",
         [](CDummyData& d) { d.Installed.Objectives = 1; d.Nosepiece.PositionStatus = 3; d.Nosepiece.ActionStatus = 1; },
         {{6, 0x81}}},
        // The type bits name the code that takes the moves: A0 unless only the hub's A1 does.
        {"nosepiece without Lyra", [](CDummyData& d) { d.Installed.Objectives = 2; d.Nosepiece.PositionStatus = 3; },
         {{6, 0x0D}}},
        {"hub nosepiece", [](CDummyData& d) { d.Installed.ObjectivesNoLyra = 2; d.Nosepiece.PositionStatus = 3; },
         {{6, 0x0E}}},
        {"Z at its lower limit",
         [](CDummyData& d) { d.Installed.ZDrive = 1; d.ZDrive.Min = 0; d.ZDrive.Max = 400000; d.ZDrive.PositionStatus = 0; },
         {{18, 0x11}}},
        {"Z escaped", [](CDummyData& d) {
             d.Installed.ZDrive = 1; d.ZDrive.Min = 0; d.ZDrive.Max = 400000; d.ZDrive.PositionStatus = 1234;
             d.ZDrive.RelatedControl = 1; },
         {{18, 0x41}, {42, 0x4E}, {43, 0x20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NothingInstalled(*data);
        data->Nosepiece = NosepieceBlock{};
        data->ZDrive = ZDriveBlock{};
        c.configure(*data);
        engine->BuildStatusPage();
        Packet page{};
        engine->CopyLivePage(page.data());
        Packet expected{};
        expected[0] = data->Device.DeviceType;
        expected[1] = static_cast<uint8_t>(data->Device.StatusPageNummber << 4 | data->Device.StatusChangeInfo);
        expected[3] = 1;
        for (auto [at, value] : c.bytes) {
            expected[at] = value;
        }
        EXPECT_EQ(page, expected);
    }
}

namespace {

// The page as the builder makes it.
Packet BuiltPage(CCommandProcess& engine) {
    engine.BuildStatusPage();
    Packet page{};
    engine.CopyLivePage(page.data());
    return page;
}

}  // namespace

// Bit 5 of bytes 22 and 23: a shutter of some type that stands open. The positions go in as the
// server sends them (21uu, stored inverted); wire position 2 is what the client opens with and
// reads back as open from this bit.
TEST_F(EngineTest, ShutterBytesShowAnOpenShutterOfSomeType) {
    struct Case {
        const char* what;
        uint8_t unit;
        int32_t installed;
        int32_t type;
        int32_t wire;  // the position sent with 21uu
        uint8_t byte22;
        uint8_t byte23;
    };
    const Case cases[] = {
        {"shutter 1, type 1, wire position 1 (closed)", 0xB1, 1, 1, 1, 0x01, 0x00},
        {"shutter 1, type 1, wire position 2 (open)", 0xB1, 1, 1, 2, 0x21, 0x00},
        {"shutter 1, type 0, wire position 1", 0xB1, 1, 0, 1, 0x01, 0x00},
        {"shutter 1, type 0, wire position 2", 0xB1, 1, 0, 2, 0x01, 0x00},
        {"shutter 2, type 3, wire position 1", 0xB2, 1, 3, 1, 0x00, 0x01},
        {"shutter 2, type 3, wire position 2", 0xB2, 1, 3, 2, 0x00, 0x21},
        {"shutter 1 not installed, type 1, open", 0xB1, 0, 1, 2, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NothingInstalled(*data);
        data->Shutter1.Type = data->Shutter2.Type = 0;
        data->Shutter1.PositionStatus = data->Shutter2.PositionStatus = 0;
        ShutterBlock& shutter = c.unit == 0xB1 ? data->Shutter1 : data->Shutter2;
        (c.unit == 0xB1 ? data->Installed.Shutter1 : data->Installed.Shutter2) = 1;  // to take the move
        shutter.Type = c.type;
        Send(MoveRequest(0x21, c.unit, c.wire));
        ASSERT_EQ(shutter.PositionStatus, c.wire == 1 ? 2 : 1);  // the move was taken
        (c.unit == 0xB1 ? data->Installed.Shutter1 : data->Installed.Shutter2) = c.installed;
        const Packet page = BuiltPage(*engine);
        EXPECT_EQ(page[22], c.byte22);
        EXPECT_EQ(page[23], c.byte23);
        Packet expected{};  // and nothing else moves
        expected[0] = data->Device.DeviceType;
        expected[1] = static_cast<uint8_t>(data->Device.StatusPageNummber << 4 | data->Device.StatusChangeInfo);
        expected[3] = 1;
        expected[22] = c.byte22;
        expected[23] = c.byte23;
        EXPECT_EQ(page, expected);
    }
}

// Byte 59 bits 0 and 1: the shutters' and the DSC ports' ALF settings changed since the build
// before, set in one built page only and only while HUB-A is 1.
TEST_F(EngineTest, AlfChangesOfShuttersAndCameraPortsSetByte59ForOneBuild) {
    ASSERT_EQ(data->Device.HubA, 1);  // the shipped setting
    ASSERT_EQ(data->Shutter1.Type, 1);
    Packet page = BuiltPage(*engine);
    EXPECT_EQ(page[58], 0);  // the snapshot was taken at load: the first build sets nothing
    EXPECT_EQ(page[59], 0);
    data->Installed.DSC1 = data->Installed.DSC2 = 1;
    struct Case {
        const char* what;
        Packet request;
        uint8_t bits;
    };
    const Case cases[] = {
        {"11B1 type 1 to 3", Request(0x11, 0xB1, {3, 0}), 0x01},
        {"11B1 the same type and maker again", Request(0x11, 0xB1, {3, 0}), 0x00},
        {"11B2 maker 0 to 2", Request(0x11, 0xB2, {2, 2}), 0x01},
        {"11B1 type 0", Request(0x11, 0xB1, {0, 0}), 0x01},
        {"11B3 maker and light path", Request(0x11, 0xB3, {1, 2}), 0x02},
        {"11B4 light path only", Request(0x11, 0xB4, {0, 5}), 0x02},
        {"11B1 refused (type 2 is on shutter 2)", Request(0x11, 0xB1, {2, 0}), 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.request);
        page = BuiltPage(*engine);
        EXPECT_EQ(page[59], c.bits);
        EXPECT_EQ(page[58], 0);
        page = BuiltPage(*engine);
        EXPECT_EQ(page[59], 0);  // one build only
    }
    // Both groups in one build.
    Send(Request(0x11, 0xB1, {1, 1}));
    Send(Request(0x11, 0xB3, {2, 0}));
    EXPECT_EQ(BuiltPage(*engine)[59], 0x03);

    // HUB-A 0: the bytes stay 0 and the snapshot keeps the settings of the last build with HUB-A 1.
    data->Device.HubA = 0;
    Send(Request(0x11, 0xB1, {3, 2}));
    Send(Request(0x11, 0xB4, {2, 1}));
    EXPECT_EQ(BuiltPage(*engine)[59], 0);
    EXPECT_EQ(BuiltPage(*engine)[59], 0);
    data->Device.HubA = 1;
    EXPECT_EQ(BuiltPage(*engine)[59], 0x03);
    EXPECT_EQ(BuiltPage(*engine)[59], 0);
}

namespace {

// A request of 16-bit words followed by the text `name` (its width `width`, NUL-padded).
Packet RequestWithText(uint8_t command, uint8_t unit, uint16_t index, const char* name, int width,
                       std::initializer_list<uint16_t> after = {}) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    for (int i = 0; i < width; ++i) {
        bytes.push_back(i < static_cast<int>(std::strlen(name)) ? static_cast<uint8_t>(name[i]) : 0);
    }
    for (uint16_t w : after) {
        bytes.push_back(static_cast<uint8_t>(w >> 8));
        bytes.push_back(static_cast<uint8_t>(w));
    }
    Packet p = Request(command, unit);
    std::memcpy(p.data() + 14, bytes.data(), bytes.size());
    p[9] = static_cast<uint8_t>(bytes.size());
    const uint16_t sum = CheckWord(p);
    p[62] = static_cast<uint8_t>(sum >> 8);
    p[63] = static_cast<uint8_t>(sum);
    return p;
}

// One builder cycle and one event cycle, then the page GetEventData hands out.
Packet Delivered(CCommandProcess& engine) {
    engine.BuildStatusPage();
    engine.UpdateLyraBytes();
    engine.GenerateEvent();
    Packet page{};
    page[0] = '@';
    EXPECT_EQ(engine.ReadEventBlock(page.data()), 0);
    return page;
}

}  // namespace

// The server takes a page per (merged) notice as the latest: the page handed out is the newest,
// and the one-build change marks of the pages it passes over go with it, once.
TEST_F(EngineTest, GetEventDataHandsOutTheNewestPageWithTheMarksOfThoseItPassesOver) {
    data->Events.Flg = 0;
    ASSERT_EQ(data->Device.HubA, 1);
    auto queue = [&] {
        engine->BuildStatusPage();
        return engine->GenerateEvent();
    };
    ASSERT_EQ(queue(), 2);
    EXPECT_EQ(engine->GenerateEvent(), 0);  // unchanged: no event
    Send(Request(0x11, 0xB1, {3, 0}));      // byte 59 bit 0, this build only
    ASSERT_EQ(queue(), 2);
    data->Observation.ObservationMode = 7;
    ASSERT_EQ(queue(), 2);
    Send(RequestWithText(0x03, 0xE4, 2, "U-MWB", 6));  // byte 60 bit 2
    ASSERT_EQ(queue(), 2);
    data->Observation.ObservationMode = 8;
    ASSERT_EQ(queue(), 2);
    Packet page{};
    page[0] = '@';
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    EXPECT_EQ(page[4], 8);
    EXPECT_EQ(page[59], 0x01);
    EXPECT_EQ(page[60], 0x04);
    // Nothing new: the same page, its marks handed out already.
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    EXPECT_EQ(page[4], 8);
    EXPECT_EQ(page[59], 0);
    EXPECT_EQ(page[60], 0);

    // An unread ring that overflows keeps the newest page; the marks of the pages that gave
    // way are kept too.
    Send(Request(0x11, 0xB1, {1, 1}));  // byte 59 bit 0, on the oldest page
    ASSERT_EQ(queue(), 2);
    for (int i = 0; i < 2 * kEventRingSize; ++i) {
        data->Observation.ObservationMode = 10 + i % 100;
        data->Device.StatusChangeInfo = static_cast<uint8_t>(i % 16);
        ASSERT_EQ(queue(), 2);
    }
    ASSERT_EQ(engine->ReadEventBlock(page.data()), 0);
    EXPECT_EQ(page[4], 10 + (2 * kEventRingSize - 1) % 100);
    EXPECT_EQ(page[59], 0x01);
}

// Fields of the delivered page, each set through the command that changes it, read as the
// server's and the client's decoders read them.
TEST_F(EngineTest, DeliveredPageFieldsFollowTheirCommands) {
    data->Installed.MicroMeter = 1;
    data->Device.LimitFlag = 1;
    ASSERT_EQ(data->Installed.Lyra, 1);
    ASSERT_EQ(data->Installed.DiaLamp, 1);
    ASSERT_EQ(data->Installed.ZDrive, 1);
    ASSERT_EQ(data->Device.HubA, 1);
    struct Case {
        const char* what;
        Packet request;
        int byte;
        uint8_t mask;
        uint8_t value;
        bool oneBuild;  // a change mark: gone from the next page
    };
    const Case cases[] = {
        {"14A8 handle Y: bits 1-2 hold 2", Request(0x14, 0xA8, {2}), 13, 0x06, 0x04, false},
        {"14A8 handle X: bits 1-2 hold 1", Request(0x14, 0xA8, {1}), 13, 0x06, 0x02, false},
        {"14A8 handle off", Request(0x14, 0xA8, {0}), 13, 0x06, 0x00, false},
        {"11B5 1: the host may switch the lamp (bits 1 and 2)", Request(0x11, 0xB5, {1}), 27, 0x06, 0x06, false},
        {"11B5 0", Request(0x11, 0xB5, {0}), 27, 0x06, 0x00, false},
        {"21AF: the offset lens moves (bit 7)", MoveRequest(0x21, 0xAF, 0), 17, 0x80, 0x80, false},
        {"21AF to 0: the lens at its lower limit with the hold off", MoveRequest(0x21, 0xAF, 0), 21, 0x0C, 0x04, false},
        {"03E0: custom objective", RequestWithText(0x03, 0xE0, 1, "OBJ-A", 10, {1, 2, 0, 0, 0x302E, 0x3530, 0, 0, 0}),
         60, 0x1F, 0x01, true},
        {"03E2: custom condenser", RequestWithText(0x03, 0xE2, 3, "CND-A", 6), 60, 0x1F, 0x02, true},
        {"03E4: custom filter block", RequestWithText(0x03, 0xE4, 4, "FB-A", 6), 60, 0x1F, 0x04, true},
        {"03E6: custom excitation filter", RequestWithText(0x03, 0xE6, 5, "EX-A", 10), 60, 0x1F, 0x08, true},
        {"03E8: custom barrier filter", RequestWithText(0x03, 0xE8, 6, "BA-A", 10), 60, 0x1F, 0x10, true},
        {"16AB: the Z limits change (byte 18 bit 1)", Request(0x16, 0xAB, {0, 0, 0x0004, 0x93E0}), 18, 0x02, 0x02, true},
    };
    Delivered(*engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.request);
        seams.now += 60000;  // past any reply's due time
        Packet reply{};
        ASSERT_EQ(Receive(reply), 0);
        ASSERT_EQ(reply[10] & 0xC0, 0x40) << "refused";
        Packet page = Delivered(*engine);
        EXPECT_EQ(page[c.byte] & c.mask, c.value);
        if (c.oneBuild) {
            page = Delivered(*engine);
            EXPECT_EQ(page[c.byte] & c.mask, 0);
        }
    }
}

TEST_F(EngineTest, ThreadLoopsPauseEvenWithUnusableIntervals) {
    struct Case {
        int32_t interval;
        DWORD pause;
    };
    for (const Case& c : {Case{0, 1}, Case{-5, 10}, Case{501, 10}, Case{50, 50}}) {
        data->Moving.IntervalTime = c.interval;
        seams.pauses.clear();
        seams.pausesLeft = 3;
        MotionTimerLoop(*engine);
        ASSERT_FALSE(seams.pauses.empty());
        EXPECT_EQ(seams.pauses.front(), c.pause);
    }
    data->Events.DefaultTime = 0;  // stops the events, not the page builder
    seams.pauses.clear();
    seams.pausesLeft = 3;
    EventGeneratorLoop(*engine);
    EXPECT_EQ(seams.pauses.front(), 10u);
}
