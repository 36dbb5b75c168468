// Incoming calls the transport refused before they reached their object, by the check that
// failed: counted for tests, and one debug line each (KAVRO_DEBUG_OUTPUT) naming the object.
// A refusal is rare, so this costs nothing on the way of a call that gets through.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace kp::com {

enum class CallRefusal {
    NotHeldByPeer,     // the caller holds no reference on the object it calls
    NotExported,       // no export entry when the call arrived
    ApartmentClosed,   // the object's apartment refused the call's work
    GoneWhenServed,    // the entry went between arrival and the call's turn on its thread
    kCount
};

// Notes a refused request (a CALL or REMQI frame's payload); `peerPid` 0 when the caller is not
// known there.
KP_API void NoteCallRefusal(CallRefusal why, const std::vector<uint8_t>& request, int peerPid = 0);
// How many calls were refused for `why` since the process started.
KP_API uint64_t CallRefusals(CallRefusal why);

}  // namespace kp::com
