/*
 * Decides which copy of each ini file the settings code works on. Construction starts with the
 * install copies and, if the application-data folder is known, switches each path to a per-user
 * copy. The readers and writers then take their file from Path, so they follow that choice without
 * knowing it.
 */
#include "simulator/settings/common_process.h"

#include "platform/fs/directories.h"
#include "platform/fs/file_copy.h"
#include "platform/fs/file_info.h"
#include "platform/fs/path.h"
#include "platform/fs/shell_folders.h"
#include "platform/module/library_loader.h"

namespace {
// Indexed by the IniFile value, so the order must match that enum.
const char* const kFileNames[kIniFiles] = {
    "QxCommand.ini",   "QxApplication.ini", "QxFilterBlock.ini", "QxBAfilter.ini",    "QxEXfilter.ini",
    "QxCondenser.ini", "QxObjectives.ini",  "QxMemory.ini",      "QxObservation.ini", "QxQM5RLaser.ini",
};
}  // namespace

const char* CCommonProcess::FileName(IniFile file) { return kFileNames[static_cast<int>(file)]; }

std::string CCommonProcess::InstallFolder() {
    HMODULE module = GetModuleHandleA("QxDummy.dll");  // null: the host program
    char path[4096] = {};
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    // A result that fills the buffer means a cut-off path and counts as failure.
    if (n == 0 || n >= sizeof path) {
        return std::string();
    }
    // Cut after the last separator: the folder the file lies in.
    const std::string file(path, n);
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string CCommonProcess::UserFolder() {
    char appData[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_DEFAULT, appData) != 0) {
        return std::string();
    }
    return kp::path::Join(appData, kp::path::FromWindowsRelative("Kavro\\Shared\\Data\\Qx\\QxDummy"));
}

CCommonProcess::CCommonProcess() {
    const std::string install = InstallFolder();
    for (int i = 0; i < kIniFiles; ++i) {
        paths_[i] = kp::path::Join(install, kFileNames[i]);
    }
    const std::string user = UserFolder();
    if (user.empty()) {
        return;  // no per-user folder: read the install copies, writes fail where it is read-only
    }
    // The closing slash marks the last part as a folder to create, not a file name.
    MakeSureDirectoryPathExists((user + "/").c_str());
    for (int i = 0; i < kIniFiles; ++i) {
        const std::string copy = kp::path::Join(user, kFileNames[i]);
        // Fail-if-exists: a user's copy is never overwritten.
        CopyFileA(paths_[i].c_str(), copy.c_str(), TRUE);
        // Set whatever CopyFileA returned, because it also fails when the user already has the
        // file.
        paths_[i] = copy;
        // A copy inherits the read-only attribute of its source, which would block later writes.
        DWORD attributes = GetFileAttributesA(copy.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            attributes &= ~FILE_ATTRIBUTE_READONLY;
            SetFileAttributesA(copy.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
        }
    }
}
