// The root interface of the object model and the class factory.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/com/runtime/iid_of.h"

inline constexpr IID IID_NULL{};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects go away through Release, never through delete
};
KP_DECLARE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};
KP_DECLARE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");
