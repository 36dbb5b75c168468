// The lasers object through the microscope root and the server program, with the simulator's
// text laser unit on a pseudo-terminal: connecting, the polls that report the shutter kind and
// state, and a shutter command.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "idl/KavroQx.h"
#include "platform/base/bstr.h"
#include "platform/base/clock.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"
#include "tests/integration/text_laser_bridge.h"

namespace {

// The unit's pseudo-terminal is mapped to this port and the tests pass the same number to Connect,
// so both must use this constant.
constexpr int kPort = 3;
using kp::testing::TextLaserBridge;

// Waits on a single-threaded apartment, where calls and status texts arrive as window messages:
// each round empties the queue before it asks `done`, or the awaited state might never change.
// `done` is asked at least once, even when `ms` is 0.
bool PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (done()) return true;
        // The unsigned difference stays right when the tick count wraps past zero during the wait.
        if (GetTickCount() - start >= ms) return false;
        Sleep(2);
    }
}

// SetUp only prepares the files. Each test calls StartUnitAndLasers itself, so that it can first
// edit the command file the unit loads.
class ClientLasersServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // systemd sets these two variables for its services; without them the server started here
        // cannot take itself for one.
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        // The text unit's drawn reply times outlast the server's line reads.
        EditCommandIni("WaitTime", "isRandomTime", "0");
    }
    // Sets a key of the unit's command file before the simulator loads it.
    static void EditCommandIni(const std::string& section, const std::string& key, const std::string& value)
    {
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::stringstream text;
        // The temporary stream closes at the end of this statement, before the same file is opened
        // for writing below.
        text << std::ifstream(path).rdbuf();
        std::string ini = text.str();
        const size_t head = ini.find("[" + section + "]\n");
        // A failed check leaves only this helper, with the file unwritten; the calling test is
        // marked failed but runs on.
        ASSERT_NE(head, std::string::npos) << section;
        // The leading newline ties the match to the start of a line, so a longer key with the same
        // ending is not taken. The newline that ends the section header serves for the first key.
        const size_t at = ini.find("\n" + key + "=", head);
        ASSERT_NE(at, std::string::npos) << key;
        // In the last section no further header is found, and npos, the largest size_t, lets the
        // check pass.
        ASSERT_LT(at, ini.find("\n[", head + 1)) << key << " outside [" << section << "]";
        // With the newline at 100, "isRandomTime=1" fills 101 to 114 and `end` is 115, so 115 -
        // 100 - 1 = 14 characters are replaced and both newlines stay. On a last line without a
        // newline, replace stops at the end of the text.
        const size_t end = ini.find('\n', at + 1);
        ini.replace(at + 1, end - at - 1, key + "=" + value);
        std::ofstream(path, std::ios::trunc) << ini;
    }
    // The unit on the pseudo-terminal, the server registered and the lasers object made.
    void StartUnitAndLasers()
    {
        pty.MapPort(kPort);
        bridge = std::make_unique<TextLaserBridge>(pty);
        ASSERT_TRUE(bridge->Loaded());

        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // Set only after COM has started, so TearDown calls CoUninitialize only to match a
        // successful start.
        coInitialized = true;
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root)));
        ASSERT_EQ(S_OK, root->get_Lasers(&lasers));
    }
    void TearDown() override
    {
        // The proxies must go before CoUninitialize; left to the members' destructors, they would
        // be released after it.
        lasers.Release();
        root.Release();
        if (!coInitialized) return;
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
        // The bridge carries the unit's side of the line, so it stays until the server has had its
        // time to end.
        bridge.reset();
    }
    // The result code is dropped: a getter that fails without writing leaves -99, which matches no
    // expected value.
    LONG Get(HRESULT (ILasers::*getter)(LONG*))
    {
        LONG v = -99;
        (lasers.p->*getter)(&v);
        return v;
    }
    template <class E>
    LONG GetEnum(HRESULT (ILasers::*getter)(E*))
    {
        E v = E(-99);
        (lasers.p->*getter)(&v);
        return LONG(v);
    }

    kp::testing::PseudoTerminal pty;
    // Built on `pty` and declared after it, so it is destroyed first even when TearDown returns
    // early.
    std::unique_ptr<TextLaserBridge> bridge;
    bool coInitialized = false;
    CComPtr<IKavroQx> root;
    CComPtr<ILasers> lasers;
};

TEST_F(ClientLasersServer, ConnectsAndFollowsThePolls)
{
    StartUnitAndLasers();
    ASSERT_EQ(S_OK, lasers->Connect(-1, kPort));
    EXPECT_EQ(1, GetEnum(&ILasers::get__IsMounted));
    ASSERT_EQ(S_OK, lasers->put__PowerCntlAccessory(EnumLaserPowerType(1)));
    // The kind arrives with the polls after Connect has returned, hence the wait. This unit
    // reports 2; the one with Mode 1 reports 3.
    ASSERT_TRUE(PumpUntil([&] { return GetEnum(&ILasers::get__ShutterType) == 2; }, 30000))
        << "shutter type " << GetEnum(&ILasers::get__ShutterType);

    // The value is a mask: 4 is bit 2, the third shutter, which this kind of unit is sent as
    // "cTSO3".
    ASSERT_EQ(S_OK, lasers->put__IsOpenShutter(4));
    ASSERT_TRUE(PumpUntil([&] { return Get(&ILasers::get__IsOpenShutter) == 4; }, 30000))
        << "open " << Get(&ILasers::get__IsOpenShutter);
    const std::vector<std::string> lines = bridge->Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "cTSO3"));

    // Another port's texts leave the object as it is.
    EXPECT_EQ(S_OK, lasers->_OnStatusChanged(CComBSTR(u"DEVICE VALUE: LASER OPEN 7 0")));
    EXPECT_EQ(4, Get(&ILasers::get__IsOpenShutter));
    lasers->Disconnect();
}

TEST_F(ClientLasersServer, AMultiShutterUnitConnectsAndOpensSeveralShutters)
{
    // Has to precede StartUnitAndLasers, which loads the unit with the file as it then stands.
    EditCommandIni("LaserShutter", "Mode", "1");
    StartUnitAndLasers();
    ASSERT_EQ(S_OK, lasers->Connect(-1, kPort));
    EXPECT_EQ(1, GetEnum(&ILasers::get__IsMounted));
    ASSERT_EQ(S_OK, lasers->put__PowerCntlAccessory(EnumLaserPowerType(1)));
    ASSERT_TRUE(PumpUntil([&] { return GetEnum(&ILasers::get__ShutterType) == 3; }, 30000))
        << "shutter type " << GetEnum(&ILasers::get__ShutterType);

    // Each mask reaches the unit and comes back through the polls' state reads.
    for (LONG mask : {5, 6, 0}) {
        SCOPED_TRACE(mask);
        // 5 opens shutters 1 and 3, 6 opens 2 and 3, and 0 closes all. Each mask differs from the
        // one before, so the wait cannot end on the old state. This kind takes the whole mask in
        // one command, such as "cTSD5".
        ASSERT_EQ(S_OK, lasers->put__IsOpenShutter(mask));
        ASSERT_TRUE(PumpUntil([&] { return Get(&ILasers::get__IsOpenShutter) == mask; }, 30000))
            << "open " << Get(&ILasers::get__IsOpenShutter);
        const std::vector<std::string> lines = bridge->Lines();
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "cTSD" + std::to_string(mask)));
    }
    lasers->Disconnect();
}

TEST_F(ClientLasersServer, ReadsAnswerWithTheirWholeValue)
{
    EditCommandIni("LaserShutter", "Version", "V2.47");
    EditCommandIni("LaserShutter", "ProgramName", "Unit-7b");
    StartUnitAndLasers();
    ASSERT_EQ(S_OK, lasers->Connect(-1, kPort));
    ASSERT_EQ(1, GetEnum(&ILasers::get__IsMounted));
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, lasers->get__Device(&device));
    CComBSTR cookie;
    // The commands below go straight to the device, past the lasers object, but under that
    // object's own cookie.
    ASSERT_EQ(S_OK, lasers->get__LockCookie(&cookie));
    // Two slots get values of different lengths, so a reply cut short or taken from the other slot
    // shows in the reads below.
    ASSERT_EQ(S_OK, device->SendStringData(cookie, CComBSTR(u"LASER_TIME,cTTS2:500"), nullptr));
    ASSERT_EQ(S_OK, device->SendStringData(cookie, CComBSTR(u"LASER_TIME,cTTS3:7"), nullptr));

    struct Read {
        const char* command;
        const char* answer;
    };
    const Read reads[] = {
        {"LASER_TIME,rTTS2", "500"},  {"LASER_TIME,rTTS3", "7"},   {"LASER_VER,rVER", "V2.47"},
        {"LASER_NAME,rPNM", "Unit-7b"}, {"LASER_SW,rTSW", "1"},     {"LASER_EYE,rTES", "0"},
        {"LASER_CTL,rTEX", "0"},       {"LASER_ST,rTSR", "0"},
    };
    for (const Read& r : reads) {
        // No expected answer is "-", so a call that succeeds without writing an answer still fails
        // the comparison.
        CComBSTR answer(u"-");
        EXPECT_EQ(S_OK, device->GetStringData(cookie, CComBSTR(r.command), &answer))
            << r.command;
        EXPECT_EQ(r.answer, kp::bstr::ToUtf8(answer)) << r.command;
    }
    lasers->Disconnect();
}

}  // namespace
