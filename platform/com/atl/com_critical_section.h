// Critical sections of the object framework and the two threading models built on them.
#pragma once

#include "platform/base/errors.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/interlocked.h"

// Init and Term are explicit; the object does nothing when it goes out of scope.
class CComCriticalSection {
public:
    CComCriticalSection() = default;
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    HRESULT Init()
    {
        InitializeCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Term()
    {
        DeleteCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Lock()
    {
        EnterCriticalSection(&m_sec);
        return S_OK;
    }
    HRESULT Unlock()
    {
        LeaveCriticalSection(&m_sec);
        return S_OK;
    }

    CRITICAL_SECTION m_sec{};
};

// Initialised during object creation, deleted with the object.
class CComAutoDeleteCriticalSection : public CComCriticalSection {
public:
    CComAutoDeleteCriticalSection() = default;
    ~CComAutoDeleteCriticalSection()
    {
        if (m_bInitialized) Term();
    }
    HRESULT Init()
    {
        HRESULT hr = CComCriticalSection::Init();
        m_bInitialized = SUCCEEDED(hr);
        return hr;
    }

private:
    bool m_bInitialized = false;
};

// For single-threaded objects: locking does nothing.
class CComFakeCriticalSection {
public:
    HRESULT Init() { return S_OK; }
    HRESULT Term() { return S_OK; }
    HRESULT Lock() { return S_OK; }
    HRESULT Unlock() { return S_OK; }
};

class CComMultiThreadModel {
public:
    static ULONG Increment(LONG* p) { return ULONG(InterlockedIncrement(p)); }
    static ULONG Decrement(LONG* p) { return ULONG(InterlockedDecrement(p)); }
    using AutoDeleteCriticalSection = CComAutoDeleteCriticalSection;
    using CriticalSection = CComCriticalSection;
};

class CComSingleThreadModel {
public:
    static ULONG Increment(LONG* p) { return ULONG(++*p); }
    static ULONG Decrement(LONG* p) { return ULONG(--*p); }
    using AutoDeleteCriticalSection = CComFakeCriticalSection;
    using CriticalSection = CComFakeCriticalSection;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;
