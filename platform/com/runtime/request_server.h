// The object's side of a request frame: finds the exported object, runs the member through
// its stub (the description's call thunk, or a standard interface's hand-written stub) and
// writes the reply frame.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/runtime/frame_codec.h"

namespace kp::com {

// The object id a request names; false for a frame too short to name one.
KP_API bool RequestTarget(const std::vector<uint8_t>& request, uint64_t* oid);

// Runs on the object's apartment. A malformed request is refused with
// RPC_E_INVALID_DATAPACKET, an object no longer exported with RPC_E_DISCONNECTED.
KP_API void ServeRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply, ObjRefCodec& refs);

// Who made the call this thread serves: the references of its request (the innermost one while
// a wait serves another), null outside a request. A call of another process comes through that
// process's channel (platform/com/rpc/process_channel.h); one of this process does not.
KP_API ObjRefCodec* ServedRequestRefs();

// Inside a catch block around a member the runtime called for another apartment or process:
// one debug line names the member and what it threw; the call's result is RPC_E_SERVERFAULT.
// The object and the process go on serving.
KP_API HRESULT ServerFault(const char* itf, const char* method);

// A reply that carries only a failure (the call never ran).
KP_API std::vector<uint8_t> FailureReply(HRESULT hr);

}  // namespace kp::com
