#include "platform/com/rpc/process_channel.h"

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/com/runtime/proxy_manager.h"
#include "platform/rpc/send_batch.h"
#include "platform/rpc/waiting_reader.h"

namespace kp::com {
namespace {

enum ObjRefTag : uint8_t { kNullRef = 0, kSenderObject = 1, kReceiverObject = 2 };

thread_local ReplyKeepAlive* t_keep = nullptr;

// The HRESULT for a transport call that failed with the thread's last error.
HRESULT TransportFailure()
{
    DWORD err = GetLastError();
    return err == RPC_S_SERVER_UNAVAILABLE || err == 0 ? kServerUnavailable : HRESULT_FROM_WIN32(err);
}

rpc::FrameType TypeOf(const std::vector<uint8_t>& request)
{
    return !request.empty() && request[0] == kRequestQueryInterface ? rpc::FrameType::RemQI : rpc::FrameType::Call;
}

class BegunRequest final : public SentRequest {
public:
    explicit BegunRequest(std::shared_ptr<rpc::PendingReply> pending) : pending_(std::move(pending)) {}
    bool Done() const override { return pending_->Done(); }
    HRESULT Take(std::vector<uint8_t>& reply) override
    {
        if (!pending_->Done()) return RPC_E_TIMEOUT;
        rpc::Frame frame;
        if (!pending_->Wait(0, frame)) return TransportFailure();
        reply = std::move(frame.payload);
        return S_OK;
    }

private:
    std::shared_ptr<rpc::PendingReply> pending_;
};

}  // namespace

std::unique_ptr<SentRequest> ProcessChannel::Begin(const std::vector<uint8_t>& request, HRESULT& hr,
                                                  rpc::SendBatch* batch)
{
    std::shared_ptr<rpc::PendingReply> pending = batch ? batch->Request(connection_, TypeOf(request), request)
                                                       : connection_->Request(TypeOf(request), request);
    if (!pending) {
        hr = TransportFailure();
        return nullptr;
    }
    hr = S_OK;
    return std::make_unique<BegunRequest>(std::move(pending));
}

HRESULT ProcessChannel::Send(std::vector<uint8_t> request, std::vector<uint8_t>& reply)
{
    rpc::FrameType type = TypeOf(request);
    std::shared_ptr<rpc::PendingReply> pending;
    HRESULT hr;
    {
        // The reply comes on this connection: read it here rather than be woken for it.
        rpc::WaitingReader reader(connection_);
        pending = connection_->Request(type, request);
        if (!pending) return TransportFailure();
        hr = ServingModalWait<19>([&] { return pending->Done(); }, nullptr);
    }
    if (FAILED(hr)) return hr;  // a reply that comes later is dropped with `pending`
    rpc::Frame frame;
    if (!pending->Wait(0, frame)) return TransportFailure();
    reply = std::move(frame.payload);
    return S_OK;
}

void ProcessChannel::ReleaseRefs(uint64_t oid, uint32_t count)
{
    FrameWriter w;
    w.U64(oid);
    w.U32(count);
    // A dead peer holds nothing any more: then this is a local no-op.
    connection_->Send(rpc::FrameType::Release, 0, w.Bytes());
}

HRESULT ProcessChannel::WriteObjRef(FrameWriter& w, IUnknown* itf, REFIID iid)
{
    if (!itf) {
        w.U8(kNullRef);
        return S_OK;
    }
    std::shared_ptr<Channel> channel;
    uint64_t oid = 0;
    if (ProxyTarget(itf, &channel, &oid)) {
        if (channel.get() == this) {
            // The peer's own object goes back as its oid. Our release may follow the frame at
            // once, and the peer may handle it before it reads the frame: a reference sent
            // ahead on the same connection keeps the object until the reference is read.
            FrameWriter ahead;
            ahead.U64(oid);
            if (!connection_->Send(rpc::FrameType::AddRef, 0, ahead.Bytes())) return TransportFailure();
            ReplyKeepAlive::Keep(itf);
            w.U8(kReceiverObject);
            w.U64(oid);
            w.Guid(iid);
            return S_OK;
        }
        // Only our own objects travel, never a third process's.
        if (dynamic_cast<ProcessChannel*>(channel.get())) return E_NOTIMPL;
        // A proxy to another apartment of ours stands for that object.
        if (!AddExportRef(oid)) return RPC_E_DISCONNECTED;
    } else {
        void* p = nullptr;
        HRESULT hr = itf->QueryInterface(IID_IUnknown, &p);
        if (FAILED(hr) || !p) return E_NOINTERFACE;
        auto* identity = static_cast<IUnknown*>(p);
        oid = ExportObject(identity, Apartment::Current(), IsAgile(identity));
        identity->Release();
    }
    bool closed;
    {
        std::lock_guard lock(mutex_);
        closed = closed_;
        if (!closed) ++held_[oid];
    }
    if (closed) {
        ReleaseExportRefs(oid, 1);
        return kServerUnavailable;
    }
    w.U8(kSenderObject);
    w.U64(oid);
    w.Guid(iid);
    return S_OK;
}

HRESULT ProcessChannel::ReadObjRef(FrameReader& r, REFIID iid, void** itf)
{
    *itf = nullptr;
    uint8_t tag = 0;
    if (!r.U8(tag) || tag > kReceiverObject) return RPC_E_INVALID_DATAPACKET;
    if (tag == kNullRef) return S_OK;
    uint64_t oid = 0;
    IID sent{};
    if (!r.U64(oid) || !r.Guid(sent)) return RPC_E_INVALID_DATAPACKET;
    if (tag == kSenderObject) return UnmarshalProxy(shared_from_this(), oid, iid, itf, sent == iid);

    // One of ours, with the reference the peer sent ahead for it: given back once the object
    // (or its apartment's proxy) holds its own.
    bool carried = TakeCarried(oid);
    HRESULT hr = ReadOwnObject(oid, iid, itf);
    if (carried) ReleaseExportRefs(oid, 1);
    return hr;
}

HRESULT ProcessChannel::ReadOwnObject(uint64_t oid, REFIID iid, void** itf)
{
    // An oid no longer (or never) exported is refused.
    ExportInfo target;
    if (!LocateExport(oid, target)) return RPC_E_DISCONNECTED;
    if (target.agile || target.apartment->IsCurrent()) {
        if (!FindExport(oid, target)) return RPC_E_DISCONNECTED;
        HRESULT hr = target.identity->QueryInterface(iid, itf);
        target.identity->Release();
        return hr;
    }
    // Another apartment's object is reached through a proxy, never touched from here.
    if (!AddExportRef(oid)) return RPC_E_DISCONNECTED;  // the reference the apartment proxy takes over
    return UnmarshalProxy(target.apartment->ChannelTo(), oid, iid, itf);
}

bool ProcessChannel::NoteCarried(uint64_t oid)
{
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++carried_[oid];
    return true;
}

bool ProcessChannel::TakeCarried(uint64_t oid)
{
    std::lock_guard lock(mutex_);
    auto it = carried_.find(oid);
    if (it == carried_.end()) return false;
    if (--it->second == 0) carried_.erase(it);
    return true;
}

uint32_t ProcessChannel::TakeRelease(uint64_t oid, uint32_t count)
{
    std::lock_guard lock(mutex_);
    auto it = held_.find(oid);
    if (it == held_.end()) return 0;
    uint32_t n = count < it->second ? count : it->second;
    it->second -= n;
    if (it->second == 0) held_.erase(it);
    return n;
}

bool ProcessChannel::PeerHolds(uint64_t oid)
{
    std::lock_guard lock(mutex_);
    return held_.count(oid) != 0;
}

std::map<uint64_t, uint32_t> ProcessChannel::TakeAllHeld()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    std::map<uint64_t, uint32_t> all;
    all.swap(held_);
    // References sent ahead for frames that were never read go back too.
    for (auto& [oid, count] : carried_) all[oid] += count;
    carried_.clear();
    return all;
}

ReplyKeepAlive::ReplyKeepAlive() : outer_(t_keep) { t_keep = this; }

ReplyKeepAlive::~ReplyKeepAlive()
{
    Drop();
    t_keep = outer_;
}

void ReplyKeepAlive::Drop()
{
    std::vector<IUnknown*> kept = std::move(kept_);
    kept_.clear();
    for (IUnknown* p : kept) p->Release();
}

bool ReplyKeepAlive::Keep(IUnknown* itf)
{
    if (!t_keep) return false;
    itf->AddRef();
    t_keep->kept_.push_back(itf);
    return true;
}

}  // namespace kp::com
