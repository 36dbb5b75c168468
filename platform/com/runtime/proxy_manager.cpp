/*
 * Lets code call objects behind a Channel through ordinary interface pointers. UnmarshalProxy
 * turns an oid into a ProxyManager, shared through a process-wide registry keyed by channel and
 * oid; the manager is the object's local identity and builds interface proxies on demand. A call
 * is written into a frame, stamped with the oid and sent by Exchange, then split by ReadReplyHead
 * into the object's HRESULT and the output that follows. BegunInvoke divides an Invoke into a send
 * and a later Finish. Interface proxies have no count of their own: when the manager's count
 * reaches zero it leaves the registry, gives back its remote reference and deletes them.
 */
#include "platform/com/runtime/proxy_manager.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/automation/variant_types.h"
#include "platform/base/bstr.h"
#include "platform/com/automation/dispatcher.h"
#include "platform/com/runtime/standard_proxies.h"

namespace kp::com {

// Asked of any pointer to find out whether it is one of our proxies.
inline constexpr IID IID_KpProxyManager = kp::guid::Make("{6F1C2B7E-3A54-4E0D-9B1E-5C7A2D90E311}");

// Holds one remote reference on the object, however many local pointers exist. Since the interface
// proxies forward their IUnknown methods here, QueryInterface for IID_IUnknown gives the same
// pointer from each of them, as COM identity demands.
class ProxyManager final : public IUnknown {
public:
    ProxyManager(std::shared_ptr<Channel> channel, uint64_t oid) : channel_(std::move(channel)), oid_(oid) {}

    HRESULT QueryInterface(REFIID iid, void** itf) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    Channel& channel() { return *channel_; }
    // The proxy for an interface the object is known to answer, built without asking it.
    HRESULT AddKnownInterface(REFIID iid, void** itf)
    {
        // IUnknown has no interface proxy: the manager itself answers it.
        if (iid == IID_IUnknown) return QueryInterface(iid, itf);
        ProxyFactory factory = FindProxyFactory(iid);
        if (!factory) return E_NOINTERFACE;
        // Held from the search to the insertion, so two threads cannot build two proxies for one
        // IID.
        std::lock_guard lock(mutex_);
        for (auto& [known, proxy] : proxies_)
            if (known == iid) {
                AddRef();
                *itf = proxy->Interface();
                return S_OK;
            }
        InterfaceProxy* proxy = factory(*this, FindInterface(iid));
        proxies_.emplace_back(iid, proxy);
        AddRef();
        *itf = proxy->Interface();
        return S_OK;
    }
    const std::shared_ptr<Channel>& SharedChannel() const { return channel_; }
    // The proxy that hands out `itf`, and its interface; null when none of ours does.
    InterfaceProxy* ProxyOf(IUnknown* itf, IID* iid)
    {
        // Compares addresses, so `itf` must be the very pointer a proxy handed out. The result is
        // borrowed and lives only as long as the manager.
        std::lock_guard lock(mutex_);
        for (auto& [known, proxy] : proxies_)
            if (proxy->Interface() == itf) {
                *iid = known;
                return proxy;
            }
        return nullptr;
    }
    uint64_t Oid() const { return oid_; }
    // A reference a later object reference brought along: one is enough, give it back.
    void ExtraRemoteRef() { channel_->ReleaseRefs(oid_, 1); }
    // Called with the registry lock held: a manager whose count reached zero is not revived.
    bool TryAddRef()
    {
        ULONG n = refs_.load();
        // A failed exchange reloads n, so the zero test is repeated with the current count before
        // another attempt.
        while (n != 0)
            if (refs_.compare_exchange_weak(n, n + 1)) return true;
        return false;
    }

private:
    ~ProxyManager();
    std::shared_ptr<Channel> channel_;
    uint64_t oid_;
    // Starts at one for the creator; UnmarshalProxy drops that reference once the requested
    // interface holds its own.
    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    // Guarded by mutex_. Entries are added but not removed before the destructor, so a proxy found
    // here stays valid while the manager is referenced.
    std::vector<std::pair<IID, InterfaceProxy*>> proxies_;
};

namespace {

struct Registry {
    std::mutex mutex;
    // The managers are not counted by the map. The raw Channel pointer is a sound key because the
    // manager owns a share of the channel until after its entry is erased, so the address cannot
    // be reused meanwhile.
    std::map<std::pair<Channel*, uint64_t>, ProxyManager*> managers;
    std::vector<std::pair<IID, ProxyFactory>> factories;
};

Registry& Reg()
{
    static Registry* r = new Registry;  // immortal: proxies may die while the process exits
    return *r;
}

using kp::automation::ValueSize;

// Frees the value a caller's in-out reference held before the new one replaces it.
void FreeCallerValue(VARTYPE vt, void* at)
{
    // Other types own nothing and need no freeing. A null BSTR is fine for SysFreeString; a null
    // interface pointer is skipped.
    if (vt == VT_VARIANT) {
        VariantClear(static_cast<VARIANT*>(at));
    } else if (vt == VT_BSTR) {
        SysFreeString(*static_cast<BSTR*>(at));
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (IUnknown* p = *static_cast<IUnknown**>(at)) p->Release();
    }
}

}  // namespace

HRESULT ProxyManager::QueryInterface(REFIID iid, void** itf)
{
    if (!itf) return E_POINTER;
    *itf = nullptr;
    if (iid == IID_IUnknown || iid == IID_KpProxyManager) {
        AddRef();
        *itf = static_cast<IUnknown*>(this);
        return S_OK;
    }
    {
        // Released before the remote question below, so other threads can use the manager while
        // this one waits for the reply.
        std::lock_guard lock(mutex_);
        for (auto& [known, proxy] : proxies_)
            if (known == iid) {
                AddRef();
                *itf = proxy->Interface();
                return S_OK;
            }
    }
    ProxyFactory factory = FindProxyFactory(iid);
    // Without a factory no proxy could be built, so the object is not even asked: the answer is
    // E_NOINTERFACE whatever it supports.
    if (!factory) return E_NOINTERFACE;
    // Ask the object before building the proxy; the reply carries no reference, the
    // manager's own one covers every interface.
    FrameWriter w;
    WriteRequestHeader(w, kRequestQueryInterface, oid_, iid, 0);
    std::vector<uint8_t> reply;
    // This result tells whether the exchange worked; the object's own answer is the HRESULT at the
    // head of the reply.
    HRESULT hr = channel_->Send(std::move(w.Bytes()), reply);
    if (FAILED(hr)) return hr;
    FrameReader r(reply);
    uint32_t raw = 0;
    if (!r.U32(raw)) return RPC_E_INVALID_DATAPACKET;
    if (FAILED(HRESULT(raw))) return HRESULT(raw);
    std::lock_guard lock(mutex_);
    for (auto& [known, proxy] : proxies_)  // another thread may have built it meanwhile
        if (known == iid) {
            AddRef();
            *itf = proxy->Interface();
            return S_OK;
        }
    InterfaceProxy* proxy = factory(*this, FindInterface(iid));
    proxies_.emplace_back(iid, proxy);
    AddRef();
    *itf = proxy->Interface();
    return S_OK;
}

ULONG ProxyManager::Release()
{
    Registry& reg = Reg();
    {
        // Reaching zero and leaving the map are one step under the registry lock. Otherwise
        // UnmarshalProxy could find a manager that is about to be deleted.
        std::lock_guard lock(reg.mutex);
        ULONG n = --refs_;
        if (n != 0) return n;
        reg.managers.erase({channel_.get(), oid_});
    }
    // Outside the lock, and before the delete that drops channel_. A new manager for the same oid
    // may exist by now; it arrived with its own remote reference, so this gives back only ours.
    channel_->ReleaseRefs(oid_, 1);
    delete this;
    return 0;
}

ProxyManager::~ProxyManager()
{
    for (auto& [iid, proxy] : proxies_) delete proxy;
}

// InterfaceProxy

HRESULT InterfaceProxy::ProxyQueryInterface(REFIID iid, void** itf) { return manager_.QueryInterface(iid, itf); }
ULONG InterfaceProxy::ProxyAddRef() { return manager_.AddRef(); }
ULONG InterfaceProxy::ProxyRelease() { return manager_.Release(); }
Channel& InterfaceProxy::channel() { return manager_.channel(); }
ObjRefCodec& InterfaceProxy::refs() { return manager_.channel().Refs(); }

// The kind takes the first byte and the oid follows at offset 1. Exchange overwrites the oid at
// that place, so a change of layout must be made in both.
void WriteRequestHeader(FrameWriter& w, RequestKind kind, uint64_t oid, REFIID iid, uint16_t slot)
{
    w.U8(kind);
    w.U64(oid);
    w.Guid(iid);
    w.U16(slot);
}

HRESULT InterfaceProxy::Exchange(std::vector<uint8_t>& request, std::vector<uint8_t>& reply, HRESULT& callHr,
                                 size_t& outAt)
{
    uint64_t oid = manager_.Oid();
    // Lowest byte first: an oid of 0x0102 puts 02 in request[1], 01 in request[2] and zeros up to
    // request[8]. The request must already hold a full header.
    for (int i = 0; i < 8; ++i) request[1 + i] = uint8_t(oid >> (8 * i));
    // The request buffer is moved away, so the caller cannot send it again.
    HRESULT hr = channel().Send(std::move(request), reply);
    if (FAILED(hr)) return hr;
    return ReadReplyHead(reply, callHr, outAt);
}

// Keeps two results apart: the return value says whether the reply could be read, callHr what the
// object answered. A failing callHr still returns S_OK here.
HRESULT InterfaceProxy::ReadReplyHead(const std::vector<uint8_t>& reply, HRESULT& callHr, size_t& outAt)
{
    FrameReader r(reply);
    uint32_t raw = 0;
    if (!r.U32(raw)) return RPC_E_INVALID_DATAPACKET;
    callHr = HRESULT(raw);
    if (FAILED(callHr)) {
        IErrorInfo* info = nullptr;
        if (!ReadErrorInfo(r, &info)) return RPC_E_INVALID_DATAPACKET;
        // Sets the calling thread's error object as a local call would; a null info clears an
        // older one that would otherwise be taken for this failure.
        SetErrorInfo(0, info);
        if (info) info->Release();
    }
    // The offset where the output starts. A successful reply of 20 bytes has 16 left after the
    // 4-byte HRESULT, so outAt is 4; after a failure it also lies past the error info.
    outAt = reply.size() - r.Left();
    return S_OK;
}

// Each args[k] points at the caller's value, or at its storage for an out parameter. Inputs are
// viewed in place, outputs are first read into temporaries, and the caller's storage changes only
// once the whole reply has proved readable.
HRESULT InterfaceProxy::CallMember(const IID& iid, const MethodDesc& m, void* const* args)
{
    std::vector<VARIANT> in(m.paramCount);
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        const ParamDesc& p = m.params[k];
        VariantInit(&in[k]);
        // Checked before anything is sent, so the object does not run a call whose result has
        // nowhere to go.
        if ((p.flags & kParamOut) && !args[k]) return E_POINTER;
        if (!(p.flags & kParamIn)) continue;
        // A view of the caller's value: written, never owned.
        if (p.vt == VT_RECORD) {
            if (!args[k]) return E_POINTER;
            in[k].vt = VT_RECORD;
            in[k].byref = args[k];
        } else if (p.vt == VT_VARIANT) {
            std::memcpy(&in[k], args[k], sizeof(VARIANT));
        } else {
            in[k].vt = p.vt;
            std::memcpy(&in[k].llVal, args[k], ValueSize(p.vt));
        }
    }
    FrameWriter w;
    // The oid is left at zero here; Exchange fills it in.
    WriteRequestHeader(w, kRequestCall, 0, iid, uint16_t(m.vtblSlot));
    HRESULT hr = WriteParams(w, m, in.data(), FramePart::Request, refs());
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> reply;
    HRESULT callHr = S_OK;
    size_t outAt = 0;
    hr = Exchange(w.Bytes(), reply, callHr, outAt);
    if (FAILED(hr)) return hr;
    FrameReader r(reply.data() + outAt, reply.size() - outAt);
    // A failed call that never ran (or faulted) sends none: the caller's values stay as they were.
    if (FAILED(callHr) && r.AtEnd()) return callHr;

    std::vector<VARIANT> out(m.paramCount);
    if (!PrepareParams(m, out.data())) return E_OUTOFMEMORY;
    hr = ReadParams(r, m, out.data(), FramePart::Reply, refs());
    // Bytes left over mean the two sides disagree about the parameters, so the reply is refused
    // while the caller's values are still untouched.
    if (SUCCEEDED(hr) && !r.AtEnd()) hr = RPC_E_INVALID_DATAPACKET;
    if (FAILED(hr)) {
        ClearParams(m, out.data());
        return hr;
    }
    for (uint16_t k = 0; k < m.paramCount; ++k) {
        const ParamDesc& p = m.params[k];
        if (!(p.flags & kParamOut)) continue;
        if (p.vt == VT_RECORD) {
            // The caller's record takes the fields; what an in-out record held goes first.
            if (p.flags & kParamIn) RecordClear(*p.record, args[k]);
            // Moves the record bit by bit; zeroing the temporary afterwards leaves one owner, so
            // ClearParams does not free the strings or pointers the caller now holds.
            std::memcpy(args[k], out[k].byref, p.record->size);
            std::memset(out[k].byref, 0, p.record->size);
            continue;
        }
        if (p.flags & kParamIn) FreeCallerValue(p.vt, args[k]);
        if (p.vt == VT_VARIANT) std::memcpy(args[k], &out[k], sizeof(VARIANT));
        else std::memcpy(args[k], &out[k].llVal, ValueSize(p.vt));
        VariantInit(&out[k]);  // ownership went to the caller
    }
    // Moved values were reset above, so this frees only what the temporaries still own.
    ClearParams(m, out.data());
    return callHr;
}

// Prefers the description the proxy was built with, else asks the object once for its type's GUID
// and looks that up locally. Null when neither gives one.
const InterfaceDesc* InterfaceProxy::ObjectsDescription()
{
    if (desc_) return desc_;
    // The flag is separate from the pointer because null is a valid kept answer. Acquire pairs
    // with the release store below: a thread that sees the flag also sees the description.
    if (objectAsked_.load(std::memory_order_acquire)) return objectsDesc_.load(std::memory_order_acquire);
    GUID guid{};
    HRESULT hr = CallRaw(
        IID_IDispatch, kSlotGetTypeInfo,
        [](FrameWriter& w) {
            w.U32(0);
            w.U32(LOCALE_USER_DEFAULT);
            return S_OK;
        },
        [&](FrameReader& r) { return r.Guid(guid) ? S_OK : RPC_E_INVALID_DATAPACKET; });
    // A call that did not get through is asked again next time; an answer is kept.
    if (hr == RPC_E_DISCONNECTED || HRESULT_FACILITY(hr) == FACILITY_WIN32 || hr == RPC_E_TIMEOUT) return nullptr;
    const InterfaceDesc* found = SUCCEEDED(hr) ? FindInterface(guid) : nullptr;
    // Stored before the flag; the other way round, a reader could take the initial null for the
    // answer. Two threads may both ask at first, and each then stores what it found.
    objectsDesc_.store(found, std::memory_order_release);
    objectAsked_.store(true, std::memory_order_release);
    return found;
}

HRESULT InterfaceProxy::DispGetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = ObjectsDescription() ? 1 : 0;
    return S_OK;
}

HRESULT InterfaceProxy::DispGetTypeInfo(UINT index, LCID lcid, ITypeInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    const InterfaceDesc* desc = ObjectsDescription();
    // Agrees with DispGetTypeInfoCount, which reports 0 in this case, so no index is valid.
    if (!desc) return DISP_E_BADINDEX;
    return Dispatcher(*desc).GetTypeInfo(index, lcid, info);
}

HRESULT InterfaceProxy::DispGetIDsOfNames(const IID& iid, REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids)
{
    // Names are resolved here without a round trip when the description is known.
    if (desc_) return Dispatcher(*desc_).GetIDsOfNames(riid, names, count, lcid, ids);
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // No description here: the object knows its names.
    return CallRaw(
        iid, kSlotGetIDsOfNames,
        [&](FrameWriter& w) {
            w.Guid(riid);
            w.U32(lcid);
            w.U32(count);
            for (UINT i = 0; i < count; ++i) {
                BSTR name = SysAllocString(names[i]);
                w.Bstr(name);
                SysFreeString(name);
            }
            return S_OK;
        },
        [&](FrameReader& r) {
            for (UINT i = 0; i < count; ++i) {
                uint32_t id = 0;
                if (!r.U32(id)) return RPC_E_INVALID_DATAPACKET;
                // Written as they are read: a reply that ends early fails the call but leaves the
                // ids before that point filled in.
                ids[i] = DISPID(id);
            }
            return S_OK;
        });
}

HRESULT InterfaceProxy::WriteInvokeArgs(FrameWriter& w, DISPID id, REFIID riid, LCID lcid, WORD flags,
                                        const DISPPARAMS& params, bool wantResult, UINT* argErr)
{
    // Named arguments are a part of cArgs, not an addition to it: one argument with two named ids
    // is refused.
    if ((params.cArgs && !params.rgvarg) || (params.cNamedArgs && !params.rgdispidNamedArgs) ||
        params.cNamedArgs > params.cArgs)
        return E_INVALIDARG;
    w.U32(uint32_t(id));
    w.Guid(riid);
    w.U32(lcid);
    w.U16(flags);
    // Both counts go ahead of the arguments, so the reader knows how many values and named ids
    // follow. The order of these writes is the wire format.
    w.U32(params.cArgs);
    w.U32(params.cNamedArgs);
    for (UINT i = 0; i < params.cArgs; ++i) {
        HRESULT h = WriteInvokeArg(w, params.rgvarg[i], refs());
        if (FAILED(h)) {
            // The index is a position in rgvarg, which by the IDispatch convention holds the
            // arguments last to first.
            if (argErr) *argErr = i;
            return h;
        }
    }
    for (UINT i = 0; i < params.cNamedArgs; ++i) w.U32(uint32_t(params.rgdispidNamedArgs[i]));
    w.U8(wantResult ? 1 : 0);
    return S_OK;
}

HRESULT InterfaceProxy::DispInvoke(const IID& iid, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    HRESULT invokeHr = S_OK;
    HRESULT hr = CallRaw(
        iid, kSlotInvoke,
        [&](FrameWriter& w) { return WriteInvokeArgs(w, id, riid, lcid, flags, *params, result != nullptr, argErr); },
        [&](FrameReader& r) { return ReadInvokeReply(r, refs(), invokeHr, result, excepInfo, argErr, params); });
    // A failure of the exchange wins; otherwise the caller gets what the object's Invoke returned.
    return FAILED(hr) ? hr : invokeHr;
}

// BegunInvoke

std::unique_ptr<BegunInvoke> BegunInvoke::Begin(IDispatch* itf, DISPID id, DISPPARAMS* params, rpc::SendBatch* batch)
{
    // Null means nothing was begun: `itf` is not one of our proxies, cannot be invoked by DISPID,
    // or the channel gave neither a pending request nor an error. A failure to write or send still
    // gives an object, and Finish reports it.
    void* p = nullptr;
    if (!itf || FAILED(itf->QueryInterface(IID_KpProxyManager, &p)) || !p) return nullptr;
    auto* manager = static_cast<ProxyManager*>(static_cast<IUnknown*>(p));
    IID iid{};
    InterfaceProxy* proxy = manager->ProxyOf(itf, &iid);
    const bool dispatchable =
        proxy && (iid == IID_IDispatch || (proxy->desc_ && (proxy->desc_->flags & kItfDispatchable)));
    std::unique_ptr<BegunInvoke> call;
    if (dispatchable) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        FrameWriter w;
        // The real oid goes in at once, since this request does not pass through Exchange.
        WriteRequestHeader(w, kRequestCall, manager->Oid(), iid, kSlotInvoke);
        HRESULT hr = proxy->WriteInvokeArgs(w, id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                            params ? *params : none, true, nullptr);
        std::unique_ptr<SentRequest> pending;
        if (SUCCEEDED(hr)) pending = manager->channel().Begin(w.Bytes(), hr, batch);
        if (pending || FAILED(hr)) {
            call.reset(new BegunInvoke);
            call->proxy_ = itf;
            // Keeps the manager alive through the proxy's forwarded count, and with it interface_,
            // which is a plain pointer.
            itf->AddRef();
            call->interface_ = proxy;
            call->pending_ = std::move(pending);
            call->failed_ = hr;
        }
    }
    // Gives back the reference from QueryInterface; a begun call has taken its own by now.
    manager->Release();
    return call;
}

BegunInvoke::~BegunInvoke()
{
    // The request goes first: releasing the proxy may end the manager and its share of the
    // channel.
    pending_.reset();
    if (proxy_) proxy_->Release();
}

// A call that failed to begin has no pending request and counts as done, so a caller polling for
// completion goes on to Finish.
bool BegunInvoke::Done() const { return !pending_ || pending_->Done(); }

HRESULT BegunInvoke::Finish(VARIANT* result)
{
    // Must come before pending_ is used, which may be null after a failed start.
    if (FAILED(failed_)) return failed_;
    std::vector<uint8_t> reply;
    HRESULT hr = pending_->Take(reply);
    if (FAILED(hr)) return hr;
    HRESULT callHr = S_OK;
    size_t outAt = 0;
    if (FAILED(hr = InterfaceProxy::ReadReplyHead(reply, callHr, outAt))) return hr;
    HRESULT invokeHr = S_OK;
    ObjRefCodec& refs = interface_->refs();
    hr = InterfaceProxy::ReadReplyOut(reply, outAt, callHr, [&](FrameReader& r) {
        return ReadInvokeReply(r, refs, invokeHr, result, nullptr, nullptr, nullptr);
    });
    return FAILED(hr) ? hr : invokeHr;
}

// Registry of factories and managers

void RegisterProxyFactory(REFIID iid, ProxyFactory factory)
{
    std::lock_guard lock(Reg().mutex);
    for (auto& [known, f] : Reg().factories)
        if (known == iid) return;  // the first registration stays, as with descriptions
    Reg().factories.emplace_back(iid, factory);
}

ProxyFactory FindProxyFactory(REFIID iid)
{
    {
        // The lock covers only the registered factories. Since they are searched first, a
        // registration overrides the standard factory for the same IID.
        std::lock_guard lock(Reg().mutex);
        for (auto& [known, f] : Reg().factories)
            if (known == iid) return f;
    }
    return StandardProxyFactory(iid);
}

// Takes over the one remote reference that came with the object reference: a new manager keeps it,
// an existing one returns it. A second reference to the same oid thus raises the remote count from
// 1 to 2 and brings it back to 1.
HRESULT UnmarshalProxy(const std::shared_ptr<Channel>& channel, uint64_t oid, REFIID iid, void** itf, bool known)
{
    *itf = nullptr;
    ProxyManager* manager = nullptr;
    bool existing = false;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.managers.find({channel.get(), oid});
        // Finding and adding a reference happen under one lock, as do creating and entering a
        // manager, so a channel and oid do not get two live managers.
        if (it != reg.managers.end() && it->second->TryAddRef()) {
            manager = it->second;
            existing = true;
        } else {
            manager = new ProxyManager(channel, oid);
            reg.managers[{channel.get(), oid}] = manager;
        }
    }
    // Done after the registry lock is dropped, so no channel work runs under it; the reference
    // just taken keeps the manager alive.
    if (existing) manager->ExtraRemoteRef();
    // `known` skips the round trip of QueryInterface, so it must be true only for an interface the
    // object is known to answer.
    HRESULT hr = known ? manager->AddKnownInterface(iid, itf) : manager->QueryInterface(iid, itf);
    // On success the returned interface keeps the manager alive. On failure with a new manager
    // this is the last reference, which also gives the remote one back. Release locks the registry
    // itself, so it cannot be called inside the block above.
    manager->Release();
    return hr;
}

// On false neither output is written. On true the caller shares ownership of the channel, so it
// stays usable after the proxy is gone, but gets no remote reference for the oid.
bool ProxyTarget(IUnknown* itf, std::shared_ptr<Channel>* channel, uint64_t* oid)
{
    void* p = nullptr;
    if (!itf || FAILED(itf->QueryInterface(IID_KpProxyManager, &p)) || !p) return false;
    auto* manager = static_cast<ProxyManager*>(static_cast<IUnknown*>(p));
    *channel = manager->SharedChannel();
    *oid = manager->Oid();
    manager->Release();
    return true;
}

}  // namespace kp::com
