// The reply engine with codec packets: through the simulator (slot 0) and over the fake USB
// controller (slot 1), whose replies the tests script.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/clock.h"
#include "framework/errors/error_codes.h"
#include "server/codec/device_packet.h"
#include "server/device/reply_reading.h"
#include "server/log/close_flag.h"
#include "server/log/log_settings.h"
#include "server/transport/pending_commands.h"
#include "server/transport/qx_dummy_binding.h"
#include "server/transport/usb_device_tables.h"
#include "tests/server/device/device_core_access.h"
#include "platform/testing/sandbox.h"
#include "tests/server/device/device_fixture.h"
#include "tests/server/log/log_test_support.h"

namespace {

using qxs::CKavroQxDevice;
using qxs::CKavroQxDevices;
using qxs::ReplyMode;
using kp::usb::Page;

// A reply to `command` of the given kind bits (0x40 final, 0xC0 error, 0 not final).
Page ReplyTo(const qxs::Packet& command, BYTE kind, WORD errorNumber = 0)
{
    Page r{};
    std::copy(command.begin(), command.end(), r.begin());
    r[10] = BYTE((command[10] & 0x3F) | kind);
    r[14] = BYTE(errorNumber >> 8);
    r[15] = BYTE(errorNumber);
    return r;
}

class ReplyEngine : public DeviceTest {
protected:
    // Slot 1 open on a fake controller whose probe goes unanswered.
    CKavroQxDevice& OpenUsbSlot()
    {
        dev_ = AddController(7);
        IKavroQxDevices* devices = NewCollection();
        CKavroQxDevice& slot = static_cast<CKavroQxDevices*>(devices)->Device(1);
        slot.SkipFirstStatusRead();  // no first status read: this controller answers only what a test queues
        EXPECT_EQ(1, slot.OpenPort());
        return slot;
    }
    // Builds and sends `command` without reading; the queue count grows by one.
    static void Send(CKavroQxDevice& device, const char* command)
    {
        device.Codec().BuildPacketHeader(0, device.Slot(), 0);
        ASSERT_EQ(qxs::ENCODE_OK, device.Codec().EncodeCommand(command));
        device.Codec().SetPacketChecksum();
        ASSERT_NE(0, device.SendPacket());
        ++qxs::DeviceCoreAccess::QueueCount(device);
    }
    int Writes() { return int(fake_->Written(dev_).size()); }

    int dev_ = 0;
};

TEST_F(ReplyEngine, ARoundTripThroughTheSimulator)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    std::string reply;
    ASSERT_EQ(S_OK, device->Exchange("28A0", {.readTag = "GetStringData", .reply = &reply}));
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(device->QueueCount(), 0);
    EXPECT_EQ(qxs::ReplyKindOf(device->Codec().ReplyPacket()), qxs::ReplyKind::Final);
    EXPECT_TRUE(qxs::ReplyAnswers(device->Codec().ReplyPacket(), device->Codec().CommandPacket()));
}

// What a feature that holds the port asks of the reader: a later deadline for one read, and the
// reply packet zeroed before a read that may find nothing.
TEST_F(ReplyEngine, AFeatureReadRaisesTheDeadlineAndTheReplyPacketIsZeroedOnRequest)
{
    CKavroQxDevice& slot = OpenUsbSlot();
    slot.SetReadCallBudget(200);
    qxs::ReplyReading& exchange = slot;
    const uint64_t later = GetTickCount64() + 500000;
    exchange.ReadReply("Test", qxs::ReplyMode::Notification, 0, later);
    EXPECT_GE(qxs::DeviceCoreAccess::ReplyDeadline(slot), later);
    // 0 leaves the deadline as it is.
    exchange.ReadReply("Test", qxs::ReplyMode::Notification, 0, 0);
    EXPECT_GE(qxs::DeviceCoreAccess::ReplyDeadline(slot), later);

    slot.Codec().ReplyPacket()[10] = 0x26;
    exchange.ClearReplyPacket();
    EXPECT_EQ(exchange.ReplyPacket(), qxs::Packet{});
}

TEST_F(ReplyEngine, AReplyToAnotherCommandIsLoggedAndReadingGoesOn)
{
    logtest::Folder();
    CKavroQxDevice& slot = OpenUsbSlot();
    qxs::SetLogLevel(1);  // packet lines too
    Send(slot, "21A0,3");
    const qxs::Packet command = slot.Codec().CommandPacket();
    qxs::Packet other = command;
    other[11] = 0xA1;  // another device code, same sequence
    other[6] = 0x80;   // and the probe bit, so the pending list lets it through
    fake_->QueueReply(dev_, ReplyTo(other, 0x40));
    fake_->QueueReply(dev_, ReplyTo(command, 0x40));
    EXPECT_EQ(S_OK, slot.ReadDeviceData("SendStringData", ReplyMode::Command, 1));
    EXPECT_EQ(slot.QueueCount(), 0);
    slot.ClosePort();
    logtest::CloseLogs();
    EXPECT_FALSE(logtest::Containing(logtest::MicroscopeLines(), "SendStringData:[21A1] <-->").empty());
    EXPECT_FALSE(logtest::Containing(logtest::MicroscopeLines(), "SendStringData:[21A0] <OK>").empty());
}

TEST_F(ReplyEngine, RepliesThatNeverEndTheCommandAndErrorReplies)
{
    CKavroQxDevice& slot = OpenUsbSlot();
    Send(slot, "21A0,3");
    const qxs::Packet command = slot.Codec().CommandPacket();
    for (int i = 0; i < 36; ++i) fake_->QueueReply(dev_, ReplyTo(command, 0x00));
    EXPECT_EQ(HRESULT(QXS_ERROR_TRANSMITFAIL), slot.ReadDeviceData("SendStringData", ReplyMode::Command, 1));
    EXPECT_EQ(slot.QueueCount(), 0);

    Send(slot, "21A0,4");
    fake_->QueueReply(dev_, ReplyTo(slot.Codec().CommandPacket(), 0xC0, 3));
    EXPECT_EQ(HRESULT(0xE01104B7u), slot.ReadDeviceData("SendStringData", ReplyMode::Command, 1));
    EXPECT_EQ(slot.ErrorText().rfind("Device Error #3: ", 0), 0u);
}

// The caller's mode decides what ends a read; a tag naming another mode is only log text.
TEST_F(ReplyEngine, TheModeNotTheTagDecidesWhatEndsARead)
{
    CKavroQxDevice& slot = OpenUsbSlot();
    slot.SetReadCallBudget(300);
    const HRESULT failed = HRESULT(QXS_ERROR_TRANSMITFAIL);
    struct Case {
        const char* tag;
        ReplyMode mode;
        bool otherReply;  // a reply to another command comes, then nothing
        HRESULT result;
    };
    const Case cases[] = {
        {"WaitForDevice", ReplyMode::Command, false, failed},
        {"RecipeResumeCheck", ReplyMode::Command, false, failed},
        {"RecipeEvent", ReplyMode::Command, false, failed},
        {"SendStringData", ReplyMode::WaitForDevice, false, qxs::Internal(QXS_ERROR_TRANSFER)},
        {"WaitForDevice", ReplyMode::ResumeCheck, false, S_OK},
        {"WaitForDevice", ReplyMode::Notification, false, S_OK},
        {"WaitForDevice", ReplyMode::Command, true, failed},
        {"RecipeEvent", ReplyMode::WaitForDevice, true, S_OK},
        {"RecipeEvent", ReplyMode::ResumeCheck, true, S_OK},
        {"RecipeResumeCheck", ReplyMode::Notification, true, S_OK},
    };
    for (const Case& c : cases) {
        Send(slot, "21A0,3");
        if (c.otherReply) {
            qxs::Packet other = slot.Codec().CommandPacket();
            other[11] = 0xA1;  // another device code
            other[6] = 0x80;   // and the probe bit, so the pending list lets it through
            fake_->QueueReply(dev_, ReplyTo(other, 0x40));
        }
        EXPECT_EQ(c.result, slot.ReadDeviceData(c.tag, c.mode, 0)) << c.tag << " " << int(c.mode) << " " << c.otherReply;
        qxs::DeviceCoreAccess::QueueCount(slot) = 0;
    }
}

TEST_F(ReplyEngine, APassedDeadlineResendsOnceThenFailsWithNothingPending)
{
    CKavroQxDevice& slot = OpenUsbSlot();
    slot.SetReplyDeadlineInterval(0);
    const int before = Writes();
    Send(slot, "21A0,3");
    EXPECT_EQ(qxs::GetPendingCount(1), 1);
    EXPECT_EQ(HRESULT(QXS_ERROR_TRANSMITFAIL), slot.ReadDeviceData("SendStringData", ReplyMode::Command, 1));
    EXPECT_EQ(qxs::GetPendingCount(1), 0);
    EXPECT_EQ(slot.QueueCount(), 0);
    int commands = 0;  // the command and its one re-send; the rest are probes
    auto written = fake_->Written(dev_);
    for (size_t i = size_t(before); i < written.size(); ++i) commands += written[i][10] == 0x21 ? 1 : 0;
    EXPECT_EQ(commands, 2);
}

TEST_F(ReplyEngine, WaitForDeviceCountsOverlappedSendsDownToZero)
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    ASSERT_EQ(S_OK, device->put_Overlapped(1));
    for (int i = 0; i < 3; ++i) Send(*device, "28A0");
    EXPECT_EQ(device->QueueCount(), 3);
    LONG remaining = -1;
    EXPECT_EQ(S_OK, device->WaitForDevice(5000, &remaining));
    EXPECT_EQ(remaining, 0);
    qxs::DeviceCoreAccess::QueueCount(*device) = -2;
    EXPECT_EQ(S_OK, device->WaitForDevice(100, &remaining));
    EXPECT_EQ(remaining, 0);
}

TEST_F(ReplyEngine, OverlappedOffAlwaysPostsAStatusRead)
{
    CKavroQxDevice* device = NewDevice();
    auto posted = [&] {
        MSG msg;
        int n = 0;
        while (PeekMessageW(&msg, device->m_hWnd, qxs::kStatusChangedMessage, qxs::kStatusChangedMessage, PM_REMOVE)) ++n;
        return n;
    };
    EXPECT_EQ(S_OK, device->put_Overlapped(0));
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(S_OK, device->put_Overlapped(0));  // also when it was off already
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(S_OK, device->put_Overlapped(5));
    EXPECT_EQ(posted(), 0);
    LONG value = 0;
    device->get_Overlapped(&value);
    EXPECT_EQ(value, 1);
}

TEST_F(ReplyEngine, ClosingDuringARecipeAbortsOnceEvenWhenTheAbortReentersTheReader)
{
    // Stands for the recipes: the device's end is their abort, whose own send reads again.
    struct Abort final : qxs::DeviceFeature, qxs::PortLifecycle {
        explicit Abort(CKavroQxDevice& d) : device(d) {}
        void OnDeviceEnding() override
        {
            ++calls;
            device.ReadDeviceData("SendStringData", ReplyMode::Command, 1);  // as the abort's own send would
        }
        CKavroQxDevice& device;
        int calls = 0;
    };
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& d) {
        qxs::DeviceServices services;
        services.features.push_back(std::make_unique<Abort>(d));
        return services;
    });
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    ASSERT_EQ(1, device->OpenPort());
    Abort& abort = *device->FindFeature<Abort>();
    qxs::g_bClose = 1;
    EXPECT_EQ(HRESULT(QXS_ERROR_TRANSMITFAIL), device->ReadDeviceData("SendStringData", ReplyMode::Command, 1));
    EXPECT_EQ(HRESULT(QXS_ERROR_TRANSMITFAIL), device->ReadDeviceData("GetStringData", ReplyMode::Command, 1));
    EXPECT_EQ(abort.calls, 1);
    qxs::g_bClose = 0;
}

TEST_F(ReplyEngine, OneCallsWaitIsBoundedOnTheSimulatorSlot)
{
    PlantSimulator();
    // A nosepiece that takes a minute to arrive: its reply comes long after the budget.
    {
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string ini = text.str();
        const size_t at = ini.find("FixTime=50", ini.find("[Objectives]"));
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 10, "FixTime=60000");
        std::ofstream(path, std::ios::trunc) << ini;
    }
    qxs::SetQxDummyTimings({50, 1200, 0});  // each read may poll for 60 s, within the watchdog
    CKavroQxDevice* device = NewDevice();
    ASSERT_EQ(1, device->OpenPort());
    device->SetReadCallBudget(400);
    const DWORD start = GetTickCount();
    Send(*device, "21A0,4,0,0");
    EXPECT_EQ(HRESULT(QXS_ERROR_TRANSMITFAIL), device->ReadDeviceData("SendStringData", ReplyMode::Command, 0));
    // Half the poll: a read that kept to its poll rather than the budget takes all of it.
    EXPECT_LT(GetTickCount() - start, 30000u);
}

}  // namespace
