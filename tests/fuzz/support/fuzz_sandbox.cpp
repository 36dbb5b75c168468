#include "tests/fuzz/support/fuzz_sandbox.h"

#include <cstdlib>
#include <filesystem>

#include "platform/testing/sandbox.h"

namespace kp::fuzz {

void EnterSandbox(const char* library, const char* defaultsDir)
{
    static bool entered = false;
    if (entered) return;
    entered = true;
    // Every process of a run gets its own folders: libFuzzer's merge and fork workers are
    // children that would otherwise share their parent's runtime folder and settings.
    unsetenv("KAVRO_TEST_SANDBOX");
    testing::Sandbox::Enter();
    std::atexit([] { testing::Sandbox::Leave(); });
    namespace fs = std::filesystem;
    const std::string bin = testing::Sandbox::InstallBinDir();
    fs::create_directories(bin);
    if (library) fs::copy_file(library, bin + "/libQxDummy.so", fs::copy_options::overwrite_existing);
    if (defaultsDir)
        for (const auto& entry : fs::directory_iterator(defaultsDir))
            fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
}

std::string InstallBinDir() { return testing::Sandbox::InstallBinDir(); }
std::string InstallDataDir() { return testing::Sandbox::InstallDataDir(); }

}  // namespace kp::fuzz
