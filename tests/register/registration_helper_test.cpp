/*
 * Tests a registration helper library both in this process, by calling its exported functions, and
 * from outside, by running regsvr32 on it. The fixture first lays out a sandbox folder with the
 * helper next to a stub server and a stub client library. Environment variables choose how the
 * stubs end, and both append to one log file, so its lines and their order show what ran. Reading
 * the log also deletes it, so a check has to take it before the next registration starts.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/com/atl/type_library_registration.h"
#include "platform/com/automation/description.h"
#include "platform/com/runtime/unknwn.h"
#include "platform/module/library_loader.h"
#include "platform/module/resource_tables.h"
#include "platform/registry/registry.h"
#include "platform/testing/program_run.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kp::testing::BuildBinDir;
using kp::testing::RunProgram;
using kp::testing::Sandbox;

constexpr GUID kLibId = kp::guid::Make("{0910C92D-492A-4945-A499-1D836850BD3B}");

// Replaces an existing target, so a test can call this again to restore a file it removed. The
// filesystem calls throw on errors, so a missing build product cannot pass unnoticed.
void Copy(const std::string& from, const std::string& to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

// A folder holding a copy of the helper, the stub server as "KavroQxS" and the stub client
// library as "libKavroQx.so"; the registration tool is installed in InstallBin. The stubs
// log to one file.
class RegistrationHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = Sandbox::Root() + "/helper";
        log_ = Sandbox::Root() + "/stub.log";
        Copy(BuildBinDir() + "/libQxReg.so", Helper());
        Copy(BuildBinDir() + "/qxreg_stub_server", folder_ + "/KavroQxS");
        Copy(BuildBinDir() + "/libqxreg_stub_client.so", folder_ + "/libKavroQx.so");
        InstallTool();
        setenv("KAVRO_STUB_LOG", log_.c_str(), 1);
        // setenv acts on the whole process, so values left by an earlier test in the same run are
        // cleared here.
        unsetenv("KAVRO_STUB_SERVER_END");
        unsetenv("KAVRO_STUB_CLIENT_RESULT");
    }

    std::string Helper() const { return folder_ + "/libQxReg.so"; }

    static void InstallTool()
    {
        fs::create_symlink(BuildBinDir() + "/regsvr32", Sandbox::InstallBinDir() + "/regsvr32");
    }

    std::string TakeLog()
    {
        // A log that was never written cannot be opened; nothing is streamed then and the result
        // is "", which is how the tests check that no stub ran.
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        std::remove(log_.c_str());
        return text.str();
    }

    template <typename Fn>
    Fn Export(const char* name)
    {
        // The module is not released here, so the function pointer handed back stays usable. A
        // failed load is recorded as a test failure and gives null, which callers check before
        // calling.
        HMODULE helper = LoadLibraryA(Helper().c_str());
        EXPECT_NE(nullptr, helper);
        return helper ? reinterpret_cast<Fn>(GetProcAddress(helper, name)) : nullptr;
    }

    HRESULT RegisterInProcess()
    {
        auto dllRegisterServer = Export<HRESULT (*)()>("DllRegisterServer");
        return dllRegisterServer ? dllRegisterServer() : E_UNEXPECTED;
    }

    kp::testing::ProgramRun RunTool(const std::vector<std::string>& args, const std::string& workingDir = "")
    {
        // Starts the tool from the build folder rather than through the InstallBin link, so it
        // still runs in the test that removes the link.
        return RunProgram(BuildBinDir() + "/regsvr32", args, workingDir);
    }

    std::string folder_;
    std::string log_;
};

TEST_F(RegistrationHelper, RegistersTheServerThenTheClientLibraryOnceTheServerHasEnded)
{
    auto run = RunTool({"/s", Helper()});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", run.errors);
    // The server sleeps before it writes: a client line first would mean no wait.
    EXPECT_EQ("KavroQxS|/RegServer\nregistered\n", TakeLog());
}

TEST_F(RegistrationHelper, ReturnsTheFirstFailureAndAlwaysRegistersTheClientLibrary)
{
    struct Case {
        const char* name;
        bool removeServer;
        const char* serverEnd;
        // Hex text that the stub parses. For 80004005 the expected result is 80040201, so the
        // client library's own code is not passed on.
        const char* clientResult;
        HRESULT expected;
        const char* serverLine;
    } cases[] = {
        {"both succeed", false, nullptr, nullptr, S_OK, "KavroQxS|/RegServer\n"},
        {"server missing", true, nullptr, nullptr, KP_HR(0x80070002), ""},
        {"server exits 3", false, "exit:3", nullptr, KP_HR(0x80040201), "KavroQxS|/RegServer\n"},
        {"server ends by SIGKILL", false, "kill", nullptr, KP_HR(0x80040201), "KavroQxS|/RegServer\n"},
        {"client registration fails", false, nullptr, "80004005", KP_HR(0x80040201), "KavroQxS|/RegServer\n"},
    };
    for (const auto& c : cases) {
        if (c.removeServer) fs::remove(folder_ + "/KavroQxS");
        if (c.serverEnd) setenv("KAVRO_STUB_SERVER_END", c.serverEnd, 1);
        if (c.clientResult) setenv("KAVRO_STUB_CLIENT_RESULT", c.clientResult, 1);
        const std::string expectedLog = std::string(c.serverLine) + "registered\n";

        EXPECT_EQ(c.expected, RegisterInProcess()) << c.name;
        EXPECT_EQ(expectedLog, TakeLog()) << c.name;

        // Repeats the case through the tool while the removed file and the variables are still in
        // force, so the reset has to wait until the end of the loop body.
        auto run = RunTool({"/s", Helper()});
        // Compares success with success, because a process exit status is too narrow to carry a
        // whole HRESULT.
        EXPECT_EQ(c.expected == S_OK, run.exitCode == 0) << c.name << ": exit " << run.exitCode;
        EXPECT_EQ("", run.errors) << c.name;
        EXPECT_EQ(expectedLog, TakeLog()) << c.name;

        Copy(BuildBinDir() + "/qxreg_stub_server", folder_ + "/KavroQxS");
        unsetenv("KAVRO_STUB_SERVER_END");
        unsetenv("KAVRO_STUB_CLIENT_RESULT");
    }
}

TEST_F(RegistrationHelper, ProgramsAndLibrariesInTheCurrentDirectoryAreNeverStartedOrLoaded)
{
    // The helper alone in its folder and no tool in InstallBin; the current directory holds
    // everything the registration looks for, and PATH leads to it.
    const std::string lone = Sandbox::Root() + "/lone";
    const std::string planted = Sandbox::Root() + "/planted";
    // Has to come before the rename, because Helper() still points into the folder that is about
    // to move.
    Copy(Helper(), lone + "/libQxReg.so");
    fs::rename(folder_, planted);
    fs::remove(Sandbox::InstallBinDir() + "/regsvr32");
    {
        std::ofstream tool(planted + "/regsvr32");
        // The script writes to the stubs' log, so one empty log later rules out the planted tool,
        // the server and the client library together.
        tool << "#!/bin/sh\necho planted tool \"$@\" >> '" << log_ << "'\n";
    }
    fs::permissions(planted + "/regsvr32", fs::perms::owner_all);
    // Both "." and the empty entry between the two colons mean the current directory in a PATH
    // search.
    setenv("PATH", (".::" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")).c_str(), 1);
    setenv("LD_LIBRARY_PATH", ".", 1);
    folder_ = lone;

    auto run = RunTool({"/s", Helper()}, planted);
    EXPECT_NE(0, run.exitCode);
    EXPECT_EQ("", run.errors);
    EXPECT_EQ("", TakeLog());

    // Without this change of directory the in-process checks below would prove nothing, hence
    // ASSERT.
    ASSERT_EQ(0, chdir(planted.c_str()));
    EXPECT_EQ(KP_HR(0x80070002), RegisterInProcess());
    EXPECT_EQ("", TakeLog());
    EXPECT_EQ(nullptr, GetModuleHandleA("KavroQx.dll"));
}

TEST_F(RegistrationHelper, ServesNoClassAndUnregistersOnlyItsTypeLibrary)
{
    auto getClassObject = Export<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>("DllGetClassObject");
    auto canUnloadNow = Export<HRESULT (*)()>("DllCanUnloadNow");
    auto unregister = Export<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_TRUE(getClassObject && canUnloadNow && unregister);

    // The non-null start value shows that the failing call itself sets the pointer to null.
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(kLibId, IID_IClassFactory, &factory));
    EXPECT_EQ(nullptr, factory);
    EXPECT_EQ(S_OK, canUnloadNow());

    // Nothing was registered: the type library's removal answers, and no program starts.
    EXPECT_EQ(KP_HR(0x8002801C), unregister());
    auto run = RunTool({"/s", "/u", Helper()});
    EXPECT_NE(0, run.exitCode);
    EXPECT_EQ("", TakeLog());

    // The helper carries its type library's description, and unregisters a registered one.
    const kp::com::LibraryDesc* library = kp::com::FindLibrary(kLibId);
    ASSERT_NE(nullptr, library);
    EXPECT_STREQ("QxRegLib", library->name);
    EXPECT_STREQ("QxReg 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ", library->help);
    EXPECT_EQ(1, library->majorVersion);
    EXPECT_EQ(0, library->minorVersion);
    EXPECT_EQ(0u, library->interfaceCount);
    EXPECT_EQ(0u, library->coclassCount);
    // Registers first, so that unregister() has an entry to remove and returns S_OK, unlike the
    // call above.
    ASSERT_EQ(S_OK, RegisterTypeLib(*library, Helper().c_str(), nullptr));
    EXPECT_EQ(S_OK, unregister());
    HKEY key = nullptr;
    EXPECT_NE(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib\\{0910C92D-492A-4945-A499-1D836850BD3B}",
                                                 0, KEY_READ, &key));
    EXPECT_EQ("", TakeLog());

    char name[32] = {};
    // The return value counts characters without the ending zero, so "QxReg" gives 5.
    EXPECT_EQ(5, LoadStringA(GetModuleHandleA(Helper().c_str()), 100, name, sizeof name));
    EXPECT_STREQ("QxReg", name);
}

}  // namespace
