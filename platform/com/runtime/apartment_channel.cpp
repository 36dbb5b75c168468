#include "platform/com/runtime/apartment_channel.h"

#include <atomic>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/request_server.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"

namespace kp::com {
namespace {

// One request in flight; shared by the caller and the serving thread, since a caller that
// timed out leaves before the server is done with it.
struct PendingCall {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
    std::atomic<bool> done{false};
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~PendingCall() { CloseHandle(event); }
};

thread_local std::unique_ptr<InProcessRefs> t_refs;

}  // namespace

ObjRefCodec& ApartmentChannel::Refs()
{
    // The caller's side reads and writes references on behalf of the caller's apartment.
    std::shared_ptr<Apartment> current = Apartment::Current();
    if (!t_refs || t_refs->Local() != current) t_refs = std::make_unique<InProcessRefs>(current);
    return *t_refs;
}

HRESULT ApartmentChannel::Send(std::vector<uint8_t> request, std::vector<uint8_t>& reply)
{
    std::shared_ptr<Apartment> target = target_.lock();
    if (!target) return RPC_E_DISCONNECTED;
    if (!target->IsSta() || target->IsCurrent()) {
        InProcessRefs refs(target);
        ServeRequest(request, reply, refs);
        return S_OK;
    }
    auto call = std::make_shared<PendingCall>();
    if (!call->event) return E_OUTOFMEMORY;
    call->request = std::move(request);
    std::weak_ptr<Apartment> weak = target;
    bool queued = target->Post([call, weak](HRESULT status) {
        std::shared_ptr<Apartment> self = weak.lock();
        if (SUCCEEDED(status) && self) {
            InProcessRefs refs(self);
            ServeRequest(call->request, call->reply, refs);
        } else {
            call->reply = FailureReply(RPC_E_DISCONNECTED);
        }
        call->done.store(true);
        SetEvent(call->event);
    });
    if (!queued) return RPC_E_DISCONNECTED;
    target.reset();  // the caller must not keep a closing apartment alive
    HRESULT hr = ServingModalWait<19>([&] { return call->done.load(); }, call->event);
    if (FAILED(hr)) return hr;
    reply = std::move(call->reply);
    return S_OK;
}

}  // namespace kp::com
