// Where clients meet the server they start, and what that server starts with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <filesystem>
#include <string>

#include "platform/kernel/runtime_dir.h"
#include "platform/testing/child_process.h"
#include "platform/testing/sanitizer_reports.h"
#include "tests/integration/probe_client.h"

using kp::testing::ActivateProbe;
using kp::testing::Child;
using kp::testing::Sandbox;
using kp::testing::ServerPid;

namespace fs = std::filesystem;

namespace {

class ComServerStart : public ::testing::Test {
protected:
    void SetUp() override { kp::testing::RegisterProbeServer(); }
};

// Activates the probe with the runtime folder chosen by the environment the arguments give:
// "xdg <dir>" sets XDG_RUNTIME_DIR; "plain <user runtime root> <tmp root> <TMPDIR>" has none
// and stands the roots in for /run/user and /tmp.
KP_TEST_CHILD(ActivateFromAnEnvironment)
{
    unsetenv("KAVRO_RUNTIME_DIR");
    if (args.at(0) == "xdg") {
        setenv("XDG_RUNTIME_DIR", args.at(1).c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
        kp::kern::SetRuntimeRoots(args.at(1), args.at(2));
        setenv("TMPDIR", args.at(3).c_str(), 1);
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    IRemoteProbe* probe = ActivateProbe(&hr);
    if (!probe) {
        kp::testing::ChildSay("failed " + std::to_string(uint32_t(hr)));
        return 1;
    }
    kp::testing::ChildSay("server " + std::to_string(ServerPid(probe)));
    kp::testing::ChildHear();
    probe->Release();
    CoUninitialize();
    return 0;
}

// A session-manager client and one from a plain shell with another TMPDIR reach one server.
TEST_F(ComServerStart, ClientsWithAndWithoutXdgMeetInTheUserRuntimeFolder)
{
    std::string root = Sandbox::Root() + "/run-user";
    std::string mine = root + "/" + std::to_string(geteuid());
    fs::create_directories(mine);
    ASSERT_EQ(0, chmod(mine.c_str(), 0700));
    std::string tmp = Sandbox::Root() + "/tmp", otherTmp = Sandbox::Root() + "/other-tmp";
    fs::create_directories(tmp);
    fs::create_directories(otherTmp);

    Child session = Child::Start("ActivateFromAnEnvironment", {"xdg", mine});
    std::string first;
    ASSERT_TRUE(session.ReadLine(first, 40000));
    ASSERT_EQ(0u, first.rfind("server ", 0)) << first;
    Child shell = Child::Start("ActivateFromAnEnvironment", {"plain", root, tmp, otherTmp});
    std::string second;
    ASSERT_TRUE(shell.ReadLine(second, 40000));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(fs::exists(mine + "/kavro/com"));
    EXPECT_FALSE(fs::exists(tmp + "/kavro-" + std::to_string(geteuid())));
    EXPECT_TRUE(fs::is_empty(otherTmp));
    for (Child* c : {&session, &shell}) {
        c->Say("done");
        EXPECT_EQ(0, c->Wait(20000));
    }
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server a client starts carries none of that client's accidents: it runs in its
// program folder, without preloaded libraries or a library path, with the KAVRO_* folders.
TEST_F(ComServerStart, ASpawnedServerStartsInItsProgramFolderWithoutLoaderVariables)
{
    ASSERT_EQ(0, chdir(Sandbox::Root().c_str()));
    setenv("LD_PRELOAD", "/nonexistent/libkavro-preload.so", 1);
    setenv("LD_AUDIT", "/nonexistent/libkavro-audit.so", 1);
    setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t server = ServerPid(probe);
    std::string proc = "/proc/" + std::to_string(server);
    EXPECT_EQ(fs::path(KP_PROBE_SERVER).parent_path(), fs::read_symlink(proc + "/cwd"));
    std::string environment = Slurp(proc + "/environ");
    std::vector<std::string> entries;
    for (size_t at = 0, end; (end = environment.find('\0', at)) != std::string::npos; at = end + 1)
        entries.push_back(environment.substr(at, end - at));
    auto has = [&](const std::string& prefix) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_FALSE(has("LD_PRELOAD="));
    EXPECT_FALSE(has("LD_AUDIT="));
    EXPECT_FALSE(has("LD_LIBRARY_PATH="));
    EXPECT_TRUE(has("KAVRO_REGISTRY_DIR=" + Sandbox::RegistryDir()));
    EXPECT_TRUE(has("KAVRO_RUNTIME_DIR=" + Sandbox::RuntimeDir()));
    probe->Release();
    CoUninitialize();
}

// A crash of a spawned server leaves its line in the server's trace file, which the next
// start keeps as the previous one.
TEST_F(ComServerStart, ACrashingServerLeavesALineInItsTrace)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IRemoteProbe* probe = ActivateProbe();
    ASSERT_NE(nullptr, probe);
    pid_t server = ServerPid(probe);
    kp::testing::ExpectSanitizerReport("SEGV", "==" + std::to_string(server) + "==");
    EXPECT_EQ(HRESULT(0x800706BAu), probe->Crash());
    probe->Release();
    ASSERT_TRUE(kp::testing::Eventually([&] { return kp::testing::ProcessGone(server); }));

    std::string trace = Sandbox::AppDataDir() + "/kavro/servers/" + fs::path(KP_PROBE_SERVER).filename().string() + ".log";
    std::string line = "kavro: server pid " + std::to_string(server) + " ended by fatal signal " + std::to_string(SIGSEGV) +
                       " (SIGSEGV)\n";
    EXPECT_NE(std::string::npos, Slurp(trace).find(line)) << Slurp(trace);

    IRemoteProbe* next = ActivateProbe();
    ASSERT_NE(nullptr, next);
    EXPECT_NE(server, ServerPid(next));
    EXPECT_NE(std::string::npos, Slurp(trace + ".old").find(line));
    EXPECT_EQ(std::string::npos, Slurp(trace).find(line));
    next->Release();
    CoUninitialize();
}

}  // namespace
