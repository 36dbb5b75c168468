// Rules the server holds against what a peer sends or asks for: a peer gives back no more
// references than it holds, and a reply too large for a frame becomes a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/bstr.h"
#include "platform/com/atl/com_ptr.h"
#include "platform/com/runtime/channel.h"
#include "platform/com/runtime/frame_codec.h"
#include "platform/rpc/connection.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;

namespace {

// IRemoteProbe::Shared: after IDispatch's seven slots, the 18th member.
constexpr uint16_t kSharedSlot = 7 + 17;

class ComPeerRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        kp::testing::RegisterProbeServer();
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
    void TearDown() override { CoUninitialize(); }
};

// A request on a raw connection of our own; the reply's HRESULT and the oid of the object
// reference that follows it.
HRESULT RawRequest(kp::rpc::Connection& c, kp::rpc::FrameType type, const std::vector<uint8_t>& payload, uint64_t* oid)
{
    std::shared_ptr<kp::rpc::PendingReply> pending = c.Request(type, payload);
    kp::rpc::Frame reply;
    if (!pending || !pending->Wait(20000, reply)) return E_FAIL;
    kp::com::FrameReader r(reply.payload);
    uint32_t hr = 0;
    uint8_t tag = 0;
    if (!r.U32(hr)) return E_FAIL;
    if (FAILED(HRESULT(hr))) return HRESULT(hr);
    if (!r.U8(tag) || tag != 1 || !r.U64(*oid)) return E_FAIL;
    return HRESULT(hr);
}

// A second client that holds one reference on the shared object and gives back a hundred:
// only its own goes, and the first client's object lives on.
TEST_F(ComPeerRules, APeerReleasingMoreThanItHoldsReleasesOnlyItsOwn)
{
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    CComPtr<IProbeSource> shared;
    ASSERT_EQ(S_OK, probe->Shared(&shared));

    std::shared_ptr<kp::rpc::Connection> raw = kp::rpc::Connect(kp::guid::ToString(APPID_RemoteProbe), {}, 20000);
    ASSERT_TRUE(raw);
    kp::com::FrameWriter activate;
    activate.Guid(CLSID_RemoteProbe);
    activate.Guid(IID_IRemoteProbe);
    uint64_t probeOid = 0, sharedOid = 0;
    ASSERT_EQ(S_OK, RawRequest(*raw, kp::rpc::FrameType::Activate, activate.Bytes(), &probeOid));
    kp::com::FrameWriter call;
    call.U8(kp::com::kRequestCall);
    call.U64(probeOid);
    call.Guid(IID_IRemoteProbe);
    call.U16(kSharedSlot);
    ASSERT_EQ(S_OK, RawRequest(*raw, kp::rpc::FrameType::Call, call.Bytes(), &sharedOid));

    kp::com::FrameWriter release;
    release.U64(sharedOid);
    release.U32(100);
    ASSERT_TRUE(raw->Send(kp::rpc::FrameType::Release, 0, release.Bytes()));
    for (int i = 0; i < 30; ++i) {
        LONG sinks = -1;
        ASSERT_EQ(S_OK, shared->get_Sinks(&sinks)) << "round " << i;
        Sleep(10);
    }
    // The same object still, for anyone who asks.
    uint64_t again = 0;
    ASSERT_EQ(S_OK, RawRequest(*raw, kp::rpc::FrameType::Call, call.Bytes(), &again));
    EXPECT_EQ(sharedOid, again);
    raw->Close();
    probe->Release();
}

// A reply above the frame limit is refused as a failure of that call; the connection and
// smaller replies go on working.
TEST_F(ComPeerRules, AnOversizedReplyBecomesAFailure)
{
    setenv("KAVRO_CALL_TIMEOUT_MS", "10000", 1);  // a reply that never comes fails the test, not the run
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    BSTR text = nullptr;
    EXPECT_EQ(RPC_E_INVALID_DATAPACKET, probe->Big(9 << 20, &text));  // 18 MiB of UTF-16
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(S_OK, probe->Empty());
    ASSERT_EQ(S_OK, probe->Big(4 << 20, &text));
    EXPECT_EQ(4u << 20, SysStringLen(text));
    SysFreeString(text);
    probe->Release();
}

}  // namespace
