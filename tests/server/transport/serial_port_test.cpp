#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/testing/pseudo_terminal.h"
#include "server/transport/serial_port.h"

namespace {

constexpr int kPort = 7;

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        pty_.MapPort(kPort);
        ASSERT_EQ(qxs::AcquireSerialPort(kPort), 1);
    }
    void TearDown() override { qxs::ReleaseSerialPort(kPort); }

    // Sends bytes as the laser unit and waits until the port has them all.
    void Answer(const std::string& bytes, size_t alreadyQueued = 0)
    {
        pty_.Send(bytes);
        ASSERT_TRUE(pty_.WaitQueued(alreadyQueued + bytes.size()));
    }

    kp::testing::PseudoTerminal pty_;
};

TEST(SerialPort, AcquireTwiceThenTheSecondReleaseCloses)
{
    kp::testing::PseudoTerminal pty;
    pty.MapPort(kPort);
    EXPECT_EQ(qxs::AcquireSerialPort(kPort), 1);
    EXPECT_EQ(qxs::AcquireSerialPort(kPort + 256), 0);  // the same port by its low 8 bits
    EXPECT_EQ(qxs::ReleaseSerialPort(kPort), 1);
    EXPECT_EQ(qxs::WriteSerialLine(kPort, "A\r", 2), 1);  // one user left: still open
    EXPECT_EQ(pty.Receive(2), "A\r");
    EXPECT_EQ(qxs::ReleaseSerialPort(kPort), 1);
    EXPECT_EQ(qxs::WriteSerialLine(kPort, "A\r", 2), 0);  // closed and out of the list
    EXPECT_EQ(qxs::ReleaseSerialPort(kPort), 1);
    EXPECT_EQ(qxs::AcquireSerialPort(kPort), 1);  // closed for real: it opens again
    qxs::ReleaseSerialPort(kPort);
    EXPECT_EQ(qxs::AcquireSerialPort(9), 0);  // an unmapped port that does not exist
}

TEST_F(SerialLine, WritesUpToTheFirstCarriageReturnWithinSixtyFourCharacters)
{
    struct Case {
        std::string text;
        int result;
        std::string written;
    } cases[] = {
        {"ABC", 0, ""},
        {std::string(63, 'x') + "\r", 1, std::string(63, 'x') + "\r"},
        {std::string(64, 'y') + "\r", 0, ""},
        {"cTSO1\rcTSO2\r", 1, "cTSO1\r"},
        {"\r", 1, "\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qxs::WriteSerialLine(kPort, c.text.c_str(), 3), c.result) << c.text;
        EXPECT_EQ(pty_.Receive(c.written.size() + 1, c.written.empty() ? 50 : 300), c.written) << c.text;
    }
    // A short text is never read past its end.
    std::unique_ptr<char[]> shortText(new char[3]{'A', 'B', 0});
    EXPECT_EQ(qxs::WriteSerialLine(kPort, shortText.get(), 64), 0);
    EXPECT_EQ(qxs::WriteSerialLine(kPort + 1, "A\r", 2), 0);
}

TEST_F(SerialLine, ReadEndsAtTheLineFeed)
{
    Answer("OK\r\nNEXT");
    char buffer[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "OK\r\n");
    char rest[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, rest, sizeof rest), 0);  // "NEXT" has no line end
    EXPECT_STREQ(rest, "NEXT");
}

TEST_F(SerialLine, NoLineEndGivesZeroAfterFiftyBytes)
{
    Answer(std::string(60, 'a'));
    char buffer[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::strlen(buffer), 50u);
    Answer("\r\n", 10);
    char rest[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, rest, sizeof rest), 1);
    EXPECT_EQ(std::string(rest), std::string(10, 'a') + "\r\n");
}

TEST_F(SerialLine, SmallBufferIsNeverOverrun)
{
    Answer(std::string(20, 'b') + "\r\n");
    std::unique_ptr<char[]> exact(new char[10]());
    EXPECT_EQ(qxs::ReadSerialLine(kPort, exact.get(), 10), 1);
    EXPECT_EQ(std::string(exact.get(), 10), std::string(10, 'b'));

    Answer("xy\r\n");
    char guarded[32];
    std::memset(guarded, 0x55, sizeof guarded);
    std::memset(guarded, 0, 2);
    EXPECT_EQ(qxs::ReadSerialLine(kPort, guarded, 2), 1);
    EXPECT_EQ(std::string(guarded, 2), "xy");
    for (size_t i = 2; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], 0x55) << i;
}

TEST_F(SerialLine, NothingWaitingReturnsAtOnceAndNoReadOutlivesTheCall)
{
    char buffer[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, buffer, sizeof buffer), 0);
    // Two bytes, then nothing: the later tries find no byte and their reads end with the call.
    Answer("AB");
    EXPECT_EQ(qxs::ReadSerialLine(kPort, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "AB");
    Answer("CD\r\n");
    char next[64] = {};
    EXPECT_EQ(qxs::ReadSerialLine(kPort, next, sizeof next), 1);
    EXPECT_STREQ(next, "CD\r\n");
}

}  // namespace
