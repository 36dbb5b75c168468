/*
 * Gives an object an inner IUnknown whose IMarshal answer marks it as callable from any thread.
 * The outer object owns that inner part and passes IID_IMarshal queries to it, while the IMarshal
 * handed out counts and queries through the outer object. AggregatesFreeThreadedMarshaler later
 * recognises that answer by its class.
 */
#include "platform/com/runtime/free_threaded_marshaler.h"

#include <atomic>

namespace {

// IMarshal part: its IUnknown members go to the outer object (aggregation rules).
class FreeThreadedMarshal final : public IMarshal {
public:
    explicit FreeThreadedMarshal(IUnknown* outer) : outer_(outer) {}
    HRESULT QueryInterface(REFIID iid, void** itf) override { return outer_->QueryInterface(iid, itf); }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

private:
    // Held without a reference: the outer object owns Inner, so counting it here would form a
    // cycle that keeps both alive.
    IUnknown* outer_;
};

// The inner, non-delegating IUnknown the outer object owns.
class Inner final : public IUnknown {
public:
    explicit Inner(IUnknown* outer) : marshal_(outer) {}
    HRESULT QueryInterface(REFIID iid, void** itf) override
    {
        if (!itf) return E_POINTER;
        *itf = nullptr;
        if (iid == IID_IUnknown) {
            *itf = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == IID_IMarshal) {
            *itf = static_cast<IMarshal*>(&marshal_);
            // Raises the outer object's count, not refs_, because the caller's Release on this
            // pointer goes there too.
            marshal_.AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    ~Inner() = default;
    std::atomic<ULONG> refs_{1};
    FreeThreadedMarshal marshal_;
};

}  // namespace

extern "C" HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler)
{
    if (!marshaler) return E_POINTER;
    *marshaler = nullptr;
    if (!outer) return E_INVALIDARG;  // it only makes sense inside an object
    *marshaler = new Inner(outer);
    return S_OK;
}

namespace kp::com {

bool AggregatesFreeThreadedMarshaler(IUnknown* itf)
{
    void* p = nullptr;
    if (!itf || FAILED(itf->QueryInterface(IID_IMarshal, &p)) || !p) return false;
    auto* unk = static_cast<IUnknown*>(p);
    // Tests the C++ class, so an object with an IMarshal of its own gives false.
    bool ours = dynamic_cast<FreeThreadedMarshal*>(unk) != nullptr;
    unk->Release();
    return ours;
}

}  // namespace kp::com
