// The laser unit root against the server program and the simulated laser unit, in real
// processes: the unit it binds, connecting, powers set and read back, and the lock cookie it
// shares with a microscope root.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/runtime/apartment.h"
#include "platform/testing/watchdog.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/library_server_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

class ClientLaserServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
    }
    void TearDown() override
    {
        if (laser) laser->Disconnect();
        laser.Release();
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
    }

    CComPtr<IQM5RLaser> laser;

    // Connects the laser with the microscope's light path away from position 1, where the
    // interlock reset is refused; `root` keeps the microscope's object.
    void ConnectWithTheLightPathAway(CComPtr<IKavroQx>& root)
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx,
                                         reinterpret_cast<void**>(&root)));
        CComPtr<ILightPathDrive> path;
        ASSERT_EQ(S_OK, root->get_LightPathDrive(&path));
        ASSERT_EQ(S_OK, path->put__Position(2));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                         reinterpret_cast<void**>(&laser)));
        ASSERT_EQ(S_OK, laser->Connect(0));
    }

    // Dispatches this thread's messages (the status texts) until `done` holds, or for as long as
    // the test may run.
    template <class Done> bool PumpUntil(Done done)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            if (done()) return true;
            if (GetTickCount() - start > DWORD(kp::testing::WatchdogLimitSec() - 10) * 1000) return false;
            Sleep(2);
        }
    }
    LONG OpenShutters()
    {
        LONG v = -1;
        laser->get__IsOpenShutter(&v);
        return v;
    }
    LONG Interlocked()
    {
        EnumStatus v = EnumStatus(-1);
        laser->get__IsInterlocked(&v);
        return LONG(v);
    }
    // A command or query to the bound unit, past the object: answer text, or "error".
    std::string Unit(const char* command, bool query = true)
    {
        CComPtr<IKavroLaserDevice> device;
        if (laser->get_Device(&device) != S_OK) return "error";
        CComBSTR cookie;
        laser->get__LockCookie(&cookie);
        if (!query) return device->SendStringData(cookie, CComBSTR(command), nullptr) == S_OK ? "" : "error";
        CComBSTR answer(u"");
        if (device->GetStringData(cookie, CComBSTR(command), &answer) != S_OK) return "error";
        return std::string(answer.m_str ? kp::text::ToUtf8(answer) : "");
    }
    // Bit n - 1 set when "29An" reads 1.
    LONG OpenShutterReplies()
    {
        LONG mask = 0;
        for (int n = 1; n <= 6; ++n) {
            const std::string answer = Unit(("29A" + std::to_string(n)).c_str());
            if (answer == "error") return -1;
            mask |= LONG(std::atoi(answer.c_str()) & 1) << (n - 1);
        }
        return mask;
    }
    // The interlock flipped past the object: once the client reads the new value, a page built
    // after every earlier command has been decoded.
    void AwaitAPageAfterEarlierCommands()
    {
        const LONG flipped = Interlocked() == 1 ? 0 : 1;
        ASSERT_EQ("", Unit(flipped == 1 ? "1141,1" : "1141,0", false));
        ASSERT_TRUE(PumpUntil([&] { return Interlocked() == flipped; }));
    }
};

TEST_F(ClientLaserServer, BindsTheSimulatedUnitAndReadsBackItsPowers)
{
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                     reinterpret_cast<void**>(&laser)));
    CComPtr<IKavroLaserDevices> list;
    ASSERT_EQ(S_OK, laser->get_Devices(&list));
    CComPtr<IKavroLaserDevice> zero;
    ASSERT_EQ(S_OK, list->get_Item(0, &zero));
    CComPtr<IKavroLaserDevice> bound;
    ASSERT_EQ(S_OK, laser->get_Device(&bound));
    CComPtr<IUnknown> a;
    CComPtr<IUnknown> b;
    zero->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    bound->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a.p, b.p);

    ASSERT_EQ(S_OK, laser->Connect(0));
    EnumStatus mounted = EnumStatus(-1);
    ASSERT_EQ(S_OK, laser->get__IsMounted(&mounted));
    EXPECT_EQ(1, int(mounted));
    CComBSTR version;
    ASSERT_EQ(S_OK, laser->ReadVersion(&version));
    EXPECT_EQ(0, std::u16string_view(version.m_str).compare(u"V3.00"));
    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    // The shipped unit takes all eight powers in one command; its three lines that are not
    // fitted keep theirs, and a negative power leaves its line.
    EXPECT_EQ(S_OK, laser->SetLaserPowers(10, 20, 30, 40, 50, 0, 0, 0));
    EXPECT_EQ(S_OK, laser->SetLaserPowers(11, -1, 33, -1, 55, 0, 0, 0));
    const std::vector<std::string> expected = {"110", "200", "330", "400", "550"};
    for (int line = 0; line < 5; ++line) {
        const std::string reply = Unit(("29B" + std::to_string(line)).c_str());
        EXPECT_EQ(expected[size_t(line)], reply.substr(0, reply.find(','))) << "line " << line + 1;
    }
    // The object reads the powers of the unit's status page, which comes after the command.
    double p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    const std::vector<double> meant = {11, 20, 33, 40, 55};
    PumpUntil([&] {
        laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]);
        return std::vector<double>(p, p + 5) == meant;
    });
    EXPECT_EQ(meant, std::vector<double>(p, p + 5));
}

// A unit older than "V3.00", one edit away: one command per line. The simulated unit has five
// lines and refuses the others, which is the result; the five lines still take their powers.
TEST_F(ClientLaserServer, AnOlderUnitTakesItsPowersLineByLine)
{
    kp::testing::SetSimulatorSetting("DeviceInfo", "Version", "V2.90", "QxQM5RLaser.ini");
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                     reinterpret_cast<void**>(&laser)));
    ASSERT_EQ(S_OK, laser->Connect(0));
    CComBSTR version;
    ASSERT_EQ(S_OK, laser->ReadVersion(&version));
    EXPECT_EQ(0, std::u16string_view(version.m_str).compare(u"V2.90"));
    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    constexpr HRESULT kNoAccessory = HRESULT(0xE01004BCu);
    EXPECT_EQ(kNoAccessory, laser->SetLaserPowers(10, 20, 30, 40, 50, 0, 0, 0));
    double p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(kNoAccessory, laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]));
    EXPECT_EQ((std::vector<double>{10, 20, 30, 40, 50, 0, 0, 0}), std::vector<double>(p, p + 8));
}

TEST_F(ClientLaserServer, ALaserTakenFromALockedRootSharesItsCookie)
{
    CComPtr<IKavroQx> root;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root)));
    ASSERT_EQ(S_OK, root->LockDevice(50));
    CComBSTR rootCookie;
    ASSERT_EQ(S_OK, root->get__LockCookie(&rootCookie));
    ASSERT_EQ(S_OK, root->get_QM5RLaser(&laser));
    CComBSTR laserCookie;
    ASSERT_EQ(S_OK, laser->get__LockCookie(&laserCookie));
    EXPECT_EQ(0, std::u16string_view(rootCookie.m_str).compare(laserCookie.m_str));
    ASSERT_EQ(S_OK, laser->Connect(0));
    ASSERT_EQ(S_OK, laser->LockDevice(50));
    EXPECT_EQ(S_OK, root->SendData(CComBSTR(u"0500_QM5R:1140,1")));
    laser->UnlockDevice();
    root->UnlockDevice();
    // The lock texts that reached both windows are decoded before the objects go.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 300) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(2);
    }
}


// The unit keeps shutters 1-4 and 6 closed after loading (5 open on a 100/0 unit), and "1142"
// closes every shutter: the composed status, the pages and the "29An" replies all say so.
TEST_F(ClientLaserServer, ShuttersReadAsTheUnitHoldsThemAfterLoadAndInterlockReset)
{
    CComPtr<IKavroQx> root;
    ConnectWithTheLightPathAway(root);
    if (HasFatalFailure()) return;
    EXPECT_EQ(0x10, OpenShutters()) << "the composed status";
    EXPECT_EQ(0x10, OpenShutterReplies());
    AwaitAPageAfterEarlierCommands();
    EXPECT_EQ(0x10, OpenShutters()) << "the first pages";

    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    ASSERT_EQ(S_OK, laser->ResetInterlock());
    ASSERT_TRUE(PumpUntil([&] { return OpenShutters() != 0x10; }));
    EXPECT_EQ(0, OpenShutters()) << "every shutter closed by the reset";
    EXPECT_EQ(0, OpenShutterReplies());

    ASSERT_EQ(S_OK, laser->put__IsOpenShutter(0x1F));
    EXPECT_EQ(0x1F, OpenShutterReplies());
    // The object takes no shutter byte within 125 ms of its own shutter command.
    const DWORD opened = GetTickCount();
    PumpUntil([&] { return GetTickCount() - opened > 200; });
    ASSERT_EQ(S_OK, laser->ResetInterlock());
    ASSERT_TRUE(PumpUntil([&] { return OpenShutters() != 0x1F; }));
    EXPECT_EQ(0, OpenShutters()) << "every shutter closed by the reset";
    EXPECT_EQ(0, OpenShutterReplies());
}

// Under analog control the unit reports no power, on its pages as in its "29Bx" replies, and
// answers "1B54", from which the server builds the sequence bit of its composed status.
TEST_F(ClientLaserServer, PowersReadTheSameFromRepliesAndPagesUnderAnalogControl)
{
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QM5RLaser, nullptr, CLSCTX_ALL, IID_IQM5RLaser,
                                     reinterpret_cast<void**>(&laser)));
    ASSERT_EQ(S_OK, laser->Connect(0));
    EXPECT_EQ("0", Unit("1B54"));
    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    ASSERT_EQ(S_OK, laser->SetLaserPower(2, 50.0));
    double reply = -1;
    ASSERT_EQ(S_OK, laser->GetLaserPower(2, &reply));
    EXPECT_EQ(50.0, reply);

    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(0)));
    AwaitAPageAfterEarlierCommands();
    ASSERT_EQ(S_OK, laser->GetLaserPower(2, &reply));
    double p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]);
    EXPECT_EQ(0.0, reply);
    EXPECT_EQ(reply, p[1]) << "the powers the pages brought";
}

// Each field of the unit's page, moved by a command sent past the object (as another client or
// the unit's own panel would) and read through the object's decoder: what the object shows must
// be what the unit reports, and a power the pages bring must match the unit's "29Bx" answer.
TEST_F(ClientLaserServer, EveryPageFieldReachesTheObjectAsTheUnitMeansIt)
{
    CComPtr<IKavroQx> root;
    ConnectWithTheLightPathAway(root);
    if (HasFatalFailure()) return;

    auto status = [&](auto get) {
        return [this, get] {
            EnumStatus v = EnumStatus(-1);
            (laser.p->*get)(&v);
            return LONG(v);
        };
    };
    auto line1 = [&] {  // tenths, from the pages; -1 when the unit's answer differs
        double p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        laser->GetLaserPowers(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]);
        double reply = -2;
        laser->GetLaserPower(1, &reply);
        return reply == p[0] ? LONG(p[0] * 10) : -1;
    };
    auto fiber = [&] {
        LONG v = -1;
        laser->get__FiberSwitcherPosition(&v);
        return v;
    };
    const std::function<LONG()> interlocked = status(&IQM5RLaser::get__IsInterlocked);
    const std::function<LONG()> controlled = status(&IQM5RLaser::get__IsControlled);
    const std::function<LONG()> powerMode = status(&IQM5RLaser::get__IsLaserPowerSettingMode);
    const std::function<LONG()> shutters = [&] { return OpenShutters(); };
    struct Read {
        const char* what;
        std::function<LONG()> value;
        LONG expected;
    };
    struct Row {
        const char* command;
        std::vector<Read> reads;
    };
    const Row rows[] = {
        {"1140,1", {{"control", controlled, 1}}},
        {"1141,0", {{"interlock", interlocked, 0}}},
        {"1141,1", {{"interlock", interlocked, 1}}},
        {"1142,0", {{"interlock", interlocked, 0}, {"shutters", shutters, 0}}},
        {"21A3,1,0,0", {{"shutters", shutters, 0x04}}},
        {"21A5,1,0,0", {{"shutters", shutters, 0x14}}},
        {"21A3,0,0,0", {{"shutters", shutters, 0x10}}},
        {"1350,1", {{"power-setting mode", powerMode, 1}}},
        {"1350,0", {{"power-setting mode", powerMode, 0}}},
        {"21B0,250,0,0", {{"line 1", line1, 250}}},
        {"1140,2", {{"control", controlled, 0}, {"line 1 under analog control", line1, 0}}},
        {"1140,1", {{"control", controlled, 1}, {"line 1", line1, 250}}},
        {"21A0,2,0,0", {{"fibre output", fiber, 1}, {"control", controlled, 0}}},
        {"21A0,1,0,0", {{"fibre output", fiber, 0}, {"control", controlled, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_EQ("", Unit(row.command, false));
        for (const Read& r : row.reads) {
            LONG seen = -1;
            EXPECT_TRUE(PumpUntil([&] { return (seen = r.value()) == r.expected; }))
                << r.what << ": " << seen << " where the unit holds " << r.expected;
        }
    }
}

}  // namespace
