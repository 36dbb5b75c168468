#include "platform/fs/shell_folders.h"

#include <cstring>
#include <string>

#include "platform/base/errors.h"
#include "platform/fs/directories.h"
#include "platform/fs/known_folders.h"

extern "C" HRESULT SHGetFolderPathA(void*, int csidl, HANDLE, DWORD, char* path)
{
    if (!path || csidl != CSIDL_APPDATA) return E_INVALIDARG;
    path[0] = '\0';
    std::string dir = kp::fs::AppDataDir();
    if (dir.empty() || dir.size() >= MAX_PATH) return E_FAIL;
    // The Windows folder always exists; here a fresh account may not have it yet.
    int rc = SHCreateDirectoryExA(nullptr, dir.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != (int)ERROR_ALREADY_EXISTS) return E_FAIL;
    std::memcpy(path, dir.c_str(), dir.size() + 1);
    return S_OK;
}
