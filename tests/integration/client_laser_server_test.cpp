// The laser unit root against the server program and the simulated laser unit, in real
// processes: the unit it binds, connecting, powers set and read back, and the lock cookie it
// shares with a microscope root.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "idl/KavroQx.h"
#include "platform/base/clock.h"
#include "platform/com/runtime/apartment.h"
#include "tests/client/root/root_fixture.h"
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
    EXPECT_EQ(0, std::u16string_view(version.m_str).compare(u"1.0.0"));
    ASSERT_EQ(S_OK, laser->put__IsControlled(EnumStatus(1)));
    // Older firmware: one command per line. The simulated unit has five lines and refuses
    // the others, which is the result; the five lines still take their powers.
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

}  // namespace
