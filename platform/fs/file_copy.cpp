/*
 * Copies a file through a ReplacementFile, which takes the target name only at Commit. CopyFileA
 * checks source and target, streams the bytes in 64 KiB blocks, sets mode and times, then syncs
 * and commits. Failed system calls set their code through Fail; a failed ReplacementFile call
 * returns FALSE without setting one here.
 */
#include "platform/fs/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/fs/replacement_file.h"

namespace {

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) close(fd_); }
    int get() const { return fd_; }
private:
    int fd_;
};

}  // namespace

extern "C" BOOL CopyFileA(const char* existingFile, const char* newFile, BOOL failIfExists)
{
    if (!existingFile || !newFile || !*existingFile || !*newFile) return Fail(ERROR_INVALID_PARAMETER);
    int sfd;
    do sfd = open(existingFile, O_RDONLY | O_CLOEXEC);
    while (sfd < 0 && errno == EINTR);
    if (sfd < 0) return Fail(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : kp::Win32FromErrno(errno));
    Fd src(sfd);
    struct stat sst;
    // Asks the open descriptor, so the answer is about the file being read even if its name is
    // replaced meanwhile.
    if (fstat(src.get(), &sst) != 0) return Fail(kp::Win32FromErrno(errno));
    if (S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);

    struct stat dst;
    if (stat(newFile, &dst) == 0) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(dst.st_mode) || !(dst.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
        // Equal device and inode mean that both names reach one file, also through a hard or
        // symbolic link.
        if (dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    }

    kp::fs::ReplacementFile out;
    if (out.Open(newFile)) return FALSE;
    char buf[65536];
    for (;;) {
        ssize_t n = read(src.get(), buf, sizeof buf);
        if (n < 0) {
            // A signal broke off the read before any byte came, so it is repeated.
            if (errno == EINTR) continue;
            return Fail(kp::Win32FromErrno(errno));
        }
        if (n == 0) break;
        if (out.Write(buf, (size_t)n)) return FALSE;
    }
    if (out.SetMode(sst.st_mode)) return FALSE;
    // The times go last: any later write would move the last-write time again.
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    if (futimens(out.Fd(), times) != 0) return Fail(kp::Win32FromErrno(errno));
    if (out.Sync()) return FALSE;
    // The flag is passed on because a target may have appeared since the stat above.
    if (out.Commit(failIfExists != FALSE)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
