// The readers-writer lock of a parameter object. Readers share it; a writer waits until no
// reader is left. The writer side is recursive, so an operation holding it may call other
// locking operations of the same parameter; a reader must not ask for the write lock.
#pragma once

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

private:
    CRITICAL_SECTION m_csWriter;
    CRITICAL_SECTION m_csCounter;
    HANDLE m_hNoReaders = nullptr;  // manual reset, signalled while no reader holds the lock
    LONG m_nReaders = 0;
    bool m_bValid = false;
    // Nesting of the write lock, touched only by its holder: a nested write does not wait
    // for readers (it may hold one of them itself).
    int m_nWriteDepth = 0;
};
