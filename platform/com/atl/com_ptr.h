// Smart interface pointers: CComPtr holds one reference; CComQIPtr also asks QueryInterface
// when given a pointer of another interface.
#pragma once

#include <memory>
#include <utility>

#include "platform/com/runtime/class_activation.h"
#include "platform/com/runtime/unknwn.h"

// Invariant: p is null or carries one reference that this object must release. Construction and
// assignment from a raw pointer add a reference; Attach takes over the caller's.
template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(T* lp) : p(lp)
    {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr()
    {
        if (p) p->Release();
    }

    CComPtr& operator=(T* lp)
    {
        // AddRef comes before Release so that assigning the pointer already held is harmless: a
        // count of 1 goes to 2 and back to 1, where the other order would reach 0 and destroy the
        // object.
        if (lp) lp->AddRef();
        T* old = p;
        p = lp;
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        // Without this test a self-move would null p and release the reference. std::addressof is
        // required because operator& is overloaded and yields a T**.
        if (this != std::addressof(other)) {
            T* old = p;
            p = other.p;
            other.p = nullptr;
            if (old) old->Release();
        }
        return *this;
    }

    operator T*() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    // For out parameters: the pointer must be empty (it would leak otherwise).
    T** operator&() { return &p; }
    bool operator!() const { return p == nullptr; }

    void Release()
    {
        // p is nulled first, so code that runs during the object's teardown and looks at this
        // pointer finds it empty.
        T* old = p;
        p = nullptr;
        if (old) old->Release();
    }
    // Adds no reference: lp must come with one that the caller gives up.
    void Attach(T* lp)
    {
        T* old = p;
        p = lp;
        if (old) old->Release();
    }
    // The reference passes to the caller, who must release it.
    T* Detach() { return std::exchange(p, nullptr); }
    HRESULT CopyTo(T** out) const
    {
        if (!out) return E_POINTER;
        *out = p;
        // An empty pointer copies out as null and still returns S_OK.
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(kp::IidOf<Q>(), reinterpret_cast<void**>(out));
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        // Creation writes to a local, so a failure leaves the held pointer untouched. Attach then
        // keeps the reference that creation returned, without a second AddRef.
        T* created = nullptr;
        HRESULT hr = ::CoCreateInstance(clsid, outer, context, kp::IidOf<T>(), reinterpret_cast<void**>(&created));
        if (SUCCEEDED(hr)) Attach(created);
        return hr;
    }

    T* p = nullptr;
};

template <class T, const IID* piid = &kp::IidOf<T>()>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() = default;
    CComQIPtr(T* lp) : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) : CComPtr<T>(other.p) {}
    // Overload resolution picks this for pointers that do not convert to T*; those that do are
    // stored without a query.
    CComQIPtr(IUnknown* lp) { Ask(lp); }
    template <class U>
    CComQIPtr(const CComPtr<U>& other) { Ask(other.p); }

    CComQIPtr& operator=(T* lp) { return CComPtr<T>::operator=(lp), *this; }
    CComQIPtr& operator=(const CComQIPtr& other) { return CComPtr<T>::operator=(other.p), *this; }
    CComQIPtr& operator=(IUnknown* lp)
    {
        // Must precede Ask, which overwrites p without releasing it.
        CComPtr<T>::Release();
        Ask(lp);
        return *this;
    }

private:
    void Ask(IUnknown* lp)
    {
        // The HRESULT is dropped, so callers detect an unsupported interface by testing for null.
        // QueryInterface has already added the reference kept here.
        if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
};

// IUnknown itself needs no QueryInterface to be held.
template <>
class CComQIPtr<IUnknown, &IID_IUnknown> : public CComPtr<IUnknown> {
public:
    CComQIPtr() = default;
    // In the general template the T* and IUnknown* overloads would have the same signature for
    // this type, hence the specialisation.
    CComQIPtr(IUnknown* lp) : CComPtr<IUnknown>(lp) {}
    CComQIPtr(const CComQIPtr& other) : CComPtr<IUnknown>(other.p) {}
    CComQIPtr& operator=(IUnknown* lp) { return CComPtr<IUnknown>::operator=(lp), *this; }
    CComQIPtr& operator=(const CComQIPtr& other) { return CComPtr<IUnknown>::operator=(other.p), *this; }
};
