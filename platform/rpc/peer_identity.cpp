/*
 * Reads a socket peer's identity from the kernel and tests it against our effective uid.
 */
#include "platform/rpc/peer_identity.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/base/errors.h"

namespace kp::rpc {

bool ReadPeerCredentials(int fd, PeerCredentials& out)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // A failure above leaves `out` untouched.
    out.pid = cred.pid;
    out.uid = cred.uid;
    out.gid = cred.gid;
    return true;
}

// Without the pid test, zero-filled credentials (uid 0) would pass when we run as root.
bool PeerAllowed(const PeerCredentials& peer) { return peer.pid > 0 && peer.uid == geteuid(); }


}  // namespace kp::rpc
