// The text laser unit through the engine's Send and Receive with a fake clock.
#include "tests/simulator/lasers/laser_fixture.h"

namespace {

// The unit's state before a row's line is sent; it overwrites whatever the row before left.
struct State {
    int mode, eye, s1, s2, s3;
};

}  // namespace

// Sends one line per row and compares the reply and the shutters. Mode, eye shutter and shutters
// are written fresh each time, but Switch and Opentime carry over, so the order of the rows
// matters: cTSW0 has to come before rTSW can answer aTSW0.
TEST_F(LaserEngineTest, TextCommandsAnswerByState) {
    data->IsRandomTime = 0;  // every reply due at once
    T().Connection = 1;
    // Starts away from 1000, so the aTTS1000 further down shows that a cTTS2 line stored its
    // value.
    T().Opentime[1] = 250;
    T().Switch = 1;
    struct Case {
        State state;
        const char* line;
        const char* reply;
        int s1, s2, s3;  // shutters afterwards
    };
    // cTSD carries one bit for each shutter: 6 = 2 + 4 opens shutters 2 and 3. In mode 0 a single
    // bit such as 4 passes, while 3 = 1 + 2 is refused with 2. The argument is checked before the
    // eye shutter: with that set, cTSO9 answers 2 and cTSO1 answers 7. cTSD0 closes the shutters
    // even then.
    const Case cases[] = {
        {{0, 0, 1, 0, 0}, "cTSO2", "oTSO", 0, 1, 0},
        {{1, 0, 1, 0, 1}, "cTSO2", "oTSO", 0, 1, 0},
        {{0, 0, 0, 0, 0}, "cTSO4", "nTSO2", 0, 0, 0},
        {{0, 1, 0, 0, 0}, "cTSO1", "nTSO7", 0, 0, 0},
        {{0, 1, 0, 0, 0}, "cTSO9", "nTSO2", 0, 0, 0},
        {{0, 0, 1, 0, 0}, "cTSC", "oTSC", 0, 0, 0},
        {{0, 0, 1, 0, 0}, "cTSCx", "nTSC2", 1, 0, 0},
        {{0, 0, 0, 0, 0}, "cTTS2:1000", "oTTS", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTTS2:1001", "nTTS2", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTTS2:", "nTTS2", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTTS2:01000", "oTTS", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTTS4:10", "nTTS2", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTSW0", "oTSW", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "cTSW2", "nTSW2", 0, 0, 0},
        {{0, 0, 0, 1, 0}, "rTSR", "aTSR2", 0, 1, 0},
        {{1, 0, 0, 1, 1}, "rTSR", "aTSR2", 0, 1, 1},
        {{1, 0, 0, 0, 0}, "rTSR", "aTSR0", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "rTTS2", "aTTS1000", 0, 0, 0},
        {{0, 1, 0, 0, 0}, "rTES", "aTES1", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "rTSW", "aTSW0", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "rVER", "aVERV1.00", 0, 0, 0},
        {{1, 0, 0, 0, 0}, "rTEX", "aTEX1", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "rPNM", "aPNMQX-DORV", 0, 0, 0},
        {{1, 0, 1, 0, 1}, "rTSD", "aTSD5", 1, 0, 1},
        {{0, 0, 0, 0, 0}, "rTSD1", "nTSD2", 0, 0, 0},
        {{1, 0, 1, 0, 0}, "cTSD6", "oTSD", 0, 1, 1},
        {{1, 0, 1, 1, 1}, "cTSD0", "oTSD", 0, 0, 0},
        {{0, 0, 1, 0, 0}, "cTSD4", "oTSD", 0, 0, 1},
        {{0, 0, 1, 0, 0}, "cTSD3", "nTSD2", 1, 0, 0},
        {{1, 0, 0, 0, 0}, "cTSD8", "nTSD2", 0, 0, 0},
        {{1, 0, 0, 0, 0}, "cTSD", "nTSD2", 0, 0, 0},
        {{1, 0, 0, 0, 0}, "cTSD12", "nTSD2", 0, 0, 0},
        {{1, 1, 0, 0, 0}, "cTSD5", "nTSD7", 0, 0, 0},
        {{1, 1, 0, 1, 0}, "cTSD0", "oTSD", 0, 0, 0},
        {{0, 0, 0, 0, 0}, "xABC", "nABC1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        T().Mode = c.state.mode;
        T().EyeShutter = c.state.eye;
        T().Shutter[0] = c.state.s1;
        T().Shutter[1] = c.state.s2;
        T().Shutter[2] = c.state.s3;
        Send(TextLine(c.line));
        EXPECT_EQ(ReceiveText(), std::string(c.reply) + "\r\n");
        EXPECT_EQ(T().Shutter[0], c.s1);
        EXPECT_EQ(T().Shutter[1], c.s2);
        EXPECT_EQ(T().Shutter[2], c.s3);
    }
    EXPECT_EQ(T().Switch, 0);
    // One entry per accepted c line, in row order: 1 for TSO and TSD, 2 for TSC, 3 for TTS and 4
    // for TSW. Refused lines and the r queries add none.
    EXPECT_EQ(windows.settings, (std::vector<int>{1, 1, 2, 3, 3, 4, 1, 1, 1, 1}));
}

TEST_F(LaserEngineTest, ASecondLineBeforeTheFirstReplyAnswersFour) {
    data->IsRandomTime = 1;
    T().Connection = 1;
    Send(TextLine("rTSW"));
    Send(TextLine("rTES"));
    Send(TextLine("rXYZ"));
    // The clock stood still during the three sends, so the first reply was still waiting when the
    // second line came. This jump makes all three due.
    seams.now += 60000;
    EXPECT_EQ(ReceiveText(), "aTSW1\r\n");
    EXPECT_EQ(ReceiveText(), "nTES4\r\n");
    EXPECT_EQ(ReceiveText(), "nXYZ1\r\n") << "a command outside the table still answers 1";
    EXPECT_EQ(ReceiveText(), "");
}

TEST_F(LaserEngineTest, TextRepliesWaitForTheirDrawnTime) {
    data->IsRandomTime = 1;
    T().Connection = 1;
    // With the highest draw the row's 400 counts in full, and the reply is due 50 ms after that:
    // 449 is too early and 450 is on time.
    T().CommandInfo[7] = {"rTSW", 400, 200, 0, 0, 0, 0};
    seams.random = 32767;
    const uint64_t sent = seams.now;
    Send(TextLine("rTSW"));
    seams.now = sent + 449;
    EXPECT_EQ(ReceiveText(), "");
    seams.now = sent + 450;
    EXPECT_EQ(ReceiveText(), "aTSW1\r\n");
    Send(TextLine("xTSO"));  // a refusal of the line itself has no row: 50 ms
    seams.now += 49;
    EXPECT_EQ(ReceiveText(), "");
    seams.now += 1;
    EXPECT_EQ(ReceiveText(), "nTSO1\r\n");
}

TEST_F(LaserEngineTest, ConnectionZeroAnswersSevenForKnownCommands) {
    data->IsRandomTime = 0;
    T().Connection = 0;
    for (const char* name : {"cTSO1", "cTSC", "cTTS1:5", "cTSW1", "rTSR", "rTTS1", "rTES", "rTSW", "rVER", "rTEX",
                             "rPNM", "rTSD", "cTSD5"}) {
        Send(TextLine(name));
        // Characters 1 to 3 are the command name without its prefix and argument, so cTTS1:5 is
        // answered by nTTS7.
        EXPECT_EQ(ReceiveText(), "n" + std::string(name).substr(1, 3) + "7\r\n");
    }
    Send(TextLine("cFOO"));
    EXPECT_EQ(ReceiveText(), "nFOO1\r\n");
}

TEST_F(LaserEngineTest, TextErrorProbabilityZeroNeverAndHundredAlways) {
    data->IsRandomTime = 0;
    T().Connection = 1;
    TextCommandInfo& row = T().CommandInfo[6];
    row = {"rTES", 0, 0, 0, 0, 5, 0};
    // Both ends of the draw matter: 0 must not trigger an error at probability 0, and 32767 must
    // still trigger one at 100.
    for (int random : {0, 327, 32767}) {
        seams.random = random;
        row.ErrorProbability = 0;
        Send(TextLine("rTES"));
        EXPECT_EQ(ReceiveText(), "aTES0\r\n") << random;
        row.ErrorProbability = 100;
        Send(TextLine("rTES"));
        EXPECT_EQ(ReceiveText(), "nTES5\r\n") << random;
    }
}

TEST_F(LaserEngineTest, MicroscopeProbabilityZeroNeverAndHundredAlways) {
    data->IsRandomTime = 0;
    CommandInfoRow* row = nullptr;
    for (CommandInfoRow& r : data->CommandInfo) {
        if (r.Command == 0x28 && r.Unit == 0xA0) row = &r;
    }
    // The search may find no row, and the writes below would then go through a null pointer.
    ASSERT_NE(row, nullptr);
    row->ErrorCode = 3;
    for (int random : {0, 327, 32767}) {
        seams.random = random;
        for (int probability : {0, 100}) {
            row->ErrorProbability = probability;
            Send(Request(0x28, 0xA0));
            Packet reply{};
            reply[0] = 1;
            ASSERT_EQ(engine->ReadDueReply(reply.data()), 0);
            // The low six bits repeat the command: 0x28 + 0x40 = 0x68 is a normal reply, 0x28 +
            // 0xC0 = 0xE8 an error.
            EXPECT_EQ(reply[10], probability == 0 ? 0x68 : 0xE8) << random;
        }
    }
}
