/*
 * Answers attribute, time and size queries from stat results, so a symbolic link is judged by its
 * target. StatPath rejects null and empty paths and sets the last error; its callers only pass the
 * failure on in their own form.
 */
#include "platform/fs/file_info.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/errors.h"

namespace kp::fs {

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600;

bool StatPath(const char* path, struct stat& st)
{
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (stat(path, &st) == 0) return true;
    int err = errno;
    // ENOTDIR means that a file stands where the path needs a folder.
    SetLastError(err == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32FromErrno(err));
    return false;
}
}  // namespace

DWORD AttributesOf(unsigned mode)
{
    if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return (mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

uint64_t FileTimeOf(int64_t seconds, int64_t nanoseconds)
{
    // A second has 10,000,000 units: 1970-01-01 plus 250 ns gives 116444736000000002, with the
    // last 50 ns dropped.
    return (uint64_t)(seconds + kEpochDelta) * 10000000u + (uint64_t)(nanoseconds / 100);
}

std::optional<uint64_t> LastWriteTime(const char* path)
{
    struct stat st;
    if (!StatPath(path, st)) return std::nullopt;
    return FileTimeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::optional<uint64_t> FileSize(const char* path)
{
    struct stat st;
    if (!StatPath(path, st)) return std::nullopt;
    return (uint64_t)st.st_size;
}

}  // namespace kp::fs

extern "C" {

DWORD GetFileAttributesA(const char* path)
{
    struct stat st;
    if (!kp::fs::StatPath(path, st)) return INVALID_FILE_ATTRIBUTES;
    return kp::fs::AttributesOf(st.st_mode);
}

BOOL SetFileAttributesA(const char* path, DWORD attributes)
{
    struct stat st;
    if (!kp::fs::StatPath(path, st)) return FALSE;
    if (S_ISDIR(st.st_mode)) return TRUE;
    // Drops the file type bits, which are no part of a chmod mode.
    mode_t mode = st.st_mode & 07777;
    // Setting and then clearing READONLY does not restore group and other write bits: 0666 becomes
    // 0444, then 0644.
    mode_t want = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH))
                                                         : (mode | S_IWUSR);
    // With nothing to change, chmod and its ownership check are left out.
    if (want == mode) return TRUE;
    if (chmod(path, want) != 0) {
        kp::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
