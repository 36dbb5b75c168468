// The presets object from the library, handed out by the root, against the server program and
// the simulator: an observation mode turns the nosepiece and moves Z, and putting things back
// restores both, as often as it is asked; recipe progress that another client broadcasts
// reaches the object on the root's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "client/presets/observation_mode_record.h"
#include "idl/KavroQx.h"
#include "idl/KolParam2.h"
#include "platform/base/text.h"
#include "platform/testing/child_process.h"
#include "tests/integration/presets_server_fixture.h"

namespace {

using kp::testing::Text;

// Another client of the server: broadcasts each line it hears as a status text.
KP_TEST_CHILD(Broadcaster)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComPtr<IKavroQxDevices> devices;
    devices.p = kp::testing::ActivateDevices();
    CComPtr<IKavroQxDevice> scope;
    if (devices) devices->get_Item(0, &scope);
    CComQIPtr<IDevice> device(scope);
    kp::testing::ChildSay(device ? "ready" : "no device");
    for (std::string line = kp::testing::ChildHear(); !line.empty(); line = kp::testing::ChildHear()) {
        kp::testing::ChildSay(kp::testing::Hex(device->SendStatusData(nullptr, Text(line), StatusTrue)));
    }
    device.Release();
    scope.Release();
    devices.Release();
    CoUninitialize();
    return 0;
}

// Notes the thread of each value-changed event of the parameter it is advised to.
class ThreadSink final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IKolParameterEvents) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (dispid == 1) {
            thread = GetCurrentThreadId();
            ++events;
        }
        return S_OK;
    }

    std::atomic<int> events{0};
    std::atomic<DWORD> thread{0};
};

using PresetsServer = kp::testing::PresetsServerTest;

TEST_F(PresetsServer, AModeTurnsTheNosepieceThenMovesZAndResetsPutBothBack)
{
    const LONG nosepiece = Query("29A0");
    const LONG z = Query("29AB");
    ASSERT_NE(3, nosepiece);
    ASSERT_NE(100000, z);

    constexpr LONG u = presets::kUnset;
    ASSERT_EQ(S_OK, presets->SaveObservationMode(Text("Nose3"), 3, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u,
                                                 100000, u, u, u, u, u));
    // The controller shows a move ended on its next motion round, after the move's final reply:
    // on a busy machine that round comes late, so each check waits for the state it reads.
    auto standsAt = [&](LONG turret, LONG focus) {
        return Query("29A0") == turret && Query("29AB") == focus && DeviceLong("STS:06") == 0;
    };
    EXPECT_EQ(S_OK, presets->RunObservationMode(Text("Nose3")));
    EXPECT_TRUE(PumpUntil([&] { return standsAt(3, 100000); }, 30000));
    EXPECT_EQ(3, Query("29A0"));
    EXPECT_EQ(100000, Query("29AB"));
    EXPECT_EQ(0, DeviceLong("STS:06"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(S_OK, presets->ResetObservationMode());
        EXPECT_TRUE(PumpUntil([&] { return standsAt(nosepiece, z); }, 30000));
        EXPECT_EQ(nosepiece, Query("29A0"));
        EXPECT_EQ(z, Query("29AB"));
        EXPECT_EQ(0, DeviceLong("STS:06"));
    }
}

// A mode that moves the TIRF mirror captures where the mirror stood, from the live page, and
// putting things back returns it there, whichever way it stood.
TEST_F(PresetsServer, AModeMovesTheTirfMirrorAndResetPutsItBack)
{
    struct Case {
        const char* what;
        const char* before;  // the command that places the mirror
        LONG mode;           // the mode's field: 1 in, 0 out
        LONG standsAt;       // "29A7" before the run: 1 in, 2 out
        LONG movedTo;
    } cases[] = {
        {"in, taken out", "21A7,1,0,0", 0, 1, 2},
        {"out, put in", "21A7,2,0,0", 1, 2, 1},
    };
    constexpr LONG u = presets::kUnset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, device->SendStringData(cookie, Text(c.before), nullptr));
        ASSERT_EQ(c.standsAt, Query("29A7"));
        // The capture reads the page the server holds; wait until it shows the mirror there.
        ASSERT_TRUE(PumpUntil([&] { return (DeviceLong("STL:12") >> 2 & 3) == c.standsAt; }, 20000));
        ASSERT_EQ(S_OK, presets->SaveObservationMode(Text(c.what), u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u,
                                                     u, u, u, u, c.mode));
        EXPECT_EQ(S_OK, presets->RunObservationMode(Text(c.what)));
        EXPECT_EQ(c.movedTo, Query("29A7"));
        EXPECT_EQ(S_OK, presets->ResetObservationMode());
        EXPECT_EQ(c.standsAt, Query("29A7"));
    }
}

TEST_F(PresetsServer, ProgressAnotherClientBroadcastsFiresResumeEnabledOnTheRootsThread)
{
    static ThreadSink resumable;  // the object may release it late
    CComVariant parameter;
    ASSERT_EQ(S_OK, presets->get_IsResumeEnabled(&parameter));
    ASSERT_EQ(VT_DISPATCH, parameter.vt);
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(parameter.pdispVal, static_cast<IDispatch*>(&resumable), IID_IKolParameterEvents, &cookie));

    kp::testing::Child other = kp::testing::Child::Start("Broadcaster");
    other.ExpectLine("ready", 30000);
    other.Say("DEVICE VALUE: RECIPE CHANGED 1 0 7 0 0 0 0 0");
    other.ExpectLine("0x00000000", 20000);
    ASSERT_TRUE(PumpUntil([&] { return resumable.events == 1; }, 10000));
    EXPECT_EQ(GetCurrentThreadId(), resumable.thread.load());
    LONG line = 0;
    EXPECT_EQ(S_OK, presets->get__LinePointer(&line));
    EXPECT_EQ(7, line);
    other.Say("");
    EXPECT_EQ(0, other.Wait(20000));
    AtlUnadvise(parameter.pdispVal, IID_IKolParameterEvents, cookie);
}

}  // namespace
