/*
 * Lets a test see which feature was handed a command and what reached the controller. SetUp adds
 * recording features to the services of devices made after it; they write a tag and the command
 * text into the shared hooks_.calls instead of doing the work. Scripted opens a slot over a fake
 * controller driven by answers_ and unanswered_, and the Get and Send helpers call a device
 * through its COM interface with an empty cookie.
 */
#include "tests/server/device/interpreter_fixture.h"

#include <cstdio>
#include <cstring>

#include "server/commands/command_keywords.h"
#include "server/commands/command_text.h"
#include "server/device/kavro_qx_devices.h"

using qxs::CKavroQxDevice;

HRESULT RecordingHooks::Note(const char* what, const std::string& c)
{
    // A read of "AOM1" taken by RecordingLaser is kept as "aom-get:AOM1"; the S_OK becomes the
    // result that the feature reports.
    calls.push_back(std::string(what) + ":" + c);
    return S_OK;
}

bool RecordingFocus::TakeCommand(qxs::CommandStage stage, std::string& command, std::string&, HRESULT* hr)
{
    if (stage != qxs::CommandStage::Received || !qxs::BeginsWith(command, qxs::send_keyword::kDedicated)) return false;
    *hr = hooks_.Note("dedicated-set", command);
    return true;
}

bool RecordingLaser::TakeCommand(qxs::CommandStage stage, std::string& command, std::string&, HRESULT* hr)
{
    if (stage != qxs::CommandStage::BeforeOpen) return false;
    if (qxs::BeginsWith(command, qxs::send_keyword::kAom)) *hr = hooks_.Note("aom-send", command);
    else if (qxs::BeginsWith(command, qxs::send_keyword::kLaser)) *hr = hooks_.Note("laser-send", command);
    else return false;
    return true;
}

bool RecordingLaser::TakeRead(const std::string& command, std::string&, HRESULT* hr)
{
    *hr = hooks_.Note(qxs::BeginsWith(command, "AOM") ? "aom-get" : "laser-get", command);
    return true;
}

bool RecordingMirror::TakeLocalRead(BSTR c, BSTR* reply)
{
    const std::string command = kp::bstr::ToUtf8(c);
    if (command.rfind("09E0", 0) != 0) return false;
    hooks_.calls.push_back("local:" + command);
    *reply = kp::bstr::FromUtf8("local");
    return true;
}

namespace {

// The factory lambda captures nothing and finds the running fixture's hooks here.
RecordingHooks* g_recording = nullptr;

}  // namespace

void InterpreterTest::SetUp()
{
    DeviceTest::SetUp();
    g_recording = &hooks_;
    qxs::SetDeviceServicesFactory([](CKavroQxDevice& device) {
        qxs::DeviceServices services = TestDeviceServices(device);
        services.features.insert(services.features.begin(), std::make_unique<RecordingLaser>(*g_recording));
        // Inserted at the front after RecordingLaser, so the order is RecordingFocus,
        // RecordingLaser, the program's features, RecordingMirror.
        services.features.insert(services.features.begin(), std::make_unique<RecordingFocus>(*g_recording));
        services.features.push_back(std::make_unique<RecordingMirror>(*g_recording));
        return services;
    });
}

void InterpreterTest::TearDown()
{
    // The responder set by Scripted captures this fixture, so it is dropped first.
    if (usbDev_ >= 0) fake_->SetResponder(usbDev_, nullptr);
    DeviceTest::TearDown();
    qxs::SetDeviceServicesFactory(TestDeviceServices);
    g_recording = nullptr;
}

CKavroQxDevice& InterpreterTest::Simulator()
{
    PlantSimulator();
    CKavroQxDevice* device = NewDevice();
    EXPECT_EQ(1, device->OpenPort());
    return *device;
}

CKavroQxDevice& InterpreterTest::Scripted()
{
    usbDev_ = AddController(7);
    fake_->SetResponder(usbDev_, [this](const BYTE* p, kp::usb::Page& reply) {
        if (p[6] & 0x80) return false;  // probes go unanswered
        char code[8];
        // Masking off the top two bits leaves the bare command: bytes 0x68 and 0xA1 give "28A1".
        std::snprintf(code, sizeof code, "%02X%02X", unsigned(p[10] & 0x3F), unsigned(p[11]));
        // Noted before the unanswered check, so asked_ also holds commands that get no reply.
        asked_.push_back(code);
        if (unanswered_.count(code)) return false;
        std::memcpy(reply.data(), p, 62);
        auto it = answers_.find(code);
        if (it == answers_.end()) {
            // A code missing from answers_ gets both top bits, 0x28 becoming 0xE8; a scripted one
            // gets only 0x40 and becomes 0x68.
            reply[10] = BYTE((p[10] & 0x3F) | 0xC0);
            reply[14] = 0;
            reply[15] = 3;
            return true;
        }
        reply[10] = BYTE((p[10] & 0x3F) | 0x40);
        // Clears the echoed command payload, so a short answer ends in zeros; one over 48 bytes is
        // cut, as 14 + 48 reaches the end of the 62 bytes copied.
        std::memset(reply.data() + 14, 0, 48);
        if (!it->second.empty())
            std::memcpy(reply.data() + 14, it->second.data(), std::min<size_t>(48, it->second.size()));
        return true;
    });
    IKavroQxDevices* devices = NewCollection();
    CKavroQxDevice& slot = static_cast<qxs::CKavroQxDevices*>(devices)->Device(1);
    slot.SkipFirstStatusRead();
    slot.SetReplyDeadlineInterval(2000);
    EXPECT_EQ(1, slot.OpenPort());
    return slot;
}

std::vector<BYTE> InterpreterTest::Fields29(int x1, int x2, int x3, int x4)
{
    // x1 takes four bytes and the others two, high byte first: x1 = -2 gives FF FF FF FE and x2 =
    // 258 gives 01 02.
    const DWORD u = DWORD(x1);
    return {BYTE(u >> 24), BYTE(u >> 16), BYTE(u >> 8), BYTE(u), BYTE(x2 >> 8), BYTE(x2),
            BYTE(x3 >> 8), BYTE(x3),       BYTE(x4 >> 8), BYTE(x4)};
}

std::vector<BYTE> InterpreterTest::Values16(const std::vector<int>& values)
{
    std::vector<BYTE> bytes;
    // Only the low 16 bits of a value are kept: 300 gives 01 2C and -1 gives FF FF.
    for (int v : values) {
        bytes.push_back(BYTE(v >> 8));
        bytes.push_back(BYTE(v));
    }
    return bytes;
}

HRESULT InterpreterTest::GetString(CKavroQxDevice& d, const std::string& command, std::string* reply)
{
    Text cookie(""), c(command), out;
    const HRESULT hr = Itf(d)->GetStringData(cookie, c, &out);
    // Copied even when the call failed, so a test should check the result before the text.
    if (reply) *reply = out.str();
    return hr;
}

HRESULT InterpreterTest::GetLong(CKavroQxDevice& d, const std::string& command, LONG* value)
{
    Text cookie(""), c(command);
    return Itf(d)->GetLongData(cookie, c, value);
}

HRESULT InterpreterTest::SendString(CKavroQxDevice& d, const std::string& command, const std::string& argument)
{
    Text cookie(""), c(command), a(argument);
    return Itf(d)->SendStringData(cookie, c, a);
}

HRESULT InterpreterTest::SendLong(CKavroQxDevice& d, const std::string& command, LONG value)
{
    Text cookie(""), c(command);
    return Itf(d)->SendLongData(cookie, c, value);
}
