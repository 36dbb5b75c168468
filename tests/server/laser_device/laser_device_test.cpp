// The laser device of slot 0 against the real simulator, through the laser collection.
#include <chrono>
#include <future>
#include <thread>

#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "server/laser_device/kavro_laser_device.h"
#include "server/laser_device/laser_packet.h"
#include "tests/server/device/device_fixture.h"
#include "tests/server/transport/transport_fixture.h"

namespace {

using qxs::CKavroLaserDevice;

// The tests reach the concrete device class through the collection's interface, so they can check
// its members as well as its COM calls. Derived fixtures pick the slot and what answers behind it.
class LaserDeviceBase : public DeviceTest {
protected:
    // The pointer returned holds no reference: the smart pointer releases its own on return, so
    // the device is usable only while the collection keeps it. A null result means there was no
    // collection or no item, and callers assert on it before use.
    CKavroLaserDevice* Slot0()
    {
        PlantSimulator();
        lasers_ = NewLaserCollection();
        if (!lasers_) return nullptr;
        CComPtr<IKavroLaserDevice> laser;
        EXPECT_EQ(S_OK, lasers_->get_Item(0, &laser));
        return static_cast<CKavroLaserDevice*>(laser.p);
    }
    // The answer string goes in empty and may come back as another string, so it is freed through
    // the variable after the call. The answer is copied out whatever the result code, and a null
    // answer pointer skips the copy.
    static HRESULT Get(CKavroLaserDevice* d, const char* cookie, const char* command, std::string* answer)
    {
        BSTR c = kp::bstr::FromUtf8(cookie), cmd = kp::bstr::FromUtf8(command), a = kp::bstr::FromUtf8("");
        const HRESULT hr = d->GetStringData(c, cmd, &a);
        if (answer) *answer = kp::bstr::ToUtf8(a);
        SysFreeString(c);
        SysFreeString(cmd);
        SysFreeString(a);
        return hr;
    }
    static HRESULT Send(CKavroLaserDevice* d, const char* cookie, const char* command)
    {
        BSTR c = kp::bstr::FromUtf8(cookie), cmd = kp::bstr::FromUtf8(command), a = kp::bstr::FromUtf8("");
        const HRESULT hr = d->SendStringData(c, cmd, a);
        SysFreeString(c);
        SysFreeString(cmd);
        SysFreeString(a);
        return hr;
    }
    // Under USB control without interlock the unit takes shutter and fibre moves.
    static void UsbControl(CKavroLaserDevice* d)
    {
        EXPECT_EQ(S_OK, Send(d, "", "1140,1"));
        EXPECT_EQ(S_OK, Send(d, "", "1141,0"));
    }
    IKavroLaserDevices* lasers_ = nullptr;
};

using LaserDevice = LaserDeviceBase;

TEST(LaserPacket, EncodesByTheHeadsLayout)
{
    // The length is what the packet must declare, while the payload is compared only as far as it
    // is listed: 21ae declares 32 bytes and 8 are checked. 1500 is 0x05DC, so its field reads 0,
    // 0, 5, 0xDC. 99999999999 is 0x174876E7FF, of which the low 32 bits remain. 10995116277769
    // stops before its last 9, at 1099511627776 or 2^40, whose low 16 bits are 0; reading that 9
    // too would give 9.
    struct Case {
        const char* command;
        int length;
        std::vector<BYTE> payload;
    } cases[] = {
        {"1940", 0, {}},
        {"21B3,1500,0,0", 8, {0, 0, 5, 0xDC, 0, 0, 0, 0}},
        {"13C5,1,2,3,4,5,6,7,8", 16, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
        {"1352,1,9", 2, {0, 1}},
        {"21A0,2", 8, {0, 0, 0, 0, 0, 0, 0, 2}},
        {"21ae,1,2,3,4,5,6,7,8", 32, {0, 0, 0, 1, 0, 0, 0, 2}},
        // A field's number: no blank skipped, no 32-bit saturation, digits read up to 2^40.
        {"1352, 7", 2, {0, 0}},
        {"21B3,99999999999,0,0", 8, {0x48, 0x76, 0xE7, 0xFF, 0, 0, 0, 0}},
        {"1350,10995116277769", 2, {0, 0}},
        {"1350,-1", 2, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        BYTE packet[64];
        qxs::BuildLaserPacketHeader(packet, 7);
        ASSERT_TRUE(qxs::EncodeLaserCommand(packet, c.command)) << c.command;
        // The payload length is big-endian in bytes 8 and 9, and the payload itself starts at byte
        // 14.
        EXPECT_EQ(packet[8] << 8 | packet[9], c.length) << c.command;
        EXPECT_EQ(std::vector<BYTE>(packet + 14, packet + 14 + c.payload.size()), c.payload) << c.command;
        EXPECT_EQ(packet[4], '0');
        EXPECT_EQ(packet[5], '1');
    }
    BYTE packet[64];
    qxs::BuildLaserPacketHeader(packet, 1);
    EXPECT_FALSE(qxs::EncodeLaserCommand(packet, ""));
    BYTE reply[64] = {};
    // Four 4-byte fields start at byte 14, so the last begins at byte 26. Its bytes 3F C0 00 00
    // are the big-endian float 1.5, printed with six decimals, while the three before it print as
    // whole numbers.
    reply[10] = 0x40 | 0x28;
    reply[11] = 0xB2;
    reply[14 + 12] = 0x3F;
    reply[14 + 13] = 0xC0;
    EXPECT_EQ(qxs::DecodeLaserReply(reply), "0,0,0,1.500000");
}

TEST_F(LaserDevice, ConnectReportsComposedStatusThenPagesToTheClientWindow)
{
    CKavroLaserDevice* laser = Slot0();
    ASSERT_NE(laser, nullptr);
    std::string all;
    EXPECT_EQ(S_OK, Get(laser, "", "QM5R_STS", &all));
    EXPECT_EQ(all, "");  // answered without the unit
    TextWindow window;
    BSTR add = kp::bstr::FromUtf8("AddEventWndHandle");
    // The window is registered before the connect, so the first text it receives is the connect's
    // own report.
    EXPECT_EQ(S_OK, laser->SendLongData(nullptr, add, LONG(reinterpret_cast<intptr_t>(window.m_hWnd))));
    SysFreeString(add);
    ASSERT_EQ(S_OK, laser->Connect());
    ASSERT_TRUE(PumpUntil([&] { return !window.texts.empty(); }, 30000));
    EXPECT_EQ(window.texts[0].rfind("QM5R DEVICE UPDATE ", 0), 0u);
    // The prefix takes 19 characters, then come ten more and a separator, so the status in hex
    // starts at offset 30. A page from the unit starts with 51, the letter Q, which tells it from
    // a composed one.
    EXPECT_EQ(window.texts[0].substr(30, 2), "00");  // a composed status
    EXPECT_EQ(S_OK, Get(laser, "", "QM5R_STS", &all));
    EXPECT_EQ(all, laser->m_strStatusAllText);
    // A shutter move changes the page: a page report follows.
    UsbControl(laser);
    EXPECT_EQ(S_OK, Send(laser, "", "21A2,1,0,0"));
    EXPECT_TRUE(PumpUntil([&] { return window.texts.size() >= 2 && window.texts.back().substr(30, 2) == "51"; }, 30000));
    BSTR type = nullptr;
    EXPECT_EQ(S_OK, laser->GetDeviceType(&type));
    std::string answer;
    // The unit's own answer to 1943 is the index into the names, so an answer of 1 must go with
    // Simulator_FiberSwitcher.
    ASSERT_EQ(S_OK, Get(laser, "", "1943", &answer));
    const char* names[] = {"Simulator_Single", "Simulator_FiberSwitcher", "Simulator_FiberSplitter"};
    EXPECT_EQ(kp::bstr::ToUtf8(type), names[std::atoi(answer.c_str())]);
    SysFreeString(type);
}

TEST_F(LaserDevice, ShutterAndFibreWaitsReportOnceAfterTheLastCommand)
{
    CKavroLaserDevice* laser = Slot0();
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(S_OK, laser->Connect());
    UsbControl(laser);
    TextWindow window;
    laser->m_pDeviceHWndEvents->AddEventWndHandle(window.m_hWnd);
    std::vector<DWORD> times;
    // Reports still due from earlier commands are let in and dropped here, so they are not counted
    // for the next move.
    auto settle = [&] {
        PumpQuiet(700);
        window.texts.clear();
    };
    // The condition is never true, so the pump runs for the whole time given. Each pass stamps the
    // texts that came since the last one, which keeps times and texts matched by index.
    auto collect = [&](DWORD from, DWORD ms) {
        PumpUntil(
            [&] {
                while (times.size() < window.texts.size()) times.push_back(GetTickCount() - from);
                return false;
            },
            ms);
    };
    settle();
    ASSERT_EQ(S_OK, Send(laser, "", "21A2,1,0,0"));
    // Timed from before the last command: its wait starts inside the call, which may be slow.
    DWORD second = GetTickCount();
    ASSERT_EQ(S_OK, Send(laser, "", "21A3,1,0,0"));
    collect(second, 400);
    ASSERT_FALSE(times.empty());
    // The last report is measured from the second move: a wait still running from the first alone
    // could end sooner than this.
    EXPECT_GE(times.back(), 120u);
    EXPECT_LE(window.texts.size(), 3u);  // page changes of the two moves, then the one shutter report

    settle();
    // Settling clears the texts but not the times. Old times left here would make the collector
    // skip as many new texts, as it adds a time only while there are fewer times than texts.
    times.clear();
    ASSERT_EQ(S_OK, Send(laser, "", "21A0,1,0,0"));
    second = GetTickCount();
    ASSERT_EQ(S_OK, Send(laser, "", "21A0,2,0,0"));
    collect(second, 900);
    EXPECT_EQ(laser->m_nFiberWaitCount, 0);  // the cancelled wait gave its count back
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.back(), 480u);  // the kind-2 report after the last move
    // The window ends with this test body, before the fixture's teardown, so it leaves the
    // device's list first.
    laser->m_pDeviceHWndEvents->RemoveEventWndHandle(window.m_hWnd);
}

TEST_F(LaserDevice, LockBusyEmptyCommandsAndOverlappedWaits)
{
    CKavroLaserDevice* laser = Slot0();
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(S_OK, laser->Connect());
    // The lock is set directly on the member, so {A} is its holder and {B} a stranger.
    laser->m_strLockCookie = "{A}";
    EXPECT_EQ(HRESULT(QXS_ERROR_BUSY), Send(laser, "{B}", "21A1,1,0,0"));
    std::string answer;
    EXPECT_EQ(S_OK, Get(laser, "{B}", "1940", &answer));  // reads pass the lock
    // Sent with the holder's cookie, so that the refusal comes from the command's text and not
    // from the lock.
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), Send(laser, "{A}", ""));
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), Send(laser, "{A}", "21"));
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), Get(laser, "{A}", "21,1", &answer));
    // The sends below use an empty cookie, which the lock would turn away.
    laser->m_strLockCookie.clear();

    ASSERT_EQ(S_OK, laser->put_Overlapped(1));
    for (const char* c : {"1940", "1941", "1943"}) EXPECT_EQ(S_OK, Send(laser, "", c));
    EXPECT_EQ(laser->m_nPendingReplies, 3);
    LONG pending = -1;
    // A zero timeout gives up at once and still reports how many replies are due; with none due,
    // the same call below succeeds.
    EXPECT_EQ(HRESULT(QXS_ERROR_PORTTIMEOUT), laser->WaitForDevice(0, &pending));
    EXPECT_EQ(pending, 3);
    EXPECT_EQ(S_OK, laser->WaitForDevice(2000, &pending));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(S_OK, laser->WaitForDevice(0, &pending));
    // Back to normal mode: a queued page report goes, a queued shutter report stays.
    MSG msg;
    // The queue is emptied first, so that what is read below was posted after this point. The
    // messages are removed without being dispatched, so the device does not act on them.
    while (PeekMessageW(&msg, laser->m_hWnd, qxs::kLaserStatusMessage, qxs::kLaserStatusMessage, PM_REMOVE)) {
    }
    laser->PostMessage(qxs::kLaserStatusMessage, 0, qxs::kLaserShutterElapsed);
    laser->PostMessage(qxs::kLaserStatusMessage, 0, qxs::kLaserPageChanged);
    ASSERT_EQ(S_OK, laser->put_Overlapped(0));
    std::vector<LPARAM> kinds;
    while (PeekMessageW(&msg, laser->m_hWnd, qxs::kLaserStatusMessage, qxs::kLaserStatusMessage, PM_REMOVE))
        kinds.push_back(msg.lParam);
    // Guards the reads of the first and last kind, which need at least one message.
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds[0], qxs::kLaserShutterElapsed);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), qxs::kLaserShutterElapsed), 1);
    EXPECT_EQ(kinds.back(), qxs::kLaserPageChanged);  // the current page, reported at once
}

TEST_F(LaserDevice, ACloseEndsAPauseOfTheDeviceUntilItOpensAgain)
{
    CKavroLaserDevice* laser = Slot0();
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(S_OK, laser->Connect());
    // True means the pause ran its full time, false that it was cut short.
    EXPECT_TRUE(laser->Pause(1));
    // A pause of two minutes on another thread: the close ends it, whenever the pause began.
    std::promise<bool> full;
    std::future<bool> ended = full.get_future();
    // The thread may start its pause before or after the close. Both must end early, so the stop
    // has to last until the next connect and not just wake a pause already under way.
    std::thread waiter([&] { full.set_value(laser->Pause(120000)); });
    EXPECT_EQ(1, laser->ClosePort());
    // The limit of 60 seconds is half the pause, so a pause that ran its full time would show here
    // as a timeout.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    waiter.join();

    // Back to normal mode on the closed device: the page report still goes.
    MSG msg;
    while (PeekMessageW(&msg, laser->m_hWnd, qxs::kLaserStatusMessage, qxs::kLaserStatusMessage, PM_REMOVE)) {
    }
    ASSERT_EQ(S_OK, laser->put_Overlapped(0));
    ASSERT_TRUE(PeekMessageW(&msg, laser->m_hWnd, qxs::kLaserStatusMessage, qxs::kLaserStatusMessage, PM_REMOVE));
    EXPECT_EQ(msg.lParam, qxs::kLaserPageChanged);

    // Connecting again lifts the stop, so the next pause runs its full time.
    ASSERT_EQ(S_OK, laser->Connect());
    EXPECT_TRUE(laser->Pause(1));
}

TEST_F(LaserDevice, ReleasingTheCollectionAmidReportsJoinsEveryThread)
{
    CKavroLaserDevice* laser = Slot0();
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(S_OK, laser->Connect());
    UsbControl(laser);
    ASSERT_EQ(S_OK, Send(laser, "", "21A2,1,0,0"));
    ASSERT_EQ(S_OK, Send(laser, "", "21A0,1,0,0"));
    EXPECT_TRUE(laser->StatusThreadRuns());
    // The fixture's references are dropped here by hand and the list is then cleared, so that
    // nothing releases them twice. The laser pointer is dead from here on.
    for (IUnknown* held : held_) held->Release();
    held_.clear();  // the collection and its threads are gone; the sanitizer run checks the rest
}

}  // namespace

namespace {

// A USB laser unit that answers every packet: errors for "1B53" (3) and "1B55" (9), the type
// fibre switcher for "1943", 0 for the rest.
class UsbLaserDevice : public LaserDeviceBase {
protected:
    CKavroLaserDevice* Slot1()
    {
        unit_ = fake_->AddDevice({ControllerId("7841")}, 12);
        fake_->SetDriverVersion(unit_, 0x03, 0x00, 0x01, 0x02);
        // The reply repeats the packet's first ten bytes, then the command with its top two bits
        // replaced: 0x40 marks an answer and 0xC0 an error. Byte 15 is the low byte of the first
        // 16-bit payload field and carries the error number or the type.
        fake_->SetResponder(unit_, [](const BYTE* packet, kp::usb::Page& reply) {
            std::memcpy(reply.data(), packet, 10);
            const BYTE group = packet[10] & 0x3F, code = packet[11];
            reply[11] = code;
            reply[10] = BYTE(0x40 | group);
            if (group == 0x1B && (code == 0x53 || code == 0x55)) {
                reply[10] = BYTE(0xC0 | group);
                reply[15] = code == 0x53 ? 3 : 9;
            } else if (group == 0x19 && code == 0x43) {
                reply[15] = 1;
            }
            return true;
        });
        lasers_ = NewLaserCollection();
        if (!lasers_) return nullptr;
        CComPtr<IKavroLaserDevice> laser;
        EXPECT_EQ(S_OK, lasers_->get_Item(1, &laser));
        return static_cast<CKavroLaserDevice*>(laser.p);
    }
    int unit_ = -1;
};

TEST_F(UsbLaserDevice, NormalStatusAfter21AEErrorRepliesAndRefusedCommands)
{
    CKavroLaserDevice* laser = Slot1();
    ASSERT_NE(laser, nullptr);
    ASSERT_EQ(S_OK, laser->Connect());
    // Opening finds only an event that already exists, so a handle here shows that the event is
    // there once slot 1 is connected.
    HANDLE ready = OpenEventA(SYNCHRONIZE, FALSE, "5BCEE99B-9596-44fa-BCFE-D649209ABFD0_StatusUpdate_01");
    ASSERT_NE(ready, nullptr);
    ASSERT_EQ(S_OK, Send(laser, "", "21AE,1,2,3,4,5,6,7,8"));
    kp::usb::Page page{};
    page[0] = 'Q';
    page[7] = 0x05;
    fake_->QueueStatus(unit_, page);
    // The event is tested with a zero wait inside the pump, so this thread goes on serving its
    // messages while the status is on its way.
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(ready, 0) == WAIT_OBJECT_0; }, 30000));
    CloseHandle(ready);
    std::string normal;
    EXPECT_EQ(S_OK, Get(laser, "", "QM5R_NORMAL_STS", &normal));
    // A prefix of 19, ten characters, a separator, and 128 hex digits for the page's 64 bytes.
    ASSERT_EQ(normal.size(), 19u + 10 + 1 + 128);
    // The first eight bytes of the queued page: Q is 51, six zeros follow, and byte 7 is 05.
    EXPECT_EQ(normal.substr(30, 16), "5100000000000005");

    std::string answer;
    // The unit's error 3 comes back as a port timeout, and its error 9 below as a device error.
    EXPECT_EQ(HRESULT(QXS_ERROR_PORTTIMEOUT), Get(laser, "", "1B53", &answer));
    EXPECT_EQ(HRESULT(QXS_ERROR_DEVICE), Get(laser, "", "1B55", &answer));
    // Counted after the two error replies, whose packets did reach the unit, so any growth would
    // come from the refused sends below.
    const size_t written = fake_->Written(unit_).size();
    EXPECT_EQ(HRESULT(QXS_ERROR_DEVICE), Send(laser, "", "1143,1"));
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), Send(laser, "", ""));
    EXPECT_EQ(HRESULT(QXS_ERROR_INVALIDARG), Send(laser, "", "21"));
    EXPECT_EQ(fake_->Written(unit_).size(), written);  // none of them reached the unit
    BSTR type = nullptr;
    EXPECT_EQ(S_OK, laser->GetDeviceType(&type));
    EXPECT_EQ(kp::bstr::ToUtf8(type), "5QMR_FiberSwitcher");
    SysFreeString(type);
}

}  // namespace
