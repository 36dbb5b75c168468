/*
 * Carries calls on a handful of standard COM interfaces, and on dispinterfaces through IDispatch,
 * between apartments or processes with hand-written code for both ends. A proxy method packs its
 * arguments into a request through the helpers of InterfaceProxy; the stub for the same IID
 * switches on the slot number, unpacks the arguments in the same order, calls the real object and
 * writes the out values the proxy then reads. Functions keyed by IID choose the proxy factory and
 * the stub. Nothing in a frame describes its layout, so whatever one end writes must change
 * together with what the other end reads. Invoke has a richer reply of its own, written by
 * DispatchStub and taken apart by ReadInvokeReply.
 */
#include "platform/com/runtime/standard_proxies.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/base/bstr.h"
#include "platform/com/automation/enum_variant.h"
#include "platform/com/automation/error_info.h"
#include "platform/com/runtime/ocidl.h"

namespace kp::com {
namespace {

// More items than any enumerator hands out in one call; bounds what a request may ask for.
constexpr uint32_t kMaxFetch = 65536;

// The IUnknown part shared by the proxy classes below. No class counts references itself: the
// three methods go to the InterfaceProxy helpers, so lifetime and identity are settled in one
// place. Converting `this` to IUnknown is unambiguous because InterfaceProxy does not derive from
// it.
#define KP_PROXY_IUNKNOWN                                                                         \
    IUnknown* Interface() override { return this; }                                               \
    HRESULT QueryInterface(REFIID iid, void** itf) override { return ProxyQueryInterface(iid, itf); } \
    ULONG AddRef() override { return ProxyAddRef(); }                                             \
    ULONG Release() override { return ProxyRelease(); }

// Serves plain IDispatch as well as dispinterfaces, which have the same vtable and differ in the
// IID the calls are sent under.
class DispatchProxy final : public IDispatch, public InterfaceProxy {
public:
    DispatchProxy(ProxyManager& m, const InterfaceDesc* d) : InterfaceProxy(m, d), iid_(d ? d->iid : IID_IDispatch) {}
    KP_PROXY_IUNKNOWN
    HRESULT GetTypeInfoCount(UINT* count) override { return DispGetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override { return DispGetTypeInfo(index, lcid, info); }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return DispGetIDsOfNames(iid_, riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override
    {
        return DispInvoke(iid_, id, riid, lcid, flags, params, result, excepInfo, argErr);
    }

private:
    // The IID that name lookups and Invoke put in their requests: the described interface's, or
    // IID_IDispatch without a description. The object's side queries the object for this IID and
    // picks the stub by it.
    IID iid_;
};

// Slot numbers passed to CallRaw count the three IUnknown methods as 0 to 2, so an interface's
// first own method is 3. Here Next, Skip, Reset and Clone are 3 to 6, and EnumVariantStub switches
// on the same numbers.
class EnumVariantProxy final : public IEnumVARIANT, public InterfaceProxy {
public:
    using InterfaceProxy::InterfaceProxy;
    KP_PROXY_IUNKNOWN
    HRESULT Next(ULONG celt, VARIANT* items, ULONG* fetched) override
    {
        // A caller may leave out `fetched` when it asks for at most one item, since S_OK or
        // S_FALSE then already says how many came.
        if (!items || (celt > 1 && !fetched)) return E_POINTER;
        // The stub refuses the same excess as a malformed packet; checking here gives the caller
        // an argument error without a round trip.
        if (celt > kMaxFetch) return E_INVALIDARG;
        ULONG got = 0;
        HRESULT hr = CallRaw(
            IID_IEnumVARIANT, 3,
            [&](FrameWriter& w) {
                w.U32(celt);
                return S_OK;
            },
            [&](FrameReader& r) {
                uint32_t n = 0;
                // The caller's array has room for `celt` items, so a larger count in the reply
                // must be refused before anything is copied.
                if (!r.U32(n) || n > celt) return RPC_E_INVALID_DATAPACKET;
                // The items are read into a local array first, so a reply that breaks off halfway
                // leaves the caller's array untouched.
                std::vector<VARIANT> v(n);
                for (uint32_t i = 0; i < n; ++i) {
                    HRESULT h = ReadVariant(r, v[i], refs());
                    if (FAILED(h)) {
                        // Frees the values already read: if the item at index 2 fails, those at 0
                        // and 1 are cleared.
                        for (uint32_t j = 0; j < i; ++j) VariantClear(&v[j]);
                        return h;
                    }
                }
                // A bitwise copy moves ownership of the strings and references to the caller. The
                // vector does not clear its VARIANTs when it goes, so nothing is freed twice.
                std::memcpy(items, v.data(), n * sizeof(VARIANT));
                got = n;
                return S_OK;
            });
        // Written after failures too; `got` is still 0 unless the items were handed over.
        if (fetched) *fetched = got;
        return hr;
    }
    HRESULT Skip(ULONG celt) override
    {
        // The reply has no out values, so the reader consumes nothing and CallRaw refuses a
        // successful reply with bytes left over. S_FALSE from the enumerator comes back as the
        // call's own result.
        return CallRaw(IID_IEnumVARIANT, 4, [&](FrameWriter& w) { w.U32(celt); return S_OK; },
                       [](FrameReader&) { return S_OK; });
    }
    HRESULT Reset() override
    {
        return CallRaw(IID_IEnumVARIANT, 5, [](FrameWriter&) { return S_OK; }, [](FrameReader&) { return S_OK; });
    }
    HRESULT Clone(IEnumVARIANT** clone) override
    {
        if (!clone) return E_POINTER;
        return CallRaw(IID_IEnumVARIANT, 6, [](FrameWriter&) { return S_OK; },
                       [&](FrameReader& r) { return refs().ReadObjRef(r, IID_IEnumVARIANT, reinterpret_cast<void**>(clone)); });
    }
};

// Finding a point by IID is the one member that crosses. Enumeration is refused here without a
// request, and ContainerStub likewise accepts slot 4 alone.
class ContainerProxy final : public IConnectionPointContainer, public InterfaceProxy {
public:
    using InterfaceProxy::InterfaceProxy;
    KP_PROXY_IUNKNOWN
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // The out pointer is nulled before the call because CallRaw does not run the reader when a
    // failed reply carries no out values; the caller then still sees null.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    {
        if (!point) return E_POINTER;
        *point = nullptr;
        return CallRaw(IID_IConnectionPointContainer, 4, [&](FrameWriter& w) { w.Guid(riid); return S_OK; },
                       [&](FrameReader& r) {
                           return refs().ReadObjRef(r, IID_IConnectionPoint, reinterpret_cast<void**>(point));
                       });
    }
};

class ConnectionPointProxy final : public IConnectionPoint, public InterfaceProxy {
public:
    using InterfaceProxy::InterfaceProxy;
    KP_PROXY_IUNKNOWN
    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid) return E_POINTER;
        return CallRaw(IID_IConnectionPoint, 3, [](FrameWriter&) { return S_OK; },
                       [&](FrameReader& r) { return r.Guid(*iid) ? S_OK : RPC_E_INVALID_DATAPACKET; });
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container) return E_POINTER;
        *container = nullptr;
        return CallRaw(IID_IConnectionPoint, 4, [](FrameWriter&) { return S_OK; }, [&](FrameReader& r) {
            return refs().ReadObjRef(r, IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
        });
    }
    // The sink travels as an object reference, which the stub turns back into an interface pointer
    // that the connection point can call. If the reference cannot be written, CallRaw returns that
    // error before anything is sent.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie) return E_POINTER;
        return CallRaw(IID_IConnectionPoint, 5, [&](FrameWriter& w) { return refs().WriteObjRef(w, sink, IID_IUnknown); },
                       [&](FrameReader& r) { return r.U32(*cookie) ? S_OK : RPC_E_INVALID_DATAPACKET; });
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        return CallRaw(IID_IConnectionPoint, 6, [&](FrameWriter& w) { w.U32(cookie); return S_OK; },
                       [](FrameReader&) { return S_OK; });
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

// The answer is the HRESULT itself, S_OK or S_FALSE, so the reply needs no out part.
class SupportErrorInfoProxy final : public ISupportErrorInfo, public InterfaceProxy {
public:
    using InterfaceProxy::InterfaceProxy;
    KP_PROXY_IUNKNOWN
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return CallRaw(IID_ISupportErrorInfo, 3, [&](FrameWriter& w) { w.Guid(riid); return S_OK; },
                       [](FrameReader&) { return S_OK; });
    }
};

// One instance per proxy class gives a plain function whose address fits ProxyFactory. The new
// proxy belongs to whoever called the factory.
template <typename P>
InterfaceProxy* Make(ProxyManager& m, const InterfaceDesc* d)
{
    return new P(m, d);
}

// Stubs

void WriteExcepInfo(FrameWriter& w, EXCEPINFO& e)
{
    // The callback is a function pointer that means nothing in another process, so the deferred
    // fields have to be filled in here, before they are read. The pointer itself is not sent.
    if (e.pfnDeferredFillIn) e.pfnDeferredFillIn(&e);
    w.U16(e.wCode);
    w.Bstr(e.bstrSource);
    w.Bstr(e.bstrDescription);
    w.Bstr(e.bstrHelpFile);
    w.U32(e.dwHelpContext);
    w.U32(uint32_t(e.scode));
}

// The IEnumVARIANT end on the object's side. Each case insists on AtEnd, so a request with surplus
// bytes is refused before the object is touched.
HRESULT EnumVariantStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs)
{
    auto* e = static_cast<IEnumVARIANT*>(itf);
    switch (slot) {
    case 3: {
        uint32_t celt = 0;
        // `celt` sizes the allocation below, so it is bounded here whatever the sending side
        // checked.
        if (!in.U32(celt) || !in.AtEnd() || celt > kMaxFetch) return RPC_E_INVALID_DATAPACKET;
        std::vector<VARIANT> items(celt);
        for (VARIANT& v : items) VariantInit(&v);
        ULONG fetched = 0;
        HRESULT hr = e->Next(celt, items.data(), &fetched);
        if (fetched > celt) fetched = 0;  // a broken enumerator must not make us read past
        // S_FALSE counts as success: asked for 10 with 3 left, the reply carries the count 3 and
        // three values, and S_FALSE remains the result. After a failed Next nothing is written,
        // and CallRaw hands the caller the bare error.
        if (SUCCEEDED(hr)) {
            out.U32(fetched);
            for (ULONG i = 0; i < fetched && SUCCEEDED(hr); ++i) {
                HRESULT h = WriteVariant(out, items[i], refs);
                if (FAILED(h)) hr = h;
            }
        }
        // Clears all `celt` slots, not just the fetched ones. They were initialised before Next,
        // so slots the enumerator left alone are harmless to clear.
        for (VARIANT& v : items) VariantClear(&v);
        return hr;
    }
    case 4: {
        uint32_t celt = 0;
        if (!in.U32(celt) || !in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        return e->Skip(celt);
    }
    case 5:
        if (!in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        return e->Reset();
    case 6: {
        if (!in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        IEnumVARIANT* clone = nullptr;
        HRESULT hr = e->Clone(&clone);
        if (SUCCEEDED(hr)) hr = refs.WriteObjRef(out, clone, IID_IEnumVARIANT);
        // Drops the reference Clone gave this stub, whether or not writing the object reference
        // succeeded.
        if (clone) clone->Release();
        return hr;
    }
    default: return RPC_E_INVALIDMETHOD;
    }
}

HRESULT ContainerStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs)
{
    if (slot != 4) return RPC_E_INVALIDMETHOD;
    IID riid{};
    if (!in.Guid(riid) || !in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
    IConnectionPoint* point = nullptr;
    HRESULT hr = static_cast<IConnectionPointContainer*>(itf)->FindConnectionPoint(riid, &point);
    if (SUCCEEDED(hr)) hr = refs.WriteObjRef(out, point, IID_IConnectionPoint);
    if (point) point->Release();
    return hr;
}

HRESULT ConnectionPointStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs)
{
    auto* cp = static_cast<IConnectionPoint*>(itf);
    switch (slot) {
    case 3: {
        if (!in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        IID iid{};
        HRESULT hr = cp->GetConnectionInterface(&iid);
        if (SUCCEEDED(hr)) out.Guid(iid);
        return hr;
    }
    case 4: {
        if (!in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        IConnectionPointContainer* c = nullptr;
        HRESULT hr = cp->GetConnectionPointContainer(&c);
        if (SUCCEEDED(hr)) hr = refs.WriteObjRef(out, c, IID_IConnectionPointContainer);
        if (c) c->Release();
        return hr;
    }
    case 5: {
        void* sink = nullptr;
        HRESULT hr = refs.ReadObjRef(in, IID_IUnknown, &sink);
        if (FAILED(hr)) return hr;
        // A sink that was read but is followed by stray bytes still holds a reference, which must
        // be released before refusing the request.
        if (!in.AtEnd() || !sink) {
            if (sink) static_cast<IUnknown*>(sink)->Release();
            return RPC_E_INVALID_DATAPACKET;
        }
        DWORD cookie = 0;
        hr = cp->Advise(static_cast<IUnknown*>(sink), &cookie);
        // Ends the stub's own reference. By COM's rules a connection point that keeps the sink has
        // added one of its own during Advise.
        static_cast<IUnknown*>(sink)->Release();
        // The cookie is written even when Advise failed, so such a reply does have an out part:
        // the proxy reads the cookie and still returns the failure. It is 0 unless the object set
        // it.
        out.U32(cookie);
        return hr;
    }
    case 6: {
        uint32_t cookie = 0;
        if (!in.U32(cookie) || !in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        return cp->Unadvise(cookie);
    }
    default: return RPC_E_INVALIDMETHOD;
    }
}

HRESULT SupportErrorInfoStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter&, ObjRefCodec&)
{
    if (slot != 3) return RPC_E_INVALIDMETHOD;
    IID riid{};
    if (!in.Guid(riid) || !in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
    return static_cast<ISupportErrorInfo*>(itf)->InterfaceSupportsErrorInfo(riid);
}

}  // namespace

// Standard interfaces come first; any other IID gets the generic dispatch proxy if its description
// marks a dispinterface. Null means no hand-written proxy fits. The IIDs accepted here must match
// those of StandardStub, or a proxy would send calls that no stub here takes.
ProxyFactory StandardProxyFactory(REFIID iid)
{
    if (iid == IID_IDispatch) return &Make<DispatchProxy>;
    if (iid == IID_IEnumVARIANT) return &Make<EnumVariantProxy>;
    if (iid == IID_IConnectionPointContainer) return &Make<ContainerProxy>;
    if (iid == IID_IConnectionPoint) return &Make<ConnectionPointProxy>;
    if (iid == IID_ISupportErrorInfo) return &Make<SupportErrorInfoProxy>;
    const InterfaceDesc* d = FindInterface(iid);
    if (d && (d->flags & kItfDispinterface)) return &Make<DispatchProxy>;
    return nullptr;
}

// The request server asks here before it tries an interface's description, so an IID listed here
// is served by its hand-written stub even when a description exists. Null sends the server on to
// the description.
StubCall StandardStub(REFIID iid)
{
    if (iid == IID_IDispatch) return &DispatchStub;
    if (iid == IID_IEnumVARIANT) return &EnumVariantStub;
    if (iid == IID_IConnectionPointContainer) return &ContainerStub;
    if (iid == IID_IConnectionPoint) return &ConnectionPointStub;
    if (iid == IID_ISupportErrorInfo) return &SupportErrorInfoStub;
    const InterfaceDesc* d = FindInterface(iid);
    if (d && (d->flags & kItfDispinterface)) return &DispatchStub;
    return nullptr;
}

const char* StandardInterfaceName(REFIID iid)
{
    if (iid == IID_IDispatch) return "IDispatch";
    if (iid == IID_IEnumVARIANT) return "IEnumVARIANT";
    if (iid == IID_IConnectionPointContainer) return "IConnectionPointContainer";
    if (iid == IID_IConnectionPoint) return "IConnectionPoint";
    if (iid == IID_ISupportErrorInfo) return "ISupportErrorInfo";
    return nullptr;
}

// Names a member for the debug line about a call that threw. `dispatchable` gives slots 3 to 6 of
// a described interface their IDispatch names. Null tells the caller to look in the description
// instead.
const char* StandardMemberName(REFIID iid, uint16_t slot, bool dispatchable)
{
    static const char* const unknown[] = {"QueryInterface", "AddRef", "Release"};
    static const char* const dispatch[] = {"GetTypeInfoCount", "GetTypeInfo", "GetIDsOfNames", "Invoke"};
    static const char* const enumVariant[] = {"Next", "Skip", "Reset", "Clone"};
    static const char* const container[] = {"EnumConnectionPoints", "FindConnectionPoint"};
    static const char* const point[] = {"GetConnectionInterface", "GetConnectionPointContainer", "Advise", "Unadvise",
                                        "EnumConnections"};
    // Maps a slot to its place after the three IUnknown methods: slot 5 among the dispatch names
    // gives index 2, GetIDsOfNames, while slot 9 gives index 6, past the four names, and so null.
    // The subtraction wraps for slots below 3, hence the explicit test.
    auto pick = [slot](const auto& names) -> const char* {
        size_t at = size_t(slot) - 3;
        return slot >= 3 && at < std::size(names) ? names[at] : nullptr;
    };
    if (slot < 3) return unknown[slot];
    if (dispatchable || iid == IID_IDispatch) return pick(dispatch);
    if (iid == IID_IEnumVARIANT) return pick(enumVariant);
    if (iid == IID_IConnectionPointContainer) return pick(container);
    if (iid == IID_IConnectionPoint) return pick(point);
    if (iid == IID_ISupportErrorInfo && slot == 3) return "InterfaceSupportsErrorInfo";
    return nullptr;
}

// Serves GetIDsOfNames, GetTypeInfo and Invoke; other slots are refused. It also serves slots 3 to
// 6 of described dispatchable interfaces, which DescriptionStub passes on.
HRESULT DispatchStub(IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out, ObjRefCodec& refs)
{
    auto* disp = static_cast<IDispatch*>(itf);
    if (slot == kSlotGetIDsOfNames) {
        IID riid{};
        uint32_t lcid = 0, count = 0;
        // The count is held against the bytes that remain, at least four per name, before it sizes
        // any array: with 40 bytes left at most 10 names are accepted. A tiny frame thus cannot
        // demand a huge allocation.
        if (!in.Guid(riid) || !in.U32(lcid) || !in.U32(count) || count == 0 || count > in.Left() / 4)
            return RPC_E_INVALID_DATAPACKET;
        std::vector<BSTR> names(count, nullptr);
        bool ok = true;
        // Reading stops at the first bad string; later entries stay null, which SysFreeString
        // ignores.
        for (BSTR& n : names) ok = ok && in.Bstr(n);
        HRESULT hr = RPC_E_INVALID_DATAPACKET;
        if (ok && in.AtEnd()) {
            // Prefilled so that an entry the object does not set goes back as unknown.
            std::vector<DISPID> ids(count, DISPID_UNKNOWN);
            hr = disp->GetIDsOfNames(riid, names.data(), count, lcid, ids.data());
            // Whatever the call answered: a caller learns which names were unknown.
            for (DISPID id : ids) out.U32(uint32_t(id));
        }
        for (BSTR n : names) SysFreeString(n);
        return hr;
    }
    if (slot == kSlotGetTypeInfo) {
        // Type information cannot travel; the IID it describes can, and the caller's
        // descriptions say the rest.
        uint32_t index = 0, lcid = 0;
        if (!in.U32(index) || !in.U32(lcid) || !in.AtEnd()) return RPC_E_INVALID_DATAPACKET;
        ITypeInfo* info = nullptr;
        HRESULT hr = disp->GetTypeInfo(index, lcid, &info);
        // An object that reports success without type information must not lead to a call through
        // null.
        if (SUCCEEDED(hr) && !info) hr = E_POINTER;
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(hr)) hr = info->GetTypeAttr(&attr);
        if (SUCCEEDED(hr) && attr) {
            out.Guid(attr->guid);
            info->ReleaseTypeAttr(attr);
        } else if (SUCCEEDED(hr)) {
            hr = E_POINTER;
        }
        if (info) info->Release();
        return hr;
    }
    if (slot != kSlotInvoke) return RPC_E_INVALIDMETHOD;

    uint32_t id = 0, lcid = 0, cArgs = 0, cNamed = 0;
    uint16_t flags = 0;
    IID riid{};
    // The same guard as for names, here at least two bytes per argument: 10 bytes left allow 5
    // arguments at most. Named arguments are a subset of all arguments, so `cNamed` may not exceed
    // `cArgs`.
    if (!in.U32(id) || !in.Guid(riid) || !in.U32(lcid) || !in.U16(flags) || !in.U32(cArgs) || !in.U32(cNamed) ||
        cArgs > in.Left() / 2 || cNamed > cArgs)
        return RPC_E_INVALID_DATAPACKET;
    std::vector<VARIANT> args(cArgs);
    // What by-reference arguments point at; sized once, since the arguments hold addresses in it.
    std::vector<VARIANT> targets(cArgs);
    for (VARIANT& a : args) VariantInit(&a);
    for (VARIANT& t : targets) VariantInit(&t);
    // Clearing a VT_BYREF VARIANT does not free what it points at, so the targets are cleared
    // separately. Each way out from here on has to run this.
    auto clearArgs = [&] {
        for (VARIANT& a : args) VariantClear(&a);
        for (VARIANT& t : targets) VariantClear(&t);
    };
    std::vector<DISPID> named(cNamed);
    HRESULT hr = S_OK;
    // After the first failure the remaining arguments are not read and stay empty, so clearArgs
    // can run over the full arrays.
    for (UINT i = 0; i < cArgs; ++i)
        if (SUCCEEDED(hr)) hr = ReadInvokeArg(in, args[i], targets[i], refs);
    for (DISPID& n : named) {
        uint32_t v = 0;
        if (SUCCEEDED(hr) && !in.U32(v)) hr = RPC_E_INVALID_DATAPACKET;
        n = DISPID(v);
    }
    uint8_t wantResult = 0;
    if (SUCCEEDED(hr) && (!in.U8(wantResult) || wantResult > 1 || !in.AtEnd())) hr = RPC_E_INVALID_DATAPACKET;
    if (FAILED(hr)) {
        clearArgs();
        return hr;
    }
    DISPPARAMS params{args.data(), named.data(), cArgs, cNamed};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    UINT argErr = 0;
    HRESULT invokeHr = S_OK;
    try {
        // A null result pointer tells the object that the caller wants no value, as a direct
        // Invoke would.
        invokeHr = disp->Invoke(DISPID(id), riid, lcid, flags, &params, wantResult ? &result : nullptr, &excep,
                                &argErr);
    } catch (...) {
        // The request server reports it; what this call holds is freed first.
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        VariantClear(&result);
        clearArgs();
        throw;
    }
    // Reply order: Invoke's result, the argument index, a result flag with the value if set, the
    // count of by-reference arguments and their values, exception fields for DISP_E_EXCEPTION
    // alone, then error information. ReadInvokeReply reads exactly this order.
    out.U32(uint32_t(invokeHr));
    out.U32(argErr);
    if (SUCCEEDED(invokeHr) && wantResult) {
        out.U8(1);
        hr = WriteVariant(out, result, refs);
    } else {
        out.U8(0);
    }
    // What every reference points at now, also after a failure (as typed calls bring back out values).
    uint32_t refCount = 0;
    for (const VARIANT& a : args) refCount += (a.vt & VT_BYREF) ? 1 : 0;
    // With three arguments of which the second and third are VT_BYREF, this sends 2 and then two
    // values. The reader compares the count with its own arguments.
    out.U32(refCount);
    for (UINT i = 0; i < cArgs && SUCCEEDED(hr); ++i)
        if (args[i].vt & VT_BYREF) hr = WriteRefResult(out, args[i], targets[i], refs);
    if (invokeHr == DISP_E_EXCEPTION) WriteExcepInfo(out, excep);
    IErrorInfo* info = nullptr;
    // Error information has to be written here because the request server attaches it to failed
    // frames, and a failed Invoke still makes a successful frame. GetErrorInfo also takes the
    // object off the thread.
    if (FAILED(invokeHr) && GetErrorInfo(0, &info) != S_OK) info = nullptr;
    WriteErrorInfo(out, info);
    if (info) info->Release();
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    VariantClear(&result);
    clearArgs();
    return hr;  // the frame succeeded; Invoke's own result travels inside
}

// Two results come out: the return value says whether the reply could be read, `invokeHr` what
// Invoke answered. Everything is first read into locals, and the caller's out parameters are
// written at the end. `result`, `excepInfo`, `argErr` and `params` may be null; a reply that
// brings a value when `result` is null is refused.
HRESULT ReadInvokeReply(FrameReader& r, ObjRefCodec& refs, HRESULT& invokeHr, VARIANT* result, EXCEPINFO* excepInfo,
                        UINT* argErr, DISPPARAMS* params)
{
    uint32_t hr = 0, err = 0;
    uint8_t hasResult = 0;
    if (!r.U32(hr) || !r.U32(err) || !r.U8(hasResult) || hasResult > 1 || (hasResult && !result))
        return RPC_E_INVALID_DATAPACKET;
    VARIANT value;
    VariantInit(&value);
    // A value that cannot be taken keeps its own code (an object gone reads as disconnected).
    if (hasResult) {
        HRESULT read = ReadVariant(r, value, refs);
        if (FAILED(read)) return read;
    }
    // The references' new values, in argument order; stored only once the whole reply is read.
    std::vector<UINT> refArgs;
    // Remembers which arguments were passed by reference: for the second and third of three this
    // gives {1, 2}, so the first returned value belongs to rgvarg[1].
    if (params)
        for (UINT i = 0; i < params->cArgs; ++i)
            if (params->rgvarg[i].vt & VT_BYREF) refArgs.push_back(i);
    uint32_t refCount = 0;
    // With the caller's arguments at hand the count must match them exactly; without them it is
    // bounded by the bytes left. Either way it is checked before it sizes the array.
    bool ok = r.U32(refCount) && (!params || refCount == refArgs.size()) && refCount <= r.Left() / 2;
    std::vector<VARIANT> refValues(ok ? refCount : 0);
    for (VARIANT& v : refValues) VariantInit(&v);
    VARIANT unused;
    VariantInit(&unused);
    VARIANT any;  // a call that keeps no arguments takes any value, and drops it
    VariantInit(&any);
    any.vt = VT_BYREF | VT_VARIANT;
    any.pvarVal = &unused;
    HRESULT failure = RPC_E_INVALID_DATAPACKET;
    for (uint32_t k = 0; ok && k < refCount; ++k) {
        const VARIANT& arg = params ? params->rgvarg[refArgs[k]] : any;
        HRESULT read = ReadRefResult(r, arg, refValues[k], refs);
        if (FAILED(read)) {
            ok = false;
            failure = read;
        }
    }
    auto dropRefValues = [&] {
        for (VARIANT& v : refValues) VariantClear(&v);
    };
    EXCEPINFO e{};
    if (HRESULT(hr) == DISP_E_EXCEPTION) {
        uint32_t context = 0, scode = 0;
        ok = r.U16(e.wCode) && r.Bstr(e.bstrSource) && r.Bstr(e.bstrDescription) && r.Bstr(e.bstrHelpFile) &&
             r.U32(context) && r.U32(scode);
        e.dwHelpContext = context;
        e.scode = SCODE(scode);
    }
    IErrorInfo* info = nullptr;
    ok = ok && ReadErrorInfo(r, &info);
    // Nothing of the caller's has been written at this point, so giving up means freeing the
    // locals.
    if (!ok) {
        VariantClear(&value);
        dropRefValues();
        SysFreeString(e.bstrSource);
        SysFreeString(e.bstrDescription);
        SysFreeString(e.bstrHelpFile);
        return failure;
    }
    invokeHr = HRESULT(hr);
    // The argument index has a meaning for these two errors alone; otherwise the caller's variable
    // is left as it was.
    if (argErr && (invokeHr == DISP_E_TYPEMISMATCH || invokeHr == DISP_E_PARAMNOTFOUND)) *argErr = err;
    if (hasResult) {
        // `result` must already be an initialised VARIANT, since its old content is freed here.
        // The copy that follows moves ownership, so `value` is not cleared afterwards.
        VariantClear(result);
        *result = value;
    }
    if (params)
        for (size_t k = 0; k < refArgs.size(); ++k) StoreRefResult(params->rgvarg[refArgs[k]], refValues[k]);
    dropRefValues();
    // The three strings either pass to the caller along with the structure or are freed here;
    // exactly one of the two must happen.
    if (excepInfo && invokeHr == DISP_E_EXCEPTION) {
        *excepInfo = e;
    } else {
        SysFreeString(e.bstrSource);
        SysFreeString(e.bstrDescription);
        SysFreeString(e.bstrHelpFile);
    }
    // Puts the object's error on the calling thread, as a direct call would have. With no
    // information in the reply, the null clears whatever an earlier call left there. SetErrorInfo
    // holds its own reference, so the local one is released next.
    if (FAILED(invokeHr)) SetErrorInfo(0, info);
    if (info) info->Release();
    return S_OK;
}

}  // namespace kp::com
