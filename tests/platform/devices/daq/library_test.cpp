// The DAQ driver loaded at run time: which library, its version text found without calling it,
// and calls to functions it lacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/devices/daq/library.h"
#include "platform/testing/sandbox.h"
#include "tests/platform/devices/daq/fake/fake_daq_driver.h"

namespace {

using kp::daq::kFunctionMissing;
using kp::daq::Library;
using kp::testing::FakeDaqDriver;
using kp::testing::Sandbox;
using kp::testing::SetDriverLibrary;
using kp::testing::TestBinDir;
namespace fs = std::filesystem;

// Fetches the driver's text for the most recent failure. The buffer starts zeroed, so a call that
// writes nothing yields an empty string, and the returned status is dropped because callers
// compare only the text.
std::string ErrorText(const Library& lib)
{
    char text[2048] = {};
    lib.GetExtendedErrorInfo(text, sizeof text);
    return text;
}

// Makes no SetDriverLibrary call, so the name can only be the built-in default. A registry value
// carried over from another test would make it fail.
TEST(DaqLibrary, VendorLibraryByDefault)
{
    EXPECT_EQ("libnidaqmx.so", kp::daq::ConfiguredLibraryName());
}

// Get() still hands back a usable object when loading fails. Callers therefore need no null check:
// the calls tried here return kFunctionMissing, and the error text says why.
TEST(DaqLibrary, MissingLibraryFailsEveryCallAndHasNoVersion)
{
    SetDriverLibrary("libnosuchdaqmx.so");
    const Library& lib = Library::Get();
    EXPECT_FALSE(lib.Loaded());
    // Starts with a text so that the check can tell an output overwritten by the failing
    // VersionText from one left alone.
    std::string version = "unchanged";
    EXPECT_FALSE(lib.VersionText(version));
    EXPECT_EQ("", version);
    kp::daq::TaskHandle task = nullptr;
    EXPECT_EQ(kFunctionMissing, lib.CreateTask("", &task));
    char names[80] = {};
    // Passing 79 for an 80-byte zeroed array keeps the last byte as terminator, however much is
    // written.
    EXPECT_EQ(kFunctionMissing, lib.GetSysDevNames(names, 79));
    EXPECT_EQ("The driver library could not be loaded.", ErrorText(lib));
}

// Switches the configured library three times in one process, so Get() has to follow the current
// setting instead of keeping the first library it loaded.
TEST(DaqLibrary, VersionTextOfEachBuild)
{
    struct Row {
        const char* library;
        bool found;
        const char* version;
    };
    for (const Row& row : {Row{"libfakedaqmx.so", true, "1.9.0f0"}, Row{"libfakedaqmx_old.so", true, "1.8.3f0"},
                           Row{"libfakedaqmx_nover.so", false, ""}}) {
        SetDriverLibrary(row.library);
        const Library& lib = Library::Get();
        ASSERT_TRUE(lib.Loaded()) << row.library;
        // Both sides are compared in resolved form: a bare name must end up as the full path of
        // the file in the test binary folder.
        EXPECT_EQ(fs::canonical(TestBinDir() + "/" + row.library).string(), lib.Path());
        std::string version;
        EXPECT_EQ(row.found, lib.VersionText(version)) << row.library;
        EXPECT_EQ(row.version, version) << row.library;
    }
}

// Without a marker the version comes from the resolved file's name, as the vendor installs it.
TEST(DaqLibrary, VersionFromTheResolvedFileName)
{
    fs::path dir = fs::path(Sandbox::Root()) / "vendor";
    fs::create_directories(dir);
    // This build carries no marker, so only the file name can supply a version. The configured
    // path ends in plain .so; 21.3.0 appears only once the symbolic link below has been followed.
    fs::copy_file(TestBinDir() + "/libfakedaqmx_nover.so", dir / "libnidaqmx.so.21.3.0");
    fs::create_symlink("libnidaqmx.so.21.3.0", dir / "libnidaqmx.so");
    SetDriverLibrary((dir / "libnidaqmx.so").string());
    const Library& lib = Library::Get();
    ASSERT_TRUE(lib.Loaded());
    std::string version;
    EXPECT_TRUE(lib.VersionText(version));
    EXPECT_EQ("21.3.0", version);
}

// A driver installed while the process runs is found at the next use.
TEST(DaqLibrary, MissingLibraryIsLookedForAgain)
{
    fs::path dir = fs::path(Sandbox::Root()) / "later";
    fs::create_directories(dir);
    SetDriverLibrary((dir / "libnidaqmx.so").string());
    // This failed lookup must not be remembered, or the copy made next would stay unnoticed.
    EXPECT_FALSE(Library::Get().Loaded());
    fs::copy_file(TestBinDir() + "/libfakedaqmx.so", dir / "libnidaqmx.so");
    const Library& lib = Library::Get();
    ASSERT_TRUE(lib.Loaded());
    // Once loading has succeeded, the same object is returned, so references held by callers stay
    // usable while the setting is unchanged.
    EXPECT_EQ(&lib, &Library::Get());
    std::string version;
    EXPECT_TRUE(lib.VersionText(version));
    EXPECT_EQ("1.9.0f0", version);
}

TEST(DaqLibrary, NeverFromTheCurrentDirectory)
{
    fs::path dir = fs::path(Sandbox::Root()) / "cwd";
    fs::create_directories(dir);
    fs::copy_file(TestBinDir() + "/libfakedaqmx.so", dir / "libplanteddaqmx.so");
    // Puts the planted copy where a loader that searches the current directory would find it by
    // its bare name.
    ASSERT_EQ(0, chdir(dir.c_str()));
    SetDriverLibrary("libplanteddaqmx.so");
    EXPECT_FALSE(Library::Get().Loaded());
    // The loader takes a name containing a slash as a path, relative to the current directory, and
    // skips its search list. This form is therefore tested apart from the bare name.
    SetDriverLibrary("./libplanteddaqmx.so");
    EXPECT_EQ("", kp::daq::ConfiguredLibraryName());
    EXPECT_FALSE(Library::Get().Loaded());
}

// Follows one task from creation to a failing start and checks that arguments reach the driver
// unchanged, first by reading attributes back, then from the fake's call record.
TEST(DaqLibrary, CallsReachTheDriverWithTheirData)
{
    FakeDaqDriver fake;
    fake.AddDevice("Dev1", "PCI-6713");
    fake.AddDevice("Dev2", "PCI-6711");
    const Library& lib = Library::Get();
    char names[80] = {};
    ASSERT_EQ(0, lib.GetSysDevNames(names, 79));
    EXPECT_STREQ("Dev1, Dev2", names);

    kp::daq::TaskHandle task = nullptr;
    ASSERT_EQ(0, lib.CreateTask("", &task));
    ASSERT_EQ(0, lib.CreateAOVoltageChan(task, "Dev1/ao3", "ch3", -10.0, 10.0, kp::daq::DAQmx_Val_Volts, ""));
    // One attribute carries an integer and the next a floating-point value; each must arrive with
    // its own type, or the values read back would differ.
    ASSERT_EQ(0, lib.SetChanAttribute(task, "ch3", kp::daq::DAQmx_AO_DAC_Ref_Src, kp::daq::DAQmx_Val_External));
    ASSERT_EQ(0, lib.SetChanAttribute(task, "ch3", kp::daq::DAQmx_AO_DAC_Ref_Val, 2.5));
    kp::daq::int32 source = 0;
    double reference = 0;
    // The attributes were set under the channel's given name ch3 and are read under its physical
    // name, so both names must lead to the same channel.
    ASSERT_EQ(0, lib.GetChanAttribute(task, "Dev1/ao3", kp::daq::DAQmx_AO_DAC_Ref_Src, &source));
    ASSERT_EQ(0, lib.GetChanAttribute(task, "Dev1/ao3", kp::daq::DAQmx_AO_DAC_Ref_Val, &reference));
    EXPECT_EQ(kp::daq::DAQmx_Val_External, source);
    EXPECT_EQ(2.5, reference);
    ASSERT_EQ(0, lib.SetTrigAttribute(task, kp::daq::DAQmx_DigLvl_PauseTrig_Src, "/Dev1/PFI1"));
    const kp::daq::int16 samples[] = {7, -7};
    // Two samples per channel on the task's single channel match the two array elements exactly.
    ASSERT_EQ(0, lib.WriteBinaryI16(task, 2, 0, 10.0, kp::daq::DAQmx_Val_GroupByScanNumber, samples, nullptr));

    auto writes = fake.Calls("DAQmxWriteBinaryI16");
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ((std::vector<int16_t>{7, -7}), writes[0].samples);
    auto trig = fake.Calls("DAQmxSetTrigAttribute");
    ASSERT_EQ(1u, trig.size());
    EXPECT_EQ((std::vector<std::string>{"/Dev1/PFI1"}), trig[0].texts);

    // The count runs from the last reset and DAQmxStartTask has not been called yet, so 1 means
    // the very next start.
    fake.FailCall("DAQmxStartTask", 1, -200284, "Some or all of the samples are not available.");
    EXPECT_EQ(-200284, lib.StartTask(task));
    EXPECT_EQ("Some or all of the samples are not available.", ErrorText(lib));
}

// A library without one of the functions still loads. Only the call to the absent function fails,
// with its name in the error text, and the task made before it can still be cleared.
TEST(DaqLibrary, LackingFunctionFailsThatCallOnly)
{
    FakeDaqDriver fake("libfakedaqmx_partial.so");
    const Library& lib = Library::Get();
    kp::daq::TaskHandle task = nullptr;
    ASSERT_EQ(0, lib.CreateTask("", &task));
    EXPECT_EQ(kFunctionMissing, lib.CfgDigEdgeStartTrig(task, "/Dev1/PFI0", kp::daq::DAQmx_Val_Rising));
    EXPECT_EQ("The driver library does not export DAQmxCfgDigEdgeStartTrig.", ErrorText(lib));
    EXPECT_EQ(0, lib.ClearTask(task));
    // An empty record shows that the failure was produced on the caller's side and never reached
    // the fake.
    EXPECT_TRUE(fake.Calls("DAQmxCfgDigEdgeStartTrig").empty());
}

}  // namespace
