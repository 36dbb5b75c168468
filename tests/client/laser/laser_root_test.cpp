// The laser unit root against a recording fake laser collection: binding and connecting, the
// commands it sends and the status texts it decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <functional>
#include <memory>
#include <utility>
#include <thread>

#include "client/param/param_impl.h"
#include "client/root/kavro_qx_event.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/runtime/apartment.h"
#include "platform/kernel/event.h"
#include "platform/user/atl_window.h"
#include "platform/user/messages.h"
#include "tests/client/laser/laser_fakes.h"
#include "tests/client/root/root_fixture.h"

namespace kp::testing {
namespace {

constexpr HRESULT kNoDevice = HRESULT(0xE01004B9u);  // as published

// "QM5R DEVICE UPDATE" with the tick and 62 status bytes, cut to `length` when given.
std::string UpdateText(DWORD tick, const std::vector<std::pair<int, BYTE>>& bytes, size_t length = 0)
{
    BYTE page[62] = {};
    for (auto [index, value] : bytes) page[index] = value;
    char head[40];
    std::snprintf(head, sizeof head, "QM5R DEVICE UPDATE %010d ", int(tick));
    std::string text = head;
    static const char digits[] = "0123456789ABCDEF";
    for (BYTE b : page) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    if (length) text.resize(length);
    return text;
}

class LaserRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, RegisterBuiltLibrary("libKavroQx.so"));
    }
    void TearDown() override
    {
        laser.Release();
        registration.reset();
        devices.Release();
        CoUninitialize();
    }

    void Serve(int count)
    {
        CComObject<CFakeLaserDevices>* made = nullptr;
        ASSERT_EQ(S_OK, CComObject<CFakeLaserDevices>::CreateInstance(&made));
        devices = made;
        for (int i = 0; i < count; ++i) devices->items.push_back(CFakeLaserDevice::Make(1));
        registration = std::make_unique<FakeLaserDevicesRegistration>(devices);
        ASSERT_EQ(S_OK, registration->result);
    }
    HRESULT Make()
    {
        return CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                reinterpret_cast<void**>(&laser));
    }
    // A connected laser on unit 0, its calls so far taken.
    void Connected()
    {
        Serve(1);
        ASSERT_EQ(S_OK, Make());
        ASSERT_EQ(S_OK, laser->Connect(0));
        Unit().Take();
    }
    CFakeLaserDevice& Unit(size_t i = 0) { return *devices->items[i]; }
    // Sends the text through the event window and lets this thread decode it.
    void Deliver(const std::string& text)
    {
        Unit().Post(text);
        Pump(40);
    }
    // The server's signal that its status after a power command is there to read.
    static bool SignalStatusUpdate()
    {
        HANDLE signal = OpenEventA(EVENT_ALL_ACCESS, FALSE, "5BCEE99B-9596-44fa-BCFE-D649209ABFD0_StatusUpdate_00");
        if (!signal) return false;
        SetEvent(signal);
        CloseHandle(signal);
        return true;
    }
    void Pump(DWORD ms)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            Sleep(2);
        }
    }
    LONG Get(HRESULT (IQM5RLaser::*getter)(LONG*))
    {
        LONG v = -99;
        EXPECT_EQ(S_OK, (laser.p->*getter)(&v));
        return v;
    }
    template <class E>
    LONG GetEnum(HRESULT (IQM5RLaser::*getter)(E*))
    {
        E v = E(-99);
        EXPECT_EQ(S_OK, (laser.p->*getter)(&v));
        return LONG(v);
    }

    CComPtr<CFakeLaserDevices> devices;
    std::unique_ptr<FakeLaserDevicesRegistration> registration;
    CComPtr<IQM5RLaser> laser;
};

TEST_F(LaserRootTest, ConnectSetsTheUnitsKindAndCountsConnects)
{
    Serve(3);
    ASSERT_EQ(S_OK, Make());
    // Item 1 is available, so creation bound it; Connect(0) takes the simulated unit.
    ASSERT_EQ(S_OK, laser->Connect(0));
    EXPECT_EQ(1, GetEnum(&IQM5RLaser::get__IsMounted));
    EXPECT_EQ(2, GetEnum(&IQM5RLaser::get__PowerCntlAccessory));
    EXPECT_EQ(3, GetEnum(&IQM5RLaser::get__ShutterType));
    std::vector<std::string> calls = Unit(0).Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Connect"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Ask QM5R_STS"), calls.end());
    // The old unit was told to forget the window before the new one got it.
    EXPECT_TRUE(Unit(1).Windows().empty());
    EXPECT_EQ(1u, Unit(0).Windows().size());

    EXPECT_EQ(kNoDevice, laser->Connect(5));
    EXPECT_EQ(kNoDevice, laser->Connect(-1));

    ASSERT_EQ(S_OK, laser->Connect(0));
    Unit(0).Take();
    EXPECT_EQ(S_OK, laser->Disconnect());
    EXPECT_EQ((std::vector<std::string>{"Disconnect", "SendLongData RemoveEventWndHandle"}), Unit(0).Take());
    EXPECT_EQ(0, GetEnum(&IQM5RLaser::get__IsMounted));
    EXPECT_EQ(kNoDevice, laser->Disconnect());
}

TEST_F(LaserRootTest, DisconnectWithoutConnectSendsNothing)
{
    Serve(1);
    ASSERT_EQ(S_OK, Make());
    Unit().Take();
    EXPECT_EQ(S_OK, laser->Disconnect());
    EXPECT_TRUE(Unit().Take().empty());
}

TEST_F(LaserRootTest, ShutterAndPowerCommands)
{
    Connected();
    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(1));
    Unit().Take();
    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(3));
    EXPECT_EQ((std::vector<std::string>{"21A2,1,0,0"}), Unit().TakeSent());
    EXPECT_EQ(3, Get(&IQM5RLaser::get__IsOpenShutter));

    ASSERT_EQ(S_OK, laser->SetLaserPower(2, 33.33));
    EXPECT_EQ((std::vector<std::string>{"21B1,333,0,0"}), Unit().TakeSent());
    struct Bad {
        LONG line;
        double power;
    };
    for (Bad bad : {Bad{0, 1}, Bad{9, 1}, Bad{1, std::numeric_limits<double>::quiet_NaN()},
                    Bad{1, std::numeric_limits<double>::infinity()}, Bad{1, 3e8}}) {
        EXPECT_EQ(E_INVALIDARG, laser->SetLaserPower(bad.line, bad.power)) << bad.line << " " << bad.power;
    }
    double power = 0;
    EXPECT_EQ(E_INVALIDARG, laser->GetLaserPower(0, &power));
    EXPECT_TRUE(Unit().TakeSent().empty());

    Unit().answers["29B3"] = "125,0,0";
    ASSERT_EQ(S_OK, laser->GetLaserPower(4, &power));
    EXPECT_DOUBLE_EQ(12.5, power);
}

TEST_F(LaserRootTest, SplitterShuttersGoAsOneCommand)
{
    Connected();
    // A status text makes the unit a fibre splitter (type 2).
    Deliver(UpdateText(GetTickCount() + 1000, {{4, 2}}));
    Unit().Take();
    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(0));
    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(0x30));
    EXPECT_EQ((std::vector<std::string>{"21A7,0,0,0"}), Unit().TakeSent());
}

TEST_F(LaserRootTest, ControlNeedsAMountedUnit)
{
    Serve(1);
    ASSERT_EQ(S_OK, Make());
    Unit().Take();
    EXPECT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    EXPECT_TRUE(Unit().TakeSent().empty());
    ASSERT_EQ(S_OK, laser->Connect(0));
    Unit().Take();
    EXPECT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    EXPECT_EQ(E_INVALIDARG, laser->put__IsControlled(EnumStatus(2)));
    EXPECT_EQ((std::vector<std::string>{"1140,1"}), Unit().TakeSent());
}

TEST_F(LaserRootTest, DecoderTakesPowersAndRaisesOneEvent)
{
    Connected();
    CComVariant param;
    ASSERT_EQ(S_OK, laser->get_IsLaserPowerChanged(&param));
    ASSERT_EQ(VT_DISPATCH, param.vt);
    CChangeCounter counter;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(param.pdispVal, &counter, IID_IKolParameterEvents, &cookie));

    DWORD now = GetTickCount();
    // Line 2 at 50.0 %, line 8 at 12.3 %.
    Deliver(UpdateText(now, {{18, 0x01}, {19, 0xF4}, {30, 0x00}, {31, 0x7B}}));
    EXPECT_EQ(130, Get(&IQM5RLaser::get__IsLaserPowerChanged));
    EXPECT_EQ(1, counter.changes);

    // A text one character short of the block changes nothing.
    Deliver(UpdateText(now, {{18, 0x02}}, 153));
    EXPECT_EQ(1, counter.changes);
    AtlUnadvise(param.pdispVal, IID_IKolParameterEvents, cookie);
}

// The laser unit's last reference dropped while its thread decodes a text into it, on another
// thread or by a handler on the decoding thread: the unit ends once the delivery is over, and
// the text queued behind it is freed unread.
TEST_F(LaserRootTest, ALastReleaseDuringADeliveryEndsTheUnitAfterIt)
{
    for (bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere ? "released on another thread" : "released on the delivering thread");
        Connected();
        const HWND eventWindow = Unit().Windows().at(0);
        IQM5RLaser* last = laser.Detach();
        ULONG left = 0;
        CChangeCounter hook;
        hook.then = [&] {
            IQM5RLaser* mine = std::exchange(last, nullptr);
            if (!mine) return;
            if (elsewhere) std::thread([&left, mine] { left = mine->Release(); }).join();
            else left = mine->Release();
        };
        CComVariant param;
        ASSERT_EQ(S_OK, last->get_IsInterlocked(&param));
        ASSERT_EQ(VT_DISPATCH, param.vt);
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, AtlAdvise(param.pdispVal, &hook, IID_IKolParameterEvents, &cookie));
        param.Clear();

        // The interlock comes on, then goes off again.
        Unit().Post(UpdateText(GetTickCount(), {{9, 0x01}}));
        Unit().Post(UpdateText(GetTickCount(), {}));
        DWORD start = GetTickCount();
        while (IsWindow(eventWindow) && GetTickCount() - start < 5000) Pump(5);
        EXPECT_FALSE(IsWindow(eventWindow));
        EXPECT_EQ(nullptr, last);
        EXPECT_LT(0u, left);  // the delivery still held the unit
        Pump(50);
        EXPECT_EQ(1, hook.changes);
        registration.reset();
        devices.Release();
    }
}

TEST_F(LaserRootTest, ShutterByteWaitsAfterAShutterCommand)
{
    Connected();
    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(1));
    Deliver(UpdateText(GetTickCount(), {{7, 0x04}}));
    EXPECT_EQ(1, Get(&IQM5RLaser::get__IsOpenShutter));
    Deliver(UpdateText(GetTickCount() + 200, {{7, 0x04}}));
    EXPECT_EQ(4, Get(&IQM5RLaser::get__IsOpenShutter));
}

TEST_F(LaserRootTest, TickPastTwoToThe31Decodes)
{
    Connected();
    std::string text = UpdateText(0x80000010u, {{7, 0x05}, {9, 0x01}});
    ASSERT_EQ('-', text[19]);
    Deliver(text);
    EXPECT_EQ(5, Get(&IQM5RLaser::get__IsOpenShutter));
    EXPECT_EQ(1, GetEnum(&IQM5RLaser::get__IsInterlocked));
}

TEST_F(LaserRootTest, LightPathReachingTheLaserResetsTheInterlockOnce)
{
    Connected();
    Deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION 1");
    Deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION 3");
    Deliver("DEVICE VALUE: LIGHTPATHDRIVE POSITION 3");
    EXPECT_EQ((std::vector<std::string>{"1142,0"}), Unit().TakeSent());
}

TEST_F(LaserRootTest, NothingIsDecodedBeforeABinding)
{
    Serve(0);
    ASSERT_EQ(S_OK, Make());
    EXPECT_EQ(S_OK, laser->_OnStatusChanged(CComBSTR(u"DEVICE VALUE: LIGHTPATHDRIVE POSITION 3")));
    EXPECT_EQ(0, Get(&IQM5RLaser::get__IsOpenShutter));
    LONG count = -1;
    EXPECT_EQ(S_OK, laser->get_LaserPowerDevicesCount(&count));
    EXPECT_EQ(0, count);
}

TEST_F(LaserRootTest, ChannelSequenceIsSentRowByRow)
{
    Connected();
    Deliver(UpdateText(GetTickCount(), {}));  // power-setting mode off
    Unit().Take();
    ASSERT_EQ(S_OK, laser->AddChannel(0x81));
    ASSERT_EQ(S_OK, laser->SetupChannelSequence(0));
    EXPECT_EQ((std::vector<std::string>{"1350,1", "1351,1", "1353,0", "13C0,0,1,0,0,0,0,0,1"}), Unit().TakeSent());

    // Removing row 1 of two moves row 2 up; the next row is added after it.
    ASSERT_EQ(S_OK, laser->AddChannel(0x02));
    ASSERT_EQ(S_OK, laser->RemoveChannel(1));
    ASSERT_EQ(S_OK, laser->AddChannel(0x04));
    ASSERT_EQ(S_OK, laser->RemoveChannel(9));  // past the count: nothing
    LONG count = 0;
    ASSERT_EQ(S_OK, laser->GetChannelCount(&count));
    EXPECT_EQ(2, count);
    ASSERT_EQ(S_OK, laser->SetupChannelSequence(1));
    EXPECT_EQ((std::vector<std::string>{"1350,1", "1351,2", "1353,1", "13C0,0,0,1,0,0,0,0,0", "13C1,0,0,0,1,0,0,0,0"}),
              Unit().TakeSent());
    EXPECT_NE(S_OK, laser->SetupChannelSequence(2));
    EXPECT_TRUE(Unit().TakeSent().empty());
}

// A window that only keeps what is posted to it.
class CQueueWindow : public CWindowImpl<CQueueWindow> {
public:
    BEGIN_MSG_MAP(CQueueWindow)
    END_MSG_MAP()
};

TEST_F(LaserRootTest, PowersOnNewFirmwareGoInOneCommandAndAreReadBackFromTheStatus)
{
    Serve(1);
    Unit().answers["0811"] = "V3.00";
    ASSERT_EQ(S_OK, Make());
    ASSERT_EQ(S_OK, laser->Connect(0));
    Unit().Take();
    ASSERT_EQ(S_OK, laser->SetLaserPowers(10, 20, 30, 40, 50, 0, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"21AE,100,200,300,400,500,0,0,0"}), Unit().TakeSent());

    // The server's status after the command, then its signal; a status text for this object
    // and one for another window wait in this thread's queue.
    Unit().answers["QM5R_NORMAL_STS"] =
        UpdateText(GetTickCount(), {{17, 100}, {19, 200}, {20, 0x01}, {21, 0x2C}, {22, 0x01}, {23, 0x90}, {24, 0x01},
                                    {25, 0xF4}});
    CQueueWindow other;
    RECT rect{0, 0, 10, 10};
    ASSERT_NE(nullptr, other.Create(nullptr, rect, u"other", WS_POPUP, 0));
    ASSERT_TRUE(PostMessageW(other.m_hWnd, WM_QX_STATUS_TEXT, kQxStatusTextKind,
                             reinterpret_cast<LPARAM>(SysAllocString(u"for the other window"))));
    Unit().Post("DEVICE VALUE: LIGHTPATHDRIVE POSITION 0");
    ASSERT_TRUE(SignalStatusUpdate());

    double p[8] = {};
    ASSERT_EQ(S_OK, laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]));
    EXPECT_EQ((std::vector<double>{10, 20, 30, 40, 50, 0, 0, 0}), std::vector<double>(p, p + 8));
    std::vector<std::string> calls = Unit().Take();
    EXPECT_EQ(0, std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Ask 29B", 0) == 0; }));

    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, other.m_hWnd, WM_QX_STATUS_TEXT, WM_QX_STATUS_TEXT, PM_REMOVE));
    EXPECT_EQ("for the other window", kp::bstr::ToUtf8(reinterpret_cast<BSTR>(msg.lParam)));
    SysFreeString(reinterpret_cast<BSTR>(msg.lParam));
    other.DestroyWindow();
}

// The status bytes of lines 1 to 5 holding `tenths`.
std::vector<std::pair<int, BYTE>> PowerBytes(const std::vector<int>& tenths)
{
    std::vector<std::pair<int, BYTE>> bytes;
    for (size_t line = 0; line < tenths.size(); ++line) {
        bytes.push_back({int(16 + 2 * line), BYTE(tenths[line] >> 8)});
        bytes.push_back({int(17 + 2 * line), BYTE(tenths[line] & 0xFF)});
    }
    return bytes;
}

// The server's text after a command can be a page announced before it; the object takes
// whichever of its texts is newest, never going back to older powers.
TEST_F(LaserRootTest, TheNewestOfTheReReadAndTheObjectsOwnTextsGivesThePowers)
{
    enum Text { None, Older, Newer };
    struct Case {
        const char* name;
        Text decodedBefore;  // decoded before the command
        Text waiting;        // waiting in this thread's queue when the powers are read
        Text reread;         // the server's text after the command
    };
    for (const Case& c : {Case{"newer text decoded before the command", Newer, None, Older},
                          Case{"newer text waiting in the queue", None, Newer, Older},
                          Case{"older text waiting in the queue", None, Older, Newer}}) {
        SCOPED_TRACE(c.name);
        Serve(1);
        Unit().answers["0811"] = "V3.00";
        ASSERT_EQ(S_OK, Make());
        ASSERT_EQ(S_OK, laser->Connect(0));
        const DWORD now = GetTickCount();
        auto text = [&](Text t) {
            return t == Older ? UpdateText(now + 1000, PowerBytes({100, 200, 300, 400, 500}))
                              : UpdateText(now + 2000, PowerBytes({110, 200, 330, 400, 550}));
        };
        if (c.decodedBefore != None) Deliver(text(c.decodedBefore));
        ASSERT_EQ(S_OK, laser->SetLaserPowers(11, -1, 33, -1, 55, 0, 0, 0));
        if (c.waiting != None) Unit().Post(text(c.waiting));
        Unit().answers["QM5R_NORMAL_STS"] = text(c.reread);
        ASSERT_TRUE(SignalStatusUpdate());

        double p[8] = {};
        ASSERT_EQ(S_OK, laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]));
        EXPECT_EQ((std::vector<double>{11, 20, 33, 40, 55}), std::vector<double>(p, p + 5));
        // Nothing older arrives later either.
        Pump(40);
        ASSERT_EQ(S_OK, laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]));
        EXPECT_EQ((std::vector<double>{11, 20, 33, 40, 55}), std::vector<double>(p, p + 5));
        laser->Disconnect();
        laser.Release();
        registration.reset();
        devices.Release();
    }
}

TEST_F(LaserRootTest, PowersOnOldFirmwareGoLineByLine)
{
    Connected();
    ASSERT_EQ(S_OK, laser->SetLaserPowers(10, 10, -1, 10, 10, 10, 10, 10));
    std::vector<std::string> sent = Unit().TakeSent();
    EXPECT_EQ(7u, sent.size());
    EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), "21B2,-10,0,0"));
    // The cache differs from what was asked: the powers are read back line by line.
    Unit().answers["29B0"] = "100,0,0";
    double p[8] = {};
    ASSERT_EQ(S_OK, laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]));
    EXPECT_EQ(10.0, p[0]);
    std::vector<std::string> calls = Unit().Take();
    EXPECT_EQ(8, std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Ask 29B", 0) == 0; }));
}

}  // namespace
}  // namespace kp::testing
