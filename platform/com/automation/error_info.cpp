/*
 * Implements per-thread COM error reporting: a reference-counted error object and one slot per
 * thread that holds the latest one. A failing member creates an object, fills it through
 * ICreateErrorInfo, queries it for IErrorInfo and hands that to SetErrorInfo. The caller then
 * takes it out with GetErrorInfo, which empties the slot. The slot needs no lock because it is
 * thread-local, but an object can be shared between threads, so its fields are guarded by a mutex
 * and its count is atomic.
 */
#include "platform/com/automation/error_info.h"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/base/bstr.h"

namespace {

// The object CreateErrorInfo hands out: written through ICreateErrorInfo, read through
// IErrorInfo, possibly on different threads.
class ErrorInfoObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        // IUnknown is reached through both bases, so one has to be chosen: answering with the
        // IErrorInfo side each time keeps the object's COM identity pointer stable.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *ppv = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *ppv = static_cast<ICreateErrorInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        // Acquire-release makes other threads' earlier writes to the object visible to the thread
        // that deletes it.
        ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }

    HRESULT GetGUID(GUID* pGUID) override
    {
        if (!pGUID) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* p) override { return Get(source_, p); }
    HRESULT GetDescription(BSTR* p) override { return Get(description_, p); }
    HRESULT GetHelpFile(BSTR* p) override { return Get(helpFile_, p); }
    HRESULT GetHelpContext(DWORD* p) override
    {
        if (!p) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *p = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override
    {
        std::lock_guard lock(mutex_);
        guid_ = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return Set(source_, s); }
    HRESULT SetDescription(LPOLESTR s) override { return Set(description_, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return Set(helpFile_, s); }
    HRESULT SetHelpContext(DWORD context) override
    {
        std::lock_guard lock(mutex_);
        helpContext_ = context;
        return S_OK;
    }

private:
    using Text = std::optional<std::u16string>;  // unset reads back as a null BSTR

    HRESULT Get(const Text& text, BSTR* out)
    {
        if (!out) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (!text) {
            *out = nullptr;
            return S_OK;
        }
        // A text set to the empty string gives an allocated zero-length BSTR here, distinct from
        // the null of an unset one. The caller frees the result.
        BSTR b = SysAllocStringLen(text->data(), UINT(text->size()));
        if (!b) return E_OUTOFMEMORY;
        *out = b;
        return S_OK;
    }
    HRESULT Set(Text& text, LPOLESTR value)
    {
        try {
            // The copy is built before locking, so a failed allocation leaves the old text intact.
            // After the swap it holds the old text, which is freed once the lock, declared later,
            // has been released.
            Text copy = value ? Text(value) : Text();
            std::lock_guard lock(mutex_);
            text.swap(copy);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    GUID guid_{};
    Text source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's slot; the reference it holds is dropped when the thread ends.
struct Slot {
    IErrorInfo* info = nullptr;
    ~Slot()
    {
        if (IErrorInfo* p = info) {
            // Emptied before Release, so code run by the release cannot find a dying pointer in
            // the slot.
            info = nullptr;
            p->Release();
        }
    }
};
thread_local Slot t_slot;

}  // namespace

extern "C" KP_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_INVALIDARG;
    auto* obj = new (std::nothrow) ErrorInfoObject;
    if (!obj) {
        *pperrinfo = nullptr;
        return E_OUTOFMEMORY;
    }
    *pperrinfo = obj;
    return S_OK;
}

extern "C" KP_API HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0) return E_INVALIDARG;
    // Taken before the old reference is dropped: setting the object already in the slot could
    // otherwise destroy it.
    if (perrinfo) perrinfo->AddRef();
    IErrorInfo* old = t_slot.info;
    t_slot.info = perrinfo;
    if (old) old->Release();  // after the slot changed: Release may report errors itself
    return S_OK;
}

extern "C" KP_API HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo)
{
    if (!pperrinfo) return E_INVALIDARG;
    if (dwReserved != 0) {
        *pperrinfo = nullptr;
        return E_INVALIDARG;
    }
    *pperrinfo = t_slot.info;
    // The slot's reference passes to the caller, hence no AddRef; a second call returns S_FALSE.
    t_slot.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}
