// The microscope device's serial laser link over a pseudo-terminal whose other side is bridged
// to the simulator's text laser unit.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/errors/error_codes.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/sandbox.h"
#include "server/device/device_services.h"
#include "server/laser/microscope_laser_feature.h"
#include "server/laser/polling_event_manager.h"
#include "server/laser/serial_laser_feature.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/serial_port.h"
#include "tests/server/device/device_fixture.h"
#include "tests/server/device/feature_state.h"
#include "tests/server/device/scripted_controller.h"

namespace {

constexpr int kPort = 3;

// Plays the laser unit on the main side of the pseudo-terminal: each CR-terminated line goes to
// the simulator, its reply line comes back.
class TextLaserBridge {
public:
    explicit TextLaserBridge(const kp::testing::PseudoTerminal& pty) : pty_(pty)
    {
        loaded_ = qxs::LoadQxDummy();
        // The simulator's first answer waits for its start-up; the link's reads do not.
        BYTE packet[64] = {'r', 'V', 'E', 'R', '\r'};
        qxs::SendToQxDummy(loaded_, packet);
        BYTE reply[64] = {1};
        qxs::ReceiveFromQxDummy(loaded_, reply, 30000);
        thread_ = std::thread([this] { Run(); });
    }
    ~TextLaserBridge()
    {
        stop_ = true;
        thread_.join();
        qxs::FreeQxDummy();
    }
    bool Loaded() const { return loaded_ != 0; }
    std::atomic<int> lines{0};

private:
    void Run()
    {
        std::string line;
        while (!stop_) {
            line += pty_.Receive(1, 20);
            const size_t cr = line.find('\r');
            if (cr == std::string::npos) continue;
            BYTE packet[64] = {};
            std::memcpy(packet, line.data(), std::min<size_t>(cr + 1, 61));
            line.erase(0, cr + 1);
            ++lines;

            qxs::SendToQxDummy(loaded_, packet);
            BYTE reply[64] = {};
            reply[0] = 1;
            if (qxs::ReceiveFromQxDummy(loaded_, reply, 1000) && !(reply[10] == 0 && reply[11] == 1))
                pty_.Send(std::string(reinterpret_cast<const char*>(reply), strnlen(reinterpret_cast<const char*>(reply), 64)));
        }
    }
    const kp::testing::PseudoTerminal& pty_;
    int loaded_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SerialLaserLink : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        PlantSimulator();
        AnswerAtOnce();
        pty_.MapPort(kPort);
        bridge_ = std::make_unique<TextLaserBridge>(pty_);
        ASSERT_TRUE(bridge_->Loaded());
        device_ = NewDevice();
        Advise(static_cast<IKavroQxDevice*>(device_), sink_);
    }
    void TearDown() override
    {
        DeviceTest::TearDown();  // the device goes first: its poller and port
        bridge_.reset();
    }
    // The simulator's drawn reply times (50 ms and more) outlast the link's line reads, which a
    // real unit at 9600 baud answers well within.
    static void AnswerAtOnce()
    {
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string ini = text.str();
        const size_t at = ini.find("isRandomTime=1");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 14, "isRandomTime=0");
        std::ofstream(path, std::ios::trunc) << ini;
    }
    HRESULT Send(const char* command)
    {
        BSTR c = kp::bstr::FromUtf8(command);
        const HRESULT hr = device_->SendStringData(nullptr, c, nullptr);
        SysFreeString(c);
        return hr;
    }
    HRESULT Get(const char* command, std::string& answer)
    {
        BSTR c = kp::bstr::FromUtf8(command);
        BSTR a = kp::bstr::FromUtf8(answer);
        const HRESULT hr = device_->GetStringData(nullptr, c, &a);
        answer = kp::bstr::ToUtf8(a);
        SysFreeString(c);
        SysFreeString(a);
        return hr;
    }
    size_t Count(const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& t : sink_.texts) n += t.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    qxs::MicroscopeLaserFeature& Link() { return *device_->FindFeature<qxs::MicroscopeLaserFeature>(); }

    kp::testing::PseudoTerminal pty_;
    std::unique_ptr<TextLaserBridge> bridge_;
    qxs::CKavroQxDevice* device_ = nullptr;
};

TEST_F(SerialLaserLink, ConnectPollShutterReadAndDisconnect)
{
    std::string answer = "x";
    EXPECT_EQ(S_OK, Get("LASER_rPORT", answer));
    EXPECT_EQ(answer, "0");
    EXPECT_EQ(S_FALSE, Send("LASER_OPEN"));  // no request: nothing written
    EXPECT_EQ(S_OK, Send("LASER_PORT,3"));
    EXPECT_EQ(S_OK, Send("LASER_PORT,3"));
    PumpQuiet(50);
    EXPECT_EQ(Count("DEVICE VALUE: LASER COMPORT 003"), 1u);
    EXPECT_EQ(Count("DEVICE VALUE: LASER COMPORT"), 1u);
    EXPECT_EQ(bridge_->lines, 0);

    ASSERT_EQ(S_OK, Send("LASER_CON"));
    PumpQuiet(50);
    EXPECT_EQ(Count("DEVICE VALUE: LASER ISCONNECTED 3 1"), 1u);
    EXPECT_EQ(S_OK, Get("LASER_rPORT", answer));
    EXPECT_EQ(answer, "1");

    // Power control type 1: each poll reports CONTROLLED and OPEN.
    ASSERT_EQ(S_OK, Send("AOM_PCNTL,1"));
    const DWORD start = GetTickCount();
    // Polls that stop never reach three, however long the wait.
    EXPECT_TRUE(PumpUntil([&] { return Count("DEVICE VALUE: LASER CONTROLLED 3") >= 3; }, 30000));
    EXPECT_GE(GetTickCount() - start, 1000u);  // about one poll every 600 ms
    EXPECT_GE(Count("DEVICE VALUE: LASER OPEN 3"), 2u);

    ASSERT_EQ(S_OK, Send("LASER_OPEN,cTSO1"));
    answer = "0";
    ASSERT_EQ(S_OK, Get("LASER_ST,rTSR", answer));
    EXPECT_EQ(answer, "1");


    // In overlapped mode the line is left to the device's reply reader.
    ASSERT_EQ(S_OK, device_->put_Overlapped(1));
    ASSERT_EQ(S_OK, Send("LASER_CLOSE,cTSC"));
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(*device_).replyPort, kPort);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(*device_).linesDue, 1);
    // A second send before the read: the read takes both lines.
    ASSERT_EQ(S_OK, Send("LASER_CLOSE,cTSC"));
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(*device_).linesDue, 2);
    EXPECT_EQ(S_OK, device_->ReadDeviceData("WaitForDevice", qxs::ReplyMode::WaitForDevice, 0));
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(*device_).replyPort, -1);
    EXPECT_EQ(FeatureState<qxs::SerialLaserFeature>(*device_).linesDue, 0);
    ASSERT_EQ(S_OK, device_->put_Overlapped(0));
    answer = "0";
    ASSERT_EQ(S_OK, Get("LASER_ST,rTSR", answer));
    EXPECT_NE(answer, "1");  // closed

    // A repeated connect keeps the link and answers connected.
    ASSERT_EQ(S_OK, Send("LASER_CON"));
    PumpQuiet(50);
    EXPECT_EQ(Count("DEVICE VALUE: LASER ISCONNECTED 3 1"), 2u);
    EXPECT_EQ(Count("DEVICE VALUE: LASER ISCONNECTED 3 0"), 0u);

    // Disconnect after the number changed still frees port 3, mid-poll.
    ASSERT_EQ(S_OK, Send("LASER_PORT,4"));
    ASSERT_EQ(S_OK, Send("LASER_DIS"));
    EXPECT_EQ(Link().m_pPollingManager, nullptr);
    PumpQuiet(50);
    EXPECT_EQ(Count("DEVICE VALUE: LASER ISCONNECTED 4 0"), 1u);
    EXPECT_EQ(qxs::AcquireSerialPort(kPort), 1);  // opened afresh: nobody held it
    qxs::ReleaseSerialPort(kPort);
    // The poller has ended: with a fresh link polling, every text is one of the fresh poller's.
    const size_t controlled = Count("DEVICE VALUE: LASER CONTROLLED");
    ASSERT_EQ(S_OK, Send("LASER_PORT,3"));
    ASSERT_EQ(S_OK, Send("LASER_CON"));
    ASSERT_NE(Link().m_pPollingManager, nullptr);
    const qxs::CPollingEventManager& fresh = *Link().m_pPollingManager;
    ASSERT_TRUE(PumpUntil([&] { return fresh.Polls() >= 3; }, 30000));
    EXPECT_EQ(Count("DEVICE VALUE: LASER CONTROLLED") - controlled, size_t(fresh.Polls()));
    ASSERT_EQ(S_OK, Send("LASER_DIS"));
}

TEST_F(SerialLaserLink, TeardownWhilePollingJoinsThePollerAndFreesThePort)
{
    // The collection's devices are torn down with it, whatever their poller holds.
    IKavroQxDevices* devices = NewCollection();
    ASSERT_NE(devices, nullptr);
    CComPtr<IKavroQxDevice> item;
    ASSERT_EQ(S_OK, devices->get_Item(0, &item));
    device_ = static_cast<qxs::CKavroQxDevice*>(item.p);
    item.Release();
    ASSERT_EQ(S_OK, Send("LASER_PORT,3"));
    ASSERT_EQ(S_OK, Send("LASER_CON"));
    ASSERT_EQ(S_OK, Send("AOM_PCNTL,1"));
    ASSERT_TRUE(PumpUntil([&] { return Link().m_pPollingManager && Link().m_pPollingManager->Running(); }, 30000));
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
    held_.clear();
    EXPECT_EQ(qxs::AcquireSerialPort(kPort), 1);
    qxs::ReleaseSerialPort(kPort);
}

}  // namespace

namespace {

// The link over a scripted controller, its unit a pseudo-terminal that never answers.
TEST(LaserLinkOverAFake, ACloseCutsTheLinksWaitsShortAndOnAClosedPortTheyRunTheirTime)
{
    constexpr int kLinkPort = 5;
    kp::testing::PseudoTerminal pty;
    pty.MapPort(kLinkPort);
    ScriptedController c;
    qxs::SerialLaserFeature serial{c, c, c, c};
    qxs::MicroscopeLaserFeature link{c, c, c, c, c, c, c, c, &serial};
    ASSERT_EQ(S_OK, link.SendLaser("LASER_PORT,5"));
    ASSERT_EQ(link.m_nLaserPort, kLinkPort);
    link.m_pPollingManager = std::make_unique<qxs::CPollingEventManager>([] {}, 500);

    // Closed: the connect's read gives up at its first pause and makes no second try, and the
    // disconnect ends the poller without its pause.
    c.Close();
    EXPECT_EQ(link.SendLaser("LASER_CON"), qxs::Internal(QXS_ERROR_NOACCESSORY));
    EXPECT_EQ(S_OK, link.SendLaser("LASER_DIS"));
    EXPECT_EQ(link.m_pPollingManager, nullptr);
    EXPECT_EQ(c.pauses, (std::vector<std::string>{"10 cut", "50 cut", "100 cut"}));

    // The link needs no open port of the microscope: there the stop left by the close ends none
    // of its waits.
    c.pauses.clear();
    c.portOpen = 0;
    EXPECT_NE(S_OK, link.SendLaser("LASER_CON"));
    EXPECT_TRUE(c.pauses.empty());
}

}  // namespace
