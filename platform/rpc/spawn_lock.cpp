/*
 * Serialises the starters of one endpoint's server through an exclusive flock on a file of that
 * endpoint, polled until a deadline. The descriptor moves into the returned object, and closing it
 * there drops the lock.
 */
#include "platform/rpc/spawn_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/kernel/futex.h"
#include "platform/rpc/endpoint_paths.h"

namespace kp::rpc {

namespace {
// flock has no time-out: try again at this interval until the deadline.
constexpr useconds_t kRetryMicros = 2000;
}  // namespace

std::unique_ptr<SpawnLock> SpawnLock::Take(const std::string& name, DWORD milliseconds)
{
    EndpointPaths paths;
    if (!ResolveEndpoint(name, paths)) return nullptr;
    // The file stays behind after use: the flock on it is the lock, not its existence.
    int fd = open(paths.spawnLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    kern::Deadline deadline = kern::Deadline::After(milliseconds);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<SpawnLock>(new SpawnLock(fd));
        // Kept before close and the error helper can change errno.
        int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            close(fd);
            SetLastErrorFromErrno(err);
            return nullptr;
        }
        // Tested after the attempt, so a wait of 0 still tries once.
        if (deadline.Passed()) {
            close(fd);
            SetLastError(ERROR_TIMEOUT);
            return nullptr;
        }
        usleep(kRetryMicros);
    }
}

SpawnLock::~SpawnLock() { close(fd_); }

}  // namespace kp::rpc
