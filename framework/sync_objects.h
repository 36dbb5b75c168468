// Synchronisation wrappers: an event, a mutex and a critical section behind one Lock/Unlock
// interface. A kernel object whose creation failed leaves the handle null, and Lock on it
// answers FALSE.
#pragma once

#include "platform/base/types.h"
#include "platform/kernel/critical_section.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"

class CObject {};

class CSyncObject : public CObject {
public:
    CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    // TRUE only when the wait gets the object (an abandoned mutex counts as a failure).
    virtual BOOL Lock(DWORD dwTimeout = INFINITE)
    {
        return m_hObject && WaitForSingleObject(m_hObject, dwTimeout) == WAIT_OBJECT_0;
    }
    virtual BOOL Unlock(LONG, LONG*) { return TRUE; }
    virtual BOOL Unlock() = 0;
    virtual ~CSyncObject()
    {
        if (m_hObject) CloseHandle(m_hObject);
    }

    HANDLE m_hObject = nullptr;
};

class CEvent : public CSyncObject {
public:
    // name null: an unnamed event.
    explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE, const char* lpszName = nullptr,
                    void* lpsaAttribute = nullptr)
    {
        m_hObject = CreateEventA(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName);
    }

    using CSyncObject::Unlock;
    BOOL Unlock() override { return TRUE; }
    BOOL SetEvent() { return ::SetEvent(m_hObject); }
    operator HANDLE() const { return m_hObject; }
};

class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL bInitiallyOwn = FALSE, const char* lpszName = nullptr, void* lpsaAttribute = nullptr)
    {
        m_hObject = CreateMutexA(lpsaAttribute, bInitiallyOwn, lpszName);
    }

    using CSyncObject::Unlock;
    BOOL Unlock() override { return ReleaseMutex(m_hObject); }
};

// Held in the object itself; the handle stays null.
class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() { InitializeCriticalSection(&m_sect); }
    ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }

    // The time-out is ignored: entering always waits.
    BOOL Lock(DWORD = INFINITE) override
    {
        EnterCriticalSection(&m_sect);
        return TRUE;
    }
    using CSyncObject::Unlock;
    BOOL Unlock() override
    {
        LeaveCriticalSection(&m_sect);
        return TRUE;
    }

    CRITICAL_SECTION m_sect{};
};
