// The object wrappers that give a framework class its IUnknown, and the creators that build
// them.
//
// Creation (CComCreator, CComObject::CreateInstance): E_POINTER for a null out pointer;
// E_OUTOFMEMORY when allocation fails or a constructor throws; the constructor raises the
// module lock; with a temporary reference the object's lock is set up and FinalConstruct runs;
// then QueryInterface. On any failure the object is destroyed through its destructor.
// Destruction sets the count to the release guard, runs FinalRelease and lowers the module lock.
#pragma once

#include <new>

#include "platform/com/atl/com_module.h"
#include "platform/com/atl/com_object_root.h"

namespace kp::atl {
inline void ModuleLock()
{
    if (_pAtlModule) _pAtlModule->Lock();
}
inline void ModuleUnlock()
{
    if (_pAtlModule) _pAtlModule->Unlock();
}

// Builds T with the creation steps; the result holds no reference yet.
template <class T>
HRESULT Construct(void* pv, T*& out)
{
    out = nullptr;
    T* p = nullptr;
    try {
        p = new (std::nothrow) T(pv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (!p) return E_OUTOFMEMORY;
    p->SetVoid(pv);
    p->InternalFinalConstructAddRef();
    HRESULT hr = p->_AtlInitialConstruct();
    if (SUCCEEDED(hr)) hr = p->FinalConstruct();
    p->InternalFinalConstructRelease();
    if (FAILED(hr)) {
        delete p;
        return hr;
    }
    out = p;
    return S_OK;
}
}  // namespace kp::atl

// A stand-alone object of class Base: counts its own references and keeps the module locked.
template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComObject(void* = nullptr) { kp::atl::ModuleLock(); }
    virtual ~CComObject()
    {
        // Atomic: a status window's gate may read the count from another thread until
        // FinalRelease closes it.
        __atomic_store_n(&this->m_dwRef, kp::atl::kReleaseGuard, __ATOMIC_SEQ_CST);
        this->FinalRelease();
        kp::atl::ModuleUnlock();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(kp::IidOf<Q>(), reinterpret_cast<void**>(pp));
    }

    // The new object holds no reference: the caller's first AddRef (or QueryInterface) takes one.
    static HRESULT CreateInstance(CComObject<Base>** pp)
    {
        if (!pp) return E_POINTER;
        return kp::atl::Construct(nullptr, *pp);
    }
};

// As CComObject, without the module lock (class objects, which must not keep a server alive).
template <class Base>
class CComObjectNoLock : public Base {
public:
    explicit CComObjectNoLock(void* = nullptr) {}
    virtual ~CComObjectNoLock()
    {
        __atomic_store_n(&this->m_dwRef, kp::atl::kReleaseGuard, __ATOMIC_SEQ_CST);
        this->FinalRelease();
    }

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        ULONG l = this->InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override { return this->_InternalQueryInterface(iid, ppvObject); }
};

// Base inside another object: references and questions go to the controlling unknown.
template <class Base>
class CComContainedObject : public Base {
public:
    explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }

    ULONG AddRef() override { return this->OuterAddRef(); }
    ULONG Release() override { return this->OuterRelease(); }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override { return this->OuterQueryInterface(iid, ppvObject); }
    IUnknown* GetControllingUnknown() { return this->m_pOuterUnknown; }
};

// Stand-alone or aggregated, decided at creation: with an outer object its own IUnknown
// answers only IID_IUnknown and hands every other request to the class's interface map, whose
// interfaces count their references on the outer object.
template <class contained>
class CComPolyObject : public IUnknown, public CComObjectRootEx<CComMultiThreadModel> {
public:
    explicit CComPolyObject(void* pv) : m_contained(pv ? pv : static_cast<IUnknown*>(this)) { kp::atl::ModuleLock(); }
    virtual ~CComPolyObject()
    {
        __atomic_store_n(&m_dwRef, kp::atl::kReleaseGuard, __ATOMIC_SEQ_CST);
        m_contained.FinalRelease();
        kp::atl::ModuleUnlock();
    }

    HRESULT _AtlInitialConstruct()
    {
        HRESULT hr = m_contained._AtlInitialConstruct();
        return SUCCEEDED(hr) ? CComObjectRootEx<CComMultiThreadModel>::_AtlInitialConstruct() : hr;
    }
    HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
    void FinalRelease() {}

    ULONG AddRef() override { return InternalAddRef(); }
    ULONG Release() override
    {
        ULONG l = InternalRelease();
        if (l == 0) delete this;
        return l;
    }
    HRESULT QueryInterface(REFIID iid, void** ppvObject) override
    {
        if (!ppvObject) return E_POINTER;
        *ppvObject = nullptr;
        if (iid == IID_IUnknown) {
            *ppvObject = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppvObject);
    }

    CComContainedObject<contained> m_contained;
};

template <class T1>
class CComCreator {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv)
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        T1* p = nullptr;
        HRESULT hr = kp::atl::Construct(pv, p);
        if (FAILED(hr)) return hr;
        hr = p->QueryInterface(riid, ppv);
        if (FAILED(hr)) delete p;
        return hr;
    }
};

// T1 for a plain creation, T2 for an aggregated one (pv = the outer object).
template <class T1, class T2>
class CComCreator2 {
public:
    static HRESULT CreateInstance(void* pv, REFIID riid, LPVOID* ppv)
    {
        return pv ? T2::CreateInstance(pv, riid, ppv) : T1::CreateInstance(pv, riid, ppv);
    }
};

template <HRESULT hr>
class CComFailCreator {
public:
    static HRESULT CreateInstance(void*, REFIID, LPVOID* ppv)
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return hr;
    }
};
