// The root of every framework object: its reference count (or, inside an aggregate, its
// owner), its lock, the creation hooks FinalConstruct/FinalRelease, and the interface map
// that QueryInterface walks.
//
//   class CThing : public CComObjectRootEx<CComMultiThreadModel>, public IThing {
//       BEGIN_COM_MAP(CThing)
//           COM_INTERFACE_ENTRY(IThing)
//           COM_INTERFACE_ENTRY2(IDispatch, IThing)
//           COM_INTERFACE_ENTRY_AGILE()
//       END_COM_MAP()
//   };
//
// IUnknown is answered with the first entry, which must be a plain interface entry.
#pragma once

#include "platform/com/runtime/free_threaded_marshaler.h"
#include "platform/com/atl/com_critical_section.h"
#include "platform/com/runtime/unknwn.h"

// pv: the object; dw: the entry's data. Answers *ppv (with a reference) or an error.
using _ATL_CREATORARGFUNC = HRESULT(void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR dw);

struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    DWORD_PTR dw;            // offset of the interface in the object, for plain entries
    _ATL_CREATORARGFUNC* pFunc;  // _ATL_SIMPLEMAPENTRY for plain entries
};

#define _ATL_SIMPLEMAPENTRY ((_ATL_CREATORARGFUNC*)1)

// The release guard: a destroyed object's count stays far below zero, so references taken
// and dropped during its teardown never start a second destruction.
namespace kp::atl {
inline constexpr LONG kReleaseGuard = LONG(0xC0000001u);
}

class CComObjectRootBase {
public:
    CComObjectRootBase() : m_dwRef(0) {}

    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    // Objects with their own set-up of the lock override this (the creation calls it first).
    HRESULT _AtlInitialConstruct() { return S_OK; }

    void SetVoid(void*) {}
    void InternalFinalConstructAddRef() {}
    void InternalFinalConstructRelease() {}

    ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
    ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
    HRESULT OuterQueryInterface(REFIID iid, void** ppvObject) { return m_pOuterUnknown->QueryInterface(iid, ppvObject); }

    static HRESULT InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* pEntries, REFIID iid, void** ppvObject)
    {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (!pThis || !pEntries) return E_INVALIDARG;
        if (iid == IID_IUnknown) {
            IUnknown* p = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(pThis) + pEntries->dw);
            p->AddRef();
            *ppvObject = p;
            return S_OK;
        }
        for (; pEntries->pFunc; ++pEntries) {
            if (!pEntries->piid || *pEntries->piid != iid) continue;
            if (pEntries->pFunc == _ATL_SIMPLEMAPENTRY) {
                IUnknown* p = reinterpret_cast<IUnknown*>(static_cast<BYTE*>(pThis) + pEntries->dw);
                p->AddRef();
                *ppvObject = p;
                return S_OK;
            }
            return pEntries->pFunc(pThis, iid, ppvObject, pEntries->dw);
        }
        return E_NOINTERFACE;
    }

    union {
        LONG m_dwRef;
        IUnknown* m_pOuterUnknown;
    };
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;
    using _CritSec = typename ThreadModel::AutoDeleteCriticalSection;

    ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
    // The temporary reference around FinalConstruct.
    void InternalFinalConstructAddRef() { InternalAddRef(); }
    void InternalFinalConstructRelease() { InternalRelease(); }

    HRESULT _AtlInitialConstruct() { return m_critsec.Init(); }
    void Lock() { m_critsec.Lock(); }
    void Unlock() { m_critsec.Unlock(); }

    _CritSec m_critsec;
};

// Offset of base class `base` inside `derived`.
#define offsetofclass(base, derived) \
    (reinterpret_cast<DWORD_PTR>(static_cast<base*>(reinterpret_cast<derived*>(8))) - 8)

#define BEGIN_COM_MAP(x)                                                                          \
public:                                                                                           \
    using _ComMapClass = x;                                                                       \
    IUnknown* _GetRawUnknown()                                                                    \
    {                                                                                             \
        return reinterpret_cast<IUnknown*>(reinterpret_cast<BYTE*>(this) + _GetEntries()->dw);    \
    }                                                                                             \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppvObject)                                 \
    {                                                                                             \
        return this->InternalQueryInterface(this, _GetEntries(), iid, ppvObject);                 \
    }                                                                                             \
    static HRESULT _AgileEntry(void* pv, REFIID, void** ppvObject, DWORD_PTR)                     \
    {                                                                                             \
        IUnknown* p = static_cast<_ComMapClass*>(pv)->_GetRawUnknown();                           \
        p->AddRef();                                                                              \
        *ppvObject = p;                                                                           \
        return S_OK;                                                                              \
    }                                                                                             \
    static const _ATL_INTMAP_ENTRY* _GetEntries()                                                 \
    {                                                                                             \
        static const _ATL_INTMAP_ENTRY _entries[] = {

#define COM_INTERFACE_ENTRY(x) {&::kp::IidOf<x>(), offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},
#define COM_INTERFACE_ENTRY_IID(iid, x) {&(iid), offsetofclass(x, _ComMapClass), _ATL_SIMPLEMAPENTRY},
// Interface x reached through its base x2 (for a base that appears more than once, as IDispatch).
#define COM_INTERFACE_ENTRY2(x, x2)                                                                      \
    {&::kp::IidOf<x>(),                                                                                  \
     reinterpret_cast<DWORD_PTR>(static_cast<x*>(static_cast<x2*>(reinterpret_cast<_ComMapClass*>(8)))) - 8, \
     _ATL_SIMPLEMAPENTRY},
// Requests for iid go to an aggregated inner object held in the member `punk` (IUnknown*).
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                    \
    {&(iid), 0, [](void* pv, REFIID riid, LPVOID* ppv, DWORD_PTR) -> HRESULT {      \
         IUnknown* inner = static_cast<_ComMapClass*>(pv)->punk;                    \
         return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;           \
     }},
// The object may be used directly from any thread.
#define COM_INTERFACE_ENTRY_AGILE() {&IID_IAgileObject, 0, &_ComMapClass::_AgileEntry},

#define END_COM_MAP()           \
    {nullptr, 0, nullptr}};     \
    return _entries;            \
    }                           \
    virtual ULONG AddRef() = 0; \
    virtual ULONG Release() = 0; \
    virtual HRESULT QueryInterface(REFIID, void**) = 0;
