/*
 * Locates the shared data folder in two ways: one makes the missing levels and checks the result,
 * the other only composes the path.
 */
#include "server/log/shared_data_folder.h"

#include "platform/base/errors.h"
#include "platform/fs/directories.h"
#include "platform/fs/file_info.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path.h"
#include "platform/fs/shell_folders.h"

namespace qxs {

// Makes a single level, so the parent must exist. A file of that name also counts as present.
void CreateDirectoryIfMissing(const std::string& path)
{
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryA(path.c_str(), nullptr);
}

HRESULT GetSharedDataFolder(std::string& path)
{
    char appData[MAX_PATH] = {};
    HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    if (FAILED(hr))
        return hr;
    std::string folder = appData;
    // Failures inside the loop are not reported one by one; if a level is missing, the levels
    // below it cannot be made either, and the check of the last level finds it.
    for (const char* level : {"Kavro", "Shared", "Data"}) {
        folder = kp::path::Join(folder, level);
        CreateDirectoryIfMissing(folder);
    }
    // A file standing where a level belongs must not pass for the folder.
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return HRESULT_FROM_WIN32(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Assigned only after both checks, which keeps the caller's value on every failure.
    path = folder;
    return S_OK;
}

std::string SharedDataFolderPath()
{
    std::string appData = kp::fs::AppDataDir();
    if (appData.empty())
        return std::string();
    return kp::path::Join(appData, kp::path::FromWindowsRelative("Kavro\\Shared\\Data"));
}

}  // namespace qxs
