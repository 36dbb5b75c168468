/*
 * Exercises kp::ver::Read on modules that carry a version marker and on files it must refuse. The
 * refused inputs come from a copy of the runtime's own bytes, cut short or altered in its header,
 * and are written below the sandbox root before being read back. Success is judged by the version
 * text, refusal by the error code left in GetLastError.
 */
#include <string>

#include <gtest/gtest.h>

#include "module_test_support.h"
#include "platform/base/errors.h"
#include "platform/module/library_loader.h"
#include "platform/module/version_marker.h"
#include "platform/testing/sandbox.h"

namespace {

using kp::testing::Sandbox;
using namespace kp::moduletest;

std::string PathOf(HMODULE module)
{
    char path[4096];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // Built from the returned length, so a failed lookup, which returns 0, gives an empty path.
    return std::string(path, n);
}

TEST(VersionMarker, ReadFromTheRuntimeAndFromADeliverable)
{
    for (std::string path : {PathOf(GetModuleHandleA("kplat.dll")), BinDir() + "/libkpmod_worker.so"}) {
        std::string version;
        ASSERT_TRUE(kp::ver::Read(path, version)) << path;
        EXPECT_EQ(KP_VERSION_TEXT, version) << path;
    }
}

TEST(VersionMarker, FilesWithoutAMarkerAndDamagedFiles)
{
    std::string runtime = ReadText(PathOf(GetModuleHandleA("kplat.dll")));
    // Keeps the header offsets written below and the 64-byte cut within the data.
    ASSERT_GT(runtime.size(), 4096u);
    std::string farSections = runtime;
    farSections[0x28] = '\x7f';  // section headers far beyond the end of the file
    std::string hugeCount = runtime;
    // The section count of a 64-bit ELF header is the two bytes at 0x3c, so both set to 0xff claim
    // 65535 sections.
    hugeCount[0x3c] = '\xff';  // more sections than the file holds
    hugeCount[0x3d] = '\xff';

    std::string dir = Sandbox::Root() + "/files";
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"text", "KAVRO-VERSION:9.9.9.9\n"},  // not an ELF file: only the section counts
        {"header-only", runtime.substr(0, 64)},
        {"far-sections", farSections},
        {"huge-count", hugeCount},
    };
    for (const auto& c : cases) {
        std::string path = dir + "/" + c.name;
        WriteText(path, c.content);
        std::string version = "unchanged";
        // Cleared so that the code left by the previous case cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(kp::ver::Read(path, version)) << c.name;
        EXPECT_EQ(ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError()) << c.name;
        EXPECT_EQ("unchanged", version) << c.name;
    }

    std::string version;
    EXPECT_FALSE(kp::ver::Read(BinDir() + "/libkpmod_plain.so", version));
    EXPECT_EQ(ERROR_RESOURCE_TYPE_NOT_FOUND, GetLastError());
    // A file that cannot be found has its own code, distinct from one without a marker.
    EXPECT_FALSE(kp::ver::Read(dir + "/missing", version));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

}  // namespace
