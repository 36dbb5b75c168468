/*
 * Runs the built regsvr32 tool on small libraries and checks its exit status, its error text and
 * which registration entry point it called. The tests steer the probe library through environment
 * variables: one names the log where the probe appends the called entry point, the other sets the
 * HRESULT it returns. Each run starts with no log, so what is read afterwards belongs to that run
 * alone.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/program_run.h"
#include "platform/testing/sandbox.h"

namespace {

using kp::testing::BuildBinDir;
using kp::testing::RunProgram;
using kp::testing::Sandbox;

class RegistrationTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = Sandbox::Root() + "/probe.log";
        setenv("KAVRO_PROBE_LOG", log_.c_str(), 1);
        // The environment belongs to the whole process, so a result set by an earlier test would
        // otherwise make the probe fail here too.
        unsetenv("KAVRO_PROBE_RESULT");
    }

    kp::testing::ProgramRun Run(const std::vector<std::string>& args)
    {
        // The probe opens its log for appending; without this removal a second run in the same
        // test would read back as "register\nregister\n".
        std::remove(log_.c_str());
        return RunProgram(BuildBinDir() + "/regsvr32", args);
    }

    // Gives an empty string when the log does not exist, which is how a run that called no entry
    // point shows.
    std::string Log()
    {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string log_;
};

TEST_F(RegistrationTool, SwitchesChooseTheEntryPointAndSilence)
{
    const std::string probe = BuildBinDir() + "/libregsvr_probe.so";
    // The switches are tried with "/" and "-", in both letter cases, and before and after the
    // library. The error text is compared whole, so an empty string demands silence.
    struct Case {
        std::vector<std::string> args;
        std::string called;
        std::string errors;
    } cases[] = {
        {{"/s", probe}, "register\n", ""},
        {{probe, "-S"}, "register\n", ""},
        {{probe}, "register\n", "DllRegisterServer in " + probe + " succeeded.\n"},
        {{"-u", probe}, "unregister\n", "DllUnregisterServer in " + probe + " succeeded.\n"},
        {{"/U", "/s", probe}, "unregister\n", ""},
        {{"-s", "-u", probe}, "unregister\n", ""},
        // A Windows name goes by the module rules: found next to the tool.
        {{"/s", "regsvr_probe.dll"}, "register\n", ""},
    };
    for (const auto& c : cases) {
        auto run = Run(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(0, run.exitCode) << shown;
        EXPECT_EQ(c.called, Log()) << shown;
        EXPECT_EQ(c.errors, run.errors) << shown;
    }
}

TEST_F(RegistrationTool, FailuresExitNonZeroAndAreSilentUnderS)
{
    const std::string probe = BuildBinDir() + "/libregsvr_probe.so";
    const std::string noExport = BuildBinDir() + "/libregsvr_noexport.so";
    // Read as hex and turned into a negative int32_t, hence a failed HRESULT. It matters only to
    // the cases that reach the probe's entry point.
    setenv("KAVRO_PROBE_RESULT", "80040201", 1);
    struct Case {
        std::vector<std::string> args;
        // 5 for a failed entry point, 4 for an absent one, 3 for a library that did not load, 1
        // for wrong usage.
        int exitCode;
        std::string called;
        std::string errorsWithoutS;  // a part of the text shown without "/s"
    } cases[] = {
        {{probe}, 5, "register\n", "DllRegisterServer in " + probe + " failed. Return code was: 0x80040201"},
        {{"-u", probe}, 5, "unregister\n", "DllUnregisterServer in " + probe + " failed. Return code was: 0x80040201"},
        {{noExport}, 4, "", noExport + " was loaded, but the DllRegisterServer entry point was not found."},
        {{"/u", noExport}, 4, "", "the DllUnregisterServer entry point was not found."},
        {{Sandbox::Root() + "/libnosuch.so"}, 3, "", "LoadLibrary(\"" + Sandbox::Root() + "/libnosuch.so\") failed"},
        {{}, 1, "", "Usage: regsvr32 [/u] [/s] <library>"},
        {{"/x", probe}, 1, "", "Usage:"},
        {{probe, probe}, 1, "", "Usage:"},
    };
    for (const auto& c : cases) {
        std::string shown = ::testing::PrintToString(c.args);
        auto loud = Run(c.args);
        EXPECT_EQ(c.exitCode, loud.exitCode) << shown;
        // Must come before the silent run, since Run removes the log.
        EXPECT_EQ(c.called, Log()) << shown;
        EXPECT_NE(std::string::npos, loud.errors.find(c.errorsWithoutS)) << shown << ": " << loud.errors;

        std::vector<std::string> silentArgs = c.args;
        // With no arguments at all this leaves "/s" alone, which still lacks a library: exit
        // status 1, but no usage text.
        silentArgs.insert(silentArgs.begin(), "/s");
        auto silent = Run(silentArgs);
        EXPECT_EQ(c.exitCode, silent.exitCode) << shown;
        EXPECT_EQ("", silent.errors) << shown;
    }
}

TEST_F(RegistrationTool, AFileThatIsNoLibraryIsToldApartFromAMissingOne)
{
    const std::string text = Sandbox::Root() + "/notes.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens it.
    std::ofstream(text) << std::string(200, 'x') << "\n";  // longer than an ELF header
    const std::string missing = Sandbox::Root() + "/libnosuch.so";
    struct Case {
        std::string library;
        std::string said;
    } cases[] = {
        {text, "LoadLibrary(\"" + text + "\") failed: " + text + " is not a loadable library: " + text +
                   ": invalid ELF header\n"},
        {missing, "LoadLibrary(\"" + missing + "\") failed: The specified module could not be found.\n"},
    };
    for (const auto& c : cases) {
        auto run = Run({c.library});
        // Both cases exit with 3, so only the message tells them apart.
        EXPECT_EQ(3, run.exitCode) << c.library;
        EXPECT_EQ(c.said, run.errors) << c.library;
    }
}

TEST_F(RegistrationTool, AFailedEntryPointSaysWhatItCouldNotDo)
{
    const std::string probe = BuildBinDir() + "/libregsvr_probe.so";
    // Each code appears once per direction, because the explanation depends on both: 8002801C
    // means nothing to remove with "/u", but entries that could not be written without it.
    struct Case {
        const char* result;
        bool unregister;
        std::string words;
    } cases[] = {
        {"8002801C", true, "0x8002801C (its type library is not registered, so there was nothing to remove)"},
        {"8002801C", false, "0x8002801C (the registry entries of its type library could not be written)"},
        {"80040201", true, "0x80040201 (its classes could not be removed from the registry)"},
        {"80040201", false, "0x80040201 (its classes could not be written to the registry)"},
    };
    for (const auto& c : cases) {
        setenv("KAVRO_PROBE_RESULT", c.result, 1);
        auto run = c.unregister ? Run({"/u", probe}) : Run({probe});
        EXPECT_EQ(5, run.exitCode) << c.result;
        EXPECT_NE(std::string::npos, run.errors.find(c.words)) << run.errors;
    }
}

}  // namespace
