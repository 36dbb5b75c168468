// Frames between processes as a peer may send them: the frame header and HELLO, the window
// message and its reply, and the COM payloads (call arguments of every server method, in
// either direction, VARIANTs and error information). Decoders must refuse what is malformed
// without reading past the frame, and what they take must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "idl/KavroQxS.h"
#include "platform/com/automation/description.h"
#include "platform/com/runtime/frame_codec.h"
#include "platform/com/runtime/request_server.h"
#include "platform/rpc/frame.h"
#include "platform/user/remote_message.h"

namespace {

// Object references: an id read and dropped, so no proxy is ever made.
class DroppedRefs final : public kp::com::ObjRefCodec {
public:
    // Whatever pointer it is given, it writes the id 0. An id read from a frame is therefore lost
    // when its arguments are written again, and callers can't compare the two encodings byte for
    // byte.
    HRESULT WriteObjRef(kp::com::FrameWriter& w, IUnknown*, REFIID) override
    {
        w.U64(0);
        return S_OK;
    }
    // The pointer is null on success and failure alike, so no decoded argument holds a reference
    // through this codec. A frame that ends inside the 8-byte id is refused as a bad packet.
    HRESULT ReadObjRef(kp::com::FrameReader& r, REFIID, void** itf) override
    {
        *itf = nullptr;
        uint64_t oid = 0;
        return r.U64(oid) ? S_OK : RPC_E_INVALID_DATAPACKET;
    }
};

// Follows each interface's base chain to its root, so inherited methods are included, and a base
// shared by two interfaces is listed twice. The order is fixed, which lets an input pick the same
// method on every run.
std::vector<const kp::com::MethodDesc*> ServerMethods()
{
    std::vector<const kp::com::MethodDesc*> out;
    for (const IID* iid : {&IID_IKavroQxDevice, &IID_IKavroLaserDevice, &IID_IKavroQxDevices,
                           &IID_IKavroLaserDevices, &IID_IDeviceClient})
        for (const kp::com::InterfaceDesc* d = kp::com::FindInterface(*iid); d; d = d->base)
            for (uint16_t i = 0; i < d->methodCount; ++i) out.push_back(&d->methods[i]);
    return out;
}

void Header(std::span<const uint8_t> in)
{
    // Zero-filled, so an input shorter than a header is still decoded as a full one.
    uint8_t bytes[kp::rpc::kFrameHeaderSize] = {};
    for (size_t i = 0; i < in.size() && i < sizeof bytes; ++i) bytes[i] = in[i];
    kp::rpc::FrameHeader header;
    if (kp::rpc::DecodeHeader(bytes, header)) {
        if (header.PayloadSize() > kp::rpc::kMaxPayload) std::abort();
        uint8_t again[kp::rpc::kFrameHeaderSize];
        kp::rpc::EncodeHeader(header.type, header.sequence, header.PayloadSize(), again);
        for (size_t i = 0; i < sizeof again; ++i)
            if (again[i] != bytes[i]) std::abort();
    }
    // HELLO is tried on what follows the header bytes, whether or not they decoded.
    if (in.size() <= sizeof bytes) return;
    kp::rpc::Hello hello;
    if (kp::rpc::DecodeHello(in.subspan(sizeof bytes), hello) &&
        kp::rpc::EncodeHello(hello) != std::vector<uint8_t>(in.begin() + sizeof bytes, in.end()))
        std::abort();
}

void WindowMessage(std::span<const uint8_t> in)
{
    kp::user::RemoteMessage m;
    if (kp::user::DecodeRemoteMessage(in, m) &&
        kp::user::EncodeRemoteMessage(m) != std::vector<uint8_t>(in.begin(), in.end()))
        std::abort();
    kp::user::RemoteReply r;
    if (kp::user::DecodeRemoteReply(in, r) && kp::user::EncodeRemoteReply(r) != std::vector<uint8_t>(in.begin(), in.end()))
        std::abort();
}

void CallArguments(uint8_t which, std::span<const uint8_t> in)
{
    // Built on the first call and kept for later inputs; the check below keeps the modulo from
    // dividing by zero.
    static const std::vector<const kp::com::MethodDesc*> methods = ServerMethods();
    if (methods.empty()) std::abort();
    // The low bit of the selector picks the direction and the upper seven the method: 7 gives
    // index 3, if there are that many, as a Reply.
    const kp::com::MethodDesc& m = *methods[(which >> 1) % methods.size()];
    const auto part = (which & 1) ? kp::com::FramePart::Reply : kp::com::FramePart::Request;
    DroppedRefs refs;
    std::vector<VARIANT> args(m.paramCount);
    if (!kp::com::PrepareParams(m, args.data())) return;
    kp::com::FrameReader r(in.data(), in.size());
    const HRESULT hr = kp::com::ReadParams(r, m, args.data(), part, refs);
    // Refusing the frame is a valid outcome; arguments that were taken must be writable again.
    if (SUCCEEDED(hr)) {
        kp::com::FrameWriter w;
        if (FAILED(kp::com::WriteParams(w, m, args.data(), part, refs))) std::abort();
    }
    kp::com::ClearParams(m, args.data());
}

void Values(std::span<const uint8_t> in)
{
    DroppedRefs refs;
    kp::com::FrameReader r(in.data(), in.size());
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(kp::com::ReadVariant(r, v, refs))) {
        kp::com::FrameWriter w;
        kp::com::WriteVariant(w, v, refs);
        VARIANT again;
        VariantInit(&again);
        kp::com::FrameReader back(w.Bytes());
        // The second decode must succeed and use up every byte written, which shows that writer
        // and reader agree on the length.
        if (FAILED(kp::com::ReadVariant(back, again, refs)) || !back.AtEnd()) std::abort();
        VariantClear(&again);
        VariantClear(&v);
    }
    IErrorInfo* info = nullptr;
    kp::com::FrameReader errors(in.data(), in.size());
    // Success may come with no object, hence the null test before the release.
    if (kp::com::ReadErrorInfo(errors, &info) && info) info->Release();
    uint64_t oid = 0;
    (void)kp::com::RequestTarget(std::vector<uint8_t>(in.begin(), in.end()), &oid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the decoder and the second is the selector for CallArguments. Both are
    // dropped for every target, so 06 05 runs CallArguments with selector 5 on an empty frame.
    if (size < 2) return 0;
    const std::span<const uint8_t> rest(data + 2, size - 2);
    switch (data[0] % 4) {
    case 0: Header(rest); break;
    case 1: WindowMessage(rest); break;
    case 2: CallArguments(data[1], rest); break;
    default: Values(rest); break;
    }
    return 0;
}
