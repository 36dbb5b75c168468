#include "platform/com/runtime/request_server.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/escaped_exception.h"
#include "platform/com/runtime/call_refusals.h"
#include "platform/com/runtime/channel.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/com/runtime/proxy_manager.h"
#include "platform/com/runtime/standard_proxies.h"

namespace kp::com {
namespace {

thread_local ObjRefCodec* t_servedRefs = nullptr;

// The request's references for ServedRequestRefs while it runs; a request served in a wait of
// the member restores the outer one when it ends.
class ServedRequest {
public:
    explicit ServedRequest(ObjRefCodec& refs) : outer_(std::exchange(t_servedRefs, &refs)) {}
    ~ServedRequest() { t_servedRefs = outer_; }
    ServedRequest(const ServedRequest&) = delete;
    ServedRequest& operator=(const ServedRequest&) = delete;

private:
    ObjRefCodec* outer_;
};

const MethodDesc* FindSlot(const InterfaceDesc* d, uint16_t slot)
{
    for (; d; d = d->base)
        for (uint16_t i = 0; i < d->methodCount; ++i)
            if (d->methods[i].vtblSlot == int16_t(slot)) return &d->methods[i];
    return nullptr;
}

// ServerFault for a member known only by its slot: a standard interface's, or one that
// Invoke reached.
HRESULT FaultIn(const InterfaceDesc* d, REFIID iid, uint16_t slot)
{
    const char* standard = StandardMemberName(iid, slot, d && (d->flags & kItfDispatchable));
    const MethodDesc* m = standard ? nullptr : FindSlot(d, slot);
    std::string method = standard ? standard : m ? m->name : "method " + std::to_string(slot);
    std::string itf = d ? d->name : StandardInterfaceName(iid) ? StandardInterfaceName(iid) : kp::guid::ToString(iid);
    return ServerFault(itf.c_str(), method.c_str());
}

// A described member: the parameters become the VARIANTs its call thunk takes.
HRESULT DescriptionStub(const InterfaceDesc& d, IUnknown* itf, uint16_t slot, FrameReader& in, FrameWriter& out,
                        ObjRefCodec& refs)
{
    if ((d.flags & kItfDispatchable) && slot >= 3 && slot <= 6) return DispatchStub(itf, slot, in, out, refs);
    const MethodDesc* m = FindSlot(&d, slot);
    if (!m || !m->thunk) return RPC_E_INVALIDMETHOD;
    std::vector<VARIANT> args(m->paramCount);
    if (!PrepareParams(*m, args.data())) return E_OUTOFMEMORY;
    HRESULT hr = ReadParams(in, *m, args.data(), FramePart::Request, refs);
    if (SUCCEEDED(hr) && !in.AtEnd()) hr = RPC_E_INVALID_DATAPACKET;
    if (SUCCEEDED(hr)) {
        bool ran = true;
        try {
            hr = m->thunk(itf, args.data());
        } catch (...) {
            // Half-written out values stay here; what they hold is freed below.
            hr = ServerFault(d.name, m->name);
            ran = false;
        }
        if (ran) {
            // Out values go back whatever the call answered, as the callee left them. They
            // travel whole or not at all.
            size_t mark = out.Bytes().size();
            HRESULT w = WriteParams(out, *m, args.data(), FramePart::Reply, refs);
            if (FAILED(w)) {
                out.Bytes().resize(mark);
                if (SUCCEEDED(hr)) hr = w;
            }
        }
    }
    ClearParams(*m, args.data());
    return hr;
}

bool SupportsErrorInfo(IUnknown* identity, REFIID iid)
{
    void* p = nullptr;
    if (FAILED(identity->QueryInterface(IID_ISupportErrorInfo, &p)) || !p) return false;
    auto* s = static_cast<ISupportErrorInfo*>(p);
    bool yes = s->InterfaceSupportsErrorInfo(iid) == S_OK;
    s->Release();
    return yes;
}

HRESULT Run(IUnknown* identity, uint8_t kind, REFIID iid, uint16_t slot, FrameReader& in, FrameWriter& out,
            ObjRefCodec& refs)
{
    void* p = nullptr;
    HRESULT hr = identity->QueryInterface(iid, &p);
    if (FAILED(hr) || !p) return FAILED(hr) ? hr : E_NOINTERFACE;
    auto* itf = static_cast<IUnknown*>(p);
    if (kind == kRequestQueryInterface) {
        // Only interfaces that can cross are worth a proxy.
        hr = in.AtEnd() ? (FindProxyFactory(iid) ? S_OK : E_NOINTERFACE) : RPC_E_INVALID_DATAPACKET;
    } else {
        const InterfaceDesc* d = FindInterface(iid);
        try {
            if (StubCall stub = StandardStub(iid)) hr = stub(itf, slot, in, out, refs);
            else if (d) hr = DescriptionStub(*d, itf, slot, in, out, refs);
            else hr = E_NOINTERFACE;
        } catch (...) {
            out.Bytes().resize(4);  // nothing the member left may travel
            hr = FaultIn(d, iid, slot);
        }
    }
    itf->Release();
    return hr;
}

}  // namespace

HRESULT ServerFault(const char* itf, const char* method)
{
    debug::Printf("kavro: %s::%s threw %s; the call fails with RPC_E_SERVERFAULT\n", itf, method,
                  DescribeCurrentException().c_str());
    SetErrorInfo(0, nullptr);  // whatever the member set before it threw describes no fault
    return RPC_E_SERVERFAULT;
}

bool RequestTarget(const std::vector<uint8_t>& request, uint64_t* oid)
{
    FrameReader r(request);
    uint8_t kind = 0;
    return r.U8(kind) && r.U64(*oid);
}

ObjRefCodec* ServedRequestRefs() { return t_servedRefs; }

std::vector<uint8_t> FailureReply(HRESULT hr)
{
    FrameWriter w;
    w.U32(uint32_t(hr));
    WriteErrorInfo(w, nullptr);
    return std::move(w.Bytes());
}

void ServeRequest(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply, ObjRefCodec& refs)
{
    FrameReader in(request);
    uint8_t kind = 0;
    uint64_t oid = 0;
    IID iid{};
    uint16_t slot = 0;
    if (!in.U8(kind) || !in.U64(oid) || !in.Guid(iid) || !in.U16(slot) ||
        (kind != kRequestCall && kind != kRequestQueryInterface)) {
        reply = FailureReply(RPC_E_INVALID_DATAPACKET);
        return;
    }
    ExportInfo target;
    if (!FindExport(oid, target)) {
        NoteCallRefusal(CallRefusal::GoneWhenServed, request);
        reply = FailureReply(RPC_E_DISCONNECTED);
        return;
    }
    SetErrorInfo(0, nullptr);  // only this call's failure may ride back
    FrameWriter out;
    out.U32(0);
    HRESULT hr = S_OK;
    {
        ServedRequest served(refs);
        hr = Run(target.identity, kind, iid, slot, in, out, refs);
    }
    if (FAILED(hr)) {
        FrameWriter failed;
        failed.U32(uint32_t(hr));
        IErrorInfo* info = nullptr;
        if (kind == kRequestCall && GetErrorInfo(0, &info) != S_OK) info = nullptr;
        if (info && !SupportsErrorInfo(target.identity, iid)) {
            info->Release();
            info = nullptr;
        }
        WriteErrorInfo(failed, info);
        if (info) info->Release();
        // The out values the failed call left follow its error information.
        const std::vector<uint8_t>& left = out.Bytes();
        if (left.size() > 4) failed.Raw(left.data() + 4, left.size() - 4);
        reply = std::move(failed.Bytes());
    } else {
        std::vector<uint8_t>& b = out.Bytes();
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(uint32_t(hr) >> (8 * i));
        reply = std::move(b);
    }
    target.identity->Release();
}

}  // namespace kp::com
