/*
 * Loops over read and write until the whole transfer is done, since either call may move fewer
 * bytes than asked.
 */
#include "platform/base/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace kp {

int WriteAll(int fd, const void* data, size_t size)
{
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= size_t(n);
    }
    return 0;
}

int ReadAll(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Whatever was read before the failure stays in `out`.
            return errno;
        }
        if (n == 0) return 0;
        out.append(buf, size_t(n));
    }
}

}  // namespace kp
