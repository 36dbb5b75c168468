#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/process.h"
#include "platform/kernel/sleep_hook.h"
#include "platform/kernel/wait.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/listener.h"
#include "platform/rpc/send_batch.h"
#include "platform/rpc/spawn_lock.h"
#include "platform/rpc/waiting_reader.h"
#include "platform/user/messages.h"
#include "platform/user/windows.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/rpc/rpc_test_support.h"

using kp::rpc::Connection;
using kp::rpc::Frame;
using kp::rpc::FrameType;
using kp::rpc::Listener;
using kp::testing::Answerer;
using kp::testing::Child;
using kp::testing::FrameQueue;
using kp::testing::Pattern;
using kp::testing::Reversed;

namespace {

// args: endpoint. Answers CALLs; "ask <size>" makes it send a request of its own to the
// parent over the same connection.
KP_TEST_CHILD(ServeEcho)
{
    auto q = std::make_shared<FrameQueue>();
    Answerer answerer(q);
    auto listener = Listener::Open(args[0], q->Handlers());
    if (!listener) return 1;
    kp::testing::ChildSay("bound");
    for (std::string line; !(line = kp::testing::ChildHear()).empty();) {
        size_t size = std::stoul(line.substr(4));
        auto c = kp::rpc::FindConnection(getppid());
        auto p = c ? c->Request(FrameType::Call, Pattern(size, 3)) : nullptr;
        Frame reply;
        bool ok = p && p->Wait(20000, reply) && reply.payload == Reversed(Pattern(size, 3));
        kp::testing::ChildSay(ok ? "asked ok" : "asked bad");
    }
    return 0;
}

// args: endpoint, delay in ms. Says "asked" for each CALL its I/O thread read, and answers
// with its payload after the delay, from a thread of its own, so its I/O thread goes on reading
// meanwhile.
KP_TEST_CHILD(AnswerLate)
{
    DWORD delay = DWORD(std::stoul(args.at(1)));
    kp::rpc::Handlers h;
    h.frame = [delay](const std::shared_ptr<Connection>& c, Frame&& f) {
        kp::testing::ChildSay("asked");
        std::thread([c, delay, f = std::move(f)] {
            Sleep(delay);
            c->Reply(f.sequence, f.payload);
        }).detach();
    };
    auto listener = Listener::Open(args.at(0), h);
    if (!listener) return 1;
    kp::testing::ChildSay("bound");
    kp::testing::ChildHear();
    return 0;
}

// The transport's debug notes while it lives; Wait finds one that holds a text.
class Notes {
public:
    Notes()
    {
        previous_ = kp::debug::SetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
        });
    }
    ~Notes() { kp::debug::SetSink(previous_); }
    Notes(const Notes&) = delete;
    Notes& operator=(const Notes&) = delete;
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_.size();
    }
    // The first note from the `from`th on that holds `text`, waiting for it up to `ms`; ""
    // when none came.
    std::string Wait(const std::string& text, int64_t ms, size_t from = 0)
    {
        for (const int64_t end = kp::testing::NowMs() + ms;; Sleep(10)) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                for (size_t i = from; i < lines_.size(); ++i)
                    if (lines_[i].find(text) != std::string::npos) return lines_[i];
            }
            if (kp::testing::NowMs() >= end) return "";
        }
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    kp::debug::Sink previous_;
};

// args: endpoint. Says "asked" for each CALL its I/O thread read and never answers. On
// "leave" it hands its sockets to a child of its own that never reads, says "left <pid of
// that child>" and ends.
KP_TEST_CHILD(ServeThenLeave)
{
    kp::rpc::Handlers h;
    h.frame = [](const std::shared_ptr<Connection>&, Frame&&) { kp::testing::ChildSay("asked"); };
    auto listener = Listener::Open(args.at(0), h);
    if (!listener) return 1;
    kp::testing::ChildSay("bound");
    if (kp::testing::ChildHear() != "leave") return 2;
    const pid_t heir = fork();
    if (heir == 0) {
        for (;;) pause();  // the fork has no I/O thread: nothing reads
    }
    kp::testing::ChildSay("left " + std::to_string(heir));
    _exit(0);
}

// A peer that takes longer than the write bound to answer but reads what we send is waited
// for. One that stops (here right after it read the requests) while its process lives, as a
// developer's breakpoint does, is kept: a request is given up after the bound, a patient one
// waits, and once the peer goes on the patient one's answer and new calls' come on the same
// connection. Only a peer whose process is gone, its socket held by another that never
// reads, is dropped as dead and the wait fails. When a look calls a peer stalled is the liveness rule's, on a
// clock of its own (peer_progress_test.cpp); the bound here only has to outlast a busy
// machine's pauses.
TEST(Transport, ASlowOrStoppedPeerIsWaitedForAndOneWhoseProcessIsGoneIsDropped)
{
    setenv("KAVRO_WRITE_TIMEOUT_MS", "2000", 1);  // when this process's I/O thread is not running yet
    const DWORD bound = kp::rpc::WriteTimeoutMs();
    Notes notes;
    Child c = Child::Start("AnswerLate", {"late", std::to_string(2 * bound)});
    c.ExpectLine("bound");
    auto conn = kp::rpc::Connect("late", {}, 10000);
    ASSERT_TRUE(conn);

    auto slow = conn->Request(FrameType::Call, Pattern(10, 1));
    Frame reply;
    ASSERT_TRUE(slow && slow->Wait(60000, reply)) << GetLastError();
    EXPECT_EQ(Pattern(10, 1), reply.payload);
    c.ExpectLine("asked");

    auto stalled = conn->Request(FrameType::Call, Pattern(10, 2));
    ASSERT_TRUE(stalled);
    kp::rpc::SendBatch patientBatch(true);
    auto patient = patientBatch.Request(conn, FrameType::Call, Pattern(10, 4));
    ASSERT_TRUE(patient);
    patientBatch.Flush();
    c.ExpectLine("asked");  // its I/O thread has read the requests
    c.ExpectLine("asked");
    c.Kill(SIGSTOP);
    const std::string about = "kavro: pid " + std::to_string(c.Pid()) + " has not read from its connection for ";
    const std::string note = notes.Wait(about, 60000);
    EXPECT_NE(std::string::npos, note.find("kept, it lives")) << note;
    EXPECT_FALSE(stalled->Wait(60000, reply));
    EXPECT_EQ(DWORD(ERROR_TIMEOUT), GetLastError());
    EXPECT_TRUE(stalled->Done());
    EXPECT_FALSE(patient->Done());
    EXPECT_TRUE(conn->IsOpen());
    c.Kill(SIGCONT);
    ASSERT_TRUE(patient->Wait(60000, reply)) << GetLastError();
    EXPECT_EQ(Pattern(10, 4), reply.payload);
    auto after = conn->Request(FrameType::Call, Pattern(10, 5));
    ASSERT_TRUE(after && after->Wait(60000, reply)) << GetLastError();
    EXPECT_EQ(Pattern(10, 5), reply.payload);
    EXPECT_TRUE(conn->IsOpen());
    c.Kill(SIGKILL);
    c.Wait();

    Child leaving = Child::Start("ServeThenLeave", {"leaving"});
    leaving.ExpectLine("bound");
    auto left = kp::rpc::Connect("leaving", {}, 10000);
    ASSERT_TRUE(left);
    auto unanswered = left->Request(FrameType::Call, Pattern(10, 3));
    ASSERT_TRUE(unanswered);
    leaving.ExpectLine("asked");
    leaving.Say("leave");
    std::string line;
    ASSERT_TRUE(leaving.ReadLine(line));
    const pid_t heir = pid_t(std::stol(line.substr(5)));
    EXPECT_EQ(0, leaving.Wait());
    const int64_t gone = kp::testing::NowMs();
    // The watchdog: a peer kept though gone fails the wait by time instead.
    EXPECT_FALSE(unanswered->Wait(60000, reply));
    EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
    std::printf("from the end of its process to the drop: %d ms (bound %u ms)\n", int(kp::testing::NowMs() - gone),
                unsigned(bound));
    EXPECT_FALSE(left->IsOpen());
    EXPECT_NE("", notes.Wait("kavro: pid " + std::to_string(leaving.Pid()) + " has not read from its connection for " +
                                 std::to_string(bound) + " ms: dropped as dead",
                             0));
    kill(heir, SIGKILL);
}

TEST(Transport, FramesRoundTripBothWaysOnOneConnection)
{
    Child c = Child::Start("ServeEcho", {"echo"});
    c.ExpectLine("bound");
    auto q = std::make_shared<FrameQueue>();
    Answerer answerer(q);
    auto conn = kp::rpc::Connect("echo", q->Handlers(), 10000);
    ASSERT_TRUE(conn) << GetLastError();
    EXPECT_EQ(c.Pid(), conn->PeerPid());
    EXPECT_EQ(conn, kp::rpc::FindConnection(c.Pid()));

    // Sizes that fit one read, span many reads, and fill the largest frame allowed.
    for (size_t size : {size_t(0), size_t(1), size_t(300000), kp::rpc::kMaxPayload}) {
        SCOPED_TRACE(size);
        auto p = conn->Request(FrameType::Call, Pattern(size, 1));
        ASSERT_TRUE(p);
        Frame reply;
        ASSERT_TRUE(p->Wait(20000, reply)) << GetLastError();
        EXPECT_EQ(FrameType::Reply, reply.type);
        EXPECT_EQ(p->Sequence(), reply.sequence);
        EXPECT_TRUE(reply.payload == Reversed(Pattern(size, 1)));
        c.Say("ask " + std::to_string(size));
        c.ExpectLine("asked ok", 20000);
    }

    // Requests from several threads at once: frames do not interleave, each gets its reply.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                auto payload = Pattern(size_t(1000 + 37 * i + 70000 * (i % 3)), uint8_t(t * 50 + i));
                auto p = conn->Request(FrameType::Call, payload);
                Frame reply;
                if (p && p->Wait(20000, reply) && reply.payload == Reversed(payload)) ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(100, good.load());
}

TEST(Transport, SendRefusesWhatNoPeerMayReceive)
{
    Child c = Child::Start("ServeEcho", {"limits"});
    c.ExpectLine("bound");
    auto conn = kp::rpc::Connect("limits", {}, 10000);
    ASSERT_TRUE(conn);
    std::vector<uint8_t> tooBig(kp::rpc::kMaxPayload + 1);
    SetLastError(0);
    EXPECT_FALSE(conn->Send(FrameType::Call, 1, tooBig));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(conn->Send(FrameType::Hello, 0, {}));
    EXPECT_FALSE(conn->Send(FrameType(42), 0, {}));
    // Refused before a byte went out: the connection still works.
    auto p = conn->Request(FrameType::Call, Pattern(5, 0));
    Frame reply;
    ASSERT_TRUE(p && p->Wait(20000, reply));
    EXPECT_TRUE(reply.payload == Reversed(Pattern(5, 0)));
}

// args: endpoint, "serve" or "connect". Never answers; says "got" for every frame.
KP_TEST_CHILD(Silent)
{
    kp::rpc::Handlers h;
    h.frame = [](const std::shared_ptr<Connection>&, Frame&&) { kp::testing::ChildSay("got"); };
    std::unique_ptr<Listener> listener;
    std::shared_ptr<Connection> conn;
    if (args[1] == "serve") listener = Listener::Open(args[0], h);
    else conn = kp::rpc::Connect(args[0], h, 10000);
    if (!listener && !conn) return 1;
    kp::testing::ChildSay("up");
    kp::testing::ChildHear();
    return 0;
}

TEST(Transport, PeerDeathFailsPendingRequestsAndReportsThePeerPid)
{
    for (const char* role : {"serve", "connect"}) {
        SCOPED_TRACE(role);
        std::string name = std::string("silent-") + role;
        auto q = std::make_shared<FrameQueue>();
        std::unique_ptr<Listener> listener;
        if (role == std::string("connect")) listener = Listener::Open(name, q->Handlers());
        Child c = Child::Start("Silent", {name, role});
        c.ExpectLine("up");
        std::shared_ptr<Connection> conn;
        if (listener) {
            // The child's greeting may still be on its way.
            for (int64_t end = kp::testing::NowMs() + 10000; !conn && kp::testing::NowMs() < end; usleep(1000))
                conn = kp::rpc::FindConnection(c.Pid());
        } else {
            conn = kp::rpc::Connect(name, q->Handlers(), 10000);
        }
        ASSERT_TRUE(conn);
        EXPECT_EQ(c.Pid(), conn->PeerPid());

        auto p = conn->Request(FrameType::Call, Pattern(10, 0));
        ASSERT_TRUE(p);
        std::thread killer([&] {
            c.ExpectLine("got");
            c.Kill(SIGKILL);
        });
        // A wait of the requesting thread's own (as a modal wait builds it) is woken by the failure.
        DWORD w = kp::kern::WaitAny(0, nullptr, 30000, [&] { return p->Done(); });
        killer.join();
        EXPECT_EQ(WAIT_OBJECT_0, w);
        Frame reply;
        EXPECT_FALSE(p->Wait(0, reply));
        EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
        EXPECT_EQ(c.Pid(), q->WaitClosed(10000));

        EXPECT_FALSE(conn->IsOpen());
        EXPECT_EQ(nullptr, kp::rpc::FindConnection(c.Pid()));
        SetLastError(0);
        EXPECT_FALSE(conn->Send(FrameType::Call, 0, Pattern(3, 0)));
        EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
        SetLastError(0);
        EXPECT_EQ(nullptr, conn->Request(FrameType::Call, {}));
        EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
    }
}

TEST(Transport, AWriterToADeadPeerGetsAnErrorNotSigpipe)
{
    // The default disposition, which a program hosting the client library may well keep.
    signal(SIGPIPE, SIG_DFL);
    Child c = Child::Start("ServeEcho", {"pipe"});
    c.ExpectLine("bound");
    auto conn = kp::rpc::Connect("pipe", {}, 10000);
    ASSERT_TRUE(conn);
    c.Kill(SIGSTOP);
    ASSERT_TRUE(kp::testing::WaitForState("/proc/" + std::to_string(c.Pid()) + "/stat", 'T'));

    // Far more than the socket holds: the rest waits in the queue (the sender never waits for
    // room), and the peer dies while it is being written.
    auto big = Pattern(8u << 20, 9);
    bool queued = false, failed = false;
    DWORD error = 0;
    std::thread sender([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
        queued = conn->Send(FrameType::Call, 1, big);
        kill(c.Pid(), SIGKILL);
        for (int64_t end = kp::testing::NowMs() + 10000; kp::testing::NowMs() < end; usleep(1000))
            if (!conn->Send(FrameType::Call, 2, std::vector<uint8_t>(100, 1))) {
                failed = true;
                error = GetLastError();
                break;
            }
    });
    sender.join();
    c.Wait();

    EXPECT_TRUE(queued);
    EXPECT_TRUE(failed);
    EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, error);
    struct sigaction now{};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(SIG_DFL, now.sa_handler);  // the layer left it alone
}

// Raw frame bytes: u32 length | type | flags | u16 reserved | u64 sequence | payload.
std::vector<uint8_t> Raw(uint8_t type, const std::vector<uint8_t>& payload, uint32_t length = 0, uint8_t flags = 0,
                         uint16_t reserved = 0)
{
    if (!length) length = uint32_t(12 + payload.size());
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
    out.push_back(type);
    out.push_back(flags);
    out.push_back(uint8_t(reserved));
    out.push_back(uint8_t(reserved >> 8));
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(i == 0 ? 7 : 0));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> HelloFrame(int pidDelta = 0, uint64_t startDelta = 0, uint32_t version = kp::rpc::kProtocolVersion)
{
    kp::rpc::Hello h{uint32_t(getpid() + pidDelta), kp::ProcessStartTime(getpid()) + startDelta, version};
    return Raw(uint8_t(FrameType::Hello), kp::rpc::EncodeHello(h));
}

std::vector<uint8_t> Then(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const uint8_t kCall = uint8_t(FrameType::Call);

struct BadInput {
    const char* name;
    bool greets;  // a valid HELLO comes first, so the server saw the connection open
    std::vector<uint8_t> (*bytes)();
};

const BadInput kBadInputs[] = {
    {"length shorter than the header", true, [] { return Then(HelloFrame(), Raw(kCall, {}, 11)); }},
    {"length above 16 MiB", true, [] { return Then(HelloFrame(), Raw(kCall, {}, kp::rpc::kMaxFrameLength + 1)); }},
    {"type 0", true, [] { return Then(HelloFrame(), Raw(0, {1, 2})); }},
    {"unknown type", true, [] { return Then(HelloFrame(), Raw(uint8_t(FrameType::AddRef) + 1, {1, 2})); }},
    {"flags set", true, [] { return Then(HelloFrame(), Raw(kCall, {1}, 0, 1)); }},
    {"reserved bits set", true, [] { return Then(HelloFrame(), Raw(kCall, {1}, 0, 0, 0x100)); }},
    {"second HELLO", true, [] { return Then(HelloFrame(), HelloFrame()); }},
    {"CALL before HELLO", false, [] { return Raw(kCall, {1, 2, 3}); }},
    {"HELLO naming another pid", false, [] { return HelloFrame(1); }},
    {"HELLO with another start time", false, [] { return HelloFrame(0, 1); }},
    {"HELLO of another protocol version", false, [] { return HelloFrame(0, 0, kp::rpc::kProtocolVersion + 1); }},
    {"HELLO of the wrong size", false, [] { return Raw(uint8_t(FrameType::Hello), std::vector<uint8_t>(15)); }},
};

// args: endpoint, case index or "valid". Talks raw bytes to the server.
KP_TEST_CHILD(RawPeer)
{
    int fd = kp::testing::RawConnect(kp::testing::SocketPath(args[0]));
    uint8_t hello[kp::rpc::kFrameHeaderSize + kp::rpc::kHelloSize];
    if (fd < 0 || !kp::testing::ReadExactly(fd, hello, sizeof hello)) {
        kp::testing::ChildSay("no greeting");
        return 1;
    }
    bool valid = args[1] == "valid";
    auto bytes = valid ? Then(HelloFrame(), Raw(kCall, {'a', 'b', 'c'})) : kBadInputs[std::stoul(args[1])].bytes();
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
        kp::testing::ChildSay("send failed");
        return 1;
    }
    if (valid) {
        uint8_t reply[kp::rpc::kFrameHeaderSize];
        kp::testing::ChildSay(kp::testing::ReadExactly(fd, reply, sizeof reply) ? "answered" : "no answer");
    } else {
        kp::testing::ChildSay(kp::testing::ReadsToEnd(fd) ? "closed" : "still open");
    }
    kp::testing::ChildHear();
    return 0;
}

TEST(Transport, AMalformedFrameClosesTheConnection)
{
    auto q = std::make_shared<FrameQueue>();
    auto listener = Listener::Open("strict", q->Handlers());
    ASSERT_TRUE(listener);

    // The raw peer's own frames are accepted when well-formed.
    {
        Child c = Child::Start("RawPeer", {"strict", "valid"});
        FrameQueue::Item item;
        ASSERT_TRUE(q->Pop(item, 10000));
        EXPECT_EQ(FrameType::Call, item.frame.type);
        EXPECT_EQ(7u, item.frame.sequence);
        EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c'}), item.frame.payload);
        EXPECT_EQ(c.Pid(), item.connection->PeerPid());
        item.connection->Reply(item.frame.sequence, {});
        c.ExpectLine("answered");
        c.Kill(SIGKILL);
        EXPECT_EQ(c.Pid(), q->WaitClosed(10000));
    }
    for (size_t i = 0; i < std::size(kBadInputs); ++i) {
        SCOPED_TRACE(kBadInputs[i].name);
        Child c = Child::Start("RawPeer", {"strict", std::to_string(i)});
        c.ExpectLine("closed");
        if (kBadInputs[i].greets) {
            EXPECT_EQ(c.Pid(), q->WaitClosed(10000));
        }
        EXPECT_EQ(0u, q->FramesSeen());
        EXPECT_EQ(nullptr, kp::rpc::FindConnection(c.Pid()));
    }
}

// A peer that reads a frame at a time while each of our writes goes straight into the room it
// made is waited for, though its socket holds as much at every look; once it stops it is
// found stalled, no sooner than the bound, and kept, since its process (this one) lives, while
// the request that waited on it is given up. The
// bound only has to outlast a busy machine's pauses between this thread's reads; the rule
// itself is tested on a clock of its own.
TEST(Transport, APeerThatReadsSlowlyWhileWritesRefillItsSocketIsKeptAndSoIsOneThatStopsWhileItLives)
{
    setenv("KAVRO_WRITE_TIMEOUT_MS", "2000", 1);  // when this process's I/O thread is not running yet
    const int64_t bound = kp::rpc::WriteTimeoutMs();
    Notes notes;
    auto q = std::make_shared<FrameQueue>();
    auto listener = Listener::Open("steady", q->Handlers());
    ASSERT_TRUE(listener);
    const int fd = kp::testing::RawConnect(kp::testing::SocketPath("steady"));
    ASSERT_GE(fd, 0);
    uint8_t hello[kp::rpc::kFrameHeaderSize + kp::rpc::kHelloSize];
    ASSERT_TRUE(kp::testing::ReadExactly(fd, hello, sizeof hello));
    const auto greeting = HelloFrame();
    ASSERT_EQ(ssize_t(greeting.size()), send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL));
    std::shared_ptr<Connection> conn;
    for (int64_t end = kp::testing::NowMs() + 30000; !conn && kp::testing::NowMs() < end; Sleep(1))
        conn = kp::rpc::FindConnection(getpid());
    ASSERT_TRUE(conn);

    // A request it never answers keeps the watch on; eight frames wait unread from the start.
    const std::vector<uint8_t> payload(1000 - kp::rpc::kFrameHeaderSize, 5);
    auto pending = conn->Request(FrameType::Call, payload);
    ASSERT_TRUE(pending);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(conn->Send(FrameType::Call, 100 + i, payload));
    std::vector<uint8_t> frame(1000);
    int64_t lastRead = 0;
    for (int64_t end = kp::testing::NowMs() + 2 * bound; kp::testing::NowMs() < end; Sleep(2)) {
        lastRead = kp::testing::NowMs();
        ASSERT_TRUE(kp::testing::ReadExactly(fd, frame.data(), frame.size())) << "dropped while it read";
        ASSERT_TRUE(conn->Send(FrameType::Call, 200, payload)) << "dropped while it read";
    }
    EXPECT_TRUE(conn->IsOpen());

    const std::string note = notes.Wait("kavro: pid " + std::to_string(getpid()) + " has not read", 60000, notes.Count());
    EXPECT_GE(kp::testing::NowMs() - lastRead, bound);
    EXPECT_NE(std::string::npos, note.find("kept, it lives")) << note;
    // The request is given up; the connection stays, until its end, found at once.
    Frame reply;
    EXPECT_FALSE(pending->Wait(60000, reply));
    EXPECT_EQ(DWORD(ERROR_TIMEOUT), GetLastError());
    EXPECT_TRUE(conn->IsOpen());
    close(fd);
    for (int i = 0; i < 1000 && conn->IsOpen(); ++i) Sleep(10);
    EXPECT_FALSE(conn->IsOpen());
}

// Lists the descriptors it inherited that belong to the transport.
KP_TEST_CHILD(ListTransportDescriptors)
{
    std::string found;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        bool ours = target.rfind("socket:", 0) == 0 || target.find("eventfd") != std::string::npos ||
                    target.ends_with(".run") || target.ends_with(".lock");
        if (ours) found += target + " ";
    }
    kp::testing::ChildSay(found.empty() ? "none" : found);
    return 0;
}

TEST(Transport, ASpawnedProgramInheritsNoTransportDescriptor)
{
    auto listener = Listener::Open("inherit", {});
    ASSERT_TRUE(listener);
    auto conn = kp::rpc::Connect("inherit", {}, 10000);  // both ends in this process
    ASSERT_TRUE(conn);
    auto lock = kp::rpc::SpawnLock::Take("inherit", 0);
    ASSERT_TRUE(lock);
    Child c = Child::Start("ListTransportDescriptors");
    c.ExpectLine("none");
}

TEST(Transport, OnlyPeersOfOurUserAreAllowed)
{
    uid_t me = geteuid();
    struct {
        kp::rpc::PeerCredentials peer;
        bool allowed;
    } cases[] = {
        {{1234, me, 0}, true},
        {{1234, me + 1, 0}, false},
        {{1234, 0 == me ? 65534u : 0u, 0}, false},
        {{0, me, 0}, false},  // no process behind it
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.allowed, kp::rpc::PeerAllowed(c.peer)) << c.peer.uid;
    }
}

// args: socket path, "same" or a uid to become before connecting. Says what the server did.
KP_TEST_CHILD(GreetAs)
{
    if (args[1] != "same") {
        uid_t uid = uid_t(std::stoul(args[1]));
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            kp::testing::ChildSay("cannot switch user");
            return 1;
        }
    }
    int fd = kp::testing::RawConnect(args[0]);
    if (fd < 0) {
        kp::testing::ChildSay("cannot connect " + std::to_string(errno));
        return 1;
    }
    uint8_t hello[kp::rpc::kFrameHeaderSize];
    kp::testing::ChildSay(kp::testing::ReadExactly(fd, hello, sizeof hello) ? "greeted" : "refused");
    return 0;
}

TEST(Transport, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    auto q = std::make_shared<FrameQueue>();
    auto listener = Listener::Open("guarded", q->Handlers());
    ASSERT_TRUE(listener);
    std::string socketPath = kp::testing::SocketPath("guarded");

    // Only for this test: let the other user reach the socket file, so the refusal seen is
    // the server's credential check and not the folder permissions.
    std::string root = kp::testing::Sandbox::Root(), rt = kp::testing::Sandbox::RuntimeDir();
    const std::string dirs[] = {root, rt, rt + "/com"};
    for (auto& d : dirs) ASSERT_EQ(0, chmod(d.c_str(), 0711));
    ASSERT_EQ(0, chmod(socketPath.c_str(), 0666));
    struct Restore {
        const std::string* dirs;
        ~Restore()
        {
            for (int i = 0; i < 3; ++i) chmod(dirs[i].c_str(), 0700);
        }
    } restore{dirs};

    struct {
        const char* as;
        const char* expected;
    } cases[] = {{"same", "greeted"}, {"65534", "refused"}};
    for (auto& t : cases) {
        SCOPED_TRACE(t.as);
        Child c = Child::Start("GreetAs", {socketPath, t.as});
        c.ExpectLine(t.expected);
        c.Wait();
    }
    EXPECT_EQ(0u, q->FramesSeen());
}


// A signal that interrupts a connect() waiting for room in the server's backlog must not turn
// into a refusal: the connect starts again and the greeting goes through.
TEST(Transport, ConnectInterruptedByASignalStillConnects)
{
    struct sigaction quiet{}, old{};
    quiet.sa_handler = [](int) {};  // no SA_RESTART: connect() fails with EINTR
    ASSERT_EQ(0, sigaction(SIGUSR1, &quiet, &old));
    struct RestoreSignal {
        struct sigaction* old;
        ~RestoreSignal() { sigaction(SIGUSR1, old, nullptr); }
    } restore{&old};

    // A raw server whose backlog is full, so the next connect() blocks.
    std::string path = kp::testing::SocketPath("busy");
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, listen(server, 0));
    int filler = kp::testing::RawConnect(path);
    ASSERT_GE(filler, 0);

    auto q = std::make_shared<FrameQueue>();
    std::atomic<pid_t> tid{0};
    std::shared_ptr<Connection> connection;
    DWORD error = 0;
    std::thread client([&] {
        tid = pid_t(syscall(SYS_gettid));
        connection = kp::rpc::Connect("busy", q->Handlers(), 10000);
        if (!connection) error = GetLastError();
    });
    // Interrupt it once it sleeps in connect().
    std::string syscallPath;
    bool inConnect = false;
    for (int64_t end = kp::testing::NowMs() + 10000; !inConnect && kp::testing::NowMs() < end; usleep(2000)) {
        if (tid == 0) continue;
        std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
        int number = -1;
        inConnect = (in >> number) && number == SYS_connect;
    }
    EXPECT_TRUE(inConnect);
    if (inConnect) pthread_kill(client.native_handle(), SIGUSR1);

    // Make room, take the client and greet it.
    pollfd p{server, POLLIN, 0};
    int a = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    int peer = -1;
    if (poll(&p, 1, 10000) == 1) peer = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) {
        auto hello = HelloFrame();
        EXPECT_EQ(ssize_t(hello.size()), send(peer, hello.data(), hello.size(), MSG_NOSIGNAL));
    }
    client.join();
    EXPECT_EQ(0u, error);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(getpid(), connection->PeerPid());
    connection->Close();
    for (int fd : {filler, a, peer, server})
        if (fd >= 0) close(fd);
}

// args: endpoint. Each CALL's first byte says what to do: 1 sends 50 one-way frames (0..49)
// and then the reply; 2 is answered only when a 3 comes; 3 sends a one-way frame 0xAA, then
// answers the held 2 and itself; 4 ends the process unanswered; 5 is answered at once and
// followed 200 ms later by a one-way frame 0xBB.
KP_TEST_CHILD(Relay)
{
    auto held = std::make_shared<std::vector<uint64_t>>();  // the I/O thread's only
    kp::rpc::Handlers h;
    h.frame = [held](const std::shared_ptr<Connection>& c, Frame&& f) {
        uint8_t op = f.payload.empty() ? 0 : f.payload[0];
        if (op == 1) {
            for (uint8_t i = 0; i < 50; ++i) c->Send(FrameType::Release, 0, std::vector<uint8_t>{i});
            c->Reply(f.sequence, {});
        } else if (op == 2) {
            held->push_back(f.sequence);
        } else if (op == 3) {
            c->Send(FrameType::Release, 0, std::vector<uint8_t>{0xAA});
            for (uint64_t s : *held) c->Reply(s, {});
            held->clear();
            c->Reply(f.sequence, {});
        } else if (op == 4) {
            _exit(0);
        } else if (op == 5) {
            c->Reply(f.sequence, {});
            std::thread([c] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                c->Send(FrameType::Release, 0, std::vector<uint8_t>{0xBB});
            }).detach();
        }
    };
    auto listener = Listener::Open(args.at(0), h);
    if (!listener) return 1;
    kp::testing::ChildSay("bound");
    kp::testing::ChildHear();
    return 0;
}

// One-way frames as a handler sees them: the first byte and the thread that handed it on.
struct SeenFrames {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<DWORD, uint8_t>> frames;

    // Handlers that record every one-way frame here.
    static kp::rpc::Handlers Recording(const std::shared_ptr<SeenFrames>& seen)
    {
        kp::rpc::Handlers h;
        h.frame = [seen](const std::shared_ptr<Connection>&, Frame&& f) {
            std::lock_guard<std::mutex> g(seen->lock);
            seen->frames.push_back({GetCurrentThreadId(), f.payload.empty() ? uint8_t(0xFF) : f.payload[0]});
            seen->arrived.notify_all();
        };
        return h;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock);
        frames.clear();
    }
    bool WaitFor(uint8_t value, int timeoutMs)
    {
        std::unique_lock<std::mutex> g(lock);
        return arrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto& f : frames)
                if (f.second == value) return true;
            return false;
        });
    }
};

Connection* g_relay = nullptr;
SeenFrames* g_seen = nullptr;
bool g_nestedOk = false;

// A call of op `op` made by a thread that reads the connection while it waits for the reply.
std::shared_ptr<kp::rpc::PendingReply> CallReading(const std::shared_ptr<Connection>& conn, uint8_t op)
{
    kp::rpc::WaitingReader reader(conn);
    auto p = conn->Request(FrameType::Call, std::vector<uint8_t>{op});
    if (p) {
        EXPECT_EQ(WAIT_OBJECT_0, kp::kern::WaitAnyHooked(0, nullptr, 20000, [&] { return p->Done(); }));
    }
    return p;
}

// Run as a sent message inside the outer wait: a call of its own, whose frames only the I/O
// thread can read now, since this thread runs user code.
LRESULT NestedCallProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message != WM_USER) return 0;
    auto p = g_relay->Request(FrameType::Call, std::vector<uint8_t>{3});
    Frame reply;
    g_nestedOk = p && p->Wait(10000, reply) && g_seen->WaitFor(0xAA, 10000);
    return 1;
}

// A thread that waits for a reply reads the connection itself: every frame that comes before
// its reply is handed on there, in order. It gives the connection back while its wait runs a
// message, and a peer that dies meanwhile fails its wait as usual.
TEST(Transport, AWaitingThreadReadsItsConnectionItself)
{
    Child c = Child::Start("Relay", {"relay"});
    c.ExpectLine("bound");
    auto seen = std::make_shared<SeenFrames>();
    kp::rpc::Handlers h = SeenFrames::Recording(seen);
    auto closed = std::make_shared<std::atomic<int>>(0);
    h.closed = [closed](const std::shared_ptr<Connection>&) { ++*closed; };
    auto conn = kp::rpc::Connect("relay", h, 10000);
    ASSERT_TRUE(conn) << GetLastError();
    const DWORD self = GetCurrentThreadId();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        seen->Clear();
        auto p = CallReading(conn, 1);
        ASSERT_TRUE(p);
        Frame reply;
        EXPECT_TRUE(p->Wait(0, reply)) << GetLastError();
        std::lock_guard<std::mutex> g(seen->lock);
        ASSERT_EQ(50u, seen->frames.size());
        for (size_t i = 0; i < 50; ++i) {
            EXPECT_EQ(i, seen->frames[i].second);
            // The first wait may find the I/O thread still reading the greeting; after that
            // nothing else comes on the connection, so this thread reads it all.
            if (round > 0) {
                EXPECT_EQ(self, seen->frames[i].first);
            }
        }
    }

    // A message run by the wait makes a call of its own on the same connection.
    HWND window = kp::user::CreateWindowFor(kp::user::Charset::Wide, &NestedCallProc, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    g_relay = conn.get();
    g_seen = seen.get();
    {
        kp::rpc::WaitingReader reader(conn);
        auto held = conn->Request(FrameType::Call, std::vector<uint8_t>{2});
        ASSERT_TRUE(held);
        std::thread sender([window] { SendMessageW(window, WM_USER, 0, 0); });
        DWORD w = kp::user::WaitServingWindow(0, nullptr, 30000, nullptr, [&] { return held->Done(); });
        sender.join();
        EXPECT_EQ(WAIT_OBJECT_0, w);
        EXPECT_TRUE(g_nestedOk);
        Frame reply;
        EXPECT_TRUE(held->Wait(0, reply)) << GetLastError();
    }
    DestroyWindow(window);

    {
        kp::rpc::WaitingReader reader(conn);
        auto p = conn->Request(FrameType::Call, std::vector<uint8_t>{4});
        ASSERT_TRUE(p);
        EXPECT_EQ(WAIT_OBJECT_0, kp::kern::WaitAnyHooked(0, nullptr, 20000, [&] { return p->Done(); }));
        Frame reply;
        EXPECT_FALSE(p->Wait(0, reply));
        EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
    }
    EXPECT_FALSE(conn->IsOpen());
    EXPECT_EQ(1, closed->load());
    EXPECT_EQ(nullptr, kp::rpc::FindConnection(c.Pid()));
}

bool g_nestedReads = false;

// Run as a sent message inside the outer wait: first a short wait of its own that sleeps
// through the thread's hook (as a timer's stop or a nested firing does), then a call on the
// same connection, waited for without reading it (as a cross-process SendMessage does) or
// while reading it (as a call of its own does).
LRESULT WaitThenCallProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message != WM_USER) return 0;
    kp::kern::WaitAnyHooked(0, nullptr, 50, [] { return false; });
    if (!g_nestedReads) return NestedCallProc(nullptr, message, 0, 0);
    auto p = CallReading(g_relay->shared_from_this(), 3);
    Frame reply;
    g_nestedOk = p && p->Wait(0, reply) && g_seen->WaitFor(0xAA, 10000);
    return 1;
}

// A wait nested in a message that a waiting reader's wait runs sleeps through that reader too;
// it leaves the connection to others when it ends, so what the message does next on the same
// connection gets its reply.
TEST(Transport, AWaitNestedInAWaitingReadersMessageLeavesItsConnectionReadable)
{
    Child c = Child::Start("Relay", {"relay"});
    c.ExpectLine("bound");
    auto seen = std::make_shared<SeenFrames>();
    auto conn = kp::rpc::Connect("relay", SeenFrames::Recording(seen), 10000);
    ASSERT_TRUE(conn) << GetLastError();
    HWND window = kp::user::CreateWindowFor(kp::user::Charset::Wide, &WaitThenCallProc, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    g_relay = conn.get();
    g_seen = seen.get();
    for (bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "the nested call reads" : "the nested call waits without reading");
        seen->Clear();
        g_nestedOk = false;
        g_nestedReads = reads;
        kp::rpc::WaitingReader reader(conn);
        auto held = conn->Request(FrameType::Call, std::vector<uint8_t>{2});
        ASSERT_TRUE(held);
        std::thread sender([window] { SendMessageW(window, WM_USER, 0, 0); });
        DWORD w = kp::user::WaitServingWindow(0, nullptr, 60000, nullptr, [&] { return held->Done(); });
        sender.join();
        EXPECT_EQ(WAIT_OBJECT_0, w);
        EXPECT_TRUE(g_nestedOk);
    }
    DestroyWindow(window);
    c.Say("done");
    EXPECT_EQ(0, c.Wait());
}

// A waiting reader that leaves keeps the I/O thread off the connection for its likely return;
// a frame that comes when no thread reads or waits is still handed on, by the I/O thread.
TEST(Transport, AFrameThatComesAfterTheWaitingReaderLeftStillArrives)
{
    Child c = Child::Start("Relay", {"relay"});
    c.ExpectLine("bound");
    auto seen = std::make_shared<SeenFrames>();
    kp::rpc::Handlers h = SeenFrames::Recording(seen);
    auto conn = kp::rpc::Connect("relay", h, 10000);
    ASSERT_TRUE(conn) << GetLastError();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        seen->Clear();
        ASSERT_TRUE(CallReading(conn, 5));
        // No message wait from here: only the I/O thread can read the frame.
        ASSERT_TRUE(seen->WaitFor(0xBB, 30000));
        std::lock_guard<std::mutex> g(seen->lock);
        EXPECT_NE(GetCurrentThreadId(), seen->frames.back().first);
    }
    c.Say("done");
    EXPECT_EQ(0, c.Wait());
}

// Sleeps through kp::rpc::SleepReadingAll over the connections given.
class SleepOverAll final : public kp::kern::SleepHook {
public:
    explicit SleepOverAll(const std::vector<std::shared_ptr<Connection>>& over) : over_(over) {}
    void Sleep(kp::kern::Thread& self, uint32_t seq, const kp::kern::Deadline& deadline) override
    {
        kp::rpc::SleepReadingAll(self, seq, deadline, over_);
    }

private:
    const std::vector<std::shared_ptr<Connection>>& over_;
};

// A thread that sleeps over several connections gets what comes on every one of them, each in
// its order, while it sleeps; once it stops, what comes later is read by the I/O thread again.
TEST(Transport, AThreadSleepingOverSeveralConnectionsGetsWhatComesOnEach)
{
    Child c = Child::Start("Relay", {"relays"});
    c.ExpectLine("bound");
    std::vector<std::shared_ptr<SeenFrames>> seen;
    std::vector<std::shared_ptr<Connection>> conns;
    for (int i = 0; i < 3; ++i) {
        seen.push_back(std::make_shared<SeenFrames>());
        conns.push_back(kp::rpc::Connect("relays", SeenFrames::Recording(seen.back()), 10000));
        ASSERT_TRUE(conns.back()) << GetLastError();
    }
    SleepOverAll hook(conns);
    kp::kern::SleepHook* outer = kp::kern::SetSleepHook(&hook);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (auto& s : seen) s->Clear();
        std::vector<std::shared_ptr<kp::rpc::PendingReply>> calls;
        for (auto& conn : conns) calls.push_back(conn->Request(FrameType::Call, std::vector<uint8_t>{1}));
        for (auto& p : calls) ASSERT_TRUE(p) << GetLastError();
        EXPECT_EQ(WAIT_OBJECT_0, kp::kern::WaitAnyHooked(0, nullptr, 20000, [&] {
                      return std::all_of(calls.begin(), calls.end(), [](const auto& p) { return p->Done(); });
                  }));
        for (size_t k = 0; k < seen.size(); ++k) {
            std::lock_guard<std::mutex> g(seen[k]->lock);
            ASSERT_EQ(50u, seen[k]->frames.size()) << "connection " << k;
            for (size_t i = 0; i < 50; ++i) EXPECT_EQ(i, seen[k]->frames[i].second) << "connection " << k;
        }
    }
    kp::kern::SetSleepHook(outer);

    for (size_t k = 0; k < conns.size(); ++k) {
        seen[k]->Clear();
        auto p = conns[k]->Request(FrameType::Call, std::vector<uint8_t>{5});
        ASSERT_TRUE(p);
        Frame reply;
        EXPECT_TRUE(p->Wait(10000, reply)) << GetLastError();
        ASSERT_TRUE(seen[k]->WaitFor(0xBB, 30000)) << "connection " << k;
        std::lock_guard<std::mutex> g(seen[k]->lock);
        EXPECT_NE(GetCurrentThreadId(), seen[k]->frames.back().first);
    }
    c.Say("done");
    EXPECT_EQ(0, c.Wait());
}

}  // namespace
