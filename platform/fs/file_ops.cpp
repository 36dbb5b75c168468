/*
 * Deletes and moves files with Win32 result codes. Both functions act on the name itself, so a
 * symbolic link is removed or moved and its target stays.
 */
#include "platform/fs/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"

namespace {

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

DWORD CodeOf(int err)
{
    switch (err) {
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return kp::Win32FromErrno(err);
    }
}

}  // namespace

extern "C" {

BOOL DeleteFileA(const char* path)
{
    if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(path, &st) != 0) return Fail(CodeOf(errno));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // unlink asks for write permission on the folder, not on the file, so the read-only state must
    // be tested here.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
    if (unlink(path) != 0) return Fail(CodeOf(errno));
    return TRUE;
}

BOOL MoveFileA(const char* existingFile, const char* newFile)
{
    if (!existingFile || !newFile || !*existingFile || !*newFile) return Fail(ERROR_INVALID_PARAMETER);
    // The kernel refuses an existing target in the same step as the rename; EEXIST then becomes
    // ERROR_ALREADY_EXISTS.
    if (renameat2(AT_FDCWD, existingFile, AT_FDCWD, newFile, RENAME_NOREPLACE) == 0) return TRUE;
    // Moving a folder below itself also gives EINVAL; the plain rename then fails with it again.
    if (errno != EINVAL) return Fail(CodeOf(errno));
    // The file system cannot rename without replacing.
    struct stat st;
    if (lstat(newFile, &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (rename(existingFile, newFile) != 0) return Fail(CodeOf(errno));
    return TRUE;
}

}  // extern "C"
