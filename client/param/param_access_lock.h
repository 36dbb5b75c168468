// The readers-writer lock of a parameter object. Readers share it; a writer waits until no
// reader is left. The writer side is recursive, so an operation holding it may call other
// locking operations of the same parameter; a reader must not ask for the write lock.
#pragma once

#include <atomic>

#include "platform/kernel/critical_section.h"

class ParamAccessLock {
public:
    ParamAccessLock();
    ~ParamAccessLock();
    ParamAccessLock(const ParamAccessLock&) = delete;
    ParamAccessLock& operator=(const ParamAccessLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    // True while the calling thread holds the write lock.
    bool IsWriteHeldByCurrentThread() const;
    // Nesting depth of the write lock; meaningful only to the thread that holds it.
    int WriteDepth() const { return m_nWriteDepth; }

private:
    CRITICAL_SECTION m_csWriter;
    CRITICAL_SECTION m_csCounter;
    HANDLE m_hNoReaders = nullptr;  // manual reset, signalled while no reader holds the lock
    LONG m_nReaders = 0;
    bool m_bValid = false;
    std::atomic<DWORD> m_dwWriter{0};
    int m_nWriteDepth = 0;
};
