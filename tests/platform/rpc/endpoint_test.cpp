/*
 * Exercises how a server claims an endpoint name, how clients find it, and how the spawn lock
 * keeps simultaneous activators from starting it twice. Child processes play servers and
 * activators, since the outcomes depend on which process holds a lock and on processes killed
 * outright. Each child announces its state with a line and then blocks in ChildHear, so a test has
 * to read that line before relying on the state. Which server answered is settled by comparing the
 * PeerPid of a new connection with a known pid.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint_paths.h"
#include "platform/rpc/listener.h"
#include "platform/rpc/spawn_lock.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/rpc/rpc_test_support.h"

using kp::rpc::Listener;
using kp::testing::Child;

namespace {

// args: endpoint [, file to note the start in]. Serves the endpoint until its input ends.
KP_TEST_CHILD(ServeEndpoint)
{
    if (args.size() > 1) {
        // Noted before Open and in append mode, so a server that then finds the endpoint busy
        // leaves a line too.
        std::ofstream(args[1], std::ios::app) << getpid() << "\n";
    }
    auto listener = Listener::Open(args[0], {});
    if (!listener) {
        kp::testing::ChildSay("busy " + std::to_string(GetLastError()));
        return 1;
    }
    kp::testing::ChildSay("bound");
    kp::testing::ChildHear();
    return 0;
}

// Returns -1 when the connect fails, which equals no child's pid, so the comparison in the caller
// fails.
pid_t ServerPid(const std::string& name)
{
    auto c = kp::rpc::Connect(name, {}, 10000);
    return c ? c->PeerPid() : -1;
}

TEST(Endpoint, TheRunLockAdmitsOneServerAndOutlivesACrash)
{
    Child first = Child::Start("ServeEndpoint", {"run"});
    first.ExpectLine("bound");
    // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(nullptr, Listener::Open("run", {}));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    Child second = Child::Start("ServeEndpoint", {"run"});
    second.ExpectLine("busy " + std::to_string(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(first.Pid(), ServerPid("run"));  // the live server kept its socket

    // A crash leaves the socket file; nobody answers on it, and the next server replaces it.
    first.Kill(SIGKILL);
    std::string socketPath = kp::testing::SocketPath("run");
    struct stat st;
    ASSERT_EQ(0, lstat(socketPath.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    SetLastError(0);
    EXPECT_EQ(nullptr, kp::rpc::Connect("run", {}, 10000));
    EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, GetLastError());
    Child third = Child::Start("ServeEndpoint", {"run"});
    third.ExpectLine("bound");
    EXPECT_EQ(third.Pid(), ServerPid("run"));
    third.Kill(SIGKILL);

    // In one process: Close gives the endpoint up at once.
    auto mine = Listener::Open("run", {});
    ASSERT_TRUE(mine);
    EXPECT_EQ(getpid(), ServerPid("run"));
    mine->Close();
    SetLastError(0);
    EXPECT_EQ(nullptr, kp::rpc::Connect("run", {}, 10000));
    // Not the error seen after the crash: there a socket file remained with nobody answering, here
    // Close has withdrawn the endpoint.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_TRUE(Listener::Open("run", {}));
}

// args: endpoint, start file. Connects, or under the spawn lock starts the server, the way
// activation does; says which server it reached.
KP_TEST_CHILD(Activate)
{
    const std::string& name = args[0];
    std::optional<Child> started;
    kp::testing::ChildSay("ready");
    kp::testing::ChildHear();
    auto conn = kp::rpc::Connect(name, {}, 10000);
    if (!conn) {
        auto lock = kp::rpc::SpawnLock::Take(name, 30000);
        if (!lock) {
            kp::testing::ChildSay("no lock " + std::to_string(GetLastError()));
            return 1;
        }
        // Asked again under the lock, because another activator may have brought the server up
        // between the failed connect and Take. Without this, each waiter would start a server in
        // its turn.
        conn = kp::rpc::Connect(name, {}, 10000);
        if (!conn) {
            started.emplace(Child::Start("ServeEndpoint", {name, args[1]}));
            // The lock is held until this polling ends, so the next holder's connect finds a
            // server that is already bound.
            for (int64_t end = kp::testing::NowMs() + 20000; !conn && kp::testing::NowMs() < end; usleep(2000))
                conn = kp::rpc::Connect(name, {}, 10000);
        }
    }
    kp::testing::ChildSay(conn ? "server " + std::to_string(conn->PeerPid()) : "no server");
    kp::testing::ChildHear();  // the server lives as long as the one who started it
    return 0;
}

TEST(Endpoint, EightActivatorsAtOnceStartOneServer)
{
    std::string starts = kp::testing::Sandbox::Root() + "/starts";
    std::vector<Child> children;
    for (int i = 0; i < 8; ++i) children.push_back(Child::Start("Activate", {"busy-app", starts}));
    // All eight are up before the first "go", so their connects fall close together instead of
    // being spread out by process start.
    for (auto& c : children) c.ExpectLine("ready");
    for (auto& c : children) c.Say("go");
    std::set<std::string> servers;
    for (auto& c : children) {
        std::string line;
        ASSERT_TRUE(c.ReadLine(line, 30000));
        servers.insert(line);
    }
    ASSERT_EQ(1u, servers.size());
    // Equal answers alone would also fit eight times "no server", so the prefix is checked as
    // well.
    EXPECT_EQ(0u, servers.begin()->rfind("server ", 0)) << *servers.begin();

    std::ifstream in(starts);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("server " + lines[0], *servers.begin());
    for (auto& c : children) c.Say("done");
}

TEST(Endpoint, SpawnLockIsExclusiveAndEndsWithItsHolder)
{
    auto held = kp::rpc::SpawnLock::Take("spawn", 0);
    ASSERT_TRUE(held);
    SetLastError(0);
    EXPECT_EQ(nullptr, kp::rpc::SpawnLock::Take("spawn", 20));
    EXPECT_EQ(ERROR_TIMEOUT, GetLastError());
    EXPECT_TRUE(kp::rpc::SpawnLock::Take("other", 0));
    held.reset();
    EXPECT_TRUE(kp::rpc::SpawnLock::Take("spawn", 0));
}

TEST(Endpoint, SocketPathsStayShortWhateverTheName)
{
    kp::rpc::EndpointPaths a, b;
    // The two long names differ only in their last letters, d and e, so a path made by cutting the
    // name short would be the same for both.
    ASSERT_TRUE(kp::rpc::ResolveEndpoint(std::string(500, 'x') + "{app/../id}", a));
    ASSERT_TRUE(kp::rpc::ResolveEndpoint(std::string(500, 'x') + "{app/../ie}", b));
    EXPECT_LT(a.socket.size(), sizeof(sockaddr_un{}.sun_path));
    // The folder part must match exactly: the slashes and ".." in the name may not lead out of it.
    EXPECT_EQ(kp::testing::Sandbox::RuntimeDir() + "/com", a.socket.substr(0, a.socket.rfind('/')));
    EXPECT_NE(a.socket, b.socket);
    SetLastError(0);
    EXPECT_FALSE(kp::rpc::ResolveEndpoint("", a));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
