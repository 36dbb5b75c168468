/*
 * Sends one datagram of state text to the socket that the service manager names in the
 * environment. Notify checks the name, builds the Unix address from it and sends through a socket
 * opened for this one call; each failure path sets the last error.
 */
#include "platform/service/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/base/errors.h"

namespace kp::service {

bool Notify(std::string_view message)
{
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (!socketName || !*socketName) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return false;
    }
    size_t length = std::strlen(socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if ((socketName[0] != '/' && socketName[0] != '@') || length > sizeof address.sun_path) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    std::memcpy(address.sun_path, socketName, length);
    // The size covers just the bytes of the name, because in the abstract namespace trailing zeros
    // would count as part of it.
    socklen_t addressSize = socklen_t(offsetof(sockaddr_un, sun_path) + length);
    if (socketName[0] == '@') {
        address.sun_path[0] = 0;  // abstract namespace: the name is not terminated
    } else if (length == sizeof address.sun_path) {
        // A path that fills sun_path leaves no room for its terminator, while an abstract name of
        // that length still fits.
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kp::SetLastErrorFromErrno(errno);
        return false;
    }
    ssize_t sent;
    do {
        sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                      addressSize);
    } while (sent < 0 && errno == EINTR);
    // close may change errno, so the value from sendto is kept first.
    int err = errno;
    close(fd);
    if (sent < 0) {
        kp::SetLastErrorFromErrno(err);
        return false;
    }
    return true;
}

}  // namespace kp::service
