// The owner's side of a window message from another process: it runs on the window's owning
// thread as a sent message, and the answer goes back as the WINMSG reply.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/types.h"

namespace kp::user {

// Blocks until the window procedure ran, or the window or its thread went (so never on the
// I/O thread). Only windows of this process are reached; the payload is checked like anything
// a peer sends. Returns the reply payload.
KP_API std::vector<uint8_t> ServeRemoteMessage(std::span<const uint8_t> payload);

}  // namespace kp::user
