/*
 * Lets many readers or one writing thread in, using two critical sections and an event. Readers
 * pass briefly through m_csWriter and are counted under m_csCounter, where the first in and the
 * last out switch the event. A writer keeps m_csWriter for its whole hold and waits on that event.
 */
#include "client/param/param_access_lock.h"

#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/wait.h"

ParamAccessLock::ParamAccessLock()
{
    InitializeCriticalSection(&m_csWriter);
    InitializeCriticalSection(&m_csCounter);
    m_hNoReaders = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    m_bValid = m_hNoReaders != nullptr;
}

ParamAccessLock::~ParamAccessLock()
{
    if (m_hNoReaders) CloseHandle(m_hNoReaders);
    DeleteCriticalSection(&m_csCounter);
    DeleteCriticalSection(&m_csWriter);
}

void ParamAccessLock::ReadLock()
{
    if (!m_bValid) return;
    // Through the writer section, so a waiting writer holds new readers back.
    EnterCriticalSection(&m_csWriter);
    EnterCriticalSection(&m_csCounter);
    if (m_nReaders++ == 0) ResetEvent(m_hNoReaders);
    LeaveCriticalSection(&m_csCounter);
    LeaveCriticalSection(&m_csWriter);
}

void ParamAccessLock::ReadUnlock()
{
    if (!m_bValid) return;
    // Takes only the counter section: a waiting writer owns m_csWriter, so passing through that
    // here would block both for good.
    EnterCriticalSection(&m_csCounter);
    if (--m_nReaders == 0) SetEvent(m_hNoReaders);
    LeaveCriticalSection(&m_csCounter);
}

void ParamAccessLock::WriteLock()
{
    if (!m_bValid) return;
    EnterCriticalSection(&m_csWriter);
    if (m_nWriteDepth++ == 0) WaitForSingleObject(m_hNoReaders, INFINITE);
}

void ParamAccessLock::WriteUnlock()
{
    if (!m_bValid) return;
    --m_nWriteDepth;
    LeaveCriticalSection(&m_csWriter);
}
