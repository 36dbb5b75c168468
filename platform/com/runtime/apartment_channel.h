// The in-process channel to one apartment: a request for an STA object is queued to the STA
// and served on its thread; the caller waits for the reply (an STA caller serving its own
// incoming calls meanwhile). Requests for the MTA run on the calling thread.
#pragma once

#include <memory>

#include "platform/com/runtime/channel.h"
#include "platform/com/runtime/object_exports.h"

namespace kp::com {

class ApartmentChannel final : public Channel {
public:
    // Weak: the apartment owns its channel.
    explicit ApartmentChannel(std::weak_ptr<Apartment> target) : target_(std::move(target)) {}
    HRESULT Send(std::vector<uint8_t> request, std::vector<uint8_t>& reply) override;
    void ReleaseRefs(uint64_t oid, uint32_t count) override { ReleaseExportRefs(oid, count); }
    ObjRefCodec& Refs() override;

private:
    std::weak_ptr<Apartment> target_;
};

}  // namespace kp::com
