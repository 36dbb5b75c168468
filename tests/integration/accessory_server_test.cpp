// Accessories on the templates against the server program and the simulator: the root hands
// out the library's light path drive and drives, whose commands reach the simulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"
#include "tests/client/support/event_recorder.h"
#include "tests/integration/library_server_fixture.h"

namespace {

// Each test makes the root itself.
class AccessoryServer : public kp::testing::LibraryServerTest {
protected:
    AccessoryServer() : LibraryServerTest({.root = false}) {}

    kp::testing::EventRecorder events;
};

TEST_F(AccessoryServer, LightPathDriveMovesThroughTheSimulator)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<ILightPathDrive> drive;
    ASSERT_EQ(S_OK, root->get_LightPathDrive(&drive));
    EnumAccessory type = AccessoryNone;
    EXPECT_EQ(S_OK, drive->get_Type(&type));
    EXPECT_EQ(AccessoryLightPathDrive, type);
    CComBSTR name;
    EXPECT_EQ(S_OK, drive->get_Name(&name));
    EXPECT_EQ("LightPathDrive", kp::text::ToUtf8(name));

    VARIANT param;
    ASSERT_EQ(S_OK, drive->get_Position(&param));
    ASSERT_EQ(S_OK, events.Watch(param));
    VARIANT three;
    three.vt = VT_I4;
    three.lVal = 3;
    EXPECT_EQ(S_OK, drive->put_Position(three));
    EXPECT_EQ(2, events.valueEvents.load());
    EXPECT_EQ(3, Query("29A9"));

    SetErrorInfo(0, nullptr);
    EXPECT_EQ(HRESULT(0xE01004BB), drive->put__Position(8));
    CComPtr<IErrorInfo> info;
    EXPECT_EQ(S_OK, GetErrorInfo(0, &info));
    LONG position = 0;
    EXPECT_EQ(S_OK, drive->get__Position(&position));
    EXPECT_EQ(3, position);
    EXPECT_EQ(2, events.valueEvents.load());
    VariantClear(&param);
}

TEST_F(AccessoryServer, TheAnalyzerDecidesFromWhereTheTurretStandsNow)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IAnalyzer> analyzer;
    ASSERT_EQ(S_OK, root->get_Analyzer(&analyzer));
    // Turret 1 in the lower place, where the analyzer (code 1 at position 1) is looked for.
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"12A3")));
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"21A3,3,0,0")));
    EXPECT_EQ(3, Query("29A3"));
    // Another client steps the turret on.
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"22A3,1,0,0")));
    EXPECT_EQ(S_OK, analyzer->Insert());
    EXPECT_EQ(1, Query("29A3"));
    EXPECT_EQ(S_OK, analyzer->Extract());
    EXPECT_EQ(4, Query("29A3"));  // back where the turret stood before the insert

    // The analyzer taken out by a step elsewhere: Extract leaves the turret alone.
    EXPECT_EQ(S_OK, analyzer->Insert());
    EXPECT_EQ(1, Query("29A3"));
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"22A3,1,0,0")));
    EXPECT_EQ(S_OK, analyzer->Extract());
    EXPECT_EQ(2, Query("29A3"));
}

// The name of the client check a thread of this process registers.
std::string CheckName(DWORD thread)
{
    return "Global\\KavroQxSClientCheck-" + std::to_string(getpid()) + "_" + std::to_string(thread);
}

// 1 while the server's watch does not hold `name` in its list (never registered, or taken).
LONG IsNewCheck(IDevice* device, const std::string& name)
{
    CComBSTR cookie(u""), text(kp::text::ToUtf16(name).c_str());
    LONG isNew = -1;
    return device->GetLongData(cookie, text, &isNew) == S_OK ? isNew : -1;
}

bool WaitUntil(const std::function<bool()>& done)
{
    for (const DWORD start = GetTickCount(); !done() && GetTickCount() - start < 30000;) Sleep(5);
    return done();
}

// The server's watch takes the client checks one after another, the root's first. Once the
// root has gone it waits on the drive's, which the thread that linked it, ended by then, must
// not leave abandoned (the watch would take the client for dead); released on another thread,
// it is taken, and the watch goes on.
TEST_F(AccessoryServer, AccessoryLinkedOnOneThreadAndReleasedOnAnotherLeavesTheServerRunning)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IDevice> device;  // keeps the server once the root has gone
    ASSERT_EQ(S_OK, root->get__Device(&device));
    const std::string rootsCheck = CheckName(GetCurrentThreadId());
    ASSERT_EQ(0, IsNewCheck(device, rootsCheck));
    ILightPathDrive* drive = nullptr;
    DWORD linker = 0;
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        linker = GetCurrentThreadId();
        root->get_LightPathDrive(&drive);  // created and linked here
        CoUninitialize();
    }).join();
    ASSERT_TRUE(drive);
    const std::string drivesCheck = CheckName(linker);
    ASSERT_EQ(0, IsNewCheck(device, drivesCheck)) << "the drive registered no client check";
    const pid_t server = kp::testing::FindServer();
    ASSERT_NE(0, server);
    root.Release();
    ASSERT_TRUE(WaitUntil([&] { return IsNewCheck(device, rootsCheck) == 1; })) << "the watch never took the root's";
    std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        drive->Release();
        CoUninitialize();
    }).join();
    ASSERT_TRUE(WaitUntil([&] { return IsNewCheck(device, drivesCheck) == 1; })) << "the watch never took it";

    // A check registered now is taken in its turn: the watch did not stop at the drive's.
    const std::string next = CheckName(linker + 1000000);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, next.c_str());
    ASSERT_NE(nullptr, mutex);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    CComBSTR cookie(u""), text(kp::text::ToUtf16(next).c_str());
    ASSERT_EQ(1, IsNewCheck(device, next));
    ASSERT_EQ(S_OK, device->SendLongData(cookie, text, 1));
    EXPECT_EQ(0, IsNewCheck(device, next));
    ReleaseMutex(mutex);
    EXPECT_TRUE(WaitUntil([&] { return IsNewCheck(device, next) == 1; })) << "the watch has stopped";
    CloseHandle(mutex);
    EXPECT_EQ(server, kp::testing::FindServer());
}

// The library's own piezo Z drive and TIRF.
using DriveServer = AccessoryServer;

TEST_F(DriveServer, PiezoMovesTheSimulatorAndRereadsItsPosition)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<IPiezoZDrive> piezo;
    ASSERT_EQ(S_OK, root->get_PiezoZDrive(&piezo));
    CComBSTR name;
    EXPECT_EQ(S_OK, piezo->get_Name(&name));
    EXPECT_EQ("Piezo ZDrive", kp::text::ToUtf8(name));
    VARIANT target;
    target.vt = VT_I4;
    target.lVal = 1000;
    EXPECT_EQ(S_OK, piezo->put_Position(target));
    EXPECT_EQ(1000, Query("29AC"));
    LONG position = 0;
    EXPECT_EQ(S_OK, piezo->get__Position(&position));
    EXPECT_EQ(1000, position);
    LONG resolution = 0;
    EXPECT_EQ(S_OK, piezo->get__Resolution(&resolution));
    EXPECT_GT(resolution, 0);
}

// The shipped simulator has the TIRF mirror but not its beam positioner: the mirror moves, the
// beam commands fail as absent, and the unit does not count as mounted.
TEST_F(DriveServer, TIRFMirrorMovesWithoutThePositioner)
{
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<ITIRF> tirf;
    ASSERT_EQ(S_OK, root->get_TIRF(&tirf));
    EXPECT_EQ(HRESULT(0xE01004BC), tirf->MoveAbsolute(5000));
    EXPECT_EQ(S_OK, tirf->Insert());
    EXPECT_EQ(1, Query("29A7"));
    EXPECT_EQ(S_OK, tirf->Extract());
    EXPECT_EQ(2, Query("29A7"));
    EnumStatus inserted = EnumStatus(-1);
    EXPECT_EQ(S_OK, tirf->get__IsInserted(&inserted));
    EXPECT_EQ(EnumStatus(0), inserted);
    EnumStatus mounted = EnumStatus(-1);
    EXPECT_EQ(S_OK, tirf->get__IsMounted(&mounted));
    EXPECT_EQ(EnumStatus(0), mounted);
}

// The nosepiece without the focus hold answers under A0 alone; the live pages must not send the
// client to A1, where every move would be refused.
TEST_F(AccessoryServer, NosepieceWithoutLyraKeepsMovingAfterTheLivePages)
{
    kp::testing::SetSimulatorSetting("InstallationStatus", "Objectives", "2");
    ASSERT_EQ(S_OK, MakeRoot(root));
    CComPtr<INosepiece> nosepiece;
    ASSERT_EQ(S_OK, root->get_Nosepiece(&nosepiece));
    EnumStatus state = StatusUnknown;
    EXPECT_EQ(S_OK, nosepiece->get__IsMounted(&state));
    EXPECT_EQ(StatusTrue, state);

    // A turn that only the live pages report to the object.
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    CComBSTR cookie;
    ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));
    ASSERT_EQ(S_OK, device->SendStringData(cookie, CComBSTR(u"21A0,4,0,0"), nullptr));
    ASSERT_TRUE(PumpUntil(
        [&] {
            LONG position = 0;
            return nosepiece->get__Position(&position) == S_OK && position == 4;
        },
        20000));

    // The simulator shows a turn ended at its motion thread's next round, which may come after
    // the final reply on a busy machine: wait for the position, not for a time.
    EXPECT_EQ(S_OK, nosepiece->put__Position(2));
    EXPECT_TRUE(PumpUntil([&] { return Query("29A0") == 2; }, 20000)) << Query("29A0");
    EXPECT_EQ(S_OK, nosepiece->Forward());
    EXPECT_TRUE(PumpUntil([&] { return Query("29A0") == 3; }, 20000)) << Query("29A0");
}

}  // namespace
