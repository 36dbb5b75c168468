/*
 * Checks that requests gathered in a SendBatch over several connections arrive whole and in order,
 * and that trouble on one connection leaves the others alone. Request hands back a PendingReply
 * while the batch is still being filled, so a later delivery failure shows up in that reply's
 * Wait. The echo peers return each payload reversed, which ties a reply to its own request and
 * exposes lost or mixed bytes. The first test writes its batch with Flush; the second makes no
 * such call and expects the batch to be written once its scope has ended.
 */
#include "platform/rpc/send_batch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/rpc/connection.h"
#include "platform/testing/child_process.h"
#include "tests/platform/rpc/rpc_test_support.h"

using kp::rpc::Connection;
using kp::rpc::Frame;
using kp::rpc::FrameType;
using kp::rpc::PendingReply;
using kp::testing::Child;
using kp::testing::Pattern;
using kp::testing::Reversed;

namespace {

// Four echo peers (the transport test's ServeEcho): one gets two requests in the batch, the
// first larger than its socket takes at once, and one more sent plainly right after, which must
// come behind the rest of the large one; one peer is dead before the batch is written.
TEST(SendBatch, RequestsReachEveryLivePeerWholeAndInOrderAndADeadOneFailsAlone)
{
    std::vector<Child> peers;
    std::vector<std::shared_ptr<Connection>> connections;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "batch-" + std::to_string(i);
        peers.push_back(Child::Start("ServeEcho", {name}));
        peers.back().ExpectLine("bound");
        connections.push_back(kp::rpc::Connect(name, {}, 10000));
        ASSERT_TRUE(connections.back());
    }
    const std::vector<uint8_t> large = Pattern(4u << 20, 9);
    struct Sent {
        std::shared_ptr<PendingReply> reply;
        std::vector<uint8_t> payload;
    };
    // Filled in a fixed order the checks rely on: 0 to 3 are the batch's first request to each
    // peer, 4 is the second one to peer 1, and 5 is the plain request to peer 1.
    std::vector<Sent> sent;
    {
        kp::rpc::SendBatch batch;
        for (int i = 0; i < 4; ++i) {
            // The seed is the peer's index, so the 300-byte payloads differ and a reply that
            // reached the wrong request would not match.
            const std::vector<uint8_t> payload = i == 1 ? large : Pattern(300, uint8_t(i));
            sent.push_back({batch.Request(connections[size_t(i)], FrameType::Call, payload), payload});
            ASSERT_TRUE(sent.back().reply);
        }
        sent.push_back({batch.Request(connections[1], FrameType::Call, Pattern(20, 7)), Pattern(20, 7)});
        ASSERT_TRUE(sent.back().reply);
        // Killed after its request was accepted but before Flush; Wait makes sure the process has
        // ended by the time the batch is written.
        peers[3].Kill(SIGKILL);
        peers[3].Wait();
        batch.Flush();
    }
    sent.push_back({connections[1]->Request(FrameType::Call, Pattern(30, 8)), Pattern(30, 8)});
    ASSERT_TRUE(sent.back().reply);

    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        Frame reply;
        if (i == 3) {
            EXPECT_FALSE(sent[i].reply->Wait(30000, reply));
            EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
            continue;
        }
        ASSERT_TRUE(sent[i].reply->Wait(30000, reply)) << GetLastError();
        EXPECT_TRUE(reply.payload == Reversed(sent[i].payload));
    }
    // Peer 3 is left out here and in the clean-up, as it was killed and waited for above.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(connections[size_t(i)]->IsOpen());
    for (int i = 0; i < 3; ++i) {
        connections[size_t(i)]->Close();
        peers[size_t(i)].Kill(SIGKILL);
        peers[size_t(i)].Wait();
    }
}

// A batch written while earlier output of the same connection still waits for room queues
// behind it rather than overtaking it.
TEST(SendBatch, ABatchQueuesBehindOutputStillWaitingForRoom)
{
    Child peer = Child::Start("ServeEcho", {"batch-behind"});
    peer.ExpectLine("bound");
    auto connection = kp::rpc::Connect("batch-behind", {}, 10000);
    ASSERT_TRUE(connection);
    Child other = Child::Start("ServeEcho", {"batch-other"});
    other.ExpectLine("bound");
    auto second = kp::rpc::Connect("batch-other", {}, 10000);
    ASSERT_TRUE(second);

    // 6 MiB, so that part of it should still be waiting for room when the batch is written; a
    // small request would leave nothing to queue behind.
    const std::vector<uint8_t> large = Pattern(6u << 20, 4);
    auto first = connection->Request(FrameType::Call, large);
    ASSERT_TRUE(first);
    // Declared outside the batch's scope, because the replies are waited for after the batch is
    // gone.
    std::shared_ptr<PendingReply> behind, elsewhere;
    {
        kp::rpc::SendBatch batch;
        behind = batch.Request(connection, FrameType::Call, Pattern(50, 5));
        // Shares the batch with the backed-up connection, yet must still get its own answer.
        elsewhere = batch.Request(second, FrameType::Call, Pattern(60, 6));
    }
    ASSERT_TRUE(behind && elsewhere);
    Frame reply;
    ASSERT_TRUE(first->Wait(30000, reply)) << GetLastError();
    EXPECT_TRUE(reply.payload == Reversed(large));
    ASSERT_TRUE(behind->Wait(30000, reply)) << GetLastError();
    EXPECT_EQ(Reversed(Pattern(50, 5)), reply.payload);
    ASSERT_TRUE(elsewhere->Wait(30000, reply)) << GetLastError();
    EXPECT_EQ(Reversed(Pattern(60, 6)), reply.payload);
    connection->Close();
    second->Close();
    for (Child* c : {&peer, &other}) {
        c->Kill(SIGKILL);
        c->Wait();
    }
}

}  // namespace
