// Who is on the other end of a socket: the kernel's credentials (SO_PEERCRED), never what
// the peer says about itself, and whether such a peer may talk to us.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/base/types.h"

namespace kp::rpc {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// False with the last error set when the socket has no peer credentials.
KP_API bool ReadPeerCredentials(int fd, PeerCredentials& out);
// Only processes of our own user (effective uid) connect, either way.
KP_API bool PeerAllowed(const PeerCredentials& peer);

}  // namespace kp::rpc
