// The path a proxy's requests travel to the object's side: an apartment of this process now,
// a connection to another process later. Requests and replies are call frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/runtime/frame_codec.h"

namespace kp::rpc {
class SendBatch;
}

namespace kp::com {

// Request: u8 kind | u64 oid | IID | u16 vtable slot | parameters.
// Reply: i32 HRESULT | (success) out parameters | (failure) error information, then the out
// parameters when the member ran (none when it never ran or threw).
enum RequestKind : uint8_t {
    kRequestCall = 1,
    kRequestQueryInterface = 2,  // slot 0, no parameters; the reply is the HRESULT only
};

// A request on its way whose reply is taken later (Channel::Begin).
class SentRequest {
public:
    virtual ~SentRequest() = default;
    // The reply came or the transport failed; the thread that began the call is woken then.
    virtual bool Done() const = 0;
    // The reply once Done, else RPC_E_TIMEOUT; a transport failure as Send gives it.
    virtual HRESULT Take(std::vector<uint8_t>& reply) = 0;
};

class Channel {
public:
    virtual ~Channel() = default;
    // Delivers a request and waits for its reply. A failure is the transport's:
    // RPC_E_DISCONNECTED, RPC_E_TIMEOUT ...
    virtual HRESULT Send(std::vector<uint8_t> request, std::vector<uint8_t>& reply) = 0;
    // Writes a request and returns without waiting for its reply. Null with `hr` S_OK from a
    // channel that cannot (its caller sends instead), null with a transport failure in `hr`.
    // With `batch` the request is written when the batch is flushed.
    virtual std::unique_ptr<SentRequest> Begin(const std::vector<uint8_t>& request, HRESULT& hr,
                                               rpc::SendBatch* batch = nullptr)
    {
        (void)request;
        (void)batch;
        hr = S_OK;
        return nullptr;
    }
    // Gives back references that object references carried; never waits for an answer.
    virtual void ReleaseRefs(uint64_t oid, uint32_t count) = 0;
    // How interface pointers in this channel's frames are written and read on the caller's side.
    virtual ObjRefCodec& Refs() = 0;
};

}  // namespace kp::com
