// Where clients meet the server they start, and what that server starts with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/runtime_dir.h"
#include "platform/testing/child_process.h"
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

}  // namespace
