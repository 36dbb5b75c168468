// The liveness rule on a real socket pair, looked at on a clock of the test's own.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/rpc/peer_progress.h"

namespace {

constexpr uint64_t kBoundMs = 500;
constexpr uint64_t kTickMs = 25;
constexpr size_t kFrame = 1000;

// Our end writes whole frames; the peer's end reads them back one at a time. Eight frames wait
// unread from the start, far from what the socket holds, so every write goes straight in.
class PeerSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds));
        ours_ = fds[0];
        peers_ = fds[1];
        for (int i = 0; i < 8; ++i) Write();
    }
    void TearDown() override
    {
        close(ours_);
        close(peers_);
    }
    void Write()
    {
        const std::vector<char> frame(kFrame, 'f');
        ASSERT_EQ(ssize_t(kFrame), send(ours_, frame.data(), frame.size(), MSG_NOSIGNAL));
        written_ += kFrame;
    }
    void Read()
    {
        std::vector<char> frame(kFrame);
        ASSERT_EQ(ssize_t(kFrame), recv(peers_, frame.data(), frame.size(), 0));
    }
    // The I/O thread's look: no queued output here, so nothing flushed.
    bool Stalled()
    {
        int unread = 0;
        EXPECT_EQ(0, ioctl(ours_, SIOCOUTQ, &unread));
        return progress_.Stalled(now_, written_, uint64_t(unread), 0, kBoundMs);
    }

    int ours_ = -1, peers_ = -1;
    uint64_t written_ = 0;
    uint64_t now_ = 1000;
    kp::rpc::PeerProgress progress_;
};

// Each tick it reads a frame and a new one takes its place: the socket holds as much as before
// at every look, and still the peer reads.
TEST_F(PeerSocket, APeerThatReadsSteadilyWhileWritesRefillItsSocketIsKept)
{
    for (uint64_t t = 0; t <= 4 * kBoundMs; t += kTickMs, now_ += kTickMs) {
        Read();
        Write();
        ASSERT_FALSE(Stalled()) << "after " << t << " ms";
    }
}

// It stops after a few frames while we go on writing: stalled once the bound has passed since
// the last look that saw it read, not before.
TEST_F(PeerSocket, APeerThatStopsReadingIsStalledAfterTheBound)
{
    for (int i = 0; i < 4; ++i, now_ += kTickMs) {
        Read();
        Write();
        ASSERT_FALSE(Stalled());
    }
    const uint64_t lastRead = now_ - kTickMs;
    for (; now_ <= lastRead + 2 * kBoundMs; now_ += kTickMs) {
        Write();
        ASSERT_EQ(now_ - lastRead >= kBoundMs, Stalled()) << (now_ - lastRead) << " ms after its last read";
    }
    // It reads again: kept, and the bound starts over.
    Read();
    EXPECT_FALSE(Stalled());
}

}  // namespace
