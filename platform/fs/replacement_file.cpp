/*
 * Builds a file's new content in a temporary file in the target's folder and puts it in place with
 * one rename. A caller runs Open, then the writes, SetMode and Sync as it needs, then Commit. The
 * state between the calls is fd_ and temp_: a non-empty temp_ names a file still to be removed,
 * which the destructor does if Commit has not cleared it.
 */
#include "platform/fs/replacement_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/descriptor_io.h"
#include "platform/base/errors.h"
#include "platform/fs/path.h"

namespace kp::fs {


ReplacementFile::~ReplacementFile()
{
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

DWORD ReplacementFile::Fail(int err)
{
    DWORD code = (err == ENOENT || err == ENOTDIR) ? ERROR_PATH_NOT_FOUND : Win32FromErrno(err);
    SetLastError(code);
    return code;
}

DWORD ReplacementFile::Open(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    target_ = target;
    std::string dir = path::Parent(target);
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        // For target "b.ini", process 12 and counter 0 the name is ".b.ini.12.0.tmp". The counter
        // is shared by the whole process, so two objects replacing one file get different names.
        snprintf(suffix, sizeof suffix, ".%d.%u.tmp", (int)getpid(), counter.fetch_add(1));
        std::string name = "." + base + suffix;
        std::string temp = dir.empty() ? name : path::Join(dir, name);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = temp;
            return 0;
        }
        // O_EXCL turns a leftover file of the same name into EEXIST, and the next attempt takes a
        // new counter value.
        if (errno != EEXIST && errno != EINTR) return Fail(errno);
    }
    return Fail(EEXIST);
}

DWORD ReplacementFile::Write(std::string_view data) { return Write(data.data(), data.size()); }

DWORD ReplacementFile::Write(const void* data, size_t size)
{
    int err = WriteAll(fd_, data, size);
    return err ? Fail(err) : 0;
}

DWORD ReplacementFile::SetMode(mode_t mode)
{
    return fchmod(fd_, mode & 07777) == 0 ? 0 : Fail(errno);
}

DWORD ReplacementFile::Sync()
{
    while (fdatasync(fd_) != 0)
        if (errno != EINTR) return Fail(errno);
    return 0;
}

DWORD ReplacementFile::Commit(bool noReplace)
{
    // Linux has released the descriptor even when close reports EINTR, so that counts as closed
    // and is not retried.
    if (close(fd_) != 0 && errno != EINTR) {
        fd_ = -1;
        return Fail(errno);
    }
    fd_ = -1;
    int rc;
    if (noReplace) {
        rc = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // The file system cannot rename without replacing: a hard link never replaces.
            rc = link(temp_.c_str(), target_.c_str());
            if (rc == 0) unlink(temp_.c_str());
        }
    } else {
        rc = rename(temp_.c_str(), target_.c_str());
    }
    if (rc != 0) {
        int err = errno;
        if (err == EEXIST) {
            SetLastError(ERROR_FILE_EXISTS);
            return ERROR_FILE_EXISTS;
        }
        return Fail(err);
    }
    // An empty temp_ tells the destructor that nothing is left to remove.
    temp_.clear();
    return 0;
}

}  // namespace kp::fs
