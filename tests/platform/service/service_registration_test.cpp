// Registration as a user unit, against a stand-in systemctl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/errors.h"
#include "platform/service/service_control_manager.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/service/service_test_support.h"

namespace {

using kp::testing::Sandbox;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// With the error code, a folder that does not exist gives an empty list where the plain iterator
// would throw. The order is unspecified, so callers compare one name at most.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

// Gives each test a manager handle whose units land under the sandbox's config folder, and a PATH
// reduced to one sandbox folder. A test that needs a working systemctl plants a StandInSystemctl
// itself.
class ServiceRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before OpenSCManagerA, which fails when the environment yields no unit folder.
        setenv("XDG_CONFIG_HOME", (Sandbox::Root() + "/config").c_str(), 1);
        // Called for its effect on PATH; the returned folder is not needed here.
        kp::testing::StandInPathFolder();
        scm_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(scm_, nullptr);
    }
    void TearDown() override { CloseServiceHandle(scm_); }

    // The name also serves as the display name, which becomes the Description line of the unit.
    SC_HANDLE Create(const char* name, const char* path, DWORD startType = SERVICE_DEMAND_START,
                     DWORD type = SERVICE_WIN32_OWN_PROCESS)
    {
        // The dependency list ends with two zero bytes: one written out, one added by the literal.
        // The unit text expected below has no line for it.
        return CreateServiceA(scm_, name, name, SERVICE_ALL_ACCESS, type, startType, SERVICE_ERROR_NORMAL, path,
                              nullptr, nullptr, "RPCSS\0", nullptr, nullptr);
    }

    const std::string folder_ = Sandbox::Root() + "/config/systemd/user";
    SC_HANDLE scm_ = nullptr;
};

TEST_F(ServiceRegistration, InstallStopAndRemoveRoundTrip)
{
    kp::testing::StandInSystemctl systemctl(kp::testing::StandInPathFolder());
    // A path with a blank, a specifier and a variable sign must reach ExecStart unchanged.
    SC_HANDLE service = Create("KpTestSvc", "/opt/kavro bin/KpServer%i$HOME");
    ASSERT_NE(service, nullptr) << GetLastError();
    // Compares the whole file. systemd expands % and $ in ExecStart, so %i is written as %%i and
    // $HOME as $$HOME, which it turns back into the plain characters. The quotes keep "kavro bin"
    // in one word.
    EXPECT_EQ(ReadFile(folder_ + "/KpTestSvc.service"),
              "[Unit]\n"
              "Description=KpTestSvc\n"
              "\n[Service]\n"
              "Type=notify\n"
              "NotifyAccess=main\n"
              "ExecStart=\"/opt/kavro bin/KpServer%%i$$HOME\"\n"
              "TimeoutStopSec=60\n");
    // Exactly one entry, so no temporary file stays behind next to the unit.
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"KpTestSvc.service"});

    // A second registration neither replaces nor duplicates the unit.
    EXPECT_EQ(Create("KpTestSvc", "/other/program"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
    // Still the first program's path, so the refused call did not touch the file.
    EXPECT_NE(ReadFile(folder_ + "/KpTestSvc.service").find("KpServer"), std::string::npos);
    EXPECT_EQ(FilesIn(folder_).size(), 1u);
    CloseServiceHandle(service);

    SC_HANDLE opened = OpenServiceA(scm_, "KpTestSvc", SERVICE_STOP | DELETE);
    ASSERT_NE(opened, nullptr);
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(opened, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(opened, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_TRUE(DeleteService(opened));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/KpTestSvc.service"));
    // The handle outlives the unit: a second delete finds no service, yet the handle itself is
    // still valid and has to be closed.
    EXPECT_FALSE(DeleteService(opened));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    CloseServiceHandle(opened);

    EXPECT_EQ(OpenServiceA(scm_, "KpTestSvc", SERVICE_QUERY_CONFIG), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // One reload from the creation, one stop, one reload from the deletion. The refused creation,
    // the pause, the second deletion and the failed open ran no command.
    EXPECT_EQ(systemctl.Calls(), (std::vector<std::string>{"--user daemon-reload", "--user stop KpTestSvc.service",
                                                           "--user daemon-reload"}));
}

TEST_F(ServiceRegistration, BadInputWritesNothing)
{
    kp::testing::StandInSystemctl systemctl(kp::testing::StandInPathFolder());
    // With the 8 characters of ".service" this makes 258, more than the 255 bytes a file name may
    // have on common Linux file systems.
    std::string tooLong(250, 'a');
    // Each row has one bad value and is otherwise acceptable, so the expected error belongs to
    // that value. The path with a line break would otherwise add a directive of its own to the
    // unit file.
    struct Case {
        const char* name;
        const char* path;
        DWORD startType;
        DWORD type;
        DWORD error;
    } cases[] = {
        {"", "/bin/server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_NAME},
        {nullptr, "/bin/server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_NAME},
        {"../escape", "/bin/server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_NAME},
        {"two words", "/bin/server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_NAME},
        {tooLong.c_str(), "/bin/server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_NAME},
        {"Svc", "server", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_PARAMETER},
        {"Svc", nullptr, SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_PARAMETER},
        {"Svc", "/bin/server\nExecStartPre=/bin/evil", SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS,
         ERROR_INVALID_PARAMETER},
        {"Svc", "/bin/server", 2, SERVICE_WIN32_OWN_PROCESS, ERROR_INVALID_PARAMETER},
        {"Svc", "/bin/server", SERVICE_DEMAND_START, 0x20, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(Create(c.name, c.path, c.startType, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Opening checks the name as creation does: the answer is an invalid name, not a missing
    // service.
    EXPECT_EQ(OpenServiceA(scm_, "../escape", SERVICE_QUERY_CONFIG), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // Has to be checked before the valid creation below, which writes a unit and runs a reload.
    EXPECT_TRUE(FilesIn(folder_).empty());
    EXPECT_TRUE(systemctl.Calls().empty());

    // Handles of the wrong kind or none at all.
    SC_HANDLE service = Create("Svc", "\"/bin/server\"");
    ASSERT_NE(service, nullptr);
    EXPECT_NE(ReadFile(folder_ + "/Svc.service").find("ExecStart=\"/bin/server\"\n"), std::string::npos);
    // Manager and service handles are told apart: neither is accepted where the other is expected.
    EXPECT_FALSE(DeleteService(scm_));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenServiceA(service, "Svc", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseServiceHandle(service));
    // Closing the same handle twice is reported as an error.
    EXPECT_FALSE(CloseServiceHandle(service));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenSCManagerA("othermachine", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Does not use the fixture, whose SetUp would fix XDG_CONFIG_HOME and open a manager before the
// cases could choose the environment.
TEST(ServiceUnitFolder, FollowsXdgConfigHomeThenHome)
{
    std::string root = Sandbox::Root();
    kp::testing::StandInSystemctl systemctl(kp::testing::StandInPathFolder());
    // Absolute values are placed under the sandbox root, relative ones are used as they stand. A
    // relative XDG_CONFIG_HOME is ignored in favour of HOME; if HOME is unusable too, there is no
    // folder.
    struct Case {
        const char* xdg;
        const char* home;
        std::string folder;  // "" = no manager
    } cases[] = {
        {"/x/config", "/h", "/x/config/systemd/user"},
        {"relative/config", "/h", "/h/.config/systemd/user"},
        {nullptr, "/h", "/h/.config/systemd/user"},
        {nullptr, nullptr, ""},
        {"", "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        c.xdg ? setenv("XDG_CONFIG_HOME", (root + c.xdg).c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
        // Undoes the root prefix for relative and empty values: "relative/config" would otherwise
        // become an absolute path and miss the point of the case.
        if (c.xdg && c.xdg[0] != '/') setenv("XDG_CONFIG_HOME", c.xdg, 1);
        // The temporary string lives until the end of the full expression, so its c_str() is valid
        // during setenv.
        c.home ? setenv("HOME", (c.home[0] == '/' ? root + c.home : std::string(c.home)).c_str(), 1)
               : unsetenv("HOME");
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        // Opening the manager already fails, before any service is named, so there is nothing to
        // close.
        if (c.folder.empty()) {
            EXPECT_EQ(scm, nullptr);
            EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
            continue;
        }
        ASSERT_NE(scm, nullptr);
        SC_HANDLE service = CreateServiceA(scm, "Where", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/server", nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(service, nullptr);
        EXPECT_TRUE(std::filesystem::exists(root + c.folder + "/Where.service"));
        // Needed between rounds: the second and third case share /h/.config, and a unit left there
        // would make the next creation fail as a duplicate.
        EXPECT_TRUE(DeleteService(service));
        CloseServiceHandle(service);
        CloseServiceHandle(scm);
    }
}

TEST_F(ServiceRegistration, SystemctlFromInstallBinThenPathNeverTheCurrentFolder)
{
    SC_HANDLE service = Create("Svc", "/bin/server");
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};

    // None anywhere, even with one in the current folder.
    std::string cwdFolder = Sandbox::Root() + "/cwd";
    kp::testing::StandInSystemctl inCwd(cwdFolder);
    std::string oldCwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(cwdFolder.c_str()), 0);
    // An empty entry and "." both mean the current folder to a shell. Neither may lead to the
    // systemctl planted there.
    setenv("PATH", ":.:relative", 1);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(inCwd.Calls().empty());
    // The working directory belongs to the whole process, so it is put back for what follows.
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);

    // One on PATH that fails: the failure is reported.
    kp::testing::StandInSystemctl failing(kp::testing::StandInPathFolder(), 1);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    // A systemctl that ran and failed gives a different error from one that was not found.
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(failing.Calls().size(), 1u);

    // InstallBin comes first.
    kp::testing::StandInSystemctl installed(Sandbox::InstallBinDir());
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(installed.Calls(), std::vector<std::string>{"--user stop Svc.service"});
    // The count has not moved: the copy on PATH was not run in addition to the installed one.
    EXPECT_EQ(failing.Calls().size(), 1u);
    CloseServiceHandle(service);
}

TEST_F(ServiceRegistration, UnreachableServiceManagerStillRegisters)
{
    // No user manager runs: the reload fails, the unit is in place for the manager's start.
    kp::testing::StandInSystemctl failing(kp::testing::StandInPathFolder(), 1);
    SC_HANDLE service = Create("Svc", "/bin/server");
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/Svc.service"));
    // The reload was attempted once; its failure does not fail the creation, unlike the failed
    // stop in the test above.
    EXPECT_EQ(failing.Calls(), std::vector<std::string>{"--user daemon-reload"});
    CloseServiceHandle(service);
}

}  // namespace
