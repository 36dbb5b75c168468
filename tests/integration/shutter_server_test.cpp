// The dia, epi and aux shutters from the library, handed out by the root, against the server
// program and the simulator (epi shutter on B1, dia shutter on B2, no aux shutter).
#include "tests/integration/library_server_fixture.h"

namespace {

using ShutterServer = kp::testing::LibraryServerTest;

TEST_F(ShutterServer, EpiAndDiaFindTheirPortsAndAuxIsAbsent)
{
    CComPtr<IEpiShutter> epi;
    ASSERT_EQ(S_OK, root->get_EpiShutter(&epi));
    EnumStatus mounted = StatusUnknown;
    EXPECT_EQ(S_OK, epi->get__IsMounted(&mounted));
    EXPECT_EQ(StatusTrue, mounted);
    EnumShutterPort port = ShutterPortNone;
    LONG maker = -1;
    EXPECT_EQ(S_OK, epi->GetPort(&port, &maker));
    EXPECT_EQ(Shutter1Mounted, port);
    EXPECT_EQ(S_OK, epi->Open());
    EnumStatus opened = StatusUnknown;
    EXPECT_EQ(S_OK, epi->get__IsOpened(&opened));
    EXPECT_EQ(StatusTrue, opened);
    EXPECT_EQ(2, Query("29B1"));

    CComPtr<IDiaShutter> dia;
    ASSERT_EQ(S_OK, root->get_DiaShutter(&dia));
    EXPECT_EQ(S_OK, dia->GetPort(&port, &maker));
    EXPECT_EQ(Shutter2Mounted, port);

    CComPtr<IAuxShutter> aux;
    ASSERT_EQ(S_OK, root->get_AuxShutter(&aux));
    EXPECT_EQ(S_OK, aux->Open());
    EXPECT_EQ(S_OK, aux->get__IsOpened(&opened));
    EXPECT_EQ(StatusUnknown, opened);
    EXPECT_EQ(S_OK, aux->GetPort(&port, &maker));
    EXPECT_EQ(ShutterPortNone, port);
    EXPECT_EQ(0, maker);
}

// A shutter moved by someone else (the simulator's window, another client) reaches the client
// object through the status page: bit 5 of byte 22 is the open shutter, wire position 2.
TEST_F(ShutterServer, AMoveFromElsewhereReachesTheEpiShutter)
{
    CComPtr<IEpiShutter> epi;
    ASSERT_EQ(S_OK, root->get_EpiShutter(&epi));
    auto becomes = [&](EnumStatus want) {
        EnumStatus opened = StatusUnknown;
        for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
            kp::testing::PumpFor(20);
            if (SUCCEEDED(epi->get__IsOpened(&opened)) && opened == want) return true;
        }
        return false;
    };
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"21B1,1,0,0")));  // wire position 1: closed
    EXPECT_TRUE(becomes(StatusFalse));
    EXPECT_EQ(1, Query("29B1"));
    ASSERT_EQ(S_OK, root->SendData(CComBSTR(u"21B1,2,0,0")));  // wire position 2: open
    EXPECT_TRUE(becomes(StatusTrue));
    EXPECT_EQ(2, Query("29B1"));
}

}  // namespace
