/*
 * Carries an interface pointer between threads as an object reference in a one-use stream. The
 * marshalling call encodes it under its own thread's apartment, and the reading call decodes it
 * under the reader's and releases the stream. The consumed_ flag tells the destructor whether the
 * carried reference is still there to give back.
 */
#include "platform/com/runtime/marshal_stream.h"

#include <atomic>
#include <vector>

#include "platform/com/runtime/apartment.h"
#include "platform/com/runtime/object_exports.h"
#include "platform/com/runtime/single_interface_object.h"

namespace {

class MarshalStream final : public kp::com::SingleInterfaceObject<IStream> {
public:
    explicit MarshalStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Reads the reference once; a second read finds the stream spent.
    HRESULT Unmarshal(REFIID iid, void** itf)
    {
        // Sets the flag and fetches its old value in one step, so of two racing reads one gets
        // E_UNEXPECTED.
        if (consumed_.exchange(true)) return E_UNEXPECTED;
        kp::com::FrameReader r(bytes_);
        kp::com::InProcessRefs refs(kp::com::Apartment::Current());
        return refs.ReadObjRef(r, iid, itf);
    }

private:
    ~MarshalStream()
    {
        // Released unread: give back the reference it carried.
        uint64_t oid = 0;
        kp::com::FrameReader r(bytes_);
        uint8_t tag = 0;
        // Bytes 01 05 00 00 00 00 00 00 00 give tag 1 and oid 5, so one reference on export 5 is
        // released.
        if (!consumed_ && r.U8(tag) && tag == 1 && r.U64(oid)) kp::com::ReleaseExportRefs(oid, 1);
    }
    std::atomic<bool> consumed_{false};
    std::vector<uint8_t> bytes_;
};

}  // namespace

extern "C" {

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm)
{
    if (!ppStm) return E_POINTER;
    *ppStm = nullptr;
    if (!pUnk) return E_INVALIDARG;
    void* typed = nullptr;
    HRESULT hr = pUnk->QueryInterface(riid, &typed);
    if (FAILED(hr) || !typed) return FAILED(hr) ? hr : E_NOINTERFACE;
    kp::com::FrameWriter w;
    kp::com::InProcessRefs refs(kp::com::Apartment::Current());
    hr = refs.WriteObjRef(w, static_cast<IUnknown*>(typed), riid);
    // The frame carries its own reference, so the one from QueryInterface is dropped whether or
    // not writing succeeded.
    static_cast<IUnknown*>(typed)->Release();
    if (FAILED(hr)) return hr;
    *ppStm = new MarshalStream(std::move(w.Bytes()));
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID iid, void** ppv)
{
    if (!pStm) return E_INVALIDARG;
    HRESULT hr = E_POINTER;
    if (ppv) {
        *ppv = nullptr;
        auto* stream = dynamic_cast<MarshalStream*>(static_cast<IUnknown*>(pStm));
        hr = stream ? stream->Unmarshal(iid, ppv) : E_INVALIDARG;
    }
    pStm->Release();
    return hr;
}

}  // extern "C"
