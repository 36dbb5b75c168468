/*
 * Makes a temporary folder tree for a test process and points the KAVRO_* folder variables into
 * it. Enter has to run before the paths are asked for, since they are all built from the root it
 * sets, and before the code under test reads those variables. Child processes inherit the root
 * through the environment and share the tree, while Leave removes it only in the process that
 * created it.
 */
#include "platform/testing/sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kp::testing {

namespace {
std::string g_root;
pid_t g_owner = 0;
bool g_keep = false;

void SetEnvDir(const char* name, const std::string& dir)
{
    std::filesystem::create_directories(dir);
    setenv(name, dir.c_str(), 1);
}
}  // namespace

void Sandbox::Enter()
{
    // On this path g_owner stays 0, which no process has as its own pid, so Leave does nothing in
    // such a child.
    if (const char* inherited = std::getenv("KAVRO_TEST_SANDBOX")) {
        g_root = inherited;  // a child process of a test shares its parent's sandbox
        return;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavro-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the test sandbox");
    g_root = tmpl;
    g_owner = getpid();
    // Dialogs stay headless unless a test starts a display of its own.
    unsetenv("DISPLAY");
    setenv("KAVRO_TEST_SANDBOX", g_root.c_str(), 1);
    SetEnvDir("KAVRO_RUNTIME_DIR", RuntimeDir());
    // create_directories follows the umask, which often gives 0755; replacing the mode leaves
    // access to the owner alone.
    std::filesystem::permissions(RuntimeDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    SetEnvDir("KAVRO_REGISTRY_DIR", RegistryDir());
    SetEnvDir("KAVRO_APPDATA_DIR", AppDataDir());
    SetEnvDir("KAVRO_PROGRAM_FILES", ProgramFilesDir());
    std::filesystem::create_directories(InstallBinDir());
    std::filesystem::create_directories(InstallDataDir());
}

void Sandbox::Leave()
{
    // A forked child has a copy of g_owner but a different pid, so its exit does not delete the
    // tree its parent still uses.
    if (g_owner != getpid() || g_root.empty()) return;
    if (std::getenv("KAVRO_TEST_KEEP_SANDBOX")) return;
    if (g_keep) {
        std::fprintf(stderr, "the test sandbox stays: %s\n", g_root.c_str());
        return;
    }
    std::error_code ec;
    // With ec a failed removal is ignored instead of thrown, so leftover files do not turn a
    // finished run into a failure.
    std::filesystem::remove_all(g_root, ec);
}

void Sandbox::KeepAtExit() { g_keep = true; }

const std::string& Sandbox::Root() { return g_root; }
std::string Sandbox::RuntimeDir() { return g_root + "/run"; }
std::string Sandbox::RegistryDir() { return g_root + "/registry"; }
std::string Sandbox::AppDataDir() { return g_root + "/appdata"; }
std::string Sandbox::ProgramFilesDir() { return g_root + "/programfiles"; }
std::string Sandbox::InstallBinDir() { return ProgramFilesDir() + "/Kavro/Shared/Bin"; }
std::string Sandbox::InstallDataDir() { return ProgramFilesDir() + "/Kavro/Shared/Data"; }

}  // namespace kp::testing
