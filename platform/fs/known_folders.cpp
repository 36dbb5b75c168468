#include "platform/fs/known_folders.h"

#include <cstdlib>

#ifndef KP_INSTALL_PREFIX
#define KP_INSTALL_PREFIX "/usr/local"
#endif

namespace kp::fs {

namespace {
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : "";
}
}  // namespace

std::string AppDataDir()
{
    if (auto v = Env("KAVRO_APPDATA_DIR"); !v.empty()) return v;
    if (auto v = Env("XDG_DATA_HOME"); !v.empty()) return v;
    if (auto home = Env("HOME"); !home.empty()) return home + "/.local/share";
    return "";
}

std::string ProgramFilesDir()
{
    if (auto v = Env("KAVRO_PROGRAM_FILES"); !v.empty()) return v;
    return KP_INSTALL_PREFIX;
}

std::string InstallBinDir() { return ProgramFilesDir() + "/Kavro/Shared/Bin"; }
std::string InstallDataDir() { return ProgramFilesDir() + "/Kavro/Shared/Data"; }

}  // namespace kp::fs
