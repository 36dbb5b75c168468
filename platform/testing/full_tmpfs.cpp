/*
 * Moves the calling process into a mount namespace of its own, mounts a 16 KiB tmpfs there and
 * writes to it until no block is left. MountTinyRuntimeDir comes first, because FillUp puts its
 * file in the parent of the folder that call returns. Failures come back as text made from errno,
 * so each message is built before another call can change it.
 */
#include "platform/testing/full_tmpfs.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/testing/sandbox.h"

namespace kp::testing {

namespace {

std::string Skip(const char* what) { return std::string("skip: ") + what + ": " + std::strerror(errno); }
std::string Error(const char* what) { return std::string("error: ") + what + ": " + std::strerror(errno); }

bool WriteText(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    int err = errno;
    close(fd);
    errno = err;  // for the caller's message
    return ok;
}

// A mount namespace of our own; without the rights for one, one inside a user namespace that
// maps only our own ids.
bool EnterMountNamespace(std::string& why)
{
    if (unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the unshare, because inside a new user namespace without maps
        // geteuid and getegid give the overflow ids instead.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = Skip("no mount namespace (unshare)");
            return false;
        }
        // The kernel takes a gid map from an unprivileged process only after setgroups is denied,
        // so that write goes first. A map line holds the inside id, the outside id and a count:
        // "1000 1000 1" keeps user 1000 as 1000.
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
            why = Skip("cannot map the ids in a user namespace");
            return false;
        }
    }
    // Our mount must not reach the parent's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = Skip("cannot make the mounts private");
        return false;
    }
    return true;
}

}  // namespace

std::string MountTinyRuntimeDir(std::string& why)
{
    // mkdtemp replaces the X's in place, so the name has to be a writable string. The folder is
    // made before the namespace changes and stays in the sandbox after the mount is gone.
    std::string mountPoint = Sandbox::Root() + "/tmpfs-XXXXXX";
    if (!mkdtemp(mountPoint.data())) {
        why = Error("mkdtemp");
        return "";
    }
    if (!EnterMountNamespace(why)) return "";
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0700") != 0) {
        why = Skip("cannot mount a tmpfs");
        return "";
    }
    std::string rt = mountPoint + "/run";
    if (mkdir(rt.c_str(), 0700) != 0) {
        why = Error("mkdir on the tmpfs");
        return "";
    }
    return rt;
}

bool FillUp(const std::string& dir, std::string& why)
{
    // For "/x/tmpfs-ab/run" the filler is "/x/tmpfs-ab/filler": on the same tmpfs, but outside the
    // folder under test.
    std::string path = std::filesystem::path(dir).parent_path() / "filler";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = Error("cannot create the filler");
        return false;
    }
    std::vector<char> block(4096, 'x');
    ssize_t n;
    // A short write still returns a positive count, so the loop goes on until a write fails for a
    // reason other than EINTR.
    do n = write(fd, block.data(), block.size());
    while (n > 0 || (n < 0 && errno == EINTR));
    int err = n < 0 ? errno : 0;
    close(fd);
    // Only ENOSPC shows that the space ran out; any other end, even a write of 0 bytes, is
    // reported as an error.
    if (err != ENOSPC) {
        errno = err;
        why = Error("the tmpfs did not fill up");
        return false;
    }
    return true;
}

}  // namespace kp::testing
