// The dia lamp and the controllers from the library, handed out by the root, against the
// server program and the simulator.
#include <cstdio>
#include <string>

#include "idl/KolParam2.h"
#include "tests/integration/library_server_fixture.h"

namespace {

using PanelServer = kp::testing::LibraryServerTest;

TEST_F(PanelServer, TheControllersArePresentAndASwitchIsKept)
{
    CComPtr<IMainController> main;
    ASSERT_EQ(S_OK, root->get_MainController(&main));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, main->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);

    CComPtr<IRemoteController> remote;
    ASSERT_EQ(S_OK, root->get_RemoteController(&remote));
    EXPECT_EQ(S_OK, remote->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    CComPtr<IErgoController> ergo;
    ASSERT_EQ(S_OK, root->get_ErgoController(&ergo));
    EXPECT_EQ(S_OK, ergo->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);

    // Switch 12 disabled and enabled again through the controller's flag list.
    EXPECT_EQ(S_OK, main->put__Index(12));
    EnumStatus enabled = StatusUnknown;
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(StatusFalse));
    EXPECT_EQ(S_OK, main->get__IsSwitchEnabled(&enabled));
    EXPECT_EQ(StatusFalse, enabled);
    EXPECT_EQ(S_OK, main->put__IsSwitchEnabled(StatusTrue));
    EXPECT_EQ(S_OK, main->get__IsSwitchEnabled(&enabled));
    EXPECT_EQ(StatusTrue, enabled);
}

TEST_F(PanelServer, EachErgoSwitchWriteKeepsTheOthers)
{
    // Every switch write reads the flag list back first: a second write must see the first.
    CComPtr<IErgoController> ergo;
    ASSERT_EQ(S_OK, root->get_ErgoController(&ergo));
    EXPECT_EQ(S_OK, ergo->EnableSwitch());
    EnumStatus enabled = StatusUnknown;
    for (LONG index : {1, 2}) {
        EXPECT_EQ(S_OK, ergo->put__Index(index));
        EXPECT_EQ(S_OK, ergo->get__IsSwitchEnabled(&enabled));  // the list is read (and kept)
        EXPECT_EQ(StatusTrue, enabled) << index;
        EXPECT_EQ(S_OK, ergo->put__IsSwitchEnabled(StatusFalse)) << index;
    }
    EXPECT_EQ("1,1,0,0,0,0,0,0,0,0", Reply("0BF2"));
    EXPECT_EQ(S_OK, ergo->put__Index(1));
    EXPECT_EQ(S_OK, ergo->get__IsSwitchEnabled(&enabled));
    EXPECT_EQ(StatusFalse, enabled);
    EXPECT_EQ(S_OK, ergo->EnableSwitch());
}

TEST_F(PanelServer, TheDiaLampTakesItsStep)
{
    CComPtr<IDiaLamp> lamp;
    ASSERT_EQ(S_OK, root->get_DiaLamp(&lamp));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, lamp->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    // Step 12 is the raw value 127, which the simulator keeps on its 10-bit scale.
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    EXPECT_EQ(127 * 1023 / 255, Query("29B6"));
}

// The simulator's settings change before the root is made.
class PanelServerSettings : public kp::testing::LibraryServerTest {
protected:
    PanelServerSettings() : LibraryServerTest({.root = false}) {}
};

// A lamp the controller holds in remote mode: the page marks it controlled (bits 1 and 2 of its
// lamp byte), so the client's lamp reads controlled, and a step change corrects the calibration
// from the measured count.
TEST_F(PanelServerSettings, ALampUnderRemoteControlReadsControlledAndCorrectsItsCalibration)
{
    constexpr const char* kLampKey = "Software\\Kavro\\DoZud\\LampData";
    RegDeleteTreeA(HKEY_CURRENT_USER, kLampKey);  // the default table
    kp::testing::SetSimulatorSetting("DiaLampSwitch", "ChoosingRight", "1");
    ASSERT_EQ(S_OK, MakeRoot(root));
    EXPECT_EQ(1, Query("19B5"));
    CComPtr<IDiaLamp> lamp;
    ASSERT_EQ(S_OK, root->get_DiaLamp(&lamp));
    CComPtr<IDevice> device;
    ASSERT_EQ(S_OK, root->get__Device(&device));
    CComBSTR cookie;
    ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));

    // A brightness the lamp object did not set, so that only the live pages bring its step.
    ASSERT_EQ(S_OK, device->SendStringData(cookie, CComBSTR(u"21B6,127,0,0"), nullptr));
    ASSERT_TRUE(PumpUntil(
        [&] {
            LONG step = 0;
            return lamp->get__Value(&step) == S_OK && step != 0;
        },
        20000));

    const LONG count = Query("29B6");
    ASSERT_GT(count, 0);
    EXPECT_EQ(S_OK, lamp->put__Value(12));
    char corrected[64];
    std::snprintf(corrected, sizeof corrected, "%lf", count * 12.0 / 1023 + 0.01);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kLampKey, 0, KEY_READ, &key));
    char stored[300] = {};
    DWORD size = sizeof stored - 1;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "VAL12", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size));
    RegCloseKey(key);
    EXPECT_STREQ(corrected, stored);

    // What the status texts left in the lamp's member: without a device the parameter object
    // hands out its stored value.
    CComVariant controlled;
    ASSERT_EQ(S_OK, lamp->get_IsControlled(&controlled));
    CComQIPtr<IKolParameter> parameter(controlled.pdispVal);
    ASSERT_TRUE(parameter);
    ASSERT_EQ(S_OK, lamp->put__Device(nullptr));
    CComVariant held;
    parameter->get_Value(&held);
    ASSERT_EQ(S_OK, held.ChangeType(VT_I4));
    EXPECT_EQ(1, held.lVal);
}

}  // namespace
