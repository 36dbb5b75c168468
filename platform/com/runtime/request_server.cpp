#include "platform/com/runtime/request_server.h"

#include <vector>

#include "platform/com/runtime/channel.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/com/runtime/proxy_manager.h"
#include "platform/com/runtime/standard_proxies.h"

namespace kp::com {
namespace {

const MethodDesc* FindSlot(const InterfaceDesc* d, uint16_t slot)
{
    for (; d; d = d->base)
        for (uint16_t i = 0; i < d->methodCount; ++i)
            if (d->methods[i].vtblSlot == int16_t(slot)) return &d->methods[i];
    return nullptr;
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
        hr = m->thunk(itf, args.data());
        if (SUCCEEDED(hr)) {
            HRESULT w = WriteParams(out, *m, args.data(), FramePart::Reply, refs);
            if (FAILED(w)) hr = w;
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
    } else if (StubCall stub = StandardStub(iid)) {
        hr = stub(itf, slot, in, out, refs);
    } else if (const InterfaceDesc* d = FindInterface(iid)) {
        hr = DescriptionStub(*d, itf, slot, in, out, refs);
    } else {
        hr = E_NOINTERFACE;
    }
    itf->Release();
    return hr;
}

}  // namespace

bool RequestTarget(const std::vector<uint8_t>& request, uint64_t* oid)
{
    FrameReader r(request);
    uint8_t kind = 0;
    return r.U8(kind) && r.U64(*oid);
}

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
        reply = FailureReply(RPC_E_DISCONNECTED);
        return;
    }
    SetErrorInfo(0, nullptr);  // only this call's failure may ride back
    FrameWriter out;
    out.U32(0);
    HRESULT hr = Run(target.identity, kind, iid, slot, in, out, refs);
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
        reply = std::move(failed.Bytes());
    } else {
        std::vector<uint8_t>& b = out.Bytes();
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(uint32_t(hr) >> (8 * i));
        reply = std::move(b);
    }
    target.identity->Release();
}

}  // namespace kp::com
