#include "server/process/server_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/kernel/runtime_dir.h"
#include "platform/text/decimal_number.h"

namespace qxs {

namespace {

// flock has no time-out; the holder's end is seen within this.
constexpr DWORD kRetryMs = 5;

pid_t HolderOf(int fd)
{
    char text[16] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    return n > 0 ? pid_t(kp::text::ReadCInt(text)) : 0;
}

// For the log of the next server that has to wait.
void WriteHolder(int fd)
{
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0) return;
    [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

bool TryLock(int fd, int& error)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

std::string ServerInstanceLockPath()
{
    const std::string folder = kp::kern::RuntimeDir();
    return folder.empty() ? std::string() : folder + "/KavroQxS.instance.lock";
}

InstanceLock TakeServerInstanceLock(DWORD waitMs, const std::function<void(pid_t holder)>& waiting, std::string& why)
{
    const std::string path = ServerInstanceLockPath();
    if (path.empty()) {
        why = "the runtime folder cannot be used";
        return InstanceLock::Failed;
    }
    // Close-on-exec: a program the server starts must not keep the lock after the server ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return InstanceLock::Failed;
    }
    int error = 0;
    bool taken = TryLock(fd, error);
    if (!taken && error == EWOULDBLOCK) {
        if (waiting) waiting(HolderOf(fd));
        const ULONGLONG start = GetTickCount64();
        while (!(taken = TryLock(fd, error)) && error == EWOULDBLOCK && GetTickCount64() - start < waitMs)
            Sleep(kRetryMs);
    }
    if (!taken) {
        close(fd);
        if (error == EWOULDBLOCK) return InstanceLock::TimedOut;
        why = path + ": " + std::strerror(error);
        return InstanceLock::Failed;
    }
    WriteHolder(fd);
    return InstanceLock::Taken;  // the descriptor stays open until the process ends
}

}  // namespace qxs
