// The registration helper with the real server program and client library, through the
// registration tool, in a sandboxed install tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/program_run.h"
#include "platform/testing/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kp::testing::BuildBinDir;
using kp::testing::Sandbox;

// Reads the unnamed value of a key under HKEY_CLASSES_ROOT. A missing key, a missing value and
// data larger than the buffer all give "", so a failed comparison shows an empty string instead of
// stopping the test.
std::string DefaultValue(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    // Zero-filled, so shorter data stored without an ending zero still reads as a proper string.
    char text[4096] = {};
    DWORD size = sizeof text;
    const LONG r = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the result is looked at, so both outcomes release the key.
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? text : "";
}

TEST(RegistrationWithServer, TheHelperRegistersTheServerProgramWithItsClassProgIdAndAppIdKeys)
{
    // The install tree: the helper, the server and a stand-in client library side by side, the
    // tool in InstallBin (links keep their own loader paths).
    const std::string bin = Sandbox::InstallBinDir();
    for (const char* file : {"libQxReg.so", "KavroQxS", "regsvr32"})
        fs::create_symlink(BuildBinDir() + "/" + file, bin + "/" + file);
    fs::create_symlink(BuildBinDir() + "/libqxreg_stub_client.so", bin + "/libKavroQx.so");
    setenv("KAVRO_STUB_LOG", (Sandbox::Root() + "/stub.log").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Sandbox::Root() + "/config").c_str(), 1);

    auto run = kp::testing::RunProgram(bin + "/regsvr32", {"/s", bin + "/libQxReg.so"});
    EXPECT_EQ(0, run.exitCode) << run.errors;

    // The server is started through a link in InstallBin, but the path expected in the registry is
    // the real file in the build folder, so the links are resolved here.
    const std::string server = fs::canonical(BuildBinDir() + "/KavroQxS").string();
    const std::string clsid = "CLSID\\{157B7E07-2353-4448-8C70-633A925FABB8}";
    EXPECT_EQ(server, DefaultValue(clsid + "\\LocalServer32"));
    EXPECT_EQ("Kavro.KavroQxS.KavroQxDevices.1", DefaultValue(clsid + "\\ProgID"));
    // The ProgID without the trailing ".1" has to lead to the same class.
    EXPECT_EQ("{157B7E07-2353-4448-8C70-633A925FABB8}", DefaultValue("Kavro.KavroQxS.KavroQxDevices\\CLSID"));
    EXPECT_EQ("KavroQxS", DefaultValue("AppID\\{45AAE65F-8978-44c2-8B4B-73E776347CDB}"));
    HKEY key = nullptr;
    ASSERT_EQ(LONG(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CLASSES_ROOT, clsid.c_str(), 0, KEY_READ, &key));
    char appId[64] = {};
    DWORD size = sizeof appId;
    // AppID is a named value of the class key, not a default value, so DefaultValue cannot read
    // it.
    EXPECT_EQ(LONG(ERROR_SUCCESS), RegQueryValueExA(key, "AppID", nullptr, nullptr, reinterpret_cast<BYTE*>(appId), &size));
    RegCloseKey(key);
    EXPECT_EQ(std::string("{45AAE65F-8978-44c2-8B4B-73E776347CDB}"), appId);
}

}  // namespace
