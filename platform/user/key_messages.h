// The retrieval side of keyboard input (internal to the windowing code).
#pragma once

#include "platform/user/window_types.h"

namespace kp::user {

class Queue;

// Lock not held. Called for every message retrieval hands out: for a key message, updates
// the keyboard state (when `removed`) and runs the thread's keyboard hooks. False when a hook
// dropped the message (it is then taken out of `own` if still queued).
bool PassKeyMessage(Queue& own, const MSG& msg, bool removed);

}  // namespace kp::user
