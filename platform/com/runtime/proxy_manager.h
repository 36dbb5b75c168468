// The caller's side of an object in another apartment or process: one proxy manager per
// (channel, object id) holds the references object references brought and is the object's
// IUnknown identity; it owns one interface proxy per interface asked for.
#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/automation/description.h"
#include "platform/com/runtime/channel.h"

namespace kp::com {

class ProxyManager;
class BegunInvoke;

// Base of every interface proxy, hand-written or generated: the helpers turn a typed call
// into a request on the manager's channel.
class KP_API InterfaceProxy {
public:
    InterfaceProxy(ProxyManager& manager, const InterfaceDesc* desc) : manager_(manager), desc_(desc) {}
    virtual ~InterfaceProxy() = default;
    InterfaceProxy(const InterfaceProxy&) = delete;
    InterfaceProxy& operator=(const InterfaceProxy&) = delete;
    // The interface pointer this proxy hands out.
    virtual IUnknown* Interface() = 0;

protected:
    HRESULT ProxyQueryInterface(REFIID iid, void** itf);
    ULONG ProxyAddRef();
    ULONG ProxyRelease();
    // A described member: `args[k]` points at parameter k's value (in) or is the caller's
    // out pointer. Out values are written whenever the reply carries them, failed calls
    // included (as the callee left them); a call that did not run leaves them alone.
    HRESULT CallMember(const IID& iid, const MethodDesc& m, void* const* args);
    // A hand-written member: writes the request's parameters, sends, and hands the reply's
    // out part to `readOut` (which must consume all of it) whenever the reply has one.
    template <typename Write, typename Read>
    HRESULT CallRaw(const IID& iid, uint16_t slot, Write writeIn, Read readOut);
    Channel& channel();
    ObjRefCodec& refs();

    // IDispatch of a dispatchable interface: type information and names from the description
    // (sent to the object when there is none), Invoke always to the object.
    HRESULT DispGetTypeInfoCount(UINT* count);
    HRESULT DispGetTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
    HRESULT DispGetIDsOfNames(const IID& iid, REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    HRESULT DispInvoke(const IID& iid, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

    ProxyManager& manager_;
    const InterfaceDesc* desc_;

private:
    // Without a description of the proxy's own interface (a plain IDispatch): the one of the
    // interface the object's type information names, asked once; null when it has none here.
    const InterfaceDesc* ObjectsDescription();
    std::atomic<const InterfaceDesc*> objectsDesc_{nullptr};
    std::atomic<bool> objectAsked_{false};

    friend class BegunInvoke;
    // Sends and reads the reply's head (ReadReplyHead).
    HRESULT Exchange(std::vector<uint8_t>& request, std::vector<uint8_t>& reply, HRESULT& callHr, size_t& outAt);
    // The reply's result (and a failure's error information, set on this thread); `outAt` is
    // where the reply's out values begin (its end when it has none).
    static HRESULT ReadReplyHead(const std::vector<uint8_t>& reply, HRESULT& callHr, size_t& outAt);
    // Hands the reply's out part to `readOut` when it has one; the call's result.
    template <typename Read>
    static HRESULT ReadReplyOut(const std::vector<uint8_t>& reply, size_t outAt, HRESULT callHr, Read readOut);
    // Invoke's parameters, as the object's stub reads them.
    HRESULT WriteInvokeArgs(FrameWriter& w, DISPID id, REFIID riid, LCID lcid, WORD flags, const DISPPARAMS& params,
                            bool wantResult, UINT* argErr);
};

// An Invoke (DISPATCH_METHOD, a result wanted) of a proxy's object in two halves: Begin writes
// the request and returns, Finish reads the reply. One thread thus reaches the objects of many
// processes before it waits for any of them; the replies wake the thread that began them.
class KP_API BegunInvoke {
public:
    // Null when `itf` is not the IDispatch of a proxy whose channel can write without waiting
    // (an object of another process): the caller invokes it itself. With `batch` the request
    // is written when the batch is flushed, together with the others' (rpc::SendBatch).
    static std::unique_ptr<BegunInvoke> Begin(IDispatch* itf, DISPID id, DISPPARAMS* params,
                                              rpc::SendBatch* batch = nullptr);
    ~BegunInvoke();
    BegunInvoke(const BegunInvoke&) = delete;
    BegunInvoke& operator=(const BegunInvoke&) = delete;

    // The reply came, or the call failed without one. Any thread may ask.
    bool Done() const;
    // What the proxy's Invoke would have returned, the object's value in `result`; RPC_E_TIMEOUT
    // while unanswered (a reply that comes later is dropped with this object).
    HRESULT Finish(VARIANT* result);

private:
    BegunInvoke() = default;
    IDispatch* proxy_ = nullptr;  // one reference, so the channel and codec stay
    InterfaceProxy* interface_ = nullptr;
    std::unique_ptr<SentRequest> pending_;
    HRESULT failed_ = S_OK;
};

using ProxyFactory = InterfaceProxy* (*)(ProxyManager& manager, const InterfaceDesc* desc);

// Generated code registers the proxy class of each interface that crosses apartments.
KP_API void RegisterProxyFactory(REFIID iid, ProxyFactory factory);
// The factory for `iid`: registered ones, the standard interfaces, and the generic IDispatch
// proxy for a dispinterface. Null when the interface cannot cross.
KP_API ProxyFactory FindProxyFactory(REFIID iid);

// The proxy's `iid` for object `oid` behind `channel`; the manager takes over the one
// reference the object reference carried. RPC errors and E_NOINTERFACE as the object says.
// `known`: the reference was written for `iid`, so the object need not be asked again.
KP_API HRESULT UnmarshalProxy(const std::shared_ptr<Channel>& channel, uint64_t oid, REFIID iid, void** itf,
                              bool known = false);
// When `itf` belongs to a proxy: its channel and object id.
KP_API bool ProxyTarget(IUnknown* itf, std::shared_ptr<Channel>* channel, uint64_t* oid);

// Header of a request frame.
KP_API void WriteRequestHeader(FrameWriter& w, RequestKind kind, uint64_t oid, REFIID iid, uint16_t slot);

template <typename Write, typename Read>
HRESULT InterfaceProxy::CallRaw(const IID& iid, uint16_t slot, Write writeIn, Read readOut)
{
    FrameWriter w;
    WriteRequestHeader(w, kRequestCall, 0, iid, slot);
    HRESULT hr = writeIn(w);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> reply;
    HRESULT callHr = S_OK;
    size_t outAt = 0;
    hr = Exchange(w.Bytes(), reply, callHr, outAt);
    if (FAILED(hr)) return hr;
    return ReadReplyOut(reply, outAt, callHr, readOut);
}

template <typename Read>
HRESULT InterfaceProxy::ReadReplyOut(const std::vector<uint8_t>& reply, size_t outAt, HRESULT callHr, Read readOut)
{
    FrameReader r(reply.data() + outAt, reply.size() - outAt);
    if (FAILED(callHr) && r.AtEnd()) return callHr;
    HRESULT hr = readOut(r);
    if (FAILED(hr)) return hr;
    return r.AtEnd() ? callHr : RPC_E_INVALID_DATAPACKET;
}

}  // namespace kp::com
