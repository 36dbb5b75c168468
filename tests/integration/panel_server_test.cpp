// The dia lamp and the controllers from the library, handed out by the root, against the
// server program and the simulator.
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

TEST_F(PanelServer, ABuzzerStateTheControllerDoesNotGiveIsUnknown)
{
    // The simulator's main controller has no buzzer to read.
    CComPtr<IMainController> main;
    ASSERT_EQ(S_OK, root->get_MainController(&main));
    EnumStatus on = StatusTrue;
    EXPECT_TRUE(FAILED(main->get__IsBuzzerEnabled(&on)));
    EXPECT_EQ(StatusUnknown, on);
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

}  // namespace
