// The library's own Z and X drives against the server program and the simulator, in two
// client processes: a focus move read back from the simulator, and an X soft limit written by
// one client and seen by the other through the server's broadcast.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "idl/KavroQx.h"
#include "idl/KolParam2.h"
#include "platform/base/text.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/integration/library_server_fixture.h"
#include "tests/platform/service/service_test_support.h"

namespace {

using kp::testing::Child;
using kp::testing::Hex;
using kp::testing::PumpFor;

// Client B: a root and its X drive in a second process, driven line by line.
KP_TEST_CHILD(DriveClient)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    static kp::testing::CLockSink* sink = new kp::testing::CLockSink;  // the server may release it late
    CComPtr<IKavroQx> root;
    HRESULT hr = CoCreateInstance(CLSID_KavroQx, nullptr, CLSCTX_ALL, IID_IKavroQx, reinterpret_cast<void**>(&root));
    CComPtr<IXDrive> x;
    if (SUCCEEDED(hr)) hr = root->get_XDrive(&x);
    kp::testing::ChildSay("made " + Hex(hr));
    if (FAILED(hr)) return 1;
    kp::testing::Advise(root, *sink);
    for (std::string line = kp::testing::ChildHear(); !line.empty(); line = kp::testing::ChildHear()) {
        if (line.rfind("pump ", 0) == 0) {
            PumpFor(DWORD(std::stoi(line.substr(5))));
            kp::testing::ChildSay("pumped");
        } else if (line == "limits") {
            LONG lower = 0, upper = 0;
            x->get__LowerLimit(&lower);
            x->get__UpperLimit(&upper);
            kp::testing::ChildSay(std::to_string(lower) + " " + std::to_string(upper));
        }
    }
    return 0;
}

// Each test makes the root itself, one of them after changing the simulator's settings.
class DriveServer : public kp::testing::LibraryServerTest {
protected:
    DriveServer() : LibraryServerTest({.root = false}) {}

    // Puts the simulator's software limits in force (its shipped settings have them off).
    static void EnableSimulatorLimits() { kp::testing::SetSimulatorSetting("DeviceInfo", "LimitFlag", "1"); }
    // The piezo's moves take as long as their reply: two seconds, long enough to be seen.
    static void SlowPiezoMoves() { kp::testing::SetSimulatorSetting("CommandInfo", "0x21AC", "2000,2000,0,0,0,0,"); }

    // Starts a move through the root's device without waiting for it, as the root's own
    // multi-axis moves do.
    void StartMove(IDevice* device, const char* move)
    {
        CComQIPtr<IKavroQxDevice> controller(device);
        ASSERT_TRUE(controller);
        ASSERT_EQ(S_OK, controller->put_Overlapped(1));
        CComBSTR cookie(u""), command(kp::text::ToUtf16(move).c_str()), argument(u"");
        EXPECT_EQ(S_OK, device->SendStringData(cookie, command, argument));
        ASSERT_EQ(S_OK, controller->put_Overlapped(0));
    }
    static EnumStatus Flag(IDevice* device, const char16_t* text)
    {
        CComBSTR cookie(u""), command(text);
        EnumStatus value = EnumStatus(0);
        device->GetStatusData(cookie, command, &value);
        return value;
    }
    // Polls the flag until it reads `wanted`, for 30 s at most.
    static bool WaitForFlag(IDevice* device, const char16_t* text, EnumStatus wanted)
    {
        const DWORD start = GetTickCount();
        while (Flag(device, text) != wanted) {
            if (GetTickCount() - start > 30000) return false;
            PumpFor(10);
        }
        return true;
    }
    static void WaitForReplies(IDevice* device)
    {
        CComQIPtr<IKavroQxDevice> controller(device);
        LONG remaining = -1;
        if (controller) controller->WaitForDevice(30000, &remaining);
    }
};

TEST_F(DriveServer, ZMoveReachesTheSimulatorExactly)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IZDrive> z;
    ASSERT_EQ(S_OK, root->get_ZDrive(&z));
    VARIANT target;
    target.vt = VT_I4;
    target.lVal = 1000;
    ASSERT_EQ(S_OK, z->put_Position(target));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "at once" : "after the status texts");
        EXPECT_EQ(1000, Query("29AB"));
        LONG position = 0;
        EXPECT_EQ(S_OK, z->get__Position(&position));
        EXPECT_EQ(1000, position);
        LONG value = 0;
        EXPECT_EQ(S_OK, z->get__Value(&value));
        EXPECT_EQ(1000, value);
        PumpFor(600);
    }
    EnumStatus mounted = EnumStatus(-1);
    EXPECT_EQ(S_OK, z->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(1), mounted);
}

// GetPositionEx waits for the stage to rest; the moves themselves may still run when
// SetPositionEx returns.
TEST_F(DriveServer, RootPositionsReachTheLibrarysDrives)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    EXPECT_EQ(S_OK, root->SetPositionEx(2000, -3000, 1500, 0, 0, PositionChangeXYZ));
    LONG x = 0, y = 0, z = 0, piezo = 0, offset = 0;
    EXPECT_EQ(S_OK, root->GetPositionEx(&x, &y, &z, &piezo, &offset));
    EXPECT_EQ(2000, x);
    EXPECT_EQ(-3000, y);
    EXPECT_EQ(1500, z);
    EXPECT_EQ(2000, Query("29AD"));
    EXPECT_EQ(-3000, Query("29AE"));
    EXPECT_EQ(1500, Query("29AB"));
}

// A client sees Z at rest once it stands at a move's target, and moving while it moves (at
// speed 2, slowed here so the move takes hours: longer than any test).
TEST_F(DriveServer, ClientSeesZMovingUntilItStandsAtTheTarget)
{
    kp::testing::SetSimulatorSetting("Speed", "2", "1");
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    StartMove(device, "21AB,1000,1,0");
    for (const DWORD start = GetTickCount(); Query("29AB") != 1000 && GetTickCount() - start < 30000;) PumpFor(10);
    ASSERT_EQ(1000, Query("29AB"));
    EXPECT_TRUE(WaitForFlag(device, u"STS:01-18", EnumStatus(0)));
    WaitForReplies(device);

    StartMove(device, "21AB,400000,2,0");
    EXPECT_TRUE(WaitForFlag(device, u"STS:01-18", EnumStatus(1))) << "Z never read moving";
    EXPECT_NE(400000, Query("29AB"));
}

// GetPosition returns once the axes rest: never while the piezo still moves.
TEST_F(DriveServer, GetPositionWaitsForThePiezoToRest)
{
    SlowPiezoMoves();
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    StartMove(device, "21AC,100,0,0");
    ASSERT_TRUE(WaitForFlag(device, u"STS:16", EnumStatus(1))) << "the piezo never read moving";
    LONG x = 0, y = 0, z = 0, piezo = 0;
    EXPECT_EQ(S_OK, root->GetPosition(&x, &y, &z, &piezo));
    const std::string report = Reply("29AC");
    EXPECT_EQ("0", report.substr(report.find(',') + 1, 1)) << report;  // the moving word
    WaitForReplies(device);
}

TEST_F(DriveServer, XLimitsAreReadOnlyWhileTheControllerHasNone)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IXDrive> x;
    ASSERT_EQ(S_OK, root->get_XDrive(&x));
    for (bool lower : {true, false}) {
        VARIANT param;
        ASSERT_EQ(S_OK, lower ? x->get_LowerLimit(&param) : x->get_UpperLimit(&param));
        CComQIPtr<IKolParameter> limit(param.pdispVal);
        ASSERT_TRUE(limit);
        VARIANT_BOOL readOnly = VARIANT_FALSE;
        EXPECT_EQ(S_OK, limit->get_IsReadOnly(&readOnly));
        EXPECT_NE(VARIANT_FALSE, readOnly);
        VariantClear(&param);
    }
}

TEST_F(DriveServer, XLowerLimitOfOneClientReachesTheOther)
{
    EnableSimulatorLimits();
    ASSERT_EQ(S_OK, MakeRoot(root));
    Child b = Child::Start("DriveClient");
    b.ExpectLine("made 0x00000000", 30000);
    CComPtr<IXDrive> x;
    ASSERT_EQ(S_OK, root->get_XDrive(&x));
    VARIANT param;
    ASSERT_EQ(S_OK, x->get_LowerLimit(&param));
    CComQIPtr<IKolParameter> limit(param.pdispVal);
    VARIANT_BOOL readOnly = VARIANT_TRUE;
    EXPECT_EQ(S_OK, limit->get_IsReadOnly(&readOnly));
    EXPECT_EQ(VARIANT_FALSE, readOnly);
    VariantClear(&param);

    EXPECT_EQ(S_OK, x->put__LowerLimit(-100000));
    EXPECT_EQ("-100000,550000", Reply("1EAD"));
    // B sees the limit once the server's broadcast reached it, however long that takes.
    std::string seen;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 30000;) {
        if ((seen = Ask(b, "limits")) == "-100000 550000") break;
        EXPECT_EQ("pumped", Ask(b, "pump 20"));
    }
    EXPECT_EQ("-100000 550000", seen);
    PumpFor(300);
    LONG lower = 0;
    EXPECT_EQ(S_OK, x->get__LowerLimit(&lower));
    EXPECT_EQ(-100000, lower);
}

}  // namespace
