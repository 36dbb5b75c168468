/*
 * Gives each settings test an install folder in the sandbox and plain file helpers. SetUp plants
 * the stub library there and loads it, so that the settings code resolves its install folder to
 * the sandbox; the ini files a test writes with InstallPath are then the ones it finds.
 */
#include "tests/simulator/settings_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/module/library_loader.h"
#include "platform/testing/sandbox.h"

void SettingsTest::SetUp() {
    const std::string planted = kp::testing::Sandbox::InstallBinDir() + "/libQxDummy.so";
    std::filesystem::copy_file(QX_STUB_LIBRARY, planted, std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(LoadLibraryA(planted.c_str()), nullptr);
    // Checks the redirection at once, as later steps depend on it.
    ASSERT_EQ(CCommonProcess::InstallFolder(), kp::testing::Sandbox::InstallBinDir());
}

std::string SettingsTest::InstallPath(const std::string& name) {
    return kp::testing::Sandbox::InstallBinDir() + "/" + name;
}

std::string SettingsTest::UserPath(const std::string& name) {
    return kp::testing::Sandbox::AppDataDir() + "/Kavro/Shared/Data/Qx/QxDummy/" + name;
}

void SettingsTest::WriteFile(const std::string& path, const std::string& text) {
    // Makes the parent folders first, since an ofstream does not create them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string SettingsTest::ReadFile(const std::string& path) {
    // Binary mode keeps line ends as they are for exact comparisons. A file that can't be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool SettingsTest::Exists(const std::string& path) { return std::filesystem::exists(path); }
