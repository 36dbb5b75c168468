// A class that exists once per process: every creation through its class object hands out the
// one live instance, and a new one is made after the last client let go.
//
//   class CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                  public CComCoClass<CThing, &CLSID_Thing>, public IThing {
//   public:
//       DECLARE_KOL_SINGLETON(CThing)
//       ...
//   };
//
// The class object caches the instance without a reference of its own; its lock serialises a
// creation that revives the cached instance against the release that would destroy it.
#pragma once

#include "platform/com/atl/com_coclass.h"
#include "platform/com/atl/com_object.h"
#include "framework/sync_objects.h"

template <class T>
class CKolSingletonObject;

class CKolSingletonClassFactory : public CComClassFactory {
public:
    template <class T>
    friend class CKolSingletonObject;

    // Aggregation is refused: an aggregate cannot share one inner object with other clients.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override
    {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!m_pfnCreateInstance) return E_UNEXPECTED;

        m_csLock.Lock();
        IUnknown* instance = nullptr;
        GetInstance(&instance);
        HRESULT hr = S_OK;
        if (!instance) {
            hr = m_pfnCreateInstance(static_cast<CKolSingletonClassFactory*>(this), IID_IUnknown,
                                     reinterpret_cast<void**>(&instance));
            if (SUCCEEDED(hr) && instance) SetInstance(instance);
        }
        if (instance) hr = instance->QueryInterface(riid, ppvObj);
        m_csLock.Unlock();
        // Outside the lock: when the QueryInterface failed on a fresh instance this is its end.
        if (instance) instance->Release();
        return hr;
    }

    // The cached instance with one reference added, or null; always S_OK.
    virtual HRESULT GetInstance(IUnknown** ppUnk)
    {
        m_csLock.Lock();
        *ppUnk = m_pInstance;
        if (m_pInstance) m_pInstance->AddRef();
        m_csLock.Unlock();
        return S_OK;
    }
    // Stores the pointer without a reference.
    virtual HRESULT SetInstance(IUnknown* pUnk)
    {
        m_csLock.Lock();
        m_pInstance = pUnk;
        m_csLock.Unlock();
        return S_OK;
    }
    virtual HRESULT ClearInstance()
    {
        m_csLock.Lock();
        m_pInstance = nullptr;
        m_csLock.Unlock();
        return S_OK;
    }

    IUnknown* m_pInstance = nullptr;
    CCriticalSection m_csLock;
};

// The wrapper of a singleton class T, in the place of CComObject. The creator's context
// argument is the class object that makes it (null: a plain object without a cache).
template <class T>
class CKolSingletonObject : public T {
public:
    using _BaseClass = T;

    explicit CKolSingletonObject(void* pv) : m_pFactory(static_cast<CKolSingletonClassFactory*>(pv))
    {
        // The instance refers to its class object to its end, so a class object released at
        // shutdown cannot go first.
        if (m_pFactory) m_pFactory->AddRef();
        kp::atl::ModuleLock();
    }
    virtual ~CKolSingletonObject()
    {
        this->m_dwRef = kp::atl::kReleaseGuard;
        kp::atl::ModuleUnlock();
        if (m_pFactory) m_pFactory->Release();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        // Read while the caller's reference holds: once the count is 0 another thread may end it.
        CKolSingletonClassFactory* factory = m_pFactory;
        IUnknown* self = this->_GetRawUnknown();
        ULONG l = this->InternalRelease();
        if (l != 0) return l;
        if (!factory) {
            delete this;
            return 0;
        }
        factory->AddRef();  // the object's own reference goes with it, inside the lock
        factory->m_csLock.Lock();
        // A creation may have revived the instance meanwhile; and when it was revived and let
        // go again, the second release may already have ended it: only the release that finds
        // it still cached and unreferenced ends it.
        // The count is read as the other releases write it: atomically.
        if (factory->m_pInstance == self && __atomic_load_n(&this->m_dwRef, __ATOMIC_SEQ_CST) == 0) {
            factory->ClearInstance();
            delete this;
        }
        factory->m_csLock.Unlock();
        factory->Release();
        return 0;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }

    CKolSingletonClassFactory* m_pFactory;
};

// The class object and the creator of a singleton class x (no aggregation).
#define DECLARE_KOL_SINGLETON(x)                                                            \
    using _ClassFactoryCreatorClass = CComCreator<CComObjectNoLock<CKolSingletonClassFactory>>; \
    using _CreatorClass = CComCreator<CKolSingletonObject<x>>;
