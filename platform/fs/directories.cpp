/*
 * Creates folders with mkdir and turns errno into Win32 codes. CreateDirectoryA makes one level;
 * SHCreateDirectoryExA and MakeSureDirectoryPathExists share CreateLevels, which walks the path
 * from the left and makes what is missing. The process umask narrows the mode 0777.
 */
#include "platform/fs/directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/base/errors.h"

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every missing level of `dir`; 0 or the errno of the first failure.
int CreateLevels(const std::string& dir)
{
    size_t pos = 0;
    while (pos < dir.size()) {
        // The search starts one past the last slash: "/a/b" gives "/a", then "/a/b".
        size_t next = dir.find('/', pos + 1);
        if (next == std::string::npos) next = dir.size();
        std::string level = dir.substr(0, next);
        pos = next;
        // Skips the empty steps of doubled or trailing slashes, such as "/a/" within "/a//b".
        if (level.empty() || level.back() == '/') continue;
        if (mkdir(level.c_str(), 0777) == 0) continue;
        int err = errno;
        // A folder that another process made just before counts as done.
        if (err == EEXIST && IsDirectory(level)) continue;
        return err == EEXIST ? ENOTDIR : err;  // a file holds a level's name
    }
    return 0;
}

}  // namespace

extern "C" {

BOOL CreateDirectoryA(const char* path, void*)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(path, 0777) == 0) return TRUE;
    int err = errno;
    if (err == EEXIST)
        SetLastError(ERROR_ALREADY_EXISTS);
    else if (err == ENOENT || err == ENOTDIR)
        SetLastError(ERROR_PATH_NOT_FOUND);
    else
        kp::SetLastErrorFromErrno(err);
    return FALSE;
}

int SHCreateDirectoryExA(void*, const char* path, const void*)
{
    DWORD code = ERROR_SUCCESS;
    struct stat st;
    if (!path || path[0] != '/') {
        code = ERROR_BAD_PATHNAME;
    } else if (stat(path, &st) == 0) {
        // stat follows links, so a link to a folder counts as an existing folder.
        code = S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    } else if (int err = CreateLevels(path); err != 0) {
        code = err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : kp::Win32FromErrno(err);
    }
    SetLastError(code);
    // The result is both returned and left as the last error, on success too.
    return (int)code;
}

BOOL MakeSureDirectoryPathExists(const char* path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string dir(path);
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return TRUE;  // a bare file name: nothing to make
    dir.resize(slash);
    // "/file.ini" leaves an empty string here: the root needs no making.
    if (dir.empty()) return TRUE;
    // Unlike SHCreateDirectoryExA, folders that already exist are a success.
    if (int err = CreateLevels(dir); err != 0) {
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : kp::Win32FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
