/*
 * Folder lookups that try their sources in order of preference; an empty text from the environment
 * counts as not set, so the next source applies. Both install folders build on ProgramFilesDir and
 * so follow its override.
 */
#include "platform/fs/known_folders.h"

#include "platform/base/environment.h"

#ifndef KP_INSTALL_PREFIX
#define KP_INSTALL_PREFIX "/usr/local"
#endif

namespace kp::fs {

std::string AppDataDir()
{
    if (auto v = EnvText("KAVRO_APPDATA_DIR"); !v.empty()) return v;
    if (auto v = EnvText("XDG_DATA_HOME"); !v.empty()) return v;
    if (auto home = EnvText("HOME"); !home.empty()) return home + "/.local/share";
    return "";
}

std::string ProgramFilesDir()
{
    if (auto v = EnvText("KAVRO_PROGRAM_FILES"); !v.empty()) return v;
    return KP_INSTALL_PREFIX;
}

std::string InstallBinDir() { return ProgramFilesDir() + "/Kavro/Shared/Bin"; }
std::string InstallDataDir() { return ProgramFilesDir() + "/Kavro/Shared/Data"; }

}  // namespace kp::fs
