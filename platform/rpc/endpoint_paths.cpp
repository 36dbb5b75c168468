/*
 * Maps an endpoint name to its three file paths: the name's hash, in hex, is their common stem, so
 * processes that use the same name and directory arrive at the same files.
 */
#include "platform/rpc/endpoint_paths.h"

#include <sys/un.h>

#include "platform/base/errors.h"
#include "platform/kernel/runtime_dir.h"

namespace kp::rpc {

namespace {
uint64_t Fnv1a64(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}
}  // namespace

bool ResolveEndpoint(const std::string& name, EndpointPaths& out)
{
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string dir = kern::RuntimeSubdir("com");
    if (dir.empty()) return false;
    std::string base = dir + "/";
    uint64_t h = Fnv1a64(name);
    for (int shift = 60; shift >= 0; shift -= 4) base += "0123456789abcdef"[(h >> shift) & 0xF];
    // The 5 is ".sock", and >= keeps a byte for the terminating NUL. After the slash and 16
    // digits, an 85-character directory fits (107 < 108); 86 fails.
    if (base.size() + 5 >= sizeof(sockaddr_un{}.sun_path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out.socket = base + ".sock";
    out.runFile = base + ".run";
    out.spawnLock = base + ".lock";
    return true;
}

}  // namespace kp::rpc
