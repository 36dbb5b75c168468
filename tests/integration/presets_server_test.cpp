// The presets object from the library, handed out by the root, against the server program and
// the simulator: an observation mode turns the nosepiece and moves Z, and putting things back
// restores both, as often as it is asked.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "client/presets/observation_mode_record.h"
#include "idl/KavroQx.h"
#include "platform/base/text.h"
#include "tests/client/root/root_fakes.h"
#include "tests/client/root/root_fixture.h"
#include "tests/integration/server_program_support.h"

namespace {

CComBSTR Text(const std::string& text) { return CComBSTR(kp::text::ToUtf16(text).c_str()); }

LONG Leading(BSTR reply) { return reply ? LONG(std::strtol(kp::text::ToUtf8(reply).c_str(), nullptr, 10)) : -1; }

class PresetsServer : public kp::testing::RootTest {
protected:
    void SetUp() override
    {
        unsetenv("INVOCATION_ID");
        unsetenv("NOTIFY_SOCKET");
        kp::testing::PrepareServerSandbox();
        RootTest::SetUp();
        ASSERT_EQ(S_OK, kp::testing::RegisterBuiltLibrary("libKavroQx.so"));
        ASSERT_EQ(0, kp::testing::RunServer({"-RegServer"}));
        ASSERT_EQ(S_OK, MakeRoot(root));
        ASSERT_EQ(S_OK, root->get_Presets(&presets));
        ASSERT_TRUE(presets);
        ASSERT_EQ(S_OK, root->get__Device(&device));
        ASSERT_EQ(S_OK, root->get__LockCookie(&cookie));
    }
    void TearDown() override
    {
        presets.Release();
        device.Release();
        root.Release();
        RootTest::TearDown();
        if (pid_t server = kp::testing::FindServer()) kill(server, SIGKILL);
    }

    // The leading number of a status reply.
    LONG Query(const char* code)
    {
        CComBSTR reply;
        EXPECT_EQ(S_OK, root->GetData(Text(code), &reply));
        return Leading(reply);
    }
    LONG Flag(const char* selector)
    {
        LONG value = -1;
        EXPECT_EQ(S_OK, device->GetLongData(cookie, Text(selector), &value));
        return value;
    }

    kp::testing::CLockSink sink;  // outlives the root, which releases it
    CComPtr<IKavroQx> root;
    CComPtr<IPresets> presets;
    CComPtr<IDevice> device;
    CComBSTR cookie;
};

TEST_F(PresetsServer, AModeTurnsTheNosepieceThenMovesZAndResetsPutBothBack)
{
    const LONG nosepiece = Query("29A0");
    const LONG z = Query("29AB");
    ASSERT_NE(3, nosepiece);
    ASSERT_NE(100000, z);

    constexpr LONG u = presets::kUnset;
    ASSERT_EQ(S_OK, presets->SaveObservationMode(Text("Nose3"), 3, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u, u,
                                                 100000, u, u, u, u, u));
    EXPECT_EQ(S_OK, presets->RunObservationMode(Text("Nose3")));
    EXPECT_EQ(3, Query("29A0"));
    EXPECT_EQ(100000, Query("29AB"));
    EXPECT_EQ(0, Flag("STS:06"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(S_OK, presets->ResetObservationMode());
        EXPECT_EQ(nosepiece, Query("29A0"));
        EXPECT_EQ(z, Query("29AB"));
        EXPECT_EQ(0, Flag("STS:06"));
    }
}

}  // namespace
