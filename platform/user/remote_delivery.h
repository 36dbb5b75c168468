// The owner's side of a window message from another process: it runs on the window's owning
// thread as a sent message, and the answer goes back as the WINMSG reply. Nobody waits for the
// window meanwhile, so a hung window thread holds up nothing but its own messages.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/base/types.h"

namespace kp::user {

// Queues the message to the window's thread as a sent message and returns at once (so it may
// run on the I/O thread); `answer` gets the reply payload from the window's thread once the
// window procedure ran, or at once when the message cannot be delivered. Only windows of this
// process are reached; the payload is checked like anything a peer sends.
KP_API void DeliverRemoteMessage(std::span<const uint8_t> payload,
                                 std::function<void(const std::vector<uint8_t>& reply)> answer);

}  // namespace kp::user
