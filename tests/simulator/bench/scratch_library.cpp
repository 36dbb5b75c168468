/*
 * Builds a throwaway install tree under /tmp, points the environment variables at it, fills it
 * with the library and the default settings, then loads the library by name. The load comes last,
 * so the variables, the files and the overrides are all in place when the library starts.
 */
#include "tests/simulator/bench/scratch_library.h"

#include <cstdlib>
#include <filesystem>

#include "platform/fs/profile.h"
#include "platform/module/library_loader.h"

HMODULE LoadLibraryInScratch(const std::vector<ScratchSetting>& overrides, const std::string& library) {
    namespace fs = std::filesystem;
    char root[] = "/tmp/qxbenchXXXXXX";
    if (mkdtemp(root) == nullptr) {
        return nullptr;
    }
    const std::string base = root;
    // The final 1 replaces a value already in the environment. The change holds for the whole
    // process and outlasts this call.
    setenv("KAVRO_PROGRAM_FILES", (base + "/pf").c_str(), 1);
    setenv("KAVRO_APPDATA_DIR", (base + "/appdata").c_str(), 1);
    setenv("KAVRO_REGISTRY_DIR", (base + "/registry").c_str(), 1);
    setenv("KAVRO_RUNTIME_DIR", (base + "/run").c_str(), 1);
    const std::string bin = base + "/pf/Kavro/Shared/Bin";
    std::error_code failed;
    for (const std::string& dir : {bin, base + "/appdata", base + "/registry", base + "/run"}) {
        fs::create_directories(dir, failed);
        if (failed) {
            return nullptr;
        }
    }
    // The runtime folder of the named events is refused unless only its owner may enter it.
    fs::permissions(base + "/run", fs::perms::owner_all, failed);
    if (failed) {
        return nullptr;
    }
    fs::copy_file(library.empty() ? std::string(QX_LIBRARY) : library, bin + "/libQxDummy.so", failed);
    // A successful copy clears the error code, so copying stops at the first failure; otherwise a
    // later success would hide it from the check below.
    for (const auto& entry : fs::directory_iterator(QX_DEFAULTS_DIR)) {
        if (!failed) {
            fs::copy_file(entry.path(), bin + "/" + entry.path().filename().string(), failed);
        }
    }
    if (failed) {
        return nullptr;
    }
    for (const ScratchSetting& s : overrides) {
        const std::string path = bin + "/" + s.file;
        if (!WritePrivateProfileStringA(s.section.c_str(), s.key.c_str(), s.value.c_str(), path.c_str())) {
            return nullptr;
        }
    }
    return LoadLibraryA("QxDummy.dll");
}
