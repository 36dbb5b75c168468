// The dia, epi and aux shutters from the library, handed out by the root, against the server
// program and the simulator (epi shutter on B1, dia shutter on B2, no aux shutter).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

class ShutterServer : public kp::testing::RootTest {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        RootTest::SetUp();
        // The library's own shutters in place of the stand-ins.
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
        ASSERT_EQ(S_OK, MakeRoot(root));
    }
    void TearDown() override
    {
        root.Release();
        RootTest::TearDown();
        if (pid_t server = kp::testing::FindServer()) kill(server, SIGKILL);
    }

    LONG Query(const char* text)
    {
        CComBSTR query(kp::text::ToUtf16(text).c_str());
        CComBSTR reply;
        EXPECT_EQ(S_OK, root->GetData(query, &reply));
        return reply ? LONG(std::strtol(kp::text::ToUtf8(reply).c_str(), nullptr, 10)) : -1;
    }

    kp::testing::CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
};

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

}  // namespace
