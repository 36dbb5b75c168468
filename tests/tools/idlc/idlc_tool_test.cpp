/*
 * Runs idlc as a child process on small IDL texts and judges it by its exit code, its messages and
 * whether t.h and t.cpp appear in the sandbox.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;

struct IdlcRun {
    int exitCode;
    std::string output;
};

// Runs the built idlc on `idl` (written into the sandbox) and collects its messages.
IdlcRun RunIdlc(const std::string& idl)
{
    const char* bin = std::getenv("KAVRO_TEST_BIN_DIR");
    const fs::path dir = kp::testing::Sandbox::Root();
    // The temporary stream closes at the end of this statement, so the text is written out before
    // idlc starts.
    std::ofstream(dir / "t.idl") << idl;
    std::string command = std::string(bin ? bin : ".") + "/idlc " + (dir / "t.idl").string() + " --header " +
                          (dir / "t.h").string() + " --source " + (dir / "t.cpp").string() + " --include t.h 2>&1";
    IdlcRun run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) run.output += buf;
    int status = pclose(pipe);
    // -1 stands for a run that did not exit normally, the same value as for a pipe that would not
    // open.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(IdlcTool, WritesBothFilesOrNothing)
{
    const std::string good =
        "[object, uuid(aaaaaaaa-0000-0000-0000-000000000001), dual]\n"
        "interface I : IDispatch { [id(1)] HRESULT A(); };\n"
        "[uuid(aaaaaaaa-0000-0000-0000-0000000000FF), version(1.0)] library L { };\n";
    IdlcRun ok = RunIdlc(good);
    EXPECT_EQ(0, ok.exitCode) << ok.output;
    const fs::path dir = kp::testing::Sandbox::Root();
    EXPECT_TRUE(fs::exists(dir / "t.h"));
    EXPECT_TRUE(fs::exists(dir / "t.cpp"));

    // Clears the first run's output, which would otherwise make the checks for absence fail.
    fs::remove(dir / "t.h");
    fs::remove(dir / "t.cpp");
    IdlcRun bad = RunIdlc(good.substr(0, good.find("HRESULT A();")) + "HRESULT A()\n};\n");
    EXPECT_EQ(1, bad.exitCode);
    EXPECT_NE(std::string::npos, bad.output.find("t.idl:3: expected ';' but found '}'")) << bad.output;
    EXPECT_FALSE(fs::exists(dir / "t.h"));
    EXPECT_FALSE(fs::exists(dir / "t.cpp"));
}

}  // namespace
