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
#include "platform/base/clock.h"
#include "platform/com/runtime/apartment.h"
#include "platform/module/library_loader.h"
#include "platform/testing/pseudo_terminal.h"
#include "platform/testing/sandbox.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"
#include "tests/integration/text_laser_bridge.h"

namespace {

constexpr int kPort = 3;
using kp::testing::TextLaserBridge;

bool PumpUntil(const std::function<bool()>& done, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (done()) return true;
        if (GetTickCount() - start >= ms) return false;
        Sleep(2);
    }
}

class ClientLasersServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        // The text unit's drawn reply times outlast the server's line reads.
        const std::string path = kp::testing::Sandbox::InstallBinDir() + "/QxCommand.ini";
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string ini = text.str();
        const size_t at = ini.find("isRandomTime=1");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 14, "isRandomTime=0");
        std::ofstream(path, std::ios::trunc) << ini;
        pty.MapPort(kPort);
        bridge = std::make_unique<TextLaserBridge>(pty);
        ASSERT_TRUE(bridge->Loaded());

        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKolParam2.so"));
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
    }
    void TearDown() override
    {
        lasers.Release();
        root.Release();
        CoUninitialize();
        EXPECT_TRUE(kp::testing::LetTheServersEnd()) << "the server did not end after its clients let go";
        bridge.reset();
    }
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
    std::unique_ptr<TextLaserBridge> bridge;
    CComPtr<IKavroQx> root;
    CComPtr<ILasers> lasers;
};

TEST_F(ClientLasersServer, ConnectsAndFollowsThePolls)
{
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root)));
    ASSERT_EQ(S_OK, root->get_Lasers(&lasers));
    ASSERT_EQ(S_OK, lasers->Connect(-1, kPort));
    EXPECT_EQ(1, GetEnum(&ILasers::get__IsMounted));
    ASSERT_EQ(S_OK, lasers->put__PowerCntlAccessory(EnumLaserPowerType(1)));
    ASSERT_TRUE(PumpUntil([&] { return GetEnum(&ILasers::get__ShutterType) == 2; }, 10000))
        << "shutter type " << GetEnum(&ILasers::get__ShutterType);

    ASSERT_EQ(S_OK, lasers->put__IsOpenShutter(4));
    ASSERT_TRUE(PumpUntil([&] { return Get(&ILasers::get__IsOpenShutter) == 4; }, 10000))
        << "open " << Get(&ILasers::get__IsOpenShutter);
    const std::vector<std::string> lines = bridge->Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "cTSO3"));

    // Another port's texts leave the object as it is.
    EXPECT_EQ(S_OK, lasers->_OnStatusChanged(CComBSTR(u"DEVICE VALUE: LASER OPEN 7 0")));
    EXPECT_EQ(4, Get(&ILasers::get__IsOpenShutter));
    lasers->Disconnect();
}

}  // namespace
