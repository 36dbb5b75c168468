/*
 * Creates, locks, queries, copies and destroys one-dimensional arrays whose descriptor sits in a
 * heap block next to the element type. The data is a second allocation, zeroed at creation, so
 * owning slots start as null or VT_EMPTY and a half-filled array can be destroyed like a full one.
 * Destroying and copying choose how to treat elements by the stored type; variant elements go
 * through VariantClear and VariantCopy, which come back here for nested arrays. Each access needs
 * its unaccess, because destruction is refused while the lock count is above zero.
 */
#include "platform/com/automation/safearray.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/base/bstr.h"
#include "platform/com/automation/variant.h"
#include "platform/com/automation/variant_types.h"
#include "platform/com/runtime/unknwn.h"

namespace {

// The element type lives just in front of the descriptor, where callers never look.
struct ArrayBlock {
    VARTYPE vt;
    SAFEARRAY sa;
};

// Steps back from the descriptor to its block, so psa must be non-null and come from
// SafeArrayCreateVector; for another pointer the type would be read from unrelated memory.
ArrayBlock* BlockOf(SAFEARRAY* psa)
{
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(ArrayBlock, sa));
}

constexpr ULONG kMaxLocks = 0xFFFF;

USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
    default: return FADF_HAVEVARTYPE;
    }
}

// Releases what the elements own; they are left zeroed.
void ClearElements(VARTYPE vt, void* data, ULONG count)
{
    for (ULONG i = 0; i < count; ++i) {
        switch (vt) {
        case VT_BSTR: {
            BSTR& b = static_cast<BSTR*>(data)[i];
            SysFreeString(b);
            b = nullptr;
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown*& unk = static_cast<IUnknown**>(data)[i];
            // The slot is emptied before Release, since Release may run code that looks at the
            // array.
            if (IUnknown* p = unk) {
                unk = nullptr;
                p->Release();
            }
            break;
        }
        case VT_VARIANT: VariantClear(&static_cast<VARIANT*>(data)[i]); break;
        // The other types own nothing, so the first element already ends the loop.
        default: return;
        }
    }
}

}  // namespace

// A lower bound of 2147483647 with one element passes, but with two it fails, because the last
// index would be 2147483648. The sum is done in 64 bits so that the test itself cannot overflow.
extern "C" KP_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    if (!kp::automation::IsArrayElementType(vt)) return nullptr;
    // The upper bound must be a LONG too.
    if (cElements > 0 && int64_t(lLbound) + int64_t(cElements) - 1 > INT32_MAX) return nullptr;
    const size_t size = kp::automation::ValueSize(vt);
    // The divisor is not zero here, because IsArrayElementType accepts only types that have a
    // size.
    if (cElements > SIZE_MAX / size) return nullptr;
    auto* block = new (std::nothrow) ArrayBlock{};
    if (!block) return nullptr;
    void* data = nullptr;
    if (cElements > 0) {
        data = ::operator new(size * cElements, std::nothrow);
        if (!data) {
            delete block;
            return nullptr;
        }
        std::memset(data, 0, size * cElements);
    }
    block->vt = vt;
    block->sa.cDims = 1;
    block->sa.fFeatures = FeaturesOf(vt);
    block->sa.cbElements = ULONG(size);
    block->sa.cLocks = 0;
    block->sa.pvData = data;
    block->sa.rgsabound[0] = {cElements, lLbound};
    return &block->sa;
}

extern "C" KP_API HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa) return S_OK;
    if (std::atomic_ref<ULONG>(psa->cLocks).load() != 0) return DISP_E_ARRAYISLOCKED;
    ArrayBlock* block = BlockOf(psa);
    ClearElements(block->vt, psa->pvData, psa->rgsabound[0].cElements);
    ::operator delete(psa->pvData);
    delete block;
    return S_OK;
}

extern "C" KP_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG n = locks.load();
    do {
        // A failed exchange loads the current count into n, so the limit is tested again on each
        // try.
        if (n >= kMaxLocks) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n + 1));
    *ppvData = psa->pvData;
    return S_OK;
}

extern "C" KP_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG n = locks.load();
    do {
        // At zero the decrement would wrap to the largest ULONG and leave the array locked.
        if (n == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n - 1));
    return S_OK;
}

extern "C" KP_API UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

extern "C" KP_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt) return E_INVALIDARG;
    *pvt = BlockOf(psa)->vt;
    return S_OK;
}

extern "C" KP_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// A lower bound of 5 with 3 elements gives 7, and with no elements 4.
extern "C" KP_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim != 1) return DISP_E_BADINDEX;
    *plUbound = LONG(int64_t(psa->rgsabound[0].lLbound) + int64_t(psa->rgsabound[0].cElements) - 1);
    return S_OK;
}

namespace kp::automation {

// Needs a non-null source, which VariantCopy checks before calling. The copy starts unlocked,
// whatever the lock count of the source.
HRESULT CopyArray(const SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    SAFEARRAY* src = const_cast<SAFEARRAY*>(psa);
    const VARTYPE vt = BlockOf(src)->vt;
    const ULONG count = psa->rgsabound[0].cElements;
    SAFEARRAY* copy = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound, count);
    // The type and bounds come from an array that already passed the checks at creation, so null
    // is taken as lack of memory.
    if (!copy) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    const bool owning = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT;
    if (!owning && count > 0) std::memcpy(copy->pvData, psa->pvData, size_t(count) * psa->cbElements);
    for (ULONG i = 0; owning && i < count && SUCCEEDED(hr); ++i) {
        switch (vt) {
        case VT_BSTR: {
            BSTR from = static_cast<BSTR*>(psa->pvData)[i];
            // This leaves only the switch: the slot in the copy is already null and the loop goes
            // on.
            if (!from) break;
            BSTR to = SysAllocStringLen(from, SysStringLen(from));
            if (!to) hr = E_OUTOFMEMORY;
            static_cast<BSTR*>(copy->pvData)[i] = to;
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* unk = static_cast<IUnknown**>(psa->pvData)[i];
            if (unk) unk->AddRef();
            static_cast<IUnknown**>(copy->pvData)[i] = unk;
            break;
        }
        case VT_VARIANT:
            // The target slot is VT_EMPTY, so the clear inside VariantCopy has nothing to free.
            hr = VariantCopy(&static_cast<VARIANT*>(copy->pvData)[i], &static_cast<const VARIANT*>(psa->pvData)[i]);
            break;
        default: break;
        }
    }
    if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

}  // namespace kp::automation
