// The serial laser feature's exchange over a scripted controller: after the link's overlapped
// laser sends, the reply read the device hands it takes the unit's lines from a pseudo-terminal
// in place of the controller's reply.
#include <gtest/gtest.h>

#include <map>

#include "framework/errors/error_codes.h"
#include "platform/testing/pseudo_terminal.h"
#include "server/device/accessory_results.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/laser/serial_laser_feature.h"
#include "server/transport/serial_port.h"
#include "tests/server/device/scripted_controller.h"

namespace {

using qxs::Internal;

constexpr int kExchangePort = 7;

class SerialExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        pty_.MapPort(kExchangePort);
        ASSERT_EQ(qxs::AcquireSerialPort(kExchangePort), 1);
        std::string command = "LASER_PORT," + std::to_string(kExchangePort), argument;
        HRESULT hr = S_FALSE;
        ASSERT_TRUE(link_.TakeCommand(qxs::CommandStage::BeforeOpen, command, argument, &hr));
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override { qxs::ReleaseSerialPort(kExchangePort); }
    // The laser unit's lines, queued at the port before the exchange reads them.
    void Answer(const std::string& bytes)
    {
        pty_.Send(bytes);
        ASSERT_TRUE(pty_.WaitQueued(bytes.size()));
    }
    // The reply read the device hands the feature after `lines` overlapped laser sends, each
    // leaving one line due at the port.
    HRESULT Exchange(int lines)
    {
        c_.overlapped = true;
        std::string written;
        for (int i = 0; i < lines; ++i) {
            std::string command = "LASER_CLOSE,cTSC", argument;
            HRESULT sent = S_FALSE;
            EXPECT_TRUE(link_.TakeCommand(qxs::CommandStage::BeforeOpen, command, argument, &sent));
            EXPECT_EQ(sent, S_OK);
            written += "cTSC\r";
        }
        EXPECT_EQ(pty_.Receive(written.size(), 30000), written);
        HRESULT hr = S_FALSE;
        EXPECT_TRUE(laser_.TakeReplyRead(&hr));
        return hr;
    }

    kp::testing::PseudoTerminal pty_;
    ScriptedController c_;
    qxs::SerialLaserFeature laser_{c_, c_, c_, c_};
    // The link whose overlapped sends leave their lines to laser_.
    qxs::MicroscopeLaserFeature link_{c_, c_, c_, c_, c_, c_, c_, c_, &laser_};
};

TEST_F(SerialExchange, AnAnswerThenDoneFiresOneLaserStatus)
{
    c_.accessoryResults[qxs::kAccessoryResultLaserShutter] = 9;
    Answer("aTSR1\r\noTSR\r\n");
    EXPECT_EQ(Exchange(2), S_OK);
    EXPECT_EQ(c_.firedTexts, (std::vector<std::string>{"DEVICE VALUE: LASER OPEN 7 1"}));
    EXPECT_EQ(c_.accessoryResults[qxs::kAccessoryResultLaserShutter], 0);
    EXPECT_EQ(laser_.State().linesDue, 0);
    EXPECT_EQ(laser_.State().replyPort, -1);
    // No reply read of its own once no line is due at a port.
    HRESULT hr = S_FALSE;
    EXPECT_FALSE(laser_.TakeReplyRead(&hr));
}

TEST_F(SerialExchange, AnErrorLineIsADeviceErrorAndItsNumberIsKept)
{
    // A device error with the line's text as its detail, as the reply engine reports the
    // controller's numbered errors.
    Answer("nERR7\r\n");
    EXPECT_EQ(Exchange(1), Internal(QXS_ERROR_DEVICE));
    EXPECT_EQ(c_.errorDetails, (std::vector<std::string>{"7"}));
    EXPECT_EQ(c_.accessoryResults, (std::map<int, int>{{qxs::kAccessoryResultLaserShutter, 7}}));
    EXPECT_EQ(laser_.State().replyPort, -1);
}

TEST_F(SerialExchange, ShortOrUnknownLinesAreBadResponses)
{
    const HRESULT bad = Internal(QXS_ERROR_BADRESPONSE);
    Answer("ab\r\n");
    EXPECT_EQ(Exchange(1), bad);
    EXPECT_EQ(laser_.State().replyPort, -1);
    Answer("xTSR\r\noTSR\r\n");
    EXPECT_EQ(Exchange(1), bad);  // the exchange goes on while lines are expected
    // No line at all: nothing to report.
    EXPECT_EQ(Exchange(1), S_OK);
    EXPECT_EQ(laser_.State().replyPort, -1);
}

TEST_F(SerialExchange, ACloseEndsTheWaitForALineAndTheLineStaysUnread)
{
    c_.Close();
    Answer("aTSR1\r\n");
    EXPECT_EQ(Exchange(1), S_OK);
    EXPECT_EQ(c_.pauses, (std::vector<std::string>{"10 cut"}));
    EXPECT_TRUE(c_.firedTexts.empty());
    EXPECT_TRUE(pty_.WaitQueued(7));
}

}  // namespace
