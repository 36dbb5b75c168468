// sd_notify: one datagram to the service manager's $NOTIFY_SOCKET (a path, or "@name" for
// the abstract namespace).
#pragma once

#include <string_view>

namespace kp::service {
// False with the last error set: ERROR_FAILED_SERVICE_CONTROLLER_CONNECT without a socket,
// ERROR_BAD_PATHNAME for an address that is neither form or too long, else from errno.
bool Notify(std::string_view message);
}  // namespace kp::service
