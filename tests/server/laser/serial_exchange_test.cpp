// The serial laser feature's exchange: after an overlapped laser send, the device's reply read
// takes the unit's lines from a pseudo-terminal in place of the controller's reply.
#include <gtest/gtest.h>

#include "framework/errors/error_codes.h"
#include "platform/testing/pseudo_terminal.h"
#include "server/laser/serial_laser_feature.h"
#include "server/reply_side_paths/accessory_result.h"
#include "tests/server/device/device_core_access.h"
#include "tests/server/device/feature_state.h"
#include "server/transport/serial_port.h"
#include "tests/server/device/scripted_device.h"

namespace {

using qxs::Internal;
using qxs::ReplyMode;

constexpr int kExchangePort = 7;

class SerialExchange : public ScriptedDeviceTest {
protected:
    void SetUp() override
    {
        ScriptedDeviceTest::SetUp();
        pty_.MapPort(kExchangePort);
        ASSERT_EQ(qxs::AcquireSerialPort(kExchangePort), 1);
    }
    void TearDown() override
    {
        qxs::ReleaseSerialPort(kExchangePort);
        ScriptedDeviceTest::TearDown();
    }
    // The laser unit's lines, queued at the port before the exchange reads them.
    void Answer(const std::string& bytes)
    {
        pty_.Send(bytes);
        ASSERT_TRUE(pty_.WaitQueued(bytes.size()));
    }
    HRESULT Exchange(ScriptedDevice& dev, int lines)
    {
        FeatureState<qxs::SerialLaserFeature>(dev).replyPort = kExchangePort;
        FeatureState<qxs::SerialLaserFeature>(dev).linesDue = lines;
        return dev.ReadDeviceData("SendStringData", ReplyMode::Command, 1);
    }

    kp::testing::PseudoTerminal pty_;
};

TEST_F(SerialExchange, AnAnswerThenDoneFiresOneLaserStatus)
{
    ScriptedDevice& dev = NewScripted();
    Advise(static_cast<IKavroQxDevice*>(&dev), sink_);
    dev.SetAccessoryError(qxs::kAccessoryLaserShutter, 9);
    Answer("aTSR1\r\noTSR\r\n");
    EXPECT_EQ(Exchange(dev, 2), S_OK);
    EXPECT_EQ(sink_.texts, (std::vector<std::string>{"DEVICE VALUE: LASER OPEN 7 1"}));
    EXPECT_EQ(dev.AccessoryError(qxs::kAccessoryLaserShutter), 0);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(dev).linesDue, 0);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(dev).replyPort, -1);
}

TEST_F(SerialExchange, AnErrorLineIsADeviceErrorAndItsNumberIsKept)
{
    ScriptedDevice& dev = NewScripted();
    // A device error with the line's text as its detail, as the reply engine reports the
    // controller's numbered errors.
    const HRESULT deviceError = dev.ReportError(Internal(QXS_ERROR_DEVICE), "7");
    Answer("nERR7\r\n");
    EXPECT_EQ(Exchange(dev, 1), deviceError);
    EXPECT_EQ(dev.AccessoryError(qxs::kAccessoryLaserShutter), 7);
    EXPECT_EQ(dev.AccessoryError(qxs::kAccessoryAnalyzer), 0);  // no analyzer on the page

    // With an analyzer (page byte 8 bits 0-1 = 2) that "19A3" names, its entry follows.
    qxs::DeviceCoreAccess::KeptPage(dev)[8] = 0x02;
    dev.replies["19A3"] = "0,0,0,1,0,0";  // the turret's lookup answers position 4
    Answer("nERR7\r\n");
    EXPECT_EQ(Exchange(dev, 1), deviceError);
    EXPECT_EQ(dev.AccessoryError(qxs::kAccessoryAnalyzer), 7);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(dev).replyPort, -1);
}

TEST_F(SerialExchange, ShortOrUnknownLinesAreBadResponses)
{
    ScriptedDevice& dev = NewScripted();
    const HRESULT bad = dev.ReportError(Internal(QXS_ERROR_BADRESPONSE), "");
    Answer("ab\r\n");
    EXPECT_EQ(Exchange(dev, 1), bad);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(dev).replyPort, -1);
    Answer("xTSR\r\noTSR\r\n");
    EXPECT_EQ(Exchange(dev, 1), bad);  // the exchange goes on while lines are expected
    // No line at all: nothing to report.
    EXPECT_EQ(Exchange(dev, 1), S_OK);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(dev).replyPort, -1);
}

TEST_F(SerialExchange, ACloseEndsTheWaitForALineAndTheLineStaysUnread)
{
    ScriptedDevice& dev = NewScripted();
    Advise(static_cast<IKavroQxDevice*>(&dev), sink_);
    dev.CloseAsAClient();
    Answer("aTSR1\r\n");
    EXPECT_EQ(Exchange(dev, 1), S_OK);
    EXPECT_EQ(dev.pauses, (std::vector<std::string>{"10 cut"}));
    EXPECT_TRUE(sink_.texts.empty());
    EXPECT_TRUE(pty_.WaitQueued(7));
}

}  // namespace
